// VLAsyncSocket over epoll.  The worker waits on the stop event, a wake-up
// event (the user's thread changed something), and the socket with exactly
// the readiness that something is waiting for, so level-triggered epoll never
// spins: an event that was reported leaves the watch set until the call that
// re-enables it.  Each round handles, in this order: stop, the read
// completion, the write completion, the network events.
#include "vcore/asyncsocket.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sync.h"

namespace {

// Runs a non-blocking socket with a worker thread that turns readiness into On... callbacks. Calls
// such as read, write, select and connect change the shared Io state under its lock and set the
// wake event, after which the worker works out anew what to watch. create and attach end the old
// worker before they prepare a socket and start a new one. While a worker runs, close only asks it
// to stop, and the worker closes the socket itself. Callbacks run without the lock, so they can
// call these methods. The last error is kept per thread and must be read on the thread whose call
// failed.
thread_local int last_wsa_error = 0;

int wsa_from_errno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    // Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, so EINPROGRESS shares
    // this case. EWOULDBLOCK equals EAGAIN on Linux and needs no case of its own.
    case EAGAIN: case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EBADF: case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: case EPIPE: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

void set_error(int wsa) { last_wsa_error = wsa; }
// Reads errno, so it must run before another system call can change it.
void set_errno_error() { last_wsa_error = wsa_from_errno(errno); }

// The socket's pending error (and clears it).
int pending_error(SOCKET s) {
  int err = 0;
  socklen_t len = sizeof err;
  // The result is an errno value in both cases; callers pass it through wsa_from_errno before
  // reporting it.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// The first two values also index the descriptor array in the constructor, so stop must stay 0 and
// wake 1.
enum Tag : std::uint64_t { kStopTag, kWakeTag, kSocketTag };

}  // namespace

// What the user's thread and the worker share, under `lock`.
struct VLAsyncSocket::Io {
  enum class State { kIdle, kConnecting, kConnected, kListening, kDatagram };
  // One overlapped-style request: under way (`pending`) until `complete`.
  struct Request {
    // Pending without complete means the worker still has to move data; pending with complete
    // means the call itself finished the transfer and only the callback is due.
    bool pending = false;
    bool complete = false;
    char* buffer = nullptr;
    std::size_t size = 0;
    // For a write this counts the bytes sent so far, across several rounds if need be.
    std::size_t done = 0;
    DWORD error = 0;
  };

  // Stop is a manual event, so it stays set through each check until create or attach resets it;
  // wake is automatic and one wait uses it up.
  platform::Event stop{platform::Event::kManual};
  platform::Event wake{platform::Event::kAuto};
  int epfd = -1;

  std::mutex lock;
  State state = State::kIdle;
  bool not_a_socket = false;  // attach() was given something else
  // An armed flag lets its event be reported once. Reporting clears it, and the matching read,
  // write or accept, a completed request or select sets it again.
  bool read_armed = true;
  bool write_armed = true;
  bool accept_armed = true;
  bool hung_up = false;  // the end of the connection was seen
  // These two mirror what epoll holds for the socket. update_watch relies on them to choose
  // between adding, changing and leaving the entry, so they must change along with it.
  bool watching = false;
  std::uint32_t watched = 0;
  Request rd, wr;
  // Decides who closes the socket: the worker while this is true, the caller of close() otherwise.
  bool worker_running = false;

  void reset_events() {
    read_armed = write_armed = accept_armed = true;
    hung_up = false;
  }

