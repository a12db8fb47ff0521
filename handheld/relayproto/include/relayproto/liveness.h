#pragma once
// How both ends of a relay connection learn that the other has gone.  A
// call through the relay may take as long as the console's work on a whole
// wall (a power sequence pauses between blocks of panels), so neither end
// bounds its wait for the other by a guess of how long the work takes:
// each end watches the connection instead.  A peer whose program ends
// closes its end; a peer whose machine or network is gone stops answering
// TCP keep-alive probes, which the kernel sends while the connection is
// silent, and the connection then fails with a time-out.
#include <cstdint>

namespace relayproto {

struct PeerLiveness {
  // Silence before the first probe, the time between probes, and the
  // probes that may go unanswered, in seconds and in probes.
  int idleSeconds;
  int intervalSeconds;
  int probes;
  // How long a peer may stay silent and unreachable before the connection
  // fails: also the bound of a connection's establishment and of data the
  // peer does not acknowledge.
  uint32_t WindowMs() const { return uint32_t(idleSeconds + intervalSeconds * probes) * 1000u; }
};

// A vanished peer is noticed within 25 s of its last sign of life.
inline constexpr PeerLiveness kPeerLiveness{10, 5, 3};

// Watches the connected TCP socket `fd` for a vanished peer: keep-alive
// probes as `liveness` says, and unacknowledged data allowed for its window
// only.  False when the system refuses an option.
bool WatchPeerLiveness(int fd, const PeerLiveness& liveness = kPeerLiveness);

}  // namespace relayproto
