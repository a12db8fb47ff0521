// The rights manager in one process: the stored name list and its bounds,
// the check of a caller against the stored descriptor (callers made with the
// COM call context, as an incoming call sets it), the policy for objects
// without or with a broken descriptor, and the process-wide manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "rights_fixture.h"
#include "vguard/string_cipher.h"

using namespace vguardtest;

namespace {

std::vector<std::u16string> ReadNames(LONG* result = nullptr) {
  VLVector<CComBSTR> out;
  const LONG hr = CCheckRights::readEncrData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", out);
  if (result) *result = hr;
  std::vector<std::u16string> names;
  for (const auto& b : out) names.emplace_back(b.view());
  return names;
}

// The stored items as UTF-16 texts, read straight from the value's bytes.
std::vector<std::u16string> StoredItems(const std::vector<BYTE>& bytes) {
  std::vector<std::u16string> items;
  std::u16string item;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = char16_t(bytes[i] | (bytes[i + 1] << 8));
    if (c) {
      item.push_back(c);
      continue;
    }
    if (item.empty()) break;
    items.push_back(item);
    item.clear();
  }
  return items;
}

TEST(RightsNameList, StoredAsEncipheredMultistringOf4096Bytes) {
  ASSERT_TRUE(WriteNames());
  const std::vector<BYTE> bytes = ReadValue(u"permissions");
  ASSERT_EQ(bytes.size(), 4096u);
  const std::vector<std::u16string> items = StoredItems(bytes);
  ASSERT_EQ(items.size(), kNames.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(platform::ansi_to_utf16(deENDE(platform::utf16_to_ansi(items[i]).c_str())), kNames[i]);
    used += (items[i].size() + 1) * 2;
  }
  used += 2;  // the empty item ending the list
  for (std::size_t i = used; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "filler at " << i;
}

TEST(RightsNameList, RoundTrips) {
  std::vector<std::u16string> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(u"Right " + platform::utf8_to_utf16(std::to_string(i)));
  const std::vector<std::vector<std::u16string>> cases = {
      kNames, sixteen, {u"\u041f\u0440\u043e\u0441\u043c\u043e\u0442\u0440"}, {}};  // Cyrillic fits the code page
  for (const auto& names : cases) {
    ASSERT_TRUE(WriteNames(names));
    LONG hr = E_FAIL;
    EXPECT_EQ(ReadNames(&hr), names);
    EXPECT_EQ(hr, 0);
  }
}

TEST(RightsNameList, BoundsFailAndStoreNothing) {
  std::vector<std::u16string> seventeen(17, u"x");
  // Sixteen names of 100 characters encipher to far more than 4096 bytes.
  std::vector<std::u16string> tooLong(16, std::u16string(100, u'n'));
  struct Case {
    const char* what;
    std::vector<std::u16string> names;
    LONG expected;
  } cases[] = {
      {"17 names", seventeen, E_INVALIDARG},
      {"an empty name", {u"View", u"", u"Operate"}, E_INVALIDARG},
      {"a name with a NUL", {std::u16string(u"Vi\0ew", 5)}, E_INVALIDARG},
      {"a name the code page lacks", {u"\u89c0\u770b"}, E_INVALIDARG},
      {"more than 4096 bytes", tooLong, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteNames());
    const std::vector<BYTE> before = ReadValue(u"permissions");
    VLVector<CComBSTR> names = Bstrs(c.names);
    EXPECT_EQ(CCheckRights::writeData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", names), c.expected);
    EXPECT_EQ(ReadValue(u"permissions"), before);
  }
  VLVector<CComBSTR> names = Bstrs(kNames);
  EXPECT_EQ(CCheckRights::writeData(HKEY_LOCAL_MACHINE, u"Vw Test\\No Such Key", u"permissions", names), E_FAIL);
}

TEST(RightsNameList, ReaderStopsAtTheBufferAndRefusesDamagedLists) {
  auto utf16 = [](const std::u16string& s) {
    std::vector<BYTE> b;
    for (char16_t c : s) b.insert(b.end(), {BYTE(c & 0xFF), BYTE(c >> 8)});
    return b;
  };
  const std::string good = enENDE("View");
  const std::u16string goodItem(good.begin(), good.end());
  std::u16string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += goodItem + u'\0';
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    LONG expected;
    std::vector<std::u16string> names;
  } cases[] = {
      {"no terminator in 4096 bytes", std::vector<BYTE>(4096, 'A'), E_FAIL, {}},
      {"an item cut by the end", utf16(goodItem), E_FAIL, {}},
      {"longer than 4096 bytes", std::vector<BYTE>(4098, 0), E_FAIL, {}},
      {"17 items", utf16(seventeen + u'\0'), E_FAIL, {}},
      {"an item that does not decipher", utf16(u"ZZ" + std::u16string(1, u'\0') + goodItem + u'\0' + u'\0'), 0,
       {u"", u"View"}},
      {"an empty list", std::vector<BYTE>(4096, 0), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteValue(u"permissions", c.bytes));
    LONG hr = 0;
    EXPECT_EQ(ReadNames(&hr), c.names);
    EXPECT_EQ(hr, c.expected);
  }
  // The plain reader takes the items as they are.
  ASSERT_TRUE(WriteValue(u"plain", utf16(std::u16string(u"one\0two\0\0", 9))));
  VLVector<CComBSTR> plain;
  ASSERT_EQ(CCheckRights::readData(HKEY_LOCAL_MACHINE, kObjectPath, u"plain", plain), 0);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].view(), u"two");
}