  // The worker's steps, with `lock` held.  Sets the socket's watch set to
  // what is waited for now; false when the socket cannot be watched.
  bool update_watch(SOCKET s, LONG mask);
  // Moves a request on when the socket is ready for it; true with its result
  // when it has completed (it is then over).
  bool take_completion(SOCKET s, Request& r, bool reading, std::uint32_t ready, DWORD& error, DWORD& bytes);
  // The network events that `ready` brings, in reporting order, each taken
  // (disarmed) as it is reported.
  std::vector<std::pair<LONG, int>> enumerate(SOCKET s, LONG mask, std::uint32_t ready);
};

VLAsyncSocket::VLAsyncSocket(DWORD timeoutMs) : m_timeout(timeoutMs), m_thread(false), m_io(std::make_unique<Io>()) {
  Io& io = *m_io;
  // A constructor cannot return a failure, so a failed setup leaves epfd at -1, and the worker
  // started later ends before OnAttach.
  io.epfd = ::epoll_create1(EPOLL_CLOEXEC);
  int fds[2] = {io.stop.descriptor(), io.wake.descriptor()};
  for (std::uint64_t tag : {kStopTag, kWakeTag}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = tag;
    if (io.epfd >= 0 && (fds[tag] < 0 || ::epoll_ctl(io.epfd, EPOLL_CTL_ADD, fds[tag], &ev) != 0)) {
      ::close(io.epfd);
      io.epfd = -1;
    }
  }
}

VLAsyncSocket::~VLAsyncSocket() {
  // The worker uses m_io and the epoll descriptor, so it has to end before they go. When the
  // worker itself deletes the object, there is no wait.
  stop_and_join();
  std::lock_guard<std::mutex> guard(m_io->lock);
  close_socket_locked();
  if (m_io->epfd >= 0) ::close(m_io->epfd);
}

// The caller holds the lock. Requests under way are dropped without a completion callback.
void VLAsyncSocket::close_socket_locked() {
  Io& io = *m_io;
  if (m_socket != INVALID_SOCKET) {
    // Removal from epoll needs a descriptor that is still open, so it comes before the close.
    if (io.watching) ::epoll_ctl(io.epfd, EPOLL_CTL_DEL, m_socket, nullptr);
    ::shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);
    m_socket = INVALID_SOCKET;
  }
  io.watching = false;
  io.watched = 0;
  io.state = Io::State::kIdle;
  io.rd = io.wr = Io::Request{};
}

bool VLAsyncSocket::start_worker() {
  {
    std::lock_guard<std::mutex> guard(m_io->lock);
    // Set before the thread exists, so that a close() arriving at once signals stop instead of
    // closing the socket under the new worker. Setting it later could also overwrite the false
    // left by a worker that had already ended.
    m_io->worker_running = true;
  }
  if (m_thread.create(&VLAsyncSocket::worker, this, false)) return true;
  std::lock_guard<std::mutex> guard(m_io->lock);
  m_io->worker_running = false;
  set_error(WSAENOBUFS);
  return false;
}

bool VLAsyncSocket::create(int type, LONG eventMask, const ip_addr& local) {
  // On the worker's own thread this would mean waiting for itself, so the call is refused.
  if (m_thread.thread_id() == platform::current_thread_id()) {
    set_error(WSAEINPROGRESS);
    return false;
  }
  stop_and_join();
  {
    std::lock_guard<std::mutex> guard(m_io->lock);
    close_socket_locked();
    m_eventMask = eventMask;
    m_local = local;
    // The stop event may still be set from ending the last worker; left so, the new one would
    // leave its loop at once.
    m_io->stop.Reset();
    SOCKET s = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      set_errno_error();
      return false;
    }
    m_socket = s;
    m_io->not_a_socket = false;
    m_io->reset_events();
    // Datagrams can flow right away, while a stream socket stays idle, and unwatched, until
    // connect or listen.
    m_io->state = type == SOCK_DGRAM ? Io::State::kDatagram : Io::State::kIdle;
  }
  return start_worker();
}

