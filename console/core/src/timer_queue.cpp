// The UI loop's timers.
#include "wallconsole/timer_queue.h"

#include <chrono>

uint64_t SteadyConsoleClock::NowMs() const {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

UINT ConsoleTimerQueue::SetTimer(DWORD delayMs, std::function<void()> fn) {
  UINT id = nextId_++;
  if (id == 0) id = nextId_++;  // the counter wrapped: 0 stays "no timer"
  while (timers_.count(id)) id = nextId_++;
  timers_[id] = Entry{clock_.NowMs() + delayMs, seq_++, std::move(fn)};
  return id;
}

ConsoleTimerQueue::~ConsoleTimerQueue() {
  // What a pending timer holds (an operation that outlives its window) may
  // kill or set timers as it goes: each goes while the map is whole.
  while (!timers_.empty()) KillTimer(timers_.begin()->first);
  std::deque<std::function<void()>> posted;
  {
    std::lock_guard lock(postedMutex_);
    posted.swap(posted_);
  }
}

bool ConsoleTimerQueue::KillTimer(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // The callback goes after its entry, so that what it holds may use the
  // queue again as it is destroyed.
  std::function<void()> gone = std::move(it->second.fn);
  timers_.erase(it);
  return true;
}

bool ConsoleTimerQueue::IsPending(UINT id) const { return timers_.count(id) != 0; }

void ConsoleTimerQueue::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(fn));
  }
  if (wakeup_) wakeup_();
}

int ConsoleTimerQueue::RunPosted() {
  // Only what is there now: a callback that posts again runs next time.
  std::deque<std::function<void()>> now;
  {
    std::lock_guard lock(postedMutex_);
    now.swap(posted_);
  }
  for (auto& fn : now) fn();
  return int(now.size());
}

int ConsoleTimerQueue::Pump() {
  int ran = RunPosted();
  for (;;) {
    const uint64_t now = clock_.NowMs();
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= now &&
          (best == timers_.end() || it->second.due < best->second.due ||
           (it->second.due == best->second.due && it->second.seq < best->second.seq)))
        best = it;
    if (best == timers_.end()) return ran;
    std::function<void()> fn = std::move(best->second.fn);
    timers_.erase(best);
    ++ran;
    fn();
  }
}

int64_t ConsoleTimerQueue::NextDueIn() const {
  {
    std::lock_guard lock(postedMutex_);
    if (!posted_.empty()) return 0;
  }
  if (timers_.empty()) return -1;
  uint64_t due = UINT64_MAX;
  for (const auto& [id, e] : timers_) due = std::min(due, e.due);
  const uint64_t now = clock_.NowMs();
  return due <= now ? 0 : int64_t(due - now);
}

void ConsoleTimerQueue::RunFor(ManualConsoleClock& clock, uint64_t ms) {
  const uint64_t end = clock.NowMs() + ms;
  Pump();
  for (;;) {
    const int64_t next = NextDueIn();
    if (next < 0 || clock.NowMs() + uint64_t(next) > end) break;
    clock.Advance(uint64_t(next));
    Pump();
  }
  if (clock.NowMs() < end) clock.Advance(end - clock.NowMs());
  Pump();
}
