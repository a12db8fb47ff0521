// The simulator's two lines: a pseudo-terminal and an in-memory device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "panelsim/panelsim.h"

namespace panelsim {

namespace {

using Clock = std::chrono::steady_clock;

// Due times of the chunks: each after the one before it.
template <class Push>
void schedule(const std::vector<Chunk>& chunks, Clock::time_point& last_due, Push push) {
  // The later of now and the previous due time is the start, which keeps replies in order: if the
  // last chunk is due in 40 ms, a new one with a delay of 10 ms comes due in 50 ms. Delays add up
  // within a batch, so 30, 5, 5 on an idle line come due after 30, 35 and 40 ms.
  Clock::time_point t = std::max(Clock::now(), last_due);
  for (const Chunk& c : chunks) {
    t += std::chrono::milliseconds(c.delayMs);
    push(t, c.bytes);
  }
  last_due = t;
}

}  // namespace

// ---- PtyPanelLine ----

PtyPanelLine::PtyPanelLine(std::shared_ptr<PanelSimulator> sim) : sim_(std::move(sim)) {}
// The thread works on this object's members, so it has to be joined before they go.
PtyPanelLine::~PtyPanelLine() { stop(); }

// A failed step returns at once and leaves what is already open in the members, where stop()
// closes it.
bool PtyPanelLine::start() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return false;
  device_ = name;
  // Keep one end of the terminal open ourselves, so the line stays up while
  // the service closes and reopens its port; make it raw before anyone reads.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return false;
  termios tio;
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Lets stop() and vanish() wake the thread out of a poll that may have no timeout.
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return false;
  // Comes last because run() uses the three descriptors without a lock.
  thread_ = std::thread([this] { run(); });
  return true;
}

// Bytes read from the terminal go to the simulator, and its reply chunks wait in the outbox until
// they are due. Only this thread touches the outbox, so it needs no lock.
void PtyPanelLine::run() {
  std::deque<std::pair<Clock::time_point, Bytes>> outbox;
  Clock::time_point last_due;
  BYTE buf[4096];
  while (!stop_) {
    // Closing the master hangs up the terminal for whoever has it open. It is done on this thread
    // so that no poll or read is using the descriptors, and the -1 keeps stop() from closing them
    // again.
    if (vanish_) {
      ::close(master_);
      ::close(slave_);
      master_ = slave_ = -1;
      return;
    }
    // With nothing queued the poll waits for an event alone. Otherwise it waits for the first
    // chunk, rounded up: 0.4 ms left becomes 1, where 0 would make the loop spin until the chunk
    // is due.
    int timeout = -1;
    if (!outbox.empty())
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(outbox.front().first - Clock::now()).count()));
    pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, timeout) < 0 && errno != EINTR) return;
    if (p[1].revents) {
      // Reading sets the counter back to zero; left unread, it would make each later poll return
      // at once.
      uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(wake_, &v, sizeof v);
    }
    if (p[0].revents & POLLIN) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0)
        schedule(sim_->receive(buf, static_cast<size_t>(n)), last_due,
                 [&](Clock::time_point t, const Bytes& b) { outbox.emplace_back(t, b); });
    }
    while (!outbox.empty() && outbox.front().first <= Clock::now()) {
      // A receiver that does not read loses what overflows its buffer, as on a real line.
      [[maybe_unused]] ssize_t n = ::write(master_, outbox.front().second.data(), outbox.front().second.size());
      outbox.pop_front();
    }
  }
}