// ---- the check ----

class RightsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteNames());
    ASSERT_TRUE(WriteValue(u"descr", CaseDescriptor()));
  }

  static std::vector<HRESULT> Check(CCheckRights& rights, const vw::com::CallerIdentity& caller) {
    vw::com::CallContextScope call(&caller);
    std::vector<HRESULT> out;
    for (DWORD r = 0; r < 4; ++r) {
      out.push_back(rights.accessCheck(r));
      EXPECT_EQ(platform::thread_token(), nullptr) << "still impersonating after right " << r;
    }
    return out;
  }
  static vw::com::CallerIdentity Other() { return vw::com::local_identity(kOtherId, kOtherId, 1, {}); }
  // The object's side of the editor (null, with a failure, when it has none).
  static CComPtr<ISecurityInformation> EditorInfo(CCheckRights& rights) {
    CComPtr<ISecurityInformation> info;
    EXPECT_EQ(rights.createSecurityInformation(CComBSTR(u"Probe"), &info), S_OK);
    return info;
  }
};

TEST_F(RightsCheck, CallersGetWhatTheDescriptorSays) {
  LONG loaded = E_FAIL;
  auto rights = LoadObject(&loaded);
  ASSERT_EQ(loaded, S_OK);
  EXPECT_EQ(Check(*rights, Other()), kCaseExpected);
  EXPECT_EQ(Check(*rights, vw::com::anonymous_identity("127.0.0.1:1")), kCaseExpected);
  // Root holds Administrators: Administer only, Configure comes from Everyone.
  const std::vector<HRESULT> root = {E_ACCESSDENIED, E_ACCESSDENIED, S_OK, S_OK};
  EXPECT_EQ(Check(*rights, vw::com::local_identity(0, 0, 1, {})), root);
  // A supplementary group counts as well as the primary one.
  EXPECT_EQ(Check(*rights, vw::com::local_identity(4242, 4242, 1, {kOtherId}))[1], S_OK);
  vw::com::CallerIdentity other = Other();
  vw::com::CallContextScope call(&other);
  EXPECT_EQ(rights->accessCheck(16), E_INVALIDARG);
  EXPECT_EQ(rights->accessCheck(0xFFFFFFFFu), E_INVALIDARG);
}

