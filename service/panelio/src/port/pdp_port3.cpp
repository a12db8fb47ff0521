// The generation-3 port: command queue, writes, the reading thread, answers.
#include "panelio/pdp_port3.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "panelio/answer_cutter.h"
#include "port_device.h"

namespace panelio {

namespace {

// Answers nobody claimed are kept up to this many (the oldest go first).
constexpr size_t kMaxAnswers = 64;

bool malformed(const PanelFrame& f) {
  return f.length == 0 || f.length > PanelFrame::kCapacity || f.data[f.length - 1] > 0x0D;
}

// The data answer of a query: longer than 8 bytes with '>' as its fourth byte.
bool isDataAnswer(const PanelFrame& f) { return f.length > 8 && f.data[3] == '>'; }

}  // namespace

struct PdpPort3::Impl {
  PortOptions options;
  std::atomic<DWORD> responseTimeout;
  PortTraceLog log;
  std::unique_ptr<platform::SerialDevice> device;

  // The queue, the answers and the stop request share one lock and one
  // wake-up of the I/O thread, the only thread that waits on them: a command
  // queued, an answer cut or a stop.  The port's threads meet here alone, not
  // on the lock every platform event shares.
  mutable std::mutex lock;
  std::condition_variable changed;
  std::deque<CommandPtr> queue;
  std::deque<PanelFrame> answers;
  bool stopping = false;  // stop, or the device failed
  bool dead = false;      // the device failed: commands are refused at once

  std::mutex ioLock;  // around every read and write on the device
  AnswerCutter cutter;
  std::thread reader;
  std::atomic<bool> failed{false};
  bool closed = false;

  Impl(const PortOptions& o, TimeOfDaySource clock)
      : options(o), responseTimeout(o.responseTimeout), log(o.portName, std::move(clock)) {}

  platform::Clock& clock() { return options.timeSource(); }

  void requestStop() {
    {
      std::lock_guard<std::mutex> l(lock);
      stopping = true;
    }
    changed.notify_all();
  }

  // The device is gone: every queued command, and every one queued from
  // now on, completes at once with 1, as a port that never answers would.
  void failQueued() {
    std::deque<CommandPtr> orphans;
    {
      std::lock_guard<std::mutex> l(lock);
      dead = true;
      stopping = true;
      orphans.swap(queue);
    }
    changed.notify_all();
    for (const CommandPtr& c : orphans) c->complete(1, nullptr);
  }

