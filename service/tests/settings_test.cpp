// The administrator's settings switches of wallsvc: what they show, what
// they write into the application's registry key, and what they refuse.
#include "settings.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/accounts.h"
#include "platform/dcom_security.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

namespace wallsvc {
namespace {

struct Outcome {
  int code = -1;
  std::string out, err, problem;
};

// RunSettings leaves the stream position behind what it wrote, so the text is rewound before it is
// read. Closing a tmpfile also deletes it, so the caller must not use f afterwards.
std::string ReadBack(std::FILE* f) {
  std::string text;
  std::rewind(f);
  // The character is held in an int so that the byte 0xFF is not taken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  std::fclose(f);
  return text;
}

// Runs the settings code inside the test process, with temporary files in place of standard output
// and standard error. The tests expect three results: 0 with a listing in out, 1 with the reason
// in err, and 2 with the reason in problem and nothing in out.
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
  // A missing key gives a text of its own, so a test can tell an application that is not
  // registered from a value that is not set.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, AppId().c_str(), 0, KEY_READ, &k)) return "no key";
  BYTE buf[512] = {};
  // Two bytes of the zeroed buffer are held back from the query. A text of up to 510 bytes
  // therefore still ends in a zero character when it is converted below, even if it was stored
  // without one.
  DWORD type = 0, size = sizeof buf - 2;
  const LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, buf, &size);
  RegCloseKey(k);
  if (r) return "none";
  // The type is part of the returned text, so a port stored as a string would not compare equal to
  // "REG_DWORD 57533".
  if (type == REG_DWORD) return "REG_DWORD " + std::to_string(*reinterpret_cast<DWORD*>(buf));
  return "REG_SZ " + platform::utf16_to_utf8(reinterpret_cast<const char16_t*>(buf));
}

// Registers the service before each test. The tests count on what that leaves: TcpPort 7135 and no
// TcpBind value.
class Settings : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but it returns only from this function. A
    // derived SetUp has to ask IsSkipped() before it goes on.
    if (::geteuid() != 0) GTEST_SKIP() << "registering the service needs root";
    ASSERT_EQ(RegisterServer(true), S_OK);
  }
};

// Recognition looks at the form of a switch, not at its value: one optional "-" or "/", the name
// in either case, and a colon for TcpPort and TcpBind but none for Settings.
TEST_F(Settings, TheSwitchesAreRecognisedInTheirOwnFamilyOnly) {
  // "TCPBIND:" counts although its value is empty, since that form clears the address. In
  // "tcpbind:::1" the first colon ends the name and the address is "::1".
  for (const char* yes : {"Settings", "/settings", "-TcpPort:1", "TCPBIND:", "tcpbind:::1"})
    EXPECT_TRUE(IsSettingsSwitch(yes)) << yes;
  // These are near misses: a switch of another family, a missing colon, two dashes, a value where
  // none is taken, and a longer name that merely begins with TcpPort.
  for (const char* no : {"RegServer", "Service", "TcpPort", "--Settings", "Settings:x", "TcpPorts:1"})
    EXPECT_FALSE(IsSettingsSwitch(no)) << no;
}

