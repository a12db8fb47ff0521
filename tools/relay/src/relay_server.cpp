#include "relay/relay_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/com/objbase.h"
#include "relay/peer_identity.h"
#include "relayproto/liveness.h"

namespace relay {

using relayproto::ReadResult;
using Clock = std::chrono::steady_clock;

namespace {

// Waits until `fd` is ready for `events` or `stop` is set; `deadline` bounds
// the wait unless it is the clock's maximum.  False on stop, time-out or
// error.
bool WaitFor(int fd, short events, platform::Event& stop, Clock::time_point deadline) {
  pollfd p[2] = {{fd, events, 0}, {stop.descriptor(), POLLIN, 0}};
  while (true) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = int(std::min<long long>(left, 1 << 30));
    }
    const int rc = ::poll(p, 2, timeout);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0 || p[1].revents) return false;
    return p[0].revents != 0;
  }
}

// The client's socket as the source of its requests.  The first request
// must arrive whole by `firstDeadline`; a later one may wait as long as the
// client likes to begin, then must arrive whole in time.  What the socket
// holds is taken in one receive and handed out field by field; the socket is
// waited on only when it has nothing yet.  The memory a request's strings
// and arrays claim is taken from the shared budget and given back when the
// next request begins.
class SocketSource final : public relayproto::ByteSource {
 public:
  SocketSource(RelayServer::Connection& connection, platform::Event& stop, DWORD timeoutMs, RequestBudget& budget,
               Clock::time_point firstDeadline)
      : connection_(connection),
        fd_(connection.fd),
        stop_(stop),
        timeout_(timeoutMs),
        budget_(budget),
        deadline_(firstDeadline) {}
  ~SocketSource() override { budget_.Give(reserved_); }
  SocketSource(const SocketSource&) = delete;
  SocketSource& operator=(const SocketSource&) = delete;

  // The previous request is done with; the connection rests until the next
  // (before the first, it has rested since it was accepted).
  void NextMessage() {
    budget_.Give(reserved_);
    reserved_ = 0;
    if (!first_) {
      deadline_ = Clock::time_point::max();
      connection_.Rest();
    }
    first_ = false;
    begun_ = false;
  }
  bool Reserve(size_t bytes) override {
    if (!budget_.Take(bytes)) return false;
    reserved_ += bytes;
    return true;
  }
  bool ReadExact(void* buffer, size_t count) override {
    char* p = static_cast<char*>(buffer);
    while (count) {
      if (begin_ == end_) {
        // A large piece (a byte array's) goes straight to its place.
        if (count >= sizeof buffer_) {
          const ssize_t n = Receive(p, count);
          if (n <= 0) return false;
          p += n;
          count -= size_t(n);
          Begun();
          continue;
        }
        const ssize_t n = Receive(buffer_, sizeof buffer_);
        if (n <= 0) return false;
        begin_ = 0;
        end_ = size_t(n);
      }
      const size_t take = std::min(count, end_ - begin_);
      std::memcpy(p, buffer_ + begin_, take);
      begin_ += take;
      p += take;
      count -= take;
      Begun();
    }
    return true;
  }

 private:
  // A byte of the message has been taken: the rest is due within the
  // time-out, and the connection is no longer idle.
  void Begun() {
    if (begun_) return;
    begun_ = true;
    if (deadline_ == Clock::time_point::max()) deadline_ = Clock::now() + std::chrono::milliseconds(timeout_);
    connection_.Work();
  }

  // Receives up to `max` bytes, waiting only when none are there; 0 when the
  // client has closed, -1 on failure, stop or time-out.
  ssize_t Receive(void* into, size_t max) {
    while (true) {
      const ssize_t n = ::recv(fd_, into, max, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!WaitFor(fd_, POLLIN, stop_, deadline_)) return -1;
    }
  }

  RelayServer::Connection& connection_;
  int fd_;
  platform::Event& stop_;
  DWORD timeout_;
  RequestBudget& budget_;
  Clock::time_point deadline_;
  bool first_ = true, begun_ = false;
  size_t reserved_ = 0;
  char buffer_[16 * 1024];
  size_t begin_ = 0, end_ = 0;
};

