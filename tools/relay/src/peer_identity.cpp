/*
 * Decides whether a TCP peer is local and which account owns its socket, which is what
 * RelayServer::Admissible bases admission on. Addresses first pass through Unmapped, so an IPv4
 * client seen through an IPv6 socket is judged, printed and looked up as IPv4. LocalPeerUid then
 * describes the connection from the peer's side, asks the kernel over netlink and accepts only an
 * answer that names the same two ends. AccountInGroups takes a uid found that way and checks it
 * against the account database. Nothing is kept between calls, and a failed lookup yields no uid
 * or false.
 */
#include "platform/accounts.h"
#include "relay/peer_identity.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace relay {

namespace {

// An IPv4-mapped IPv6 address as the IPv4 address it carries; others as given.
sockaddr_storage Unmapped(const sockaddr_storage& a) {
  if (a.ss_family != AF_INET6) return a;
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
  if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return a;
  sockaddr_storage out{};
  auto& in = reinterpret_cast<sockaddr_in&>(out);
  in.sin_family = AF_INET;
  in.sin_port = in6.sin6_port;
  std::memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, 4);
  return out;
}

// The port (network order) and the address words of an address, in the form
// of the diagnostics query.
void Endpoint(const sockaddr_storage& a, __be16& port, __be32 (&words)[4]) {
  // IPv4 fills only the first word; the other three must be zero because LocalPeerUid compares all
  // four with the kernel's answer.
  std::memset(words, 0, sizeof words);
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    port = in.sin_port;
    std::memcpy(words, &in.sin_addr, 4);
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    port = in6.sin6_port;
    std::memcpy(words, &in6.sin6_addr, 16);
  }
}

}  // namespace

bool IsLoopbackAddress(const sockaddr_storage& address) {
  const sockaddr_storage a = Unmapped(address);
  if (a.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  if (a.ss_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
  return false;
}

std::string AddressText(const sockaddr_storage& address) {
  const sockaddr_storage a = Unmapped(address);
  // Stays "?" for a family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = "?";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

std::optional<uid_t> LocalPeerUid(int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t n = sizeof local, m = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0)
    return std::nullopt;
  local = Unmapped(local);
  peer = Unmapped(peer);
  // One query carries a single family for both ends, so they must agree once unmapped.
  if (local.ss_family != peer.ss_family) return std::nullopt;

  // The peer's socket is the one whose own end is the peer's address and
  // whose far end is ours.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = 1;
  query.request.sdiag_family = __u8(peer.ss_family);
  query.request.sdiag_protocol = IPPROTO_TCP;
  // All bits set, so the socket's TCP state does not narrow the query.
  query.request.idiag_states = ~0u;
  // Source and destination are swapped relative to `fd`: for a client on port 50000 talking to
  // port 6666, sport is 50000 and dport 6666. The other way round, the query would find the
  // relay's own socket and report the relay's uid.
  Endpoint(peer, query.request.id.idiag_sport, query.request.id.idiag_src);
  Endpoint(local, query.request.id.idiag_dport, query.request.id.idiag_dst);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return std::nullopt;
  const timeval limit{2, 0};  // the kernel answers at once; never wait long
  ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<uid_t> uid;
  if (::sendto(nl, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      ssize_t(sizeof query)) {
    alignas(nlmsghdr) char reply[8192];
    const ssize_t got = ::recv(nl, reply, sizeof reply, 0);
    if (got > 0) {
      int left = int(got);
      for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        // An error reply has another type and ends the loop with `uid` still empty; the length
        // check ensures a whole inet_diag_msg is there before it is read.
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
        const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        const inet_diag_sockid& asked = query.request.id;
        // Both ends must match, so that the owner of some other socket, such as a listener on the
        // same port, is not taken for the peer.
        if (msg->id.idiag_sport == asked.idiag_sport && msg->id.idiag_dport == asked.idiag_dport &&
            std::memcmp(msg->id.idiag_src, asked.idiag_src, sizeof msg->id.idiag_src) == 0 &&
            std::memcmp(msg->id.idiag_dst, asked.idiag_dst, sizeof msg->id.idiag_dst) == 0) {
          uid = uid_t(msg->idiag_uid);
          break;
        }
      }
    }
  }
  ::close(nl);
  return uid;
}

bool AccountInGroups(uid_t uid, const std::vector<gid_t>& gids) {
  // With no groups configured, the account database is not consulted.
  if (gids.empty()) return false;
  const auto user = platform::unix_user_of_uid(uid);
  if (!user) return false;
  return std::any_of(user->groups.begin(), user->groups.end(),
                     [&](std::uint32_t g) { return std::find(gids.begin(), gids.end(), gid_t(g)) != gids.end(); });
}

}  // namespace relay
