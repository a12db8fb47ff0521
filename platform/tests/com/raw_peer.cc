// vwcom_raw_peer: a peer of a local COM server that speaks the wire itself,
// as a hostile caller would, for the tests of what a server admits.
//
//   vwcom_raw_peer SOCKET CLSID
//
// Connects to the server's socket, activates CLSID (as IDispatch) and prints
// "create HR" (HR in hex, 8 digits).  Then it takes commands on its input,
// one a line, each answered with one line:
//   "hold BYTES"     sends the first word of a message of BYTES (one
//                    segment) and nothing more: "held";
//   "trickle BYTES"  the same first word, then one byte of the body every
//                    0.19 s until its input ends or the server hangs up:
//                    "trickling";
//   "send BYTES"     the first word and as much of the body as the server
//                    takes, until the server stops reading for a second or
//                    hangs up: "sent N" (N: bytes of the body that went out).
// It ends when its input ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <capnp/rpc-twoparty.h>
#include <kj/async-io.h>

#include "com.capnp.h"
#include "platform/com/guid.h"
#include "platform/com/oaidl.h"

namespace wire = vw::com::wire;

namespace {

// A line of input; false at its end.  `wait_ms` < 0 waits without bound;
// otherwise a line that has not come by then is an empty one.
bool ReadLine(std::string& line, int wait_ms = -1) {
  line.clear();
  pollfd p{0, POLLIN, 0};
  if (wait_ms >= 0 && ::poll(&p, 1, wait_ms) == 0) return true;
  for (char c;;) {
    if (::read(0, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line += c;
  }
}

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

bool SendHead(int fd, std::uint64_t bytes) {
  const std::uint32_t head[2] = {0, static_cast<std::uint32_t>(bytes / 8)};
  return ::write(fd, head, sizeof head) == sizeof head;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vwcom_raw_peer SOCKET CLSID\n");
    return 2;
  }
  GUID clsid{};
  if (!vw::com::guid_from_text(std::u16string(argv[2], argv[2] + std::strlen(argv[2])), clsid)) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  auto io = kj::setupAsyncIo();
  auto address = io.provider->getNetwork().parseAddress(kj::str("unix:", argv[1])).wait(io.waitScope);
  auto stream = address->connect().wait(io.waitScope);
  int fd = -1;
  KJ_IF_MAYBE(f, stream->getFd()) { fd = *f; }
  capnp::TwoPartyClient rpc(*stream);
  auto activator = rpc.bootstrap().castAs<wire::Activator>();
  auto request = activator.createInstanceRequest();
  const GUID iid = IID_IDispatch;
  request.setClsid(capnp::Data::Reader(reinterpret_cast<const kj::byte*>(&clsid), sizeof clsid));
  request.setIid(capnp::Data::Reader(reinterpret_cast<const kj::byte*>(&iid), sizeof iid));
  char hr[16];
  try {
    auto reply = request.send().wait(io.waitScope);
    std::snprintf(hr, sizeof hr, "%08X", unsigned(reply.getHr()));
  } catch (const kj::Exception&) {
    std::snprintf(hr, sizeof hr, "closed");
  }
  Say(std::string("create ") + hr);
  // From here on the peer writes the socket itself; the RPC system is idle.
  for (std::string line; ReadLine(line);) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::uint64_t bytes = space == std::string::npos ? 0 : std::strtoull(line.c_str() + space + 1, nullptr, 10);
    if (command == "hold") {
      SendHead(fd, bytes);
      Say("held");
    } else if (command == "trickle") {
      const bool sent = SendHead(fd, bytes);
      Say("trickling");
      const char one = 0;
      std::string more;
      while (sent && ReadLine(more, 190))
        if (::write(fd, &one, 1) != 1) break;
      return 0;
    } else if (command == "send") {
      std::uint64_t sent = 0;
      if (SendHead(fd, bytes)) {
        std::vector<char> piece(1 << 16);
        while (sent < bytes) {
          pollfd p{fd, POLLOUT, 0};
          if (::poll(&p, 1, 1000) != 1) break;
          const ssize_t n = ::send(fd, piece.data(), std::min<std::uint64_t>(piece.size(), bytes - sent),
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += std::uint64_t(n);
        }
      }
      Say("sent " + std::to_string(sent));
    }
  }
  return 0;
}
