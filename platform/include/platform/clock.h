#pragma once
// The injectable clock: monotonic "now" in milliseconds and timed waits on a
// condition.  Code that sleeps or waits with a time-out takes a Clock, so
// tests run it in virtual time with a ManualClock and never race the real one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

class PLATFORM_API Clock {
 public:
  // A deadline that never comes (INFINITE waits).
  static constexpr std::uint64_t kNever = UINT64_MAX;

  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::uint64_t now_ms() = 0;
  // Waits on `cv` (with `lk` held on entry and on return) until `pred` is true
  // or the clock reaches `deadline`.  `pred` is called with the lock held; the
  // wait returns true as soon as it returns true and does not call it again.
  // At the deadline `pred` is asked once more and its answer returned.
  virtual bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                          std::uint64_t deadline, const std::function<bool()>& pred) = 0;

  // now + ms, or kNever for INFINITE.
  std::uint64_t deadline_after(DWORD ms);
  // Waits `ms` of this clock's time.
  void Sleep(DWORD ms);
};

// The process's real monotonic clock.
PLATFORM_API Clock& real_clock();

// Virtual time for tests: time stands still until advance() moves it, which
// wakes every waiter whose deadline has passed.  Every wait through this clock
// (INFINITE ones too) counts as blocked from the moment it starts waiting until
// advance() wakes it or its condition comes true, so a test can wait until its
// threads are all parked before it moves time.  It must: a thread that is not
// parked yet when time moves reckons its pause from the later time, and a
// wait for a deadline that time has already passed never ends.  The real-time
// limits of the waits for parked threads only turn a thread that never parks
// (a fault) into a failure; they are no guess of how fast a loaded machine is.
class PLATFORM_API ManualClock : public Clock {
 public:
  explicit ManualClock(std::uint64_t start_ms = 0);
  ~ManualClock() override;

  std::uint64_t now_ms() override;
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t deadline,
                  const std::function<bool()>& pred) override;

  // Moves time forward and wakes the waiters that are due.  Returns once each
  // of them has been notified; they are no longer counted as blocked.
  void advance(std::uint64_t ms);
  // Threads now blocked on this clock.
  std::size_t blocked();
  // Limit of the waits below: only a fault keeps a thread from parking.
  static constexpr std::chrono::milliseconds kParkLimit = std::chrono::minutes(2);
  // Waits (in real time, at most `limit`) until at least `n` threads are
  // blocked on this clock; false on time-out.
  bool wait_for_blocked(std::size_t n, std::chrono::milliseconds limit = kParkLimit);
  // Waits (in real time, at most `limit`) until a thread is blocked with
  // exactly this deadline (kNever: an endless wait).  Tells a thread that has
  // parked after handling something from one still parked before it.
  bool wait_for_deadline(std::uint64_t deadline, std::chrono::milliseconds limit = kParkLimit);

 private:
  struct Waiter;
  std::mutex m_;
  std::condition_variable changed_;  // blocked count or a notification finished
  std::uint64_t now_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace platform
