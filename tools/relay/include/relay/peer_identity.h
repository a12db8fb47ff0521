#pragma once
// Who is at the other end of a TCP connection to the relay: its address (the
// relay serves loopback peers only) and, for a peer on this machine, the
// account that owns its socket as the kernel reports it (a socket-diagnostics
// query for the connection's two ends).
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace relay {

// True for 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8.
bool IsLoopbackAddress(const sockaddr_storage& address);

// The address without its port, as the per-address limits count peers.
std::string AddressText(const sockaddr_storage& address);

// The uid owning the socket at the far end of the connected socket `fd`,
// when that end is on this machine; nothing when the kernel does not know
// the socket (a peer elsewhere, or a query that failed).
std::optional<uid_t> LocalPeerUid(int fd);

// True when the account `uid` is in one of `gids` (its primary group or a
// supplementary one, as the account database lists them).
bool AccountInGroups(uid_t uid, const std::vector<gid_t>& gids);

}  // namespace relay
