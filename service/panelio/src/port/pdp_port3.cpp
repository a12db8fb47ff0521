// The generation-3 port: command queue, writes, the reading thread, answers.
#include "panelio/pdp_port3.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "panelio/answer_cutter.h"
#include "port_device.h"

namespace panelio {

namespace {

bool malformed(const PanelFrame& f) {
  return f.length == 0 || f.length > PanelFrame::kCapacity || f.data[f.length - 1] > 0x0D;
}

// The data answer of a query: longer than 8 bytes with '>' as its fourth byte.
bool isDataAnswer(const PanelFrame& f) { return f.length > 8 && f.data[3] == '>'; }

}  // namespace

// How a command travels: a sender queues it and wakes the I/O thread, which
// writes it and leaves it in flight; the reading thread cuts the panel's
// answers and completes the command in flight with the answer that ends it,
// waking its sender directly.  The I/O thread takes the next command only
// once the one in flight is complete, and ends one whose answer does not
// come within the response time-out itself.  So an answered command wakes
// the I/O thread, the reading thread and the sender once each; the answer
// no longer goes back through the I/O thread on its way to the sender.
// Both port threads wake a sender before they write the trace log's entries
// of what woke it, holding the log's lock from before, so the file keeps
// the order of events while the sender need not wait for it.
struct PdpPort3::Impl {
  PortOptions options;
  std::atomic<DWORD> responseTimeout;
  PortTraceLog log;
  std::unique_ptr<platform::SerialDevice> device;

  // The command written and waiting for its answer.
  struct InFlight {
    CommandPtr command;
    LONG mode = 0;
    bool firstPassed = false;     // a query's first answer (lead or echo) came
    std::uint64_t deadline = 0;   // of the answer it waits for, on the port's clock
  };

  // The queue, the command in flight, the answer nobody claimed and the stop
  // request share one lock and one wake-up of the I/O thread, the only thread
  // that waits on them.  The port's threads meet here alone, not on the lock
  // every platform event shares.
  mutable std::mutex lock;
  std::condition_variable changed;
  std::deque<CommandPtr> queue;
  InFlight inFlight;
  bool awaitingCompletion = false;  // processHead waits for the command in flight
  std::optional<PanelFrame> unclaimed;  // the last answer that came with no command waiting for it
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

  // With the lock held: whether the I/O thread may take the next command.
  bool commandReady() const { return !queue.empty() && !inFlight.command; }

  // With the lock held: takes the command in flight out of its place; whoever
  // takes it completes it, so it is completed once.
  CommandPtr takeInFlight() {
    CommandPtr c = std::move(inFlight.command);
    inFlight = {};
    return c;
  }

  // With the lock held (`l`): the command in flight is done; wakes the I/O
  // thread only when it waits for that (a command is queued, or processHead
  // waits), so an idle port's I/O thread sleeps on.
  void finished(std::unique_lock<std::mutex>& l, const CommandPtr& command, HRESULT result,
                const PanelFrame* answer) {
    const bool wake = !queue.empty() || awaitingCompletion;
    l.unlock();
    if (command) command->complete(result, answer);
    if (wake) changed.notify_all();
    l.lock();
  }

  void requestStop() {
    std::unique_lock<std::mutex> l(lock);
    stopping = true;
    // A command in flight gets no answer any more.
    CommandPtr c = takeInFlight();
    l.unlock();
    changed.notify_all();
    if (c) c->complete(E_FAIL, nullptr);
  }

  // The device is gone: every queued command, and every one queued from
  // now on, completes at once with 1, as a port that never answers would.
  void failQueued() {
    std::deque<CommandPtr> orphans;
    CommandPtr current;
    {
      std::lock_guard<std::mutex> l(lock);
      dead = true;
      stopping = true;
      orphans.swap(queue);
      current = takeInFlight();
    }
    changed.notify_all();
    if (current) current->complete(E_FAIL, nullptr);
    for (const CommandPtr& c : orphans) c->complete(1, nullptr);
  }

  // Reading thread: an answer was cut.  Modes 0 and 1 complete with the first
  // answer; 2 to 6 pass over the first and complete with the first later data
  // answer, each answer restarting the response time-out.  An answer that no
  // command waits for is kept as the last unclaimed one.
  void answered(const PanelFrame& answer) {
    std::unique_lock<std::mutex> l(lock);
    InFlight& f = inFlight;
    if (!f.command) {
      unclaimed = answer;
      return;
    }
    if (f.mode >= 2 && f.mode <= 6 && (!f.firstPassed || !isDataAnswer(answer))) {
      f.firstPassed = true;
      f.deadline = clock().deadline_after(responseTimeout);
      return;
    }
    CommandPtr c = takeInFlight();
    finished(l, c, 0, &answer);
  }

