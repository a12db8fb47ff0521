// The setup tool end to end: the real program runs as a child process on a
// private machine root with its own account database, and the test reads
// what it left in the account files, the registry and the LSA store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "acctsetup/command_line.h"
#include "acctsetup/setup.h"
#include "platform/accounts.h"
#include "platform/dcom_security.h"
#include "platform/lsa.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/security.h"
#include "platform/text.h"
#include "platform/token.h"
#include "platform/winerror.h"
#include "vcore/dcom_perm.h"
#include "vwtest.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr const char16_t* kOle = u"Software\\Microsoft\\Ole";
constexpr const char16_t* kAppKey = u"AppID\\{1234}";

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs acctprep with these arguments; the child inherits the machine root.
RunResult run_acctprep(std::vector<std::string> args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  args.insert(args.begin(), ACCTPREP_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execv(ACCTPREP_PATH, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  RunResult r;
  // Bounded: a program that hangs is stopped and reported.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) {
      ::kill(pid, SIGKILL);
      r.output += "<timed out>";
      break;
    }
    char buf[512];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Bytes read_value(HKEY root, const char16_t* key, const char16_t* value, DWORD* type = nullptr) {
  HKEY k = nullptr;
  BYTE data[4096];
  DWORD size = sizeof data;
  const bool read = RegOpenKeyExW(root, key, 0, KEY_READ, &k) == ERROR_SUCCESS &&
                    RegQueryValueExW(k, value, nullptr, type, data, &size) == ERROR_SUCCESS;
  if (k) RegCloseKey(k);
  return read ? Bytes(data, data + size) : Bytes();
}

std::u16string text_of(const Bytes& b) {
  return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

// The ACEs of one principal in a stored list, as "A7" (allowed, mask 7) or
// "D3" (denied, mask 3), in order.
std::string aces_of(HKEY root, const char16_t* key, const char16_t* value, const platform::SidBytes& sid) {
  std::string out;
  SECURITY_DESCRIPTOR* sd = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetNamedValueSD(root, key, value, &sd, nullptr) == ERROR_SUCCESS &&
      GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    for (DWORD i = 0; dacl && GetAce(dacl, i, reinterpret_cast<void**>(&ace)); ++i)
      if (EqualSid(&ace->SidStart, const_cast<BYTE*>(sid.data())))
        out += (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "A" : "D") + std::to_string(ace->Mask);
  }
  std::free(sd);
  return out;
}

// The principal's ACEs in the four lists the tool edits: machine access,
// machine launch, AppID access, AppID launch.
std::string dcom_rights(const platform::SidBytes& sid) {
  return aces_of(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction", sid) + " " +
         aces_of(HKEY_LOCAL_MACHINE, kOle, u"MachineLaunchRestriction", sid) + " " +
         aces_of(HKEY_CLASSES_ROOT, u"APPID\\{1234}", u"AccessPermission", sid) + " " +
         aces_of(HKEY_CLASSES_ROOT, u"APPID\\{1234}", u"LaunchPermission", sid);
}

std::vector<std::u16string> account_rights(const platform::SidBytes& sid) {
  std::vector<std::u16string> out;
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, nullptr, POLICY_LOOKUP_NAMES, &policy) != STATUS_SUCCESS) return out;
  PLSA_UNICODE_STRING rights = nullptr;
  ULONG count = 0;
  platform::SidBytes s = sid;
  if (LsaEnumerateAccountRights(policy, s.data(), &rights, &count) == STATUS_SUCCESS) {
    for (ULONG i = 0; i < count; ++i) out.emplace_back(rights[i].Buffer, rights[i].Length / 2);
    LsaFreeMemory(rights);
  }
  LsaClose(policy);
  return out;
}

std::u16string stored_run_as_password(const char16_t* appId) {
  WCHAR password[kRunAsPasswordBuffer] = {};
  return GetRunAsPassword(appId, password) == ERROR_SUCCESS ? std::u16string(password) : u"<none>";
}

platform::SidBytes sid_of(const char16_t* name) {
  const auto found = platform::lookup_account_name(name);
  return found ? found->sid : platform::SidBytes();
}

// A clean machine with an account database of its own.  Creating accounts
// and opening the LSA store need root.
class SetupTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "creating accounts needs root";
    hostPasswd_ = read_file("/etc/passwd");
    hostGroup_ = read_file("/etc/group");
    etc_ = platform::machine_path("accounts/etc");
    ASSERT_TRUE(platform::make_directories(etc_));
    std::ofstream(etc_ + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n";
    std::ofstream(etc_ + "/group") << "root:x:0:\n";
    std::ofstream(etc_ + "/shadow") << "root:*:19000:0:99999:7:::\n";
    std::ofstream(etc_ + "/gshadow") << "root:*::\n";
    ::chmod((etc_ + "/shadow").c_str(), 0600);
    ::chmod((etc_ + "/gshadow").c_str(), 0600);
  }
  void TearDown() override {
    if (::geteuid() != 0) return;
    EXPECT_EQ(read_file("/etc/passwd"), hostPasswd_) << "the host's accounts changed";
    EXPECT_EQ(read_file("/etc/group"), hostGroup_) << "the host's groups changed";
  }

  void expect_quiet_run(std::vector<std::string> args) {
    const RunResult r = run_acctprep(std::move(args));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "");
  }

  vwtest::TempMachineRoot root_;
  std::string etc_, hostPasswd_, hostGroup_;
};

