// Object remoting over Cap'n Proto RPC.  One event-loop thread per process
// runs every connection; application threads hand work to it with post() and
// wait on their own call queue, so a thread that waits for a reply still
// serves calls made to it.  Incoming calls run on the connection's dispatch
// thread or on the apartment thread of the object.
#include "remoting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <capnp/rpc-twoparty.h>
#include <capnp/serialize-async.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <kj/async-io.h>
#include <kj/async-unix.h>
#include <kj/vector.h>
#include <kj/compat/tls.h>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "com.capnp.h"
#include "platform/com/remote_trust.h"
#include "platform/huge_pages.h"
#include "credentials.h"
#include "tls.h"
#include "variant_size.h"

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

namespace {

// The threads that serve the incoming calls of one connection each.  A
// thread runs until its queue is stopped; it is joined when its connection
// ends, and whatever is left at shutdown is stopped and joined there.
class DispatchThreads {
 public:
  static DispatchThreads& get() {
    static auto* threads = new DispatchThreads();  // outlives every connection
    return *threads;
  }

  void start(const std::shared_ptr<CallQueue>& q) {
    std::lock_guard lock(mutex_);
    threads_.emplace(q.get(), Entry{q, std::thread([q] {
                                      t_queue = q;
                                      while (!q->stopped()) q->run_pending(1000);
                                      t_queue = nullptr;
                                    })});
  }

  // Stops the queue's thread and joins it (a thread ending its own
  // connection is left to finish on its own).
  void finish(const std::shared_ptr<CallQueue>& q) {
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

  void finish_all() {
    std::map<CallQueue*, Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (auto& [q, e] : all) e.queue->stop();
    for (auto& [q, e] : all) join(e);
  }

 private:
  struct Entry {
    std::shared_ptr<CallQueue> queue;
    std::thread thread;
  };
  static void join(Entry& e) {
    if (!e.thread.joinable()) return;
    if (e.thread.get_id() == std::this_thread::get_id())
      e.thread.detach();
    else
      e.thread.join();
  }

  std::mutex mutex_;
  std::map<CallQueue*, Entry> threads_;
};

}  // namespace

// ---------------------------------------------------------------- runtime

namespace {

// How long the loop thread, while a reply or the end of a served call is
// due, polls for it before it sleeps: waking a sleeping thread takes tens of
// microseconds, as long as a whole local round trip.
constexpr std::chrono::microseconds kSpinBeforeSleep{50};
// Steps run together between two looks at the sockets: each look costs a
// timer and a poll of the sockets; four steps a look take 4-8 % off the
// loop's time in a fan-out to 100 sinks and delay the first sinks' events
// and a new call by about a hundred microseconds at most.
constexpr int kStepsPerTurn = 4;

class Runtime {
 public:
  static Runtime& get() {
    static Runtime* r = [] {
      auto* rt = new Runtime();
      std::atexit([] { shutdown(); });
      return rt;
    }();
    return *r;
  }

  // Runs `f` on the event-loop thread, never waiting for it.
  void post(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(f));
    if (wake_) {
      wake_->fulfill();
      wake_ = nullptr;
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stop_requested_ = true;
      if (wake_) {
        wake_->fulfill();
        wake_ = nullptr;
      }
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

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
  void step_last(std::function<void()> step) {
    steps_.push_back(std::move(step));
    if (steps_.size() == 1) schedule_step();
  }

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
  struct ErrorHandler final : kj::TaskSet::ErrorHandler {
    void taskFailed(kj::Exception&&) override {}
  };

  Runtime() {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    started.wait();
  }

  // The loop's objects are never destroyed: at process exit the thread just
  // leaves the loop, and the sockets close with the process.
  void run(std::promise<void>& ready) {
    io_ = new kj::AsyncIoContext(kj::setupAsyncIo());
    kj::AsyncIoContext& io = *io_;
    tasks_ = new kj::TaskSet(*new ErrorHandler());
    ready.set_value();
    while (true) {
      std::deque<std::function<void()>> batch;
      kj::Maybe<kj::Promise<void>> wait;
      {
        std::lock_guard lock(mutex_);
        if (stop_requested_) break;
        if (queue_.empty()) {
          auto paf = kj::newPromiseAndCrossThreadFulfiller<void>();
          wake_ = kj::mv(paf.fulfiller);
          wait = kj::mv(paf.promise);
        } else {
          batch.swap(queue_);
        }
      }
      KJ_IF_MAYBE(w, wait) {
        // A reply or the end of a served call is due soon: look for it a
        // moment before sleeping.
        auto spin_end = Clock::now() + kSpinBeforeSleep;
        while (awaited_.load(std::memory_order_relaxed) > 0 && Clock::now() < spin_end && !w->poll(io.waitScope)) {
        }
        w->wait(io.waitScope);
        continue;
      }
      for (auto& f : batch) {
        kj::runCatchingExceptions([&] { f(); });
      }
    }
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue_.clear();
  }

  // The next step waits for a timer that is due at once: the loop runs it
  // only after it has done everything else and looked at its sockets, so
  // that between two steps it also reads what came in (the results of the
  // sinks served so far, a new call), and that a new call's reply does not
  // wait for the results of every sink of the last fan-out.
  void schedule_step() {
    tasks_->add(io_->provider->getTimer().afterDelay(0 * kj::NANOSECONDS).then([this] { next_step(); }));
  }
  void next_step() {
    for (int i = 0; i < kStepsPerTurn && !steps_.empty(); ++i) {
      kj::runCatchingExceptions([&] { steps_.front()(); });
      steps_.pop_front();
    }
    if (!steps_.empty()) schedule_step();
  }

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

// Work for the loop thread that a served call starts (the events it raises)
// waits until the call's reply has gone out: the caller does not wait for
// the sends to every sink.  Null when the thread is not serving a call.
thread_local std::vector<std::function<void()>>* t_after_reply = nullptr;

// When the last sign of progress of a connection's calls came (steady clock,
// nanoseconds): a piece of a large message written or read, or a progress
// note from the server.
using ProgressClock = std::shared_ptr<const std::atomic<std::int64_t>>;

static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
std::int64_t steady_ns() { return Clock::now().time_since_epoch().count(); }

// The last sign of a call's progress: its start `since`, or the later
// progress noted on `progress`.
std::int64_t last_progress_ns(const ProgressClock& progress, std::int64_t since) {
  return progress ? std::max(since, progress->load()) : since;
}

// RPC_E_TIMEOUT once `ms` have passed since `since` with no sign of progress
// on `progress` (none given: once `ms` have passed).
kj::Promise<HRESULT> call_deadline(DWORD ms, ProgressClock progress, std::int64_t since) {
  const std::int64_t last = last_progress_ns(progress, since);
  const std::int64_t left = last + std::int64_t(ms) * 1000000 - steady_ns();
  if (left <= 0) return RPC_E_TIMEOUT;
  return Runtime::get().io().provider->getTimer().afterDelay(left * kj::NANOSECONDS).then([ms, progress, since] {
    return call_deadline(ms, progress, since);
  });
}

// Waits on the calling thread's queue for work started on the loop thread.
// `start` runs there and gives a promise for the HRESULT; the deadline ends
// the wait with RPC_E_TIMEOUT and cancels the work.  The deadline counts
// from when `start` has made its request (a large one takes a while to make);
// with `progress`, from the call's last sign of progress: a large call that
// moves, or that its server works on, is not cut; one that stalls is.
HRESULT run_on_loop(std::function<kj::Promise<HRESULT>()> start, DWORD timeout_ms, ProgressClock progress = nullptr) {
  struct State {
    std::atomic<bool> done{false};
    HRESULT hr = RPC_E_TIMEOUT;
    std::atomic<std::int64_t> since{0};  // when the request was made
  };
  auto state = std::make_shared<State>();
  auto queue = current_queue();
  Runtime& rt = Runtime::get();
  state->since = steady_ns();
  rt.post([state, queue, start = std::move(start), timeout_ms, progress, &rt]() mutable {
    kj::Promise<HRESULT> work = kj::evalNow([&] { return start(); }).catch_([](kj::Exception&&) {
      return RPC_S_CALL_FAILED_HR;
    });
    state->since = steady_ns();
    rt.tasks().add(rt.awaited(work.exclusiveJoin(call_deadline(timeout_ms, progress, state->since)))
                       .then([state, queue](HRESULT hr) {
                         state->hr = hr;
                         queue->post([state] { state->done = true; });
                       }));
  });
  // The loop answers before the deadline; the margin only guards against a
  // loop that has stopped.
  auto bound = [&] {
    const std::int64_t last = last_progress_ns(progress, state->since.load());
    return Clock::time_point(Clock::duration(last)) + std::chrono::milliseconds(timeout_ms) + std::chrono::seconds(5);
  };
  for (auto deadline = bound(); !state->done; deadline = bound()) {
    queue->run_until([&] { return state->done.load(); }, deadline);
    if (!state->done && Clock::now() >= bound()) break;
  }
  return state->done ? state->hr : RPC_E_TIMEOUT;
}

std::atomic<DWORD> g_call_timeout_ms{30000};

// The first segment of a call or result message with `values` VARIANTs on
// it: small values fit, longer ones get further segments.  Without a hint
// every message takes 8 KiB, and a burst of them makes the allocator give
// memory back to the system and take it again for each message.
capnp::MessageSize message_size(std::size_t values) {
  return capnp::MessageSize{16 + 8 * values, static_cast<unsigned>(values)};
}

std::vector<BYTE> guid_bytes(REFGUID g) {
  std::vector<BYTE> b(sizeof(GUID));
  std::memcpy(b.data(), &g, sizeof(GUID));
  return b;
}

bool guid_from_bytes(capnp::Data::Reader d, GUID& g) {
  if (d.size() != sizeof(GUID)) return false;
  std::memcpy(&g, d.begin(), sizeof(GUID));
  return true;
}

}  // namespace

void post_after_reply(std::function<void()> f) {
  if (t_after_reply)
    t_after_reply->push_back(std::move(f));
  else
    Runtime::get().post(std::move(f));
}

void shutdown() {
  DispatchThreads::get().finish_all();
  Runtime::get().stop();
}

}  // namespace vw::com::rpc

DWORD CoGetCallTimeout() { return vw::com::rpc::g_call_timeout_ms; }
void CoSetCallTimeout(DWORD ms) { vw::com::rpc::g_call_timeout_ms = ms ? ms : 1; }

namespace vw::com::rpc {

// ---------------------------------------------------------------- connections

inline constexpr IID IID_IVwRemoteObject = guid("{6A2F1E01-5C1B-4E7A-9E0D-7D5B0C3A1004}");

// What an exported object carries: where its calls run and what guards them.
struct ExportContext {
  std::shared_ptr<CallQueue> apartment;
  GUID appid = GUID_NULL;
  CLSID clsid = GUID_NULL;
};

// A connected socket whose descriptor the event loop watches for reading
// only.  kj's own socket stream watches it for writability as well, and then
// every read by the peer of what this side wrote (a call, a result) wakes
// this side's loop thread for nothing: the kernel signals the freed buffer
// space to every watcher of the socket.  Only a write that finds the
// socket's buffer full watches for writability, through a second descriptor
// of the same socket, until it has written everything.
//
// Small messages are gathered and sent together once the loop has nothing
// else to do, so that the messages one turn of the loop makes for a peer (an
// event's call and the previous event's Finish, say) take one system call
// and wake the peer once.  Large ones go out from their own buffers, after
// what was gathered before them.
class SocketStream final : public kj::AsyncIoStream {
 public:
  SocketStream(kj::UnixEventPort& port, int fd)
      : port_(port), fd_(fd), readable_(port, fd, kj::UnixEventPort::FdObserver::OBSERVE_READ) {
    watch_ = watch_readable().eagerlyEvaluate([this](kj::Exception&& e) {
      KJ_IF_MAYBE(r, reader_) {
        (*r)->reject(kj::cp(e));
        reader_ = nullptr;
      }
      read_failed_ = kj::mv(e);
    });
  }

  kj::Promise<size_t> tryRead(void* buffer, size_t minBytes, size_t maxBytes) override {
    return read_some(static_cast<kj::byte*>(buffer), minBytes, maxBytes, 0);
  }
  kj::Promise<void> write(const void* buffer, size_t size) override {
    kj::ArrayPtr<const kj::byte> piece(static_cast<const kj::byte*>(buffer), size);
    return write(kj::arrayPtr(&piece, 1));
  }
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    KJ_IF_MAYBE(e, failed_) { return kj::cp(*e); }
    size_t total = 0;
    for (auto& p : pieces) total += p.size();
    if (total <= kGatherBytes) {
      for (auto& p : pieces) pending_.insert(pending_.end(), p.begin(), p.end());
      schedule_flush();
      return kj::READY_NOW;
    }
    if (flushing_) {
      // Whatever was gathered goes first.  The caller keeps `pieces` until
      // the returned promise ends.
      auto paf = kj::newPromiseAndFulfiller<void>();
      flushed_waiters_.add(kj::mv(paf.fulfiller));
      return paf.promise.then([this, pieces] { return write(pieces); });
    }
    auto iov = kj::heapArrayBuilder<iovec>(pieces.size());
    for (auto& p : pieces)
      if (p.size()) iov.add(iovec{const_cast<kj::byte*>(p.begin()), p.size()});
    return write_rest(iov.finish(), 0);
  }
  kj::Promise<void> whenWriteDisconnected() override { return readable_.whenWriteDisconnected(); }
  void shutdownWrite() override {
    // After what is gathered, if anything is.
    if (flushing_)
      shutdown_after_flush_ = true;
    else
      ::shutdown(fd_, SHUT_WR);
  }
  void abortRead() override { ::shutdown(fd_, SHUT_RD); }
  kj::Maybe<int> getFd() const override { return fd_.get(); }

 private:
  static constexpr size_t kGatherBytes = 64 * 1024;

  void schedule_flush() {
    if (flushing_) return;
    flushing_ = true;
    flush_ = kj::evalLast([this] { return flush_pending(); }).eagerlyEvaluate([this](kj::Exception&& e) {
      fail(kj::mv(e));
    });
  }

  // Sends what is gathered, and what is gathered meanwhile, until nothing is.
  kj::Promise<void> flush_pending() {
    if (pending_.empty()) {
      flushing_ = false;
      if (shutdown_after_flush_) ::shutdown(fd_, SHUT_WR);
      for (auto& w : flushed_waiters_) w->fulfill();
      flushed_waiters_.clear();
      return kj::READY_NOW;
    }
    auto batch = kj::heap<std::vector<kj::byte>>();
    batch->swap(pending_);
    auto iov = kj::heapArray<iovec>(1);
    iov[0] = iovec{batch->data(), batch->size()};
    return write_rest(kj::mv(iov), 0).attach(kj::mv(batch)).then([this] { return flush_pending(); });
  }

  void fail(kj::Exception&& e) {
    flushing_ = false;
    pending_.clear();
    for (auto& w : flushed_waiters_) w->reject(kj::cp(e));
    flushed_waiters_.clear();
    failed_ = kj::mv(e);
  }

