// Events, mutexes and the waits on them.
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>

#include "sync_internal.h"

namespace platform {

// One lock for all objects, so a wait on several can test and take them with no change in between.
std::mutex& sync_lock() {
  static std::mutex m;
  return m;
}

DWORD current_thread_id() {
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

SyncObject::~SyncObject() = default;

// Needs the sync lock held, as it guards waiters_. Woken threads test their condition again, since
// another may have taken the object first.
void SyncObject::wake_waiters() {
  for (std::condition_variable* w : waiters_) w->notify_all();
}

DWORD wait_locked(std::unique_lock<std::mutex>& lk, std::span<SyncObject* const> objects, bool wait_all,
                  DWORD ms, Clock& clock) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i]) return WAIT_FAILED;
    // Rejects an object listed twice, by searching only the entries before it.
    if (std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i) return WAIT_FAILED;
  }
  const DWORD tid = current_thread_id();
  const std::uint64_t deadline = clock.deadline_after(ms);
  DWORD result = WAIT_TIMEOUT;
  // The clock's wait predicate, with a side effect: the call that returns true has already
  // acquired. The clock must not call it again after that, or objects would be taken twice.
  auto take = [&] {
    if (wait_all) {
      // Tests all before acquiring any, so an unsuccessful attempt changes no object.
      for (SyncObject* o : objects)
        if (!SyncAccess::ready(*o, tid)) return false;
      for (SyncObject* o : objects) SyncAccess::acquire(*o, tid);
      result = WAIT_OBJECT_0;
      return true;
    }
    // The lowest index wins: with objects 1 and 2 ready, the result is WAIT_OBJECT_0 + 1 and
    // object 2 is left alone.
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (SyncAccess::ready(*objects[i], tid)) {
        SyncAccess::acquire(*objects[i], tid);
        result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
        return true;
      }
    return false;
  };
  std::condition_variable cv;
  // cv lives on this stack, so it has to be off every list before the return.
  for (SyncObject* o : objects) SyncAccess::waiters(*o).push_back(&cv);
  // The return value is not needed: result stays WAIT_TIMEOUT unless take succeeded.
  clock.wait_until(lk, cv, deadline, take);
  for (SyncObject* o : objects) {
    auto& w = SyncAccess::waiters(*o);
    w.erase(std::find(w.begin(), w.end(), &cv));
  }
  return result;
}

DWORD WaitForSingleObject(SyncObject& object, DWORD ms, Clock& clock) {
  SyncObject* one[] = {&object};
  return WaitForMultipleObjects(one, false, ms, clock);
}

DWORD WaitForMultipleObjects(std::span<SyncObject* const> objects, bool wait_all, DWORD ms, Clock& clock) {
  std::unique_lock<std::mutex> lk(sync_lock());
  return wait_locked(lk, objects, wait_all, ms, clock);
}

// --- Event ---

Event::Event(Mode mode, bool initially_set) : manual_(mode == kManual), set_(initially_set) {}

Event::~Event() {
  if (fd_ >= 0) ::close(fd_);
}

void Event::change(bool set) {
  // Skipping a repeated Set keeps the eventfd counter at 0 or 1, in step with set_.
  if (set == set_) return;
  set_ = set;
  if (fd_ >= 0) {
    if (set) {
      const std::uint64_t one = 1;
      (void)!::write(fd_, &one, sizeof one);
    } else {
      std::uint64_t drained;
      (void)!::read(fd_, &drained, sizeof drained);
    }
  }
  if (set) wake_waiters();
}

void Event::Set() {
  std::lock_guard<std::mutex> g(sync_lock());
  change(true);
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(sync_lock());
  change(false);
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(sync_lock());
  return set_;
}

// A successful wait consumes an auto-reset event, descriptor included; a manual one stays set.
void Event::acquire(DWORD) {
  if (!manual_) change(false);
}

int Event::descriptor() {
  std::lock_guard<std::mutex> g(sync_lock());
  // Made on first request, its counter starting at the current state; the event keeps ownership
  // and closes it.
  if (fd_ < 0) fd_ = ::eventfd(set_ ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_;
}

// --- Mutex ---

Mutex::Mutex(bool initially_owned) {
  if (initially_owned) {
    owner_ = current_thread_id();
    count_ = 1;
  }
}

void Mutex::acquire(DWORD tid) {
  owner_ = tid;
  ++count_;
}

// Undoes one acquire: after two, the first Release leaves count_ at 1 and the mutex still owned.
bool Mutex::Release() {
  std::lock_guard<std::mutex> g(sync_lock());
  if (owner_ != current_thread_id() || count_ == 0) return false;
  if (--count_ == 0) {
    owner_ = 0;
    wake_waiters();
  }
  return true;
}

std::shared_ptr<Mutex> CreateMutex(bool initially_owned, const std::u16string& name, bool* already_exists) {
  if (already_exists) *already_exists = false;
  if (name.empty()) return std::make_shared<Mutex>(initially_owned);
  static std::mutex names_lock;
  // Weak references, so a name lasts only while someone holds its mutex.
  static std::map<std::u16string, std::weak_ptr<Mutex>> names;
  std::lock_guard<std::mutex> g(names_lock);
  if (auto existing = names[name].lock()) {
    // initially_owned has no effect on a mutex that already exists.
    if (already_exists) *already_exists = true;
    return existing;
  }
  // Expired names are dropped as new ones come, so the table stays small.
  std::erase_if(names, [](const auto& e) { return e.second.expired(); });
  auto m = std::make_shared<Mutex>(initially_owned);
  names[name] = m;
  return m;
}

}  // namespace platform