// On success the object takes over the socket: the worker closes it when it ends.
bool VLAsyncSocket::attach(SOCKET s, const ip_addr& remote) {
  if (s == INVALID_SOCKET) {
    set_error(WSAENOTSOCK);
    return false;
  }
  if (m_thread.thread_id() == platform::current_thread_id()) {
    set_error(WSAEINPROGRESS);
    return false;
  }
  stop_and_join();
  {
    std::lock_guard<std::mutex> guard(m_io->lock);
    Io& io = *m_io;
    if (m_socket != s) close_socket_locked();
    m_remote = remote;
    m_socket = s;
    io.stop.Reset();
    io.reset_events();
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    int type = 0, listening = 0;
    socklen_t len = sizeof type;
    // A descriptor that is no socket does not fail here. The flag makes the worker end before
    // OnAttach.
    io.not_a_socket = ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0;
    len = sizeof listening;
    ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len);
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    // The socket may arrive listening, connected or fresh, so its state is asked of the kernel.
    // getpeername succeeds only when there is a peer.
    if (io.not_a_socket)
      io.state = Io::State::kIdle;
    else if (type == SOCK_DGRAM)
      io.state = Io::State::kDatagram;
    else if (listening)
      io.state = Io::State::kListening;
    else if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0)
      io.state = Io::State::kConnected;
    else
      io.state = Io::State::kIdle;
  }
  return start_worker();
}

bool VLAsyncSocket::select(LONG eventMask) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  if (m_socket == INVALID_SOCKET) {
    set_error(WSAENOTSOCK);
    return false;
  }
  m_eventMask = eventMask;
  // Arming all three again means that a condition which still holds, such as unread data, is
  // reported once more under the new mask.
  m_io->read_armed = m_io->write_armed = m_io->accept_armed = true;
  m_io->wake.Set();
  return true;
}

// True means connected or under way; the outcome comes through OnConnect or, on failure, the
// closing of the socket. The lock spans the connect and the state change, so the worker cannot
// look at the socket in between.
bool VLAsyncSocket::connect(const ip_addr& remote) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  if (::connect(m_socket, remote, sizeof(sockaddr_in)) != 0) {
    set_errno_error();  // WSAEWOULDBLOCK while under way
    if (errno != EINPROGRESS) return false;
  }
  m_remote = remote;
  // A datagram socket only gets a default peer; streams await FD_CONNECT.
  if (m_io->state != Io::State::kDatagram) m_io->state = Io::State::kConnecting;
  // A stream connect that succeeds at once takes the same path: the socket is writable, so the
  // worker reports it in its next round.
  m_io->reset_events();
  m_io->wake.Set();
  return true;
}

bool VLAsyncSocket::bind(const ip_addr& local) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  if (::bind(m_socket, local, sizeof(sockaddr_in)) == 0) return true;
  set_errno_error();
  return false;
}

bool VLAsyncSocket::listen(int backlog) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  if (::listen(m_socket, backlog) != 0) {
    set_errno_error();
    return false;
  }
  m_io->state = Io::State::kListening;
  m_io->accept_armed = true;
  m_io->wake.Set();
  return true;
}

bool VLAsyncSocket::shutdown(int how) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  if (::shutdown(m_socket, how) == 0) return true;
  set_errno_error();
  return false;
}

SOCKET VLAsyncSocket::accept(ip_addr* peer) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // The new socket is left in blocking mode; attach switches it to non-blocking.
  SOCKET s = ::accept4(m_socket, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  // Armed again even if accept failed, so the next waiting connection is still reported.
  m_io->accept_armed = true;
  m_io->wake.Set();
  if (s < 0) {
    set_errno_error();
    return INVALID_SOCKET;
  }
  if (peer) std::memcpy(static_cast<sockaddr_in*>(*peer), &addr, sizeof addr);
  return s;
}

// The buffer must stay valid until OnReadComplete, which follows even when data was there at once.
// With 100 bytes waiting and a size of 512, the call returns 100 and OnReadComplete(0, 100) comes
// later.
DWORD VLAsyncSocket::read(void* buffer, DWORD size) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  Io::Request& rd = m_io->rd;
  if (rd.pending) {
    set_error(WSAEALREADY);
    return 0;
  }
  ssize_t n = ::recv(m_socket, buffer, size, MSG_DONTWAIT);
  // EAGAIN only means that nothing has arrived yet; the request then stays pending for the worker.
  if (n < 0 && errno != EAGAIN) {
    set_errno_error();
    return 0;
  }
  m_io->read_armed = true;
  rd = Io::Request{true, n >= 0, static_cast<char*>(buffer), size, n >= 0 ? static_cast<std::size_t>(n) : 0, 0};
  m_io->wake.Set();
  if (n < 0) set_error(WSA_IO_PENDING);
  return n >= 0 ? static_cast<DWORD>(n) : 0;
}

