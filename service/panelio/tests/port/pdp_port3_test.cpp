// The generation-3 port: send modes against simulated panels in memory, the
// I/O thread over a pseudo-terminal, open failure and a vanished device.
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "panelio/pdp_port3.h"
#include "panelsim/panelsim.h"
#include "port_test_util.h"
#include "vwtest.h"
#include "platform/clock.h"
#include "platform/text.h"

using namespace panelio;
using porttest::frameOf;
using porttest::text;

namespace {

const std::string kPowerOn5 = "\n\r6;4=05526>\r";
const std::string kTrackingQuery5 = "6;4=055241\r";
const std::string kTrackingAnswer5 = "6;4>0552417?7?7?7?\r";

class Gen3InMemory : public ::testing::Test {
 protected:
  std::shared_ptr<panelsim::PanelSimulator> sim = std::make_shared<panelsim::PanelSimulator>(3, std::vector<int>{5});
  platform::ManualClock clock;  // response time-outs pass only when a test moves it
  PortOptions options() {
    PortOptions o;
    o.portName = CString(u"COM3");
    o.responseTimeout = 300;
    o.clock = &clock;
    o.openDevice = [sim = sim](const CString&) { return std::make_unique<panelsim::MemoryLine>(sim); };
    return o;
  }
  // Sends one command through the port as the I/O thread would.
  // Sends one command through the port as the I/O thread would; with
  // `timeOut`, lets the response time-out pass once the port waits for it.
  std::shared_ptr<PortCommand> send(PdpPort3& port, const std::string& frame, LONG mode, HRESULT* head = nullptr,
                                    bool timeOut = false) {
    auto cmd = std::make_shared<PortCommand>(frameOf(frame), mode, CString(u"tag"));
    port.enqueue(cmd);
    auto r = std::async(std::launch::async, [&] { return port.processHead(); });
    // Each wait for an answer that does not come ends when the clock moves on.
    while (timeOut && r.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      if (clock.wait_for_deadline(clock.now_ms() + 300, std::chrono::milliseconds(50))) clock.advance(300);
    HRESULT result = r.get();
    if (head) *head = result;
    return cmd;
  }
};

}  // namespace

TEST_F(Gen3InMemory, SendModesCompleteWithTheRightAnswer) {
  struct Case {
    const char* name;
    std::string frame;
    LONG mode;
    panelsim::Knobs knobs;
    HRESULT result;
    std::string answer;
  };
  panelsim::Knobs plain, noEcho, noAnswer, garbage;
  noEcho.noEcho = true;
  noAnswer.noAnswer = true;
  garbage.garbage = "\xff";
  const Case cases[] = {
      {"set, first answer is the lead", kPowerOn5, 1, plain, 0, "\n\r"},
      {"mode 0 takes the first answer too", kPowerOn5, 0, plain, 0, "\n\r"},
      {"mode 7 does not wait", kPowerOn5, 7, noAnswer, 0, ""},
      {"query passes over the echo", kTrackingQuery5, 4, plain, 0, kTrackingAnswer5},
      {"query to a panel without echo fails", kTrackingQuery5, 2, noEcho, E_FAIL, kTrackingQuery5},
      {"query without any answer fails", kTrackingQuery5, 6, noAnswer, E_FAIL, kTrackingQuery5},
      {"set without any answer fails", kPowerOn5, 1, noAnswer, E_FAIL, kPowerOn5},
  };
  for (const Case& c : cases) {
    sim->setKnobs(c.knobs);
    PdpPort3 port(options());
    HRESULT head = 1;
    auto cmd = send(port, c.frame, c.mode, &head, c.result == E_FAIL);
    EXPECT_TRUE(cmd->completed()) << c.name;
    EXPECT_EQ(head, c.result) << c.name;
    EXPECT_EQ(cmd->result(), c.result) << c.name;
    EXPECT_EQ(text(cmd->frame()), c.answer) << c.name;
  }
}

TEST_F(Gen3InMemory, StaleAnswersAreDiscardedWhenTheNextCommandIsWritten) {
  vwtest::TempMachineRoot machine;  // a trace log of its own
  PdpPort3 port(options());
  send(port, kPowerOn5, 7);  // completes at once; its echo arrives unclaimed
  auto recognized = [&] {
    std::ifstream in(port.log().path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string log = s.str();
    size_t n = 0;
    for (size_t at = log.find("command recognized"); at != std::string::npos; at = log.find("command recognized", at + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 10000 && recognized() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(recognized(), 2u);  // the lead and the echo
  // Mode 7 hands back the last stale answer; a query then gets its own answer only.
  EXPECT_EQ(text(send(port, kPowerOn5, 7)->frame()), "6;4=05526>\r");
  auto query = send(port, kTrackingQuery5, 4);
  EXPECT_EQ(query->result(), 0);
  EXPECT_EQ(text(query->frame()), kTrackingAnswer5);
}

TEST_F(Gen3InMemory, MalformedFramesAreDroppedUnsent) {
  PdpPort3 port(options());
  for (std::string bad : {std::string(), std::string("6;4=05526>x")}) {
    auto cmd = std::make_shared<PortCommand>(frameOf(bad), 1, CString(u"t"));
    port.enqueue(cmd);
    EXPECT_EQ(port.processHead(), 1);
    EXPECT_FALSE(cmd->completed());
  }
  EXPECT_EQ(port.processHead(), 1);  // empty queue
  EXPECT_TRUE(sim->frames().empty());
}

TEST_F(Gen3InMemory, QueueWithdrawsByTag) {
  PdpPort3 port(options());
  auto a = std::make_shared<PortCommand>(frameOf(kPowerOn5), 7, CString(u"a"));
  auto b = std::make_shared<PortCommand>(frameOf(kTrackingQuery5), 4, CString(u"b"));
  port.enqueue(a);
  port.enqueue(b);
  EXPECT_EQ(port.count(), 2u);
  EXPECT_TRUE(port.waitForCommand(0));
  port.removeByTag(CString(u"a"));
  EXPECT_EQ(port.popCommand(), b);
  EXPECT_EQ(port.popCommand(), nullptr);
  EXPECT_FALSE(port.waitForCommand(0));
}

TEST_F(Gen3InMemory, TheIoThreadsWaitEndsOnACommandOrAStopAndAStopComesFirst) {
  PdpPort3 port(options());
  // A command queued wakes an endless wait; the clock never moves here.
  auto waiting = std::async(std::launch::async, [&] { return port.waitForCommand(INFINITE); });
  ASSERT_TRUE(clock.wait_for_deadline(platform::Clock::kNever));
  port.enqueue(std::make_shared<PortCommand>(frameOf(kPowerOn5), 7, CString(u"a")));
  EXPECT_TRUE(waiting.get());
  ASSERT_NE(port.popCommand(), nullptr);

  waiting = std::async(std::launch::async, [&] { return port.waitForCommand(INFINITE); });
  ASSERT_TRUE(clock.wait_for_deadline(platform::Clock::kNever));
  port.requestStop();
  EXPECT_FALSE(waiting.get());
  // Once stopped, a queued command is not handed out.
  port.enqueue(std::make_shared<PortCommand>(frameOf(kPowerOn5), 7, CString(u"b")));
  EXPECT_FALSE(port.waitForCommand(INFINITE));
  EXPECT_EQ(port.count(), 1u);
}

TEST_F(Gen3InMemory, TraceLogRecordsTheTraffic) {
  std::string path;
  {
    PdpPort3 port(options(), [] { return TimeOfDay{1, 2, 3, 4}; });
    path = port.log().path();
    send(port, kPowerOn5, 1);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  for (const char* line : {"\n01:02:03.004 :  Port opened ", "\n01:02:03.004 :  Reading thread started correctly ",
                           "\n01:02:03.004 : >>>port 0x0a 0x0d 0x36 0x3b 0x34 0x3d 0x30 0x35 0x35 0x32 0x36 0x3e 0x0d ",
                           "\n01:02:03.004 : command recognized 0x0a 0x0d ", "\n01:02:03.004 :  Queue termination ",
                           "\n01:02:03.004 :  Reading thread: stopped ", "\n01:02:03.004 :  Port closed "})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Gen3PortDriver, CommandsGoThroughTheIoThreadOverATerminal) {
  porttest::PtyPanels panels(3, {5});
  ASSERT_TRUE(panels.started);
  auto& sim = panels.sim;
  PortOptions o = panels.options();
  Gen3PortDriver driver(o);
  ASSERT_TRUE(driver.start());
  std::shared_ptr<PdpPort3> port;
  for (int i = 0; i < 200 && !(port = driver.port()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(port);
  auto cmd = std::make_shared<PortCommand>(frameOf(kTrackingQuery5), 4, CString(u"q"));
  port->enqueue(cmd);
  ASSERT_TRUE(cmd->wait(10000));
  EXPECT_EQ(cmd->result(), 0);
  EXPECT_EQ(text(cmd->frame()), kTrackingAnswer5);
  EXPECT_EQ(sim->frames(), std::vector<std::string>{kTrackingQuery5});
  EXPECT_EQ(driver.stop(), 0);
  EXPECT_FALSE(driver.port());
}

TEST(Gen3PortDriver, PortThatCannotOpenIsReportedAndStopsAtOnce) {
  std::promise<CString> reported;
  PortOptions o;
  o.portName = CString(u"COM99");  // in no port table
  o.onPortFailure = [&](const CString& name) { reported.set_value(name); };
  Gen3PortDriver driver(o);
  ASSERT_TRUE(driver.start());
  auto name = reported.get_future();
  ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(name.get(), CString(u"COM99"));
  EXPECT_FALSE(driver.port());
  EXPECT_EQ(driver.stop(), 0);  // the stopped signal came on the failure path too
}

TEST(Gen3PortDriver, VanishedDeviceIsReportedAsPortFailure) {
  porttest::PtyPanels panels(3, {5});
  ASSERT_TRUE(panels.started);
  auto& line = panels.line;
  std::promise<void> reported;
  PortOptions o = panels.options();
  o.onPortFailure = [&](const CString&) { reported.set_value(); };
  Gen3PortDriver driver(o);
  ASSERT_TRUE(driver.start());
  for (int i = 0; i < 200 && !driver.port(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(driver.port());
  line.vanish();
  ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(driver.port()->failed());
  EXPECT_FALSE(driver.running());
  EXPECT_EQ(driver.stop(), 0);
}
