#pragma once
// Event-driven sockets: ip_addr, an IPv4 address with port, and
// VLAsyncSocket, a socket whose own worker thread turns network events and
// the completion of one read and one write into calls of virtual On...
// functions.  A user derives from VLAsyncSocket and overrides them.
//
// Network events follow the WinSock event-select rules: each event is
// reported once and reported again only after the call that re-enables it
// (FD_READ after read(), FD_WRITE after write(), FD_ACCEPT after accept(); all
// of them after select()); FD_CONNECT and FD_CLOSE are reported once.  Errors
// are WinSock codes (WSAE...), kept per thread for get_last_error().
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/wintypes.h"
#include "vcore/export.h"
#include "vcore/thread.h"

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Network events.
constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;
constexpr LONG FD_ALL_EVENTS = 0x3FF;

// shutdown() directions.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// WinSock error codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSA_IO_PENDING = 997;

// An IPv4 socket address, byte for byte the system's sockaddr_in (family,
// port in network order, four address bytes, eight zero bytes).
class VCORE_API ip_addr {
 public:
  ip_addr();
  ip_addr(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned short port);
  // "a.b.c.d": up to four parts read as atol does, each kept as one byte
  // (300 gives 44); missing parts are 0.
  ip_addr(const std::string& text, unsigned short port);

  // "a.b.c.d:port".
  std::string to_string() const;
  operator std::string() const { return to_string(); }
  operator sockaddr*() { return reinterpret_cast<sockaddr*>(&addr_); }
  operator const sockaddr*() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  operator sockaddr_in*() { return &addr_; }
  operator const sockaddr_in*() const { return &addr_; }
  unsigned short port() const;

 private:
  sockaddr_in addr_;
};
static_assert(sizeof(ip_addr) == 16);

class VCORE_API VLAsyncSocket {
 public:
  // `timeoutMs`: OnTimeout() after that long without anything to report
  // (0: never).
  explicit VLAsyncSocket(DWORD timeoutMs = 0);
  // Stops and joins the worker, then closes the socket.  A derived class
  // whose On... functions use its own members calls stop_and_join() in its
  // own destructor, so the worker never calls into a half-destroyed object.
  virtual ~VLAsyncSocket();
  VLAsyncSocket(const VLAsyncSocket&) = delete;
  VLAsyncSocket& operator=(const VLAsyncSocket&) = delete;

  // Makes a new IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM) with the event
  // mask `eventMask` and starts the worker; `local` is kept as the local
  // address.  A worker already running is stopped and joined first (its
  // socket closed).  False when the socket or the worker cannot be made, and
  // when called from this socket's own worker.
  bool create(int type, LONG eventMask, const ip_addr& local = ip_addr());
  // Takes over `s` (an accepted socket, say) with its peer's address and
  // starts a worker for it, after stopping and joining a running one.  The
  // event mask in force stays.  False for INVALID_SOCKET (nothing changes)
  // and when called from this socket's own worker.
  bool attach(SOCKET s, const ip_addr& remote);
  // Sets the event mask (and reports anew what is pending).
  bool select(LONG eventMask);
  // True when connected or under way (last error WSAEWOULDBLOCK); the
  // outcome comes as FD_CONNECT: OnConnect(), or on failure the worker ends.
  bool connect(const ip_addr& remote);
  bool bind(const ip_addr& local);
  bool listen(int backlog);
  bool shutdown(int how);
  // One pending connection (INVALID_SOCKET when none), its peer in `peer`.
  SOCKET accept(ip_addr* peer = nullptr);
  // Start a read or write of `size` bytes.  The byte count when it completed
  // at once, else 0 (last error WSA_IO_PENDING while under way).  Every
  // started request is reported once to OnReadComplete / OnWriteComplete on
  // the worker; the buffer must stay valid until then.  One read and one
  // write at a time: a second one is refused (0, WSAEALREADY).
  DWORD read(void* buffer, DWORD size);
  DWORD write(const void* data, DWORD size);
  // Asks the worker to stop; it then shuts the socket down and closes it.
  void close();
  // close() and waits for the worker to end (not from the worker itself).
  void stop_and_join();
  bool set_priority(int priority);
  // The calling thread's last WinSock error.
  int get_last_error() const;

  SOCKET get_socket() const;
  const ip_addr& get_local() const { return m_local; }
  const ip_addr& get_remote() const { return m_remote; }

 protected:
  // All called on the worker.  `error` is the WinSock code of the event.
  virtual void OnClose(int error) {}
  virtual void OnAccept(int error) {}
  virtual void OnRead(int error) {}
  virtual void OnWrite(int error) {}
  virtual void OnAttach() {}
  virtual void OnConnect() {}
  virtual void OnReadComplete(DWORD error, DWORD bytes) {}
  virtual void OnWriteComplete(DWORD error, DWORD bytes) {}
  virtual void OnClear() {}
  virtual void OnTimeout() {}

  // 1: the object deletes itself (it was made with new) when its worker ends.
  int m_autoDelete = 0;

 private:
  struct Io;
  static int worker(void* self);
  void run_worker();
  bool start_worker();
  void close_socket_locked();

  LONG m_eventMask = 0;
  ip_addr m_local;
  ip_addr m_remote;
  DWORD m_timeout;
  VLThread m_thread;
  SOCKET m_socket = INVALID_SOCKET;
  std::unique_ptr<Io> m_io;  // events, pending requests and event state
};
