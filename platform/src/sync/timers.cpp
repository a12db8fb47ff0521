// The timer service's thread: sleeps on the clock until the earliest timer
// is due or the set of timers changes, then runs due callbacks without its
// lock held.
#include "platform/timers.h"

#include <algorithm>

namespace platform {

// The thread enters run() at once, so m_, changed_ and the other state it uses must be constructed
// before thread_.
TimerService::TimerService(Clock& clock) : clock_(clock), thread_([this] { run(); }) {}

// Joining means no callback outlives the service; a callback must not destroy the service, since
// the thread cannot join itself.
TimerService::~TimerService() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
    ++changes_;
  }
  changed_.notify_all();
  thread_.join();
}

UINT_PTR TimerService::SetTimer(UINT_PTR id, DWORD elapse, Callback callback, bool periodic) {
  elapse = std::max(elapse, kTimerMinimum);
  const std::uint64_t due = clock_.now_ms() + elapse;
  {
    std::lock_guard<std::mutex> g(m_);
    // Id 0 asks for a fresh id, and the search passes over 0 and ids in use. A non-zero id already
    // in the map has its timer replaced.
    if (id == 0) {
      while (next_id_ == 0 || timers_.count(next_id_)) ++next_id_;
      id = next_id_++;
    }
    timers_[id] = Timer{due, elapse, periodic, std::move(callback)};
    ++changes_;
  }
  changed_.notify_all();
  return id;
}

bool TimerService::KillTimer(UINT_PTR id) {
  std::unique_lock<std::mutex> lk(m_);
  const bool existed = timers_.erase(id) > 0;
  ++changes_;
  changed_.notify_all();
  // Waits out a callback of this timer that is already running, so the caller can then free what
  // it uses. On the timer thread itself the wait would never end, so a callback may kill its own
  // timer without it.
  if (std::this_thread::get_id() != thread_.get_id()) finished_.wait(lk, [&] { return running_ != id; });
  return existed;
}

void TimerService::run() {
  std::unique_lock<std::mutex> lk(m_);
  while (!stop_) {
    // Taken under the lock, so a change made before the wait begins still satisfies the predicate.
    const std::uint64_t seen = changes_;
    auto changed = [&] { return stop_ || changes_ != seen; };
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == timers_.end()) {
      clock_.wait_until(lk, changed_, Clock::kNever, changed);
      continue;
    }
    if (clock_.now_ms() < next->second.due) {
      clock_.wait_until(lk, changed_, next->second.due, changed);
      // Start over after a wait: the lock was released, so `next` may point at an erased timer.
      continue;
    }
    const UINT_PTR id = next->first;
    // Copied because the entry may be erased or replaced once the lock is dropped.
    Callback callback = next->second.callback;
    // The next due time counts from the old one, not from now, so lateness does not add up: due
    // 100 with period 50, run at 120, gives 150.
    if (next->second.periodic)
      next->second.due += next->second.period;
    else
      timers_.erase(next);
    running_ = id;
    lk.unlock();
    callback(id);
    lk.lock();
    running_ = 0;
    finished_.notify_all();
  }
}

}  // namespace platform
