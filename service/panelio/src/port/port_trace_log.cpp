// The per-port trace log of generation-3 ports.
#include "panelio/port_trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/event_log.h"
#include "platform/machine_root.h"

namespace panelio {

TimeOfDay localTimeOfDay() {
  auto now = std::chrono::system_clock::now();
  time_t secs = std::chrono::system_clock::to_time_t(now);
  tm local{};
  localtime_r(&secs, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          static_cast<int>(ms)};
}

PortTraceLog::PortTraceLog(const CString& portName, TimeOfDaySource clock, TraceLogLimits limits)
    : clock_(clock ? std::move(clock) : TimeOfDaySource(localTimeOfDay)), limits_(limits) {
  // A device path names the file too: its separators become '_'.
  std::string name = portName.utf8();
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  path_ = platform::log_folder() + "/wallsvc_" + name + ".log";
}

PortTraceLog::~PortTraceLog() { closeFile(); }

std::string PortTraceLog::formatEntry(const TimeOfDay& t, const char* message, const BYTE* data,
                                      size_t size) {
  std::string entry;
  appendFormatted(entry, t, message, data, size);
  return entry;
}

void PortTraceLog::appendEntry(std::string& out, const char* message, const BYTE* data, size_t size) const {
  appendFormatted(out, clock_(), message, data, size);
}

void PortTraceLog::appendFormatted(std::string& out, const TimeOfDay& t, const char* message, const BYTE* data,
                                   size_t size) {
  char stamp[64];
  const int stampSize = std::snprintf(stamp, sizeof stamp, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%3.3d", t.year, t.month,
                                      t.day, t.hour, t.minute, t.second, t.millisecond);
  size = std::min<size_t>(data ? size : 0, 2048);
  out.reserve(out.size() + stampSize + std::strlen(message) + 6 + 5 * size);
  out += "\n";
  out.append(stamp, stampSize);
  out += " : ";
  out += message;
  out += " ";
  // "0x%2.2x " per byte, without a formatted print for each.
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    const char hex[] = {'0', 'x', kHex[data[i] >> 4], kHex[data[i] & 15], ' '};
    out.append(hex, sizeof hex);
  }
}

void PortTraceLog::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int PortTraceLog::currentFile(std::uint64_t& size) {
  // The open file serves as long as the path still names it: one stat per
  // write instead of an open and a close.
  if (fd_ >= 0) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      size = static_cast<std::uint64_t>(st.st_size);
      return fd_;
    }
    closeFile();  // removed, moved away or replaced: the entry goes to the file now at the path
  }
  // The folder is made only when the file cannot be opened (the first entry,
  // or after someone removed the folder).  The log holds what came over the
  // line: it is the service's own (0600), it is never a link, and a file left
  // readable to others by an older build is closed to them.  A pipe planted
  // at the path is not waited on (and then refused as no file).
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path_.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT) {
    platform::make_directories(path_.substr(0, path_.rfind('/')));
    fd = ::open(path_.c_str(), kFlags, 0600);
  }
  if (fd < 0) {
    // Said once in a process; the port works on without its trace.
    static std::once_flag said;
    const int error = errno;
    std::call_once(said, [&] {
      platform::report_event(platform::LogFacility::Daemon, platform::LogPriority::Warning,
                             "the traces of generation-3 ports cannot be kept: " + path_ + ": " +
                                 std::strerror(error));
    });
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((st.st_mode & 077) && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);  // not a file the service may write what a line carries into
    return -1;
  }
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size = static_cast<std::uint64_t>(st.st_size);
  return fd_;
}

void PortTraceLog::rotate() {
  closeFile();
  if (limits_.keptFiles <= 0) {
    ::unlink(path_.c_str());
    return;
  }
  auto numbered = [this](int n) { return path_ + "." + std::to_string(n); };
  ::unlink(numbered(limits_.keptFiles).c_str());
  for (int n = limits_.keptFiles - 1; n >= 1; --n) ::rename(numbered(n).c_str(), numbered(n + 1).c_str());
  ::rename(path_.c_str(), numbered(1).c_str());
}

void PortTraceLog::write(const char* message, const BYTE* data, size_t size) {
  writeEntries(formatEntry(clock_(), message, data, size));
}

void PortTraceLog::writeEntries(const std::string& entries) {
  if (entries.empty()) return;
  std::lock_guard<std::mutex> lock(lock_);
  writeHeld(entries);
}

void PortTraceLog::writeHeld(const std::string& entries) {
  if (entries.empty()) return;
  std::uint64_t size = 0;
  int fd = currentFile(size);
  if (fd >= 0 && size > 0 && size + entries.size() > limits_.maxFileBytes) {
    rotate();
    fd = currentFile(size);
  }
  if (fd < 0) return;  // dropped
  // Append mode: each write lands at the file's end, also after someone
  // truncated it in place.
  if (::write(fd, entries.data(), entries.size()) != static_cast<ssize_t>(entries.size())) {
    std::fprintf(stderr, "Fail to write log\n");
    closeFile();  // the next entry opens the file afresh
  }
}

}  // namespace panelio
