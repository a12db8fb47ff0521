// The wallsvc program's command line, registration keys, service
// installation and start decision, in the test's private registry and
// service manager.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "fake_system_log.h"
#include "platform/dcom_security.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {
namespace {

// Puts a program name in front of the given words, because ParseSwitch takes a whole command line
// with argv[0] in it. The strings arrive by value, so a.data() is writable, and the pointers in
// argv stay good until the call returns.
Switch Parse(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("wallsvc")};
  for (auto& a : args) argv.push_back(a.data());
  return ParseSwitch(int(argv.size()), argv.data());
}

// One leading slash or hyphen is optional, so "--RegServer" is no switch and falls through to
// Start, just as an empty command line does. "-Embedding", the argument COM adds when it launches
// a local server, also means a normal start.
TEST(CommandLine, SwitchesAreWordsWithOrWithoutASlashOrAHyphenInAnyCase) {
  const struct {
    std::vector<std::string> args;
    Switch expected;
  } table[] = {{{"/RegServer"}, Switch::RegServer},   {{"-regserver"}, Switch::RegServer},
               {{"-UNREGSERVER"}, Switch::UnregServer}, {{"/Service"}, Switch::Service},
               {{"-Embedding"}, Switch::Start},        {{"RegServer"}, Switch::RegServer},
               {{"service"}, Switch::Service},        {{"UnregServer"}, Switch::UnregServer},
               {{"Embedding"}, Switch::Start},        {{"--RegServer"}, Switch::Start},
               {{}, Switch::Start}};
  // The last row has no arguments, so the failure text must not touch args[0] there.
  for (const auto& row : table) EXPECT_EQ(Parse(row.args), row.expected) << (row.args.empty() ? "" : row.args[0]);
}

// Reads a text value under HKEY_CLASSES_ROOT; a null name means the key's default value. A missing
// key and a missing value give different markers, so a test can tell "unregistered" from
// "registered without this setting".
std::u16string ReadText(const std::u16string& key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k)) return u"<no key>";
  char16_t buf[512] = {};
  // The size offered is one char16_t short of the zeroed buffer: 1022 of 1024 bytes, so the text
  // ends in a null even when the stored value has none. A longer value makes the query fail and
  // reads as "<no value>".
  DWORD type = 0, size = sizeof buf - 2;
  LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return r ? u"<no value>" : std::u16string(buf);
}

// Gives 0 for a missing key, a missing value or a value of another type, so it only suits settings
// whose expected number is not 0.
DWORD ReadDword(const std::u16string& key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k)) return 0;
  DWORD value = 0, type = 0, size = sizeof value;
  LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(k);
  // The conditional binds last: (r || type != REG_DWORD) ? 0 : value.
  return r || type != REG_DWORD ? 0 : value;
}

// Asks only for connect and query rights. A service manager that cannot be opened also counts as
// "no service". After the close, s is compared with null and not used as a handle.
bool ServiceExists() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE s = scm ? OpenServiceW(scm, kServiceName, SERVICE_QUERY_CONFIG) : nullptr;
  if (s) CloseServiceHandle(s);
  if (scm) CloseServiceHandle(scm);
  return s != nullptr;
}

// Flattens the service's settings into one line, so that a single string comparison shows whether
// a registration changed any of them. The fields are joined by single blanks, which the searches
// in the tests rely on.
std::string ServiceConfig() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE s = OpenServiceW(scm, kServiceName, SERVICE_QUERY_CONFIG);
  // QueryServiceConfigW puts the structure at the front of this buffer and the strings it points
  // to behind it, hence the alignment and the spare room. The strings must be converted while buf
  // is alive.
  alignas(QUERY_SERVICE_CONFIGW) BYTE buf[4096];
  DWORD needed = 0;
  auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf);
  std::string out = QueryServiceConfigW(s, c, sizeof buf, &needed)
                        ? std::to_string(c->dwServiceType) + " " + std::to_string(c->dwStartType) + " " +
                              platform::utf16_to_utf8(c->lpBinaryPathName) + " " +
                              platform::utf16_to_utf8(c->lpDependencies) + " " +
                              platform::utf16_to_utf8(c->lpServiceStartName) + " " +
                              platform::utf16_to_utf8(c->lpDisplayName)
                        : "<none>";
  CloseServiceHandle(s);
  CloseServiceHandle(scm);
  return out;
}