  // Reads only while something may have arrived since the socket was last
  // found empty: a read that found it empty, or gave fewer bytes than asked
  // for while the peer had not yet ended its side, emptied it, and from then
  // on the edges its watch reports say when more came.  So a message that
  // fits in one read costs one system call, not a second one that finds
  // nothing (Cap'n Proto reads the next message as soon as it has one).
  kj::Promise<size_t> read_some(kj::byte* out, size_t minBytes, size_t maxBytes, size_t done) {
    while (maybe_readable_) {
      ssize_t n = ::recv(fd_, out, maxBytes, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        maybe_readable_ = false;
        break;
      }
      if (n < 0) return KJ_EXCEPTION(DISCONNECTED, "socket read failed", errno);
      if (n == 0) return done;  // the end of the stream
      done += n;
      // It gave all it had, and no end of the stream was seen with it (an
      // end that came before the read gives no further edge).
      if (size_t(n) < maxBytes && readable_.atEndHint() == kj::Maybe<bool>(false)) maybe_readable_ = false;
      if (size_t(n) >= minBytes) return done;
      out += n;
      minBytes -= n;
      maxBytes -= n;
    }
    KJ_IF_MAYBE(e, read_failed_) { return kj::cp(*e); }
    auto paf = kj::newPromiseAndFulfiller<void>();
    reader_ = kj::mv(paf.fulfiller);
    return paf.promise.then(
        [this, out, minBytes, maxBytes, done] { return read_some(out, minBytes, maxBytes, done); });
  }

  // Watches the socket for as long as the stream lives, so that no edge is
  // missed while no read waits.
  kj::Promise<void> watch_readable() {
    return readable_.whenBecomesReadable().then([this] {
      maybe_readable_ = true;
      KJ_IF_MAYBE(r, reader_) {
        (*r)->fulfill();
        reader_ = nullptr;
      }
      return watch_readable();
    });
  }

  kj::Promise<void> write_rest(kj::Array<iovec> iov, size_t first) {
    while (first < iov.size()) {
      msghdr m{};
      m.msg_iov = iov.begin() + first;
      m.msg_iovlen = std::min<size_t>(iov.size() - first, IOV_MAX);
      ssize_t n = ::sendmsg(fd_, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto& writable = watch_writable();
        return writable.whenBecomesWritable().then(
            [this, iov = kj::mv(iov), first]() mutable { return write_rest(kj::mv(iov), first); });
      }
      if (n < 0) return KJ_EXCEPTION(DISCONNECTED, "socket write failed", errno);
      for (size_t left = size_t(n); left > 0;) {
        if (left >= iov[first].iov_len) {
          left -= iov[first++].iov_len;
        } else {
          iov[first].iov_base = static_cast<kj::byte*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
          left = 0;
        }
      }
    }
    writable_ = nullptr;  // the socket's buffer had room at last: stop watching
    return kj::READY_NOW;
  }

  kj::UnixEventPort::FdObserver& watch_writable() {
    KJ_IF_MAYBE(w, writable_) { return **w; }
    if (write_fd_ == nullptr) write_fd_ = kj::AutoCloseFd(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (write_fd_ == nullptr) KJ_FAIL_SYSCALL("dup", errno);
    auto w = kj::heap<kj::UnixEventPort::FdObserver>(port_, write_fd_, kj::UnixEventPort::FdObserver::OBSERVE_WRITE);
    auto& ref = *w;
    writable_ = kj::mv(w);
    return ref;
  }

  kj::UnixEventPort& port_;
  kj::AutoCloseFd fd_;
  kj::AutoCloseFd write_fd_;  // opened on the first full buffer
  kj::UnixEventPort::FdObserver readable_;
  bool maybe_readable_ = true;                               // data may be waiting
  kj::Maybe<kj::Own<kj::PromiseFulfiller<void>>> reader_;    // a read waiting for data
  kj::Maybe<kj::Exception> read_failed_;                     // the watch failed
  kj::Promise<void> watch_ = nullptr;                        // after readable_: ends first
  kj::Maybe<kj::Own<kj::UnixEventPort::FdObserver>> writable_;
  std::vector<kj::byte> pending_;  // gathered small messages
  bool flushing_ = false;          // a flush is due or under way
  bool shutdown_after_flush_ = false;
  kj::Vector<kj::Own<kj::PromiseFulfiller<void>>> flushed_waiters_;  // large writes waiting for the flush
  kj::Maybe<kj::Exception> failed_;
  kj::Promise<void> flush_ = nullptr;
};

// A connected socket as a stream of the loop; the stream owns `fd`.
kj::Own<kj::AsyncIoStream> socket_stream(int fd) {
  return kj::heap<SocketStream>(Runtime::get().io().unixEventPort, fd);
}

// What the stream of a connection and its objects know of the peer.
struct PeerState;

// A connection's stream.  It reads ahead into a small buffer: Cap'n Proto
// asks for a message's first word and then for the rest, and each of those
// reads would otherwise be a system call of its own; reads as large as the
// buffer go straight through.  Large reads and writes go in pieces, each
// piece a sign that the calls between the two sides are making progress.
class ConnectionStream final : public kj::AsyncIoStream {
 public:
  ConnectionStream(kj::Own<kj::AsyncIoStream> inner, std::shared_ptr<PeerState> peer)
      : inner_(kj::mv(inner)), peer_(std::move(peer)) {}

  kj::Promise<size_t> tryRead(void* buffer, size_t minBytes, size_t maxBytes) override {
    auto* out = static_cast<kj::byte*>(buffer);
    size_t taken = take(out, maxBytes);
    if (taken >= minBytes) return taken;
    out += taken;
    minBytes -= taken;
    maxBytes -= taken;
    if (minBytes > kPieceBytes) return read_pieces(out, minBytes, taken);
    if (maxBytes >= sizeof buffer_)
      return inner_->tryRead(out, minBytes, maxBytes).then([taken](size_t got) { return taken + got; });
    return inner_->tryRead(buffer_, minBytes, sizeof buffer_).then([this, out, maxBytes, taken](size_t got) {
      begin_ = 0;
      end_ = got;
      return taken + take(out, maxBytes);  // fewer than asked only at the end of the stream
    });
  }
  kj::Promise<void> write(const void* buffer, size_t size) override {
    if (size <= kPieceBytes) return inner_->write(buffer, size);
    // The pieces' list must outlive the writes.
    auto piece = kj::heap<kj::ArrayPtr<const kj::byte>>(static_cast<const kj::byte*>(buffer), size);
    kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces(piece.get(), 1);
    return write_pieces(pieces, 0, 0).attach(kj::mv(piece));
  }
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    size_t total = 0;
    for (auto& p : pieces) total += p.size();
    if (total <= kPieceBytes) return inner_->write(pieces);
    return write_pieces(pieces, 0, 0);
  }
  kj::Promise<void> whenWriteDisconnected() override { return inner_->whenWriteDisconnected(); }
  void shutdownWrite() override { inner_->shutdownWrite(); }
  void abortRead() override { inner_->abortRead(); }
  kj::Maybe<int> getFd() const override { return inner_->getFd(); }

 private:
  static constexpr size_t kPieceBytes = size_t(1) << 20;

  size_t take(kj::byte* out, size_t maxBytes) {
    size_t n = kj::min(maxBytes, end_ - begin_);
    if (n) std::memcpy(out, buffer_ + begin_, n);
    begin_ += n;
    return n;
  }

  // Reads exactly `left` bytes (fewer only at the end of the stream).
  kj::Promise<size_t> read_pieces(kj::byte* out, size_t left, size_t done) {
    const size_t n = kj::min(left, kPieceBytes);
    return inner_->tryRead(out, n, n).then([this, out, left, done, n](size_t got) -> kj::Promise<size_t> {
      note_progress();
      if (got < n || got == left) return done + got;
      return read_pieces(out + got, left - got, done + got);
    });
  }

  // Writes `pieces` from byte `offset` of piece `first` on, a piece of the
  // stream at a time.
  kj::Promise<void> write_pieces(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces, size_t first,
                                 size_t offset) {
    kj::Vector<kj::ArrayPtr<const kj::byte>> part;
    size_t room = kPieceBytes;
    while (first < pieces.size() && room > 0) {
      auto p = pieces[first].slice(offset, pieces[first].size());
      const size_t n = kj::min(room, p.size());
      if (n) part.add(p.slice(0, n));
      room -= n;
      if (n == p.size()) {
        ++first;
        offset = 0;
      } else {
        offset += n;
      }
    }
    if (part.empty()) return kj::READY_NOW;
    auto chunk = part.releaseAsArray();
    auto sent = inner_->write(chunk);
    return sent.attach(kj::mv(chunk)).then([this, pieces, first, offset] {
      note_progress();
      return write_pieces(pieces, first, offset);
    });
  }

  void note_progress();