  // I/O thread, with the lock held (`l`): waits until `ready()` holds, the
  // port stops or `until` comes, ending a command in flight whose answer did
  // not come in time (result E_FAIL).  False on stop or time-out.
  template <class Ready>
  bool waitIo(std::unique_lock<std::mutex>& l, std::uint64_t until, Ready ready) {
    for (;;) {
      if (ready()) return true;
      if (stopping) return false;
      const std::uint64_t now = clock().now_ms();
      if (inFlight.command && now >= inFlight.deadline) {
        CommandPtr c = takeInFlight();
        finished(l, c, E_FAIL, nullptr);
        continue;
      }
      if (until != platform::Clock::kNever && now >= until) return false;
      const std::uint64_t wake = inFlight.command ? std::min(until, inFlight.deadline) : until;
      clock().wait_until(l, changed, wake, [&] { return ready() || stopping; });
    }
  }

  void readingThread(std::promise<void>* started);
  // Writes the head command and leaves it in flight (mode 7: completes it).
  // The command, or null when there was none or it was malformed (dropped).
  CommandPtr startHead(HRESULT& result);
};

void PdpPort3::Impl::readingThread(std::promise<void>* started) {
  started->set_value();
  log.write(" Reading thread started");
  BYTE buf[PanelFrame::kCapacity];
  std::string entries;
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
      // What the line holds, at most a frame's worth, in one read.
      std::lock_guard<std::mutex> io(ioLock);
      device->readQueued(buf, sizeof buf, got);
    }
    if (got == 0) {
      log.write("Need to read 0 bytes ( ReadFile )!");  // a failed device: the next wait tells
      continue;
    }
    const std::vector<PanelFrame> answers = cutter.feed(buf, got);
    // The answers complete their commands first, so that a sender's wake-up
    // does not wait for the file; the log's lock, held from before, keeps
    // the read and its answers ahead of anything logged after the wake-up
    // (the next command's ">>>port").
    PortTraceLog::Hold held(log);
    for (const PanelFrame& answer : answers) answered(answer);
    entries.clear();
    log.appendEntry(entries, "<<<port", buf, got);
    for (const PanelFrame& answer : answers) log.appendEntry(entries, "command recognized", answer.data, answer.length);
    held.writeEntries(entries);
  }
  log.write(" Reading thread: stopped");
}

PdpPort3::CommandPtr PdpPort3::Impl::startHead(HRESULT& result) {
  result = 1;
  CommandPtr command;
  PanelFrame frame;
  PanelFrame last;
  {
    std::unique_lock<std::mutex> l(lock);
    if (queue.empty() || inFlight.command) return nullptr;
    command = std::move(queue.front());
    queue.pop_front();
    frame = command->frame();
    if (malformed(frame)) return nullptr;  // dropped: its sender runs into its time-out
    // Answers that came while no command waited are stale; mode 7 hands
    // back the last of them.  The command is in flight before it is written,
    // so that an answer read at once finds it.
    if (unclaimed) last = *unclaimed;
    unclaimed.reset();
    if (command->mode() != 7) {
      inFlight.command = command;
      inFlight.mode = command->mode();
      inFlight.deadline = clock().deadline_after(responseTimeout);
    }
  }
  DWORD written = 0;
  DWORD w;
  {
    // The log's lock from before the write: an answer read at once is
    // logged after this ">>>port", and a mode-7 sender is woken before the
    // entry is written.
    PortTraceLog::Hold held(log);
    {
      std::lock_guard<std::mutex> io(ioLock);
      w = device->write(frame.data, frame.length, written);
    }
    if (w == 0 && command->mode() == 7) command->complete(0, &last);
    std::string entry;
    log.appendEntry(entry, ">>>port", frame.data, frame.length);
    held.writeEntries(entry);
  }
  if (w != 0) {
    result = E_FAIL;
    bool mine = command->mode() == 7;
    if (!mine) {
      std::lock_guard<std::mutex> l(lock);
      mine = inFlight.command == command;  // not yet completed by an answer
      if (mine) takeInFlight();
    }
    if (mine) command->complete(E_FAIL, nullptr);
    return command;
  }
  result = 0;
  return command;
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
  const std::uint64_t until = m.clock().deadline_after(timeout_ms);
  std::unique_lock<std::mutex> l(m.lock);
  // A stop comes before a queued command.
  return m.waitIo(l, until, [&m] { return m.commandReady(); }) && !m.stopping;
}

void PdpPort3::requestStop() { impl_->requestStop(); }

void PdpPort3::setResponseTimeout(DWORD ms) { impl_->responseTimeout = ms; }

HRESULT PdpPort3::startHead() {
  HRESULT result;
  impl_->startHead(result);
  return result;
}

HRESULT PdpPort3::processHead() {
  Impl& m = *impl_;
  HRESULT result;
  CommandPtr command = m.startHead(result);
  if (!command || result != 0 || command->mode() == 7) return result;
  std::unique_lock<std::mutex> l(m.lock);
  m.awaitingCompletion = true;
  m.waitIo(l, platform::Clock::kNever, [&m, &command] { return m.inFlight.command != command; });
  m.awaitingCompletion = false;
  l.unlock();
  return command->result();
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
