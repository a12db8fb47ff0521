// Worker threads and the start handshake.
#include "control/workers.h"

#include <system_error>

namespace control {

WorkerThreads::WorkerThreads(platform::Clock& clock) : clock_(clock) {}

WorkerThreads::~WorkerThreads() { stopAll(); }

bool WorkerThreads::start(std::function<void()> work) {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (stopping_) return false;
    // Each start also collects the workers that have finished, so the list does not grow with
    // every thread ever run.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        finished.push_back(std::move(it->thread));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      workers_.push_back({std::thread([work = std::move(work), done] {
                            work();
                            *done = true;
                          }),
                          done});
    } catch (const std::system_error&) {
      return false;
    }
  }
  // Joined after the lock is released. These threads have already set their done flag, so the wait
  // is short.
  for (std::thread& t : finished) t.join();
  return true;
}

void WorkerThreads::stopAll() {
  std::vector<Worker> all;
  {
    std::lock_guard<std::mutex> l(lock_);
    stopping_ = true;
    // Setting the event wakes workers out of pause(). The list is swapped out under the lock and
    // joined outside it, because a worker may still call stopping(), which takes the same lock.
    stop_.Set();
    all.swap(workers_);
  }
  for (Worker& w : all) {
    if (w.thread.get_id() == std::this_thread::get_id())
      w.thread.detach();  // misuse from a worker: it ends on its own
    else if (w.thread.joinable())
      w.thread.join();
  }
}

bool WorkerThreads::pause(DWORD ms) {
  return platform::WaitForSingleObject(stop_, ms, clock_) != platform::WAIT_OBJECT_0;
}

bool WorkerThreads::stopping() const {
  std::lock_guard<std::mutex> l(lock_);
  return stopping_;
}

bool StartHandshake::begin() {
  std::lock_guard<std::mutex> l(lock_);
  if (abandoned_) return false;
  begun_ = true;
  started_.Set();
  return true;
}

// The outcome is settled under the lock, not by the wait: a begin() that slips in just after the
// timeout still counts, and one that comes later finds abandoned_ and returns false.
bool StartHandshake::await(DWORD ms, platform::Clock& clock) {
  platform::WaitForSingleObject(started_, ms, clock);
  std::lock_guard<std::mutex> l(lock_);
  if (!begun_) abandoned_ = true;
  return begun_;
}

}  // namespace control