  kj::Own<kj::AsyncIoStream> inner_;
  std::shared_ptr<PeerState> peer_;
  kj::byte buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

// What a connection accepts from its peer once the peer passed the launch or
// access check: a message as large as the largest one this side would send,
// with room for the RPC layer's own words.
constexpr std::size_t kMaxReceivedBytes = kMaxRemoteMessageBytes + (std::size_t(1) << 20);
// Before that, only what activation and the proof of an account take.
constexpr std::size_t kUncheckedMessageBytes = 64 * 1024;
// The bytes of large messages the process receives or holds at once, over
// every connection: the largest message and room besides.  A message that
// would go beyond waits (its sender with it) until earlier ones are freed.
constexpr std::size_t kLargeMessageBudget = kMaxReceivedBytes + (std::size_t(256) << 20);
// A large message, once its size is known, must arrive within this time and
// a second per this many bytes, so that a stalled sender does not hold the
// budget from everyone else.
constexpr auto kLargeMessageTime = 60 * kj::SECONDS;
constexpr std::size_t kLargeMessageBytesPerSecond = std::size_t(2) << 20;
// Segments a message may have (Cap'n Proto's own writer makes a few).
constexpr std::uint32_t kMaxSegments = 512;

capnp::ReaderOptions receive_options() {
  capnp::ReaderOptions o;
  o.traversalLimitInWords = kMaxReceivedBytes / sizeof(capnp::word);
  return o;
}

// The CPU time a thread has used, in nanoseconds; -1 when it cannot be read.
std::int64_t cpu_ns(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return -1;
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What the stream of a connection and its objects know of the peer.
struct PeerState {
  // The peer passed a launch or access check: large messages may come.
  std::atomic<bool> checked{false};
  // Objects of this process the peer holds, and activations under way.
  std::atomic<int> objects{0};
  std::atomic<int> activations{0};
  // When the last message began or ended (steady clock, nanoseconds).
  std::atomic<std::int64_t> last_message{0};
  void note_message() { last_message = steady_ns(); }

  // The last sign of progress of the calls between the two sides: a piece
  // of a large message written or read, a progress note from the peer.
  std::atomic<std::int64_t> last_progress{0};
  void note_progress() { last_progress = steady_ns(); }

  // Server side: the peer reads progress notes.
  std::atomic<bool> wants_notes{false};
  // Server side: the peer's work in hand (calls queued or being served, a
  // large message being read or waiting for the budget), and of it what
  // waits for other work (queued calls, messages waiting for the budget).
  std::atomic<int> in_hand{0};
  std::atomic<int> waiting{0};

  // A thread serving one of the peer's calls, and its CPU time at the last
  // look (none before the first).
  struct Thread {
    clockid_t clock = clockid_t(-1);
    std::int64_t cpu = -1;
  };
  // Registers the current thread as serving one of the peer's calls, for as
  // long as it does.
  class Serving {
   public:
    explicit Serving(PeerState& peer) : peer_(peer) {
      // The thread's CPU clock, found once per thread.
      thread_local clockid_t own = [] {
        clockid_t c;
        return ::pthread_getcpuclockid(::pthread_self(), &c) == 0 ? c : clockid_t(-1);
      }();
      thread_.clock = own;
      std::lock_guard lock(peer_.mutex_);
      peer_.serving_.push_back(&thread_);
    }
    ~Serving() {
      std::lock_guard lock(peer_.mutex_);
      peer_.serving_.erase(std::find(peer_.serving_.begin(), peer_.serving_.end(), &thread_));
      ++peer_.served_;
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    PeerState& peer_;
    Thread thread_;
  };

  // Whether the peer's calls made progress since `since` (steady clock,
  // nanoseconds) and since the last look: a thread serving them used the
  // processor, a call ended, a piece of a large message moved.  Loop thread.
  bool progressed(std::int64_t since) {
    bool moved = last_progress.load() > since;
    std::lock_guard lock(mutex_);
    if (served_ != served_seen_) {
      served_seen_ = served_;
      moved = true;
    }
    for (Thread* t : serving_) {
      const std::int64_t now = t->clock == clockid_t(-1) ? -1 : cpu_ns(t->clock);
      if (now > t->cpu) {
        t->cpu = now;
        moved = true;
      }
    }
    return moved;
  }

 private:
  std::mutex mutex_;
  std::vector<Thread*> serving_;
  std::uint64_t served_ = 0, served_seen_ = 0;
};

void ConnectionStream::note_progress() { peer_->note_progress(); }

// The process's budget for large messages in flight.  A reservation is
// taken when a message's size is known, before its buffer is allocated, and
// given back when the message is freed; waiters are served in order.
class MessageBudget {
 public:
  static MessageBudget& get() {
    static auto* budget = new MessageBudget();
    return *budget;
  }

  class Reservation {
   public:
    explicit Reservation(std::size_t bytes) : bytes_(bytes) {}
    ~Reservation() { MessageBudget::get().release(bytes_); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

   private:
    std::size_t bytes_;
  };

  // Loop thread.  `bytes` is at most the budget.  `waits`: the reservation
  // waits for others to be given back.
  kj::Promise<kj::Own<Reservation>> reserve(std::size_t bytes, bool& waits) {
    std::lock_guard lock(mutex_);
    waits = !(waiting_.empty() && held_ + bytes <= kLargeMessageBudget);
    if (!waits) {
      held_ += bytes;
      return kj::heap<Reservation>(bytes);
    }
    auto paf = kj::newPromiseAndCrossThreadFulfiller<kj::Own<Reservation>>();
    waiting_.push_back(Waiter{bytes, kj::mv(paf.fulfiller)});
    return kj::mv(paf.promise);
  }

  // Counts `bytes` at once, beyond the budget if need be: memory that a
  // received message has already become (the arguments a served call holds).
  // Messages wait until it is given back.
  kj::Own<Reservation> hold(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ += bytes;
    return kj::heap<Reservation>(bytes);
  }

 private:
  struct Waiter {
    std::size_t bytes;
    kj::Own<kj::CrossThreadPromiseFulfiller<kj::Own<Reservation>>> fulfiller;
  };

  void release(std::size_t bytes) {
    std::vector<Waiter> granted;
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
      while (!waiting_.empty() && held_ + waiting_.front().bytes <= kLargeMessageBudget) {
        held_ += waiting_.front().bytes;
        granted.push_back(kj::mv(waiting_.front()));
        waiting_.pop_front();
      }
    }
    // A waiter that is gone (its connection closed) frees its grant at once.
    for (auto& w : granted) w.fulfiller->fulfill(kj::heap<Reservation>(w.bytes));
  }

  std::mutex mutex_;
  std::size_t held_ = 0;
  std::deque<Waiter> waiting_;
};

// Frees a buffer mapped on huge pages.
class HugeMappingDisposer final : public kj::ArrayDisposer {
  void disposeImpl(void* first, size_t elementSize, size_t, size_t capacity, void (*)(void*)) const override {
    platform::unmap_huge(first, elementSize * capacity);
  }
};
const HugeMappingDisposer kHugeMappingDisposer;

// Room for a message of `words`: a large one in a mapping of its own on huge
// pages, or on the heap when none can be had.
kj::Array<capnp::word> message_buffer(std::size_t words) {
  const std::size_t bytes = words * sizeof(capnp::word);
  if (bytes >= platform::kHugePageBytes)
    if (void* p = platform::map_huge(bytes))
      return kj::Array<capnp::word>(static_cast<capnp::word*>(p), words, kHugeMappingDisposer);
  return kj::heapArray<capnp::word>(words);
}

// Counts a piece of a peer's work as in hand for as long as it lives, and as
// waiting for other work until it starts.
class InHand {
 public:
  InHand(std::shared_ptr<PeerState> peer, bool waiting) : peer_(std::move(peer)), waiting_(waiting) {
    ++peer_->in_hand;
    if (waiting_) ++peer_->waiting;
  }
  ~InHand() {
    started();
    --peer_->in_hand;
  }
  InHand(const InHand&) = delete;
  InHand& operator=(const InHand&) = delete;
  void started() {
    if (waiting_) --peer_->waiting;
    waiting_ = false;
  }

 private:
  std::shared_ptr<PeerState> peer_;
  bool waiting_;
};

// A progress note: a message of no words (one segment, of size 0), which
// Cap'n Proto never sends (a message has at least its root pointer).
constexpr kj::byte kProgressNote[8] = {};

// Reads the messages of a connection itself, so that nothing is allocated
// on the peer's word: from a message's segment table it knows the size, and
// refuses one beyond what the peer may send (which ends the connection), or
// waits for the process's budget, before it makes room for it.  Writes go
// through Cap'n Proto's own stream, with the progress notes this side sends
// between its messages; the notes the peer sends are read here.
class GatedMessageStream final : public capnp::MessageStream {
 public:
  // `in_hand`: called when a large message of the peer begins to be read or
  // to wait for the budget (work of the peer in hand).
  GatedMessageStream(kj::AsyncIoStream& stream, std::shared_ptr<PeerState> peer, std::function<void()> in_hand)
      : stream_(stream), writer_(stream), peer_(std::move(peer)), in_hand_(std::move(in_hand)) {}

  kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> tryReadMessage(kj::ArrayPtr<kj::AutoCloseFd> fds,
                                                                      capnp::ReaderOptions options,
                                                                      kj::ArrayPtr<capnp::word> scratch) override {
    return stream_.tryRead(head_, sizeof head_, sizeof head_)
        .then([this, fds, options, scratch](size_t n) -> kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> {
          if (n == 0) return kj::Maybe<capnp::MessageReaderAndFds>(nullptr);
          if (n < sizeof head_) return KJ_EXCEPTION(DISCONNECTED, "the peer ended a message early");
          if (head_[0] == 0 && head_[1] == 0) {
            // A progress note: the peer works on a call of ours.  It is no
            // message of the peer's (nor activity of an idle one).
            peer_->note_progress();
            return tryReadMessage(fds, options, scratch);
          }
          peer_->note_message();
          const std::uint32_t count = head_[0] + 1;
          if (count == 0 || count > kMaxSegments) return KJ_EXCEPTION(FAILED, "bad segment count");
          auto sizes = kj::heapArray<std::uint32_t>(1 + (count & ~1u));
          sizes[0] = head_[1];
          auto rest = sizes.slice(1, sizes.size());
          return stream_.read(rest.begin(), rest.size() * sizeof(std::uint32_t))
              .then([this, options, count, sizes = kj::mv(sizes)]() mutable {
                std::uint64_t words = 0;
                for (std::uint32_t i = 0; i < count; ++i) words += sizes[i];
                return receive(options, kj::mv(sizes), count, words);
              });
        });
  }

  kj::Promise<void> writeMessage(kj::ArrayPtr<const int> fds,
                                 kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments) override {
    if (notes_writing_ == 0) return counted(writer_.writeMessage(fds, segments));
    return after_note().then([this, fds, segments] { return counted(writer_.writeMessage(fds, segments)); });
  }
  kj::Promise<void> writeMessages(
      kj::ArrayPtr<kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>>> messages) override {
    if (notes_writing_ == 0) return counted(writer_.writeMessages(messages));
    return after_note().then([this, messages] { return counted(writer_.writeMessages(messages)); });
  }
  kj::Maybe<int> getSendBufferSize() override { return writer_.getSendBufferSize(); }
  kj::Promise<void> end() override { return writer_.end(); }

  // Sends a progress note, unless a message is being written (which the
  // peer sees move) or a note is on its way.  Loop thread.
  void send_note() {
    if (writing_ > 0 || notes_writing_ > 0) return;
    ++notes_writing_;
    note_write_ = stream_.write(kProgressNote, sizeof kProgressNote)
                      .then([this] { note_written(); }, [this](kj::Exception&&) { note_written(); })
                      .eagerlyEvaluate(nullptr);
  }

 private:
  using Reservation = MessageBudget::Reservation;

  kj::Promise<void> counted(kj::Promise<void> write) {
    ++writing_;
    return write.attach(kj::defer([this] { --writing_; }));
  }
  kj::Promise<void> after_note() {
    auto paf = kj::newPromiseAndFulfiller<void>();
    note_waiters_.add(kj::mv(paf.fulfiller));
    return kj::mv(paf.promise);
  }
  void note_written() {
    --notes_writing_;
    for (auto& w : note_waiters_) w->fulfill();
    note_waiters_.clear();
  }

  kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> receive(capnp::ReaderOptions options,
                                                             kj::Array<std::uint32_t> sizes, std::uint32_t count,
                                                             std::uint64_t words) {
    const std::uint64_t bytes = words * sizeof(capnp::word);
    const std::size_t limit = peer_->checked ? kMaxReceivedBytes : kUncheckedMessageBytes;
    if (bytes > limit) return KJ_EXCEPTION(FAILED, "message larger than this peer may send", bytes, limit);
    if (bytes <= kUncheckedMessageBytes) return read_body(options, kj::mv(sizes), count, words, kj::Own<Reservation>());
    bool waits = false;
    auto reserved = MessageBudget::get().reserve(bytes, waits);
    auto in_hand = std::make_shared<InHand>(peer_, waits);
    in_hand_();
    return reserved.then(
        [this, options, sizes = kj::mv(sizes), count, words, in_hand](kj::Own<Reservation> r) mutable {
          in_hand->started();
          return read_body(options, kj::mv(sizes), count, words, kj::mv(r)).attach(kj::mv(in_hand));
        });
  }

  kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> read_body(capnp::ReaderOptions options,
                                                               kj::Array<std::uint32_t> sizes, std::uint32_t count,
                                                               std::uint64_t words, kj::Own<Reservation> held) {
    auto buffer = message_buffer(words);
    kj::byte* at = reinterpret_cast<kj::byte*>(buffer.begin());
    const std::size_t bytes = words * sizeof(capnp::word);
    kj::Promise<void> body = stream_.read(at, bytes);
    if (held)
      body = Runtime::get().io().provider->getTimer().timeoutAfter(
          kLargeMessageTime + bytes / kLargeMessageBytesPerSecond * kj::SECONDS, kj::mv(body));
    return body.then([this, options, sizes = kj::mv(sizes), count, buffer = kj::mv(buffer), held = kj::mv(held)]() mutable {
          peer_->note_message();
          auto segments = kj::heapArray<kj::ArrayPtr<const capnp::word>>(count);
          const capnp::word* at = buffer.begin();
          for (std::uint32_t i = 0; i < count; ++i) {
            segments[i] = kj::arrayPtr(at, sizes[i]);
            at += sizes[i];
          }
          kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> view = segments;
          kj::Own<capnp::MessageReader> reader = kj::heap<capnp::SegmentArrayMessageReader>(view, options)
                                                     .attach(kj::mv(segments), kj::mv(buffer), kj::mv(held));
          return kj::Maybe<capnp::MessageReaderAndFds>(capnp::MessageReaderAndFds{kj::mv(reader), nullptr});
        });
  }

  kj::AsyncIoStream& stream_;
  capnp::AsyncIoMessageStream writer_;
  std::shared_ptr<PeerState> peer_;
  std::function<void()> in_hand_;
  std::uint32_t head_[2] = {0, 0};  // a message's segment count less one, and its first segment's size
  int writing_ = 0;                 // messages being written
  int notes_writing_ = 0;           // a note being written
  kj::Vector<kj::Own<kj::PromiseFulfiller<void>>> note_waiters_;  // messages waiting for the note
  kj::Promise<void> note_write_ = nullptr;
};

// Marks a connection as having work of its peer in hand: it is looked at for
// progress notes (loop thread).
void note_in_hand(const std::shared_ptr<Connection>& conn);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(kj::Own<kj::AsyncIoStream> stream, int fd, CallerIdentity peer, bool server_side)
      : stream_(kj::heap<ConnectionStream>(kj::mv(stream), state_)), fd_(fd), peer_(std::move(peer)) {
    // This process's own connections go to the server it chose: what comes
    // back is the answer to its own calls.
    state_->checked = !server_side;
    state_->note_message();
    messages_ = kj::heap<GatedMessageStream>(*stream_, state_, [this] {
      if (auto self = weak_from_this().lock()) note_in_hand(self);
    });
    network_ = kj::heap<capnp::TwoPartyVatNetwork>(
        *messages_, server_side ? capnp::rpc::twoparty::Side::SERVER : capnp::rpc::twoparty::Side::CLIENT,
        receive_options());
  }
  ~Connection() {
    if (queue_) DispatchThreads::get().finish(queue_);
  }

  void start_server(capnp::Capability::Client bootstrap) {
    rpc_ = kj::heap<capnp::RpcSystem<capnp::rpc::twoparty::VatId>>(capnp::makeRpcServer(*network_, kj::mv(bootstrap)));
  }
  void start_client() {
    rpc_ = kj::heap<capnp::RpcSystem<capnp::rpc::twoparty::VatId>>(capnp::makeRpcClient(*network_));
    capnp::word scratch[4];
    memset(scratch, 0, sizeof(scratch));
    capnp::MallocMessageBuilder message(scratch);
    auto vat = message.getRoot<capnp::rpc::twoparty::VatId>();
    vat.setSide(capnp::rpc::twoparty::Side::SERVER);
    activator_ = kj::heap<wire::Activator::Client>(rpc_->bootstrap(vat).castAs<wire::Activator>());
    // This side reads progress notes.  A server that sends none (an older
    // one) refuses the request; its calls then have the plain deadline.
    notes_asked_ = activator_->progressNotesRequest().send().ignoreResult().eagerlyEvaluate([](kj::Exception&&) {});
  }
  wire::Activator::Client& activator() { return *activator_; }

  // Watches for the end of the connection (loop thread).
  kj::Promise<void> on_disconnect() { return network_->onDisconnect(); }

  void mark_broken() {
    std::map<std::uint64_t, std::function<void()>> watchers;
    {
      std::lock_guard lock(mutex_);
      if (broken_) return;
      broken_ = true;
      watchers.swap(watchers_);
    }
    if (queue_) queue_->stop();
    for (auto& [id, w] : watchers) w();
  }

  // True once the loop has seen the connection end (no system call).
  bool known_broken() const { return broken_; }
  // True once the connection is known lost; also looks whether the peer has
  // hung up since, so that a dead server is reported before a call is sent.
  bool broken() {
    if (broken_) return true;
    pollfd p{fd_, POLLRDHUP, 0};
    if (fd_ >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      broken_ = true;
      return true;
    }
    return false;
  }

  std::uint64_t watch(std::function<void()> w) {
    std::lock_guard lock(mutex_);
    if (broken_) {
      Runtime::get().post(std::move(w));
      return 0;
    }
    std::uint64_t id = next_watch_++;
    watchers_[id] = std::move(w);
    return id;
  }
  void unwatch(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    watchers_.erase(id);
  }

  // The thread that serves this connection's incoming calls.
  std::shared_ptr<CallQueue> dispatch_queue() {
    std::lock_guard lock(mutex_);
    if (!queue_) {
      queue_ = std::make_shared<CallQueue>();
      DispatchThreads::get().start(queue_);
      if (broken_) queue_->stop();
    }
    return queue_;
  }

  const CallerIdentity& peer() const { return peer_; }
  // The account a remote peer has proved (loop thread, before its first
  // activation: no call is served yet, so no thread reads the identity).
  void set_peer(CallerIdentity peer) { peer_ = std::move(peer); }
  // The challenge a remote peer signs to prove its account; used once.
  std::vector<unsigned char>& challenge() { return challenge_; }

  // The peer asked for an object: it is a client, not a held socket.
  void mark_used() { used_ = true; }
  bool used() const { return used_; }
  const std::shared_ptr<PeerState>& state() const { return state_; }
  // The peer passed a launch or access check: it may send large messages,
  // and no longer counts among the callers not yet checked.
  void mark_checked() {
    if (state_->checked.exchange(true)) return;
    std::lock_guard lock(mutex_);
    unchecked_slot_ = nullptr;
  }
  bool checked() const { return state_->checked; }
  // A slot among the callers not yet checked, held until the check passes.
  void hold_until_checked(std::shared_ptr<void> slot) {
    std::lock_guard lock(mutex_);
    if (!state_->checked) unchecked_slot_ = std::move(slot);
  }
  // Ends the connection from this side (its end is then seen as usual).
  void hang_up() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  // Tells a peer that reads progress notes that its calls are making
  // progress (loop thread).
  void send_progress_note() {
    if (state_->wants_notes && !known_broken()) messages_->send_note();
  }

 private:
  std::shared_ptr<PeerState> state_ = std::make_shared<PeerState>();  // before the stream that notes progress in it
  kj::Own<kj::AsyncIoStream> stream_;
  int fd_;
  CallerIdentity peer_;
  std::shared_ptr<void> unchecked_slot_;
  kj::Own<GatedMessageStream> messages_;
  kj::Own<capnp::TwoPartyVatNetwork> network_;
  kj::Own<capnp::RpcSystem<capnp::rpc::twoparty::VatId>> rpc_;
  kj::Own<wire::Activator::Client> activator_;
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> used_{false};
  std::map<std::uint64_t, std::function<void()>> watchers_;
  std::uint64_t next_watch_ = 1;
  std::shared_ptr<CallQueue> queue_;
  std::vector<unsigned char> challenge_;
  kj::Promise<void> notes_asked_ = nullptr;
};

// How often the connections with work of their peers in hand are looked at
// for progress: a note goes to a peer whose calls progressed since the last
// look.  A caller's deadline is far longer (30 s by default).
constexpr auto kProgressLook = 200 * kj::MILLISECONDS;

namespace {

void look_for_progress();

void schedule_progress_look() {
  Runtime& rt = Runtime::get();
  rt.tasks().add(rt.io().provider->getTimer().afterDelay(kProgressLook).then([] { look_for_progress(); }));
}

// Each connection with work in hand gets a note when its own work
// progressed; one whose work waits for other work (its calls queued behind
// others, its message waiting for the budget) gets one when any work did.
void look_for_progress() {
  Runtime& rt = Runtime::get();
  const std::int64_t since = std::exchange(rt.last_progress_look, steady_ns());
  std::vector<std::pair<ConnectionPtr, bool>> busy;
  bool any = false;
  for (auto it = rt.in_hand.begin(); it != rt.in_hand.end();) {
    auto c = it->second.lock();
    if (!c || c->state()->in_hand <= 0) {
      it = rt.in_hand.erase(it);
      continue;
    }
    const bool own = c->state()->progressed(since);
    any = any || own;
    busy.emplace_back(std::move(c), own);
    ++it;
  }
  for (auto& [c, own] : busy)
    if (own || (any && c->state()->waiting > 0)) c->send_progress_note();
  rt.looking_for_progress = !rt.in_hand.empty();
  if (rt.looking_for_progress) schedule_progress_look();
}

}  // namespace

void note_in_hand(const std::shared_ptr<Connection>& conn) {
  Runtime& rt = Runtime::get();
  rt.in_hand.try_emplace(conn.get(), conn);
  if (rt.looking_for_progress) return;
  rt.looking_for_progress = true;
  rt.last_progress_look = steady_ns();
  schedule_progress_look();
}

namespace {

// Connections must be destroyed on the loop thread.
ConnectionPtr own_connection(Connection* c) {
  return ConnectionPtr(c, [](Connection* p) {
    Runtime& rt = Runtime::get();
    if (rt.on_loop_thread())
      delete p;
    else
      rt.post([p] { delete p; });
  });
}

// ---------------------------------------------------------------- marshaling

struct WireContext {
  ConnectionPtr conn;
  ExportContext exports;
};

// `dispatch`: `obj` is an IDispatch pointer (VT_DISPATCH), served as it is,
// so that an object with several dual interfaces is called through the one
// handed over.
kj::Own<wire::Dispatch::Client> export_object(IUnknown* obj, bool dispatch, const WireContext& ctx);
IDispatch* import_object(wire::Dispatch::Client cap, const ConnectionPtr& conn);

bool is_signed(VARTYPE t) {
  return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT || t == VT_BOOL || t == VT_ERROR;
}
bool is_unsigned(VARTYPE t) { return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT; }

LONGLONG signed_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_BOOL: return v.boolVal;
    case VT_I8: return v.llVal;
    default: return v.lVal;
  }
}

ULONGLONG unsigned_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI8: return v.ullVal;
    default: return v.ulVal;
  }
}

// Text travels as UTF-16LE, which is how this machine holds a BSTR.
static_assert(std::endian::native == std::endian::little);

// One Data holds less than 512 MiB: longer texts and byte arrays travel as a
// list of pieces of this size.
constexpr std::size_t kWirePiece = std::size_t(64) << 20;

// `bytes` as one Data when it fits in a piece, else as pieces.
template <class One, class Pieces>
void put_bytes(const BYTE* bytes, std::size_t n, One&& one, Pieces&& pieces) {
  // A large run lands in a fresh segment of the message: on huge pages, as
  // the receiving side's buffer.
  if (n <= kWirePiece) {
    auto d = one(n);
    platform::advise_huge_pages(d.begin(), n);
    if (n) std::memcpy(d.begin(), bytes, n);
    return;
  }
  auto list = pieces(static_cast<unsigned>((n + kWirePiece - 1) / kWirePiece));
  for (unsigned i = 0; i < list.size(); ++i) {
    std::size_t at = std::size_t(i) * kWirePiece, len = std::min(kWirePiece, n - at);
    auto d = list.init(i, static_cast<unsigned>(len));
    platform::advise_huge_pages(d.begin(), len);
    std::memcpy(d.begin(), bytes + at, len);
  }
}

// The pieces of a long text or byte array, each read from the message once:
// every read counts against the message's traversal limit, which is set from
// the largest message, so reading the pieces twice (for their size, then
// their bytes) would exceed it for the largest.
struct Pieces {
  std::vector<capnp::Data::Reader> parts;
  std::size_t size = 0;
  explicit Pieces(capnp::List<capnp::Data>::Reader list) {
    parts.reserve(list.size());
    for (auto p : list) {
      parts.push_back(p);
      size += p.size();
    }
  }
  void copy_to(BYTE* out) const {
    for (auto& p : parts) {
      if (p.size()) std::memcpy(out, p.begin(), p.size());
      out += p.size();
    }
  }
};

void put_text(wire::Variant::Builder b, BSTR s) {
  if (!s) {
    b.setNullText();
    return;
  }
  put_bytes(
      reinterpret_cast<const BYTE*>(s), std::size_t(SysStringLen(s)) * 2,
      [&](std::size_t n) { return b.initText(static_cast<unsigned>(n)); },
      [&](unsigned count) { return b.initLongText(count); });
}

BSTR get_text(capnp::Data::Reader d) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(d.begin()), static_cast<UINT>(d.size() / 2));
}