// Sends all of `bytes`, waiting only while the socket's buffer is full.
bool SendAll(int fd, const std::vector<BYTE>& bytes, platform::Event& stop, DWORD timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const BYTE* p = bytes.data();
  size_t left = bytes.size();
  while (left) {
    const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, stop, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

std::vector<BYTE> Dword(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

HRESULT CreateObject(const CString& progid, CComPtr<IDispatch>& object) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progid.GetString(), &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object.p));
}

std::atomic<unsigned> g_next_connection{1};

// Serves one connection until the client goes, sends a malformed or
// oversized message, a transfer fails, the connection is ended to make room
// or `stop` is set; then releases the client's object and closes the socket.
void ServeConnection(RelayServer::Connection& connection, platform::Event& stop, const RelayOptions& options,
                     RequestBudget& budget, Clock::time_point firstDeadline) {
  const unsigned id = g_next_connection++;
  const int fd = connection.fd;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IDispatch> object;
  {
    SocketSource source(connection, stop, options.message_timeout_ms, budget, firstDeadline);
    relayproto::Request request;
    std::string why;
    while (true) {
      source.NextMessage();
      const ReadResult r = relayproto::ReadRequest(source, request, &why);
      if (r == ReadResult::kMalformed || r == ReadResult::kRefused)
        std::fprintf(stderr, "relay: connection %u: closed: %s\n", id, why.c_str());
      if (r != ReadResult::kOk) break;
      std::vector<BYTE> reply;
      if (request.type == relayproto::kCreateObjectMessage) {
        // Create replaces the connection's object, release lets it go; any
        // other action, and a ProgID outside the list, changes nothing.
        HRESULT hr = E_INVALIDARG;
        const CString& progid = request.create.progid;
        const auto& list = options.progids;
        if (request.create.action == relayproto::kCreateAction &&
            std::find(list.begin(), list.end(), progid.str()) == list.end()) {
          hr = E_ACCESSDENIED;
          std::fprintf(stderr, "relay: connection %u: create \"%s\" refused: not a ProgID this relay serves\n", id,
                       progid.utf8().c_str());
        } else if (request.create.action == relayproto::kCreateAction) {
          object.Release();
          hr = CreateObject(progid, object);
          std::fprintf(stderr, "relay: connection %u: create \"%s\": 0x%08X\n", id, progid.utf8().c_str(), unsigned(hr));
        } else if (request.create.action == relayproto::kReleaseAction) {
          object.Release();
          hr = S_OK;
        }
        reply = Dword(DWORD(hr));
      } else {
        DWORD returnValue = 0;
        std::vector<relayproto::Argument> outs;
        std::string exception;
        const HRESULT hr = InvokeByDispatchId(object, request.invoke, returnValue, outs, &exception);
        if (!exception.empty())
          std::fprintf(stderr, "relay: connection %u: dispatch id %d: 0x%08X %s\n", id, int(request.invoke.dispid),
                       unsigned(hr), exception.c_str());
        reply = relayproto::InvokeReplyBytes(returnValue, outs, hr);
      }
      request = relayproto::Request{};  // the request's memory goes before the reply is sent
      // The request is done: from here the connection waits on its client,
      // so it counts as resting (a client that has its reply may find the
      // connection not yet marked so, and a newcomer would be turned away).
      connection.Rest();
      if (!SendAll(fd, reply, stop, options.message_timeout_ms)) {
        std::fprintf(stderr, "relay: connection %u: the reply could not be sent\n", id);
        break;
      }
    }
  }
  object.Release();  // whatever the client left behind
  std::lock_guard<std::mutex> hold(connection.lock);
  ::close(connection.fd);
  connection.fd = -1;
}

// The text of a uid for the log.
std::string UidText(const std::optional<uid_t>& uid) { return uid ? std::to_string(*uid) : std::string("unknown"); }

}  // namespace

bool RequestBudget::Take(size_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (bytes > limit_ - used_) return false;
  used_ += bytes;
  return true;
}

void RequestBudget::Give(size_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  used_ -= std::min(bytes, used_);
}

void RelayServer::Connection::Rest() {
  std::lock_guard<std::mutex> hold(lock);
  idle = true;
  idle_since = Clock::now();
}

