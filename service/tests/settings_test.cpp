// The administrator's settings switches of wallsvc: what they show, what
// they write into the application's registry key, and what they refuse.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {
namespace {

struct Outcome {
  int code = -1;
  std::string out, err, problem;
};

std::string ReadBack(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  std::fclose(f);
  return text;
}

Outcome RunSwitches(std::vector<std::string> args) {
  Outcome o;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  o.code = RunSettings(args, out, err, o.problem);
  o.out = ReadBack(out);
  o.err = ReadBack(err);
  return o;
}

std::u16string AppId() { return u"AppID\\" + vw::com::guid_to_text(APPID_wallsvc); }

// The value as "REG_DWORD n", "REG_SZ text" or "none".
std::string Value(const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, AppId().c_str(), 0, KEY_READ, &k)) return "no key";
  BYTE buf[512] = {};
  DWORD type = 0, size = sizeof buf - 2;
  const LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, buf, &size);
  RegCloseKey(k);
  if (r) return "none";
  if (type == REG_DWORD) return "REG_DWORD " + std::to_string(*reinterpret_cast<DWORD*>(buf));
  return "REG_SZ " + platform::utf16_to_utf8(reinterpret_cast<const char16_t*>(buf));
}

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "registering the service needs root";
    ASSERT_EQ(RegisterServer(true), S_OK);
  }
};

TEST_F(Settings, TheSwitchesAreRecognisedInTheirOwnFamilyOnly) {
  for (const char* yes : {"Settings", "/settings", "-TcpPort:1", "TCPBIND:", "tcpbind:::1"})
    EXPECT_TRUE(IsSettingsSwitch(yes)) << yes;
  for (const char* no : {"RegServer", "Service", "TcpPort", "--Settings", "Settings:x", "TcpPorts:1"})
    EXPECT_FALSE(IsSettingsSwitch(no)) << no;
}

TEST_F(Settings, ShowsThePortTheAddressHowItRunsAndThePortTable) {
  ASSERT_EQ(platform::serial_register_port(u"COM42", "/dev/vw-settings-test-absent"), 0u);
  const Outcome o = RunSwitches({"Settings"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("the machine's service \"Velmora PDP Control Service\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  TcpPort = 7135\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  TcpBind = (none: every address)\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  COM42 = /dev/vw-settings-test-absent (not plugged in)\n"), std::string::npos) << o.out;
}

TEST_F(Settings, MoveThePortAndTheAddressAndBackToEveryAddress) {
  Outcome o = RunSwitches({"TcpPort:57533", "/TcpBind:127.0.0.1"});
  ASSERT_EQ(o.code, 0) << o.err << o.problem;
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 57533");
  EXPECT_EQ(Value(u"TcpBind"), "REG_SZ 127.0.0.1");
  EXPECT_NE(o.out.find("  TcpPort = 57533\n  TcpBind = 127.0.0.1\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("systemctl restart 'Velmora\\x20PDP\\x20Control\\x20Service.service'"), std::string::npos)
      << o.out;

  o = RunSwitches({"-tcpbind:[::1]"});
  ASSERT_EQ(o.code, 0) << o.err << o.problem;
  EXPECT_EQ(Value(u"TcpBind"), "REG_SZ ::1");
  o = RunSwitches({"TcpBind:"});
  ASSERT_EQ(o.code, 0) << o.err << o.problem;
  EXPECT_EQ(Value(u"TcpBind"), "none");
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 57533");
}

TEST_F(Settings, BadValuesAreRefusedAndNothingIsWritten) {
  const char* bad[][2] = {{"TcpPort:0", "TcpBind:127.0.0.1"},    {"TcpPort:65536", "TcpBind:127.0.0.1"},
                          {"TcpPort:", "TcpBind:127.0.0.1"},     {"TcpPort:-1", "TcpBind:127.0.0.1"},
                          {"TcpPort:7135x", "TcpBind:127.0.0.1"}, {"TcpBind:127.0.0.1", "TcpPort:0x10"},
                          {"TcpPort:2000", "TcpBind:wall.example"}, {"TcpPort:2000", "TcpBind:300.1.1.1"},
                          {"TcpPort:2000", "RegServer"}};
  for (const auto& row : bad) {
    const Outcome o = RunSwitches({row[0], row[1]});
    EXPECT_EQ(o.code, 2) << row[0] << " " << row[1];
    EXPECT_FALSE(o.problem.empty()) << row[0] << " " << row[1];
    EXPECT_EQ(o.out, "") << row[0] << " " << row[1];
  }
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 7135");
  EXPECT_EQ(Value(u"TcpBind"), "none");
}

TEST_F(Settings, OnlyRootChangesThemAndOnlyARegisteredApplicationHasThem) {
  {
    ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
    ASSERT_EQ(::seteuid(65534), 0);
    const Outcome shown = RunSwitches({"Settings"});
    const Outcome changed = RunSwitches({"TcpPort:2000"});
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("TcpPort = 7135"), std::string::npos) << shown.out;
    EXPECT_EQ(changed.code, 1);
    EXPECT_NE(changed.err.find("needs root"), std::string::npos) << changed.err;
  }
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 7135");
  ASSERT_EQ(UnregisterServer(), S_OK);
  const Outcome o = RunSwitches({"TcpPort:2000"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("not registered; run wallsvc Service"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace wallsvc
