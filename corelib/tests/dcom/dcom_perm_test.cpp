// DCOM permission lists in the registry and the run-as password.
#include "vcore/dcom_perm.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/lsa.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vwtest.h"
#include "child_process.h"

namespace {

using Bytes = std::vector<BYTE>;
// Registry path under HKEY_LOCAL_MACHINE where these tests store and read the machine-wide and
// default permission values.
constexpr const char16_t* kOle = u"Software\\Microsoft\\Ole";

// A clean machine whose account database holds the user "operator1" (uid
// 1500) and the group "wallops" (gid 1500).
class DcomPerm : public ::testing::Test {
 protected:
  // Writes into whichever machine root is current when it runs. ChangeScenarios calls it again by
  // hand for each of its roots, so it must not depend on running once per test.
  void SetUp() override {
    const std::string etc = platform::machine_path("accounts/etc");
    ASSERT_TRUE(platform::make_directories(etc));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any account lookup can read it.
    std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n"
                                      "operator1:x:1500:1500::/nonexistent:/usr/sbin/nologin\n";
    std::ofstream(etc + "/group") << "root:x:0:\nwallops:x:1500:\n";
  }
  // As a member it is constructed before SetUp runs, so the account files are written below the
  // temporary root.
  vwtest::TempMachineRoot root_;
};

// One ACE as a test reads it: type, mask, principal's SID text.
struct AceText {
  BYTE type;
  DWORD mask;
  std::u16string sid;
  // All three fields must match. Inheritance flags are left out, so a test comparing AceText
  // values does not notice a change in them.
  bool operator==(const AceText& o) const { return type == o.type && mask == o.mask && sid == o.sid; }
};
// Lets gtest print readable entries on a mismatch. The cast to int matters because a BYTE would be
// streamed as a character.
std::ostream& operator<<(std::ostream& os, const AceText& a) {
  return os << "{" << int(a.type) << ", " << a.mask << ", " << platform::utf16_to_utf8(a.sid) << "}";
}

// Returns an empty vector for a missing key, a missing value and a stored value of zero length
// alike, so a caller cannot tell these three apart by the result.
Bytes read_value(HKEY root, const char16_t* key, const char16_t* value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  Bytes out;
  // The first query passes no buffer and only learns the size; the second fills a vector of
  // exactly that size.
  if (RegQueryValueExW(k, value, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    out.resize(size);
    RegQueryValueExW(k, value, nullptr, nullptr, out.data(), &size);
  }
  RegCloseKey(k);
  return out;
}

// Creates the key when it is absent. It returns void because the ASSERT macros need that, and a
// failed assertion leaves only this helper, so the calling test goes on.
void write_value(HKEY root, const char16_t* key, const char16_t* value, const Bytes& bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, value, 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Reads the DACL in stored order. Bytes that fail validation give an empty list, the same result
// as a valid descriptor with no entries, so tests of malformed data compare return codes and raw
// bytes instead.
std::vector<AceText> aces_of(const Bytes& sd) {
  std::vector<AceText> out;
  if (!IsValidRelativeSecurityDescriptor(const_cast<BYTE*>(sd.data()), DWORD(sd.size()), 0)) return out;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(const_cast<BYTE*>(sd.data()), &present, &dacl, &defaulted);
  // The pointer stays null when the descriptor has no DACL, and the loop is then skipped.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* p = nullptr;
    GetAce(dacl, i, &p);
    // Allowed and denied ACEs share one layout of header, mask and SID, so this cast reads both
    // kinds.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    out.push_back({ace->Header.AceType, ace->Mask, platform::sid_to_string(&ace->SidStart)});
  }
  return out;
}

// A stored descriptor with these ACEs, laid out as Windows does.
Bytes stored(const std::vector<AceText>& aces) {
  std::vector<platform::AceSpec> specs;
  // Entries keep the order of the argument, which lets a test choose exactly where a deny or an
  // allow stands.
  for (const AceText& a : aces) specs.push_back({a.type, 0, a.mask, platform::sid_from_string(a.sid)});
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  return platform::make_relative_descriptor(admins, admins, specs);
}

// Short names keep the tables below readable. kOp and kOps are the SIDs of the accounts made in
// SetUp: uid 1500 becomes S-1-22-1-1500 and gid 1500 becomes S-1-22-2-1500.
constexpr BYTE A = ACCESS_ALLOWED_ACE_TYPE, D = ACCESS_DENIED_ACE_TYPE;
const std::u16string kEveryone = u"S-1-1-0", kAdmins = u"S-1-5-32-544", kSystem = u"S-1-5-18",
                     kSelf = u"S-1-5-10", kInteractive = u"S-1-5-4", kOp = u"S-1-22-1-1500",
                     kOps = u"S-1-22-2-1500", kHelpers = u"S-1-5-32-1000";

// Runs each change function through the same steps: optional stored descriptor, one change, then a
// comparison of the entries read back. A missing value starts from the defaults of its own kind,
// and the new entry is added to them.
TEST_F(DcomPerm, ChangeScenarios) {
  using Change = DWORD (*)(LPCWSTR, BOOL, BOOL, DWORD);
  // In "deny 7 over an allowed 31", 31 without 7 leaves 24, and the execute bit 1 is put back
  // because the other rights need it, giving 25. Denying 7 over an allowed 7 leaves nothing, so
  // that entry goes away. A repeated grant drops the old entry and appends the new one, which is
  // why kOp moves behind kEveryone.
  const struct {
    const char* what;
    Change change;
    const char16_t* value;
    std::vector<AceText> before;  // empty: no value stored
    const char16_t* principal;
    // With set at 0 the principal's denied and allowed entries both go, whatever permit and rights
    // say; with set at 1, permit picks between a grant and a deny.
    BOOL set, permit;
    DWORD rights;
    // Order counts in the comparison. Windows evaluates ACEs from first to last, so a new deny has
    // to stand ahead of the allowed entries.
    std::vector<AceText> after;
  } cases[] = {
      {"grant on a missing machine access value: defaults plus the grant", ChangeMachineAccessACL,
       u"MachineAccessRestriction", {}, u"operator1", 1, 1, 7,
       {{A, 7, kEveryone}, {A, 3, kEveryone}, {A, 7, kAdmins}, {A, 7, kSelf}, {A, 7, kOp}}},
      {"grant on a missing machine launch value", ChangeMachineLaunchAndActivateACL, u"MachineLaunchRestriction", {},
       u"wallops", 1, 1, 31,
       {{A, 31, kAdmins}, {A, 31, kHelpers}, {A, 11, kEveryone}, {A, 31, kSelf}, {A, 31, kOps}}},
      {"grant on a missing default launch value", ChangeDefaultLaunchAndActivateACL, u"DefaultLaunchPermission", {},
       u"Everyone", 1, 1, 31,
       {{A, 31, kSystem}, {A, 31, kAdmins}, {A, 31, kInteractive}, {A, 31, kEveryone}}},
      {"deny on a missing default access value", ChangeDefaultAccessACL, u"DefaultAccessPermission", {},
       u"ANONYMOUS", 1, 0, 7, {{D, 7, u"S-1-5-7"}, {A, 3, kSystem}, {A, 7, kSelf}}},
      {"the worked example: deny 7 over an allowed 31", ChangeMachineAccessACL, u"MachineAccessRestriction",
       {{A, 31, kOp}}, u"operator1", 1, 0, 7, {{D, 7, kOp}, {A, 25, kOp}}},
      {"granting again replaces the principal's allowed entry", ChangeMachineAccessACL, u"MachineAccessRestriction",
       {{A, 3, kOp}, {A, 7, kEveryone}}, u"OPERATOR1", 1, 1, 7, {{A, 7, kEveryone}, {A, 7, kOp}}},
      {"a grant takes its rights out of the deny entry", ChangeMachineAccessACL, u"MachineAccessRestriction",
       {{D, 31, kOp}}, u"operator1", 1, 1, 7, {{D, 25, kOp}, {A, 7, kOp}}},
      {"denying every right deletes the allowed entry", ChangeMachineAccessACL, u"MachineAccessRestriction",
       {{A, 7, kOp}}, u"operator1", 1, 0, 7, {{D, 7, kOp}}},
      {"remove-all", ChangeMachineAccessACL, u"MachineAccessRestriction",
       {{D, 3, kOp}, {A, 7, kEveryone}, {A, 7, kOp}}, u"operator1", 0, 0, 7, {{A, 7, kEveryone}}},
  };
  for (const auto& c : cases) {
    // A new root for each case keeps values written by one case from becoming the starting state
    // of the next.
    vwtest::TempMachineRoot fresh;
    // The new root has no account files yet; without this call "operator1" and "wallops" would not
    // resolve.
    SetUp();
    // An empty list means no write at all, so the change meets a missing value and not an empty
    // descriptor.
    if (!c.before.empty()) write_value(HKEY_LOCAL_MACHINE, kOle, c.value, stored(c.before));
    // gtest allows one stdout capture at a time, so it must be ended by GetCapturedStdout before
    // the next case starts. The change is expected to print nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.change(c.principal, c.set, c.permit, c.rights), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    const Bytes after = read_value(HKEY_LOCAL_MACHINE, kOle, c.value);
    EXPECT_EQ(aces_of(after), c.after) << c.what;
    // The stored value must be exactly as long as the descriptor says it is, with no bytes
    // trailing behind it.
    EXPECT_EQ(GetSecurityDescriptorLength(const_cast<BYTE*>(after.data())), after.size()) << c.what;
  }
}

TEST_F(DcomPerm, RemovingAnAbsentPrincipalWritesNothing) {
  // Bytes that a rewrite would change: a gap before the DACL.
  Bytes odd = stored({{A, 7, kEveryone}});
  SECURITY_DESCRIPTOR_RELATIVE h;
  // Copied out and back with memcpy because a byte vector gives no promise of the alignment the
  // structure needs.
  std::memcpy(&h, odd.data(), sizeof h);
  // The relative header is 20 bytes long, so the filler goes directly behind it and pushes
  // everything that follows 8 bytes further.
  Bytes gapped(odd.begin(), odd.begin() + 20);
  gapped.insert(gapped.end(), 8, 0xEE);
  gapped.insert(gapped.end(), odd.begin() + 20, odd.end());
  // These are offsets from the start of the descriptor, so each grows by the 8 inserted bytes;
  // otherwise the descriptor would no longer be valid.
  h.Dacl += 8, h.Owner += 8, h.Group += 8;
  std::memcpy(gapped.data(), &h, sizeof h);
  write_value(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction", gapped);
  EXPECT_EQ(ChangeMachineAccessACL(u"operator1", 0, 0, 7), ERROR_SUCCESS);
  // Raw bytes are compared, not entries, since a rewrite could keep the same entries and still
  // lose the gap.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction"), gapped);
  EXPECT_EQ(ChangeMachineAccessACL(u"operator1", 1, 1, 7), ERROR_SUCCESS);  // a real change does rewrite
  EXPECT_EQ(aces_of(read_value(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction")),
            (std::vector<AceText>{{A, 7, kEveryone}, {A, 7, kOp}}));
  // Missing values stay missing.
  EXPECT_EQ(ChangeDefaultAccessACL(u"operator1", 0, 0, 7), ERROR_SUCCESS);
  EXPECT_TRUE(read_value(HKEY_LOCAL_MACHINE, kOle, u"DefaultAccessPermission").empty());
}

// Edits an ACL directly, without the registry. The theme is the double meaning of bit 1: alone it
// stands for every right, beside other bits it only accompanies them.
TEST_F(DcomPerm, UpdateNeverAddsRightsWhenRemoving) {
  // Taking 6 from 7 leaves 1, which would read as every right, so the entry is deleted. Taking 6
  // from 1 first widens 1 to 31, then leaves 25, or 0x19. Adding 4 to 3 gives 7.
  const struct {
    DWORD mask, rights;
    BOOL remove;
    std::vector<AceText> after;
  } cases[] = {
      {31, 7, TRUE, {{A, 25, kOp}}},
      {7, 6, TRUE, {}},                  // execute alone would mean every right again
      {1, 6, TRUE, {{A, 0x19, kOp}}},    // execute alone means every right: activation stays
      {0x10000, 7, TRUE, {{A, 0x10000, kOp}}},  // no COM rights: nothing to take, nothing given
      {7, 7, TRUE, {}},
      {3, 4, FALSE, {{A, 7, kOp}}},
  };
  for (const auto& c : cases) {
    Bytes sd = stored({{A, c.mask, kOp}});
    BOOL present, defaulted;
    PACL dacl = nullptr;
    // The DACL pointer leads into the bytes of sd, so the update works in place and the later look
    // at sd sees its result.
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted));
    EXPECT_EQ(UpdatePrincipalInACL(dacl, u"operator1", c.rights, c.remove, ACE_FILTER_ALLOWED), ERROR_SUCCESS);
    EXPECT_EQ(aces_of(sd), c.after) << c.mask << " " << c.rights;
  }
  Bytes sd = stored({{A, 7, kEveryone}});
  BOOL present, defaulted;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted);
  // Finding no entry to edit is an error at this level, whereas the Change functions report
  // success for the same removal.
  EXPECT_EQ(UpdatePrincipalInACL(dacl, u"operator1", 7, TRUE, ACE_FILTER_ANY), ERROR_FILE_NOT_FOUND);
  // Everyone does have an entry here, but an allowed one, and the filter looks at denied entries
  // only.
  EXPECT_EQ(RemovePrincipalFromACL(dacl, u"Everyone", ACE_FILTER_DENIED), ERROR_FILE_NOT_FOUND);
  // A name that resolves to no account has its own error code, distinct from an account without an
  // entry.
  EXPECT_EQ(UpdatePrincipalInACL(dacl, u"nobody-here", 7, TRUE, ACE_FILTER_ANY), ERROR_NONE_MAPPED);
}

// An application id gets braces when it has none, so both spellings collect their entries in one
// key. The first two grants therefore end up in the same list, behind the two default access
// entries.
TEST_F(DcomPerm, BracesAndNoBracesEditTheSameKey) {
  ASSERT_EQ(ChangeAppIDAccessACL(u"{1234}", u"operator1", 1, 1, 7), ERROR_SUCCESS);
  ASSERT_EQ(ChangeAppIDAccessACL(u"1234", u"wallops", 1, 1, 7), ERROR_SUCCESS);
  ASSERT_EQ(ChangeAppIDLaunchAndActivateACL(u"1234", u"wallops", 1, 1, 31), ERROR_SUCCESS);
  // The key is spelled APPID here and AppID below; registry key names ignore case, so both reach
  // the same key.
  EXPECT_EQ(aces_of(read_value(HKEY_CLASSES_ROOT, u"APPID\\{1234}", u"AccessPermission")),
            (std::vector<AceText>{{A, 3, kSystem}, {A, 7, kSelf}, {A, 7, kOp}, {A, 7, kOps}}));
  // Three default launch entries plus the one granted to "wallops".
  EXPECT_EQ(aces_of(read_value(HKEY_CLASSES_ROOT, u"AppID\\{1234}", u"LaunchPermission")).size(), 4u);
  // "{{1234}}" is another identity.
  ASSERT_EQ(ChangeAppIDAccessACL(u"{{1234}}", u"operator1", 1, 1, 7), ERROR_SUCCESS);
  EXPECT_FALSE(read_value(HKEY_CLASSES_ROOT, u"APPID\\{{1234}}", u"AccessPermission").empty());

  testing::internal::CaptureStdout();
  EXPECT_EQ(ListAppIDAccessACL(u"1234"), ERROR_SUCCESS);
  // Local accounts are shown with the machine's own name as their domain, so the expected text is
  // built at run time.
  const std::string host = platform::utf16_to_utf8(platform::computer_account_domain());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Local access permitted to NT AUTHORITY\\SYSTEM.\n"
            "Remote and Local access permitted to NT AUTHORITY\\SELF.\n"
            "Remote and Local access permitted to " + host + "\\operator1.\n"
            "Remote and Local access permitted to " + host + "\\wallops.\n");
}

TEST_F(DcomPerm, ListingShowsEveryEntryAndTheDefaults) {
  testing::internal::CaptureStdout();
  // A missing value is reported by the return code, yet the listing still prints a line saying
  // that defaults apply.
  EXPECT_EQ(ListMachineLaunchACL(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<Using Default Permissions>\n");

  // An entry whose SID has no account is shown by its SID.
  write_value(HKEY_LOCAL_MACHINE, kOle, u"MachineLaunchRestriction",
              stored({{D, 31, u"S-1-5-21-1-2-3-1001"}, {A, 11, kEveryone}, {A, 4, kOp}}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(ListMachineLaunchACL(), ERROR_SUCCESS);
  // Mask 31 covers launch and activation both ways, hence two lines. Mask 11 is 1+2+8, the local
  // half of each. Mask 4 has no activation bit and gives a single line. Everyone has no domain,
  // which leaves the bare backslash.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Remote and Local launch denied to \\S-1-5-21-1-2-3-1001.\n"
            "Remote and Local activation denied to \\S-1-5-21-1-2-3-1001.\n"
            "Local launch permitted to \\Everyone.\n"
            "Local activation permitted to \\Everyone.\n"
            "Remote launch permitted to " +
                platform::utf16_to_utf8(platform::computer_account_domain()) + "\\operator1.\n");

  // A group policy key adds its warnings before each entry.
  write_value(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Policies\\Microsoft\\Windows NT\\DCOM", u"MachineLaunchRestriction",
              {1});
  // The policy value holds a single byte, so its presence is what brings the warning. Mask 1 alone
  // is again shown as remote and local.
  testing::internal::CaptureStdout();
  DisplayAccess(1, SDTYPE_MACHINE_ACCESS, u"permitted", u"Everyone", u"");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: Machine-wide Launch/Activate Group Policy may override these settings! \n"
            "Remote and Local access permitted to \\Everyone.\n");

  // A descriptor without a DACL.
  SECURITY_DESCRIPTOR* sd = nullptr;
  ASSERT_EQ(CreateNewSD(&sd), ERROR_SUCCESS);
  SetSecurityDescriptorDacl(sd, FALSE, nullptr, FALSE);
  ASSERT_EQ(SetNamedValueSD(HKEY_LOCAL_MACHINE, kOle, u"DefaultAccessPermission", sd), ERROR_SUCCESS);
  // The test owns the block from CreateNewSD and frees it once the value has been stored.
  std::free(sd);
  testing::internal::CaptureStdout();
  // The policy value is still there, but its warning goes with entries, and this descriptor has
  // none to print.
  EXPECT_EQ(ListDefaultAccessACL(), ERROR_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<Access is denied to everyone>\n");
}

TEST_F(DcomPerm, DisplayAccessNamesLocalAndRemote) {
  // For access kinds, bit 2 is local and bit 4 remote. Launch kinds add 8 for local and 16 for
  // remote activation, printed on a line of their own: 0x15 is 1+4+16, remote for both, while 9 is
  // 1+8, local activation only. Mask 0 and an unknown kind print nothing.
  const struct {
    DWORD mask, kind;
    const char* text;
  } cases[] = {
      {7, SDTYPE_MACHINE_ACCESS, "Remote and Local access permitted to D\\N.\n"},
      {3, SDTYPE_DEFAULT_ACCESS, "Local access permitted to D\\N.\n"},
      {5, SDTYPE_APPLICATION_ACCESS, "Remote access permitted to D\\N.\n"},
      {1, SDTYPE_MACHINE_ACCESS, "Remote and Local access permitted to D\\N.\n"},
      {0, SDTYPE_MACHINE_ACCESS, ""},
      {31, SDTYPE_APPLICATION_LAUNCH,
       "Remote and Local launch permitted to D\\N.\nRemote and Local activation permitted to D\\N.\n"},
      {1, SDTYPE_MACHINE_LAUNCH,
       "Remote and Local launch permitted to D\\N.\nRemote and Local activation permitted to D\\N.\n"},
      {0x15, SDTYPE_DEFAULT_LAUNCH, "Remote launch permitted to D\\N.\nRemote activation permitted to D\\N.\n"},
      {9, SDTYPE_DEFAULT_LAUNCH, "Local activation permitted to D\\N.\n"},
      {7, 64, ""},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    DisplayAccess(c.mask, c.kind, u"permitted", u"N", u"D");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.mask << " " << c.kind;
  }
}

TEST_F(DcomPerm, MalformedStoredDescriptorsAreErrors) {
  const Bytes good = stored({{A, 7, kEveryone}});
  // The cuts fall behind the 20-byte header and inside it. The last entry is a value that exists
  // with no bytes, which is an error, unlike a missing value.
  const std::vector<Bytes> bad = {
      Bytes(good.begin(), good.begin() + 30),  // truncated
      Bytes(good.begin(), good.begin() + 4),
      Bytes(64, 0xA5),                          // garbage
      Bytes{},
  };
  for (const Bytes& b : bad) {
    write_value(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction", b);
    EXPECT_EQ(ChangeMachineAccessACL(u"operator1", 1, 1, 7), ERROR_INVALID_SECURITY_DESCR);
    EXPECT_EQ(ChangeMachineAccessACL(u"operator1", 0, 0, 7), ERROR_INVALID_SECURITY_DESCR);
    // A refused change must leave the stored bytes alone, so nothing is replaced by defaults.
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction"), b) << "stored bytes kept";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ListMachineAccessACL(), ERROR_INVALID_SECURITY_DESCR);
    // The printed line is the same as for a missing value; only the return code tells the two
    // apart.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<Using Default Permissions>\n");
  }
}

TEST_F(DcomPerm, DescriptorHelpers) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  EXPECT_EQ(CreateNewSD(nullptr), ERROR_BAD_ARGUMENTS);
  ASSERT_EQ(CreateNewSD(&sd), ERROR_SUCCESS);
  PSID owner = nullptr;
  BOOL defaulted;
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
  EXPECT_EQ(platform::sid_to_string(owner), kAdmins);
  // Canonical form: execute with the rest, or none of the rest.
  PACL dacl = nullptr;
  ASSERT_EQ(AddAccessAllowedACEToACL(&dacl, 1, u"Everyone"), ERROR_SUCCESS);
  // Adding an entry stores a newly allocated list in the pointer and leaves the old one to the
  // caller. A second pointer is kept so that both blocks can be freed.
  PACL second = dacl;
  ASSERT_EQ(AddAccessDeniedACEToACL(&second, 6, u"SYSTEM"), ERROR_SUCCESS);
  std::free(dacl);
  // An absolute descriptor only points at its DACL, so second must stay allocated until the value
  // has been stored.
  SetSecurityDescriptorDacl(sd, TRUE, second, FALSE);
  ASSERT_EQ(CanonicalizeSD(sd), ERROR_SUCCESS);
  ASSERT_EQ(SetNamedValueSD(HKEY_LOCAL_MACHINE, kOle, u"Probe", sd), ERROR_SUCCESS);  // absolute: stored converted
  // Mask 1 alone widened to 31, and 6 without the execute bit fell to 0, its entry being kept. The
  // deny stands first although it was added last.
  EXPECT_EQ(aces_of(read_value(HKEY_LOCAL_MACHINE, kOle, u"Probe")),
            (std::vector<AceText>{{D, 0, kSystem}, {A, 31, kEveryone}}));
  std::free(second);
  std::free(sd);

  testing::internal::CaptureStdout();
  PACL acl = nullptr;
  EXPECT_EQ(SetAclDefaults(&acl, 64), ERROR_BAD_ARGUMENTS);
  // The legacy defaults do not accept the machine-wide kind, though an application launch kind
  // works below.
  EXPECT_EQ(SetLegacyAclDefaults(&acl, SDTYPE_MACHINE_ACCESS), ERROR_BAD_ARGUMENTS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: SetAclDefaults- Invalid security descriptor type.\n"
            "WARNING: SetLegacyAclDefaults- Invalid security descriptor type.\n");
  ASSERT_EQ(SetLegacyAclDefaults(&acl, SDTYPE_APPLICATION_LAUNCH), ERROR_SUCCESS);
  ASSERT_EQ(acl->AceCount, 3);
  std::free(acl);

  SECURITY_DESCRIPTOR* fresh = nullptr;
  BOOL isNew = FALSE;
  // Without a flag to report through, a missing value is an error. With one, the caller gets a new
  // descriptor to free and the flag is set.
  EXPECT_EQ(GetNamedValueSD(HKEY_LOCAL_MACHINE, kOle, u"Nothing", &fresh, nullptr), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(GetNamedValueSD(HKEY_LOCAL_MACHINE, kOle, u"Nothing", &fresh, &isNew), ERROR_SUCCESS);
  EXPECT_TRUE(isNew);
  std::free(fresh);

  PSID s = nullptr;
  EXPECT_TRUE(ConstructWellKnownSID(u"eVeRyOnE", &s));
  EXPECT_EQ(platform::sid_to_string(s), kEveryone);
  std::free(s);
  // Only a fixed set of names is recognised here, in any letter case; GetPrincipalSID goes on to
  // the account database for "Users".
  EXPECT_FALSE(ConstructWellKnownSID(u"Users", &s));
  ASSERT_EQ(GetPrincipalSID(u"Users", &s), ERROR_SUCCESS);  // through the account lookup
  EXPECT_EQ(platform::sid_to_string(s), u"S-1-5-32-545");
  std::free(s);
  ASSERT_EQ(GetCurrentUserSID(&s), ERROR_SUCCESS);
  EXPECT_EQ(platform::sid_to_string(s), platform::sid_to_string(platform::unix_user_sid(::geteuid()).data()));
  std::free(s);

  WCHAR text[64];
  SystemMessage(text, 64, 5);
  EXPECT_EQ(std::u16string(text), u"Access is denied.(5)\n");
  // The size counts the terminator, so 7 leaves room for the six letters of "Access".
  SystemMessage(text, 7, 5);
  EXPECT_EQ(std::u16string(text), u"Access");
}

// Passwords are kept as LSA secrets per application id. The test covers overwriting, unknown ids
// and accounts, lengths beyond the limit and a caller without privileges.
TEST_F(DcomPerm, RunAsPasswordRoundTripAndRefusal) {
  ASSERT_EQ(SetRunAsPassword(u"{1234}", u"operator1", u"first"), ERROR_SUCCESS);
  ASSERT_EQ(SetRunAsPassword(u"{1234}", u"operator1", u"s3cond pass"), ERROR_SUCCESS);
  // The 8 extra elements, filled with a marker, reveal a write past the size the function may use.
  WCHAR buf[kRunAsPasswordBuffer + 8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  ASSERT_EQ(GetRunAsPassword(u"{1234}", buf), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"s3cond pass");
  EXPECT_EQ(GetRunAsPassword(u"{9999}", buf), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetRunAsPassword(u"{1234}", u"nobody-here", u"x"), ERROR_NONE_MAPPED);

  // The account holds the batch logon right.
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
  PLSA_UNICODE_STRING rights = nullptr;
  ULONG count = 0;
  platform::SidBytes op = platform::unix_user_sid(1500);
  ASSERT_EQ(LsaEnumerateAccountRights(policy, op.data(), &rights, &count), STATUS_SUCCESS);
  // The password was set twice by now, and the right must still be listed just once.
  ASSERT_EQ(count, 1u);
  // Length is in bytes, so half of it is the number of UTF-16 units.
  EXPECT_EQ(std::u16string(rights[0].Buffer, rights[0].Length / 2), u"SeBatchLogonRight");
  LsaFreeMemory(rights);

  // A stored secret longer than the caller's buffer is cut, never overflows.
  std::u16string longText(600, u'p');
  std::u16string key = u"SCM:{LONG}";
  // The key's length includes its terminating null, (10 + 1) * 2 = 22 bytes, while the data's
  // length is the bare 600 * 2 = 1200.
  LSA_UNICODE_STRING k{USHORT((key.size() + 1) * 2), USHORT((key.size() + 1) * 2), key.data()};
  LSA_UNICODE_STRING d{USHORT(longText.size() * 2), USHORT(longText.size() * 2), longText.data()};
  ASSERT_EQ(LsaStorePrivateData(policy, &k, &d), STATUS_SUCCESS);
  LsaClose(policy);
  // Refilled so that text left from the earlier read cannot satisfy the checks.
  std::fill(std::begin(buf), std::end(buf), u'#');
  ASSERT_EQ(GetRunAsPassword(u"{LONG}", buf), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), std::u16string(255, u'p'));
  // The first element behind the permitted size still has its marker, so the terminator was
  // written inside it.
  EXPECT_EQ(buf[kRunAsPasswordBuffer], u'#');
  // A password longer than 255 characters is stored cut.
  ASSERT_EQ(SetRunAsPassword(u"{1234}", u"operator1", longText.c_str()), ERROR_SUCCESS);
  ASSERT_EQ(GetRunAsPassword(u"{1234}", buf), ERROR_SUCCESS);
  EXPECT_EQ(platform::wcslen16(buf), 255u);

  // The callback collects failures as text, and an empty string means that both calls were refused
  // and the buffer kept its content.
  EXPECT_EQ(vwtest::as_unprivileged([] {
              WCHAR b[kRunAsPasswordBuffer] = u"untouched";
              std::string r;
              if (SetRunAsPassword(u"{1234}", u"operator1", u"evil") != ERROR_ACCESS_DENIED) r += "set allowed; ";
              if (GetRunAsPassword(u"{1234}", b) != ERROR_ACCESS_DENIED) r += "get allowed; ";
              if (std::u16string(b) != u"untouched") r += "buffer written; ";
              return r;
            }),
            "");
}

}  // namespace
