// Services as unit files below the machine root: create, open, change, query
// and delete, the unit file systemd reads, and who may do what.
#include "platform/scm.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "child_process.h"
#include "vwtest.h"

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. The tests rely
// on this: comparing with "" covers a unit that was not written, and a search in it finds nothing.
std::string read_file(const std::string& path) {
  std::ifstream f(path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The first call passes no buffer and must fail with ERROR_INSUFFICIENT_BUFFER, which leaves the
// size in need; the second fills a buffer of exactly that size. Any other outcome gives an empty
// vector.
std::vector<BYTE> query(SC_HANDLE svc) {
  DWORD need = 0;
  if (QueryServiceConfigW(svc, nullptr, 0, &need) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<BYTE> buf(need);
  if (!QueryServiceConfigW(svc, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()), need, &need)) return {};
  return buf;
}

// Precondition: buf is not empty. The result is a view into buf, and its string pointers lead into
// the same bytes, so buf must outlive every use. A temporary, as in
// config_of(query(svc)).dwStartType, lasts to the end of the full expression, which is enough to
// read one value.
const QUERY_SERVICE_CONFIGW& config_of(const std::vector<BYTE>& buf) {
  return *reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buf.data());
}

// Gives each test its own machine root with its own account files, and a manager handle with full
// access. Without root the tests are skipped, not failed.
class Scm : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here and the test body is not run, but TearDown still is, with
  // manager_ null.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "managing services needs root";
    const std::string etc = platform::machine_path("accounts/etc");
    ASSERT_TRUE(platform::make_directories(etc));
    // wallsvc exists only as a user (uid 1600) and wallops only as a group, so that a test can
    // offer a name that is known but is no account to run under. Each stream is a temporary and
    // closes at the end of its statement, so both files are complete before any service call.
    std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n"
                                      "wallsvc:x:1600:1600::/nonexistent:/usr/sbin/nologin\n";
    std::ofstream(etc + "/group") << "root:x:0:\nwallops:x:1601:\n";
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    if (manager_) CloseServiceHandle(manager_);
  }
  // Returns the handle, which the caller closes, or null with the reason left in GetLastError. The
  // defaults describe a valid service, so a test names only what it varies.
  SC_HANDLE create(const char16_t* name, const char16_t* display, const char16_t* account = nullptr,
                   DWORD type = SERVICE_WIN32_OWN_PROCESS, DWORD start = SERVICE_AUTO_START,
                   const char16_t* path = u"/opt/wall/bin/wallsvc -Service") {
    // The dependency list is a sequence of null-terminated names ended by an empty one; the
    // literal's own terminator supplies that last null. A leading + marks a load-order group
    // instead of a service.
    return CreateServiceW(manager_, name, display, SERVICE_ALL_ACCESS, type, start, SERVICE_ERROR_NORMAL, path,
                          nullptr, nullptr, u"RPCSS\0+Group\0", account, nullptr);
  }
  // As a member it is constructed before SetUp, so the paths made there lie below it, and
  // destroyed after TearDown, so the manager handle is closed while the root still exists.
  vwtest::TempMachineRoot root_;
  SC_HANDLE manager_ = nullptr;
};

