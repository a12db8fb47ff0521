#pragma once
// A fake relay for the handheld's tests: a loopback peer that records the
// bytes of each request and answers with bytes written out by hand, in
// pieces or cut short when a case asks for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/wintypes.h"
#include "wire_bytes.h"

namespace palmconsole {

using vwtest::Bytes;
using vwtest::Cat;
using vwtest::Dword;
using vwtest::Wide;

// One exchange of the fake relay: it reads as many bytes as `expect` holds,
// then sends each piece of `reply` on its own, then closes the connection
// when `close` is set.  With `awaitEnd` it then waits for the client to end
// its side of the connection and records whether it did (Ended()).
struct Step {
  Bytes expect;
  std::vector<Bytes> reply;
  bool close = false;
  bool awaitEnd = false;
};

// An invoke reply: body length, body, result code.
inline std::vector<Bytes> Reply(const Bytes& body, DWORD code) { return {Cat({Dword(DWORD(body.size())), body, Dword(code)})}; }

class FakeRelay {
 public:
  explicit FakeRelay(std::vector<Step> steps) : steps_(std::move(steps)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeRelay() { Finish(); }

  unsigned short port() const { return port_; }
  // After Finish: the client ended its side with no bytes after the last
  // step's request (see Step::awaitEnd).
  bool Ended() const { return ended_; }
  // Waits for the script to end; the bytes each step received.
  const std::vector<Bytes>& Finish() {
    if (thread_.joinable()) thread_.join();
    if (peer_ >= 0) ::close(peer_);
    if (listener_ >= 0) ::close(listener_);
    peer_ = listener_ = -1;
    return received_;
  }

 private:
  // Bounded waits, so that a client that sends too little fails the test
  // instead of hanging it.
  bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }
  void Run() {
    if (!Readable(listener_)) return;
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const Step& s : steps_) {
      Bytes got(s.expect.size());
      size_t have = 0;
      while (have < got.size() && Readable(peer_)) {
        ssize_t n = ::recv(peer_, got.data() + have, got.size() - have, 0);
        if (n <= 0) break;
        have += size_t(n);
      }
      got.resize(have);
      received_.push_back(got);
      for (size_t i = 0; i < s.reply.size(); ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // separate segments
        ::send(peer_, s.reply[i].data(), s.reply[i].size(), MSG_NOSIGNAL);
      }
      if (s.close) {
        ::close(peer_);
        peer_ = -1;
        return;
      }
      if (s.awaitEnd) {
        char extra;
        ended_ = Readable(peer_) && ::recv(peer_, &extra, 1, 0) == 0;
        return;
      }
    }
  }

  std::vector<Step> steps_;
  std::vector<Bytes> received_;
  int listener_ = -1, peer_ = -1;
  bool ended_ = false;
  unsigned short port_ = 0;
  std::thread thread_;
};

// A loopback port that a fake relay listened on and no longer does.
inline unsigned short ClosedPort() {
  FakeRelay relay({});
  // One client, so that the relay's thread ends at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(relay.port());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  relay.Finish();
  ::close(fd);
  return relay.port();
}

}  // namespace palmconsole