TEST_F(SetupTool, AddsGroupUserRightsAndRunAsThenDeleteRemovesThem) {
  expect_quiet_run({"/add/appid:1234/group:Operators:Wall", "operators/usrvelmora"});

  const std::string passwd = read_file(etc_ + "/passwd");
  EXPECT_NE(passwd.find("USRVELMORA:x:"), std::string::npos) << passwd;
  EXPECT_NE(passwd.find(":Buil-in account for anonymous access to Velmora products:"), std::string::npos);
  EXPECT_NE(read_file(etc_ + "/shadow").find("USRVELMORA:$"), std::string::npos);
  EXPECT_NE(read_file(etc_ + "/group").find("Operators:x:"), std::string::npos);
  const platform::SidBytes user = sid_of(u"USRVELMORA"), group = sid_of(u"Operators");
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(group.empty());
  EXPECT_EQ(dcom_rights(group), "A7 A31 A7 A31");
  EXPECT_EQ(dcom_rights(user), "A7 A31 A7 A31");

  DWORD type = 0;
  const Bytes runAs = read_value(HKEY_CLASSES_ROOT, kAppKey, u"RunAs", &type);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(text_of(runAs), platform::computer_account_domain() + u"\\USRVELMORA");  // no terminator
  const Bytes level = read_value(HKEY_CLASSES_ROOT, kAppKey, u"AuthenticationLevel", &type);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(level, (Bytes{1, 0, 0, 0}));
  const std::u16string password = acctsetup::BuiltInAccountEntry().password;
  EXPECT_FALSE(password.empty());
  EXPECT_EQ(stored_run_as_password(u"{1234}"), password);
  EXPECT_EQ(account_rights(user), std::vector<std::u16string>{u"SeBatchLogonRight"});

  expect_quiet_run({"/del/usrvelmora/group:Operators/appid:1234"});
  EXPECT_EQ(read_file(etc_ + "/passwd").find("USRVELMORA"), std::string::npos);
  EXPECT_EQ(read_file(etc_ + "/group").find("Operators"), std::string::npos);
  EXPECT_EQ(dcom_rights(group), "   ");
  EXPECT_EQ(dcom_rights(user), "   ");
  EXPECT_TRUE(read_value(HKEY_CLASSES_ROOT, kAppKey, u"RunAs").empty());
  EXPECT_TRUE(read_value(HKEY_CLASSES_ROOT, kAppKey, u"AuthenticationLevel").empty());
  // The deleted account's password and rights go too: its Unix id, and so its
  // SID, may come back with the next account.
  EXPECT_EQ(stored_run_as_password(u"{1234}"), u"<none>");
  EXPECT_TRUE(account_rights(user).empty());
}

