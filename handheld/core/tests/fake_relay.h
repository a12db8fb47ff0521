#pragma once
// A fake relay for the handheld's tests: a loopback peer that records the
// bytes of each request and answers with bytes written out by hand, in
// pieces or cut short when a case asks for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wintypes.h"
#include "relayproto/liveness.h"
#include "wire_bytes.h"

namespace palmconsole {

using vwtest::Bytes;
using vwtest::Cat;
using vwtest::Dword;
using vwtest::Wide;

// One exchange of the fake relay: it reads as many bytes as `expect` holds,
// runs `then` when there is one (a relay that takes its time, or a network
// that goes away), then sends each piece of `reply` on its own, then closes
// the connection when `close` is set.  With `awaitEnd` it then waits for the
// client to end its side of the connection and records whether it did
// without sending more (Ended()); the test ends its client's side before it
// calls Finish.
struct Step {
  Bytes expect;
  std::vector<Bytes> reply;
  bool close = false;
  bool awaitEnd = false;
  std::function<void()> then = nullptr;
};

// An invoke reply: body length, body, result code.
inline std::vector<Bytes> Reply(const Bytes& body, DWORD code) { return {Cat({Dword(DWORD(body.size())), body, Dword(code)})}; }

class FakeRelay {
 public:
  explicit FakeRelay(std::vector<Step> steps) : steps_(std::move(steps)) {
    finished_ = ::eventfd(0, EFD_CLOEXEC);
    abandoned_ = ::eventfd(0, EFD_CLOEXEC);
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
  // A test that failed before its client ended leaves no wait behind.
  ~FakeRelay() {
    Signal(abandoned_);
    Finish();
    ::close(finished_);
    ::close(abandoned_);
  }

  unsigned short port() const { return port_; }
  // After Finish: the client ended its side with no bytes after the last
  // step's request (see Step::awaitEnd).
  bool Ended() const { return ended_; }
  // The test's client has made all its calls: a step still waiting for a
  // request takes what has come (and the test sees that it came short),
  // then the script ends.  The bytes each step received.
  const std::vector<Bytes>& Finish() {
    Signal(finished_);
    if (thread_.joinable()) thread_.join();
    if (peer_ >= 0) ::close(peer_);
    if (listener_ >= 0) ::close(listener_);
    peer_ = listener_ = -1;
    return received_;
  }

 private:
  static void Signal(int event) {
    const uint64_t one = 1;
    if (::write(event, &one, sizeof one) != ssize_t(sizeof one)) ADD_FAILURE() << "the fake relay cannot be stopped";
  }
  // Waits for `fd` to have bytes (or its end) as long as the client may
  // still send them: a client's call returns only once its request has been
  // read, so what a test's client sends is here before Finish.  Bytes that
  // are there count before the stop.  An end of the client's side is waited
  // for (`untilEnd`) until the fake relay is abandoned.
  bool Readable(int fd, bool untilEnd = false) {
    pollfd p[2] = {{fd, POLLIN, 0}, {untilEnd ? abandoned_ : finished_, POLLIN, 0}};
    int rc;
    do rc = ::poll(p, 2, -1);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && p[0].revents != 0;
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
      if (s.then) s.then();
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
        ended_ = Readable(peer_, true) && ::recv(peer_, &extra, 1, 0) == 0;
        return;
      }
    }
  }

  std::vector<Step> steps_;
  std::vector<Bytes> received_;
  int listener_ = -1, peer_ = -1;
  int finished_ = -1, abandoned_ = -1;
  bool ended_ = false;
  unsigned short port_ = 0;
  std::thread thread_;
};

// Liveness that notices a vanished peer within two seconds, for tests.
inline constexpr relayproto::PeerLiveness kQuickLiveness{1, 1, 1};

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
