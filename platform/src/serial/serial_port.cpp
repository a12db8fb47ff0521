// Serial devices through termios, poll and an eventfd that cancels waits.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/serial.h"
#include "platform/text.h"
#include "serial_devices.h"

namespace platform {

SerialDevice::~SerialDevice() = default;

DWORD SerialDevice::readQueued(void* buf, DWORD size, DWORD& got) {
  got = 0;
  DWORD queued = 0;
  if (DWORD r = bytesQueued(queued)) return r;
  return queued ? read(buf, std::min(queued, size), got) : 0;
}

namespace {

using Clock = std::chrono::steady_clock;

speed_t speed_of(DWORD baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

std::atomic<SerialOpenPolicy> g_policy{SerialOpenPolicy::OwnTerminals};

constexpr unsigned kTtyMajor = 4, kTtyAuxMajor = 5, kFirstSerialMinor = 64;
constexpr unsigned kOldPtyMasters = 2, kOldPtySlaves = 3, kFirstPtyMajor = 136, kLastPtyMajor = 143;

// Why a device may not be driven as a panel line, or 0, from what it is
// (never by opening it: opening some devices does something, such as
// arming a watchdog).  A line is a pseudo-terminal or a terminal of the tty
// class with hardware behind it; the process's terminal, the system console
// and the virtual consoles are not lines; any other device is no port at all.
// `why` says it in words.
DWORD device_refusal(const struct stat& st, const std::string& sys, std::string& why) {
  const char* const kNoSerialDevice = "not a serial device";
  if (!S_ISCHR(st.st_mode)) {  // a file, a folder, a pipe: no port
    why = kNoSerialDevice;
    return ERROR_FILE_NOT_FOUND;
  }
  const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
  if (maj == kTtyAuxMajor || (maj == kTtyMajor && min < kFirstSerialMinor) || maj == kOldPtyMasters ||
      maj == kOldPtySlaves) {
    why = "a console or terminal that is never a panel line";
    return ERROR_ACCESS_DENIED;
  }
  if (maj >= kFirstPtyMajor && maj <= kLastPtyMajor) return 0;
  if (!serial_devices::has_char_map(sys)) {
    // No sysfs: the drivers of serial hardware by their fixed numbers
    // (8250 ports, USB serial adapters, USB modems, low-density serial).
    const bool serial = maj == kTtyMajor || maj == 188 || maj == 166 || maj == 204;
    if (!serial) why = kNoSerialDevice;
    return serial ? 0 : ERROR_FILE_NOT_FOUND;
  }
  const std::string name = serial_devices::tty_name(sys, maj, min);
  if (name.empty()) {  // /dev/kmsg, /dev/fuse, /dev/watchdog, ...
    why = kNoSerialDevice;
    return ERROR_FILE_NOT_FOUND;
  }
  if (serial_devices::is_console(sys, name)) {
    why = "the system console";
    return ERROR_ACCESS_DENIED;
  }
  return 0;
}

// Whether this process may drive the device.  A port of the table when it
// belongs to root (serial lines are root's, group dialout) or to this
// process's own account: an entry left behind may name a pseudo-terminal
// that another account was given since, and the table does not make that
// terminal ours to write to.  Otherwise, outside the machine-wide service,
// a terminal of this process's own account.
DWORD policy_refusal(const struct stat& st, std::string& why) {
  const uid_t self = ::geteuid();
  const auto another_account = [&] {
    why = "a terminal of another account (uid " + std::to_string(st.st_uid) + ")";
    return ERROR_ACCESS_DENIED;
  };
  if (serial_devices::table_lists(st.st_rdev)) return st.st_uid == 0 || st.st_uid == self ? 0 : another_account();
  if (g_policy == SerialOpenPolicy::PortTableOnly) {
    why = "not in the port table";
    return ERROR_ACCESS_DENIED;
  }
  return st.st_uid == self ? 0 : another_account();
}

// A terminal that is some session's controlling terminal is someone's login
// (or a program's console): in use, whoever owns it.
DWORD session_refusal(const struct stat& st, std::string& why) {
  const int pid = serial_devices::session_using(st.st_rdev);
  if (pid <= 0) return 0;
  why = "in use as the terminal of a session (process " + std::to_string(pid) + ")";
  return ERROR_ACCESS_DENIED;
}

DWORD error_of_open(int err, std::string& why) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: why = "no such device"; return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: why = "no permission to open it"; return ERROR_ACCESS_DENIED;
    case EBUSY: why = "in use"; return ERROR_ACCESS_DENIED;
    default: why = std::string("cannot be opened: ") + std::strerror(err); return ERROR_GEN_FAILURE;
  }
}

// Milliseconds left until `deadline`, rounded up; 0 when it has passed.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

}  // namespace

