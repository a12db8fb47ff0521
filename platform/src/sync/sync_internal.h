#pragma once
// The process-wide lock behind every SyncObject and the wait loop shared by
// the object waits and the thread message queues.
#include <mutex>
#include <span>

#include "platform/sync.h"

namespace platform {

std::mutex& sync_lock();

// WaitForMultipleObjects with the sync lock already held by `lk`; the lock is
// held again on return, so the caller can act on what it took.
DWORD wait_locked(std::unique_lock<std::mutex>& lk, std::span<SyncObject* const> objects, bool wait_all,
                  DWORD ms, Clock& clock);

// Access to SyncObject's protected hooks for the wait loop.
struct SyncAccess {
  static bool ready(const SyncObject& o, DWORD tid) { return o.ready(tid); }
  static void acquire(SyncObject& o, DWORD tid) { o.acquire(tid); }
  static std::vector<std::condition_variable*>& waiters(SyncObject& o) { return o.waiters_; }
};

}  // namespace platform
