// wallsvc started without a switch while its AppID carries "LocalService":
// it runs as a service, serves clients, does not end when idle, and stops
// cleanly on SIGTERM (the service manager's STOP).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../platform/tests/com/testobj.h"  // free_loopback_port
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

extern char** environ;

namespace wallsvc {
namespace {

std::string WallsvcPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wallsvc").string();
}

// Registers wallsvc next to this program in service mode ("LocalService" set),
// listening on a free loopback port: the service does not start when its
// port is taken, and the installed one may be in use on this machine.
void RegisterAsService() {
  // Registration keeps a port stored before (the installation's 7135): the
  // test's own replaces it.
  HKEY app = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"AppID\\" + vw::com::guid_to_text(APPID_wallsvc)).c_str(), 0, KEY_ALL_ACCESS,
                    &app) == ERROR_SUCCESS) {
    RegDeleteValueW(app, u"TcpPort");
    RegDeleteValueW(app, u"TcpBind");
    RegCloseKey(app);
  }
  vw::com::ServerRegistration r = Registration();
  r.command = u"\"" + platform::utf8_to_utf16(WallsvcPath()) + u"\"";
  r.tcp_port = comtest::free_loopback_port();
  r.tcp_bind = u"127.0.0.1";
  ASSERT_EQ(vw::com::register_type_library(library(), r), S_OK);
  ASSERT_EQ(SetLocalService(true), S_OK);
}

// Starts wallsvc as the service manager would and waits until it serves;
// `out` gets the read end of its standard output.
void StartService(pid_t& pid, int& out) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipe[1], 1);
  const std::string exe = WallsvcPath();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipe[1]);
  out = pipe[0];

  // The service is up once its class objects have their machine-wide
  // rendezvous socket, which every account may connect to.
  const std::string socket = platform::machine_path("run/com/service/" + vw::com::guid_to_utf8(CLSID_VQConfMan3));
  for (int i = 0; i < 2000 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(socket));
}

TEST(ServiceMode, ServesUntilStoppedBySigterm) {
  ::setenv("VW_COM_IDLE_MS", "100", 1);
  ASSERT_NO_FATAL_FAILURE(RegisterAsService());
  pid_t pid = -1;
  int out[1] = {-1};
  ASSERT_NO_FATAL_FAILURE(StartService(pid, out[0]));
  {
    CComPtr<IVQConfMan3> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    LONG count = -1;
    EXPECT_EQ(manager->getConfigCount(&count), S_OK);
    EXPECT_EQ(count, 0);
  }
  // Well past the idle time a plain server would have ended; the service runs on.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

  ::kill(pid, SIGTERM);
  int status = -1;
  pollfd p{out[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);  // end of output: the service has gone
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  char c;
  EXPECT_EQ(::read(out[0], &c, 1), 0) << "a service writes its reports to the event log only";
  ::close(out[0]);
}

// Removing the service (and so re-installing it) stops it when it runs.
TEST(ServiceMode, UnregServerStopsTheRunningService) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a service needs root";
  ASSERT_EQ(RegisterServer(true), S_OK);  // the unit; then wallsvc itself in service mode
  ASSERT_NO_FATAL_FAILURE(RegisterAsService());
  pid_t pid = -1;
  int out = -1;
  ASSERT_NO_FATAL_FAILURE(StartService(pid, out));

  EXPECT_EQ(UnregisterServer(), S_OK);
  // UnregisterServer returned only once the service had ended.
  int status = -1;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out);
}

}  // namespace
}  // namespace wallsvc

namespace wallsvc {
namespace {

// Runs wallsvc (without a switch unless given one); its exit status and
// what it wrote to its standard error.
int RunWallsvc(std::string& errors, const char* argument = nullptr) {
  const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wallsvc").string();
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(argument), nullptr};
  const int spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(err[1]);
  char buf[512];
  for (ssize_t n; spawned == 0 && (n = ::read(err[0], buf, sizeof buf)) > 0;) errors.append(buf, std::size_t(n));
  ::close(err[0]);
  int status = -1;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST(ServiceStart, ADamagedMachineHiveIsNamedAndLeftAsItIs) {
  const std::string hive = platform::reg_hive_path(HKEY_LOCAL_MACHINE);
  for (const std::string& content : {std::string(), std::string(4096, 'x')}) {
    ASSERT_TRUE(platform::make_directories(hive.substr(0, hive.rfind('/')), 0755));
    { std::ofstream(hive, std::ios::binary) << content; }
    std::string errors;
    const int status = RunWallsvc(errors);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // a failure, not the error code cut to 8 bits
    EXPECT_NE(errors.find("is damaged"), std::string::npos) << errors;
    EXPECT_NE(errors.find(hive), std::string::npos) << errors;
    EXPECT_EQ(errors.find("not registered"), std::string::npos) << errors;
    // Registering into it fails naming the hive too, and leaves it as it is.
    errors.clear();
    const int registered = RunWallsvc(errors, "/RegServer");
    ASSERT_TRUE(WIFEXITED(registered));
    EXPECT_EQ(WEXITSTATUS(registered), 1);
    EXPECT_NE(errors.find("registration failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find(hive), std::string::npos) << errors;
    std::ifstream in(hive, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content);  // not replaced
  }
}

}  // namespace
}  // namespace wallsvc