struct SerialPort::Impl {
  int fd = -1;
  int cancel_fd = -1;
  std::string path;
  std::string refusal;  // why the last open failed
  std::mutex timeouts_lock;
  COMMTIMEOUTS timeouts;
  std::atomic<bool> failed{false};

  // Set by cancel() along with the descriptor, which ends waits in poll; a
  // read asks the flag, without a system call.
  std::atomic<bool> cancel_requested{false};
  bool cancelled() const { return cancel_requested; }
  // Why no read can be made now, or 0.
  DWORD readRefusal() const {
    if (fd < 0) return ERROR_INVALID_HANDLE;
    if (failed) return ERROR_GEN_FAILURE;
    return cancelled() ? ERROR_OPERATION_ABORTED : 0;
  }

  // Waits for `events` on the device, the cancel descriptor or the time-out
  // (-1: none).  0 ready, ERROR_TIMEOUT, ERROR_OPERATION_ABORTED, ERROR_GEN_FAILURE.
  DWORD wait(short events, int timeout_ms) {
    for (;;) {
      if (failed) return ERROR_GEN_FAILURE;
      pollfd p[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
      int r = ::poll(p, 2, timeout_ms);
      if (r < 0) {
        if (errno == EINTR) continue;
        return ERROR_GEN_FAILURE;
      }
      if (p[1].revents) return ERROR_OPERATION_ABORTED;
      if (r == 0) return ERROR_TIMEOUT;
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {  // hung up or gone
        failed = true;
        return ERROR_GEN_FAILURE;
      }
      if (p[0].revents & events) return 0;
    }
  }

  // One non-blocking read: bytes read (0 when none are there), or -1 when the
  // device failed.
  ssize_t read_some(BYTE* buf, size_t size) {
    for (;;) {
      ssize_t n = ::read(fd, buf, size);
      if (n > 0) return n;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      failed = true;  // end of file, or EIO once the device is gone
      return -1;
    }
  }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}
SerialPort::~SerialPort() { close(); }

void serial_set_open_policy(SerialOpenPolicy policy) { g_policy = policy; }
SerialOpenPolicy serial_open_policy() { return g_policy; }

DWORD SerialPort::open(const std::u16string& name) {
  close();
  std::string& why = impl_->refusal;
  why.clear();
  std::string path = serial_device_path(name);
  if (path.empty()) {
    why = "not in the port table";
    return ERROR_FILE_NOT_FOUND;
  }
  // A descriptor that only names the device: judged through it, and the very
  // device it names is then opened (a path could be switched in between).
  const int named = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (named < 0) return error_of_open(errno, why);
  struct stat st {};
  DWORD refused = 0;
  if (::fstat(named, &st) != 0) {
    why = "no such device";
    refused = ERROR_FILE_NOT_FOUND;
  }
  if (!refused) refused = device_refusal(st, "/sys", why);
  if (!refused) refused = policy_refusal(st, why);
  if (!refused) refused = session_refusal(st, why);
  int fd = -1;
  if (!refused) {
    const std::string same = "/proc/self/fd/" + std::to_string(named);
    fd = ::open(same.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) refused = error_of_open(errno, why);
  }
  ::close(named);
  if (refused) return refused;
  termios tio;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_rdev != st.st_rdev || ::tcgetattr(fd, &tio) != 0) {
    why = "not a serial device";  // not a terminal after all
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  // Exclusive: flock holds against every process (TIOCEXCL does not hold for root).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    why = "in use";
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  ::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data gives EAGAIN, 0 means end of file
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);
  int cfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (cfd < 0) {
    ::close(fd);
    return ERROR_GEN_FAILURE;
  }
  impl_->fd = fd;
  impl_->cancel_fd = cfd;
  impl_->cancel_requested = false;
  impl_->path = path;
  impl_->failed = false;
  impl_->timeouts = COMMTIMEOUTS{};
  return 0;
}

