#pragma once
// VLThread: a thin wrapper round one worker thread.  The thread runs either a
// user function with its data pointer or the virtual thread_function().
//
// Linux cannot stop a running thread from outside, so a thread can start
// suspended and be resumed once, but suspend() of a running thread is refused.
#include <memory>

#include "platform/wintypes.h"
#include "vcore/export.h"

// Thread priorities, mapped onto the thread's nice value (priority * -5,
// within -20..19); raising a priority needs the right to do so.
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

struct VLThreadHandle;

class VCORE_API VLThread {
 public:
  using UserFunction = int (*)(void*);

  // With `autoDelete` the object deletes itself when its thread's function
  // ends (it must then have been made with new, and nobody waits for it).
  explicit VLThread(bool autoDelete = false);
  // Copies share the thread handle, which is closed once, by the last of them.
  VLThread(const VLThread&) = default;
  VLThread& operator=(const VLThread&) = default;
  // Closes the handle without waiting.  A thread still waiting to be resumed
  // ends without running.
  virtual ~VLThread();

  // Starts the thread running `fn(data)`, or thread_function() when `fn` is
  // null; held before its first step when `suspended`.  The thread has a
  // message queue from the start.  False when the thread cannot be made or
  // this object's previous thread has not ended yet.
  bool create(UserFunction fn = nullptr, void* data = nullptr, bool suspended = false);
  // Waits `ms` milliseconds (0: without limit) for the thread to end and joins
  // it.  True when it ended or there is none; false on time-out and when
  // called from the thread itself.
  bool wait_for_end(DWORD ms);
  // Lets a suspended thread start; true when there is a thread.
  bool resume();
  // Always false: a running thread cannot be suspended here.
  bool suspend();
  bool set_priority(int priority);
  // Posts to the thread's message queue (platform/thread_queue.h); false when
  // there is no thread or it has ended.
  bool post_message(UINT msg, UINT wParam, LONG lParam);

  // What thread_function() returned (a user function's result is the
  // thread's exit code instead).
  int result() const { return m_result; }
  DWORD thread_id() const { return m_id; }

  virtual int thread_function() { return 0; }

 private:
  static void run(VLThread* self, std::shared_ptr<VLThreadHandle> handle);

  UserFunction m_function = nullptr;
  bool m_autoDelete;
  int m_result = 0;
  void* m_data = nullptr;
  std::shared_ptr<VLThreadHandle> m_handle;
  DWORD m_id = 0;
};
