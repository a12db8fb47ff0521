// The machine's one service opens only the port table's lines: a wall whose
// panels sit on a listed line, on a root-owned pseudo-terminal that is not
// listed (a root login session, to the service) and on devices that are no
// serial line gets its listed line driven and the others refused, each with
// the open-port failure event and without a byte written to them; a listed
// line that is another account's terminal is refused the same way.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "platform/serial.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;

constexpr const char* kOpenPortFailEvent = "event 20";  // onOpenPortFail
constexpr unsigned kOtherAccount = 1500;

class MachineServicePorts : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the service and its port table are root's";
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Registered as "wallsvc Service" leaves it.
    ASSERT_EQ(RegisterWallService(), S_OK);
    ASSERT_EQ(SetLocalService(true), S_OK);
    ASSERT_TRUE(CreateWallServiceUnit());
    initialised = true;
  }
  void TearDown() override {
    if (!initialised) return;
    events.reset();
    wall.Close();
    if (const pid_t pid = FindServicePid(); pid > 0) {
      ::kill(pid, SIGTERM);
      EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }));
    }
    CoUninitialize();
  }

  // The first configuration of the service (started now) on `port`, and a
  // client on its events.
  void openWallWithEvents(const std::string& port) {
    ASSERT_EQ(wall.Open(1, 1, {port}), S_OK);
    events = std::make_unique<PipedChild>("console_client", std::vector<std::string>{"localhost", "--attach"});
    ASSERT_TRUE(events->started());
    ASSERT_EQ(events->readLine(), "create 00000000");
    events->readLine();  // the configuration count
    ASSERT_EQ(events->readLine(), "attached 00000000");
  }
  // Reads the client's events until `expected` open-port failures came (or
  // its output ended); how many came.
  int openPortFailures(int expected) {
    int failures = 0;
    for (int i = 0; i < 200 && failures < expected; ++i) {
      const std::string line = events->readLine();
      if (line.find("<eof>") != std::string::npos) break;
      failures += line == kOpenPortFailEvent;
    }
    return failures;
  }

  bool initialised = false;
  ServiceWall wall;
  std::unique_ptr<PipedChild> events;
};

TEST_F(MachineServicePorts, OnlyTheTablesLinesAreOpened) {
  SimulatedLines lines(2, 3, 1);  // both pseudo-terminals are root's
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  ASSERT_EQ(lines.line(0).registerPort(u"COM3"), 0u);
  std::vector<std::string> ports = {"COM3", lines.devices()[1], "/dev/null"};
  if (::access("/dev/kmsg", F_OK) == 0) ports.push_back("/dev/kmsg");
  const int refused = int(ports.size()) - 1;

  openWallWithEvents("COM3");
  ASSERT_EQ(wall.control->loadConfiguration(WallXml(1, DWORD(ports.size()), ports)), S_OK);
  EXPECT_EQ(openPortFailures(refused), refused);
  // The listed line is driven (the transmitter of its panel is switched off
  // at once); the unlisted terminal never got a byte.
  EXPECT_TRUE(Eventually([&] { return !lines.sim(0).frames().empty(); }));
  EXPECT_TRUE(lines.sim(1).frames().empty());
}

// A port-table entry left behind (the demo or a simulator killed) that now
// names another account's pseudo-terminal: the service neither opens nor
// writes to that terminal, whoever asks, and drives the table's root-owned
// line beside it.
TEST_F(MachineServicePorts, AnotherAccountsTerminalIsNeverOpenedWhateverTheTableSays) {
  SimulatedLines lines(2, 3, 1);
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  ASSERT_EQ(lines.line(0).registerPort(u"COM3"), 0u);
  ASSERT_EQ(lines.line(1).registerPort(u"COM4"), 0u);
  // The number went to another account's terminal since.
  ASSERT_EQ(::chown(lines.devices()[1].c_str(), kOtherAccount, kOtherAccount), 0);

  openWallWithEvents("COM3");
  // By its name in the table and by its device path.
  ASSERT_EQ(wall.control->loadConfiguration(WallXml(1, 3, {"COM3", "COM4", lines.devices()[1]})), S_OK);
  EXPECT_EQ(openPortFailures(2), 2);
  EXPECT_TRUE(Eventually([&] { return !lines.sim(0).frames().empty(); }));
  EXPECT_TRUE(lines.sim(1).frames().empty());
}

}  // namespace
}  // namespace wallsvc::test
