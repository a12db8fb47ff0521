// The manual clock's wake-ups and the thread message queues.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/thread_queue.h"

using namespace platform;

// Sleepers fall due at 1100, 1200 and 1300. The first advance reaches 1150 and frees one; the
// second reaches 1300 and frees the other two, the last exactly on its deadline.
TEST(ManualClock, AdvanceWakesExactlyTheDueWaiters) {
  ManualClock clock(1000);
  std::vector<std::thread> sleepers;
  std::atomic<int> woke{0};
  for (DWORD ms : {100u, 200u, 300u})
    sleepers.emplace_back([&, ms] {
      clock.Sleep(ms);
      ++woke;
    });
  // All three must be blocked before time moves; a sleeper starting after an advance would count
  // from the later time and might never wake.
  ASSERT_TRUE(clock.wait_for_blocked(3));
  clock.advance(150);
  EXPECT_EQ(clock.blocked(), 2u);
  clock.advance(150);
  EXPECT_EQ(clock.blocked(), 0u);
  // A sleeper leaves the blocked count before it increments woke, so the total is final only after
  // the joins.
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(woke, 3);
  EXPECT_EQ(clock.now_ms(), 1300u);
}

TEST(ManualClock, DeadlineAlreadyPassedDoesNotBlock) {
  ManualClock clock;
  clock.Sleep(0);
  EXPECT_EQ(clock.blocked(), 0u);
  EXPECT_FALSE(clock.wait_for_blocked(1, std::chrono::milliseconds(1)));
}

TEST(ThreadQueue, OrderPeekAndBoundedGet) {
  ManualClock clock;
  std::promise<DWORD> id;
  std::promise<void> posted;
  std::vector<ThreadMessage> got;
  bool timed_out = false;
  std::thread reader([&] {
    ThreadMessage m;
    // The queue must exist before the id is published, because posting to a thread without one
    // fails.
    EXPECT_FALSE(PeekThreadMessage(m, false));  // makes the queue
    id.set_value(current_thread_id());
    posted.get_future().wait();
    while (GetThreadMessage(m, 1000, clock)) got.push_back(m);
    timed_out = true;
  });
  DWORD tid = id.get_future().get();
  for (UINT i = 1; i <= 3; ++i) EXPECT_TRUE(PostThreadMessage(tid, 0x400 + i, i, -LONG_PTR(i)));
  posted.set_value();
  // The reader takes all three, then blocks for a fourth until time-out.
  ASSERT_TRUE(clock.wait_for_deadline(1000));
  // Manual time moves only once the reader is waiting, so its fourth get returns false and ends
  // the loop.
  clock.advance(1000);
  reader.join();
  ASSERT_EQ(got.size(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].message, 0x401 + i);
    EXPECT_EQ(got[i].wParam, i + 1);
    EXPECT_EQ(got[i].lParam, -LONG_PTR(i + 1));
  }
  EXPECT_TRUE(timed_out);
  EXPECT_FALSE(PostThreadMessage(tid, 1, 0, 0)) << "the queue ended with its thread";
}

TEST(ThreadQueue, PeekKeepsOrRemovesAndFullQueueRefuses) {
  ThreadMessage m;
  PeekThreadMessage(m, true);
  const DWORD self = current_thread_id();
  ASSERT_TRUE(PostThreadMessage(self, 7, 1, 2));
  ASSERT_TRUE(PeekThreadMessage(m, false));
  ASSERT_TRUE(PeekThreadMessage(m, true));
  EXPECT_EQ(m.message, 7u);
  EXPECT_FALSE(PeekThreadMessage(m, true));
  // The queue is empty here, so exactly kThreadQueueLimit posts fit.
  for (std::size_t i = 0; i < kThreadQueueLimit; ++i) ASSERT_TRUE(PostThreadMessage(self, 1, 0, 0));
  EXPECT_FALSE(PostThreadMessage(self, 1, 0, 0));
  // Tests run on this same thread share its queue, so leftovers would reach the next one.
  while (PeekThreadMessage(m, true)) {
  }
}

TEST(ThreadQueue, PostToThreadWithoutQueueFails) {
  std::promise<DWORD> id;
  std::promise<void> done;
  std::thread t([&] {
    id.set_value(current_thread_id());
    // Keeps the thread alive during the post, so the refusal comes from the missing queue.
    done.get_future().wait();
  });
  EXPECT_FALSE(PostThreadMessage(id.get_future().get(), 1, 0, 0));
  done.set_value();
  t.join();
}

TEST(ThreadQueue, WaitsBesideEvents) {
  Event stop;
  ThreadMessage m;
  PeekThreadMessage(m, true);
  ASSERT_TRUE(PostThreadMessage(current_thread_id(), 9, 0, 0));
  stop.Set();
  // Both objects are ready and the lower index wins; that wait resets stop, so the next one
  // reports the queue.
  EXPECT_EQ(WaitForMultipleObjects({&stop, &ThreadQueue()}, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects({&stop, &ThreadQueue()}, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(PeekThreadMessage(m, true)) << "waiting on the queue takes nothing";
}
