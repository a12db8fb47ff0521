// wallconsole's batch run against a real wallsvc on the test's private
// machine root, with the panels on simulated serial lines: the configuration
// is taken by name from "localhost", the wall is switched off and on, and the
// exit status says whether it worked.  No display is used.  A second console
// (wallconsole_peer, the console's core in a process of its own) sees what
// the batch changes through the service's events, and both are seen losing
// a service that dies under them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com/objbase.h"
#include "platform/cstring.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallmodel/panels_info.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;

// wallconsole with `args` and no display: started, and waited for.
pid_t StartConsole(std::vector<std::string> args) { return StartProgram("wallconsole", std::move(args), false); }
int WaitConsole(pid_t pid) { return WaitProgram(pid); }
int RunConsole(std::vector<std::string> args) { return WaitConsole(StartConsole(std::move(args))); }

// wallconsole with `args` and no display, its standard error kept in
// `err`: its exit status, or -1.
int RunConsoleKeepingErrors(std::vector<std::string> args, std::string& err) {
  const std::string file = vwtest::make_temp_dir("wallconsole-stderr") + "/stderr";
  const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const std::string path = ProgramPath("wallconsole");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::dup2(fd, 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fd);
  const int status = WaitProgram(pid);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  err = text.str();
  return status;
}

// A 1 x 2 generation-3 wall file: the first panel on COM1, the second on
// COM2, address 1 each.
std::string WriteWallFile(const std::string& name) {
  _PanelsInfo3 wall;
  wall.name = u"Added wall";
  wall.Resize(1, 2);
  for (DWORD c = 0; c < 2; ++c) {
    _OnePanelInfo3* p = wall.GetPanel(0, c);
    p->port = c == 0 ? u"COM1" : u"COM2";
    p->index = 1;
    p->flags = wallmodel::kFlagEnabled;
  }
  wall.Resize(1, 2);
  const std::string path = vwtest::make_temp_dir("wallconsole-wall") + "/" + name;
  return wall.SaveXmlFile(path) == S_OK ? path : std::string();
}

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
  // The service's configurations: id and name.
  std::vector<std::pair<LONG, std::string>> Configurations() {
    std::vector<std::pair<LONG, std::string>> out;
    LONG count = 0;
    if (wall.manager->getConfigCount(&count) != S_OK) return {{-1, "<no count>"}};
    for (LONG i = 0; i < count; ++i) {
      CComBSTR n, d, t;
      LONG id = -1;
      if (wall.manager->getConfigDescription(i, &n, &d, &t, &id) != S_OK) return {{-1, "<no description>"}};
      out.emplace_back(id, platform::utf16_to_utf8(std::u16string(n.view())));
    }
    return out;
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


// A wall file taken into the service by getinsert: with both ports opening
// the new configuration stays; when the service cannot open one of them the
// batch fails, says which port of which configuration, and the
// configuration it added is gone from the service again.
TEST_F(ConsoleBatch, GetInsertOfAWallWhosePortCannotOpenFailsAndLeavesNothing) {
  SimulatedLines own{2, 3, 1};  // the fixture's wall holds its own lines
  ASSERT_TRUE(own.start());
  const std::string file = WriteWallFile("added.xml");
  ASSERT_FALSE(file.empty());
  const std::vector<std::pair<LONG, std::string>> before = Configurations();
  ASSERT_EQ(before.size(), 1u);
  struct Case {
    std::string com2;  // the device behind COM2
    bool opens;
  };
  // /dev/null is a character device but no serial line: the service lists
  // COM2 and cannot open it.
  for (const Case& c : {Case{"/dev/null", false}, Case{own.devices()[1], true}}) {
    SCOPED_TRACE(c.com2);
    ASSERT_EQ(platform::serial_register_port(u"COM1", own.devices()[0]), 0u);
    ASSERT_EQ(platform::serial_register_port(u"COM2", c.com2), 0u);
    std::string err;
    // With the power part the batch runs on for seconds after its wait: a
    // port failure reported late fails it as well.
    const int status = RunConsoleKeepingErrors({file, "/connect:localhost", "/getinsert:Added", "/power:on"}, err);
    const auto after = Configurations();
    if (!c.opens) {
      EXPECT_NE(status, 0) << err;
      EXPECT_EQ(after, before);
      EXPECT_NE(err.find("Cannot open port COM2."), std::string::npos) << err;
      EXPECT_NE(err.find("cannot open port COM2 of new configuration 'Added wall'"), std::string::npos) << err;
      EXPECT_NE(err.find("was removed from the service"), std::string::npos) << err;
      continue;
    }
    EXPECT_EQ(status, 0) << err;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].second, "Added wall");
    EXPECT_EQ(wall.manager->closeConfig(after[1].first), S_OK);
  }
}

// A wall taken in again under a second name while it runs: its ports are
// the first configuration's, so the second cannot open them.  The batch
// fails, names that configuration as the cause, and leaves only the first.
TEST_F(ConsoleBatch, GetInsertOfARunningWallUnderASecondNameNamesTheConfigurationHoldingItsPorts) {
  SimulatedLines own{2, 3, 1};  // the fixture's wall holds its own lines
  ASSERT_TRUE(own.start());
  ASSERT_EQ(platform::serial_register_port(u"COM1", own.devices()[0]), 0u);
  ASSERT_EQ(platform::serial_register_port(u"COM2", own.devices()[1]), 0u);
  const std::string file = WriteWallFile("added.xml");
  ASSERT_FALSE(file.empty());
  std::string err;
  ASSERT_EQ(RunConsoleKeepingErrors({file, "/connect:localhost", "/getinsert:Added wall"}, err), 0) << err;
  const auto running = Configurations();
  ASSERT_EQ(running.size(), 2u);
  ASSERT_EQ(running[1].second, "Added wall");
  EXPECT_NE(RunConsoleKeepingErrors({file, "/connect:localhost", "/getinsert:Second wall"}, err), 0);
  EXPECT_NE(err.find("The service cannot open port"), std::string::npos) << err;
  // One port or both, as the service reported them before the second
  // configuration was closed.
  const std::string holder = "Configuration 'Added wall' (id " + std::to_string(running[1].first) +
                             ") on the service already uses th";
  EXPECT_NE(err.find(holder), std::string::npos) << err;
  EXPECT_NE(err.find(": a port serves one configuration at a time, so a second configuration of the same wall cannot "
                     "open"),
            std::string::npos)
      << err;
  EXPECT_EQ(Configurations(), running);
  EXPECT_EQ(wall.manager->closeConfig(running[1].first), S_OK);
}

// A document file that cannot be read fails the batch with its name and
// the reason.
TEST_F(ConsoleBatch, AFileThatCannotBeOpenedIsNamedWithTheReason) {
  std::string err;
  EXPECT_NE(RunConsoleKeepingErrors({"/nonexistent/wall.xml", "/power:on"}, err), 0);
  EXPECT_NE(err.find("Cannot open configuration.\n/nonexistent/wall.xml: "), std::string::npos) << err;
  EXPECT_EQ(err.find("Incorrect function"), std::string::npos) << err;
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