TEST_F(Scm, AServiceIsAUnitFileWithItsConfiguration) {
  // The display name holds a % and the path a single backslash (doubled here only for C++). Both
  // are special to systemd, so the unit must carry them as %% and as two backslashes.
  SC_HANDLE svc = create(u"WallCtlService", u"Wall 100% control", u".\\wallsvc", SERVICE_WIN32_OWN_PROCESS,
                         SERVICE_AUTO_START, u"/opt/wall/bin/wall\\svc -Service");
  ASSERT_NE(svc, nullptr) << GetLastError();
  const std::string unit = read_file(platform::machine_path("systemd/WallCtlService.service"));
  const std::string root = platform::machine_root();
  for (const std::string& line : std::vector<std::string>{"\nDescription=Wall 100%% control\n", "\nExecStart=/opt/wall/bin/wall\\\\svc -Service\n",
                                 "\nUser=wallsvc\n", "\nType=notify\n", "\nRestart=on-failure\n",
                                 "\nEnvironment=\"VW_MACHINE_ROOT=" + root + "\"\n", "\nProtectSystem=strict\n",
                                 "\nReadWritePaths=\"" + root + "\"\n", "\nNoNewPrivileges=yes\n",
                                 "\nDevicePolicy=closed\n", "\nDeviceAllow=char-ttyUSB rw\n",
                                 "\n[Install]\nWantedBy=multi-user.target\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
  // The remoting is part of every process here: a dependency on RPCSS orders
  // nothing (and the unit names no Windows service).
  EXPECT_EQ(unit.find("After="), std::string::npos) << unit;
  // The service must also appear as a registry key; the end of the test checks that deletion takes
  // this key away again.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\WallCtlService", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  CloseServiceHandle(svc);

  // Opened by name in any case; SERVICE_NO_CHANGE and nulls keep each item.
  svc = OpenServiceW(manager_, u"wallctlservice", SERVICE_ALL_ACCESS);
  ASSERT_NE(svc, nullptr);
  // Only the type and the display name change here; the checks below show that the start type,
  // error control, path, account and dependencies survive.
  ASSERT_TRUE(ChangeServiceConfigW(svc, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_NO_CHANGE,
                                   SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   u"Wall control"));
  const std::vector<BYTE> buf = query(svc);
  ASSERT_FALSE(buf.empty());
  const QUERY_SERVICE_CONFIGW& c = config_of(buf);
  EXPECT_EQ(c.dwServiceType, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
  EXPECT_EQ(c.dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(c.dwErrorControl, SERVICE_ERROR_NORMAL);
  // The query gives back the path as it was registered, with one backslash, though the unit file
  // holds two.
  EXPECT_EQ(std::u16string(c.lpBinaryPathName), u"/opt/wall/bin/wall\\svc -Service");
  EXPECT_EQ(std::u16string(c.lpDisplayName), u"Wall control");
  EXPECT_EQ(std::u16string(c.lpServiceStartName), u".\\wallsvc");
  EXPECT_EQ(std::u16string(c.lpLoadOrderGroup), u"");
  // Both strings need an explicit length, since construction from a bare pointer would stop at the
  // first null. The 14 characters are RPCSS and its null (6), +Group and its null (7), and the
  // closing null (1).
  EXPECT_EQ(std::u16string(c.lpDependencies, 14), std::u16string(u"RPCSS\0+Group\0\0", 14));
  // Too small a buffer tells the size it needs.
  DWORD need = 0;
  // This has room for the structure but none for the strings behind it, so the call must fail.
  // Nothing changed since query ran, so the size reported must equal the size of buf.
  QUERY_SERVICE_CONFIGW small{};
  EXPECT_FALSE(QueryServiceConfigW(svc, &small, sizeof small, &need));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(need, buf.size());

  // A demand-start service under LocalSystem: no User; it can still be
  // enabled (its Install section stays).
  ASSERT_TRUE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, u"Tcpip\0\0", u"LocalSystem", nullptr, nullptr));
  const std::string changed = read_file(platform::machine_path("systemd/WallCtlService.service"));
  EXPECT_NE(changed.find("\nWantedBy=multi-user.target\n"), std::string::npos);
  // Unlike RPCSS, this dependency does become an ordering line.
  EXPECT_NE(changed.find("\nAfter=Tcpip.service\n"), std::string::npos) << changed;
  // Searched without a leading newline, so the text may not occur anywhere in the unit.
  EXPECT_EQ(changed.find("User="), std::string::npos);
  EXPECT_NE(changed.find("Description=Wall control\n"), std::string::npos);

  // The handle stays open across the deletion on purpose: a change through it must then report a
  // service marked for deletion, which differs from the invalid handle reported once it is closed.
  ASSERT_TRUE(DeleteService(svc));
  EXPECT_FALSE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, u"x"));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_TRUE(CloseServiceHandle(svc));
  EXPECT_FALSE(CloseServiceHandle(svc));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // With the last handle closed, the name, the unit file and the registry key must all be gone.
  EXPECT_EQ(OpenServiceW(manager_, u"WallCtlService", SERVICE_QUERY_CONFIG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(::access(platform::machine_path("systemd/WallCtlService.service").c_str(), F_OK) == 0);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\WallCtlService", 0, KEY_READ,
                          &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Scm, BadRequestsAreRefusedAndWriteNothing) {
  // The first two rows of the table collide with this service: FIRST with its name and "first
  // SERVICE" with its display name, both differing only in case.
  SC_HANDLE first = create(u"First", u"First service");
  ASSERT_NE(first, nullptr);
  CloseServiceHandle(first);
  // One character more than the 256 a service name may have.
  const std::u16string longName(257, u'a');
  // One row is one call of create with the error it must give. The Inject row has line breaks in
  // its display name, which written as they are would add a section and a command to the unit. The
  // GroupAccount row names wallops, which the group file knows but the passwd file does not.
  const struct {
    const char16_t* name;
    const char16_t* display;
    const char16_t* account;
    DWORD type;
    DWORD start;
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"FIRST", nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x", ERROR_SERVICE_EXISTS},
      {u"Other", u"first SERVICE", nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x",
       ERROR_DUPLICATE_SERVICE_NAME},
      {u"", nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x", ERROR_INVALID_NAME},
      {u"a/b", nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x", ERROR_INVALID_NAME},
      {u"a\\b", nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x", ERROR_INVALID_NAME},
      {longName.c_str(), nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x", ERROR_INVALID_NAME},
      {u"Inject", u"x\n[Service]\nExecStartPre=/bin/evil", nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
       u"/x", ERROR_INVALID_PARAMETER},
      {u"Driver", nullptr, nullptr, SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, u"/x", ERROR_INVALID_PARAMETER},
      {u"Boot", nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START, u"/x", ERROR_INVALID_PARAMETER},
      {u"NoPath", nullptr, nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"", ERROR_INVALID_PARAMETER},
      {u"Nobody", nullptr, u".\\nosuchuser", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, u"/x",
       ERROR_INVALID_SERVICE_ACCOUNT},
      {u"GroupAccount", nullptr, u"wallops", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
       u"/x", ERROR_INVALID_SERVICE_ACCOUNT},
  };
  for (const auto& c : cases) {
    // EXPECT instead of ASSERT lets the remaining rows run after a failure. The streamed name is
    // evaluated only when the check fails, so on success nothing comes between create and the
    // GetLastError below.
    EXPECT_EQ(create(c.name, c.display, c.account, c.type, c.start, c.path), nullptr)
        << platform::utf16_to_utf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << platform::utf16_to_utf8(c.name);
  }
  const std::string units = platform::machine_path("systemd");
  // An empty result here stands for no file at all.
  EXPECT_EQ(read_file(units + "/Other.service"), "");
  EXPECT_EQ(read_file(units + "/Inject.service"), "");

  // A name that is no plain file name is escaped as systemd-escape does.
  SC_HANDLE spaced = create(u".Wall svc-1", nullptr);
  ASSERT_NE(spaced, nullptr);
  // The leading dot becomes \x2e, the space \x20 and the hyphen \x2d. The name as registered is
  // kept inside the unit, in X-WinServiceName.
  EXPECT_NE(read_file(units + "/\\x2eWall\\x20svc\\x2d1.service").find("X-WinServiceName=.Wall svc-1\n"),
            std::string::npos);
  CloseServiceHandle(spaced);
  EXPECT_EQ(OpenSCManagerW(u"OTHERHOST", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(OpenSCManagerW(nullptr, u"ServicesFailed", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
}

// A package ships the unit of its service: registration creates the service
// on it without writing a unit of its own, and deleting the service leaves
// the package's file.
TEST_F(Scm, APackagesUnitServesItsServiceAndStaysThePackages) {
  // The shipped text is generated from the same name, program and dependency that create_it
  // registers, so both describe one service. If either side is changed alone, the registration may
  // no longer match the package's unit.
  platform::ServiceDefinition d;
  d.name = d.displayName = u"Packaged Wall";
  d.binaryPath = u"\"/usr/bin/wallsvc\"";
  d.dependencies = {u"RPCSS"};
  const std::string file = platform::service_unit_file_name(d.name);
  const std::string shipped = platform::service_packaged_units_dir() + "/" + file;
  const std::string own = platform::service_units_dir() + "/" + file;
  const std::string text = platform::service_unit_text(d, "", platform::machine_root());
  ASSERT_TRUE(platform::make_directories(platform::service_packaged_units_dir()));
  std::ofstream(shipped) << text;
  // Only the program path varies; the null display name stands for the service name, as in the
  // definition above.
  auto create_it = [&](const char16_t* path) {
    return CreateServiceW(manager_, d.name.c_str(), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path, nullptr, nullptr, u"RPCSS\0", nullptr,
                          nullptr);
  };

  // Shipped but not registered: no service yet.
  EXPECT_EQ(OpenServiceW(manager_, d.name.c_str(), SERVICE_QUERY_CONFIG), nullptr);
  SC_HANDLE svc = create_it(d.binaryPath.c_str());
  ASSERT_NE(svc, nullptr) << GetLastError();
  EXPECT_NE(::access(own.c_str(), F_OK), 0) << "the package's unit serves: nothing is written";
  EXPECT_EQ(std::u16string(config_of(query(svc)).lpBinaryPathName), d.binaryPath);
  EXPECT_EQ(create_it(d.binaryPath.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

  // A change overrides the package's unit from the administrator's folder.
  ASSERT_TRUE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(config_of(query(svc)).dwStartType, SERVICE_AUTO_START);
  // SERVICE_AUTO_START has the value 2. The shipped file must stay byte for byte the same while
  // this copy overrides it.
  EXPECT_NE(read_file(own).find("X-WinStartType=2\n"), std::string::npos);
  EXPECT_EQ(read_file(shipped), text);
  // A change back to the package's unit removes the copy.
  ASSERT_TRUE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(::access(own.c_str(), F_OK), 0);
  EXPECT_EQ(config_of(query(svc)).dwStartType, SERVICE_DEMAND_START);
  // Puts the overriding copy back, so that the deletion below has a file of its own to remove;
  // without this step the check that it is gone would prove nothing.
  ASSERT_TRUE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));

  ASSERT_TRUE(DeleteService(svc));
  CloseServiceHandle(svc);
  EXPECT_EQ(OpenServiceW(manager_, d.name.c_str(), SERVICE_QUERY_CONFIG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_NE(::access(own.c_str(), F_OK), 0);
  EXPECT_EQ(read_file(shipped), text) << "the package's unit is the package's to remove";

  // Another program than the package's gets a unit of its own, which
  // overrides the package's.
  svc = create_it(u"\"/opt/velmora/bin/wallsvc\"");
  ASSERT_NE(svc, nullptr) << GetLastError();
  // Same service name, different program: the registration cannot be served by the shipped unit,
  // so this time a file is written at once.
  EXPECT_NE(read_file(own).find("ExecStart=\"/opt/velmora/bin/wallsvc\"\n"), std::string::npos);
  ASSERT_TRUE(DeleteService(svc));
  CloseServiceHandle(svc);
  EXPECT_NE(::access(own.c_str(), F_OK), 0);
  EXPECT_EQ(read_file(shipped), text);
}

// Needs neither root nor the fixture, since it only asks for paths and writes nothing to them.
TEST(ScmPlace, UnitsGoWhereSystemdLooksOnARealInstallAndBelowAPrivateRoot) {
  vwtest::TempMachineRoot root;
  EXPECT_EQ(platform::service_units_dir(), platform::machine_path("systemd"));
  EXPECT_EQ(platform::service_packaged_units_dir(), platform::machine_path("lib/systemd/system"));
  // Copied into a string before the variable is overwritten, because it is needed to restore the
  // temporary root.
  const std::string saved = platform::machine_root();
  ::setenv(platform::kMachineRootEnv, platform::kDefaultMachineRoot, 1);
  // The paths are taken while the variable names the default root and compared only after it is
  // restored, so the real root is in force for just these two calls.
  const std::string real = platform::service_units_dir();
  const std::string packaged = platform::service_packaged_units_dir();
  ::setenv(platform::kMachineRootEnv, saved.c_str(), 1);
  EXPECT_EQ(real, "/etc/systemd/system");
  EXPECT_EQ(packaged, "/lib/systemd/system");
  EXPECT_EQ(platform::service_unit_file_name(u"Velmora PDP Control Service"),
            "Velmora\\x20PDP\\x20Control\\x20Service.service");
}

// Acts as an unprivileged user for its lifetime (effective ids only, so the
// test gets root back).
struct AsNobody {
  // The group goes first: once the effective user is no longer root, the process may not change
  // its group to this one. Users must check ok before relying on the lowered rights.
  AsNobody() { ok = ::setegid(65534) == 0 && ::seteuid(65534) == 0; }
  // The reverse order: the user id must be root again before the group can be set. A process that
  // cannot get root back would spoil the tests after it, so it stops.
  ~AsNobody() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  bool ok = false;
};

TEST_F(Scm, OthersThanRootMayOnlyQuery) {
  SC_HANDLE svc = create(u"Shared", nullptr);
  ASSERT_NE(svc, nullptr);
  CloseServiceHandle(svc);
  // Opens the temporary root to other users, so that the query below can reach the service's files
  // and a refusal comes from the requested right.
  ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
  // Declared in the test body, so root is back before TearDown closes the manager handle.
  AsNobody nobody;
  ASSERT_TRUE(nobody.ok);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(m, nullptr);
  // The right is refused when the handle is opened; asking for SERVICE_QUERY_CONFIG alone succeeds
  // below.
  EXPECT_EQ(OpenServiceW(m, u"Shared", SERVICE_CHANGE_CONFIG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE s = OpenServiceW(m, u"Shared", SERVICE_QUERY_CONFIG);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(query(s).empty());
  // This handle was opened for queries only, so it does not carry the right to delete.
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  int process = -1;
  // Takes a name instead of a handle and returns its error directly. On refusal process must keep
  // its -1, so the caller has nothing to close.
  EXPECT_EQ(platform::start_service(u"Shared", process), ERROR_ACCESS_DENIED);
  EXPECT_EQ(process, -1);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}

// Where systemd does not run the machine's units (a private machine root
// here), a service starts as its unit would as far as a process can do it to
// itself.  The service is a shell script that writes down what it finds:
// no capabilities now or after exec, no new privileges, the unit's account
// and environment, the file system read-only but for the machine root,
// /tmp its own, root's home closed.
TEST_F(Scm, AServiceStartsWithWhatAProcessCanApplyToItselfOfItsUnitsSandbox) {
  const std::string root = root_.path();
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  const std::string out = root + "/out";
  ASSERT_TRUE(platform::make_directories(out));
  // The probe also runs as uid 1600, which must be able to create files here. chmod sets the mode
  // exactly, whatever the umask.
  ASSERT_EQ(::chmod(out.c_str(), 01777), 0);
  // Beside this test program: a place an unconfined root could write.
  const std::string outside = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                              "/sandbox-probe-" + std::to_string(::getpid());
  // Made before the service starts; a probe with a /tmp of its own must not see it.
  const std::string tmpMark = vwtest::make_temp_dir("vw-scm-mark-");
  // Each forbidden act that succeeds appends a word to wrote, so a confined probe leaves exactly
  // "mine". The relative names depend on the cd through VW_MACHINE_ROOT, and done is written last
  // to show that the script reached its end.
  std::ofstream(root + "/probe.sh") << "cd \"$VW_MACHINE_ROOT/out\"\n"
                                       "grep -E '^(Uid|Cap[A-Za-z]+|NoNewPrivs|Seccomp):' /proc/self/status > status\n"
                                       "env > env\n"
                                       "touch '" << outside << "' 2>/dev/null && echo outside >> wrote\n"
                                       "test -e '" << tmpMark << "' && echo tmp >> wrote\n"
                                       "ls /root > /dev/null 2>&1 && echo home >> wrote\n"
                                       "touch mine && echo mine >> wrote\n"
                                       "echo done > done\n";
  // Run through /bin/sh, so the script needs no execute permission.
  const std::u16string command = platform::utf8_to_utf16("/bin/sh " + root + "/probe.sh");
  ::setenv("VWTEST_MARK", "1", 1);
  // No account means root, uid 0; wallsvc has uid 1600 in the fixture's passwd file. Root must be
  // confined just as tightly.
  const struct {
    const char16_t* account;
    const char* uid;
  } table[] = {{nullptr, "0"}, {u".\\wallsvc", "1600"}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.uid);
    // Leftovers of the previous row would mislead: wrote is appended to, an old done would hide a
    // probe that failed, and files owned by root could not be overwritten by uid 1600.
    for (const char* f : {"status", "env", "wrote", "mine", "done"}) std::filesystem::remove(out + "/" + f);
    SC_HANDLE svc = create(u"Probe", u"Probe", row.account, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                           command.c_str());
    ASSERT_NE(svc, nullptr) << GetLastError();
    int process = -1;
    ASSERT_EQ(platform::start_service(u"Probe", process), ERROR_SUCCESS);
    ASSERT_GE(process, 0);
    // process is a descriptor that becomes readable when the service ends. poll returns 1 then, or
    // 0 after 30 seconds, and the descriptor is this test's to close.
    pollfd ended{process, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 30000), 1) << "the probe did not end";
    ::close(process);
    EXPECT_EQ(read_file(out + "/done"), "done\n");
    const std::string status = read_file(out + "/status");
    // The first number on the Uid line is the real user id; the tabs on both sides keep "0" from
    // matching the end of "1600".
    EXPECT_NE(status.find(std::string("Uid:\t") + row.uid + "\t"), std::string::npos) << status;
    // The kernel prints each set as 16 hexadecimal digits, so all zeros means that not one
    // capability is left, in the bounding and ambient sets too.
    for (const char* cap : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
      EXPECT_NE(status.find(std::string(cap) + ":\t0000000000000000\n"), std::string::npos) << cap << "\n" << status;
    EXPECT_NE(status.find("NoNewPrivs:\t1\n"), std::string::npos) << status;
    // Mode 2 means that a seccomp filter is in force.
    EXPECT_NE(status.find("Seccomp:\t2\n"), std::string::npos) << status;
    const std::string env = read_file(out + "/env");
    EXPECT_NE(env.find(std::string(platform::kMachineRootEnv) + "=" + root + "\n"), std::string::npos) << env;
    // The mark was set in this process before the start, so finding it would mean that the
    // starter's environment leaked through.
    EXPECT_EQ(env.find("VWTEST_MARK="), std::string::npos) << "the unit's environment, not the starter's";
    EXPECT_EQ(read_file(out + "/wrote"), "mine\n") << "written outside the machine root, or a hidden place seen";
    EXPECT_FALSE(std::filesystem::exists(outside));
    // Cleans up if the check above failed, so that the next row starts without the file; removing
    // a missing file is no error.
    std::filesystem::remove(outside);
    // The next row registers the same name, which would be refused as existing if this service
    // stayed.
    ASSERT_TRUE(DeleteService(svc));
    CloseServiceHandle(svc);
  }
  ::unsetenv("VWTEST_MARK");
  std::filesystem::remove_all(tmpMark);
}

// An account other than root (the owner of a private machine root starting
// its service by hand) holds none of root's capabilities, whatever its
// bounding set: there is nothing to confine, and it runs on as it is.
TEST(ScmConfine, AnotherAccountThanRootHasNothingToConfine) {
  // The child gives up its account and calls confine_as_unit in the test's place, so neither can
  // affect the test process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // 255 reports that the account could not be changed, apart from the result of confine_as_unit.
    // _exit leaves without running the exit handlers and stream flushes inherited from the test
    // program.
    if (::geteuid() == 0 && !vwtest::become_account(vwtest::kUnprivilegedId)) ::_exit(255);
    char name[] = "none";
    char* argv[] = {name, nullptr};
    ::_exit(platform::confine_as_unit(argv));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit status to read, so this must hold before the status is
  // compared.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the errno of a step it tried";
}

}  // namespace
