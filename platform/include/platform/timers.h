#pragma once
// Window-less timers (SetTimer and KillTimer without a window): one-shot and
// periodic callbacks by id, run on the service's own timer thread and timed
// by an injectable clock.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// Shortest interval; shorter ones are raised to it (as USER_TIMER_MINIMUM).
constexpr DWORD kTimerMinimum = 10;

class PLATFORM_API TimerService {
 public:
  using Callback = std::function<void(UINT_PTR id)>;

  explicit TimerService(Clock& clock = real_clock());
  // Stops the timer thread and joins it (a callback under way finishes
  // first).  Not to be called from a callback.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Arms timer `id` (0: a new id) to call `callback` `elapse` ms from now,
  // then every `elapse` ms when `periodic`.  Re-arming an existing id replaces
  // its interval and callback.  Returns the id.  A periodic timer that fell
  // behind fires once per interval missed, so countdowns stay exact.
  UINT_PTR SetTimer(UINT_PTR id, DWORD elapse, Callback callback, bool periodic = true);
  // Cancels the timer; false when it does not exist.  Safe from the timer's
  // own callback.  From another thread it also waits until a callback of that
  // timer under way has returned, so the caller may then free what the
  // callback uses.
  bool KillTimer(UINT_PTR id);

 private:
  struct Timer {
    std::uint64_t due;
    DWORD period;
    bool periodic;
    Callback callback;
  };
  void run();

  Clock& clock_;
  std::mutex m_;
  std::condition_variable changed_;   // timers changed or stop asked
  std::condition_variable finished_;  // a callback returned
  std::map<UINT_PTR, Timer> timers_;
  UINT_PTR next_id_ = 1;
  UINT_PTR running_ = 0;  // id whose callback runs now
  std::uint64_t changes_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace platform
