// The timer service in virtual time.  After moving time a test waits until
// the timer thread has parked again with its next deadline, so it sees every
// callback that was due.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "platform/timers.h"

using namespace platform;

namespace {

// The deadline the timer thread parks on when no timer is armed.
constexpr std::uint64_t kNever = Clock::kNever;

// Records which timer fired at what virtual time.
struct Fired {
  // Guards calls, because callbacks add entries on the timer thread while the test thread reads.
  // Tests index calls directly only after the timer thread has parked with nothing due.
  std::mutex m;
  std::vector<std::pair<UINT_PTR, std::uint64_t>> calls;
  void add(UINT_PTR id, std::uint64_t at) {
    std::lock_guard<std::mutex> g(m);
    calls.emplace_back(id, at);
  }
  std::size_t size() {
    std::lock_guard<std::mutex> g(m);
    return calls.size();
  }
};

}  // namespace

TEST(Timers, OneShotAndPeriodic) {
  struct Case {
    bool periodic;
    std::uint64_t advance;
    std::size_t calls;
    // With a period of 100, an advance of 350 passes the deadlines 100, 200 and 300: three calls,
    // then a park on 400. A one-shot timer parks on kNever once it has fired.
    std::uint64_t next;  // deadline the timer thread parks on afterwards
  } cases[] = {
      {false, 99, 0, 100}, {false, 100, 1, kNever}, {false, 1000, 1, kNever},
      {true, 99, 0, 100},  {true, 100, 1, 200},     {true, 350, 3, 400},  // one call per interval missed
  };
  for (const Case& c : cases) {
    ManualClock clock;
    Fired fired;
    // Declared after the clock and the record, so it is destroyed before them; its callback refers
    // to both.
    TimerService timers(clock);
    // Id 0 asks the service to choose an id, which must not be 0 itself.
    UINT_PTR id = timers.SetTimer(0, 100, [&](UINT_PTR i) { fired.add(i, clock.now_ms()); }, c.periodic);
    EXPECT_NE(id, 0u);
    // Waits until the timer thread has taken up the new timer, so that the advance below is
    // measured against a deadline of 100.
    ASSERT_TRUE(clock.wait_for_deadline(100));
    clock.advance(c.advance);
    ASSERT_TRUE(clock.wait_for_deadline(c.next));
    EXPECT_EQ(fired.size(), c.calls) << c.periodic << " " << c.advance;
    for (std::size_t k = 0; k < fired.calls.size(); ++k) {
      EXPECT_EQ(fired.calls[k].first, id);
      // Missed intervals are made up in one wake-up, so the three calls of the 350 case all record
      // 350, not 100, 200 and 300.
      EXPECT_EQ(fired.calls[k].second, c.advance) << "each call sees the clock of its wake-up";
    }
  }
}

TEST(Timers, KillStopsAndKillInCallbackIsSafe) {
  ManualClock clock;
  Fired fired;
  TimerService timers(clock);
  UINT_PTR self = timers.SetTimer(0, 100, [&](UINT_PTR i) {
    fired.add(i, clock.now_ms());
    EXPECT_TRUE(timers.KillTimer(i));
  });
  // Without the last argument the timer is periodic, which is why it is due again at 200 after
  // firing at 100.
  UINT_PTR other = timers.SetTimer(0, 100, [&](UINT_PTR i) { fired.add(i, clock.now_ms()); });
  EXPECT_NE(self, other);
  ASSERT_TRUE(clock.wait_for_deadline(100));
  clock.advance(100);
  ASSERT_TRUE(clock.wait_for_deadline(200)) << "only the other timer is left";
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_TRUE(timers.KillTimer(other));
  EXPECT_FALSE(timers.KillTimer(self)) << "gone already";
  // Both timers are gone, so the thread has no deadline left and the further 1000 ms must add no
  // call.
  ASSERT_TRUE(clock.wait_for_deadline(kNever));
  clock.advance(1000);
  EXPECT_EQ(fired.size(), 2u);
}

TEST(Timers, RearmReplacesIntervalAndShortIntervalsAreRaised) {
  ManualClock clock;
  Fired fired;
  TimerService timers(clock);
  auto record = [&](UINT_PTR i) { fired.add(i, clock.now_ms()); };
  EXPECT_EQ(timers.SetTimer(5, 100, record, false), 5u);
  // Setting an id that is in use replaces its timer, and an interval of 0 is raised to
  // kTimerMinimum.
  EXPECT_EQ(timers.SetTimer(5, 0, record, false), 5u);
  ASSERT_TRUE(clock.wait_for_deadline(kTimerMinimum));
  clock.advance(kTimerMinimum);
  ASSERT_TRUE(clock.wait_for_deadline(kNever));
  // A single call shows that the 100 ms arming was replaced; had it lived on, it would have added
  // a call or kept the thread from parking on kNever.
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired.calls[0].second, kTimerMinimum);
}

TEST(Timers, KillFromAnotherThreadWaitsForTheRunningCallback) {
  ManualClock clock;
  TimerService timers(clock);
  // entered reports that the callback is running, and release holds it there. The timer is
  // one-shot because a second call would set entered again, and std::promise throws on that.
  std::promise<void> entered, release;
  std::atomic<bool> done{false};
  UINT_PTR id = timers.SetTimer(0, 100, [&](UINT_PTR) {
    entered.set_value();
    release.get_future().wait();
    done = true;
  }, false);
  ASSERT_TRUE(clock.wait_for_deadline(100));
  clock.advance(100);
  entered.get_future().wait();
  // KillTimer runs on a thread of its own since it blocks until the callback ends. Called from the
  // test thread before release is set, it would wait forever.
  auto killer = std::async(std::launch::async, [&] {
    timers.KillTimer(id);
    return done.load();
  });
  release.set_value();
  // done is the callback's last act, so reading true right after KillTimer proves that the
  // callback had finished.
  EXPECT_TRUE(killer.get()) << "KillTimer returned while the callback still ran";
}
