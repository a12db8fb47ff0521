// The port thread and watchdog of generations 1 and 2.
#include <future>

#include <gtest/gtest.h>

#include "panelio/queue_manager.h"
#include "panelsim/panelsim.h"
#include "port_test_util.h"
#include "platform/clock.h"
#include "platform/text.h"

using namespace panelio;
using porttest::frameOf;
using porttest::text;

namespace {

// Waits (in real time, up to 10 s) until another thread has made `done` true.
template <class Pred>
bool eventually(Pred done) {
  // Polls at most 10000 times with a sleep of at least 1 ms between. The predicate runs on the
  // calling thread, so whatever it reads must be atomic or locked against the thread that changes
  // it.
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more look, since the condition may have come true during the last sleep.
  return done();
}

}  // namespace

TEST(Gen12PortDriver, PortThreadServesSendersOverATerminal) {
  porttest::PtyPanels panels(1, {7});
  ASSERT_TRUE(panels.started);
  auto& sim = panels.sim;
  PortOptions o = panels.options();
  Gen12PortDriver driver(o);
  driver.start();
  ASSERT_TRUE(driver.waitReady(10000));
  auto manager = driver.manager();
  ASSERT_TRUE(manager);
  auto power = std::make_shared<PortCommand>(frameOf("\r6;4=07526>\r"), 1);
  auto firmware = std::make_shared<PortCommand>(frameOf("6;4=07524=\r"), 2);
  manager->push(power);
  manager->push(firmware);
  // Waiting for the second command is enough: the port thread serves the queue in order, so the
  // power command pushed before it must be complete by then.
  ASSERT_TRUE(firmware->wait(10000));
  EXPECT_TRUE(power->completed());
  // The answer replaces the query in the command's own frame, so the sender reads it from the
  // object it pushed.
  EXPECT_EQ(text(firmware->frame()), "\r6;4>07524=010002030405\r");
  EXPECT_EQ(sim->frames(), (std::vector<std::string>{"\r6;4=07526>\r", "6;4=07524=\r"}));
  driver.stop();
  EXPECT_FALSE(driver.ready());
  EXPECT_FALSE(driver.manager());
}

TEST(Gen12PortDriver, PortThatCannotOpenIsReported) {
  // Declared before the driver because the callback holds it by reference on another thread. A
  // second report would make set_value throw, so the test also relies on one report per failure.
  std::promise<CString> reported;
  PortOptions o;
  o.portName = CString(u"COM97");
  o.onPortFailure = [&](const CString& name) { reported.set_value(name); };
  Gen12PortDriver driver(o);
  driver.start();
  auto name = reported.get_future();
  ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(name.get(), CString(u"COM97"));
  EXPECT_FALSE(driver.ready());
  EXPECT_FALSE(driver.manager());
  driver.stop();
}

TEST(Gen12PortDriver, WatchdogRestartsThePortAtItsThresholds) {
  platform::ManualClock clock;
  auto sim = std::make_shared<panelsim::PanelSimulator>(2, std::vector<int>{1});
  // Atomic because the port thread counts here while the test thread reads.
  std::atomic<int> opens{0};
  PortOptions o;
  o.portName = CString(u"COM5");
  o.clock = &clock;
  o.openDevice = [&](const CString&) {
    ++opens;
    return std::make_unique<panelsim::MemoryLine>(sim);
  };
  Gen12PortDriver driver(o);
  driver.start();
  uint64_t next = 500;  // the watchdog looks every 500 ms
  // The watchdog must already be waiting for its 500 ms deadline before the clock moves; otherwise
  // it would compute a later deadline and the rounds would drift from `next`.
  ASSERT_TRUE(clock.wait_for_deadline(next));
  auto tick = [&] {  // one watchdog round
    clock.advance(500);
    next += 500;
    // Once the watchdog waits for the following deadline, its round is over and the counters can
    // be checked without a race.
    ASSERT_TRUE(clock.wait_for_deadline(next));
  };
  struct Case {
    const char* name;
    void (Gen12PortDriver::*count)();
    LONG limit;
  };
  for (const Case& c : {Case{"failures and not-ready events", &Gen12PortDriver::countFailure, 1001},
                        Case{"time-outs", &Gen12PortDriver::countTimeout, 501}}) {
    int before = driver.restarts();
    // Stops one short of the limit: 1000 failures or 500 time-outs cause no restart. The count
    // survives that round, so a single further call reaches 1001 or 501.
    for (LONG i = 0; i < c.limit - 1; ++i) (driver.*c.count)();
    tick();
    EXPECT_EQ(driver.restarts(), before) << c.name;
    (driver.*c.count)();
    tick();
    EXPECT_EQ(driver.restarts(), before + 1) << c.name;
    EXPECT_EQ(driver.failures(), 0) << c.name;
    // Both counters start again from zero after a restart, so the second case is not helped by
    // counts left from the first.
    EXPECT_EQ(driver.timeouts(), 0) << c.name;
    // The new port thread opens the port again.
    EXPECT_TRUE(eventually([&] { return opens == before + 2 && driver.ready(); })) << c.name;
  }
  driver.stop();
}

TEST(Gen12PortDriver, RestartNeverFreesAManagerASenderStillHolds) {
  platform::ManualClock clock;
  auto sim = std::make_shared<panelsim::PanelSimulator>(2, std::vector<int>{1});
  PortOptions o;
  o.portName = CString(u"COM6");
  o.clock = &clock;
  o.openDevice = [&](const CString&) { return std::make_unique<panelsim::MemoryLine>(sim); };
  Gen12PortDriver driver(o);
  driver.start();
  ASSERT_TRUE(clock.wait_for_deadline(500));
  // The manager appears only once the port thread has set it up, which takes real time even though
  // the clock is manual.
  ASSERT_TRUE(eventually([&] { return driver.manager() != nullptr; }));
  auto held = driver.manager();  // a sender in the middle of its send
  for (int i = 0; i < Gen12PortDriver::kTimeoutLimit; ++i) driver.countTimeout();
  clock.advance(500);
  ASSERT_TRUE(clock.wait_for_deadline(1000));
  EXPECT_EQ(driver.restarts(), 1);
  // Holding the old manager also keeps its address in use, so a different pointer proves that a
  // new one was made.
  EXPECT_TRUE(eventually([&] { return driver.manager() && driver.manager() != held; }));
  // The old manager is released but still a valid object for its holder.
  auto cmd = std::make_shared<PortCommand>(frameOf("6;4=015278\r"), 5);
  // Push and removal still return 0 on the released manager; a sender learns of the restart from
  // failed().
  EXPECT_EQ(held->push(cmd), 0);
  EXPECT_EQ(held->removeRecord(cmd), 0);
  EXPECT_TRUE(held->failed());
  driver.stop();
}

TEST(Gen12PortDriver, VanishedDeviceIsReportedAsPortFailure) {
  porttest::PtyPanels panels(1, {7});
  ASSERT_TRUE(panels.started);
  auto& line = panels.line;
  std::promise<void> reported;
  PortOptions o = panels.options();
  o.onPortFailure = [&](const CString&) { reported.set_value(); };
  Gen12PortDriver driver(o);
  driver.start();
  ASSERT_TRUE(driver.waitReady(10000));
  line.vanish();  // while no command is in flight
  ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Polled, because the report and the change of ready() happen on another thread and the report
  // may be seen first.
  EXPECT_TRUE(eventually([&] { return !driver.ready(); }));
  driver.stop();
}
