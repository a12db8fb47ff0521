// The event-loop thread.
#include "runtime.h"

#include <cstdlib>

#include <kj/async-unix.h>

namespace vw::com::rpc {

static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
std::int64_t steady_ns() { return Clock::now().time_since_epoch().count(); }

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

struct ErrorHandler final : kj::TaskSet::ErrorHandler {
  void taskFailed(kj::Exception&&) override {}
};

}  // namespace

Runtime& Runtime::get() {
  static Runtime* r = [] {
    auto* rt = new Runtime();
    std::atexit([] { shutdown(); });
    return rt;
  }();
  return *r;
}

void Runtime::post(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  queue_.push_back(std::move(f));
  if (wake_) {
    wake_->fulfill();
    wake_ = nullptr;
  }
}

void Runtime::stop() {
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

void Runtime::step_last(std::function<void()> step) {
  steps_.push_back(std::move(step));
  if (steps_.size() == 1) schedule_step();
}

Runtime::Runtime() {
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] { run(ready); });
  started.wait();
}

// The loop's objects are never destroyed: at process exit the thread just
// leaves the loop, and the sockets close with the process.
void Runtime::run(std::promise<void>& ready) {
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
void Runtime::schedule_step() {
  tasks_->add(io_->provider->getTimer().afterDelay(0 * kj::NANOSECONDS).then([this] { next_step(); }));
}

void Runtime::next_step() {
  for (int i = 0; i < kStepsPerTurn && !steps_.empty(); ++i) {
    kj::runCatchingExceptions([&] { steps_.front()(); });
    steps_.pop_front();
  }
  if (!steps_.empty()) schedule_step();
}

}  // namespace vw::com::rpc
