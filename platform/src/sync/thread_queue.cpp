// Thread message queues: one per thread that reads messages, found by thread
// id and dropped when the thread ends.
#include "platform/thread_queue.h"

#include <deque>
#include <unordered_map>

#include "sync_internal.h"

namespace platform {
namespace {

class MessageQueue : public SyncObject {
 public:
  // All with the sync lock held.
  bool push(const ThreadMessage& m) {
    if (messages_.size() >= kThreadQueueLimit) return false;
    messages_.push_back(m);
    wake_waiters();
    return true;
  }
  bool front(ThreadMessage& out, bool remove) {
    if (messages_.empty()) return false;
    out = messages_.front();
    if (remove) messages_.pop_front();
    return true;
  }

 private:
  bool ready(DWORD) const override { return !messages_.empty(); }
  std::deque<ThreadMessage> messages_;
};

// Thread id -> queue; guarded by the sync lock.
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& queues() {
  static auto* map = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>();
  return *map;
}

// Owns the calling thread's queue and unregisters it when the thread ends.
struct QueueOwner {
  std::shared_ptr<MessageQueue> queue;
  DWORD tid = 0;
  ~QueueOwner() {
    if (!queue) return;
    std::lock_guard<std::mutex> g(sync_lock());
    queues().erase(tid);
  }
};

// With the sync lock held.
MessageQueue& own_queue() {
  thread_local QueueOwner owner;
  if (!owner.queue) {
    owner.tid = current_thread_id();
    owner.queue = std::make_shared<MessageQueue>();
    queues()[owner.tid] = owner.queue;
  }
  return *owner.queue;
}

}  // namespace

bool PostThreadMessage(DWORD thread_id, UINT message, UINT_PTR wParam, LONG_PTR lParam) {
  std::lock_guard<std::mutex> g(sync_lock());
  auto it = queues().find(thread_id);
  return it != queues().end() && it->second->push({message, wParam, lParam});
}

bool GetThreadMessage(ThreadMessage& out, DWORD ms, Clock& clock) {
  std::unique_lock<std::mutex> lk(sync_lock());
  SyncObject* queue[] = {&own_queue()};
  if (wait_locked(lk, queue, false, ms, clock) != WAIT_OBJECT_0) return false;
  return own_queue().front(out, true);
}

bool PeekThreadMessage(ThreadMessage& out, bool remove) {
  std::lock_guard<std::mutex> g(sync_lock());
  return own_queue().front(out, remove);
}

SyncObject& ThreadQueue() {
  std::lock_guard<std::mutex> g(sync_lock());
  return own_queue();
}

}  // namespace platform