// Returns size only if the kernel took it all. If it takes 600 of 1000 bytes, the result is 0 with
// WSA_IO_PENDING, the worker sends the other 400 and OnWriteComplete(0, 1000) follows. The data
// must stay valid until then.
DWORD VLAsyncSocket::write(const void* data, DWORD size) {
  std::lock_guard<std::mutex> guard(m_io->lock);
  Io::Request& wr = m_io->wr;
  if (wr.pending) {
    set_error(WSAEALREADY);
    return 0;
  }
  // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which by default
  // ends the process.
  ssize_t n = ::send(m_socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && errno != EAGAIN) {
    set_errno_error();
    return 0;
  }
  std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
  m_io->write_armed = true;
  wr = Io::Request{true, done == size, static_cast<char*>(const_cast<void*>(data)), size, done, 0};
  m_io->wake.Set();
  if (done == size) return size;
  set_error(WSA_IO_PENDING);
  return 0;
}

void VLAsyncSocket::close() {
  std::lock_guard<std::mutex> guard(m_io->lock);
  // With a worker running this returns before the socket is closed; the worker closes it after
  // leaving its loop.
  if (m_io->worker_running)
    m_io->stop.Set();
  else
    close_socket_locked();
}

void VLAsyncSocket::stop_and_join() {
  close();
  // A callback that gets here runs on the worker and would wait for its own end.
  if (m_thread.thread_id() != platform::current_thread_id()) m_thread.wait_for_end(0);
}

bool VLAsyncSocket::set_priority(int priority) { return m_thread.set_priority(priority); }

int VLAsyncSocket::get_last_error() const { return last_wsa_error; }

SOCKET VLAsyncSocket::get_socket() const {
  std::lock_guard<std::mutex> guard(m_io->lock);
  return m_socket;
}

int VLAsyncSocket::worker(void* self) {
  auto* socket = static_cast<VLAsyncSocket*>(self);
  socket->run_worker();
  // The object may be gone after this, so nothing below may touch it.
  if (socket->m_autoDelete == 1) delete socket;
  return 0;
}

bool VLAsyncSocket::Io::update_watch(SOCKET s, LONG mask) {
  std::uint32_t want = 0;
  // Not watching differs from watching for nothing: epoll reports EPOLLHUP and EPOLLERR even with
  // an empty set.
  bool watch = true;
  bool reading = rd.pending && !rd.complete, writing = wr.pending && !wr.complete;
  switch (state) {
    case State::kIdle: watch = false; break;  // an unconnected socket polls as hung up
    case State::kConnecting: want = EPOLLOUT; break;
    case State::kListening: want = (accept_armed && (mask & FD_ACCEPT)) ? std::uint32_t{EPOLLIN} : 0; break;
    case State::kConnected:
    case State::kDatagram:
      if (!hung_up) {
        // An armed event and a pending request each ask for readiness. With FD_READ armed and a
        // write half sent, the set is EPOLLIN and EPOLLOUT.
        if ((read_armed && (mask & FD_READ)) || reading) want |= EPOLLIN;
        if (state == State::kConnected && (mask & FD_CLOSE)) want |= EPOLLRDHUP;
        if ((write_armed && (mask & FD_WRITE)) || writing) want |= EPOLLOUT;
      } else {
        want = (reading ? std::uint32_t{EPOLLIN} : 0) | (writing ? std::uint32_t{EPOLLOUT} : 0);
        watch = want != 0;  // a hung-up socket would poll ready for ever
      }
      break;
  }
  if (!watch) {
    if (watching) ::epoll_ctl(epfd, EPOLL_CTL_DEL, s, nullptr);
    watching = false;
    return true;
  }
  // An unchanged set needs no system call, although this runs in each round.
  if (watching && want == watched) return true;
  epoll_event ev{};
  ev.events = want;
  ev.data.u64 = kSocketTag;
  if (::epoll_ctl(epfd, watching ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, s, &ev) != 0) return false;
  watching = true;
  watched = want;
  return true;
}