void RelayServer::Connection::Work() {
  std::lock_guard<std::mutex> hold(lock);
  idle = false;
}

bool RelayServer::Start(std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options_.port);
  if (::getaddrinfo(options_.address.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    error = "not a numeric IPv4 or IPv6 address: " + options_.address;
    return false;
  }
  sockaddr_storage wanted{};
  std::memcpy(&wanted, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof wanted));
  if (!IsLoopbackAddress(wanted)) {
    ::freeaddrinfo(found);
    error = "the relay listens on a loopback address only (127.0.0.1 or ::1), not " + options_.address;
    return false;
  }
  listener_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok = listener_ >= 0 && ::bind(listener_, found->ai_addr, found->ai_addrlen) == 0 &&
                  ::listen(listener_, 16) == 0;
  ::freeaddrinfo(found);
  if (!ok) {
    error = "cannot listen on " + options_.address + " port " + port + ": " + std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return false;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  stop_.Reset();
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void RelayServer::Stop() {
  stop_.Set();
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void RelayServer::Reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

bool RelayServer::Admissible(int fd, const sockaddr_storage& peer, std::string& why) const {
  if (!IsLoopbackAddress(peer)) {
    why = "not on this machine";
    return false;
  }
  const std::optional<uid_t> uid = LocalPeerUid(fd);
  if (uid && *uid == ::geteuid()) return true;
  if (uid && AccountInGroups(*uid, options_.groups)) return true;
  why = "uid " + UidText(uid) + " is neither the relay's account nor in a group it serves";
  return false;
}

bool RelayServer::MakeRoom(const std::string& address) {
  // Of the live connections (`sameAddress`: from `address` only), how many
  // there are and which has rested longest.
  const auto survey = [&](bool sameAddress, size_t& live) {
    std::shared_ptr<Connection> longest;
    Clock::time_point since = Clock::time_point::max();
    live = 0;
    for (const auto& c : connections_) {
      if (c->done || (sameAddress && c->address != address)) continue;
      std::lock_guard<std::mutex> hold(c->lock);
      if (c->evicted) continue;
      ++live;
      if (c->idle && c->idle_since < since) since = c->idle_since, longest = c;
    }
    return longest;
  };
  for (const bool sameAddress : {true, false}) {
    const size_t limit = sameAddress ? options_.max_connections_per_address : options_.max_connections;
    size_t live = 0;
    const std::shared_ptr<Connection> longest = survey(sameAddress, live);
    if (live < limit) continue;
    if (!longest) {
      std::fprintf(stderr, "relay: %zu clients%s%s already, none idle; a new one is turned away\n", live,
                   sameAddress ? " from " : "", sameAddress ? address.c_str() : "");
      return false;
    }
    std::lock_guard<std::mutex> hold(longest->lock);
    if (longest->fd >= 0) ::shutdown(longest->fd, SHUT_RDWR);
    longest->evicted = true;
    std::fprintf(stderr, "relay: the longest idle client from %s is let go to make room\n", longest->address.c_str());
  }
  return true;
}

void RelayServer::AcceptLoop() {
  while (WaitFor(listener_, POLLIN, stop_, Clock::time_point::max())) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const auto accepted = Clock::now();
    const std::string address = AddressText(peer);
    std::string why;
    if (!Admissible(fd, peer, why)) {
      std::fprintf(stderr, "relay: a client from %s is not served: %s\n", address.c_str(), why.c_str());
      ::close(fd);
      continue;
    }
    Reap(false);
    if (!MakeRoom(address)) {
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client may rest between messages as long as it likes; one whose
    // machine is gone is noticed by the connection, and its object let go.
    relayproto::WatchPeerLiveness(fd);
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->address = address;
    c->idle_since = accepted;
    const auto firstDeadline = accepted + std::chrono::milliseconds(options_.first_message_timeout_ms);
    Connection* raw = c.get();
    c->thread = std::thread([this, raw, firstDeadline] {
      ServeConnection(*raw, stop_, options_, budget_, firstDeadline);
      raw->done = true;
    });
    connections_.push_back(std::move(c));
  }
  Reap(true);
}

}  // namespace relay