TEST_F(RightsCheck, PolicyForMissingAndBrokenParts) {
  std::vector<BYTE> broken = CaseDescriptor();
  broken[16] = 0xFF;  // the DACL's offset points outside
  const std::vector<HRESULT> all(4, S_OK), none(4, E_ACCESSDENIED);
  struct Case {
    const char* what;
    bool names, descriptor;
    std::vector<BYTE> bytes;
    std::vector<HRESULT> expected;
  } cases[] = {
      {"nothing stored", false, false, {}, all},
      {"names only: no descriptor", true, false, {}, all},
      {"descriptor without names", false, true, CaseDescriptor(), none},
      {"descriptor that does not parse", true, true, broken, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteValue(u"permissions");
    DeleteValue(u"descr");
    if (c.names) {
      ASSERT_TRUE(WriteNames());
    }
    if (c.descriptor) {
      ASSERT_TRUE(WriteValue(u"descr", c.bytes));
    }
    auto rights = LoadObject();
    EXPECT_EQ(Check(*rights, Other()), c.expected);
  }
  // Outside an incoming call nobody can be impersonated: refused.
  ASSERT_TRUE(WriteNames());
  ASSERT_TRUE(WriteValue(u"descr", CaseDescriptor()));
  EXPECT_EQ(LoadObject()->accessCheck(0), E_ACCESSDENIED);
}

// Grants Administer to the other account through the editor's model: the
// running object answers from its cache until cache(); the saved value holds
// the edited DACL byte for byte, and a fresh load reads it.
TEST_F(RightsCheck, EditedDescriptorIsCheckedAfterCacheAndSavedByteForByte) {
  auto rights = LoadObject();
  CComPtr<ISecurityInformation> info;
  ASSERT_EQ(rights->createSecurityInformation(CComBSTR(u"Probe"), &info), S_OK);
  void* other = &other;
  EXPECT_EQ(info->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  platform::SecurityEditorModel model(info);
  ASSERT_EQ(model.Load(), S_OK);
  EXPECT_TRUE(model.editsOwner() && model.isContainer());
  ASSERT_EQ(model.inheritTypes().size(), 3u);
  const std::pair<BYTE, std::u16string> inherit[] = {{3, u"Item and children"}, {0, u"Iem only"}, {0x0B, u"Children only"}};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::make_pair(model.inheritTypes()[i].flags, model.inheritTypes()[i].name), inherit[i]);
  ASSERT_EQ(model.rights().size(), kNames.size());
  EXPECT_EQ(model.rights()[3].name, u"Administer");
  ASSERT_GE(model.principals().size(), 1u);
  ASSERT_EQ(model.principals()[0].sid, platform::unix_user_sid(kOtherId));
  EXPECT_TRUE(model.allowed(0, 0));
  EXPECT_TRUE(model.denied(0, 2));
  model.setAllowed(0, 3, true);
  ASSERT_EQ(model.Apply(), S_OK);

  EXPECT_EQ(Check(*rights, Other())[3], E_ACCESSDENIED);  // the old cache
  ASSERT_EQ(rights->cache(), S_OK);
  EXPECT_EQ(Check(*rights, Other())[3], S_OK);

  ASSERT_EQ(rights->saveSDtoRegistry(), S_OK);
  using platform::AceSpec;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId), group = platform::unix_group_sid(kOtherId);
  const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
  const std::vector<BYTE> expected = platform::make_relative_descriptor(
      admins, admins,
      {AceSpec{ACCESS_DENIED_ACE_TYPE, 0, 0x4, user}, AceSpec{ACCESS_DENIED_ACE_TYPE, 0, 0x4, anonymous},
       AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x9, user}, AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, anonymous},
       AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x2, group},
       AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x2, platform::well_known_sid(WinNetworkSid)},
       AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x4, platform::well_known_sid(WinWorldSid)},
       AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x8, admins}});
  const std::vector<BYTE> saved = ReadValue(u"descr");
  EXPECT_EQ(saved, expected);

  auto reloaded = LoadObject();
  EXPECT_EQ(Check(*reloaded, Other()), (std::vector<HRESULT>{S_OK, S_OK, E_ACCESSDENIED, S_OK}));
  ASSERT_EQ(reloaded->saveSDtoRegistry(), S_OK);
  EXPECT_EQ(ReadValue(u"descr"), saved);
}