bool VLAsyncSocket::Io::take_completion(SOCKET s, Request& r, bool reading, std::uint32_t ready, DWORD& error,
                                       DWORD& bytes) {
  if (!r.pending) return false;
  // Hang-up and error count as ready in both directions, so a request on a dead connection ends
  // instead of waiting for ever.
  std::uint32_t wanted = (reading ? EPOLLIN | EPOLLRDHUP : EPOLLOUT) | EPOLLHUP | EPOLLERR;
  if (!r.complete && (ready & wanted)) {
    // A read takes one recv, whatever it brings, and runs even for size 0; a write goes on until
    // all is sent or the socket is full.
    while (r.done < r.size || reading) {
      ssize_t n = reading ? ::recv(s, r.buffer, r.size, MSG_DONTWAIT)
                          : ::send(s, r.buffer + r.done, r.size - r.done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        // On EAGAIN the request stays pending and keeps its count, so a later round carries on
        // from there.
        if (errno != EAGAIN) {
          r.complete = true;
          r.error = static_cast<DWORD>(wsa_from_errno(errno));
          r.done = 0;
        }
        break;
      }
      r.done += static_cast<std::size_t>(n);
      if (reading) {
        r.complete = true;
        break;
      }
      if (r.done == r.size) r.complete = true;
    }
  }
  if (!r.complete) return false;
  error = r.error;
  bytes = static_cast<DWORD>(r.done);
  // Cleared before the callback runs, so that OnReadComplete or OnWriteComplete can start the next
  // request.
  r = Request{};
  if (reading)
    read_armed = true;
  else
    write_armed = true;
  return true;
}

std::vector<std::pair<LONG, int>> VLAsyncSocket::Io::enumerate(SOCKET s, LONG mask, std::uint32_t ready) {
  std::vector<std::pair<LONG, int>> events;
  if (!ready) return events;
  switch (state) {
    case State::kIdle: break;
    case State::kConnecting: {
      int err = pending_error(s);
      // A reset can only end a connection that was made: the connect
      // succeeded and the connection closed at once.
      bool lost = err == ECONNRESET || err == ECONNABORTED || err == EPIPE;
      // A refused connect goes back to idle and reports FD_CONNECT with WSAECONNREFUSED, on which
      // run_worker closes the socket.
      state = err && !lost ? State::kIdle : State::kConnected;
      if (mask & FD_CONNECT) events.emplace_back(FD_CONNECT, lost ? 0 : wsa_from_errno(err));
      if (lost) {
        hung_up = true;
        if (mask & FD_CLOSE) events.emplace_back(FD_CLOSE, wsa_from_errno(err));
      }
      break;
    }
    case State::kListening:
      if ((ready & EPOLLIN) && accept_armed && (mask & FD_ACCEPT)) {
        // Later connections stay queued and unreported until accept or select arms this again.
        accept_armed = false;
        events.emplace_back(FD_ACCEPT, 0);
      }
      break;
    case State::kConnected:
    case State::kDatagram: {
      char probe;
      // Peeking tells data from the end of the stream without taking a byte from the user's next
      // read.
      ssize_t peek = ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      // A failed peek takes the socket's pending error with it.
      int peek_error = peek < 0 && errno != EAGAIN ? errno : 0;
      bool datagram = state == State::kDatagram;
      if (datagram && (ready & EPOLLERR)) pending_error(s);  // an ICMP report; nothing to tell
      // A peek of 0 is an empty datagram on a datagram socket, but the end of the stream on a
      // connection.
      bool data = datagram ? peek >= 0 : peek > 0;
      if ((ready & EPOLLIN) && data && read_armed && (mask & FD_READ)) {
        read_armed = false;
        events.emplace_back(FD_READ, 0);
      }
      if ((ready & EPOLLOUT) && write_armed && (mask & FD_WRITE)) {
        write_armed = false;
        events.emplace_back(FD_WRITE, 0);
      }
      bool end = (ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) || ((ready & EPOLLIN) && peek == 0);
      if (!datagram && !hung_up && end) {
        // Set even if FD_CLOSE is not in the mask, because it also stops the watch from reporting
        // the hang-up over and over.
        hung_up = true;
        // The peek may already have used up the pending error, so its own result comes first. An
        // orderly close gives 0.
        int err = peek_error ? peek_error : pending_error(s);
        if (mask & FD_CLOSE) events.emplace_back(FD_CLOSE, wsa_from_errno(err));
      }
      break;
    }
  }
  return events;
}