BSTR get_long_text(capnp::List<capnp::Data>::Reader list) {
  Pieces pieces(list);
  std::size_t bytes = pieces.size;
  BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(bytes / 2));
  if (!s) return nullptr;
  pieces.copy_to(reinterpret_cast<BYTE*>(s));  // an odd last byte lands on the terminator, which stays 0
  s[bytes / 2] = 0;
  return s;
}

// A text field as UTF-16LE; `init` makes the field of the given size.
template <class Setter>
void put_utf16(std::u16string_view s, Setter init) {
  auto d = init(static_cast<unsigned>(s.size() * 2));
  for (std::size_t i = 0; i < s.size(); ++i) {
    d[2 * i] = static_cast<BYTE>(s[i] & 0xFF);
    d[2 * i + 1] = static_cast<BYTE>(s[i] >> 8);
  }
}

std::u16string get_utf16(capnp::Data::Reader d) {
  std::u16string s(d.size() / 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
  return s;
}

// Text of an EXCEPINFO field (a null BSTR is empty).
template <class Setter>
void put_excep_text(BSTR s, Setter init) {
  put_utf16(std::u16string_view(s ? s : u"", s ? SysStringLen(s) : 0), init);
}

void put_type_desc(wire::TypeDesc::Builder b, const InterfaceDesc& d) {
  auto iid = guid_bytes(d.iid);
  b.setIid(kj::arrayPtr(iid.data(), iid.size()));
  put_utf16(d.name ? d.name : u"", [&](unsigned n) { return b.initName(n); });
  put_utf16(d.help ? d.help : u"", [&](unsigned n) { return b.initHelp(n); });
  b.setDispinterface(d.dispinterface);
  auto methods = b.initMethods(static_cast<unsigned>(d.methods.size()));
  for (unsigned i = 0; i < d.methods.size(); ++i) {
    const MethodDesc& m = d.methods[i];
    auto w = methods[i];
    w.setId(m.id);
    put_utf16(m.name ? m.name : u"", [&](unsigned n) { return w.initName(n); });
    put_utf16(m.help ? m.help : u"", [&](unsigned n) { return w.initHelp(n); });
    w.setResultVt(m.result_vt);
    auto params = w.initParams(static_cast<unsigned>(m.params.size()));
    for (unsigned k = 0; k < m.params.size(); ++k) {
      put_utf16(m.params[k].name ? m.params[k].name : u"", [&](unsigned n) { return params[k].initName(n); });
      params[k].setVt(m.params[k].vt);
      params[k].setFlags(m.params[k].flags);
    }
  }
}

std::shared_ptr<OwnedInterfaceDesc> get_type_desc(wire::TypeDesc::Reader r) {
  auto owned = std::make_shared<OwnedInterfaceDesc>();
  InterfaceDesc& d = owned->desc;
  guid_from_bytes(r.getIid(), d.iid);
  d.name = owned->keep(get_utf16(r.getName()));
  d.help = owned->keep(get_utf16(r.getHelp()));
  d.dispinterface = r.getDispinterface();
  for (auto m : r.getMethods()) {
    MethodDesc md{m.getId(), owned->keep(get_utf16(m.getName())), owned->keep(get_utf16(m.getHelp())), {},
                  m.getResultVt()};
    for (auto p : m.getParams()) md.params.push_back(ParamDesc{owned->keep(get_utf16(p.getName())), p.getVt(), p.getFlags()});
    d.methods.push_back(std::move(md));
  }
  return owned;
}

void put_excep_info(wire::ExcepInfo::Builder b, EXCEPINFO& ei) {
  // A deferred fill-in runs on the side that raised the exception.
  if (ei.pfnDeferredFillIn) {
    auto fill = reinterpret_cast<HRESULT (*)(EXCEPINFO*)>(ei.pfnDeferredFillIn);
    ei.pfnDeferredFillIn = nullptr;
    fill(&ei);
  }
  b.setCode(ei.wCode);
  put_excep_text(ei.bstrSource, [&](unsigned n) { return b.initSource(n); });
  put_excep_text(ei.bstrDescription, [&](unsigned n) { return b.initDescription(n); });
  put_excep_text(ei.bstrHelpFile, [&](unsigned n) { return b.initHelpFile(n); });
  b.setHelpContext(ei.dwHelpContext);
  b.setScode(ei.scode);
}

void get_excep_info(wire::ExcepInfo::Reader r, EXCEPINFO& ei) {
  // An empty text is no text, as the raiser most likely left it.
  auto text = [](capnp::Data::Reader d) { return d.size() ? get_text(d) : nullptr; };
  ei = EXCEPINFO{};
  ei.wCode = r.getCode();
  ei.bstrSource = text(r.getSource());
  ei.bstrDescription = text(r.getDescription());
  ei.bstrHelpFile = text(r.getHelpFile());
  ei.dwHelpContext = r.getHelpContext();
  ei.scode = r.getScode();
}

void clear_excep_info(EXCEPINFO& ei) {
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  ei = EXCEPINFO{};
}

// Bytes a value takes on the wire, at least: what decides whether a message
// may be sent before it is built.
std::size_t wire_bytes(const VARIANT& v);

std::size_t wire_bytes_of_array(const SAFEARRAY* sa) {
  if (!sa) return 0;
  std::size_t n = sa->rgsabound[0].cElements;
  if (sa->vt == VT_UI1 || sa->vt == VT_I1) return n;
  std::size_t total = n * sizeof(capnp::word) * 3;  // one Variant struct each
  if (sa->vt == VT_BSTR) {
    auto* strings = static_cast<BSTR*>(sa->pvData);
    for (std::size_t i = 0; i < n; ++i) total += std::size_t(SysStringLen(strings[i])) * 2;
  } else if (sa->vt == VT_VARIANT) {
    auto* values = static_cast<VARIANT*>(sa->pvData);
    for (std::size_t i = 0; i < n; ++i) total += wire_bytes(values[i]);
  }
  return total;
}

std::size_t wire_bytes(const VARIANT& v) {
  constexpr std::size_t kStruct = sizeof(capnp::word) * 3;
  VARTYPE base = v.vt & ~VT_BYREF;
  bool byref = v.vt & VT_BYREF;
  if (base == VT_VARIANT) return byref && v.pvarVal ? kStruct + wire_bytes(*v.pvarVal) : kStruct;
  if (base & VT_ARRAY) return kStruct + wire_bytes_of_array(byref ? (v.pparray ? *v.pparray : nullptr) : v.parray);
  if (base == VT_BSTR) {
    BSTR s = byref ? (v.pbstrVal ? *v.pbstrVal : nullptr) : v.bstrVal;
    return kStruct + std::size_t(SysStringLen(s)) * 2;
  }
  return kStruct;
}

// True when values of these sizes fit in one message.
bool fits_message(std::size_t bytes) { return bytes <= kMaxRemoteMessageBytes; }

template <class Values>
std::size_t wire_bytes_of(const Values& values, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += wire_bytes(values[i]);
  return total;
}

void put_value(wire::Variant::Builder b, const VARIANT& v, const WireContext& ctx);

void put_array(wire::Variant::Builder b, SAFEARRAY* sa, const WireContext& ctx) {
  if (!sa) {
    b.setNullArray();
    return;
  }
  auto a = b.initArray();
  a.setLowerBound(sa->rgsabound[0].lLbound);
  ULONG n = sa->rgsabound[0].cElements;
  auto* data = static_cast<BYTE*>(sa->pvData);
  if (sa->vt == VT_UI1 || sa->vt == VT_I1) {
    put_bytes(
        data, n, [&](std::size_t size) { return a.initBytes(static_cast<unsigned>(size)); },
        [&](unsigned count) { return a.initByteChunks(count); });
    return;
  }
  auto list = a.initElements(n);
  for (ULONG i = 0; i < n; ++i) {
    void* p = data + std::size_t(i) * sa->cbElements;
    if (sa->vt == VT_VARIANT) {
      put_value(list[i], *static_cast<VARIANT*>(p), ctx);
    } else {
      VARIANT e;
      VariantInit(&e);
      e.vt = sa->vt;
      std::memcpy(&e.llVal, p, sa->cbElements);
      put_value(list[i], e, ctx);
    }
  }
}

// A value (not by reference) onto the wire; objects are exported.
void put_value(wire::Variant::Builder b, const VARIANT& v, const WireContext& ctx) {
  b.setVt(v.vt);
  VARTYPE t = v.vt & VT_TYPEMASK;
  if (v.vt & VT_ARRAY) {
    put_array(b, v.parray, ctx);
  } else if (t == VT_EMPTY || t == VT_NULL) {
    b.setNone();
  } else if (is_signed(t)) {
    b.setInt(signed_value(v));
  } else if (is_unsigned(t)) {
    b.setUint(unsigned_value(v));
  } else if (t == VT_R4) {
    b.setReal(v.fltVal);
  } else if (t == VT_R8) {
    b.setReal(v.dblVal);
  } else if (t == VT_BSTR) {
    put_text(b, v.bstrVal);
  } else if (t == VT_DISPATCH || t == VT_UNKNOWN) {
    if (!v.punkVal) {
      b.setNullObject();
    } else if (auto cap = export_object(v.punkVal, t == VT_DISPATCH, ctx)) {
      b.setObject(kj::mv(*cap));
    } else {
      b.setNullObject();
    }
  } else {
    b.setNone();
  }
}

// A caller's argument onto the wire; a by-reference argument carries its
// current value.
void put_arg(wire::Variant::Builder b, const VARIANT& v, const WireContext& ctx) {
  if (!(v.vt & VT_BYREF)) {
    put_value(b, v, ctx);
    return;
  }
  VARTYPE base = v.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    b.setVt(v.vt);
    put_value(b.initVariant(), *v.pvarVal, ctx);
    return;
  }
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = base;
  if (base & VT_ARRAY)
    plain.parray = *v.pparray;
  else if (ULONG size = value_size(base))
    std::memcpy(&plain.llVal, v.byref, size);
  put_value(b, plain, ctx);
  b.setVt(v.vt);
}

