// Reports to the system log: one datagram in the BSD syslog form on the
// log's local socket (journald and the syslog daemons both listen there), so
// that a report that does not arrive is seen and returned as a failure.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/special_folders.h"
#include "platform/text.h"
#include "vcore/logs.h"

namespace {

constexpr const char* kSystemLogSocket = "/dev/log";
constexpr int kUserFacility = 1 << 3;
constexpr int kErrorPriority = 3;

std::mutex socket_path_lock;
std::string socket_path;  // empty: the system log's socket

std::string current_socket_path() {
  std::lock_guard<std::mutex> guard(socket_path_lock);
  return socket_path.empty() ? kSystemLogSocket : socket_path;
}

// The report's source: the file name of the running program.
std::string source_name() {
  std::string exe = platform::module_file_path();
  return exe.substr(exe.rfind('/') + 1);
}

bool send_datagram(const std::string& path, const std::string& message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n;
  do n = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(message.size());
}

}  // namespace

void setEventLogSocketPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(socket_path_lock);
  socket_path = path;
}

LONG writeToWinEventLog(const WCHAR* text, unsigned short /*type*/) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string message = "<" + std::to_string(kUserFacility | kErrorPriority) + ">" + stamp + " " + source_name() +
                        "[" + std::to_string(::getpid()) + "]: " + platform::utf16_to_utf8(text ? text : u"");
  return send_datagram(current_socket_path(), message) ? S_OK : E_FAIL;
}