  void readingThread(std::promise<void>* started);
  // Takes the next answer, waiting up to the response time-out; false when
  // none came (or the port is stopping).
  bool takeAnswer(PanelFrame& answer);
};

void PdpPort3::Impl::readingThread(std::promise<void>* started) {
  started->set_value();
  log.write(" Reading thread started");
  BYTE buf[PanelFrame::kCapacity];
  for (;;) {
    DWORD r = device->waitReadable(INFINITE);
    if (r == ERROR_OPERATION_ABORTED) break;  // stop
    if (r != 0) {
      // The device is gone: the port has failed; nothing more will arrive.
      failed = true;
      log.write(" Port failed");
      failQueued();
      break;
    }
    DWORD got = 0;
    {
      std::lock_guard<std::mutex> io(ioLock);
      DWORD queued = 0;
      device->bytesQueued(queued);
      if (queued == 0) {
        log.write("Need to read 0 bytes ( ReadFile )!");
        continue;
      }
      device->read(buf, std::min<DWORD>(queued, sizeof buf), got);
    }
    if (got == 0) continue;
    log.write("<<<port", buf, got);
    for (const PanelFrame& answer : cutter.feed(buf, got)) {
      log.write("command recognized", answer.data, answer.length);
      {
        std::lock_guard<std::mutex> l(lock);
        if (answers.size() == kMaxAnswers) answers.pop_front();
        answers.push_back(answer);
      }
      changed.notify_all();
    }
  }
  log.write(" Reading thread: stopped");
}

bool PdpPort3::Impl::takeAnswer(PanelFrame& answer) {
  // An answer that is there is taken even when a stop was asked for.
  const std::uint64_t deadline = clock().deadline_after(responseTimeout);
  std::unique_lock<std::mutex> l(lock);
  clock().wait_until(l, changed, deadline, [this] { return !answers.empty() || stopping; });
  if (answers.empty()) return false;
  answer = answers.front();
  answers.pop_front();
  return true;
}

PdpPort3::PdpPort3(const PortOptions& options, TimeOfDaySource logClock)
    : impl_(std::make_unique<Impl>(options, std::move(logClock))) {
  Impl& m = *impl_;
  m.device = openPortDevice(options);
  if (!m.device) {
    m.log.write("can't open port");
    throw PortOpenError("can't open port");
  }
  m.log.write(" Port opened");
  setUpPortDevice(*m.device, options, false);
  std::promise<void> started;
  auto ready = started.get_future();
  m.reader = std::thread([&m, &started] { m.readingThread(&started); });
  ready.wait();
  m.log.write(" Reading thread started correctly");
}

PdpPort3::~PdpPort3() { close(); }

int PdpPort3::enqueue(CommandPtr command) {
  {
    std::unique_lock<std::mutex> l(impl_->lock);
    if (impl_->dead) {
      l.unlock();
      command->complete(1, nullptr);
      return 0;
    }
    impl_->queue.push_back(std::move(command));
  }
  impl_->changed.notify_all();
  return 0;
}

int PdpPort3::removeByTag(const CString& tag) {
  std::lock_guard<std::mutex> l(impl_->lock);
  auto& queue = impl_->queue;
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if ((*it)->tag() == tag) {
      queue.erase(it);
      break;
    }
  return 0;
}

size_t PdpPort3::count() const {
  std::lock_guard<std::mutex> l(impl_->lock);
  return impl_->queue.size();
}

PdpPort3::CommandPtr PdpPort3::popCommand() {
  std::lock_guard<std::mutex> l(impl_->lock);
  if (impl_->queue.empty()) return nullptr;
  CommandPtr head = std::move(impl_->queue.front());
  impl_->queue.pop_front();
  return head;
}

bool PdpPort3::waitForCommand(DWORD timeout_ms) {
  Impl& m = *impl_;
  const std::uint64_t deadline = m.clock().deadline_after(timeout_ms);
  std::unique_lock<std::mutex> l(m.lock);
  m.clock().wait_until(l, m.changed, deadline, [&m] { return !m.queue.empty() || m.stopping; });
  return !m.stopping && !m.queue.empty();  // a stop comes before a queued command
}

void PdpPort3::requestStop() { impl_->requestStop(); }

void PdpPort3::setResponseTimeout(DWORD ms) { impl_->responseTimeout = ms; }

HRESULT PdpPort3::processHead() {
  Impl& m = *impl_;
  CommandPtr command = popCommand();
  if (!command) return 1;
  const PanelFrame frame = command->frame();
  if (malformed(frame)) return 1;  // dropped: its sender runs into its time-out

  // Answers that came while no command was in flight are stale; mode 7
  // hands back the last of them.
  PanelFrame last;
  {
    std::lock_guard<std::mutex> l(m.lock);
    if (!m.answers.empty()) last = m.answers.back();
    m.answers.clear();
  }
  DWORD written = 0;
  DWORD w;
  {
    std::lock_guard<std::mutex> io(m.ioLock);
    w = m.device->write(frame.data, frame.length, written);
  }
  m.log.write(">>>port", frame.data, frame.length);
  if (w != 0) {
    command->complete(E_FAIL, nullptr);
    return E_FAIL;
  }

  LONG mode = command->mode();
  PanelFrame answer;
  if (mode == 7) {
    answer = last;
  } else {
    if (!m.takeAnswer(answer)) {
      command->complete(E_FAIL, nullptr);
      return E_FAIL;
    }
    if (mode >= 2 && mode <= 6) {
      // The first answer (lead or echo) is passed over; the data answer completes.
      do {
        if (!m.takeAnswer(answer)) {
          command->complete(E_FAIL, nullptr);
          return E_FAIL;
        }
      } while (!isDataAnswer(answer));
    }
  }
  command->complete(0, &answer);
  return 0;
}

bool PdpPort3::failed() const { return impl_->failed; }

void PdpPort3::close() {
  Impl& m = *impl_;
  if (m.closed) return;
  m.closed = true;
  m.log.write(" Queue termination");
  m.requestStop();
  m.device->cancel();
  if (m.reader.joinable()) m.reader.join();  // its reads are bounded by the read time-outs
  m.log.write(" Reading thread stopped correctly");
  {
    std::lock_guard<std::mutex> l(m.lock);
    m.queue.clear();
  }
  m.device.reset();
  m.log.write(" Port closed");
}

const PortTraceLog& PdpPort3::log() const { return impl_->log; }

}  // namespace panelio
