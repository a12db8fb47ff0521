// Call queues, the threads' own queues and the dispatch threads.
#include "call_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace vw::com::rpc {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- queues

void CallQueue::post(std::function<void()> f) {
  std::function<void()> wakeup;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    calls_.push_back(std::move(f));
    if (wakeup_) {
      wakeup = wakeup_;
      ++wakeups_running_;
    }
  }
  wake_waiters();
  if (wakeup) {
    wakeup();
    std::lock_guard lock(mutex_);
    if (--wakeups_running_ == 0) wakeups_done_.notify_all();
  }
}

void CallQueue::wake_waiters() {
  posted_.fetch_add(1);
  if (sleepers_.load() > 0)
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&posted_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool CallQueue::wait_for_work(Clock::time_point deadline) {
  static_assert(sizeof(posted_) == sizeof(std::uint32_t));
  while (true) {
    // Read before looking at the queue: a post after the look changes the
    // word, and the futex then does not sleep.
    std::uint32_t seen = posted_.load();
    {
      std::lock_guard lock(mutex_);
      if (!calls_.empty() || stopped_) return true;
    }
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    auto slice = std::min<Clock::duration>(left, std::chrono::hours(1));
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(slice);
    timespec ts{static_cast<time_t>(secs.count()),
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(slice - secs).count())};
    sleepers_.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&posted_), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    sleepers_.fetch_sub(1);
  }
}

bool CallQueue::run_until(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (!wait_for_work(deadline)) return done();
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return done();  // stopped
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
  return true;
}

ULONG CallQueue::run_pending(DWORD wait_ms) {
  ULONG n = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    if (n == 0) wait_for_work(deadline);
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return n;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
    ++n;
  }
}

void CallQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    calls_.clear();
  }
  wake_waiters();
}

bool CallQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void CallQueue::set_wakeup(std::function<void()> wakeup) {
  std::unique_lock lock(mutex_);
  wakeup_ = std::move(wakeup);
  // A post on another thread may be calling the old hook right now: wait
  // until it is done, so that whatever the old hook points into may go once
  // this returns.  A hook only nudges its thread's loop; the bound guards
  // against one that never returns.
  wakeups_done_.wait_for(lock, std::chrono::seconds(5), [this] { return wakeups_running_ == 0; });
}

std::shared_ptr<PeerState> CallQueue::exchange_serving(std::shared_ptr<PeerState> peer) {
  std::lock_guard lock(mutex_);
  serving_.swap(peer);
  return peer;
}

std::shared_ptr<PeerState> CallQueue::serving() const {
  std::lock_guard lock(mutex_);
  return serving_;
}

namespace {
// The thread's queue.  Others may hold it past the thread's end (a connection
// posting a late reply or release); the wake-up hook is the thread's own (it
// may point into the thread's loop or stack), so it goes with the thread.
struct ThreadQueue {
  std::shared_ptr<CallQueue> queue;
  ~ThreadQueue() {
    if (queue) queue->set_wakeup(nullptr);
  }
};
thread_local ThreadQueue t_thread_queue;
thread_local std::shared_ptr<CallQueue>& t_queue = t_thread_queue.queue;
thread_local bool t_apartment = false;
}  // namespace

std::shared_ptr<CallQueue> current_queue() {
  if (!t_queue) t_queue = std::make_shared<CallQueue>();
  return t_queue;
}

std::shared_ptr<CallQueue> current_apartment() { return t_apartment ? current_queue() : nullptr; }
void set_apartment(bool on) { t_apartment = on; }
// ---------------------------------------------------------------- dispatch threads

DispatchThreads& DispatchThreads::get() {
  static auto* threads = new DispatchThreads();  // outlives every connection
  return *threads;
}

void DispatchThreads::start(const std::shared_ptr<CallQueue>& q) {
  std::lock_guard lock(mutex_);
  threads_.emplace(q.get(), Entry{q, std::thread([q] {
                                    t_queue = q;
                                    while (!q->stopped()) q->run_pending(1000);
                                    t_queue = nullptr;
                                  })});
}

void DispatchThreads::finish(const std::shared_ptr<CallQueue>& q) {
  q->stop();
  Entry e;
  {
    std::lock_guard lock(mutex_);
    auto it = threads_.find(q.get());
    if (it == threads_.end()) return;
    e = std::move(it->second);
    threads_.erase(it);
  }
  join(e);
}

void DispatchThreads::finish_all() {
  std::map<CallQueue*, Entry> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(threads_);
  }
  for (auto& [q, e] : all) e.queue->stop();
  for (auto& [q, e] : all) join(e);
}

void DispatchThreads::join(Entry& e) {
  if (!e.thread.joinable()) return;
  if (e.thread.get_id() == std::this_thread::get_id())
    e.thread.detach();
  else
    e.thread.join();
}

}  // namespace vw::com::rpc
