// wallconsole's batch run against a real wallsvc on the test's private
// machine root, with the panels on simulated serial lines: the configuration
// is taken by name from "localhost", the wall is switched off and on,
// and the exit status says whether it worked.  No display is used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/com/objbase.h"
#include "platform/cstring.h"
#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;

// Runs wallconsole with `args` and no display; its exit status, or -1.
int RunConsole(std::vector<std::string> args) {
  const std::string program = ProgramPath("wallconsole");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

template <class F>
bool Eventually(F f) {
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return f();
}

class ConsoleBatch : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    DWORD tcp = 0;
    ASSERT_EQ(RegisterWallService(&tcp), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
    ASSERT_EQ(control->loadConfiguration(WallXml(1, 2, lines.devices())), S_OK);
    CComBSTR n, d, t;
    LONG got = 0;
    ASSERT_EQ(manager->getConfigDescription(0, &n, &d, &t, &got), S_OK);
    name = CString(n.view()).utf8();
  }
  void TearDown() override {
    control.Release();
    if (manager && id) manager->closeConfig(id);
    manager.Release();
    CoUninitialize();
  }
  bool AllPowered(bool on) {
    return lines.sim(0).panel(1).power == on && lines.sim(1).panel(1).power == on;
  }

  SimulatedLines lines{2, 3, 1};
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  std::string name;
};

TEST_F(ConsoleBatch, GetByNameSwitchesTheWallOffAndOn) {
  EXPECT_EQ(RunConsole({"/connect:localhost", "/get:" + name, "/power:off"}), 0);
  EXPECT_TRUE(Eventually([&] { return AllPowered(false); }));
  EXPECT_EQ(RunConsole({"/connect:localhost", "/get:" + name, "/power:on"}), 0);
  EXPECT_TRUE(Eventually([&] { return AllPowered(true); }));
  // A name the service does not have fails.
  EXPECT_NE(RunConsole({"/connect:localhost", "/get:" + name + "x", "/power:on"}), 0);
}

}  // namespace
