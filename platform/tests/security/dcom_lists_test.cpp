// The check of callers against the DCOM launch and access lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/dcom_security.h"
#include "platform/winerror.h"
#include "vwtest.h"

namespace {

using Bytes = std::vector<BYTE>;

// A stored list allowing one SID these rights.
Bytes list_allowing(const platform::SidBytes& sid, DWORD rights) {
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  return platform::make_relative_descriptor(admins, admins, {{ACCESS_ALLOWED_ACE_TYPE, 0, rights, sid}});
}

void store(const platform::DcomListPlace& place, const Bytes& bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(place.root, place.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  if (place.value) {
    ASSERT_EQ(RegSetValueExW(k, place.value, 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
  }
  RegCloseKey(k);
}

TEST(DcomLists, PlacesOfTheLists) {
  EXPECT_EQ(platform::dcom_appid_list(u"{1234}", SDTYPE_APPLICATION_ACCESS).key, u"APPID\\{1234}");
  EXPECT_EQ(platform::dcom_appid_list(u"1234", SDTYPE_APPLICATION_LAUNCH).key, u"APPID\\{1234}");
  EXPECT_EQ(std::u16string(platform::dcom_appid_list(u"1234", SDTYPE_APPLICATION_LAUNCH).value), u"LaunchPermission");
  EXPECT_EQ(platform::dcom_appid_list(std::u16string(300, u'a'), SDTYPE_APPLICATION_ACCESS).key.size(), 255u);
  EXPECT_EQ(std::u16string(platform::dcom_machine_list(SDTYPE_MACHINE_ACCESS).value), u"MachineAccessRestriction");
}

TEST(DcomLists, CallersAreCheckedAgainstMachineAndApplicationLists) {
  vwtest::TempMachineRoot root;
  const platform::TokenPtr alice = platform::token_for_ids(1000, 100);
  const platform::TokenPtr anonymous = platform::anonymous_token();
  const platform::TokenPtr self = platform::process_token();
  using platform::DcomRight;
  auto check = [](const platform::TokenPtr& t, DcomRight r, bool remote, const char16_t* appId) {
    return platform::dcom_permission_check(*t, r, remote, appId);
  };
  // Nothing stored: the default lists decide.
  EXPECT_EQ(check(alice, DcomRight::Launch, false, u""), ERROR_SUCCESS);        // Everyone 11, INTERACTIVE 31
  EXPECT_EQ(check(anonymous, DcomRight::Launch, true, u""), ERROR_ACCESS_DENIED);  // Everyone lacks remote launch
  EXPECT_EQ(check(alice, DcomRight::Access, false, u"{1234}"), ERROR_ACCESS_DENIED);  // SYSTEM and SELF only
  EXPECT_EQ(check(self, DcomRight::Access, false, u"{1234}"), ERROR_SUCCESS);          // SELF is this process

  // The application's own list replaces the default one.
  store(platform::dcom_appid_list(u"1234", SDTYPE_APPLICATION_ACCESS), list_allowing(platform::unix_user_sid(1000), 7));
  EXPECT_EQ(check(alice, DcomRight::Access, false, u"{1234}"), ERROR_SUCCESS);
  EXPECT_EQ(check(alice, DcomRight::Access, true, u"1234"), ERROR_SUCCESS);
  EXPECT_EQ(check(self, DcomRight::Access, false, u"{1234}"), ERROR_ACCESS_DENIED);
  // The machine-wide limit comes first.
  store(platform::dcom_machine_list(SDTYPE_MACHINE_ACCESS), list_allowing(platform::well_known_sid(WinWorldSid), 3));
  EXPECT_EQ(check(alice, DcomRight::Access, false, u"{1234}"), ERROR_SUCCESS);
  EXPECT_EQ(check(alice, DcomRight::Access, true, u"{1234}"), ERROR_ACCESS_DENIED);
  // A malformed list refuses.
  store(platform::dcom_appid_list(u"1234", SDTYPE_APPLICATION_ACCESS), Bytes(12, 0x01));
  EXPECT_EQ(check(alice, DcomRight::Access, false, u"{1234}"), ERROR_ACCESS_DENIED);
  // So does one stored in the absolute layout, whose pointers mean nothing on disk.
  Bytes absolute(sizeof(SECURITY_DESCRIPTOR), 0xA5);
  absolute[0] = SECURITY_DESCRIPTOR_REVISION;
  absolute[2] = SE_DACL_PRESENT;
  absolute[3] = 0;
  store(platform::dcom_appid_list(u"1234", SDTYPE_APPLICATION_ACCESS), absolute);
  EXPECT_EQ(check(alice, DcomRight::Access, false, u"{1234}"), ERROR_ACCESS_DENIED);
  // An application key without a list falls back to the default list.
  platform::DcomListPlace keyOnly = platform::dcom_appid_list(u"5678", SDTYPE_APPLICATION_LAUNCH);
  keyOnly.value = nullptr;
  store(keyOnly, {});
  store(platform::dcom_machine_list(SDTYPE_DEFAULT_LAUNCH), list_allowing(platform::unix_user_sid(1000), 31));
  EXPECT_EQ(check(alice, DcomRight::Activate, false, u"5678"), ERROR_SUCCESS);
  EXPECT_EQ(check(anonymous, DcomRight::Activate, false, u"5678"), ERROR_ACCESS_DENIED);
}

}  // namespace
