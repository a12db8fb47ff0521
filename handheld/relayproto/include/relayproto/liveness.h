#pragma once
// How long each end of a relay connection waits for the other.  A call
// through the relay may take as long as the console's work on a whole wall
// (a power sequence pauses between blocks of panels), so the wait for a reply
// is bounded by the relay's own call limit, not by a guess of how long the
// work takes; within it each end watches the connection.  A peer whose
// program ends closes its end; a peer whose machine or network is gone stops
// answering TCP keep-alive probes, which the kernel sends while the
// connection is silent, and the connection then fails with a time-out.  A
// relay that is stopped or hung still answers the probes: the call limit
// ends that wait.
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

// The longest the relay lets one call to the console's document take (the
// deadline of its calls to the console); past it the call fails and the
// relay answers with that failure.
inline constexpr uint32_t kCallLimitMs = 10 * 60 * 1000;
// How long a client waits for the whole reply to one request: the relay's
// call limit, then time for the relay to send its answer (it allows itself
// 30 s for one message) and for the answer to travel.
inline constexpr uint32_t kReplyWaitMs = kCallLimitMs + 60 * 1000;

// Watches the connected TCP socket `fd` for a vanished peer: keep-alive
// probes as `liveness` says, and unacknowledged data allowed for its window
// only.  False when the system refuses an option.
bool WatchPeerLiveness(int fd, const PeerLiveness& liveness = kPeerLiveness);

}  // namespace relayproto
