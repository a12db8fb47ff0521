// Events, mutexes and waits: reset rules, wait-any priority, wait-all,
// time-outs in virtual time, and the event descriptor.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/sync.h"

using namespace platform;

namespace {

// A zero time-out makes poll report the state at this instant. With one descriptor the answer is 1
// when it is ready; 0 (not ready) and -1 (error) both read as false.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace

// The two modes part only on the second wait: a successful wait consumes an auto-reset event but
// leaves a manual-reset one set.
TEST(Event, ResetRules) {
  struct Case {
    Event::Mode mode;
    bool initially;
    DWORD first, second;  // two zero-time waits in a row
  } cases[] = {
      {Event::kAuto, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {Event::kManual, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {Event::kAuto, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {Event::kManual, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    Event e(c.mode, c.initially);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    // The manual row that began set is still set here and the other rows are clear, so Set
    // followed by Reset brings all four to the same state.
    e.Set();
    e.Reset();
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "Reset clears";
  }
}

TEST(Wait, AnyTakesLowestReadyIndexOnly) {
  // A default Event is auto-reset and clear. Here a stays clear throughout, so index 0 can never
  // be the answer.
  Event a, b, c(Event::kAuto, true), m(Event::kManual, true);
  b.Set();
  // Both b (index 1) and c (index 2) are ready, and the lower index wins. That wait clears b, so
  // the next call returns index 2 and clears c, and the third finds nothing.
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(c.IsSet()) << "only the returned object is taken";
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects({&a, &m}, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(m.IsSet());
}

TEST(Wait, AllTakesTogetherOrNothing) {
  Event a(Event::kAuto, true), b;
  // Here a is ready and b is not. The wait must find both ready before it consumes either, or a
  // would be lost to a call that timed out.
  EXPECT_EQ(WaitForMultipleObjects({&a, &b}, true, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(a.IsSet()) << "a partial wait-all takes nothing";
  b.Set();
  // A successful wait-all returns plain WAIT_OBJECT_0, since no single index stands for the
  // result.
  EXPECT_EQ(WaitForMultipleObjects({&a, &b}, true, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
}

// An empty list, a null entry, a repeated object and a list over MAXIMUM_WAIT_OBJECTS are refused
// with WAIT_FAILED, which callers can tell apart from a time-out.
TEST(Wait, BadListsFail) {
  Event a;
  std::vector<SyncObject*> many(MAXIMUM_WAIT_OBJECTS + 1, &a);
  EXPECT_EQ(WaitForMultipleObjects(std::span<SyncObject* const>(), false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects({&a, nullptr}, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects({&a, &a}, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(many, false, 0), WAIT_FAILED);
}

TEST(Wait, TimesOutInVirtualTime) {
  ManualClock clock;
  Event e;
  auto waiter = std::async(std::launch::async, [&] { return WaitForSingleObject(e, 500, clock); });
  // The clock may move only once the waiter is blocked. If the 499 ms passed first, the wait would
  // count its 500 from there, and the later step of 1 would not end it.
  ASSERT_TRUE(clock.wait_for_blocked(1));
  clock.advance(499);
  ASSERT_TRUE(clock.wait_for_blocked(1)) << "not yet due";
  // 499 + 1 = 500 reaches the deadline exactly, so a wait is due at its limit and not one tick
  // after it.
  clock.advance(1);
  EXPECT_EQ(waiter.get(), WAIT_TIMEOUT);
}

TEST(Wait, SetWakesBlockedWaiterAndAutoEventWakesOne) {
  ManualClock clock;
  Event e;
  std::atomic<int> woke{0};
  auto wait = [&] {
    if (WaitForSingleObject(e, INFINITE, clock) == WAIT_OBJECT_0) ++woke;
  };
  std::thread t1(wait), t2(wait);
  ASSERT_TRUE(clock.wait_for_blocked(2));
  e.Set();
  // One waiter takes the event; the other stays blocked until the next Set.
  while (e.IsSet()) std::this_thread::yield();
  // This Set must come after the first has been taken. Setting an event that is already set adds
  // nothing, so two Sets in a row could release one thread and leave the other join hanging.
  e.Set();
  t1.join();
  t2.join();
  EXPECT_EQ(woke, 2);
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, DescriptorFollowsState) {
  Event e(Event::kAuto, true);
  // The descriptor is first asked for after the event was set, so it has to start out readable and
  // not just follow later changes.
  int fd = e.descriptor();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(readable(fd)) << "made while set";
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(readable(fd)) << "taken by the wait";
  // The descriptor mirrors a state and is no counter: two Sets followed by one Reset must leave it
  // unreadable.
  e.Set();
  e.Set();
  EXPECT_TRUE(readable(fd));
  e.Reset();
  EXPECT_FALSE(readable(fd)) << "one reset clears any number of sets";
  EXPECT_EQ(e.descriptor(), fd);
}

TEST(Mutex, RecursiveOwnershipBlocksOtherThreads) {
  // The creating thread owns the mutex from the start, with a count of 1; the wait below raises it
  // to 2, so two releases are needed.
  auto m = CreateMutex(true);
  EXPECT_EQ(WaitForSingleObject(*m, 0), WAIT_OBJECT_0) << "owner takes it again";
  auto other = [&] { return WaitForSingleObject(*m, 0); };
  // Ownership belongs to a thread, so the rival waits run through std::async with a thread of
  // their own. On the test thread the same wait would simply succeed again.
  EXPECT_EQ(std::async(std::launch::async, other).get(), WAIT_TIMEOUT);
  EXPECT_FALSE(std::async(std::launch::async, [&] { return ReleaseMutex(*m); }).get()) << "not the owner";
  EXPECT_TRUE(ReleaseMutex(*m));
  EXPECT_EQ(std::async(std::launch::async, other).get(), WAIT_TIMEOUT) << "still held once";
  EXPECT_TRUE(ReleaseMutex(*m));
  // The count went from 2 to 0 with the two releases above, so this thread is no longer the owner
  // and a third release is refused.
  EXPECT_FALSE(ReleaseMutex(*m));
  auto taken = std::async(std::launch::async, [&] {
    DWORD r = WaitForSingleObject(*m, 0);
    ReleaseMutex(*m);
    return r;
  });
  EXPECT_EQ(taken.get(), WAIT_OBJECT_0);
}

TEST(Mutex, NamesShareOneMutexWhileHeld) {
  // The flag starts as the opposite of the expected answer, so the check passes only if
  // CreateMutex really writes it.
  bool existed = true;
  auto a = CreateMutex(true, u"Watching Dog Mutex 1", &existed);
  EXPECT_FALSE(existed);
  auto b = CreateMutex(false, u"Watching Dog Mutex 1", &existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(a, b);
  auto c = CreateMutex(false, u"watching dog mutex 1", &existed);
  EXPECT_FALSE(existed) << "names are case-sensitive";
  EXPECT_NE(a, c);
  EXPECT_TRUE(ReleaseMutex(*a));
  // The name lasts as long as a handle to it. Both a and b must go before it can be created
  // afresh; c has a different name and keeps nothing alive here.
  a.reset();
  b.reset();
  auto d = CreateMutex(false, u"Watching Dog Mutex 1", &existed);
  EXPECT_FALSE(existed) << "the name ends with its last handle";
}
