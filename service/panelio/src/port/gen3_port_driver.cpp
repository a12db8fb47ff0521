// The I/O thread of a generation-3 API: opens the port, writes one queued
// command at a time, reports a port that cannot be opened or fails.
#include <mutex>

#include "panelio/pdp_port3.h"

namespace panelio {

namespace {

// How long the I/O thread waits for a command before it looks at its flags
// again.  A command, a stop and a failed device each end the wait at once, so
// the bound only keeps the wait finite: an idle port's thread wakes once a
// minute, not every second (16 idle ports woke 960 times a minute).
constexpr DWORD kIdleWaitMs = 60000;

}  // namespace

struct Gen3PortDriver::Impl {
  PortOptions options;
  TimeOfDaySource logClock;
  std::mutex lock;
  std::shared_ptr<PdpPort3> port;
  platform::Event started{platform::Event::kManual};
  platform::Event stopped{platform::Event::kManual};
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  std::thread thread;

  PortOptions currentOptions() {
    std::lock_guard<std::mutex> l(lock);
    return options;
  }
  void reportFailure() {
    if (options.onPortFailure) options.onPortFailure(options.portName);
  }
  void run();
};

void Gen3PortDriver::Impl::run() {
  started.Set();
  std::shared_ptr<PdpPort3> opened;
  try {
    opened = std::make_shared<PdpPort3>(currentOptions(), logClock);
  } catch (const PortOpenError&) {
    running = false;
    reportFailure();
    stopped.Set();  // so that stopping this driver never waits in vain
    return;
  }
  {
    std::lock_guard<std::mutex> l(lock);
    port = opened;
    if (stopRequested) opened->requestStop();
  }
  running = true;
  while (running && !stopRequested) {
    if (opened->waitForCommand(kIdleWaitMs)) opened->startHead();  // the reading thread completes it
    if (opened->failed()) {
      running = false;
      reportFailure();
      break;
    }
  }
  running = false;
  stopped.Set();
}

Gen3PortDriver::Gen3PortDriver(PortOptions options, TimeOfDaySource logClock)
    : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->logClock = std::move(logClock);
}

Gen3PortDriver::~Gen3PortDriver() { stop(); }

bool Gen3PortDriver::start(DWORD started_timeout_ms) {
  if (impl_->thread.joinable()) return true;
  auto impl = impl_;  // the thread keeps its state alive
  impl_->thread = std::thread([impl] { impl->run(); });
  return platform::WaitForSingleObject(impl_->started, started_timeout_ms) == platform::WAIT_OBJECT_0;
}

HRESULT Gen3PortDriver::stop() {
  Impl& m = *impl_;
  if (!m.thread.joinable()) return 0;
  std::shared_ptr<PdpPort3> port;
  {
    std::lock_guard<std::mutex> l(m.lock);
    m.stopRequested = true;
    port = m.port;
  }
  m.running = false;
  if (port) port->requestStop();
  if (platform::WaitForSingleObject(m.stopped, 20000) != platform::WAIT_OBJECT_0) {
    // Never expected: every wait of the thread is bounded.  It keeps its own
    // state alive and ends by itself.
    m.thread.detach();
    return E_FAIL;
  }
  m.thread.join();
  if (port) port->close();  // only now: the I/O thread no longer uses it
  std::lock_guard<std::mutex> l(m.lock);
  m.port.reset();
  return 0;
}

std::shared_ptr<PdpPort3> Gen3PortDriver::port() const {
  std::lock_guard<std::mutex> l(impl_->lock);
  return impl_->port;
}

bool Gen3PortDriver::running() const { return impl_->running; }

void Gen3PortDriver::setTimeouts(DWORD response, DWORD readingInterval, DWORD readingTotal) {
  std::lock_guard<std::mutex> l(impl_->lock);
  impl_->options.responseTimeout = response;
  impl_->options.readingInterval = readingInterval;
  impl_->options.readingTotal = readingTotal;
  if (impl_->port) impl_->port->setResponseTimeout(response);
}

}  // namespace panelio
