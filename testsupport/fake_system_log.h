#pragma once
// A system log of the test's own: a datagram socket below the machine root
// that the process's event log writes to while the object lives.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/event_log.h"
#include "platform/machine_root.h"

namespace vwtest {

class FakeSystemLog {
 public:
  FakeSystemLog() : path_(platform::machine_path("log.sock")) {
    std::filesystem::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    platform::set_system_log_socket(path_);
  }
  ~FakeSystemLog() {
    platform::set_system_log_socket("");
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(path_);
  }
  FakeSystemLog(const FakeSystemLog&) = delete;
  FakeSystemLog& operator=(const FakeSystemLog&) = delete;

  bool bound() const { return bound_; }
  // The next entry, waiting up to `timeoutMs` for it; "" when none came.
  std::string next(int timeoutMs = 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    char buffer[1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace vwtest