void VLAsyncSocket::run_worker() {
  Io& io = *m_io;
  bool attached = io.epfd >= 0;
  {
    std::lock_guard<std::mutex> guard(io.lock);
    // A worker that cannot watch its socket ends without OnAttach or OnClear. The socket stays
    // open, and as worker_running turns false, the next close() closes it directly.
    if (m_socket != INVALID_SOCKET && (io.not_a_socket || !io.update_watch(m_socket, m_eventMask))) attached = false;
  }
  if (!attached) {
    std::lock_guard<std::mutex> guard(io.lock);
    io.stop.Set();
    io.worker_running = false;
    return;
  }
  OnAttach();

  for (;;) {
    {
      std::lock_guard<std::mutex> guard(io.lock);
      // Callbacks and other threads may have changed the state since the last round, so the set is
      // worked out before each wait.
      if (m_socket != INVALID_SOCKET && !io.update_watch(m_socket, m_eventMask)) io.stop.Set();
    }
    epoll_event evs[3];
    // A timeout of 0 waits without limit. Larger values are capped because epoll_wait takes an
    // int.
    int n = ::epoll_wait(io.epfd, evs, 3, m_timeout ? static_cast<int>(std::min<DWORD>(m_timeout, INT32_MAX)) : -1);
    if (n < 0 && errno == EINTR) continue;
    // Stop wins over whatever else is ready in this round; such events and completions are not
    // delivered.
    if (n < 0 || io.stop.IsSet()) break;
    if (n == 0) {
      OnTimeout();
      continue;
    }
    // Stays 0 after a mere wake-up; a request that its own call completed is still picked up
    // below.
    std::uint32_t ready = 0;
    for (int i = 0; i < n; ++i)
      if (evs[i].data.u64 == kSocketTag) ready = evs[i].events;
    // Taken before the shared state is read, so a change made after that sets the event again and
    // brings another round.
    platform::WaitForSingleObject(io.wake, 0);  // takes a wake-up

    DWORD error = 0, bytes = 0;
    std::unique_lock<std::mutex> guard(io.lock);
    if (io.take_completion(m_socket, io.rd, true, ready, error, bytes)) {
      // The callback may call read, write or close, which take this same lock, so it is released
      // first.
      guard.unlock();
      OnReadComplete(error, bytes);
      continue;
    }
    if (io.take_completion(m_socket, io.wr, false, ready, error, bytes)) {
      guard.unlock();
      OnWriteComplete(error, bytes);
      continue;
    }
    auto events = io.enumerate(m_socket, m_eventMask, ready);
    guard.unlock();
    // A handler that calls close() only sets stop; the remaining events of this round are still
    // delivered.
    for (auto [event, code] : events) {
      switch (event) {
        case FD_READ: OnRead(code); break;
        case FD_WRITE: OnWrite(code); break;
        case FD_CLOSE: OnClose(code); break;
        case FD_CONNECT:
          // A failed connect gives no OnConnect: the worker is told to stop and OnClear follows.
          if (code)
            close();
          else
            OnConnect();
          break;
        case FD_ACCEPT: OnAccept(code); break;
      }
    }
  }

  {
    std::lock_guard<std::mutex> guard(io.lock);
    // Closed before OnClear, so get_socket() gives INVALID_SOCKET there.
    close_socket_locked();
  }
  OnClear();
  std::lock_guard<std::mutex> guard(io.lock);
  // Cleared last: until now a close() from elsewhere only sets the stop event.
  io.worker_running = false;
}
