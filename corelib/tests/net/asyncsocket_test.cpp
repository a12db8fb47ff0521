/*
 * Drives VLAsyncSocket over loopback and checks which On... notifications its worker delivers, how
 * often and with what codes. Recorder turns each notification into a short text entry; the tests
 * start an operation and then wait for the entry, since callbacks arrive on another thread.
 * connect_pair builds a connected trio of listener, client and accepted socket for the stream
 * test. The later tests cover resets, refused connections, timeouts and the life of the worker,
 * from create to OnClear and self-deletion.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "vcore/asyncsocket.h"

namespace {

// A socket that logs every call of its On... functions.
class Recorder : public VLAsyncSocket {
 public:
  explicit Recorder(DWORD timeout = 0) : VLAsyncSocket(timeout) {}
  // The worker must be stopped here, not in the base destructor: by then the log, its mutex and
  // the overrides would be gone while callbacks could still arrive.
  ~Recorder() override { stop_and_join(); }

  // Target of the asynchronous reads. It belongs to the object because a pending read may fill it
  // after the call that started it has returned.
  char buffer[64] = {};

  // Counts exact matches logged so far without waiting, so a test first waits for an entry that
  // must come later.
  int count(const std::string& entry) {
    std::lock_guard<std::mutex> guard(m_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  }
  // Waits (at most 10 s) until `entry` was logged `n` times.
  bool wait_for(const std::string& entry, int n = 1) {
    // The predicate looks at the whole log, so an entry that arrived before the call counts too.
    // For repeated events `n` is the running total, not the number of new ones.
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return std::count(log_.begin(), log_.end(), entry) >= n; });
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> guard(m_);
    return log_;
  }

 protected:
  void OnClose(int error) override { add("close:" + std::to_string(error)); }
  void OnAccept(int error) override { add("accept:" + std::to_string(error)); }
  void OnRead(int error) override { add("read:" + std::to_string(error)); }
  void OnWrite(int error) override { add("write:" + std::to_string(error)); }
  void OnAttach() override { add("attach"); }
  void OnConnect() override { add("connect"); }
  void OnReadComplete(DWORD error, DWORD bytes) override {
    // The received bytes become part of the entry, so "rc:0:late" checks error code, length and
    // content together.
    add("rc:" + std::to_string(error) + ":" + std::string(buffer, bytes));
  }
  void OnWriteComplete(DWORD error, DWORD bytes) override {
    add("wc:" + std::to_string(error) + ":" + std::to_string(bytes));
  }
  void OnClear() override { add("clear"); }
  void OnTimeout() override { add("timeout"); }

 private:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(m_);
    log_.push_back(entry);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
};

// After a bind to port 0 this tells which port the system picked.
unsigned short local_port(SOCKET s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Bytes that have arrived but are not yet read; asking does not consume them.
int bytes_waiting(SOCKET s) {
  int n = 0;
  ::ioctl(s, FIONREAD, &n);
  return n;
}

// Polls `done` for at most 10 s.
bool wait_until(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Port 0 lets the system choose a free port, so test runs do not collide.
const ip_addr kLoopbackAnyPort(127, 0, 0, 1, 0);


// Listens on `server`, connects `client` to it and attaches the accepted
// socket to `conn`.  The client and the accepted socket report reads, writes
// and closes; each has had its first FD_WRITE.
::testing::AssertionResult connect_pair(Recorder& server, Recorder& client, Recorder& conn) {
  if (!server.create(SOCK_STREAM, FD_ACCEPT) || !server.bind(kLoopbackAnyPort) || !server.listen(5))
    return ::testing::AssertionFailure() << "listen: " << server.get_last_error();
  unsigned short port = local_port(server.get_socket());
  if (!client.create(SOCK_STREAM, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) ||
      !client.connect(ip_addr(127, 0, 0, 1, port)))
    return ::testing::AssertionFailure() << "connect: " << client.get_last_error();
  // Waiting for the first write:0 here means that later tests can write at once; waiting for
  // accept:0 means that accept has a connection to return.
  if (!client.wait_for("connect") || !client.wait_for("write:0") || !server.wait_for("accept:0"))
    return ::testing::AssertionFailure() << "no connection";
  ip_addr peer;
  SOCKET s = server.accept(&peer);
  if (s == INVALID_SOCKET) return ::testing::AssertionFailure() << "accept: " << server.get_last_error();
  // The peer address from accept must be the client's own end of the connection.
  if (peer.to_string() != "127.0.0.1:" + std::to_string(local_port(client.get_socket())))
    return ::testing::AssertionFailure() << "peer " << peer.to_string();
  // An accepted socket reports nothing to `conn` until it is attached and its events are selected.
  if (!conn.attach(s, peer) || !conn.select(FD_READ | FD_WRITE | FD_CLOSE) || !conn.wait_for("write:0"))
    return ::testing::AssertionFailure() << "attach";
  return ::testing::AssertionSuccess();
}

}  // namespace

// Parsing never fails: missing or non-numeric parts become 0, a fifth part is dropped, and each
// number keeps its low 8 bits, so 300 gives 44 and -1 gives 255.
TEST(IpAddr, TextForms) {
  struct Case {
    std::string text;
    unsigned short port;
    std::string printed;
  };
  const Case cases[] = {
      {"192.168.1.20", 80, "192.168.1.20:80"}, {"10.1", 5, "10.1.0.0:5"},   {"1.300.2.3", 1, "1.44.2.3:1"},
      {"1.2.3.4.5", 9, "1.2.3.4:9"},           {"", 0, "0.0.0.0:0"},       {" 7.x.-1.9", 65535, "7.0.255.9:65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(ip_addr(c.text, c.port).to_string(), c.printed) << c.text;
  EXPECT_EQ(std::string(ip_addr(127, 0, 0, 1, 443)), "127.0.0.1:443");
  EXPECT_EQ(ip_addr().to_string(), "0.0.0.0:0");
  const ip_addr addr(10, 0, 0, 2, 0x1234);
  // The address converts to a sockaddr_in pointer for the socket calls; the port inside is in
  // network byte order.
  const sockaddr_in* raw = addr;
  EXPECT_EQ(raw->sin_family, AF_INET);
  EXPECT_EQ(raw->sin_port, htons(0x1234));
}

TEST(VLAsyncSocket, ConnectAcceptReadWriteOnLoopback) {
  Recorder server, client, conn;
  ASSERT_TRUE(connect_pair(server, client, conn));
  SOCKET s = conn.get_socket();

  // A write that completes at once is reported once as well.
  EXPECT_EQ(client.write("hello", 5), 5u);
  // The entry means write complete, error 0, 5 bytes. Every five-byte write logs the same text, so
  // the waits below ask for totals of 2 and 3.
  ASSERT_TRUE(client.wait_for("wc:0:5"));
  ASSERT_TRUE(conn.wait_for("read:0"));
  // A second arrival before the next read is not reported again.
  EXPECT_EQ(client.write("world", 5), 5u);
  ASSERT_TRUE(client.wait_for("wc:0:5", 2));
  // Both messages must have arrived before the read; otherwise it could return only "hello" and
  // the count of ten would fail.
  ASSERT_TRUE(wait_until([&] { return bytes_waiting(s) == 10; }));
  EXPECT_EQ(conn.read(conn.buffer, sizeof conn.buffer), 10u);
  ASSERT_TRUE(conn.wait_for("rc:0:helloworld"));
  EXPECT_EQ(conn.count("read:0"), 1);
  // After the read, the next arrival is reported.
  EXPECT_EQ(client.write("again", 5), 5u);
  ASSERT_TRUE(client.wait_for("wc:0:5", 3));
  ASSERT_TRUE(conn.wait_for("read:0", 2));
  EXPECT_EQ(conn.read(conn.buffer, sizeof conn.buffer), 5u);
  ASSERT_TRUE(conn.wait_for("rc:0:again"));

  // A read with nothing there completes when data comes.
  EXPECT_EQ(conn.read(conn.buffer, sizeof conn.buffer), 0u);
  // A return of 0 is not a failure here: the read stays pending, and a second one started
  // meanwhile is refused with WSAEALREADY. The data then completes the first read.
  EXPECT_EQ(conn.get_last_error(), WSA_IO_PENDING);
  EXPECT_EQ(conn.read(conn.buffer, sizeof conn.buffer), 0u);
  EXPECT_EQ(conn.get_last_error(), WSAEALREADY);
  EXPECT_EQ(client.write("late", 4), 4u);
  ASSERT_TRUE(conn.wait_for("rc:0:late"));

  // The peer's close is reported once; the client's worker clears up.
  client.close();
  ASSERT_TRUE(client.wait_for("clear"));
  // By the time OnClear is logged, the handle must already be reset.
  EXPECT_EQ(client.get_socket(), INVALID_SOCKET);
  ASSERT_TRUE(conn.wait_for("close:0"));
  EXPECT_EQ(client.count("connect"), 1);
  EXPECT_EQ(conn.count("close:0"), 1);
}

TEST(VLAsyncSocket, DatagramsOnLoopback) {
  Recorder a, b;
  ASSERT_TRUE(a.create(SOCK_DGRAM, FD_READ | FD_CONNECT | FD_CLOSE));
  ASSERT_TRUE(a.bind(kLoopbackAnyPort));
  ASSERT_TRUE(b.create(SOCK_DGRAM, FD_WRITE | FD_CONNECT));
  // Connecting a datagram socket only fixes its peer address, which write needs; no handshake
  // takes place.
  ASSERT_TRUE(b.connect(ip_addr(127, 0, 0, 1, local_port(a.get_socket()))));
  ASSERT_TRUE(b.wait_for("write:0"));
  EXPECT_EQ(b.write("ping", 4), 4u);
  ASSERT_TRUE(b.wait_for("wc:0:4"));
  ASSERT_TRUE(a.wait_for("read:0"));
  EXPECT_EQ(a.read(a.buffer, sizeof a.buffer), 4u);
  ASSERT_TRUE(a.wait_for("rc:0:ping"));
  // No connection, so neither FD_CONNECT nor FD_CLOSE.
  EXPECT_EQ(b.count("connect") + a.count("close:0"), 0);
}

TEST(VLAsyncSocket, ResetByPeerReportsCloseWithItsCode) {
  Recorder server, client;
  ASSERT_TRUE(server.create(SOCK_STREAM, FD_ACCEPT));
  ASSERT_TRUE(server.bind(kLoopbackAnyPort) && server.listen(5));
  ASSERT_TRUE(client.create(SOCK_STREAM, FD_CONNECT | FD_CLOSE));
  ASSERT_TRUE(client.connect(ip_addr(127, 0, 0, 1, local_port(server.get_socket()))));
  ASSERT_TRUE(server.wait_for("accept:0"));
  SOCKET peer = server.accept();
  ASSERT_NE(peer, INVALID_SOCKET);
  linger hard{1, 0};  // closing sends a reset
  ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  ::close(peer);
  // An orderly close reports code 0; the reset has to show up as WSAECONNRESET instead.
  ASSERT_TRUE(client.wait_for("close:" + std::to_string(WSAECONNRESET))) << ::testing::PrintToString(client.log());
  EXPECT_EQ(client.count("connect"), 1);
}

TEST(VLAsyncSocket, ConnectToClosedPortEndsTheWorker) {
  unsigned short port;
  {
    // The probe binds a free port to learn its number, then gives it up at the end of the block.
    Recorder probe;
    ASSERT_TRUE(probe.create(SOCK_STREAM, 0));
    ASSERT_TRUE(probe.bind(kLoopbackAnyPort));
    port = local_port(probe.get_socket());
  }  // the port is free again and nobody listens on it
  Recorder client;
  ASSERT_TRUE(client.create(SOCK_STREAM, FD_CONNECT | FD_CLOSE));
  // The refusal may come at once, as a failed call, or later on the worker, which then clears up.
  // Both are accepted, but OnConnect must not be called in either case.
  if (client.connect(ip_addr(127, 0, 0, 1, port))) {
    ASSERT_TRUE(client.wait_for("clear"));
  } else {
    EXPECT_EQ(client.get_last_error(), WSAECONNREFUSED);
  }
  EXPECT_EQ(client.count("connect"), 0);
  client.stop_and_join();
  EXPECT_EQ(client.get_socket(), INVALID_SOCKET);
}

TEST(VLAsyncSocket, TimeoutWithoutTraffic) {
  Recorder idle(5);
  ASSERT_TRUE(idle.create(SOCK_STREAM, FD_READ));
  // Three entries show that the timeout repeats while the socket stays idle.
  EXPECT_TRUE(idle.wait_for("timeout", 3));
}

TEST(VLAsyncSocket, LifecycleOfTheWorker) {
  Recorder socket;
  // Nothing to attach: false, nothing changes.
  EXPECT_FALSE(socket.attach(INVALID_SOCKET, ip_addr()));
  EXPECT_EQ(socket.get_socket(), INVALID_SOCKET);
  EXPECT_TRUE(socket.log().empty());

  ASSERT_TRUE(socket.create(SOCK_DGRAM, FD_WRITE));
  ASSERT_TRUE(socket.wait_for("write:0"));
  // A new socket stops and joins the old worker first.
  ASSERT_TRUE(socket.create(SOCK_STREAM, 0));
  // No wait is needed: create has joined the old worker, so its OnClear has already run.
  EXPECT_EQ(socket.count("clear"), 1);
  // F_GETFD succeeds only on an open descriptor, which shows that stopping the old worker did not
  // close the new socket.
  EXPECT_NE(::fcntl(socket.get_socket(), F_GETFD), -1);
  socket.stop_and_join();
  EXPECT_EQ(socket.count("clear"), 2);
  // Two sockets were created, so attach and clear must each have been logged twice.
  EXPECT_EQ(socket.count("attach"), 2);
  // An invalid socket type fails.
  EXPECT_FALSE(socket.create(12345, 0));
}

TEST(VLAsyncSocket, DestroyReturnsAfterClear) {
  platform::Event cleared(platform::Event::kManual);
  struct Flagging : VLAsyncSocket {
    platform::Event* cleared;
    explicit Flagging(platform::Event* e) : cleared(e) {}
    // Joining here lets OnClear still reach this override; in the base destructor the call would
    // no longer get to it.
    ~Flagging() override { stop_and_join(); }
    void OnClear() override { cleared->Set(); }
  };
  {
    Flagging socket(&cleared);
    ASSERT_TRUE(socket.create(SOCK_STREAM, FD_READ));
  }
  // Checked without waiting: leaving the block must not finish before OnClear has run.
  EXPECT_TRUE(cleared.IsSet());
}

TEST(VLAsyncSocket, AutoDeleteDeletesItselfOnItsWorker) {
  platform::Event deleted(platform::Event::kManual);
  struct SelfDeleting : VLAsyncSocket {
    platform::Event* deleted;
    // With m_autoDelete set the object frees itself, so it has to come from new.
    explicit SelfDeleting(platform::Event* e) : deleted(e) { m_autoDelete = 1; }
    ~SelfDeleting() override { deleted->Set(); }
  };
  auto* socket = new SelfDeleting(&deleted);
  ASSERT_TRUE(socket->create(SOCK_STREAM, 0));
  // The pointer must not be used after this call, since the object may already be gone; the event
  // lives outside it and reports the deletion.
  socket->close();
  EXPECT_EQ(platform::WaitForSingleObject(deleted, 10000), platform::WAIT_OBJECT_0);
}
