// The application's profile, CCLRegMan and wx's configuration share one key.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "vwtest.h"
#include "wexa/app.h"

namespace {

// Writes values through the profile, parameter and wx configuration calls and reads them back
// through a different one of these or through the raw registry functions. The fixture holds a
// TempMachineRoot around each test, and TypeOf shows how a value was stored. SetRegInfo or SetKey
// has to come before profile access, since they supply the key path below SOFTWARE.
class TestApp : public CWEXAApp {};

class Profile : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body runs and outlives the app, profile and
  // config objects local to it.
  vwtest::TempMachineRoot root_;
};

// The raw type of a value below HKCU\SOFTWARE\<key>, or 0 when missing.
DWORD TypeOf(const CString& key, LPCWSTR name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\" + key, 0, KEY_READ, &k) != 0) return 0;
  DWORD type = 0;
  // With null data and size pointers the query returns the type alone, so no buffer has to be
  // sized.
  const LONG rc = RegQueryValueExW(k, name, nullptr, &type, nullptr, nullptr);
  RegCloseKey(k);
  return rc == 0 ? type : 0;
}

TEST_F(Profile, ProfileValuesAndParametersShareTheApplicationKey) {
  TestApp app;
  app.SetRegInfo(u"Velmora", u"Wall", u"2.0", u"Console");
  EXPECT_STREQ(reinterpret_cast<const char*>(CString(app.GetProfileName()).utf8().c_str()), "Console");

  app.WriteProfileInt(u"Settings", u"ShowMax", 0);
  app.SetCUParameter(u"Settings", u"Server", CString(u"host1"));
  wxConfigBase::Get()->Write("/Settings/Recent", "a.xml");

  // The four SetRegInfo parts form the path in the order given, and the section name becomes the
  // last subkey.
  const CString key = u"Velmora\\Wall\\2.0\\Console\\Settings";
  EXPECT_EQ(TypeOf(key, u"ShowMax"), REG_DWORD);
  EXPECT_EQ(TypeOf(key, u"Server"), REG_SZ);
  EXPECT_EQ(TypeOf(key, u"Recent"), REG_SZ);
  // Each side reads what the other wrote.
  EXPECT_EQ(app.GetCUParameter(u"Settings", u"ShowMax", DWORD(7)), 0u);
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Server"), CString(u"host1"));
  CString recent;
  app.GetCUParameter(u"Settings", u"Recent", recent);
  EXPECT_EQ(recent, CString(u"a.xml"));
  // Set hands back the previous global configuration object, which the caller then owns and must
  // delete.
  delete wxConfigBase::Set(nullptr);
}

TEST_F(Profile, IntegersKeepTheirSignAndMissingValuesGiveTheDefault) {
  CWEXAProfile p;
  EXPECT_EQ(p.GetProfileInt(u"S", u"v", 5), 5u);  // no key yet: default, nothing written
  EXPECT_FALSE(p.WriteProfileInt(u"S", u"v", 1));
  p.SetKey(u"Co\\Pr\\2.0\\Comp", u"Comp");
  EXPECT_EQ(p.GetProfileInt(u"S", u"v", 5), 5u);
  EXPECT_TRUE(p.WriteProfileInt(u"S", u"v", -3));
  // The getter returns an unsigned value, so -3 comes back as 0xFFFFFFFD until the cast restores
  // the sign.
  EXPECT_EQ(int(p.GetProfileInt(u"S", u"v", 5)), -3);
  EXPECT_EQ(p.GetProfileString(u"S", u"missing", u"dflt"), CString(u"dflt"));
  EXPECT_TRUE(p.WriteProfileString(u"S", u"text", u"$HOME \u0416"));
  EXPECT_EQ(p.GetProfileString(u"S", u"text"), CString(u"$HOME \u0416"));  // no expansion
}

TEST_F(Profile, ConfigEnumeratesGroupsAndEntries) {
  CWEXARegConfig cfg(HKEY_CURRENT_USER, u"SOFTWARE\\Co\\App");
  cfg.Write("/A/x", 1L);
  cfg.Write("/A/y", "t");
  cfg.Write("/B/z", 2L);
  cfg.SetPath("/A");
  EXPECT_EQ(cfg.GetNumberOfEntries(), 2u);
  cfg.SetPath("..");
  EXPECT_EQ(cfg.GetNumberOfGroups(), 2u);
  // The recursive count from the root takes in the subgroups: x and y in A plus z in B.
  EXPECT_EQ(cfg.GetNumberOfEntries(true), 3u);
  EXPECT_TRUE(cfg.HasEntry("B/z"));
  EXPECT_TRUE(cfg.RenameEntry("B/z", "w") == false);  // the new name is in the current group only
  EXPECT_TRUE(cfg.DeleteGroup("B"));
  EXPECT_FALSE(cfg.HasGroup("B"));
  wxMemoryBuffer in;
  // The zero in the middle shows that the stored length counts, not a terminator.
  in.AppendData("\x01\x00\x02", 3);
  EXPECT_TRUE(cfg.Write("/A/bin", in));
  wxMemoryBuffer out;
  ASSERT_TRUE(cfg.Read("/A/bin", &out));
  EXPECT_EQ(out.GetDataLen(), 3u);
}

}  // namespace
