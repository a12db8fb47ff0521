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

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

extern char** environ;

namespace wallsvc {
namespace {

TEST(ServiceMode, ServesUntilStoppedBySigterm) {
  ::setenv("VW_COM_IDLE_MS", "100", 1);
  const std::string exe =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wallsvc").string();
  vw::com::ServerRegistration r = Registration();
  r.command = u"\"" + platform::utf8_to_utf16(exe) + u"\"";
  ASSERT_EQ(vw::com::register_type_library(library(), r), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"AppID\\" + vw::com::guid_to_text(APPID_wallsvc)).c_str(), 0,
                          KEY_ALL_ACCESS, &key),
            0);
  const std::u16string name = kServiceName;
  RegSetValueExW(key, u"LocalService", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 DWORD((name.size() + 1) * 2));
  RegCloseKey(key);

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);

  // The service is up once its class objects have their rendezvous socket.
  const std::string socket = platform::machine_path("run/com/" + std::to_string(::geteuid()) + "/" +
                                                    vw::com::guid_to_utf8(CLSID_VQConfMan3));
  for (int i = 0; i < 2000 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(socket));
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

}  // namespace
}  // namespace wallsvc

namespace wallsvc {
namespace {

// Runs wallsvc without a switch; its exit status and what it wrote to its
// standard error.
int RunWallsvc(std::string& errors) {
  const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wallsvc").string();
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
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
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(errors.find("is damaged"), std::string::npos) << errors;
    EXPECT_NE(errors.find(hive), std::string::npos) << errors;
    EXPECT_EQ(errors.find("not registered"), std::string::npos) << errors;
    std::ifstream in(hive, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content);  // not replaced
  }
}

}  // namespace
}  // namespace wallsvc