TEST_F(SetupTool, CommandLinesThatChangeNothing) {
  for (const char* line : {"/ADD/appid:1234/group:X/usrvelmora", "/add/ /group:X/appid:1234",
                           "/appid:1234/group:X/usrvelmora"})
    expect_quiet_run({line});
  expect_quiet_run({});
  EXPECT_EQ(read_file(etc_ + "/group"), "root:x:0:\n");
  EXPECT_EQ(read_file(etc_ + "/passwd"), "root:x:0:0:root:/root:/bin/bash\n");
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOle, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kAppKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(SetupTool, AnonymousLogonAndInteractiveRunAs) {
  const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
  expect_quiet_run({"/add/anonymous/interactive/appid:1234"});
  EXPECT_EQ(aces_of(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction", anonymous), "A7");
  EXPECT_EQ(text_of(read_value(HKEY_CLASSES_ROOT, kAppKey, u"RunAs")), u"Interactive User");
  EXPECT_TRUE(read_value(HKEY_CLASSES_ROOT, kAppKey, u"AuthenticationLevel").empty());

  expect_quiet_run({"/del/anonymous/interactive/appid:1234"});
  EXPECT_EQ(aces_of(HKEY_LOCAL_MACHINE, kOle, u"MachineAccessRestriction", anonymous), "A3");
  EXPECT_TRUE(read_value(HKEY_CLASSES_ROOT, kAppKey, u"RunAs").empty());
}

// Reads a service's display name and type.
std::pair<std::u16string, DWORD> service_config(const char16_t* name) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = OpenServiceW(scm, name, SERVICE_QUERY_CONFIG);
  std::pair<std::u16string, DWORD> out{u"<none>", 0};
  alignas(QUERY_SERVICE_CONFIGW) BYTE buf[4096];
  DWORD need = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf);
  if (svc && QueryServiceConfigW(svc, config, sizeof buf, &need)) out = {config->lpDisplayName, config->dwServiceType};
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return out;
}

TEST_F(SetupTool, ReconfiguresANamedServiceInsteadOfTheRunAsIdentity) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(scm, nullptr);
  SC_HANDLE svc = CreateServiceW(scm, u"Svc", u"Old name", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"/usr/bin/true", nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(svc, nullptr) << GetLastError();
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  const std::u16string services = u"SYSTEM\\CurrentControlSet\\Services\\Svc";

  expect_quiet_run({"/add/group:X/service:Svc:Display:Text/usrvelmora/interactive"});
  EXPECT_EQ(service_config(u"Svc"), std::make_pair(std::u16string(u"Display"), SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(text_of(read_value(HKEY_LOCAL_MACHINE, services.c_str(), u"Description")), u"Text");
  EXPECT_NE(read_file(etc_ + "/group").find("X:x:"), std::string::npos);
  // No AppID: no rights granted, and no run-as identity anywhere.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOle, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  // "desktop" makes it interactive; a switch without display name or
  // description keeps the ones it has.
  expect_quiet_run({"/add/service:Svc/desktop"});
  EXPECT_EQ(service_config(u"Svc"), std::make_pair(std::u16string(u"Display"),
                                                   SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(text_of(read_value(HKEY_LOCAL_MACHINE, services.c_str(), u"Description")), u"Text");
  // Deleting leaves the service as it is.
  expect_quiet_run({"/del/service:Svc:Other:Other"});
  EXPECT_EQ(service_config(u"Svc").first, u"Display");
}

// A password that does not decipher leaves the built-in account out of the
// add steps (it would otherwise become a group of that name with DCOM rights);
// deleting still removes the user.
TEST_F(SetupTool, BuiltInAccountWithoutItsPassword) {
  const acctsetup::AccountEntry broken = acctsetup::BuiltInAccountEntry("00FF");
  EXPECT_TRUE(broken.password.empty());
  EXPECT_TRUE(broken.user);
  acctsetup::RunSetup(acctsetup::ParseCommandLine(u"/add/appid:1234/usrvelmora/group:G"), broken);
  EXPECT_TRUE(sid_of(u"USRVELMORA").empty());
  EXPECT_EQ(dcom_rights(sid_of(u"G")), "A7 A31 A7 A31");
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kAppKey, 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_TRUE(read_value(HKEY_CLASSES_ROOT, kAppKey, u"RunAs").empty());

  acctsetup::RunSetup(acctsetup::ParseCommandLine(u"/add/usrvelmora"), acctsetup::BuiltInAccountEntry());
  ASSERT_FALSE(sid_of(u"USRVELMORA").empty());
  acctsetup::RunSetup(acctsetup::ParseCommandLine(u"/del/usrvelmora"), broken);
  EXPECT_TRUE(sid_of(u"USRVELMORA").empty());
}

TEST(SetupToolAccounts, OnlyTheInstalledMachineOrAPrivateDatabase) {
  vwtest::TempMachineRoot bare;
  EXPECT_FALSE(acctsetup::AccountsMayChange());
  const std::string etc = platform::machine_path("accounts/etc");
  ASSERT_TRUE(platform::make_directories(etc));
  std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n";
  EXPECT_TRUE(acctsetup::AccountsMayChange());
  ::setenv(platform::kMachineRootEnv, platform::kDefaultMachineRoot, 1);
  EXPECT_TRUE(acctsetup::AccountsMayChange());
}  // the root's guard puts the variable back

TEST_F(SetupTool, APasswordOverLongStopsCreatingAccounts) {
  const acctsetup::AccountEntry longPassword{u"longpw", u"", std::u16string(129, u'x'), true};
  acctsetup::RunSetup(acctsetup::ParseCommandLine(u"/add/group:before/usrvelmora"), longPassword);
  EXPECT_FALSE(sid_of(u"before").empty());
  EXPECT_TRUE(sid_of(u"longpw").empty());
  const acctsetup::AccountEntry fits{u"fitspw", u"", std::u16string(128, u'x'), true};
  acctsetup::RunSetup(acctsetup::ParseCommandLine(u"/add/usrvelmora"), fits);
  EXPECT_FALSE(sid_of(u"fitspw").empty());
}

}  // namespace

// Well-known principals and system accounts and groups lose on delete the
// DCOM rights that add gave them, and are never removed themselves.
TEST_F(SetupTool, SystemAndWellKnownNamesLoseTheirRightsOnDeleteAndStay) {
  std::ofstream(etc_ + "/group", std::ios::app) << "sudo:x:27:\nnogroup:x:65534:\n";
  std::ofstream(etc_ + "/gshadow", std::ios::app) << "sudo:*::\nnogroup:*::\n";
  std::ofstream(etc_ + "/passwd", std::ios::app) << "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
  std::ofstream(etc_ + "/shadow", std::ios::app) << "nobody:*:19000:0:99999:7:::\n";
  expect_quiet_run({"/add/appid:1234/group:Operators"});
  const std::string groups = read_file(etc_ + "/group"), users = read_file(etc_ + "/passwd");
  ASSERT_NE(groups.find("Operators:x:"), std::string::npos);
  const platform::SidBytes operators = sid_of(u"Operators");

  // "/group:" names a group, also where a user has the same name (root).
  const std::pair<const char*, platform::SidBytes> principals[] = {
      {"Everyone", platform::well_known_sid(WinWorldSid)},
      {"ANONYMOUS LOGON", platform::well_known_sid(WinAnonymousSid)},
      {"root", platform::unix_group_sid(0)},
      {"nogroup", platform::unix_group_sid(65534)},
      {"sudo", platform::unix_group_sid(27)}};
  for (const auto& [name, sid] : principals) {
    SCOPED_TRACE(name);
    expect_quiet_run({std::string("/add/appid:1234/group:") + name});
    EXPECT_EQ(dcom_rights(sid), "A7 A31 A7 A31");
    expect_quiet_run({std::string("/del/appid:1234/group:") + name});
    EXPECT_EQ(dcom_rights(sid), "   ");
    EXPECT_EQ(read_file(etc_ + "/group"), groups);
    EXPECT_EQ(read_file(etc_ + "/passwd"), users);
    EXPECT_EQ(dcom_rights(operators), "A7 A31 A7 A31") << "another principal's rights stay";
  }
  // The platform refuses to remove them, whoever asks.
  EXPECT_EQ(NetLocalGroupDel(nullptr, u"sudo"), NERR_SpeGroupOp);
  EXPECT_EQ(NetUserDel(nullptr, u"root"), ERROR_SPECIAL_ACCOUNT);
  expect_quiet_run({"/del/group:Operators/group:sudo"});
  EXPECT_EQ(read_file(etc_ + "/group").find("Operators"), std::string::npos);
  EXPECT_NE(read_file(etc_ + "/group").find("sudo:x:27:"), std::string::npos);
}

// The allowed and denied entries of a stored list in order, as
// "A31 Administrators" (allowed, mask 31), or "not stored".
std::string list_entries(const platform::DcomListPlace& list) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  if (GetNamedValueSD(list.root, list.key.c_str(), list.value, &sd, nullptr) != ERROR_SUCCESS) return "not stored";
  std::string out;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ACCESS_ALLOWED_ACE* ace = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  for (DWORD i = 0; dacl && GetAce(dacl, i, reinterpret_cast<void**>(&ace)); ++i) {
    const auto account = platform::lookup_account_sid(&ace->SidStart);
    out += std::string(out.empty() ? "" : ", ") + (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "A" : "D") +
           std::to_string(ace->Mask) + " " + (account ? platform::utf16_to_utf8(account->name) : "?");
  }
  std::free(sd);
  return out;
}

// What an account may do with the application {1234} from this machine:
// "LAC" when it may launch, activate and call, a dash for each refusal.
std::string permitted(const platform::AccessToken& caller) {
  std::string out;
  const std::pair<platform::DcomRight, char> rights[] = {
      {platform::DcomRight::Launch, 'L'}, {platform::DcomRight::Activate, 'A'}, {platform::DcomRight::Access, 'C'}};
  for (const auto& [right, letter] : rights)
    out += platform::dcom_permission_check(caller, right, false, u"{1234}") == ERROR_SUCCESS ? letter : '-';
  return out;
}

// A delete on a machine where no list is stored yet: the lists are in force
// with their defaults, which name Everyone, so the delete writes them out
// without the name, and an account that only Everyone let in is refused.
TEST_F(SetupTool, DeletingFromListsNotStoredYetTakesTheNameOffTheirDefaults) {
  const auto carol = platform::token_for_ids(1001, 1001), root = platform::token_for_ids(0, 0);
  EXPECT_EQ(permitted(*carol), "LA-");  // every account may launch and activate
  expect_quiet_run({"/del/appid:1234/group:Everyone"});
  const struct {
    platform::DcomListPlace list;
    const char* entries;
  } lists[] = {
      {platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH),
       "A31 Administrators, A31 Offer Remote Assistance Helpers, A31 SELF"},
      {platform::dcom_machine_list(SDTYPE_MACHINE_ACCESS), "A7 Administrators, A7 SELF"},
      {platform::dcom_appid_list(u"{1234}", SDTYPE_APPLICATION_LAUNCH),
       "A31 SYSTEM, A31 Administrators, A31 INTERACTIVE"},
      {platform::dcom_appid_list(u"{1234}", SDTYPE_APPLICATION_ACCESS), "A3 SYSTEM, A7 SELF"},
  };
  for (const auto& l : lists) EXPECT_EQ(list_entries(l.list), l.entries) << platform::utf16_to_utf8(l.list.value);
  EXPECT_EQ(permitted(*carol), "---");
  EXPECT_EQ(permitted(*root), "LAC");
  // The lists the delete did not edit stay as they were: not stored.
  EXPECT_EQ(list_entries(platform::dcom_machine_list(SDTYPE_DEFAULT_LAUNCH)), "not stored");
}

// "/group:NAME" names the group also where a user has the same name: a
// system group ("daemon"), a user's own group, and a user whose name the
// add gives to a new group.  The group's members get in, the user does not.
TEST_F(SetupTool, AGroupSharingAUsersNameIsTheGroup) {
  std::ofstream(etc_ + "/passwd", std::ios::app) << "daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n"
                                                   "alice:x:1001:1001::/nonexistent:/usr/sbin/nologin\n"
                                                   "bob:x:1002:1002::/nonexistent:/usr/sbin/nologin\n"
                                                   "operator:x:1003:1002::/nonexistent:/usr/sbin/nologin\n";
  std::ofstream(etc_ + "/shadow", std::ios::app) << "daemon:*:19000::::::\nalice:*:19000::::::\n"
                                                   "bob:*:19000::::::\noperator:*:19000::::::\n";
  std::ofstream(etc_ + "/group", std::ios::app) << "daemon:x:1:bob\nalice:x:1001:bob\nbob:x:1002:\n";
  std::ofstream(etc_ + "/gshadow", std::ios::app) << "daemon:*::bob\nalice:!::bob\nbob:!::\n";
  expect_quiet_run({"/del/appid:1234/group:Everyone"});
  const auto carol = platform::token_for_ids(1004, 1004);
  const struct {
    const char* name;
    std::uint32_t uid;
    bool groupStays;  // a system group, or a user's primary group, is not removed
    std::shared_ptr<const platform::AccessToken> member, user;
  } cases[] = {
      {"daemon", 1, true, platform::token_for_ids(1002, 1002, {1}), platform::token_for_ids(1, 1002)},
      {"alice", 1001, true, platform::token_for_ids(1002, 1002, {1001}), platform::token_for_ids(1001, 1002)},
      {"operator", 1003, false, nullptr, platform::token_for_ids(1003, 1002)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string name = platform::utf8_to_utf16(c.name);
    const platform::SidBytes user = platform::unix_user_sid(c.uid);
    expect_quiet_run({std::string("/add/appid:1234/group:") + c.name});
    const auto group = platform::lookup_account_name(platform::unix_group_principal(name));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->use, SidTypeAlias);
    EXPECT_EQ(dcom_rights(group->sid), "A7 A31 A7 A31");
    EXPECT_EQ(dcom_rights(user), "   ");
    if (c.member) EXPECT_EQ(permitted(*c.member), "LAC");
    EXPECT_EQ(permitted(*c.user), "---");
    EXPECT_EQ(permitted(*carol), "---");

    const std::string users = read_file(etc_ + "/passwd");
    expect_quiet_run({std::string("/del/appid:1234/group:") + c.name});
    EXPECT_EQ(dcom_rights(group->sid), "   ");
    if (c.member) EXPECT_EQ(permitted(*c.member), "---");
    EXPECT_EQ(read_file(etc_ + "/group").find("\n" + std::string(c.name) + ":") != std::string::npos, c.groupStays);
    EXPECT_EQ(read_file(etc_ + "/passwd"), users) << "the user stays";
  }
}

// Names the account database cannot hold, and a command line that is not
// UTF-8, are refused with a message before anything is created.
TEST_F(SetupTool, BadNamesAndCommandLinesAreRefusedBeforeAnythingChanges) {
  const std::string before = read_file(etc_ + "/group");
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"/add/group:Operators/group:Wall Operators", "\"Wall Operators\" cannot be the name of a local group"},
      {"/add/group:Operators/group:" + std::string(40, 'W'), "cannot be the name of a local group"},
      {"/add/group:-rf/group:Operators", "\"-rf\" cannot be the name of a local group"},
      {"/add/group:Operators/group:Op\xff\xfe", "the command line is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_acctprep({c.line});
    EXPECT_EQ(r.exitCode, 2) << c.line;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.line << ": " << r.output;
    EXPECT_EQ(read_file(etc_ + "/group"), before) << c.line;
  }
}