TEST_F(Settings, ShowsThePortTheAddressHowItRunsAndThePortTable) {
  // The device path does not exist, so the port table has to list COM42 and mark it as not plugged
  // in.
  ASSERT_EQ(platform::serial_register_port(u"COM42", "/dev/vw-settings-test-absent"), 0u);
  const Outcome o = RunSwitches({"Settings"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("the machine's service \"Velmora PDP Control Service\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  TcpPort = 7135\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  TcpBind = (none: every address)\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  COM42 = /dev/vw-settings-test-absent (not plugged in)\n"), std::string::npos) << o.out;
}

TEST_F(Settings, MoveThePortAndTheAddressAndBackToEveryAddress) {
  // Both switches go into one call, so this also checks that a single run writes two values and
  // then lists the new state.
  Outcome o = RunSwitches({"TcpPort:57533", "/TcpBind:127.0.0.1"});
  ASSERT_EQ(o.code, 0) << o.err << o.problem;
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 57533");
  EXPECT_EQ(Value(u"TcpBind"), "REG_SZ 127.0.0.1");
  EXPECT_NE(o.out.find("  TcpPort = 57533\n  TcpBind = 127.0.0.1\n"), std::string::npos) << o.out;
  // systemd writes a space in a unit name as \x20. The single quotes in the hint keep a shell from
  // removing those backslashes when the line is pasted.
  EXPECT_NE(o.out.find("systemctl restart 'Velmora\\x20PDP\\x20Control\\x20Service.service'"), std::string::npos)
      << o.out;

  // Brackets around an IPv6 address are accepted on the command line but are not stored.
  o = RunSwitches({"-tcpbind:[::1]"});
  ASSERT_EQ(o.code, 0) << o.err << o.problem;
  EXPECT_EQ(Value(u"TcpBind"), "REG_SZ ::1");
  // An empty address deletes the value instead of storing an empty text, and the port set by the
  // first call must survive both address changes.
  o = RunSwitches({"TcpBind:"});
  ASSERT_EQ(o.code, 0) << o.err << o.problem;
  EXPECT_EQ(Value(u"TcpBind"), "none");
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 57533");
}

// A call is all or nothing. Each row pairs a switch that must be refused with another one, and the
// bad one stands first in some rows and second in others, so writing each value as soon as it is
// parsed would show up in the registry.
TEST_F(Settings, BadValuesAreRefusedAndNothingIsWritten) {
  // Ports 0 and 65536 lie just outside the range 1 to 65535. The other port values are empty,
  // signed, followed by a letter or hexadecimal, and the addresses are a host name and a number
  // above 255. The last row mixes in a switch of another family.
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
  // One check after all rows is enough: whatever any of them had written would still be there.
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 7135");
  EXPECT_EQ(Value(u"TcpBind"), "none");
}

// An IPv4 address of the documentation ranges that this machine does not
// have (the README's example first).
std::string AddressNotOfThisMachine() {
  std::vector<std::string> mine;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      char host[NI_MAXHOST];
      // An interface can be listed without an address, so the pointer is tested before the family.
      // The family test also makes sizeof(sockaddr_in) the right length, and NI_NUMERICHOST gives
      // dotted text without a name lookup, which can be compared with the candidates as a string.
      if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
          ::getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
        mine.push_back(host);
    }
    ::freeifaddrs(list);
  }
  for (const char* candidate : {"192.0.2.10", "198.51.100.10", "203.0.113.10"})
    if (std::find(mine.begin(), mine.end(), candidate) == mine.end()) return candidate;
  return "";
}

// An address the machine does not have is refused when it is set (the
// service could not listen there at its next start); one stored earlier is
// shown with a warning.
TEST_F(Settings, AnAddressTheMachineDoesNotHaveIsRefused) {
  const std::string foreign = AddressNotOfThisMachine();
  ASSERT_FALSE(foreign.empty());
  const Outcome o = RunSwitches({"TcpBind:" + foreign});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.problem.find(foreign + " is not an address of this machine"), std::string::npos) << o.problem;
  EXPECT_EQ(Value(u"TcpBind"), "none");

  // The value is written straight into the registry because the switch has just refused it. This
  // stands for an address that the machine had when it was set and has lost since.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, AppId().c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  const std::u16string stored = platform::utf8_to_utf16(foreign);
  RegSetValueExW(k, u"TcpBind", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                 DWORD((stored.size() + 1) * 2));
  RegCloseKey(k);
  const Outcome shown = RunSwitches({"Settings"});
  EXPECT_NE(shown.out.find("  TcpBind = " + foreign + " (not an address of this machine now"), std::string::npos)
      << shown.out;
}

// ---- who may reach the service ----

// The lines of the listing that name an account, for one list (its title
// starts a line), up to the next list.
std::string ListOf(const std::string& listing, const std::string& title) {
  // A title counts only at the start of a line, after two spaces. The position found is that of
  // the line break before it, which is why the next search starts at at + 1 and finds the end of
  // the title line.
  const std::size_t at = listing.find("\n  " + title);
  // The marker names the title that is missing, so a failed comparison tells a list that was not
  // printed from one that is empty.
  if (at == std::string::npos) return "<no " + title + ">";
  std::string out;
  std::size_t line = listing.find('\n', at + 1);
  // Entries are indented by four spaces and titles by two, so the first line with less indentation
  // ends the list.
  while (line != std::string::npos && listing.compare(line + 1, 4, "    ") == 0) {
    const std::size_t end = listing.find('\n', line + 1);
    // The text begins five places after the line break, past the break itself and the four spaces.
    // With breaks at 10 and 30 this takes 15 characters from position 15. On a last line without a
    // break the length is cut at the end of the text and the loop stops.
    out += listing.substr(line + 5, end - line - 5) + "\n";
    line = end;
  }
  return out;
}

// The text form that acctprep takes on its command line. It has to name the same application as
// APPID_wallsvc, because the tests change lists through the one and read them through the other.
constexpr const char* kAppId = "5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E00";

