// The real clock over std::chrono::steady_clock and the manual clock of tests.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>

namespace platform {

std::uint64_t Clock::deadline_after(DWORD ms) { return ms == INFINITE ? kNever : now_ms() + ms; }

void Clock::Sleep(DWORD ms) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  wait_until(lk, cv, deadline_after(ms), [] { return false; });
}

namespace {

class RealClock final : public Clock {
 public:
  std::uint64_t now_ms() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t deadline,
                  const std::function<bool()>& pred) override {
    using namespace std::chrono;
    const steady_clock::time_point until{milliseconds(deadline)};
    while (!pred()) {
      if (deadline == kNever)
        cv.wait(lk);
      else if (cv.wait_until(lk, until) == std::cv_status::timeout)
        return pred();
    }
    return true;
  }
};

}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

// One blocked wait: the caller's mutex and condition, and whether advance()
// has expired it and is still notifying it (the waiter may not leave, and so
// destroy its mutex or condition, before the notification is done).
struct ManualClock::Waiter {
  std::mutex* mutex = nullptr;
  std::condition_variable* cv = nullptr;
  std::uint64_t deadline = 0;
  std::atomic<bool> expired{false};
  bool notifying = false;  // guarded by ManualClock::m_
};

ManualClock::ManualClock(std::uint64_t start_ms) : now_(start_ms) {}
ManualClock::~ManualClock() = default;

std::uint64_t ManualClock::now_ms() {
  std::lock_guard<std::mutex> g(m_);
  return now_;
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t deadline,
                             const std::function<bool()>& pred) {
  if (pred()) return true;
  auto w = std::make_shared<Waiter>();
  w->mutex = lk.mutex();
  w->cv = &cv;
  w->deadline = deadline;
  {
    std::lock_guard<std::mutex> g(m_);
    if (now_ >= deadline) return pred();
    waiters_.push_back(w);
    changed_.notify_all();
  }
  // advance() sets `expired` before it takes the caller's mutex to notify, so
  // a check made under that mutex cannot miss the wake-up.
  bool satisfied = false;
  for (;;) {
    if (pred()) {
      satisfied = true;
      break;
    }
    if (w->expired) break;
    cv.wait(lk);
  }
  std::unique_lock<std::mutex> g(m_);
  if (!w->expired) {
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w));
    changed_.notify_all();
  } else if (w->notifying) {
    // The notifier needs the caller's mutex to finish.
    g.unlock();
    lk.unlock();
    g.lock();
    changed_.wait(g, [&] { return !w->notifying; });
    g.unlock();
    lk.lock();
  }
  if (g.owns_lock()) g.unlock();
  return satisfied || pred();
}

void ManualClock::advance(std::uint64_t ms) {
  std::vector<std::shared_ptr<Waiter>> due;
  {
    std::lock_guard<std::mutex> g(m_);
    now_ += ms;
    auto keep = std::stable_partition(waiters_.begin(), waiters_.end(),
                                      [&](const std::shared_ptr<Waiter>& w) { return w->deadline > now_; });
    for (auto it = keep; it != waiters_.end(); ++it) {
      (*it)->notifying = true;
      (*it)->expired = true;
      due.push_back(*it);
    }
    waiters_.erase(keep, waiters_.end());
    changed_.notify_all();
  }
  for (const auto& w : due) {
    {
      std::lock_guard<std::mutex> ul(*w->mutex);
      w->cv->notify_all();
    }
    std::lock_guard<std::mutex> g(m_);
    w->notifying = false;
    changed_.notify_all();
  }
}

std::size_t ManualClock::blocked() {
  std::lock_guard<std::mutex> g(m_);
  return waiters_.size();
}

bool ManualClock::wait_for_blocked(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> g(m_);
  return changed_.wait_for(g, limit, [&] { return waiters_.size() >= n; });
}

bool ManualClock::wait_for_deadline(std::uint64_t deadline, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> g(m_);
  return changed_.wait_for(g, limit, [&] {
    return std::any_of(waiters_.begin(), waiters_.end(), [&](const auto& w) { return w->deadline == deadline; });
  });
}

}  // namespace platform