// The editor's model: accounts join and leave, the owner and where entries
// apply change, inherited entries stay after the explicit ones.
TEST_F(RightsCheck, EditorModelEditsPrincipalsOwnerAndInheritance) {
  using platform::AceSpec;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  const platform::SidBytes users = platform::well_known_sid(WinAuthenticatedUserSid);
  ASSERT_TRUE(WriteValue(u"descr", platform::make_relative_descriptor(
                                       admins, admins,
                                       {AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user},
                                        AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x2, everyone},
                                        AceSpec{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, 0x4, everyone}})));
  auto rights = LoadObject();
  CComPtr<ISecurityInformation> info;
  ASSERT_EQ(rights->createSecurityInformation(CComBSTR(u"Probe"), &info), S_OK);
  platform::SecurityEditorModel model(info);
  ASSERT_EQ(model.Load(), S_OK);
  ASSERT_EQ(model.principals().size(), 2u);  // the inherited entry is not edited
  EXPECT_EQ(model.inheritType(0), 1);        // flags 0: "Iem only"

  const std::vector<platform::AccountInfo> candidates = model.candidates();
  auto has = [&](const platform::SidBytes& sid) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const auto& a) { return a.sid == sid; });
  };
  EXPECT_TRUE(has(users));
  EXPECT_FALSE(has(user) || has(everyone));  // listed already
  auto account = platform::lookup_account_sid(users.data());
  ASSERT_TRUE(account);
  std::size_t added = 0;
  ASSERT_TRUE(model.addPrincipal(*account, &added));
  EXPECT_FALSE(model.addPrincipal(*account));
  EXPECT_EQ(model.inheritType(added), 0);  // new entries: "Item and children"
  model.setDenied(added, 3, true);
  model.removePrincipal(1);  // Everyone's explicit entry goes
  model.setInheritType(0, 2);
  model.setOwner(user);
  EXPECT_TRUE(model.modified());
  ASSERT_EQ(model.Apply(), S_OK);
  EXPECT_FALSE(model.modified());

  platform::SecurityEditorModel again(info);
  ASSERT_EQ(again.Load(), S_OK);
  EXPECT_EQ(again.owner(), user);
  ASSERT_EQ(again.principals().size(), 2u);
  EXPECT_EQ(again.principals()[0].sid, users);  // denials first
  EXPECT_TRUE(again.denied(0, 3));
  EXPECT_EQ(again.principals()[1].sid, user);
  EXPECT_EQ(again.inheritType(1), 2);
  EXPECT_TRUE(again.allowed(1, 0));
  EXPECT_FALSE(again.allowed(1, 1));
}

// An entry counts for the object whatever the editor says it applies to:
// the object has no children, and what the editor shows is what is checked.
TEST_F(RightsCheck, EntriesAppliedToChildrenOnlyCountAsTheEditorShowsThem) {
  using platform::AceSpec;
  const BYTE childrenOnly = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId);
  const HRESULT Y = S_OK, N = E_ACCESSDENIED;
  const struct {
    const char* what;
    std::vector<AceSpec> aces;
    std::vector<HRESULT> expected;  // View, Operate, Configure, Administer
  } cases[] = {
      {"allowed to children only", {AceSpec{ACCESS_ALLOWED_ACE_TYPE, childrenOnly, 0x9, user}}, {Y, N, N, Y}},
      {"denied to children only",
       {AceSpec{ACCESS_DENIED_ACE_TYPE, childrenOnly, 0x1, user}, AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x3, user}},
       {N, Y, N, N}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteValue(u"descr", platform::make_relative_descriptor(admins, admins, c.aces)));
    EXPECT_EQ(Check(*LoadObject(), Other()), c.expected);
  }

  // The same through the editor: Administer for the account, applied to
  // "Children only", is granted once the object caches the edit.
  ASSERT_TRUE(WriteValue(u"descr", platform::make_relative_descriptor(
                                       admins, admins, {AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user}})));
  auto rights = LoadObject();
  CComPtr<ISecurityInformation> info;
  ASSERT_EQ(rights->createSecurityInformation(CComBSTR(u"Probe"), &info), S_OK);
  platform::SecurityEditorModel model(info);
  ASSERT_EQ(model.Load(), S_OK);
  ASSERT_EQ(model.principals().size(), 1u);
  model.setAllowed(0, 3, true);
  model.setInheritType(0, 2);  // "Children only"
  ASSERT_EQ(model.Apply(), S_OK);
  ASSERT_EQ(rights->cache(), S_OK);
  platform::SecurityEditorModel shown(info);
  ASSERT_EQ(shown.Load(), S_OK);
  EXPECT_EQ(shown.inheritType(0), 2);
  EXPECT_TRUE(shown.allowed(0, 0) && shown.allowed(0, 3));
  EXPECT_EQ(Check(*rights, Other()), (std::vector<HRESULT>{Y, N, N, Y}));
  ASSERT_EQ(rights->saveSDtoRegistry(), S_OK);
  EXPECT_EQ(Check(*LoadObject(), Other()), (std::vector<HRESULT>{Y, N, N, Y}));
}

