#include "platform/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/special_folders.h"

namespace platform {
namespace {

constexpr const char* kSystemLogSocket = "/dev/log";

std::mutex g_socketLock;
std::string g_socketPath;  // empty: the system log's socket

std::string socket_path() {
  std::lock_guard<std::mutex> guard(g_socketLock);
  return g_socketPath.empty() ? kSystemLogSocket : g_socketPath;
}

std::string program_name() {
  const std::string exe = module_file_path();
  return exe.substr(exe.rfind('/') + 1);
}

bool send_datagram(const std::string& path, const std::string& message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n;
  do n = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(message.size());
}

}  // namespace

LogPriority priority_of_event_type(unsigned short type) {
  switch (type) {
    case 1:   // EVENTLOG_ERROR_TYPE
    case 16:  // EVENTLOG_AUDIT_FAILURE
      return LogPriority::Error;
    case 2:  // EVENTLOG_WARNING_TYPE
      return LogPriority::Warning;
    default:  // information and audit success
      return LogPriority::Information;
  }
}

void set_system_log_socket(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_socketLock);
  g_socketPath = path;
}

bool send_to_system_log(LogFacility facility, LogPriority priority, const std::string& text,
                        const std::string& source) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  const int code = (static_cast<int>(facility) << 3) | static_cast<int>(priority);
  const std::string message = "<" + std::to_string(code) + ">" + stamp + " " +
                              (source.empty() ? program_name() : source) + "[" + std::to_string(::getpid()) +
                              "]: " + text;
  return send_datagram(socket_path(), message);
}

bool report_event(LogFacility facility, LogPriority priority, const std::string& text, const std::string& source) {
  if (send_to_system_log(facility, priority, text, source)) return true;
  std::fprintf(stderr, "%s: %s\n", (source.empty() ? program_name() : source).c_str(), text.c_str());
  std::fflush(stderr);
  return false;
}

}  // namespace platform
