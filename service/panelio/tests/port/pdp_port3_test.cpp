// The generation-3 port: send modes against simulated panels in memory, the
// I/O thread over a pseudo-terminal, open failure and a vanished device.
#include <cstring>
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
    PdpPort3 port(options(), [] { return TimeOfDay{2026, 3, 5, 1, 2, 3, 4}; });
    path = port.log().path();
    send(port, kPowerOn5, 1);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  for (const char* line : {"\n2026-03-05 01:02:03.004 :  Port opened ", "\n2026-03-05 01:02:03.004 :  Reading thread started correctly ",
                           "\n2026-03-05 01:02:03.004 : >>>port 0x0a 0x0d 0x36 0x3b 0x34 0x3d 0x30 0x35 0x35 0x32 0x36 0x3e 0x0d ",
                           "\n2026-03-05 01:02:03.004 : command recognized 0x0a 0x0d ", "\n2026-03-05 01:02:03.004 :  Queue termination ",
                           "\n2026-03-05 01:02:03.004 :  Reading thread: stopped ", "\n2026-03-05 01:02:03.004 :  Port closed "})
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

namespace {

// A line whose answers come only when the test delivers them.
class ScriptedLine final : public platform::SerialDevice {
 public:
  void deliver(const std::string& bytes) {
    {
      std::lock_guard<std::mutex> l(lock_);
      inbox_ += bytes;
    }
    changed_.notify_all();
  }
  DWORD setState(const platform::DCB&) override { return 0; }
  DWORD getTimeouts(platform::COMMTIMEOUTS& t) override { return t = {}, 0; }
  DWORD setTimeouts(const platform::COMMTIMEOUTS&) override { return 0; }
  DWORD purge(DWORD) override { return 0; }
  DWORD read(void* buf, DWORD size, DWORD& got) override {
    std::lock_guard<std::mutex> l(lock_);
    got = static_cast<DWORD>(std::min<size_t>(size, inbox_.size()));
    std::memcpy(buf, inbox_.data(), got);
    inbox_.erase(0, got);
    return 0;
  }
  DWORD write(const void*, DWORD size, DWORD& written) override { return written = size, 0; }
  DWORD bytesQueued(DWORD& count) override {
    std::lock_guard<std::mutex> l(lock_);
    count = static_cast<DWORD>(inbox_.size());
    return 0;
  }
  DWORD waitReadable(DWORD) override {
    std::unique_lock<std::mutex> l(lock_);
    changed_.wait(l, [this] { return cancelled_ || !inbox_.empty(); });
    return cancelled_ ? ERROR_OPERATION_ABORTED : 0;
  }
  void cancel() override {
    {
      std::lock_guard<std::mutex> l(lock_);
      cancelled_ = true;
    }
    changed_.notify_all();
  }
  void resetCancel() override {
    std::lock_guard<std::mutex> l(lock_);
    cancelled_ = false;
  }
  bool failed() const override { return false; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string inbox_;
  bool cancelled_ = false;
};

class Gen3Scripted : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  ScriptedLine* line = nullptr;  // owned by the port
  PdpPort3 port{options()};
  PortOptions options() {
    PortOptions o;
    o.portName = CString(u"COM5");
    o.responseTimeout = 300;
    o.clock = &clock;
    o.openDevice = [this](const CString&) {
      auto l = std::make_unique<ScriptedLine>();
      line = l.get();
      return l;
    };
    return o;
  }
  std::shared_ptr<PortCommand> queue(const std::string& frame, LONG mode) {
    auto cmd = std::make_shared<PortCommand>(frameOf(frame), mode, CString(u"t"));
    port.enqueue(cmd);
    return cmd;
  }
};

}  // namespace

TEST_F(Gen3Scripted, TheReadingThreadCompletesTheCommandInFlight) {
  // A query: the echo is passed over, the data answer completes it, without
  // the I/O thread taking part after the write.
  auto query = queue(kTrackingQuery5, 4);
  ASSERT_EQ(port.startHead(), 0);
  EXPECT_FALSE(port.waitForCommand(0));  // one in flight: the next waits
  line->deliver(kTrackingQuery5 + kTrackingAnswer5);
  ASSERT_TRUE(query->wait(INFINITE));
  EXPECT_EQ(query->result(), 0);
  EXPECT_EQ(text(query->frame()), kTrackingAnswer5);
  queue(kPowerOn5, 7);
  EXPECT_TRUE(port.waitForCommand(0));
}

