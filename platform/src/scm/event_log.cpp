/*
 * Sends log entries as datagrams to a Unix socket, by default the system log's, and keeps those it
 * does not take. report_event hands the entry to send_to_system_log, which formats it and tries
 * the socket; on failure the entry is appended to a file, if one is set, and report_event also
 * prints it to stderr. The socket path and the file path are shared by the whole process, each
 * behind its own mutex.
 */
#include "platform/event_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/special_folders.h"

namespace platform {
namespace {

constexpr const char* kSystemLogSocket = "/dev/log";

std::mutex g_socketLock;
std::string g_socketPath;  // empty: the system log's socket

// Returns a copy, so the lock is not held while a message is being sent.
std::string socket_path() {
  std::lock_guard<std::mutex> guard(g_socketLock);
  return g_socketPath.empty() ? kSystemLogSocket : g_socketPath;
}

std::string program_name() {
  const std::string exe = module_file_path();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
  return exe.substr(exe.rfind('/') + 1);
}

constexpr off_t kUnsentFileLimit = 1 << 20;

std::mutex g_unsentLock;
std::string g_unsentPath;  // empty: no file

const char* priority_name(LogPriority priority) {
  switch (priority) {
    case LogPriority::Error:
      return "error";
    case LogPriority::Warning:
      return "warning";
    case LogPriority::Notice:
      return "notice";
    default:
      return "info";
  }
}

// Appends one entry to the file for what the system log did not take.
void keep_unsent(LogPriority priority, const std::string& source, const std::string& text) {
  // Held through the rename and the write, so two threads cannot both move the file aside.
  std::lock_guard<std::mutex> guard(g_unsentLock);
  if (g_unsentPath.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  // Built as one string so that a single appending write adds the whole entry.
  const std::string line = std::string(stamp) + " " + source + "[" + std::to_string(::getpid()) + "] " +
                           priority_name(priority) + ": " + text + "\n";
  // Never a link, and never anything but a file: opening a pipe planted
  // there does not wait for a reader, and nothing is written into one.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  struct stat st {};
  // The size is tested before writing, so the file can pass 1 MiB by one entry. The rename
  // replaces an earlier .1 file, so one old file is kept at most.
  if (::lstat(g_unsentPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kUnsentFileLimit)
    ::rename(g_unsentPath.c_str(), (g_unsentPath + ".1").c_str());
  int fd = ::open(g_unsentPath.c_str(), kFlags, 0640);
  // With O_CREAT, ENOENT points to a missing folder, so it is made and the open tried once more.
  if (fd < 0 && errno == ENOENT) {
    make_directories(g_unsentPath.substr(0, g_unsentPath.rfind('/')));
    fd = ::open(g_unsentPath.c_str(), kFlags, 0640);
  }
  if (fd < 0) return;
  // Checks what was really opened, as the path may have changed since lstat; a pipe that has a
  // reader would get this far.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

bool send_datagram(const std::string& path, const std::string& message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its NUL must fit the fixed array, so a longer path fails instead of being cut
  // short.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n;
  // A signal may interrupt the call before anything is sent, so it is repeated.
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

std::string log_folder() {
  const unsigned self = ::geteuid();
  if (self == 0 || self == machine_root_owner()) return machine_path("logs");
  // Other accounts log beside their own hive: a hive at /a/b/hive gives /a/b/logs. The folder is
  // not created here.
  const std::string hive = reg_hive_path(HKEY_CURRENT_USER);
  return hive.substr(0, hive.rfind('/')) + "/logs";
}

void set_unsent_entries_file(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_unsentLock);
  g_unsentPath = path;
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
  // The priority takes the low three bits and the facility those above: facility 3 with priority 4
  // gives 3 * 8 + 4 = 28.
  const int code = (static_cast<int>(facility) << 3) | static_cast<int>(priority);
  const std::string message = "<" + std::to_string(code) + ">" + stamp + " " +
                              (source.empty() ? program_name() : source) + "[" + std::to_string(::getpid()) +
                              "]: " + text;
  if (send_datagram(socket_path(), message)) return true;
  // The result is still false when the file takes the entry, so true means the socket accepted it.
  keep_unsent(priority, source.empty() ? program_name() : source, text);
  return false;
}

bool report_event(LogFacility facility, LogPriority priority, const std::string& text, const std::string& source) {
  if (send_to_system_log(facility, priority, text, source)) return true;
  std::fprintf(stderr, "%s: %s\n", (source.empty() ? program_name() : source).c_str(), text.c_str());
  std::fflush(stderr);
  return false;
}

}  // namespace platform
