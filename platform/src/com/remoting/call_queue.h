#pragma once
// The queues that threads serve calls from.  Each thread has one (made on
// first use); an apartment thread serves the calls made to its objects from
// it, and a thread waiting for a remote reply runs its queue meanwhile.  Each
// server-side connection has a dispatch thread of its own, which runs the
// connection's queue until the connection ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/wintypes.h"

namespace vw::com::rpc {

struct PeerState;

// Calls queued for one serving thread: a connection's dispatch thread, or an
// apartment thread.  A thread waiting for a remote reply runs its queue
// meanwhile.  The queue owns its calls until they run; the thread that runs
// it owns the wake-up hook.
class CallQueue {
 public:
  void post(std::function<void()> f);
  // Runs queued calls until done() or the deadline; false on time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  // Runs what is queued, waiting up to wait_ms for the first call.
  ULONG run_pending(DWORD wait_ms);
  void stop();
  bool stopped() const;
  void set_wakeup(std::function<void()> wakeup);
  // The peer whose call the queue's thread serves now (null: none), which
  // the calls queued behind it wait for; gives the one it replaces.  Set by
  // whoever runs a remote call from the queue.
  std::shared_ptr<PeerState> exchange_serving(std::shared_ptr<PeerState> peer);
  std::shared_ptr<PeerState> serving() const;

 private:
  // Waits until a call is queued, the queue is stopped or the deadline
  // passes; false on time-out.
  bool wait_for_work(std::chrono::steady_clock::time_point deadline);
  void wake_waiters();

  mutable std::mutex mutex_;
  // Waiters sleep on this futex word, which every post and stop changes.  A
  // condition variable would cost the woken thread a second system call:
  // it retakes the mutex marked as contended and wakes nobody on unlock.
  std::atomic<std::uint32_t> posted_{0};
  std::atomic<int> sleepers_{0};
  std::deque<std::function<void()>> calls_;
  std::function<void()> wakeup_;
  // Posts calling a copy of the wake-up hook just now, outside the lock.
  int wakeups_running_ = 0;
  std::condition_variable wakeups_done_;
  bool stopped_ = false;
  std::shared_ptr<PeerState> serving_;
};

// The current thread's queue (made on first use).
std::shared_ptr<CallQueue> current_queue();
// The current thread's queue when it is an apartment thread, else null.
std::shared_ptr<CallQueue> current_apartment();
void set_apartment(bool on);

// The threads that serve the incoming calls of one connection each; the one
// owner of those threads.  A thread runs until its queue is stopped; it is
// joined when its connection ends, and whatever is left at shutdown is
// stopped and joined there.
class DispatchThreads {
 public:
  static DispatchThreads& get();

  // Starts a thread that runs `q` until it is stopped.
  void start(const std::shared_ptr<CallQueue>& q);
  // Stops the queue's thread and joins it (a thread ending its own
  // connection is left to finish on its own).
  void finish(const std::shared_ptr<CallQueue>& q);
  void finish_all();

 private:
  struct Entry {
    std::shared_ptr<CallQueue> queue;
    std::thread thread;
  };
  static void join(Entry& e);

  std::mutex mutex_;
  std::map<CallQueue*, Entry> threads_;
};

}  // namespace vw::com::rpc