void SerialPort::close() {
  if (impl_->fd >= 0) {
    ::ioctl(impl_->fd, TIOCNXCL);
    ::close(impl_->fd);  // releases the flock too
  }
  if (impl_->cancel_fd >= 0) ::close(impl_->cancel_fd);
  impl_->fd = impl_->cancel_fd = -1;
  impl_->path.clear();
}

bool SerialPort::isOpen() const { return impl_->fd >= 0; }
const std::string& SerialPort::devicePath() const { return impl_->path; }
const std::string& SerialPort::refusal() const { return impl_->refusal; }
bool SerialPort::failed() const { return impl_->failed; }

DWORD SerialPort::setState(const DCB& dcb) {
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  speed_t speed = speed_of(dcb.BaudRate);
  if (!speed || dcb.ByteSize < 5 || dcb.ByteSize > 8) return ERROR_INVALID_PARAMETER;
  termios tio;
  if (::tcgetattr(impl_->fd, &tio) != 0) return ERROR_GEN_FAILURE;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= sizes[dcb.ByteSize - 5] | CLOCAL | CREAD;
  if (dcb.Parity == ODDPARITY) tio.c_cflag |= PARENB | PARODD;
  if (dcb.Parity == EVENPARITY) tio.c_cflag |= PARENB;
  if (dcb.StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
  if (dcb.fOutxCtsFlow) tio.c_cflag |= CRTSCTS;
  if (dcb.fParity) tio.c_iflag |= INPCK;
  if (dcb.fOutX) tio.c_iflag |= IXON;
  if (dcb.fInX) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  tio.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data gives EAGAIN, 0 means end of file
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(impl_->fd, TCSANOW, &tio) != 0) return ERROR_INVALID_PARAMETER;
  // Modem lines: best effort (pseudo-terminals refuse them).
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ::ioctl(impl_->fd, dcb.fDtrControl == DTR_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &dtr);
  ::ioctl(impl_->fd, dcb.fRtsControl == RTS_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &rts);
  return 0;
}

DWORD SerialPort::getTimeouts(COMMTIMEOUTS& t) {
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(impl_->timeouts_lock);
  t = impl_->timeouts;
  return 0;
}

DWORD SerialPort::setTimeouts(const COMMTIMEOUTS& t) {
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(impl_->timeouts_lock);
  impl_->timeouts = t;
  return 0;
}

DWORD SerialPort::purge(DWORD flags) {
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  if ((flags & PURGE_RXCLEAR) && (flags & PURGE_TXCLEAR))
    ::tcflush(impl_->fd, TCIOFLUSH);
  else if (flags & PURGE_RXCLEAR)
    ::tcflush(impl_->fd, TCIFLUSH);
  else if (flags & PURGE_TXCLEAR)
    ::tcflush(impl_->fd, TCOFLUSH);
  return 0;
}