// The order matters: flag, wake, join, and only then close what the thread was using. Each
// resource is reset once released, so a second call, or one after vanish(), finds nothing left to
// do.
void PtyPanelLine::stop() {
  if (thread_.joinable()) {
    stop_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (!link_.empty()) ::unlink(link_.c_str());
  if (!registered_.empty()) platform::serial_unregister_port(registered_);
  link_.clear();
  registered_.clear();
  for (int* fd : {&master_, &slave_, &wake_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

// Needs a successful start(), which sets the target. An existing path would make symlink() fail,
// so it is removed first.
bool PtyPanelLine::link(const std::string& path) {
  ::unlink(path.c_str());
  if (::symlink(device_.c_str(), path.c_str()) != 0) return false;
  link_ = path;
  return true;
}

namespace {

// Whether a device path names a pseudo-terminal, also one that is gone: the
// entries earlier simulators left.
bool isPseudoTerminal(const std::string& path) {
  // The prefix alone decides for a terminal that is gone, since stat() would fail on it. Other
  // paths, such as a link to a terminal, are judged by the device's major number; Linux uses 136
  // to 143 for these terminals.
  if (path.rfind("/dev/pts/", 0) == 0) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

}  // namespace

DWORD PtyPanelLine::registerPort(const std::u16string& name) {
  // A name the table gives a serial line stays that line's, also while it is
  // unplugged; a name an earlier simulator's terminal held is taken over.
  const std::string current = platform::serial_device_path(name);
  if (!current.empty() && current != device_ && !isPseudoTerminal(current)) return ERROR_ALREADY_EXISTS;
  DWORD r = platform::serial_register_port(name, device_);
  // Noted only on success, so stop() never removes an entry that this line did not make.
  if (r == 0) registered_ = name;
  return r;
}

// When this returns the terminal is closed, but the link and the port name stay until stop().
void PtyPanelLine::vanish() {
  vanish_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

// ---- MemoryLine ----

MemoryLine::MemoryLine(std::shared_ptr<PanelSimulator> sim) : sim_(std::move(sim)) {}

void MemoryLine::vanish() {
  {
    // Setting the flag under the lock keeps a reader from missing it between its check and its
    // wait.
    std::lock_guard<std::mutex> lock(lock_);
    failed_ = true;
  }
  changed_.notify_all();
}

DWORD MemoryLine::getTimeouts(platform::COMMTIMEOUTS& t) {
  std::lock_guard<std::mutex> lock(lock_);
  t = timeouts_;
  return 0;
}

DWORD MemoryLine::setTimeouts(const platform::COMMTIMEOUTS& t) {
  std::lock_guard<std::mutex> lock(lock_);
  timeouts_ = t;
  return 0;
}

DWORD MemoryLine::purge(DWORD flags) {
  std::lock_guard<std::mutex> lock(lock_);
  // Drops chunks that are not yet due as well. There is no output to clear, because write() hands
  // everything to the simulator at once.
  if (flags & platform::PURGE_RXCLEAR) inbox_.clear();
  return 0;
}

// The caller holds lock_. The inbox is in order of due time, so the first chunk still to come ends
// the count.
size_t MemoryLine::dueBytes(Clock::time_point now) const {
  size_t n = 0;
  for (const Timed& t : inbox_) {
    if (t.due > now) break;
    n += t.bytes.size();
  }
  return n;
}

// The caller holds lock_. The maximum means that nothing is on its way.
MemoryLine::Clock::time_point MemoryLine::nextDue() const {
  return inbox_.empty() ? Clock::time_point::max() : inbox_.front().due;
}

DWORD MemoryLine::write(const void* buf, DWORD size, DWORD& written) {
  written = 0;
  if (failed_) return ERROR_GEN_FAILURE;
  // Called before lock_ is taken, so readers are not held up while the simulator works.
  auto chunks = sim_->receive(static_cast<const BYTE*>(buf), size);
  {
    std::lock_guard<std::mutex> lock(lock_);
    Clock::time_point last = inbox_.empty() ? Clock::time_point() : inbox_.back().due;
    schedule(chunks, last, [&](Clock::time_point t, const Bytes& b) { inbox_.push_back({t, b}); });
  }
  changed_.notify_all();
  written = size;
  return 0;
}

DWORD MemoryLine::read(void* buf, DWORD size, DWORD& got) {
  got = 0;
  BYTE* out = static_cast<BYTE*>(buf);
  std::unique_lock<std::mutex> lock(lock_);
  // A copy, so setTimeouts() during a read takes effect from the next one.
  const platform::COMMTIMEOUTS t = timeouts_;
  const bool has_total = t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant;
  const bool immediate = t.ReadIntervalTimeout == platform::MAXDWORD && !has_total;
  const bool has_interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != platform::MAXDWORD;
  // Widened to 64 bits because the product can exceed 32. A multiplier of 10, a size of 64 and a
  // constant of 500 give 1140 ms.
  const auto total_deadline =
      Clock::now() + std::chrono::milliseconds(uint64_t(t.ReadTotalTimeoutMultiplier) * size +
                                               t.ReadTotalTimeoutConstant);
  Clock::time_point last_byte;
  for (;;) {
    // Bytes already taken are delivered first; the next read reports the failure.
    if (failed_) return got ? 0 : ERROR_GEN_FAILURE;
    if (cancelled_) return ERROR_OPERATION_ABORTED;
    auto now = Clock::now();
    // A chunk may be taken in parts: with room for 4 of its 11 bytes, the other 7 stay at the
    // front, already due.
    while (got < size && !inbox_.empty() && inbox_.front().due <= now) {
      Bytes& b = inbox_.front().bytes;
      size_t n = std::min<size_t>(b.size(), size - got);
      std::copy(b.begin(), b.begin() + n, out + got);
      got += static_cast<DWORD>(n);
      last_byte = now;
      b.erase(0, n);
      if (b.empty()) inbox_.erase(inbox_.begin());
    }
    if (got == size || immediate) return 0;
    // Sleeps until the earliest of the next chunk, the total deadline and the end of the gap, then
    // checks everything again, which also covers spurious wakeups.
    auto until = nextDue();
    if (has_total) {
      if (now >= total_deadline) return 0;
      until = std::min(until, total_deadline);
    }
    // The gap is measured only once a byte has arrived, so the interval alone never ends a read
    // that is still empty.
    if (has_interval && got > 0) {
      auto gap_end = last_byte + std::chrono::milliseconds(t.ReadIntervalTimeout);
      if (now >= gap_end) return 0;
      until = std::min(until, gap_end);
    }
    if (until == Clock::time_point::max())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, until);
  }
}

DWORD MemoryLine::bytesQueued(DWORD& count) {
  std::lock_guard<std::mutex> lock(lock_);
  count = static_cast<DWORD>(dueBytes(Clock::now()));
  return failed_ ? ERROR_GEN_FAILURE : 0;
}

DWORD MemoryLine::waitReadable(DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  auto deadline = timeout_ms == INFINITE ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (failed_) return ERROR_GEN_FAILURE;
    if (cancelled_) return ERROR_OPERATION_ABORTED;
    auto now = Clock::now();
    // Tested before the deadline, so a timeout of 0 still reports bytes that are there.
    if (dueBytes(now) > 0) return 0;
    if (now >= deadline) return ERROR_TIMEOUT;
    auto until = std::min(deadline, nextDue());
    if (until == Clock::time_point::max())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, until);
  }
}

void MemoryLine::cancel() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Stays set, so later reads and waits are aborted too until resetCancel().
    cancelled_ = true;
  }
  changed_.notify_all();
}

void MemoryLine::resetCancel() {
  std::lock_guard<std::mutex> lock(lock_);
  cancelled_ = false;
}

}  // namespace panelsim
