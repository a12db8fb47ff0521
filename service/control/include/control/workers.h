#pragma once
// Worker threads of a control object: sequences that run on after the method
// that started them has returned (wall power, apply settings).
//
// WorkerThreads owns the threads; its pauses go through the injected clock
// and end early when the workers are stopped, and stopAll() joins them all.
// The control object calls stopAll() before it lets go of anything the
// workers use.  StartHandshake lets the starting method wait a bounded time
// for its worker: a method that gives up reports a failure, and the worker
// then does nothing.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/wintypes.h"

namespace control {

class WorkerThreads {
 public:
  explicit WorkerThreads(platform::Clock& clock = platform::real_clock());
  ~WorkerThreads();  // stopAll()
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Runs `work` on a thread of its own; false when no thread could be
  // started or the workers are being stopped.  Threads that have finished
  // are joined here.
  bool start(std::function<void()> work);
  // Wakes every pause and joins every worker; later start() calls fail.
  // Not to be called from a worker.
  void stopAll();
  // Waits `ms` of the clock; false when the workers are being stopped.
  bool pause(DWORD ms);
  bool stopping() const;
  platform::Clock& clock() { return clock_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  platform::Clock& clock_;
  platform::Event stop_{platform::Event::kManual};
  mutable std::mutex lock_;
  std::vector<Worker> workers_;
  bool stopping_ = false;
};

// The start of one worker as its starter sees it.
class StartHandshake {
 public:
  // Worker side, before it acts: false when the starter gave up waiting; the
  // worker then ends without doing anything.
  bool begin();
  // Starter side: waits up to `ms` for begin(); false (and the worker will
  // do nothing) when it did not come in time.
  bool await(DWORD ms, platform::Clock& clock);

 private:
  std::mutex lock_;
  platform::Event started_{platform::Event::kManual};
  bool begun_ = false;
  bool abandoned_ = false;
};

}  // namespace control