// One walk through the states: unregistered, plain server, service, service again, plain server,
// unregistered. Each step starts from what the one before left, so the order matters, and the
// first check needs a registry without this AppID.
TEST(Registration, KeysServiceAndStartDecisionFollowTheSwitches) {
  const std::u16string appid = u"AppID\\" + vw::com::guid_to_text(APPID_wallsvc);
  // Starts as the opposite of the first mode expected below, so that LocalServer must have been
  // written by DecideStart.
  StartMode mode = StartMode::Service;
  EXPECT_NE(DecideStart(mode), 0) << "nothing registered yet";

  ASSERT_EQ(RegisterServer(false), S_OK);
  EXPECT_EQ(ReadText(appid, nullptr), u"wallsvc");
  EXPECT_EQ(ReadText(u"AppID\\wallsvc.EXE", u"AppID"), vw::com::guid_to_text(APPID_wallsvc));
  // COM starts the installed service when this value is there and the LocalServer32 command when
  // it is not, so a plain registration must leave it out.
  EXPECT_EQ(ReadText(appid, u"LocalService"), u"<no value>");
  EXPECT_EQ(ReadDword(appid, u"TcpPort"), 7135u) << "a real install is reachable from other machines";
  // The identities consoles create and ask for.
  EXPECT_EQ(ReadText(u"CLSID\\{1644B7DF-EFB1-4A6A-9683-4CD7AAD2BD21}\\ProgID", nullptr), u"wallsvc.VQConfMan3.1");
  for (const char16_t* itf : {u"{F27CC1C4-4FD0-4A4D-8795-257F7438A92D}", u"{C081E5F5-05D4-429F-B4E0-19AF518E3245}",
                              u"{5EB340EB-ADFE-4B12-AD88-CCC4FBE4E118}"})
    EXPECT_NE(ReadText(u"Interface\\" + std::u16string(itf), nullptr), u"<no key>") << platform::utf16_to_utf8(itf);
  // Both forms of ProgID must resolve: the one with the version suffix ".1" here and the one
  // without it for PdpGpi2.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"wallsvc.VQConfMan3.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VQConfMan3);
  EXPECT_EQ(CLSIDFromProgID(u"wallsvc.PdpGpi2", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_PdpGpi2);
  EXPECT_EQ(ReadText(u"CLSID\\" + vw::com::guid_to_text(CLSID_VXPdpControl3) + u"\\LocalServer32", u"ThreadingModel"),
            u"Apartment");
  ASSERT_EQ(DecideStart(mode), 0);
  EXPECT_EQ(mode, StartMode::LocalServer);
  EXPECT_FALSE(ServiceExists());

  // Switches the existing registration to service mode without unregistering first.
  ASSERT_EQ(RegisterServer(true), S_OK);
  EXPECT_EQ(ReadText(appid, u"LocalService"), kServiceName);
  ASSERT_EQ(DecideStart(mode), 0);
  EXPECT_EQ(mode, StartMode::Service);
  ASSERT_TRUE(ServiceExists());
  const std::string config = ServiceConfig();
  EXPECT_NE(config.find("16 3 \""), std::string::npos) << config;  // own process, demand start, quoted path
  // The blanks on both sides come from ServiceConfig's joining, so RPCSS has to stand as a whole
  // word.
  EXPECT_NE(config.find(" RPCSS "), std::string::npos) << config;

  ASSERT_EQ(RegisterServer(true), S_OK);  // again: the service stays as it was
  EXPECT_EQ(ServiceConfig(), config);

  // Going back to a plain server must take away both the service and LocalService; a leftover
  // value would keep DecideStart choosing service mode.
  ASSERT_EQ(RegisterServer(false), S_OK);
  EXPECT_FALSE(ServiceExists());
  EXPECT_EQ(ReadText(appid, u"LocalService"), u"<no value>");

  ASSERT_EQ(UnregisterServer(), S_OK);
  EXPECT_EQ(ReadText(appid, nullptr), u"<no key>");
  EXPECT_NE(CLSIDFromProgID(u"wallsvc.VQConfMan3", &clsid), S_OK);
  EXPECT_NE(DecideStart(mode), 0);
}

// A value's type and bytes; empty when it is missing.
std::string StoredValue(HKEY root, const std::u16string& key, const char16_t* name) {
  // Reads in two passes, first the size and then the bytes. The type number goes in front, so a
  // DWORD comes back as "4:" and its four bytes, and a value that exists but holds nothing still
  // differs from a missing one.
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k)) return {};
  DWORD type = 0, size = 0;
  std::string bytes;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) == 0) {
    bytes.assign(size, '\0');
    RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    bytes = std::to_string(type) + ":" + bytes;
  }
  RegCloseKey(k);
  return bytes;
}

