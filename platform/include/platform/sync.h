#pragma once
// Events, mutexes and waits with the Win32 semantics the system relies on:
// manual- and auto-reset events, recursive mutexes that may carry a name,
// and bounded waits on one object or several.  Every timed wait goes through
// an injectable Clock (real time unless a test passes a ManualClock).
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/export.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"

namespace platform {

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// The calling thread's id (the kernel's thread id; never 0).
PLATFORM_API DWORD current_thread_id();

// Something a thread can wait for.  State changes and waits are serialised by
// one process-wide lock, so a wait on several objects sees them consistently.
class PLATFORM_API SyncObject {
 public:
  SyncObject() = default;
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;
  virtual ~SyncObject();

 protected:
  friend struct SyncAccess;
  // Both are called with the process-wide lock held.  `ready`: a wait by
  // thread `tid` would succeed now; `acquire`: that wait takes it (an
  // auto-reset event resets, a mutex gains an owner).
  virtual bool ready(DWORD tid) const = 0;
  virtual void acquire(DWORD tid) {}
  // Wakes the threads waiting on this object; with the lock held.
  void wake_waiters();

 private:
  std::vector<std::condition_variable*> waiters_;  // one per wait in progress
};

class PLATFORM_API Event : public SyncObject {
 public:
  enum Mode { kAuto, kManual };
  explicit Event(Mode mode = kAuto, bool initially_set = false);
  ~Event() override;

  // Signals the event.  An auto-reset event stays set until one wait takes it.
  void Set();
  void Reset();
  bool IsSet() const;
  // A descriptor that polls readable while the event is set (an eventfd made
  // on first use and owned by the event), so the event can be waited on with
  // epoll beside sockets.  Seeing it readable does not take an auto-reset
  // event: follow up with WaitForSingleObject(event, 0).  -1 on failure.
  int descriptor();

 private:
  bool ready(DWORD) const override { return set_; }
  void acquire(DWORD) override;
  void change(bool set);  // with the lock held; keeps the descriptor in step

  const bool manual_;
  bool set_;
  int fd_ = -1;
};

// A recursive mutex owned by one thread at a time: waiting on it takes it
// (again, by its owner), Release gives one level back.  No abandonment: a
// thread must release what it holds before it ends.
class PLATFORM_API Mutex : public SyncObject {
 public:
  explicit Mutex(bool initially_owned = false);
  // False when the calling thread does not own the mutex (ERROR_NOT_OWNER).
  bool Release();

 private:
  bool ready(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
  void acquire(DWORD tid) override;

  DWORD owner_ = 0;
  DWORD count_ = 0;
};

// CreateMutex: a new mutex, or for a non-empty name the process's mutex of
// that name while any handle to it lives (names are case-sensitive, as in
// Win32).  `already_exists` (optional) tells whether the name was taken; the
// initial ownership then does not apply.
PLATFORM_API std::shared_ptr<Mutex> CreateMutex(bool initially_owned, const std::u16string& name = {},
                                                bool* already_exists = nullptr);
// ReleaseMutex.
inline bool ReleaseMutex(Mutex& m) { return m.Release(); }

// Waits until the object is ready and takes it: WAIT_OBJECT_0, or WAIT_TIMEOUT
// after `ms` (INFINITE waits without end) of `clock` time.
PLATFORM_API DWORD WaitForSingleObject(SyncObject& object, DWORD ms, Clock& clock = real_clock());
// Waits on 1..64 distinct objects.  Any: WAIT_OBJECT_0 + i of the lowest ready
// index, taking only that one.  All: WAIT_OBJECT_0 once every object is ready
// at the same moment, taking them together.  WAIT_TIMEOUT on time-out;
// WAIT_FAILED (nothing waited) for a bad list.
PLATFORM_API DWORD WaitForMultipleObjects(std::span<SyncObject* const> objects, bool wait_all, DWORD ms,
                                          Clock& clock = real_clock());
inline DWORD WaitForMultipleObjects(std::initializer_list<SyncObject*> objects, bool wait_all, DWORD ms,
                                    Clock& clock = real_clock()) {
  return WaitForMultipleObjects(std::span<SyncObject* const>(objects.begin(), objects.size()), wait_all, ms, clock);
}

}  // namespace platform