HRESULT get_value(wire::Variant::Reader r, VARIANT& out, const ConnectionPtr& conn);

HRESULT get_array(wire::SafeArray::Reader a, VARTYPE et, VARIANT& out, const ConnectionPtr& conn) {
  bool bytes = et == VT_UI1 || et == VT_I1;
  std::optional<Pieces> pieces;
  if (bytes && a.hasByteChunks()) pieces.emplace(a.getByteChunks());
  capnp::Data::Reader one;
  capnp::List<wire::Variant>::Reader list;
  if (bytes && !pieces) one = a.getBytes();
  if (!bytes) list = a.getElements();
  ULONG n = bytes ? static_cast<ULONG>(pieces ? pieces->size : one.size()) : list.size();
  // Reading a malformed message throws: the array and the element on its way
  // in are freed on that path as on every other.
  std::unique_ptr<SAFEARRAY, decltype(&SafeArrayDestroy)> sa(SafeArrayCreateVector(et, a.getLowerBound(), n),
                                                             &SafeArrayDestroy);
  if (!sa) return E_OUTOFMEMORY;
  auto* data = static_cast<BYTE*>(sa->pvData);
  if (bytes) {
    if (pieces)
      pieces->copy_to(data);
    else if (n)
      std::memcpy(data, one.begin(), n);
  } else {
    for (ULONG i = 0; i < n; ++i) {
      CComVariant e;
      HRESULT hr = get_value(list[i], e, conn);
      if (SUCCEEDED(hr) && et != VT_VARIANT && e.vt != et) hr = VariantChangeType(&e, &e, 0, et);
      if (FAILED(hr)) return hr;
      void* p = data + std::size_t(i) * sa->cbElements;
      if (et == VT_VARIANT)
        *static_cast<VARIANT*>(p) = e;
      else
        std::memcpy(p, &e.llVal, sa->cbElements);
      VariantInit(&e);  // ownership moved into the array
    }
  }
  out.vt = VT_ARRAY | et;
  out.parray = sa.release();
  return S_OK;
}

// A value from the wire, owned by `out`; VT_BYREF is dropped (the caller
// knows it from the reader).
HRESULT get_value(wire::Variant::Reader r, VARIANT& out, const ConnectionPtr& conn) {
  VariantInit(&out);
  VARTYPE vt = r.getVt() & ~VT_BYREF;
  if (vt == VT_VARIANT) {
    if (r.which() != wire::Variant::VARIANT) return DISP_E_BADVARTYPE;
    return get_value(r.getVariant(), out, conn);
  }
  VARTYPE t = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) {
    if (r.which() == wire::Variant::NULL_ARRAY) {
      out.vt = vt;
      return S_OK;
    }
    if (r.which() != wire::Variant::ARRAY) return DISP_E_BADVARTYPE;
    return get_array(r.getArray(), t, out, conn);
  }
  switch (r.which()) {
    case wire::Variant::NONE:
      if (t != VT_EMPTY && t != VT_NULL) return DISP_E_BADVARTYPE;
      out.vt = t;
      return S_OK;
    case wire::Variant::INT: {
      if (!is_signed(t)) return DISP_E_BADVARTYPE;
      out.vt = t;
      LONGLONG x = r.getInt();
      switch (t) {
        case VT_I1: out.cVal = static_cast<CHAR>(x); break;
        case VT_I2: out.iVal = static_cast<SHORT>(x); break;
        case VT_BOOL: out.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_I8: out.llVal = x; break;
        default: out.lVal = static_cast<LONG>(x);
      }
      return S_OK;
    }
    case wire::Variant::UINT: {
      if (!is_unsigned(t)) return DISP_E_BADVARTYPE;
      out.vt = t;
      ULONGLONG x = r.getUint();
      switch (t) {
        case VT_UI1: out.bVal = static_cast<BYTE>(x); break;
        case VT_UI2: out.uiVal = static_cast<USHORT>(x); break;
        case VT_UI8: out.ullVal = x; break;
        default: out.ulVal = static_cast<ULONG>(x);
      }
      return S_OK;
    }
    case wire::Variant::REAL:
      if (t == VT_R4)
        out.fltVal = static_cast<FLOAT>(r.getReal());
      else if (t == VT_R8)
        out.dblVal = r.getReal();
      else
        return DISP_E_BADVARTYPE;
      out.vt = t;
      return S_OK;
    case wire::Variant::TEXT:
      if (t != VT_BSTR) return DISP_E_BADVARTYPE;
      out.vt = VT_BSTR;
      out.bstrVal = get_text(r.getText());
      return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    case wire::Variant::LONG_TEXT:
      if (t != VT_BSTR) return DISP_E_BADVARTYPE;
      out.vt = VT_BSTR;
      out.bstrVal = get_long_text(r.getLongText());
      return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    case wire::Variant::NULL_TEXT:
      if (t != VT_BSTR) return DISP_E_BADVARTYPE;
      out.vt = VT_BSTR;
      return S_OK;
    case wire::Variant::OBJECT:
      if (t != VT_DISPATCH && t != VT_UNKNOWN) return DISP_E_BADVARTYPE;
      out.vt = t;
      out.pdispVal = import_object(r.getObject(), conn);
      return S_OK;
    case wire::Variant::NULL_OBJECT:
      if (t != VT_DISPATCH && t != VT_UNKNOWN) return DISP_E_BADVARTYPE;
      out.vt = t;
      return S_OK;
    default: return DISP_E_BADVARTYPE;
  }
}

// Writes a returned by-reference value into the caller's argument.
void store_back(VARIANT& arg, VARIANT& value) {
  VARTYPE base = arg.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    VariantClear(arg.pvarVal);
    *arg.pvarVal = value;
    VariantInit(&value);
    return;
  }
  if (value.vt != base && FAILED(VariantChangeType(&value, &value, 0, base))) {
    VariantClear(&value);
    return;
  }
  if (base & VT_ARRAY) {
    SafeArrayDestroy(*arg.pparray);
    *arg.pparray = value.parray;
  } else {
    // Free what the old value owned, then move the new one in.
    VARIANT old;
    VariantInit(&old);
    old.vt = base;
    std::memcpy(&old.llVal, arg.byref, value_size(base));
    VariantClear(&old);
    std::memcpy(arg.byref, &value.llVal, value_size(base));
  }
  VariantInit(&value);
}

// ---------------------------------------------------------------- client proxy

constexpr std::size_t kMaxQueuedEvents = 100000;

class RemoteDispatch final : public IDispatch, public IVwAsyncSink {
 public:
  RemoteDispatch(ConnectionPtr conn, wire::Dispatch::Client cap)
      : conn_(std::move(conn)), cap_(kj::heap<wire::Dispatch::Client>(kj::mv(cap))) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) destroy();
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override;
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override;

  void PostInvoke(DISPID id, EventArgs args, std::function<void(HRESULT)> done) override;
  void OnDisconnect(std::function<void()> callback) override;

  // Loop thread only.
  wire::Dispatch::Client& cap() { return *cap_; }
  const ConnectionPtr& connection() const { return conn_; }

 private:
  struct Event {
    DISPID id;
    EventArgs args;
    std::function<void(HRESULT)> done;
  };

  void destroy() {
    if (watch_id_) conn_->unwatch(watch_id_);
    // The capability belongs to the loop thread.
    Runtime& rt = Runtime::get();
    if (rt.on_loop_thread()) {
      delete this;
    } else {
      rt.post([this] { delete this; });
    }
  }
  void send_next_event();  // loop thread
  // The object's description, asked once: S_OK, or why there is none.
  HRESULT type_desc(std::shared_ptr<OwnedInterfaceDesc>& out);

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<OwnedInterfaceDesc> type_desc_;  // under mutex_
  ConnectionPtr conn_;
  kj::Own<wire::Dispatch::Client> cap_;
  std::mutex mutex_;
  std::deque<Event> events_;
  bool sending_ = false;
  // The reply to the last event sent, kept until the next one goes out
  // (loop thread): dropping a reply sends the call's Finish to the client.
  kj::Own<capnp::Response<wire::Dispatch::InvokeResults>> last_reply_;
  std::uint64_t watch_id_ = 0;
};

// IConnectionPointContainer / IConnectionPoint of a remote object, over their
// dispatch forms.
class RemoteConnectionPoint final : public ComObject<RemoteConnectionPoint, IConnectionPoint> {
 public:
  explicit RemoteConnectionPoint(CComPtr<IVwConnectionPoint> cp) : cp_(std::move(cp)) {}
  HRESULT GetConnectionInterface(IID* piid) override {
    if (!piid) return E_POINTER;
    CComBSTR text;
    HRESULT hr = cp_->GetConnectionInterface(&text);
    if (FAILED(hr)) return hr;
    return guid_from_text(text.view(), *piid) ? S_OK : E_UNEXPECTED;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return cp_->Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return cp_->Unadvise(cookie); }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  CComPtr<IVwConnectionPoint> cp_;
};

class RemoteConnectionPointContainer final
    : public ComObject<RemoteConnectionPointContainer, IConnectionPointContainer> {
 public:
  explicit RemoteConnectionPointContainer(CComPtr<IVwConnectionPointContainer> c) : c_(std::move(c)) {}
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    CComBSTR text(guid_to_text(riid));
    CComPtr<IVwConnectionPoint> cp;
    HRESULT hr = c_->FindConnectionPoint(text, &cp);
    if (FAILED(hr)) return hr;
    if (!cp) return E_UNEXPECTED;
    *ppCP = new RemoteConnectionPoint(cp);
    return S_OK;
  }

 private:
  CComPtr<IVwConnectionPointContainer> c_;
};

// The progress of the calls over a connection, by which their deadlines count.
ProgressClock progress_of(const ConnectionPtr& conn) {
  return ProgressClock(conn->state(), &conn->state()->last_progress);
}

HRESULT remote_query(RemoteDispatch* self, REFIID riid, IDispatch** out) {
  *out = nullptr;
  if (self->connection()->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  auto found = std::make_shared<CComPtr<IDispatch>>();
  HRESULT hr = run_on_loop(
      [self, riid, found, conn = self->connection()]() -> kj::Promise<HRESULT> {
        auto req = self->cap().queryInterfaceRequest();
        auto b = guid_bytes(riid);
        req.setIid(kj::arrayPtr(b.data(), b.size()));
        return req.send().then([found, conn](capnp::Response<wire::Dispatch::QueryInterfaceResults>&& r) {
          HRESULT hr = r.getHr();
          if (SUCCEEDED(hr) && r.hasObject()) found->Attach(import_object(r.getObject(), conn));
          return hr;
        });
      },
      CoGetCallTimeout(), progress_of(self->connection()));
  if (SUCCEEDED(hr) && !*found) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) *out = found->Detach();
  return hr;
}

HRESULT RemoteDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVwRemoteObject) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (riid == IID_IVwAsyncSink) {
    *ppv = static_cast<IVwAsyncSink*>(this);
  } else if (riid == IID_IConnectionPointContainer || riid == IID_IConnectionPoint) {
    bool container = riid == IID_IConnectionPointContainer;
    CComPtr<IDispatch> remote;
    HRESULT hr = remote_query(this, container ? IVwConnectionPointContainer::iid : IVwConnectionPoint::iid, &remote.p);
    // A lost server and a refused caller are told as such; any other failure
    // means the object has no connection points.
    if (FAILED(hr))
      return hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == E_ACCESSDENIED ? hr
                                                                                                      : E_NOINTERFACE;
    if (container) {
      CComPtr<IVwConnectionPointContainer> typed;
      proxy_for(remote, IVwConnectionPointContainer::iid, reinterpret_cast<void**>(&typed.p));
      *ppv = static_cast<IConnectionPointContainer*>(new RemoteConnectionPointContainer(typed));
    } else {
      CComPtr<IVwConnectionPoint> typed;
      proxy_for(remote, IVwConnectionPoint::iid, reinterpret_cast<void**>(&typed.p));
      *ppv = static_cast<IConnectionPoint*>(new RemoteConnectionPoint(typed));
    }
    return S_OK;
  } else {
    CComPtr<IDispatch> remote;
    HRESULT hr = remote_query(this, riid, &remote.p);
    if (FAILED(hr)) return hr;
    // Described interfaces get their typed proxy; dispinterfaces and others
    // are the dispatch proxy itself.
    if (const InterfaceDesc* d = find_interface(riid); d && !d->dispinterface) {
      *ppv = d->make_proxy(remote);
      return S_OK;
    }
    *ppv = remote.Detach();
    return S_OK;
  }
  AddRef();
  return S_OK;
}

HRESULT RemoteDispatch::type_desc(std::shared_ptr<OwnedInterfaceDesc>& out) {
  {
    std::lock_guard lock(mutex_);
    if (type_desc_) {
      out = type_desc_;
      return S_OK;
    }
  }
  if (conn_->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  auto found = std::make_shared<std::shared_ptr<OwnedInterfaceDesc>>();
  HRESULT hr = run_on_loop(
      [this, found]() -> kj::Promise<HRESULT> {
        return cap().getTypeInfoRequest().send().then(
            [found](capnp::Response<wire::Dispatch::GetTypeInfoResults>&& r) {
              HRESULT hr = r.getHr();
              if (SUCCEEDED(hr) && r.hasInfo()) *found = get_type_desc(r.getInfo());
              return hr;
            });
      },
      CoGetCallTimeout(), progress_of(conn_));
  if (SUCCEEDED(hr) && !*found) hr = TYPE_E_ELEMENTNOTFOUND;
  if (FAILED(hr)) return hr;
  std::lock_guard lock(mutex_);
  if (!type_desc_) type_desc_ = *found;
  out = type_desc_;
  return S_OK;
}

HRESULT RemoteDispatch::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  std::shared_ptr<OwnedInterfaceDesc> desc;
  HRESULT hr = type_desc(desc);
  *n = SUCCEEDED(hr) ? 1 : 0;
  // An object without type information has none to count; a lost server is
  // told as such.
  return hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == RPC_E_TIMEOUT ? hr : S_OK;
}

HRESULT RemoteDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  std::shared_ptr<OwnedInterfaceDesc> desc;
  HRESULT hr = type_desc(desc);
  return FAILED(hr) ? hr : type_info_of(std::const_pointer_cast<const OwnedInterfaceDesc>(desc), info);
}

