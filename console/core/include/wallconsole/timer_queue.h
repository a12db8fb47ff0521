#pragma once
// ConsoleTimerQueue: the UI loop's timers as core code.  Callbacks run only
// from Pump(), which the frame calls on its UI thread (from a short wx
// timer); tests drive it with a manual clock.  Nothing here ever sleeps.
// Timer ids are the queue's own counter, never addresses.  Other threads
// hand work to the UI thread with Post(), the queue's one thread-safe call.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/wintypes.h"

class IConsoleClock {
 public:
  virtual ~IConsoleClock() = default;
  virtual uint64_t NowMs() const = 0;
};

// A clock that moves only when told to.
class ManualConsoleClock : public IConsoleClock {
 public:
  uint64_t NowMs() const override { return now_; }
  void Advance(uint64_t ms) { now_ += ms; }

 private:
  uint64_t now_ = 0;
};

// The process's monotonic clock.
class SteadyConsoleClock : public IConsoleClock {
 public:
  uint64_t NowMs() const override;
};

class ConsoleTimerQueue {
 public:
  explicit ConsoleTimerQueue(const IConsoleClock& clock) : clock_(clock) {}
  ~ConsoleTimerQueue();
  ConsoleTimerQueue(const ConsoleTimerQueue&) = delete;
  ConsoleTimerQueue& operator=(const ConsoleTimerQueue&) = delete;

  // Runs `fn` once `delayMs` from now; the id (never 0) cancels it.
  UINT SetTimer(DWORD delayMs, std::function<void()> fn);
  // false when the timer had already run or been killed.
  bool KillTimer(UINT id);
  bool IsPending(UINT id) const;
  // From any thread: `fn` runs on the UI thread at the next Pump(), after
  // what was posted before it.  `wakeup` (set once, before any thread
  // posts) runs on the posting thread so that an idle loop pumps soon.
  void Post(std::function<void()> fn);
  void SetWakeup(std::function<void()> wakeup) { wakeup_ = std::move(wakeup); }
  // Runs what was posted, then every timer whose time has come, oldest
  // first; a callback may set or kill timers.  Returns how many ran.
  int Pump();
  // For tests: advances a manual clock step by step, pumping at every due
  // time, until `ms` have passed.
  void RunFor(ManualConsoleClock& clock, uint64_t ms);
  // Milliseconds until the next timer is due (0 when one is due now or
  // something was posted), or -1.
  int64_t NextDueIn() const;
  size_t Pending() const { return timers_.size(); }

 private:
  struct Entry {
    uint64_t due;
    uint64_t seq;
    std::function<void()> fn;
  };
  const IConsoleClock& clock_;
  int RunPosted();

  std::map<UINT, Entry> timers_;
  UINT nextId_ = 1;
  uint64_t seq_ = 0;
  mutable std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::function<void()> wakeup_;
};
