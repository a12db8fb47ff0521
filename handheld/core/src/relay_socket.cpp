#include "palmconsole/relay_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace palmconsole {

bool CBlockingSocket::Create() {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return fd_ >= 0;
}

bool CBlockingSocket::Connect(const std::string& host, unsigned short port) {
  if (fd_ < 0 && !Create()) return false;
  connected_ = false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
      Close();
      return false;
    }
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
  }
  // A non-blocking connect, so that the wait for a host that does not
  // answer is bounded.
  int rc;
  do rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EINPROGRESS) {
    int error = 0;
    socklen_t len = sizeof error;
    if (Wait(POLLOUT, liveness_.WindowMs()) && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) rc = 0;
  }
  if (rc != 0) {
    Close();
    return false;
  }
  // Requests are sent whole; there is nothing to gain from delaying them.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!relayproto::WatchPeerLiveness(fd_, liveness_)) {
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

bool CBlockingSocket::Wait(short events, DWORD timeoutMs) {
  pollfd p{fd_, events, 0};
  int rc;
  do rc = ::poll(&p, 1, int(std::min<DWORD>(timeoutMs, INT_MAX)));
  while (rc < 0 && errno == EINTR);
  return rc == 1;
}

bool CBlockingSocket::WaitInExchange(short events) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
  return left > 0 && Wait(events, DWORD(std::min<long long>(left, INT_MAX)));
}

// Both transfer at once what the socket takes or holds and wait only when it
// can take or give nothing yet: a reply's three parts usually arrive
// together.  The wait ends when the socket is ready, which includes the
// connection's failure (the peer closed, or the kernel gave up on it), or
// when the exchange's bound has passed.
bool CBlockingSocket::SendAll(const void* data, size_t count) {
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  const char* p = static_cast<const char*>(data);
  while (count) {
    if (!IsConnected()) return false;
    ssize_t n = ::send(fd_, p, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitInExchange(POLLOUT)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    count -= size_t(n);
  }
  return true;
}

bool CBlockingSocket::ReceiveAll(void* data, size_t count) {
  char* p = static_cast<char*>(data);
  while (count) {
    if (!IsConnected()) return false;
    ssize_t n = ::recv(fd_, p, count, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitInExchange(POLLIN)) return false;
      continue;
    }
    if (n <= 0) return false;  // 0: the peer closed
    p += n;
    count -= size_t(n);
  }
  return true;
}

void CBlockingSocket::ShutDown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  connected_ = false;
}

void CBlockingSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
}

}  // namespace palmconsole