DWORD SerialPort::read(void* buf, DWORD size, DWORD& got) {
  got = 0;
  if (DWORD r = impl_->readRefusal()) return r;
  if (size == 0) return 0;
  COMMTIMEOUTS t;
  getTimeouts(t);
  BYTE* out = static_cast<BYTE*>(buf);
  auto take = [&]() -> DWORD {
    ssize_t n = impl_->read_some(out + got, size - got);
    if (n < 0) return got ? 0 : ERROR_GEN_FAILURE;
    got += static_cast<DWORD>(n);
    return 0;
  };

  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0)
    return take();  // what is there, at once
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
      t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
    DWORD r = impl_->wait(POLLIN, static_cast<int>(t.ReadTotalTimeoutConstant));
    if (r == ERROR_TIMEOUT) return 0;
    return r ? r : take();
  }

  bool has_total = t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant;
  auto start = Clock::now();
  auto total_deadline =
      start + std::chrono::milliseconds(static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * size +
                                        t.ReadTotalTimeoutConstant);
  bool has_interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  Clock::time_point last_byte;
  // Bytes already there are taken before any wait: a read of what is queued
  // is one system call.
  if (DWORD e = take()) return e;
  if (got > 0) last_byte = Clock::now();
  if (impl_->failed) return 0;
  while (got < size) {
    int wait_ms = -1;
    if (has_total) wait_ms = ms_left(total_deadline);
    if (has_interval && got > 0) {
      int gap = ms_left(last_byte + std::chrono::milliseconds(t.ReadIntervalTimeout));
      wait_ms = wait_ms < 0 ? gap : std::min(wait_ms, gap);
    }
    DWORD r = impl_->wait(POLLIN, wait_ms);
    if (r == ERROR_TIMEOUT) return 0;
    if (r) return got && r == ERROR_GEN_FAILURE ? 0 : r;
    DWORD before = got;
    if (DWORD e = take()) return e;
    if (got > before) last_byte = Clock::now();
    if (impl_->failed) return 0;
  }
  return 0;
}

DWORD SerialPort::write(const void* buf, DWORD size, DWORD& written) {
  written = 0;
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  if (impl_->failed) return ERROR_GEN_FAILURE;
  COMMTIMEOUTS t;
  getTimeouts(t);
  bool has_total = t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant;
  auto deadline = Clock::now() + std::chrono::milliseconds(
                                     static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * size +
                                     t.WriteTotalTimeoutConstant);
  const BYTE* in = static_cast<const BYTE*>(buf);
  while (written < size) {
    ssize_t n = ::write(impl_->fd, in + written, size - written);
    if (n > 0) {
      written += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      DWORD r = impl_->wait(POLLOUT, has_total ? ms_left(deadline) : -1);
      if (r) return r;
      continue;
    }
    impl_->failed = true;
    return ERROR_GEN_FAILURE;
  }
  return 0;
}

DWORD SerialPort::bytesQueued(DWORD& count) {
  count = 0;
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  if (impl_->failed) return ERROR_GEN_FAILURE;
  int n = 0;
  if (::ioctl(impl_->fd, FIONREAD, &n) != 0) return ERROR_GEN_FAILURE;
  count = static_cast<DWORD>(n);
  return 0;
}

DWORD SerialPort::readQueued(void* buf, DWORD size, DWORD& got) {
  got = 0;
  if (DWORD r = impl_->readRefusal()) return r;
  if (size == 0) return 0;
  // The descriptor does not block: one read takes what is there.
  const ssize_t n = impl_->read_some(static_cast<BYTE*>(buf), size);
  if (n < 0) return ERROR_GEN_FAILURE;
  got = static_cast<DWORD>(n);
  return 0;
}

DWORD SerialPort::waitReadable(DWORD timeout_ms) {
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  return impl_->wait(POLLIN, timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, 1u << 30)));
}

void SerialPort::cancel() {
  if (impl_->cancel_fd < 0) return;
  impl_->cancel_requested = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->cancel_fd, &one, sizeof one);
}

void SerialPort::resetCancel() {
  if (impl_->cancel_fd < 0) return;
  impl_->cancel_requested = false;
  uint64_t v;
  [[maybe_unused]] ssize_t n = ::read(impl_->cancel_fd, &v, sizeof v);
}

}  // namespace platform
