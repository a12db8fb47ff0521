#pragma once
// Per-thread message queues (PostThreadMessage, GetMessage and PeekMessage
// without windows).  A thread's queue exists from its first call to one of the
// functions below that reads messages (or to ThreadQueue()) until the thread
// ends; posting to a thread without a queue fails, as posting before the
// thread has created its queue does in Win32.
#include "platform/clock.h"
#include "platform/export.h"
#include "platform/sync.h"
#include "platform/wintypes.h"

namespace platform {

struct ThreadMessage {
  UINT message = 0;
  UINT_PTR wParam = 0;
  LONG_PTR lParam = 0;
};

// Most messages one queue holds; posts beyond it fail.
constexpr std::size_t kThreadQueueLimit = 10000;

// Appends a message to the queue of thread `thread_id`.  False when that
// thread has no queue (never made one, or ended) or its queue is full.
PLATFORM_API bool PostThreadMessage(DWORD thread_id, UINT message, UINT_PTR wParam, LONG_PTR lParam);
// Takes the oldest message of the calling thread's queue, waiting at most `ms`
// of `clock` time for one; false on time-out.
PLATFORM_API bool GetThreadMessage(ThreadMessage& out, DWORD ms, Clock& clock = real_clock());
// The oldest message without waiting, taken off the queue when `remove`;
// false when the queue is empty.
PLATFORM_API bool PeekThreadMessage(ThreadMessage& out, bool remove);
// The calling thread's queue as an object to wait on beside events: it is
// ready while it holds a message (waiting on it takes nothing).
PLATFORM_API SyncObject& ThreadQueue();

}  // namespace platform