HRESULT RemoteDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (conn_->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  std::vector<std::u16string> copy;
  for (UINT i = 0; i < count; ++i) copy.emplace_back(names[i] ? names[i] : u"");
  auto found = std::make_shared<std::vector<DISPID>>();
  HRESULT hr = run_on_loop(
      [this, copy, found]() -> kj::Promise<HRESULT> {
        auto req = cap().getIdsOfNamesRequest();
        auto list = req.initNames(static_cast<unsigned>(copy.size()));
        for (std::size_t i = 0; i < copy.size(); ++i) {
          auto d = list.init(static_cast<unsigned>(i), static_cast<unsigned>(copy[i].size() * 2));
          for (std::size_t k = 0; k < copy[i].size(); ++k) {
            d[2 * k] = static_cast<BYTE>(copy[i][k] & 0xFF);
            d[2 * k + 1] = static_cast<BYTE>(copy[i][k] >> 8);
          }
        }
        return req.send().then([found](capnp::Response<wire::Dispatch::GetIdsOfNamesResults>&& r) {
          for (auto id : r.getIds()) found->push_back(id);
          return static_cast<HRESULT>(r.getHr());
        });
      },
      CoGetCallTimeout(), progress_of(conn_));
  for (UINT i = 0; i < count; ++i) ids[i] = i < found->size() ? (*found)[i] : DISPID_UNKNOWN;
  return hr;
}

HRESULT RemoteDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                               EXCEPINFO* excepInfo, UINT* argErr) {
  if (conn_->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  if (dp && dp->cNamedArgs) return DISP_E_NONAMEDARGS;
  struct Reply {
    CComVariant result;
    std::vector<CComVariant> byref;
    std::vector<bool> has_byref;
    UINT arg_err = 0;
    EXCEPINFO excep{};
    ~Reply() { clear_excep_info(excep); }
  };
  auto reply = std::make_shared<Reply>();
  UINT n = dp ? dp->cArgs : 0;
  if (n && !fits_message(wire_bytes_of(dp->rgvarg, n))) return RPC_E_MESSAGE_TOO_LARGE_HR;
  WireContext ctx{conn_, ExportContext{current_apartment()}};
  HRESULT hr = run_on_loop(
      [this, id, flags, dp, n, reply, ctx, want = result != nullptr]() -> kj::Promise<HRESULT> {
        auto req = cap().invokeRequest(message_size(n));
        req.setDispid(id);
        req.setFlags(flags);
        req.setWantResult(want);
        auto args = req.initArgs(n);
        for (UINT i = 0; i < n; ++i) put_arg(args[i], dp->rgvarg[i], ctx);
        return req.send().then([reply, n, conn = ctx.conn](capnp::Response<wire::Dispatch::InvokeResults>&& r) {
          HRESULT hr = r.getHr();
          reply->arg_err = r.getArgErr();
          if (hr == DISP_E_EXCEPTION && r.hasExcepInfo()) get_excep_info(r.getExcepInfo(), reply->excep);
          if (r.hasResult()) get_value(r.getResult(), reply->result, conn);
          auto byref = r.getByRef();
          reply->byref.resize(n);
          reply->has_byref.assign(n, false);
          for (UINT i = 0; i < n && i < byref.size(); ++i) {
            if (!(byref[i].getVt() & VT_BYREF)) continue;
            if (SUCCEEDED(get_value(byref[i], reply->byref[i], conn))) reply->has_byref[i] = true;
          }
          return hr;
        });
      },
      CoGetCallTimeout(), progress_of(conn_));
  if (hr == RPC_E_TIMEOUT || hr == RPC_S_CALL_FAILED_HR || hr == RPC_E_MESSAGE_TOO_LARGE_HR) return hr;
  // The caller's by-reference arguments take the returned values.
  for (UINT i = 0; i < n && i < reply->has_byref.size(); ++i)
    if (reply->has_byref[i] && (dp->rgvarg[i].vt & VT_BYREF)) store_back(dp->rgvarg[i], reply->byref[i]);
  if (result) {
    VariantClear(result);
    *result = reply->result.Detach();
  }
  if (argErr) *argErr = reply->arg_err;
  // The exception's texts belong to the caller now.
  if (hr == DISP_E_EXCEPTION && excepInfo) std::swap(*excepInfo, reply->excep);
  return hr;
}

void RemoteDispatch::PostInvoke(DISPID id, EventArgs args, std::function<void(HRESULT)> done) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // A client that stops reading does not make the server grow without end.
    if (events_.size() >= kMaxQueuedEvents) {
      if (done) done(RPC_E_CALL_REJECTED);
      return;
    }
    events_.push_back(Event{id, std::move(args), std::move(done)});
    if (!sending_) start = sending_ = true;
  }
  if (start) {
    AddRef();
    Runtime& rt = Runtime::get();
    if (rt.on_loop_thread())
      rt.step_last([this] { send_next_event(); });
    else
      post_after_reply([this] { Runtime::get().step_last([this] { send_next_event(); }); });
  }
}

// Sends the queued events one after the other: the sink sees them in order,
// and a slow sink holds up only its own queue.
void RemoteDispatch::send_next_event() {
  Event ev;
  {
    std::lock_guard lock(mutex_);
    // A lost client is known to the loop, which runs this: no need to ask
    // the socket once per event and sink.
    if (events_.empty() || conn_->known_broken()) {
      events_.clear();
      sending_ = false;
      Release();
      return;
    }
    ev = std::move(events_.front());
    events_.pop_front();
  }
  const std::vector<CComVariant>& values = *ev.args;
  if (!fits_message(wire_bytes_of(values, values.size()))) {
    if (ev.done) ev.done(RPC_E_MESSAGE_TOO_LARGE_HR);
    send_next_event();
    return;
  }
  WireContext ctx{conn_, {}};
  auto req = cap().invokeRequest(message_size(values.size()));
  req.setDispid(ev.id);
  req.setFlags(DISPATCH_METHOD);
  auto args = req.initArgs(static_cast<unsigned>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) put_value(args[static_cast<unsigned>(i)], values[i], ctx);
  Runtime& rt = Runtime::get();
  auto done = std::move(ev.done);
  auto sent = req.send();
  // The previous event's Finish follows this call, so that the client reads
  // both at once instead of waking once more for the Finish alone.
  last_reply_ = nullptr;
  rt.tasks().add(rt.awaited(sent.then(
                                    [this](capnp::Response<wire::Dispatch::InvokeResults>&& r) {
                                      HRESULT hr = r.getHr();
                                      last_reply_ = kj::heap(kj::mv(r));
                                      return hr;
                                    },
                                    [](kj::Exception&&) { return RPC_S_CALL_FAILED_HR; })
                                .exclusiveJoin(rt.io().provider->getTimer()
                                                   .afterDelay(CoGetCallTimeout() * kj::MILLISECONDS)
                                                   .then([] { return RPC_E_TIMEOUT; })))
                     .then([this, done](HRESULT hr) {
                       if (done) done(hr);
                       send_next_event();
                     }));
}

void RemoteDispatch::OnDisconnect(std::function<void()> callback) {
  std::uint64_t id = conn_->watch(std::move(callback));
  std::lock_guard lock(mutex_);
  watch_id_ = id;
}

IDispatch* import_object(wire::Dispatch::Client cap, const ConnectionPtr& conn) {
  return new RemoteDispatch(conn, kj::mv(cap));
}

// ---------------------------------------------------------------- server side

// The IDispatch that serves interface `iid` of an object, given the pointer
// it handed out for `iid`.  Described interfaces, IDispatch and the
// connection-point forms are dispatch interfaces: each is served through its
// own pointer, with its own dispatch ids, also when the object has several.
// Others are served through the object's IDispatch.
CComPtr<IDispatch> dispatch_of(IUnknown* itf, REFIID iid) {
  CComPtr<IDispatch> disp;
  if (iid == IID_IDispatch || iid == IVwConnectionPoint::iid || iid == IVwConnectionPointContainer::iid ||
      find_interface(iid)) {
    disp = static_cast<IDispatch*>(static_cast<void*>(itf));
  } else {
    itf->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp.p));
  }
  return disp;
}

class DispatchServer final : public wire::Dispatch::Server {
 public:
  // Every reference a client holds keeps the server process alive.
  DispatchServer(CComPtr<IDispatch> obj, std::weak_ptr<Connection> conn, ExportContext ctx)
      : obj_(std::move(obj)), conn_(std::move(conn)), ctx_(std::move(ctx)) {
    CoAddRefServerProcess();
    if (auto c = conn_.lock()) {
      peer_state_ = c->state();
      ++peer_state_->objects;
    }
  }
  ~DispatchServer() {
    if (peer_state_) --peer_state_->objects;
    CoReleaseServerProcess();
  }

  kj::Promise<void> invoke(InvokeContext context) override;
  kj::Promise<void> queryInterface(QueryInterfaceContext context) override;
  kj::Promise<void> getIdsOfNames(GetIdsOfNamesContext context) override;
  kj::Promise<void> getTypeInfo(GetTypeInfoContext context) override;

 private:
  ConnectionPtr connection() {
    auto c = conn_.lock();
    if (!c) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    return c;
  }
  std::shared_ptr<CallQueue> queue_for(const ConnectionPtr& c) {
    return ctx_.apartment ? ctx_.apartment : c->dispatch_queue();
  }

  CComPtr<IDispatch> obj_;
  std::weak_ptr<Connection> conn_;
  ExportContext ctx_;
  std::shared_ptr<PeerState> peer_state_;  // counts the objects the peer holds
};

// Runs `work` on the serving thread with the caller's identity and returns
// to the loop thread when it is done.  A call whose promise is dropped before
// its turn (its caller gave up on it and the call allows that, or the caller
// is gone) is dropped unrun; one that runs meanwhile runs to its end.  What
// the call left for after its reply (the events it raised) goes out either
// way.
kj::Promise<void> serve_on(const std::shared_ptr<CallQueue>& queue, const ConnectionPtr& conn,
                           std::function<void()> work) {
  auto paf = kj::newPromiseAndCrossThreadFulfiller<void>();
  // Fulfilled when dropped: the promise resolves also when the queue drops
  // the call unrun (connection gone).
  struct Fulfil {
    kj::Own<kj::CrossThreadPromiseFulfiller<void>> f;
    ~Fulfil() {
      if (f) f->fulfill();
    }
  };
  struct Served {
    std::atomic<bool> abandoned{false};  // nothing waits for the call any more
    std::atomic<bool> finished{false};   // the work has run
    std::atomic<bool> handed_over{false};
    // What the call left for the loop to do after its reply; written by the
    // serving thread, handed over once, by whoever sees the call both
    // finished and answered or abandoned.
    std::vector<std::function<void()>> after_reply;
    bool hand_over() { return !handed_over.exchange(true) && !after_reply.empty(); }
    void run_after_reply() {
      for (auto& f : after_reply) kj::runCatchingExceptions([&] { f(); });
      after_reply.clear();
    }
  };
  auto served = std::make_shared<Served>();
  auto fulfiller = std::make_shared<Fulfil>();
  fulfiller->f = kj::mv(paf.fulfiller);
  auto in_hand = std::make_shared<InHand>(conn->state(), true);
  note_in_hand(conn);
  queue->post([fulfiller, work = std::move(work), conn, served, in_hand]() mutable {
    if (served->abandoned) return;
    in_hand->started();
    auto* outer = std::exchange(t_after_reply, &served->after_reply);
    {
      PeerState::Serving serving(*conn->state());
      CallContextScope scope(&conn->peer());
      work();
    }
    t_after_reply = outer;
    served->finished = true;
    if (served->abandoned && served->hand_over()) Runtime::get().post([served] { served->run_after_reply(); });
    fulfiller.reset();
  });
  return Runtime::get()
      .awaited(kj::mv(paf.promise))
      .then([served] {
        if (!served->hand_over()) return;
        // The reply is not written yet: it is, in the turns that follow, and
        // the socket's flush of it is then asked for with evalLast after this
        // one, which kj runs first.  So the sends start once the reply has
        // gone out, whatever the number of sinks.
        Runtime::get().tasks().add(kj::evalLast([served] { served->run_after_reply(); }));
      })
      .attach(kj::defer([served] {
        served->abandoned = true;
        if (served->finished && served->hand_over()) Runtime::get().post([served] { served->run_after_reply(); });
      }));
}

kj::Promise<void> DispatchServer::invoke(InvokeContext context) {
  auto conn = connection();
  auto params = context.getParams();
  struct Job {
    DISPID id = 0;
    WORD flags = DISPATCH_METHOD;
    bool want_result = false;
    std::vector<CComVariant> storage;  // values of the arguments
    std::vector<VARIANT> args;         // DISPPARAMS form; by-reference ones point into storage
    CComVariant result;
    HRESULT hr = E_UNEXPECTED;
    UINT arg_err = 0;
    EXCEPINFO excep{};
    bool ran = false;
    ~Job() { clear_excep_info(excep); }
    std::shared_ptr<CallQueue> result_apartment;
    // Large arguments, and what the call makes of them, count against the
    // budget for large messages until the call is over.
    kj::Own<MessageBudget::Reservation> held;
  };
  auto job = std::make_shared<Job>();
  job->id = params.getDispid();
  job->flags = params.getFlags() ? params.getFlags() : DISPATCH_METHOD;
  job->want_result = params.getWantResult();
  auto list = params.getArgs();
  job->storage.resize(list.size());
  job->args.resize(list.size());
  HRESULT bad = S_OK;
  for (unsigned i = 0; i < list.size(); ++i) {
    HRESULT hr = get_value(list[i], job->storage[i], conn);
    if (FAILED(hr)) bad = hr;
    VARTYPE vt = list[i].getVt();
    VARIANT& a = job->args[i];
    VariantInit(&a);
    if (vt & VT_BYREF) {
      a.vt = vt;
      if ((vt & ~VT_BYREF) == VT_VARIANT)
        a.pvarVal = &job->storage[i];
      else
        a.byref = &job->storage[i].llVal;
      if ((vt & ~VT_BYREF) != VT_VARIANT) job->storage[i].vt = vt & ~VT_BYREF;
    } else {
      a = job->storage[i];  // borrowed
    }
  }
  if (FAILED(bad)) {
    context.getResults().setHr(bad);
    return kj::READY_NOW;
  }
  // A large call holds the budget with its arguments: its message was
  // counted until now, and what the call makes of them (a whole configuration
  // text, read into a model) is of their size again.  So the next large
  // message is read once the call is over, answered or dropped, and large
  // calls whose callers give up and call again do not pile up.
  if (std::size_t bytes = wire_bytes_of(job->storage, job->storage.size()); bytes > kUncheckedMessageBytes) {
    job->held = MessageBudget::get().hold(2 * bytes);
    conn->state()->note_progress();  // the copy took a while
  }
  // The arguments are copied out: the message that carried them (a whole
  // configuration text, say) need not stay while the call runs.
  context.releaseParams();
  // A call its caller gives up on (or whose caller is gone) is dropped if
  // it has not begun.
  context.allowCancellation();
  auto serve = [queue = queue_for(conn), job, obj = obj_, ctx = ctx_, conn] {
    return serve_on(queue, conn, [job, obj, ctx, conn] {
      HRESULT hr = check_access(AccessKind::Access, conn->peer(), ctx.appid, ctx.clsid);
      if (SUCCEEDED(hr)) {
        conn->mark_checked();
        DISPPARAMS dp{job->args.data(), nullptr, static_cast<UINT>(job->args.size()), 0};
        hr = obj->Invoke(job->id, GUID_NULL, 0, job->flags, &dp, job->want_result ? &job->result : nullptr,
                         &job->excep, &job->arg_err);
      }
      job->hr = hr;
      job->ran = true;
      job->result_apartment = current_apartment() ? current_apartment() : ctx.apartment;
    });
  };
  // A large call begins once the loop has handled what came in with it: the
  // Finish of a caller that gave up on the call while it travelled mostly
  // follows it closely, and the call is then dropped before it begins.
  kj::Promise<void> served = job->held ? kj::evalLast(kj::mv(serve)) : serve();
  auto ctx = ctx_;
  return served.then([context, job, conn, ctx]() mutable {
        if (!job->ran) throw KJ_EXCEPTION(DISCONNECTED, "call not served");
        std::size_t bytes = job->want_result ? wire_bytes(job->result) : 0;
        for (unsigned i = 0; i < job->args.size(); ++i)
          if (job->args[i].vt & VT_BYREF) bytes += wire_bytes(job->storage[i]);
        auto results = context.getResults(message_size(job->args.size() + 1));
        if (!fits_message(bytes)) {
          // The call ran, but what it gives back cannot travel.
          results.setHr(RPC_E_MESSAGE_TOO_LARGE_HR);
          return;
        }
        results.setHr(job->hr);
        results.setArgErr(job->arg_err);
        if (job->hr == DISP_E_EXCEPTION) put_excep_info(results.initExcepInfo(), job->excep);
        WireContext wc{conn, ExportContext{job->result_apartment, ctx.appid, ctx.clsid}};
        if (job->want_result) put_value(results.initResult(), job->result, wc);
        auto byref = results.initByRef(static_cast<unsigned>(job->args.size()));
        for (unsigned i = 0; i < job->args.size(); ++i) {
          VARTYPE vt = job->args[i].vt;
          if (!(vt & VT_BYREF)) {
            byref[i].setVt(VT_EMPTY);
            byref[i].setNone();
            continue;
          }
          if ((vt & ~VT_BYREF) == VT_VARIANT) {
            byref[i].setVt(vt);
            put_value(byref[i].initVariant(), job->storage[i], wc);
          } else {
            put_value(byref[i], job->storage[i], wc);
            byref[i].setVt(vt);
          }
        }
        // The values are in the message now; large ones need not be held twice.
        job->result.Clear();
        job->storage.clear();
        job->args.clear();
      });
}