TEST_F(Gen3Scripted, AnAnswerAfterTheTimeOutIsLeftForTheNextCommand) {
  auto late = queue(kPowerOn5, 1);
  ASSERT_EQ(port.startHead(), 0);
  // The I/O thread's wait ends the command when its time-out passes.
  auto io = std::async(std::launch::async, [&] { return port.waitForCommand(INFINITE); });
  ASSERT_TRUE(clock.wait_for_deadline(clock.now_ms() + 300));
  clock.advance(300);
  ASSERT_TRUE(late->wait(INFINITE));
  EXPECT_EQ(late->result(), E_FAIL);
  line->deliver("\n\r");  // the answer comes too late: nobody's
  auto next = queue(kPowerOn5, 7);
  ASSERT_TRUE(io.get());  // the I/O thread goes on to the next command
  ASSERT_EQ(port.startHead(), 0);
  EXPECT_TRUE(next->completed());
  EXPECT_EQ(late->result(), E_FAIL);
  EXPECT_EQ(text(late->frame()), kPowerOn5);
}

TEST_F(Gen3Scripted, ATimeOutRacingTheAnswerCompletesTheCommandOnce) {
  for (int i = 0; i < 50; ++i) {
    PdpPort3 racing(options());  // a port of its own: no answer left from the round before
    auto cmd = std::make_shared<PortCommand>(frameOf(kPowerOn5), 1, CString(u"r"));
    racing.enqueue(cmd);
    ASSERT_EQ(racing.startHead(), 0);
    auto io = std::async(std::launch::async, [&] { return racing.waitForCommand(INFINITE); });
    ASSERT_TRUE(clock.wait_for_deadline(clock.now_ms() + 300));
    auto answer = std::async(std::launch::async, [&] { line->deliver("\n\r"); });
    clock.advance(300);
    answer.get();
    ASSERT_TRUE(cmd->wait(INFINITE));
    // Either the answer or the time-out, never a mix of the two.
    if (cmd->result() == 0)
      EXPECT_EQ(text(cmd->frame()), "\n\r");
    else
      EXPECT_EQ(text(cmd->frame()), kPowerOn5);
    racing.enqueue(std::make_shared<PortCommand>(frameOf(kPowerOn5), 7, CString(u"n")));
    ASSERT_TRUE(io.get());  // the next command is taken either way
  }
}

TEST_F(Gen3Scripted, AStopEndsTheCommandInFlightAtOnce) {
  auto cmd = queue(kTrackingQuery5, 3);
  ASSERT_EQ(port.startHead(), 0);
  auto sender = std::async(std::launch::async, [&] { return cmd->wait(INFINITE); });
  port.requestStop();  // the clock never moves: no time-out ends it
  EXPECT_TRUE(sender.get());
  EXPECT_EQ(cmd->result(), E_FAIL);
  EXPECT_FALSE(port.waitForCommand(INFINITE));
  port.close();
}

TEST_F(Gen3Scripted, AnAnswerIsLoggedBeforeTheNextCommandItsSenderSends) {
  // The reading thread wakes the sender before it writes its entries; the
  // log keeps them ahead of the command the sender sends next all the same.
  vwtest::TempMachineRoot machine;  // a trace log of its own
  constexpr int kRounds = 100;  // each round races the sender's next command with the entries
  std::string log;
  {
    PdpPort3 logged(options(), [] { return TimeOfDay{2026, 3, 5, 1, 2, 3, 4}; });
    for (int i = 0; i < kRounds; ++i) {
      auto cmd = std::make_shared<PortCommand>(frameOf(kPowerOn5), 1, CString(u"a"));
      logged.enqueue(cmd);
      ASSERT_EQ(logged.startHead(), 0);
      line->deliver("\n\r");
      ASSERT_TRUE(cmd->wait(INFINITE));
      logged.enqueue(std::make_shared<PortCommand>(frameOf(kPowerOn5), 7, CString(u"b")));
      ASSERT_EQ(logged.startHead(), 0);
    }
    std::ifstream in(logged.log().path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    log = s.str();
  }
  const std::string written = "\n2026-03-05 01:02:03.004 : >>>port 0x0a 0x0d 0x36 0x3b 0x34 0x3d 0x30 0x35 0x35 0x32 0x36 0x3e 0x0d ";
  const std::string answered = "\n2026-03-05 01:02:03.004 : <<<port 0x0a 0x0d \n2026-03-05 01:02:03.004 : command recognized 0x0a 0x0d ";
  // From the first answer on (the reading thread's own start entry may come
  // anywhere before it).
  std::string exchanges = answered + written;
  for (int i = 1; i < kRounds; ++i) exchanges += written + answered + written;
  const size_t first = log.find(answered);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.substr(first, exchanges.size()), exchanges);
}