// Creates the key when it is absent, since some settings live outside what registration writes.
// The length is passed explicitly, so zero bytes inside a number are stored too.
bool StoreValue(HKEY root, const std::u16string& key, const char16_t* name, DWORD type, const std::string& bytes) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)) return false;
  const bool stored = RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())) == 0;
  RegCloseKey(k);
  return stored;
}

// Includes the terminating null, as REG_SZ data is stored with it: u"COM9" gives (4 + 1) * 2 = 10
// bytes.
std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
}

// "wallsvc Service" again, as an upgrade's postinst runs it, writes only
// what is missing: the administrator's port and address, the launch and
// access lists, the run-as account, the port table and the service as it
// was installed stay as they were set.
TEST(Registration, RegisteringAgainKeepsWhatTheAdministratorSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a service needs root";
  ASSERT_EQ(RegisterServer(true), S_OK);
  const std::u16string app = u"AppID\\" + vw::com::guid_to_text(APPID_wallsvc);
  // Differs from the 7135 that registration writes by itself, so a port that was reset would show.
  const DWORD port = 57533;
  const std::string list = "\x01\x00\x04\x80 an access list as acctprep left it";
  const struct {
    HKEY root;
    std::u16string key;
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } settings[] = {
      {HKEY_CLASSES_ROOT, app, u"TcpPort", REG_DWORD, std::string(reinterpret_cast<const char*>(&port), sizeof port)},
      {HKEY_CLASSES_ROOT, app, u"TcpBind", REG_SZ, Utf16Bytes(u"192.0.2.7")},
      {HKEY_CLASSES_ROOT, app, u"RunAs", REG_SZ, Utf16Bytes(u"HALL2\\USRVELMORA")},
      {HKEY_CLASSES_ROOT, app, u"LaunchPermission", REG_BINARY, list},
      {HKEY_CLASSES_ROOT, app, u"AccessPermission", REG_BINARY, list},
      {HKEY_LOCAL_MACHINE, platform::kOleKey, u"MachineLaunchRestriction", REG_BINARY, list},
      {HKEY_LOCAL_MACHINE, platform::kOleKey, u"DefaultAccessPermission", REG_BINARY, list},
      {HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", u"/dev/ttyUSB7", REG_SZ, Utf16Bytes(u"COM9")},
      {HKEY_LOCAL_MACHINE, std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + kServiceName, u"Description",
       REG_SZ, Utf16Bytes(u"The wall of hall 2")},
  };
  for (const auto& s : settings) ASSERT_TRUE(StoreValue(s.root, s.key, s.name, s.type, s.bytes));
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(scm, kServiceName, SERVICE_ALL_ACCESS);
  // SERVICE_NO_CHANGE and the null pointers leave their fields alone; only the start type and the
  // display name change.
  ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"Hall 2 wall service"));
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
  // Taken after the administrator's changes, not before, so the later comparison fails if
  // registering brings back demand start or the old display name.
  const std::string installed = ServiceConfig();

  ASSERT_EQ(RegisterServer(true), S_OK);
  for (const auto& s : settings)
    EXPECT_EQ(StoredValue(s.root, s.key, s.name), std::to_string(s.type) + ":" + s.bytes)
        << platform::utf16_to_utf8(s.name);
  EXPECT_EQ(ServiceConfig(), installed);
  EXPECT_EQ(ReadText(app, u"LocalService"), kServiceName);
}