kj::Promise<void> DispatchServer::queryInterface(QueryInterfaceContext context) {
  auto conn = connection();
  GUID iid;
  if (!guid_from_bytes(context.getParams().getIid(), iid)) {
    context.getResults().setHr(E_INVALIDARG);
    return kj::READY_NOW;
  }
  HRESULT hr = check_access(AccessKind::Access, conn->peer(), ctx_.appid, ctx_.clsid);
  auto results = context.getResults();
  if (FAILED(hr)) {
    results.setHr(hr);
    return kj::READY_NOW;
  }
  conn->mark_checked();
  CComPtr<IUnknown> itf;
  hr = obj_->QueryInterface(iid, reinterpret_cast<void**>(&itf.p));
  if (SUCCEEDED(hr)) {
    CComPtr<IDispatch> disp = dispatch_of(itf, iid);
    if (!disp) {
      hr = E_NOINTERFACE;
    } else {
      results.setObject(kj::heap<DispatchServer>(disp, conn, ctx_));
    }
  }
  results.setHr(hr);
  return kj::READY_NOW;
}

kj::Promise<void> DispatchServer::getIdsOfNames(GetIdsOfNamesContext context) {
  auto names = context.getParams().getNames();
  std::vector<BSTR> strings;
  for (auto n : names) strings.push_back(get_text(n));
  std::vector<DISPID> ids(strings.size(), DISPID_UNKNOWN);
  HRESULT hr = obj_->GetIDsOfNames(GUID_NULL, strings.data(), static_cast<UINT>(strings.size()), 0, ids.data());
  for (BSTR s : strings) SysFreeString(s);
  auto results = context.getResults();
  results.setHr(hr);
  auto list = results.initIds(static_cast<unsigned>(ids.size()));
  for (unsigned i = 0; i < ids.size(); ++i) list.set(i, ids[i]);
  return kj::READY_NOW;
}

kj::Promise<void> DispatchServer::getTypeInfo(GetTypeInfoContext context) {
  auto results = context.getResults();
  CComPtr<ITypeInfo> info;
  HRESULT hr = obj_->GetTypeInfo(0, 0, &info.p);
  std::shared_ptr<OwnedInterfaceDesc> desc;
  if (SUCCEEDED(hr)) hr = info ? description_of(info, desc) : TYPE_E_ELEMENTNOTFOUND;
  results.setHr(hr);
  if (SUCCEEDED(hr)) put_type_desc(results.initInfo(), desc->desc);
  return kj::READY_NOW;
}

kj::Own<wire::Dispatch::Client> export_object(IUnknown* obj, bool dispatch, const WireContext& ctx) {
  // A proxy passed on hands over its own capability.
  CComPtr<IUnknown> remote;
  if (SUCCEEDED(obj->QueryInterface(IID_IVwRemoteObject, reinterpret_cast<void**>(&remote.p)))) {
    auto* rd = static_cast<RemoteDispatch*>(static_cast<IDispatch*>(static_cast<void*>(remote.p)));
    return kj::heap<wire::Dispatch::Client>(rd->cap());
  }
  CComPtr<IDispatch> disp;
  if (dispatch)
    disp = static_cast<IDispatch*>(static_cast<void*>(obj));
  else if (FAILED(obj->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp.p))))
    return kj::Own<wire::Dispatch::Client>();
  return kj::heap<wire::Dispatch::Client>(kj::heap<DispatchServer>(disp, ctx.conn, ctx.exports));
}

// ---------------------------------------------------------------- activation

class ActivatorServer final : public wire::Activator::Server {
 public:
  explicit ActivatorServer(std::weak_ptr<Connection> conn) : conn_(std::move(conn)) {}

  kj::Promise<void> createInstance(CreateInstanceContext context) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    conn->mark_used();
    CLSID clsid;
    IID iid;
    auto params = context.getParams();
    if (!guid_from_bytes(params.getClsid(), clsid) || !guid_from_bytes(params.getIid(), iid)) {
      context.getResults().setHr(E_INVALIDARG);
      return kj::READY_NOW;
    }
    ClassLookup cls;
    if (!lookup_local_server_class(clsid, cls)) {
      context.getResults().setHr(REGDB_E_CLASSNOTREG);
      return kj::READY_NOW;
    }
    struct Job {
      HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
      CComPtr<IDispatch> obj;
      GUID appid = GUID_NULL;
    };
    auto job = std::make_shared<Job>();
    job->appid = appid_of_class(clsid);
    // No idle exit while the object is being made; none made once it began.
    if (!hold_server_for_activation()) {
      context.getResults().setHr(CO_E_SERVER_STOPPING);
      return kj::READY_NOW;
    }
    auto queue = cls.apartment ? cls.apartment : conn->dispatch_queue();
    // Under way, the activation keeps the connection from counting as idle.
    ++conn->state()->activations;
    return serve_on(queue, conn,
                    [job, cls, clsid, iid, conn] {
                      job->hr = check_access(AccessKind::Launch, conn->peer(), job->appid, clsid);
                      if (FAILED(job->hr)) return;
                      conn->mark_checked();
                      CComPtr<IUnknown> unk;
                      job->hr = cls.factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&unk.p));
                      if (SUCCEEDED(job->hr) && unk) job->obj = dispatch_of(unk, iid);
                      if (SUCCEEDED(job->hr) && !job->obj) job->hr = E_NOINTERFACE;
                      if (SUCCEEDED(job->hr) && cls.single_use) class_object_used(cls.cookie);
                    })
        .then([context, job, conn, cls, clsid]() mutable {
          auto results = context.getResults();
          results.setHr(job->hr);
          if (SUCCEEDED(job->hr) && job->obj)
            results.setObject(kj::heap<DispatchServer>(job->obj, conn, ExportContext{cls.apartment, job->appid, clsid}));
          job->obj.Release();
          CoReleaseServerProcess();
        })
        .attach(kj::defer([state = conn->state()] {
          state->note_message();
          --state->activations;
        }));
  }

  kj::Promise<void> challenge(ChallengeContext context) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    conn->challenge() = tls::random_bytes(32);
    auto& nonce = conn->challenge();
    context.getResults().setNonce(kj::arrayPtr(nonce.data(), nonce.size()));
    return kj::READY_NOW;
  }

  kj::Promise<void> progressNotes(ProgressNotesContext) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    conn->state()->wants_notes = true;
    return kj::READY_NOW;
  }

  kj::Promise<void> prove(ProveContext context) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    auto params = context.getParams();
    std::vector<unsigned char> nonce;
    nonce.swap(conn->challenge());  // a challenge answers one proof
    const CallerIdentity& peer = conn->peer();
    HRESULT hr = E_ACCESSDENIED;
    // Only a remote caller has an account to prove, and only before it has
    // asked for anything.
    if (peer.remote && peer.anonymous && !conn->used() && !nonce.empty()) {
      auto cert = params.getCertificate();
      auto sig = params.getSignature();
      std::string cert_pem(reinterpret_cast<const char*>(cert.begin()), cert.size());
      std::vector<unsigned char> signature(sig.begin(), sig.end());
      CallerIdentity proved;
      if (tls::verify(cert_pem, tls::proof_message(nonce, tls::machine_certificate()), signature) &&
          credentials::trusted_caller(cert_pem, peer.address, proved)) {
        conn->set_peer(std::move(proved));
        hr = S_OK;
      }
    }
    context.getResults().setHr(hr);
    return kj::READY_NOW;
  }

 private:
  std::weak_ptr<Connection> conn_;
};

std::shared_ptr<Connection> start_server_connection(kj::Own<kj::AsyncIoStream> stream, int fd, CallerIdentity peer) {
  Runtime& rt = Runtime::get();
  auto conn = own_connection(new Connection(kj::mv(stream), fd, std::move(peer), true));
  conn->start_server(kj::heap<ActivatorServer>(conn));
  rt.server_connections[conn.get()] = conn;
  Connection* key = conn.get();
  rt.tasks().add(conn->on_disconnect().then([key, &rt] {
    auto it = rt.server_connections.find(key);
    if (it == rt.server_connections.end()) return;
    auto c = it->second;
    rt.server_connections.erase(it);
    c->mark_broken();  // sinks of this client are dropped now
  }));
  return conn;
}

CallerIdentity peer_of_unix_socket(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return anonymous_identity("unix");
  std::vector<std::uint32_t> groups;
#ifdef SO_PEERGROUPS
  gid_t buf[256];
  socklen_t glen = sizeof buf;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, buf, &glen) == 0)
    for (socklen_t i = 0; i < glen / sizeof(gid_t); ++i) groups.push_back(buf[i]);
#endif
  return local_identity(cred.uid, cred.gid, cred.pid, groups);
}

std::string peer_address(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  return std::string(host) + ":" + port;
}

// What the listeners admit.  Every accepted socket holds a slot of its pool
// and its peer (a local account, a remote host) until it closes, so that no
// caller, and no number of callers, can take every descriptor of the
// process.  The shares are parts of the descriptor limit in force when the
// socket arrives (a limit lowered on the running process counts at once):
// - local accounts together a quarter, each a sixteenth; root and the
//   process's own account have a quarter of their own besides, each an
//   eighth, so that other accounts never crowd them out;
// - TCP hosts together a quarter, each a sixteenth; of these, callers not
//   yet through a launch or access check at most 64 together and 8 a host.
// The rest stays for the process's own work (its serial ports, files and
// outgoing connections).  A socket beyond its share is closed at once.
class Admission {
 public:
  enum class Pool { Local, LocalPrivileged, Tcp, TcpUnchecked, Count };
  struct Limits {
    std::size_t total, per_peer;
  };
  static Admission& get() {
    static auto* admission = new Admission();
    return *admission;
  }

  // Held by one socket of a peer until it closes.
  struct Slot {
    Slot(Admission& a, Pool pool, std::string peer) : admission(a), pool(pool), peer(std::move(peer)) {}
    ~Slot() { admission.release(pool, peer); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Admission& admission;
    Pool pool;
    std::string peer;
  };

  static Limits limits(Pool pool, std::size_t descriptors) {
    const std::size_t n = descriptors;
    switch (pool) {
      case Pool::Local: return {std::max<std::size_t>(n / 4, 4), std::max<std::size_t>(n / 16, 2)};
      case Pool::LocalPrivileged: return {std::max<std::size_t>(n / 4, 4), std::max<std::size_t>(n / 8, 2)};
      case Pool::Tcp: return {std::clamp<std::size_t>(n / 4, 4, 4096), std::clamp<std::size_t>(n / 16, 2, 256)};
      default: return {std::clamp<std::size_t>(n / 8, 2, 64), std::clamp<std::size_t>(n / 32, 1, 8)};
    }
  }

  // A slot for one socket of a peer; null when its share is taken.
  std::shared_ptr<Slot> admit(Pool pool, const std::string& peer) {
    rlimit limit{};
    std::size_t n = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) n = limit.rlim_cur;
    const Limits l = limits(pool, n);
    std::lock_guard lock(mutex_);
    Count& kind = counts_[static_cast<int>(pool)];
    std::size_t& of_peer = kind.by_peer[peer];
    if (kind.total >= l.total || of_peer >= l.per_peer) {
      if (of_peer == 0) kind.by_peer.erase(peer);
      return nullptr;
    }
    ++kind.total;
    ++of_peer;
    return std::make_shared<Slot>(*this, pool, peer);
  }

 private:
  struct Count {
    std::size_t total = 0;
    std::map<std::string, std::size_t> by_peer;
  };
  void release(Pool pool, const std::string& peer) {
    std::lock_guard lock(mutex_);
    Count& kind = counts_[static_cast<int>(pool)];
    --kind.total;
    auto it = kind.by_peer.find(peer);
    if (it != kind.by_peer.end() && --it->second == 0) kind.by_peer.erase(it);
  }

  std::mutex mutex_;
  Count counts_[static_cast<int>(Pool::Count)];
};

// A TCP caller has this long for its TLS handshake; then every caller has
// this long for passing a launch or access check: a connection that does
// neither is closed.
constexpr auto kHandshakeTimeout = 10 * kj::SECONDS;
constexpr auto kCheckTimeout = 30 * kj::SECONDS;
// A connection through which its peer holds no object of this process and
// sends nothing for this long is closed; it is looked at this often.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kIdleLook = 5 * kj::SECONDS;
// An accept that fails (no descriptor left, no memory) is tried again after
// this pause; the listener never stops by itself.
constexpr auto kAcceptRetryPause = 100 * kj::MILLISECONDS;

