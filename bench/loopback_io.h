#pragma once
// Blocking loopback socket helpers the relay benchmarks share.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstddef>

// Sends or receives exactly `n` bytes; false when the peer closed or failed.
inline bool Exact(int fd, void* data, size_t n, bool send) {
  auto* p = static_cast<char*>(data);
  while (n) {
    const ssize_t got = send ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got, n -= size_t(got);
  }
  return true;
}

// Small messages go out at once.
inline void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