// The machine's own account files, with the operators' group of the README
// and alice in it.
class SettingsAccessLists : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    // Without root the base SetUp has only skipped, and no account files may be written then.
    if (IsSkipped()) return;
    // The account files lie below the machine root of the test, so the accounts of the real system
    // are neither read nor changed.
    const std::string etc = platform::machine_path("accounts/etc");
    ASSERT_TRUE(platform::make_directories(etc));
    std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/sh\nalice:x:1001:1001::/nonexistent:/bin/false\n";
    std::ofstream(etc + "/group") << "root:x:0:\nalice:x:1001:\n";
    std::ofstream(etc + "/shadow") << "root:*:19000::::::\nalice:*:19000::::::\n";
    std::ofstream(etc + "/gshadow") << "root:*::\nalice:!::\n";
    // Group names in the listing carry this domain as a prefix, so the expected texts are built
    // with it.
    host_ = platform::utf16_to_utf8(platform::computer_account_domain());
  }
  // Runs acctprep with the whole command as one argument and returns its exit code. The tests take
  // 1 as the sign that the change was made.
  static int Acctprep(const std::string& line) {
    return vwtest::run_program(testsupport::ProgramPath("acctprep"), {line});
  }
  std::string host_;
};

// The README's steps, checked with "wallsvc Settings": the operators' group
// is added to the four lists, then Everyone is taken off them; root and the
// service's own account keep entries of their own, so nothing is warned.
TEST_F(SettingsAccessLists, ShowsWhoMayLaunchActivateAndAccessAfterEachStep) {
  Outcome o = RunSwitches({"Settings"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("machine-wide launch and activation limit (HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Ole, "
                       "value MachineLaunchRestriction), not stored: its default entries\n"),
            std::string::npos)
      << o.out;
  // The comparison is exact, so it fixes the order of the entries as well as their rights,
  // including the second, local-only entry for Everyone.
  EXPECT_EQ(ListOf(o.out, "machine-wide access limit"),
            "allowed Everyone (group): access local and remote\n"
            "allowed Everyone (group): access local\n"
            "allowed BUILTIN\\Administrators (group): access local and remote\n"
            "allowed NT AUTHORITY\\SELF (group): access local and remote\n");
  EXPECT_EQ(o.out.find("warning"), std::string::npos) << o.out;

  ASSERT_EQ(Acctprep("/add/appid:" + std::string(kAppId) + "/group:Operators"), 1);
  ASSERT_EQ(Acctprep("/del/appid:" + std::string(kAppId) + "/group:Everyone"), 1);
  o = RunSwitches({"Settings"});
  // The operators' entry is expected at the end of each of the four lists, behind the entries that
  // were there before.
  const std::string operators = "allowed " + host_ + "\\Operators (group): ";
  const std::string launch = "launch local and remote, activate local and remote\n";
  EXPECT_EQ(ListOf(o.out, "machine-wide launch and activation limit"),
            "allowed BUILTIN\\Administrators (group): " + launch + "allowed " + host_ +
                "\\Offer Remote Assistance Helpers (group): " + launch +
                "allowed NT AUTHORITY\\SELF (group): " + launch + operators + launch);
  EXPECT_EQ(ListOf(o.out, "the application's launch and activation list"),
            "allowed NT AUTHORITY\\SYSTEM (group): " + launch + "allowed BUILTIN\\Administrators (group): " + launch +
                "allowed NT AUTHORITY\\INTERACTIVE (group): " + launch + operators + launch);
  EXPECT_EQ(ListOf(o.out, "machine-wide access limit"),
            "allowed BUILTIN\\Administrators (group): access local and remote\n"
            "allowed NT AUTHORITY\\SELF (group): access local and remote\n" +
                operators + "access local and remote\n");
  EXPECT_EQ(ListOf(o.out, "the application's access list"),
            "allowed NT AUTHORITY\\SYSTEM (group): access local\n"
            "allowed NT AUTHORITY\\SELF (group): access local and remote\n" +
                operators + "access local and remote\n");
  // The whole output is searched, so one entry for Everyone left on any of the four lists fails
  // the test.
  EXPECT_EQ(o.out.find("Everyone"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("warning"), std::string::npos) << o.out;
}

// Lists stored with only Everyone and the operators' group: Settings warns
// that root comes in only through Everyone; after "/del" of Everyone, that
// root is refused; "/add ... /group:Administrators" brings it back.
TEST_F(SettingsAccessLists, WarnsWhenNeitherRootNorTheServiceItselfIsOnAList) {
  // This has to come first: the group file written by SetUp has no Operators, and the lookup below
  // needs the group to exist.
  ASSERT_EQ(Acctprep("/add/appid:" + std::string(kAppId) + "/group:Operators"), 1);
  const auto operators = platform::lookup_account_name(platform::unix_group_principal(u"Operators"));
  ASSERT_TRUE(operators);
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  for (DWORD kind : {SDTYPE_MACHINE_LAUNCH, SDTYPE_MACHINE_ACCESS}) {
    // These are DCOM access masks. 31 is 1 + 2 + 4 + 8 + 16: execute, launch local and remote,
    // activate local and remote. 7 is 1 + 2 + 4: execute, access local and remote.
    const DWORD rights = kind == SDTYPE_MACHINE_LAUNCH ? 31 : 7;
    const std::vector<BYTE> list = platform::make_relative_descriptor(
        admins, admins,
        {{ACCESS_ALLOWED_ACE_TYPE, 0, rights, everyone}, {ACCESS_ALLOWED_ACE_TYPE, 0, rights, operators->sid}});
    const platform::DcomListPlace place = platform::dcom_machine_list(kind);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(place.root, place.key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegSetValueExW(k, place.value, 0, REG_BINARY, list.data(), DWORD(list.size()));
    RegCloseKey(k);
  }
  const std::string remedy =
      "  bring root back: acctprep /add/appid:" + std::string(kAppId) + "/group:Administrators\n";
  // The steps build on each other, each starting from the lists the one before has left. The
  // warnings are listed in the order of the output: launch, activate, access.
  const struct {
    const char* step;  // an acctprep command line, or none
    std::vector<std::string> warned;
  } steps[] = {
      {nullptr,
       {"warning: the machine-wide launch and activation limit names neither root (Administrators) nor the "
        "service's own account (SELF) to launch: root's consoles get in only by another entry (Everyone) and are "
        "refused once it goes\n",
        "warning: the machine-wide launch and activation limit names neither root (Administrators) nor the "
        "service's own account (SELF) to activate: root's consoles get in only by another entry (Everyone) and "
        "are refused once it goes\n",
        "warning: the machine-wide access limit names neither root (Administrators) nor the service's own "
        "account (SELF) to access: root's consoles get in only by another entry (Everyone) and are refused once "
        "it goes\n"}},
      {"/del/appid:%s/group:Everyone",
       {"warning: the machine-wide launch and activation limit names neither root (Administrators) nor the "
        "service's own account (SELF) to launch: root's consoles are refused (E_ACCESSDENIED)\n",
        "warning: the machine-wide launch and activation limit names neither root (Administrators) nor the "
        "service's own account (SELF) to activate: root's consoles are refused (E_ACCESSDENIED)\n",
        "warning: the machine-wide access limit names neither root (Administrators) nor the service's own "
        "account (SELF) to access: root's consoles are refused (E_ACCESSDENIED)\n"}},
      {"/add/appid:%s/group:Administrators", {}},
  };
  const auto root = platform::token_for_ids(0, 0);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step ? step.step : "as stored");
    if (step.step) {
      char line[128];
      // The step is the format string and takes the application's id. The longest line has 11 + 36
      // + 21 = 68 characters, well within the buffer.
      std::snprintf(line, sizeof line, step.step, kAppId);
      ASSERT_EQ(Acctprep(line), 1);
    }
    const Outcome o = RunSwitches({"Settings"});
    EXPECT_EQ(o.code, 0);
    std::string expected;
    for (const std::string& w : step.warned) expected += w;
    // The remedy is printed once after all warnings, not once for each.
    if (!expected.empty()) expected += remedy;
    // Everything from the first warning to the end of the output is compared, so the warnings must
    // come last and nothing may follow the remedy. Without a warning both sides are empty.
    const std::size_t at = o.out.find("warning: ");
    EXPECT_EQ(at == std::string::npos ? "" : o.out.substr(at), expected);
  }
  // Root's console is served again (this process is root, as the service is).
  for (platform::DcomRight right :
       {platform::DcomRight::Launch, platform::DcomRight::Activate, platform::DcomRight::Access})
    EXPECT_EQ(platform::dcom_permission_check(*root, right, false, vw::com::guid_to_text(APPID_wallsvc)), 0u);
}

TEST_F(Settings, OnlyRootChangesThemAndOnlyARegisteredApplicationHasThem) {
  {
    // The other user must be able to enter the machine root to read the settings.
    ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
    // Only the effective user changes. The real user stays root, which is what allows the way back
    // below.
    ASSERT_EQ(::seteuid(65534), 0);
    const Outcome shown = RunSwitches({"Settings"});
    const Outcome changed = RunSwitches({"TcpPort:2000"});
    // Root is restored before any result is checked, so a failed expectation cannot leave the rest
    // of the test running as the other user.
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("TcpPort = 7135"), std::string::npos) << shown.out;
    EXPECT_EQ(changed.code, 1);
    EXPECT_NE(changed.err.find("needs root"), std::string::npos) << changed.err;
  }
  EXPECT_EQ(Value(u"TcpPort"), "REG_DWORD 7135");
  // The port used below is a valid one, so the missing registration is the only reason left for
  // the refusal.
  ASSERT_EQ(UnregisterServer(), S_OK);
  const Outcome o = RunSwitches({"TcpPort:2000"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("not registered; run wallsvc Service"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace wallsvc