// Generic rights in an entry: the object's descriptor maps them on entries
// that apply to the object, and an inherit-only entry keeps them for children
// it does not have, so that entry grants nothing on the object itself.
TEST_F(RightsCheck, GenericRightsCountOnlyInEntriesThatApplyToTheObject) {
  using platform::AceSpec;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId);
  const HRESULT Y = S_OK, N = E_ACCESSDENIED;
  const struct {
    BYTE flags;
    ACCESS_MASK mask;
    std::vector<HRESULT> expected;  // View, Operate, Configure, Administer
  } cases[] = {
      {0x0B, GENERIC_ALL, {N, N, N, N}},
      {0x0B, GENERIC_WRITE, {N, N, N, N}},
      {0x0B, GENERIC_ALL | 0x4, {N, N, Y, N}},
      {0x00, GENERIC_ALL, {Y, Y, Y, Y}},
      {0x03, GENERIC_WRITE, {Y, Y, Y, Y}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " mask " << std::hex << c.mask);
    ASSERT_TRUE(WriteValue(u"descr", platform::make_relative_descriptor(
                                         admins, admins, {AceSpec{ACCESS_ALLOWED_ACE_TYPE, c.flags, c.mask, user}})));
    auto rights = LoadObject();
    EXPECT_EQ(Check(*rights, Other()), c.expected);
    // The object's descriptor keeps the inherit-only entry's generic bits.
    CComPtr<ISecurityInformation> info = EditorInfo(*rights);
    ASSERT_TRUE(info);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(info->GetSecurity(DACL_SECURITY_INFORMATION, &sd, FALSE), S_OK);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    void* ace = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && dacl && GetAce(dacl, 0, &ace));
    const ACCESS_MASK kept = static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask;
    const ACCESS_MASK generic = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;
    EXPECT_EQ(kept & generic, c.flags & INHERIT_ONLY_ACE ? c.mask & generic : 0u);
    LocalFree(sd);
  }
}

// A principal's entries that apply in different places are lines of their
// own in the editor and go back as they were when another line is edited;
// a line moved to where another of the same principal applies joins it.
TEST_F(RightsCheck, EditorKeepsEntriesThatDifferInInheritFlagsApart) {
  using platform::AceSpec;
  const BYTE itemAndChildren = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
  const BYTE childrenOnly = itemAndChildren | INHERIT_ONLY_ACE;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  ASSERT_TRUE(WriteValue(u"descr", platform::make_relative_descriptor(
                                       admins, admins,
                                       {AceSpec{ACCESS_DENIED_ACE_TYPE, itemAndChildren, 0x2, user},
                                        AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user},
                                        AceSpec{ACCESS_ALLOWED_ACE_TYPE, childrenOnly, GENERIC_ALL, user},
                                        AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x4, everyone}})));
  auto rights = LoadObject();
  CComPtr<ISecurityInformation> info = EditorInfo(*rights);
  platform::SecurityEditorModel model(info);
  ASSERT_EQ(model.Load(), S_OK);
  ASSERT_EQ(model.principals().size(), 4u);
  const std::u16string name = model.principals()[0].name;
  const std::u16string lines[] = {name + u" (Item and children)", name + u" (Iem only)", name + u" (Children only)",
                                  u"Everyone"};
  const int types[] = {0, 1, 2, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(model.lineName(i), lines[i]);
    EXPECT_EQ(model.inheritType(i), types[i]);
  }
  EXPECT_TRUE(model.denied(0, 1));
  EXPECT_FALSE(model.allowed(0, 0));
  EXPECT_TRUE(model.allowed(1, 0));
  EXPECT_FALSE(model.allowed(1, 3));
  EXPECT_TRUE(model.allowed(2, 0) && model.allowed(2, 3));  // what children would get

  // Administer for Everyone; the account's three entries stay as stored.
  model.setAllowed(3, 3, true);
  ASSERT_EQ(model.Apply(), S_OK);
  ASSERT_EQ(rights->saveSDtoRegistry(), S_OK);
  EXPECT_EQ(ReadValue(u"descr"), platform::make_relative_descriptor(
                                     admins, admins,
                                     {AceSpec{ACCESS_DENIED_ACE_TYPE, itemAndChildren, 0x2, user},
                                      AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user},
                                      AceSpec{ACCESS_ALLOWED_ACE_TYPE, childrenOnly, GENERIC_ALL, user},
                                      AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0xC, everyone}}));
  ASSERT_EQ(rights->cache(), S_OK);
  EXPECT_EQ(Check(*rights, Other()), (std::vector<HRESULT>{S_OK, E_ACCESSDENIED, S_OK, S_OK}));

  // "Iem only" for the children-only line: it joins the line applying there.
  platform::SecurityEditorModel again(info);
  ASSERT_EQ(again.Load(), S_OK);
  EXPECT_EQ(again.setInheritType(2, 1), 1u);
  ASSERT_EQ(again.principals().size(), 3u);
  EXPECT_EQ(again.lineName(1), name + u" (Iem only)");
  EXPECT_TRUE(again.allowed(1, 3));
  EXPECT_EQ(again.setInheritType(0, 0), 0u);  // where it applies already: nothing joins
  EXPECT_EQ(again.principals().size(), 3u);
}

