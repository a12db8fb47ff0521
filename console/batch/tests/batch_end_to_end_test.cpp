// wallconsole's batch run against a real wallsvc on the test's private
// machine root, with the panels on simulated serial lines: the configuration
// is taken by name from "localhost", the wall is switched off and on, and the
// exit status says whether it worked.  No display is used.  A second console
// (wallconsole_peer, the console's core in a process of its own) sees what
// the batch changes through the service's events, and both are seen losing
// a service that dies under them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/com/objbase.h"
#include "platform/cstring.h"
#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;

// wallconsole with `args` and no display: started, and waited for.
pid_t StartConsole(std::vector<std::string> args) { return StartProgram("wallconsole", std::move(args), false); }
int WaitConsole(pid_t pid) { return WaitProgram(pid); }
int RunConsole(std::vector<std::string> args) { return WaitConsole(StartConsole(std::move(args))); }

// Ends the service of this machine root at once, as a crash would.
bool KillService() {
  const pid_t pid = FindServicePid();
  return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

class ConsoleBatch : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    DWORD tcp = 0;
    ASSERT_EQ(RegisterWallService(&tcp), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(wall.Open(1, 2, lines.devices()), S_OK);
    name = wall.name;
  }
  void TearDown() override {
    wall.Close();
    CoUninitialize();
  }
  bool AllPowered(bool on) {
    return lines.sim(0).panel(1).power == on && lines.sim(1).panel(1).power == on;
  }
  // A question to the peer console and its one-line answer.
  static std::string Ask(PipedChild& peer, const std::string& question) {
    return peer.write(question + "\n") ? peer.readLine() : "<no input>";
  }
  // Both panels of the wall (groups 0 and 1, address 1) in the peer's
  // document have `state`.
  static bool PeerSees(PipedChild& peer, int state) {
    const std::string want = "state " + std::to_string(state);
    return Ask(peer, "state 0 1") == want && Ask(peer, "state 1 1") == want;
  }

  SimulatedLines lines{2, 3, 1};
  ServiceWall wall;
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



// The service dies while the batch is between two calls of its power
// operation (the first panel is on, the pause before the next one runs):
// the console loses the service and ends with a failure.
TEST_F(ConsoleBatch, AServiceThatDiesDuringTheBatchFailsIt) {
  ASSERT_EQ(RunConsole({"/connect:localhost", "/get:" + name, "/power:off"}), 0);
  ASSERT_TRUE(Eventually([&] { return AllPowered(false); }));
  const pid_t console = StartConsole({"/connect:localhost", "/get:" + name, "/power:on"});
  ASSERT_GT(console, 0);
  ASSERT_TRUE(Eventually([&] { return lines.sim(0).panel(1).power; }));
  ASSERT_TRUE(KillService());
  EXPECT_NE(WaitConsole(console), 0);
}

// A console whose service is gone goes offline at its next call and keeps
// its document.
TEST_F(ConsoleBatch, AConsoleThatLosesItsServiceGoesOfflineAndKeepsItsWall) {
  PipedChild peer("wallconsole_peer", {});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(Ask(peer, "attach localhost " + name), "attach 0");
  ASSERT_EQ(Ask(peer, "panels"), "panels 2");
  ASSERT_TRUE(KillService());
  const std::string power = Ask(peer, "power on");
  EXPECT_TRUE(power == "power 800706BA" || power == "power 800706BE") << power;
  EXPECT_EQ(Ask(peer, "connected"), "connected 0");
  EXPECT_EQ(Ask(peer, "panels"), "panels 2");
}

// Consoles on one configuration: what one changes reaches the others'
// documents through the service's events.  The batch switches the wall on
// (the panels come up through "initialising" to "on" in both peers), then
// one peer shows a test pattern and the other sees it, and reads its panels
// back with a synchronisation worker.
TEST_F(ConsoleBatch, AChangeByOneConsoleReachesTheOthersDocument) {
  PipedChild first("wallconsole_peer", {}), second("wallconsole_peer", {});
  ASSERT_TRUE(first.started() && second.started());
  ASSERT_EQ(Ask(first, "attach localhost " + name), "attach 0");
  ASSERT_EQ(Ask(second, "attach localhost " + name), "attach 0");
  ASSERT_EQ(RunConsole({"/connect:localhost", "/get:" + name, "/power:on"}), 0);
  ASSERT_TRUE(Eventually([&] { return PeerSees(first, 2) && PeerSees(second, 2); }));
  ASSERT_EQ(Ask(first, "testpattern 6"), "testpattern 00000000");
  EXPECT_TRUE(Eventually([&] {
    return Ask(second, "pattern 0 1") == "pattern 6" && Ask(second, "pattern 1 1") == "pattern 6";
  }));
  // The other reads its live panels back on a worker of its own.
  EXPECT_EQ(Ask(second, "sync 1"), "sync 00000000");
  EXPECT_EQ(second.readLine(), "synced");
  EXPECT_EQ(Ask(second, "pattern 1 1"), "pattern 6");
  EXPECT_EQ(Ask(second, "connected"), "connected 1");
}

}  // namespace
