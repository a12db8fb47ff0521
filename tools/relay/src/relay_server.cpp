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

// The client's socket as the source of its requests: a request may wait as
// long as the client likes to begin, then must arrive whole in time.  What
// the socket holds is taken in one receive and handed out field by field;
// the socket is waited on only when it has nothing yet.
class SocketSource final : public relayproto::ByteSource {
 public:
  SocketSource(int fd, platform::Event& stop, DWORD timeoutMs) : fd_(fd), stop_(stop), timeout_(timeoutMs) {}
  void NextMessage() { deadline_ = Clock::time_point::max(); }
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
  // A byte of the message has been taken: the rest is due within the time-out.
  void Begun() {
    if (deadline_ == Clock::time_point::max()) deadline_ = Clock::now() + std::chrono::milliseconds(timeout_);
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

  int fd_;
  platform::Event& stop_;
  DWORD timeout_;
  Clock::time_point deadline_ = Clock::time_point::max();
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

}  // namespace

void ServeConnection(int fd, platform::Event& stop, DWORD messageTimeoutMs) {
  const unsigned id = g_next_connection++;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IDispatch> object;
  SocketSource source(fd, stop, messageTimeoutMs);
  relayproto::Request request;
  std::string why;
  while (true) {
    source.NextMessage();
    const ReadResult r = relayproto::ReadRequest(source, request, &why);
    if (r == ReadResult::kMalformed) std::fprintf(stderr, "relay: connection %u: closed: %s\n", id, why.c_str());
    if (r != ReadResult::kOk) break;
    std::vector<BYTE> reply;
    if (request.type == relayproto::kCreateObjectMessage) {
      // Create replaces the connection's object, release lets it go; any
      // other action changes nothing.
      HRESULT hr = E_INVALIDARG;
      if (request.create.action == relayproto::kCreateAction || request.create.action == relayproto::kReleaseAction) {
        object.Release();
        hr = S_OK;
      }
      if (request.create.action == relayproto::kCreateAction) {
        hr = CreateObject(request.create.progid, object);
        std::fprintf(stderr, "relay: connection %u: create \"%s\": 0x%08X\n", id, request.create.progid.utf8().c_str(),
                     unsigned(hr));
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
    if (!SendAll(fd, reply, stop, messageTimeoutMs)) {
      std::fprintf(stderr, "relay: connection %u: the reply could not be sent\n", id);
      break;
    }
  }
  object.Release();  // whatever the client left behind
  ::close(fd);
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
    if (all || *it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void RelayServer::AcceptLoop() {
  while (WaitFor(listener_, POLLIN, stop_, Clock::time_point::max())) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Reap(false);
    if (connections_.size() >= options_.max_connections) {
      std::fprintf(stderr, "relay: %zu clients already; a new one is turned away\n", connections_.size());
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, done] {
                              ServeConnection(fd, stop_, options_.message_timeout_ms);
                              *done = true;
                            }),
                            done});
  }
  Reap(true);
}

}  // namespace relay