TEST_F(RightsCheck, EditorOfAnObjectWithoutDescriptorIsRefused) {
  DeleteValue(u"permissions");
  auto rights = LoadObject();
  CComPtr<ISecurityInformation> info;
  EXPECT_EQ(rights->createSecurityInformation(CComBSTR(u"Probe"), &info), E_FAIL);
  EXPECT_EQ(rights->saveSDtoRegistry(), E_FAIL);
}

TEST(RightsManager, CreateInsideACallOnceAndCheckAccess) {
  // The manager of the test process is the library's one instance.
  EXPECT_EQ(checkAccess(0), E_ACCESSDENIED);  // no Create yet
  EXPECT_EQ(getVCRightMan().Create(u"Vw Test", u"Rights", u"2.0", u"Probe"), 0);  // not inside a call
  ASSERT_TRUE(WriteNames());
  ASSERT_TRUE(WriteValue(u"descr", CaseDescriptor()));
  vw::com::CallerIdentity other = vw::com::local_identity(kOtherId, kOtherId, 1, {});
  {
    vw::com::CallContextScope call(&other);
    EXPECT_EQ(getVCRightMan().Create(u"Vw Test", u"Rights", u"2.0", u"Probe"), 1);
    EXPECT_EQ(platform::thread_token(), nullptr);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(checkAccess(r), kCaseExpected[std::size_t(r)]) << r;
    EXPECT_EQ(checkAccess(-1), E_INVALIDARG);
    // A second Create keeps the first object.
    EXPECT_EQ(getVCRightMan().Create(u"Elsewhere", u"", u"", u""), 1);
    EXPECT_EQ(checkAccess(0), S_OK);
  }
  CCheckRights* rights = getVCRightMan().rights();
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(rights->getPermissionNames().size(), kNames.size());
}

// Empty parts leave no empty key level: the object is found either way.
TEST(RightsManager, RegistryPathHasOneSeparatorBetweenParts) {
  ASSERT_TRUE(WriteNames());
  ASSERT_TRUE(WriteValue(u"descr", CaseDescriptor()));
  struct Case {
    const char16_t *a, *b, *c, *d;
  } cases[] = {
      {u"Vw Test", u"Rights", u"2.0", u"Probe\\RegLibs"},
      {u"Vw Test", u"", u"Rights\\2.0", u"Probe\\RegLibs"},
      {u"Vw Test\\Rights", u"2.0", u"Probe\\RegLibs", u""},
  };
  vw::com::CallerIdentity other = vw::com::local_identity(kOtherId, kOtherId, 1, {});
  for (const Case& c : cases) {
    CCheckRights rights(nullptr);
    rights.setRegInfo(CComBSTR(c.a), CComBSTR(c.b), CComBSTR(c.c), CComBSTR(c.d));
    ASSERT_EQ(rights.createSDfromRegistry(), S_OK) << platform::utf16_to_utf8(c.b);
    vw::com::CallContextScope call(&other);
    EXPECT_EQ(rights.accessCheck(3), E_ACCESSDENIED);
    EXPECT_EQ(rights.accessCheck(0), S_OK);
  }
}

}  // namespace
