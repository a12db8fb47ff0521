// The port thread and the watchdog of a generation-1/2 API.
#include <mutex>
#include <thread>

#include "panelio/queue_manager.h"

namespace panelio {

struct Gen12PortDriver::Impl {
  Gen12PortDriver& owner;
  PortOptions options;  // under lock
  std::mutex lock;
  std::shared_ptr<VXQueueManager> manager;  // under lock
  int restarts = 0;                         // under lock
  platform::Event stopEvent{platform::Event::kManual};  // ends the watchdog
  platform::Event portStop{platform::Event::kManual};   // ends the port thread
  std::thread portThread, watchdog;

  explicit Impl(Gen12PortDriver& o) : owner(o) {}

  // Waits `ms` of the port's clock; false as soon as `stop` is set.
  bool pause(platform::Event& stop, DWORD ms) {
    return platform::WaitForSingleObject(stop, ms, options.timeSource()) == WAIT_TIMEOUT;
  }
  void reportFailure(const PortOptions& o) {
    if (o.onPortFailure) o.onPortFailure(o.portName);
  }
  void runPort();
  void runWatchdog();
  void startPortThread();
  void stopPortThread();
};

void Gen12PortDriver::Impl::runPort() {
  PortOptions o;
  {
    std::lock_guard<std::mutex> l(lock);
    o = options;
  }
  std::shared_ptr<VXQueueManager> m;
  try {
    m = std::make_shared<VXQueueManager>(o, &owner.ready_);
  } catch (const PortOpenError&) {
    reportFailure(o);
    return;
  }
  {
    std::lock_guard<std::mutex> l(lock);
    manager = m;
  }
  // One command every 25 ms at most, as the panels of these generations expect.
  while (pause(portStop, 25)) {
    if (owner.ready_ && m->processHead() == VXQueueManager::kIoFailure) owner.countFailure();
    if (m->failed()) {
      m->release();  // not ready: senders fail fast, and count towards a restart
      reportFailure(o);
      return;
    }
  }
}

void Gen12PortDriver::Impl::startPortThread() {
  portStop.Reset();
  portThread = std::thread([this] { runPort(); });
}

// Cooperative: the port thread ends its current command and is joined before
// the manager is released; senders that still hold the manager keep a valid
// (released) object.
void Gen12PortDriver::Impl::stopPortThread() {
  portStop.Set();
  if (portThread.joinable()) portThread.join();
  std::shared_ptr<VXQueueManager> m;
  {
    std::lock_guard<std::mutex> l(lock);
    m.swap(manager);
  }
  if (m) m->release();
}

void Gen12PortDriver::Impl::runWatchdog() {
  while (pause(stopEvent, 500)) {
    if (owner.failures_ >= kFailureLimit || owner.timeouts_ >= kTimeoutLimit) {
      owner.failures_ = 0;
      owner.timeouts_ = 0;
      stopPortThread();
      {
        std::lock_guard<std::mutex> l(lock);
        ++restarts;
      }
      startPortThread();
    }
  }
}

Gen12PortDriver::Gen12PortDriver(PortOptions options) : impl_(std::make_unique<Impl>(*this)) {
  impl_->options = std::move(options);
}

Gen12PortDriver::~Gen12PortDriver() { stop(); }

void Gen12PortDriver::start() {
  if (impl_->watchdog.joinable()) return;
  impl_->stopEvent.Reset();
  impl_->startPortThread();
  impl_->watchdog = std::thread([this] { impl_->runWatchdog(); });
}

void Gen12PortDriver::stop() {
  if (!impl_->watchdog.joinable()) return;
  impl_->stopEvent.Set();
  impl_->watchdog.join();  // no restart can run from here on
  impl_->stopPortThread();
}

std::shared_ptr<VXQueueManager> Gen12PortDriver::manager() const {
  std::lock_guard<std::mutex> l(impl_->lock);
  return impl_->manager;
}

bool Gen12PortDriver::waitReady(DWORD timeout_ms) const {
  for (DWORD waited = 0;; waited += 100) {
    if (ready_) return true;
    if (waited >= timeout_ms) return false;
    impl_->options.timeSource().Sleep(100);
  }
}

int Gen12PortDriver::restarts() const {
  std::lock_guard<std::mutex> l(impl_->lock);
  return impl_->restarts;
}

void Gen12PortDriver::applyReadTimeouts(DWORD interval, DWORD total) {
  std::shared_ptr<VXQueueManager> m;
  {
    std::lock_guard<std::mutex> l(impl_->lock);
    impl_->options.readingInterval = interval;
    impl_->options.readingTotal = total;
    m = impl_->manager;
  }
  if (m && ready_) m->setReadTimeouts(interval, total);
}

}  // namespace panelio