using vwtest::FakeSystemLog;

TEST(EventLog, EventsReachTheSystemLogWithTheirPriority) {
  FakeSystemLog log;
  ASSERT_TRUE(log.bound());
  // <facility daemon (3) * 8 + priority>: information 6, warning 4, error 3.
  const struct {
    platform::LogPriority priority;
    const char* code;
  } table[] = {{platform::LogPriority::Information, "<30>"},
               {platform::LogPriority::Warning, "<28>"},
               {platform::LogPriority::Error, "<27>"}};
  for (const auto& row : table) {
    LogEvent(u"Service started", true, row.priority);
    const std::string entry = log.next();
    // regex_match must cover the whole entry: priority, month, day, time, a tag with this
    // process's id, then the text. The day may be padded with a blank, so " 7" and "17" both fit.
    EXPECT_TRUE(std::regex_match(entry, std::regex(std::string(row.code) + "[A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d "
                                                   "[^ ]+\\[" + std::to_string(::getpid()) + "\\]: Service started")))
        << entry;
  }
  LogEvent(u"Service stopped", true);
  EXPECT_EQ(log.next().substr(0, 4), "<30>") << "information is the default";
}

TEST(EventLog, WithoutTheSystemLogAServiceEventGoesToStandardError) {
  // Nothing listens at this path, so sending fails and LogEvent has to fall back. The setting
  // outlasts the call and is therefore set again before the test ends.
  platform::set_system_log_socket(platform::machine_path("no-such-log.sock"));
  testing::internal::CaptureStderr();
  LogEvent(u"Service started", true);
  const std::string err = testing::internal::GetCapturedStderr();
  platform::set_system_log_socket("");
  EXPECT_NE(err.find(": Service started\n"), std::string::npos) << err;
}

// What the system log cannot take goes into a file, never into a pipe
// planted at its path (where a write would wait for a reader).
TEST(EventLog, AnEntryTheSystemLogCannotTakeGoesIntoNothingButAFile) {
  const std::string folder = platform::machine_path("unsent-entries");
  ASSERT_TRUE(platform::make_directories(folder, 0755));
  const std::string pipe = folder + "/wallsvc.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opened without blocking, the read end needs no writer. With a reader in place, a wrong write
  // would go through at once and be seen below, where otherwise it could hang the test.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  platform::set_system_log_socket(platform::machine_path("no-such-log.sock"));
  platform::set_unsent_entries_file(pipe);
  // The capture only keeps the fallback's text out of the test's output; what it caught is
  // dropped.
  testing::internal::CaptureStderr();
  LogEvent(u"Service started", true);
  testing::internal::GetCapturedStderr();
  platform::set_unsent_entries_file("");
  platform::set_system_log_socket("");
  char byte = 0;
  // An empty pipe reads as 0 when no writer has it open and as -1 when one does; only a byte that
  // arrived gives 1.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "an entry went into the pipe";
  ::close(reader);
  std::filesystem::remove_all(folder);
}

TEST(Registration, TheUnitIsTheShippedTextAndNamesNoWindowsService) {
  // Each text searched for begins and ends with a line break, so it must match a complete line of
  // the unit and not part of a longer one.
  const std::string unit = platform::service_unit_text(ServiceDefinition("/usr/bin/wallsvc"), "", "/var/lib/velmora");
  for (const char* line : {"\nExecStart=\"/usr/bin/wallsvc\"\n", "\nType=notify\n",
                           "\nEnvironment=\"VW_MACHINE_ROOT=/var/lib/velmora\"\n", "\nWantedBy=multi-user.target\n",
                           "\nX-WinDependency=RPCSS\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  // systemd ignores keys that start with "X-", so RPCSS may be recorded there, while an After=
  // line would order the unit after something that does not exist on this system.
  EXPECT_EQ(unit.find("After="), std::string::npos) << unit;
}

}  // namespace
}  // namespace wallsvc