// The remote address without its port: connections are counted per host.
std::string host_of(const std::string& address) {
  auto colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

void close_unless_checked(const std::shared_ptr<Connection>& conn);
void close_when_idle(const std::shared_ptr<Connection>& conn);

kj::Promise<void> accept_loop(kj::ConnectionReceiver& receiver, bool tcp) {
  return receiver.accept().then(
      [&receiver, tcp](kj::Own<kj::AsyncIoStream> accepted) {
        // The socket goes on as a stream of ours (watched for reading only);
        // kj's stream closes its own descriptor of it.
        int fd = -1;
        KJ_IF_MAYBE(f, accepted->getFd()) { fd = ::fcntl(*f, F_DUPFD_CLOEXEC, 0); }
        accepted = nullptr;
        if (fd < 0) return accept_loop(receiver, tcp);
        kj::Own<kj::AsyncIoStream> stream = socket_stream(fd);
        if (!tcp) {
          CallerIdentity peer = peer_of_unix_socket(fd);
          const bool privileged = !peer.anonymous && (peer.uid == 0 || peer.uid == ::geteuid());
          using Pool = Admission::Pool;
          if (auto slot = Admission::get().admit(privileged ? Pool::LocalPrivileged : Pool::Local, peer.user_sid)) {
            auto conn = start_server_connection(kj::mv(stream).attach(kj::mv(slot)), fd, std::move(peer));
            close_unless_checked(conn);
            close_when_idle(conn);
          }
        } else {
          int one = 1;  // calls are small: no Nagle delay
          if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          // Remote peers are not authenticated: ANONYMOUS LOGON.
          const std::string address = fd >= 0 ? peer_address(fd) : "";
          CallerIdentity peer = anonymous_identity(address);
          const std::string host = host_of(address);
          auto slot = Admission::get().admit(Admission::Pool::Tcp, host);
          auto unchecked = slot ? Admission::get().admit(Admission::Pool::TcpUnchecked, host) : nullptr;
          if (slot && unchecked) {
            Runtime& rt = Runtime::get();
            rt.tasks().add(rt.io()
                               .provider->getTimer()
                               .timeoutAfter(kHandshakeTimeout,
                                             tls::server_context().wrapServer(kj::mv(stream).attach(kj::mv(slot))))
                               .then(
                                   [fd, peer, unchecked](kj::Own<kj::AsyncIoStream> secure) {
                                     auto conn = start_server_connection(kj::mv(secure), fd, peer);
                                     conn->hold_until_checked(unchecked);
                                     close_unless_checked(conn);
                                     close_when_idle(conn);
                                   },
                                   [](kj::Exception&&) {}));
          }
        }
        return accept_loop(receiver, tcp);
      },
      [&receiver, tcp](kj::Exception&&) {
        return Runtime::get().io().provider->getTimer().afterDelay(kAcceptRetryPause).then([&receiver, tcp] {
          return accept_loop(receiver, tcp);
        });
      });
}

// Closes a connection whose caller has not passed a launch or access check
// within its grace period (after the handshake, over TCP).
void close_unless_checked(const std::shared_ptr<Connection>& conn) {
  std::weak_ptr<Connection> weak = conn;
  Runtime& rt = Runtime::get();
  rt.tasks().add(rt.io().provider->getTimer().afterDelay(kCheckTimeout).then([weak] {
    if (auto c = weak.lock())
      if (!c->checked()) c->hang_up();
  }));
}

// Closes a connection once its peer holds no object of this process, has no
// activation under way and has sent nothing for kIdleTimeout.
void close_when_idle(const std::shared_ptr<Connection>& conn) {
  std::weak_ptr<Connection> weak = conn;
  Runtime& rt = Runtime::get();
  rt.tasks().add(rt.io().provider->getTimer().afterDelay(kIdleLook).then([weak] {
    auto c = weak.lock();
    if (!c || c->known_broken()) return;
    const PeerState& s = *c->state();
    const auto quiet = Clock::now().time_since_epoch() - Clock::duration(s.last_message.load());
    if (s.objects == 0 && s.activations == 0 && quiet >= kIdleTimeout)
      c->hang_up();
    else
      close_when_idle(c);
  }));
}

// Runs `f` on the loop thread and waits for its result (setup work only).
template <class F>
auto on_loop_sync(F f) -> decltype(f()) {
  using R = decltype(f());
  auto result = std::make_shared<std::optional<R>>();
  HRESULT hr = run_on_loop(
      [f, result]() -> kj::Promise<HRESULT> {
        *result = f();
        return S_OK;
      },
      30000);
  if (FAILED(hr) || !*result) return R{};
  return **result;
}

// Serves a listening socket on the loop thread.
HRESULT start_listener(int fd, bool tcp, ListenerId& id) {
  id = on_loop_sync([fd, tcp]() -> ListenerId {
    Runtime& rt = Runtime::get();
    ListenerId lid = rt.next_listener++;
    auto receiver = rt.io().lowLevelProvider->wrapListenSocketFd(
        fd, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP | kj::LowLevelAsyncIoProvider::ALREADY_CLOEXEC |
                kj::LowLevelAsyncIoProvider::ALREADY_NONBLOCK);
    rt.accept_loops.emplace(lid, accept_loop(*receiver, tcp).eagerlyEvaluate(nullptr));
    rt.listeners.emplace(lid, kj::mv(receiver));
    return lid;
  });
  return id ? S_OK : E_FAIL;
}

// Why a socket could not be bound or put to listen, as a result code:
// "address in use" and "address not available" as the socket layer gives
// them, a refused one as access denied.
HRESULT listen_error(int error) {
  constexpr DWORD kAddressInUse = 10048;         // WSAEADDRINUSE
  constexpr DWORD kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
  switch (error) {
    case EADDRINUSE: return HRESULT_FROM_WIN32(kAddressInUse);
    case EADDRNOTAVAIL: return HRESULT_FROM_WIN32(kAddressNotAvailable);
    case EACCES:
    case EPERM: return E_ACCESSDENIED;
    default: return E_FAIL;
  }
}

}  // namespace

HRESULT listen_local(const std::string& socket_path, bool machine_wide, ListenerId& id) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return HRESULT_FROM_WIN32(ERROR_BAD_LENGTH);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return E_FAIL;
  ::unlink(socket_path.c_str());
  mode_t old = ::umask(0077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc == 0 && machine_wide) rc = ::chmod(socket_path.c_str(), 0666);
  if (rc != 0 || ::listen(fd, 64) != 0) {
    const int error = errno;
    ::close(fd);
    return listen_error(error);
  }
  return start_listener(fd, false, id);
}

HRESULT listen_tcp(const std::string& bind_address, std::uint16_t port, ListenerId& id) {
  if (!tls::ensure_machine_certificate()) return E_FAIL;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(bind_address.empty() ? nullptr : bind_address.c_str(), service.c_str(), &hints, &res) != 0)
    return E_INVALIDARG;
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 64) == 0;
  const int error = errno;
  ::freeaddrinfo(res);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return listen_error(error);
  }
  return start_listener(fd, true, id);
}

void stop_listener(ListenerId id) {
  Runtime::get().post([id] {
    Runtime& rt = Runtime::get();
    rt.accept_loops.erase(id);
    rt.listeners.erase(id);
  });
}

namespace {

// `server` is who calls back over the connection (into sinks handed over).
HRESULT finish_client_connection(std::function<kj::Promise<kj::Own<kj::AsyncIoStream>>()> open, int fd,
                                 CallerIdentity server, ConnectionPtr& out) {
  auto made = std::make_shared<ConnectionPtr>();
  HRESULT hr = run_on_loop(
      [open, fd, made, server]() -> kj::Promise<HRESULT> {
        return open().then(
            [fd, made, server](kj::Own<kj::AsyncIoStream> stream) {
              auto conn = own_connection(new Connection(kj::mv(stream), fd, server, false));
              conn->start_client();
              std::weak_ptr<Connection> weak = conn;
              Runtime::get().tasks().add(conn->on_disconnect().then([weak] {
                if (auto c = weak.lock()) c->mark_broken();
              }));
              *made = conn;
              return S_OK;
            },
            [](kj::Exception&&) { return RPC_S_SERVER_UNAVAILABLE_HR; });
      },
      CoGetCallTimeout());
  if (FAILED(hr) || !*made) return RPC_S_SERVER_UNAVAILABLE_HR;
  out = *made;
  return S_OK;
}

}  // namespace

HRESULT connect_local(const std::string& socket_path, ConnectionPtr& out) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return RPC_S_SERVER_UNAVAILABLE_HR;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return RPC_S_SERVER_UNAVAILABLE_HR;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return RPC_S_SERVER_UNAVAILABLE_HR;
  }
  return finish_client_connection(
      [fd]() -> kj::Promise<kj::Own<kj::AsyncIoStream>> {
        return socket_stream(fd);
      },
      fd, peer_of_unix_socket(fd), out);
}

namespace {

// A connected TCP socket to host:port, non-blocking; -1 when none of the
// host's addresses answers within the call deadline.
int open_tcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (::poll(&p, 1, static_cast<int>(CoGetCallTimeout())) == 1 &&
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        rc = 0;
    }
    if (rc != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(res);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The certificate the server at host:port presents now; empty when it
// cannot be had.
std::string current_server_certificate(const std::string& host, std::uint16_t port) {
  int fd = open_tcp(host, port);
  if (fd < 0) return {};
  return tls::fetch_server_certificate(fd, host, static_cast<int>(CoGetCallTimeout()));
}

// A TLS connection that trusts only `pinned`.
HRESULT connect_pinned(const std::string& host, std::uint16_t port, const std::string& pinned, ConnectionPtr& out) {
  int fd = open_tcp(host, port);
  if (fd < 0) return RPC_S_SERVER_UNAVAILABLE_HR;
  return finish_client_connection(
      [fd, host, pinned]() -> kj::Promise<kj::Own<kj::AsyncIoStream>> {
        auto raw = socket_stream(fd);
        auto ctx = tls::pinned_context(pinned);
        if (!ctx->context) return KJ_EXCEPTION(FAILED, "no certificate to trust");
        // The name checked is the pinned certificate's own: the pin already
        // says which server this is, under whatever name the caller used.
        auto& context = *ctx->context;
        kj::String name = kj::str(ctx->name.empty() ? host : ctx->name);
        auto handshake = context.wrapClient(kj::mv(raw), name);
        return handshake.then([ctx = kj::mv(ctx)](kj::Own<kj::AsyncIoStream> stream) mutable {
          return stream.attach(kj::mv(ctx));
        }).attach(kj::mv(name));
      },
      // Call-backs over a connection this process opened come from the
      // server it chose, authenticated by the certificate it pinned.
      fd, CallerIdentity{}, out);
}

// Proves this account to the server with the account's certificate; a
// server that does not trust it keeps the caller anonymous.
void prove_account(const ConnectionPtr& conn, const std::string& server_pem) {
  std::string cert, key;
  if (!credentials::client_key(cert, key)) return;
  run_on_loop(
      [conn, cert, key, server_pem]() -> kj::Promise<HRESULT> {
        return conn->activator().challengeRequest().send().then(
            [conn, cert, key, server_pem](capnp::Response<wire::Activator::ChallengeResults>&& r) -> kj::Promise<HRESULT> {
              auto n = r.getNonce();
              std::vector<unsigned char> signature;
              if (!tls::sign(key, tls::proof_message(std::vector<unsigned char>(n.begin(), n.end()), server_pem),
                             signature))
                return E_FAIL;
              auto req = conn->activator().proveRequest();
              req.setCertificate(kj::arrayPtr(reinterpret_cast<const kj::byte*>(cert.data()), cert.size()));
              req.setSignature(kj::arrayPtr(signature.data(), signature.size()));
              return req.send().then(
                  [](capnp::Response<wire::Activator::ProveResults>&& r) { return HRESULT(r.getHr()); });
            });
      },
      CoGetCallTimeout());
}

}  // namespace

HRESULT connect_tcp(const std::string& host, std::uint16_t port, ConnectionPtr& out) {
  const std::string where = host + ":" + std::to_string(port);
  std::string pinned = credentials::known_host(where);
  const bool known = !pinned.empty();
  if (!known) {
    // First contact: the certificate the server presents is kept and
    // trusted from now on.
    pinned = current_server_certificate(host, port);
    if (pinned.empty()) return RPC_S_SERVER_UNAVAILABLE_HR;
    credentials::remember_host(where, pinned);
  }
  HRESULT hr = connect_pinned(host, port, pinned, out);
  if (FAILED(hr) && known) {
    // Is it still the server this account knows?  A new certificate of the
    // same key is kept in place of the old one; another key is refused.
    std::string now = current_server_certificate(host, port);
    if (now.empty()) return hr;
    if (tls::key_fingerprint(now) != tls::key_fingerprint(pinned)) {
      std::fprintf(stderr,
                   "remote server %s presents key %s, not the key %s this account knows for it; refused. If the "
                   "server's key was changed on purpose, run `comcert forget %s` and connect again.\n",
                   where.c_str(), tls::key_fingerprint(now).c_str(), tls::key_fingerprint(pinned).c_str(),
                   where.c_str());
      return SEC_E_WRONG_PRINCIPAL;
    }
    if (now == pinned) return hr;
    credentials::remember_host(where, now);
    pinned = now;
    hr = connect_pinned(host, port, pinned, out);
  }
  if (SUCCEEDED(hr)) prove_account(out, pinned);
  return hr;
}

std::int32_t server_process(const ConnectionPtr& conn) { return conn->peer().remote ? 0 : conn->peer().pid; }

HRESULT remote_create_instance(const ConnectionPtr& conn, REFCLSID clsid, REFIID iid, void** ppv) {
  *ppv = nullptr;
  if (conn->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  auto found = std::make_shared<CComPtr<IDispatch>>();
  HRESULT hr = run_on_loop(
      [conn, clsid, iid, found]() -> kj::Promise<HRESULT> {
        auto req = conn->activator().createInstanceRequest();
        auto c = guid_bytes(clsid);
        auto i = guid_bytes(iid);
        req.setClsid(kj::arrayPtr(c.data(), c.size()));
        req.setIid(kj::arrayPtr(i.data(), i.size()));
        return req.send().then([conn, found](capnp::Response<wire::Activator::CreateInstanceResults>&& r) {
          HRESULT hr = r.getHr();
          if (SUCCEEDED(hr) && r.hasObject()) found->Attach(import_object(r.getObject(), conn));
          return hr;
        });
      },
      CoGetCallTimeout());
  if (FAILED(hr)) return hr;
  if (!*found) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *ppv = found->Detach();
    return S_OK;
  }
  // The server made the object for this interface: its typed proxy needs no
  // further round trip.
  if (const InterfaceDesc* d = find_interface(iid); d && !d->dispinterface) {
    *ppv = d->make_proxy(*found);
    return S_OK;
  }
  return (*found)->QueryInterface(iid, ppv);
}

}  // namespace vw::com::rpc
