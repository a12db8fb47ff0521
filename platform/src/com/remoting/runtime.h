#pragma once
// The event-loop thread of the process: one per process, never destroyed.
// It runs every connection and listener; other threads hand it work with
// post() and wait on their own call queues for the results.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <kj/async-io.h>

#include "remoting.h"

namespace vw::com::rpc {

using Clock = std::chrono::steady_clock;

// The steady clock in nanoseconds, the unit progress is noted in.
std::int64_t steady_ns();

class Runtime {
 public:
  static Runtime& get();

  // Runs `f` on the event-loop thread, never waiting for it.
  void post(std::function<void()> f);
  void stop();
  bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Marks `p` as awaited until it ends: the loop then looks for its end a
  // moment before it sleeps.
  template <class T>
  kj::Promise<T> awaited(kj::Promise<T> p) {
    awaited_.fetch_add(1, std::memory_order_relaxed);
    return p.attach(kj::defer([this] { awaited_.fetch_sub(1, std::memory_order_relaxed); }));
  }
  kj::AsyncIoContext& io() { return *io_; }
  kj::TaskSet& tasks() { return *tasks_; }

  // Runs `step` on the loop thread (the caller is on it) once the loop has
  // nothing else to do, a few queued steps at a time: what they write (an
  // event's call to one sink each) goes out before the next few run (a
  // socket's flush is one of the things the loop does before it waits), so
  // that the first sinks of a fan-out get their events while the loop makes
  // the others'.
  void step_last(std::function<void()> step);

  // Connections and listeners, owned by the loop thread.
  std::map<Connection*, std::shared_ptr<Connection>> server_connections;
  std::map<ListenerId, kj::Own<kj::ConnectionReceiver>> listeners;
  std::map<ListenerId, kj::Promise<void>> accept_loops;
  ListenerId next_listener = 1;
  // Connections with work of their peers in hand, looked at for progress
  // while there are any (loop thread).
  std::map<Connection*, std::weak_ptr<Connection>> in_hand;
  bool looking_for_progress = false;
  std::int64_t last_progress_look = 0;

 private:
  Runtime();
  void run(std::promise<void>& ready);
  void schedule_step();
  void next_step();

  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> steps_;  // loop thread
  kj::Own<kj::CrossThreadPromiseFulfiller<void>> wake_;
  bool stop_requested_ = false;
  bool stopped_ = false;
  std::atomic<int> awaited_{0};
  kj::AsyncIoContext* io_ = nullptr;
  kj::TaskSet* tasks_ = nullptr;
};

}  // namespace vw::com::rpc
