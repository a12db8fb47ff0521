#pragma once
// Steps that wait without blocking the UI thread: a UiTask is a coroutine
// whose waits (UiDelay) are timers of the console's timer queue, so a loop
// that measures, waits and measures again reads as a loop and the window
// keeps working meanwhile.  Destroying the outermost task (after killing
// its pending timer) stops the whole chain at once.
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

#include "wallconsole/timer_queue.h"

// What the waits of one running chain share: the queue and the timer that
// will resume it (0 when none is pending).
struct UiTaskTimer {
  ConsoleTimerQueue& queue;
  UINT timer = 0;
  void Kill() {
    if (timer) queue.KillTimer(std::exchange(timer, 0));
  }
};

// co_await UiDelay{t, ms}: resumes from the queue after `ms`.
struct UiDelay {
  UiTaskTimer& t;
  DWORD ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    UiTaskTimer* tt = &t;
    t.timer = t.queue.SetTimer(ms, [tt, h] {
      tt->timer = 0;
      h.resume();
    });
  }
  void await_resume() const noexcept {}
};

template <class T>
class UiTask {
 public:
  struct promise_type {
    T value{};
    std::coroutine_handle<> continuation;
    std::function<void(T)> onDone;  // outermost task only
    UiTask get_return_object() { return UiTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        promise_type& p = h.promise();
        if (p.continuation) return p.continuation;
        if (p.onDone) {
          // The owner may destroy this task when told; it is told after
          // this frame has come to rest.
          std::function<void(T)> done = std::move(p.onDone);
          done(std::move(p.value));
        }
        return std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_value(T v) { value = std::move(v); }
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  UiTask() = default;
  explicit UiTask(Handle h) : h_(h) {}
  UiTask(UiTask&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  UiTask& operator=(UiTask&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~UiTask() { Reset(); }

  // Awaited by another task: runs it and gives its value.
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) {
    h_.promise().continuation = c;
    return h_;
  }
  T await_resume() { return std::move(h_.promise().value); }

  // Outermost: starts it; `done` runs once when it ends (from the queue's
  // timer that resumed it last, or at once when it never waited).
  void Start(std::function<void(T)> done) {
    h_.promise().onDone = std::move(done);
    h_.resume();
  }
  bool Running() const { return h_ && !h_.done(); }
  void Reset() {
    if (h_) std::exchange(h_, {}).destroy();
  }

 private:
  Handle h_{};
};
