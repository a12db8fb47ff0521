/*
 * Sets a connected socket's keep-alive timing and its limit on unacknowledged data, stopping at
 * the first option the system refuses, so the options before it stay set.
 */
#include "relayproto/liveness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace relayproto {

bool WatchPeerLiveness(int fd, const PeerLiveness& liveness) {
  const int on = 1;
  // TCP_USER_TIMEOUT counts milliseconds: the defaults give (10 + 5 * 3) * 1000 = 25000.
  const unsigned userTimeout = liveness.WindowMs();
  return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &liveness.idleSeconds, sizeof liveness.idleSeconds) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &liveness.intervalSeconds, sizeof liveness.intervalSeconds) ==
             0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &liveness.probes, sizeof liveness.probes) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) == 0;
}

}  // namespace relayproto
