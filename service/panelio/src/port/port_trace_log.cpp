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

#include "platform/machine_root.h"

namespace panelio {

TimeOfDay localTimeOfDay() {
  auto now = std::chrono::system_clock::now();
  time_t secs = std::chrono::system_clock::to_time_t(now);
  tm local{};
  localtime_r(&secs, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms)};
}

PortTraceLog::PortTraceLog(const CString& portName, TimeOfDaySource clock)
    : clock_(clock ? std::move(clock) : TimeOfDaySource(localTimeOfDay)) {
  // A device path names the file too: its separators become '_'.
  std::string name = portName.utf8();
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  path_ = platform::machine_path("logs/wallsvc_" + name + ".log");
}

std::string PortTraceLog::formatEntry(const TimeOfDay& t, const char* message, const BYTE* data,
                                      size_t size) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%2.2d:%2.2d:%2.2d.%3.3d", t.hour, t.minute, t.second, t.millisecond);
  size = std::min<size_t>(data ? size : 0, 2048);
  std::string entry;
  entry.reserve(std::strlen(stamp) + std::strlen(message) + 6 + 5 * size);
  entry += "\n";
  entry += stamp;
  entry += " : ";
  entry += message;
  entry += " ";
  // "0x%2.2x " per byte, without a formatted print for each.
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    const char hex[] = {'0', 'x', kHex[data[i] >> 4], kHex[data[i] & 15], ' '};
    entry.append(hex, sizeof hex);
  }
  return entry;
}

void PortTraceLog::write(const char* message, const BYTE* data, size_t size) {
  std::string entry = formatEntry(clock_(), message, data, size);
  std::lock_guard<std::mutex> lock(lock_);
  // The folder is made only when the file cannot be opened: a port writes
  // several entries per command, and the folder is there for all but the first
  // (or after someone removed it).  A plain descriptor in append mode: no
  // stream buffer to set up, no seek to the end.  The log holds what came
  // over the line: it is the service's own (0600), it is never a link, and a
  // file left readable to others by an older build is closed to them once.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(path_.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT) {
    platform::make_directories(path_.substr(0, path_.rfind('/')));
    fd = ::open(path_.c_str(), kFlags, 0600);
  }
  if (fd >= 0 && !private_) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((st.st_mode & 077) && ::fchmod(fd, 0600) != 0)) {
      ::close(fd);  // not a file the service may write what a line carries into
      fd = -1;
    } else {
      private_ = true;
    }
  }
  if (fd >= 0) {
    if (::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()))
      std::fprintf(stderr, "Fail to write log\n");
    ::close(fd);
  }
}

}  // namespace panelio
