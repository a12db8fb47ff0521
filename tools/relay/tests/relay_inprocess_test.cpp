// The relay's parts in this process: invocations on an object created here,
// and the server's stop while clients hold their connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "relay/relay_server.h"
#include "relaytest_document.h"

namespace {

using relayproto::Argument;

Argument Number(VARTYPE vt, ULONGLONG bits) {
  Argument a;
  a.vt = vt;
  a.bits = bits;
  return a;
}

TEST(RelayInvoke, DispatchExceptionGivesItsOwnCode) {
  auto doc = vw::com::make_object<relaytest::Document>();
  DWORD ret = 7;
  std::vector<Argument> outs;
  EXPECT_EQ(relay::InvokeByDispatchId(doc, {5, {Number(VT_I4, 0x80040201)}}, ret, outs), HRESULT(0x80040201));
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].vt, VT_I4);
}

TEST(RelayInvoke, ByteArrayOutComesBackAppended) {
  auto doc = vw::com::make_object<relaytest::Document>();
  Argument array;
  array.vt = relayproto::kByteArrayOut;
  DWORD ret = 0;
  std::vector<Argument> outs;
  EXPECT_EQ(relay::InvokeByDispatchId(doc, {3, {array, Number(VT_UI1, 0x5A), Number(VT_I4, 2)}}, ret, outs), S_OK);
  EXPECT_EQ(ret, 2u);
  EXPECT_EQ(outs[0].bytes, (std::vector<BYTE>{0x5A, 0x5A}));
}

TEST(RelayInvoke, WrongArgumentsGiveTheMethodsCode) {
  auto doc = vw::com::make_object<relaytest::Document>();
  DWORD ret = 0;
  std::vector<Argument> outs;
  EXPECT_EQ(relay::InvokeByDispatchId(doc, {7, {Number(VT_I4, 1)}}, ret, outs), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(relay::InvokeByDispatchId(doc, {99, {}}, ret, outs), DISP_E_MEMBERNOTFOUND);
}

int Connect(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

TEST(RelayServer, StopEndsIdleAndHalfSentConnections) {
  relay::RelayOptions options;
  options.port = 0;
  options.progids.push_back(u"relaytest.Document");
  relay::RelayServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  // Both are being served: each has had an answer (a release without an object).
  const BYTE release[] = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
  int fds[2];
  for (int& fd : fds) {
    fd = Connect(server.port());
    BYTE answer[4] = {1, 1, 1, 1};
    ASSERT_EQ(::send(fd, release, sizeof release, MSG_NOSIGNAL), ssize_t(sizeof release));
    ASSERT_EQ(::recv(fd, answer, 4, MSG_WAITALL), 4);
    EXPECT_EQ(answer[0] | answer[1] | answer[2] | answer[3], 0);
  }
  const int idle = fds[0], half = fds[1];
  const BYTE start[] = {0x01, 0x00, 0x01};
  ASSERT_EQ(::send(half, start, sizeof start, MSG_NOSIGNAL), ssize_t(sizeof start));
  server.Stop();  // returns once every connection thread is joined
  char c;
  EXPECT_LE(::recv(idle, &c, 1, 0), 0);
  EXPECT_LE(::recv(half, &c, 1, 0), 0);
  ::close(idle);
  ::close(half);
}

// When every place is taken, the client that has rested longest makes room
// for a new one; a client in the middle of a message keeps its place until
// its time runs out, and a new client is served after that.
TEST(RelayServer, WhenFullTheLongestIdleClientMakesRoom) {
  relay::RelayOptions options;
  options.port = 0;
  options.max_connections = 1;
  options.message_timeout_ms = 500;
  relay::RelayServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const BYTE release[] = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
  const auto served = [&](int fd) {
    BYTE answer[4];
    return ::send(fd, release, sizeof release, MSG_NOSIGNAL) == ssize_t(sizeof release) &&
           ::recv(fd, answer, 4, MSG_WAITALL) == 4;
  };
  const int first = Connect(server.port());
  ASSERT_TRUE(served(first));
  const int second = Connect(server.port());
  EXPECT_TRUE(served(second));
  char c;
  EXPECT_LE(::recv(first, &c, 1, 0), 0);  // let go for the second
  ::close(first);
  // The second stops in the middle of a message; the next client is served
  // once the second's time has run out (or at once, had it been seen idle).
  const BYTE start[] = {0x01, 0x00, 0x01};
  ASSERT_EQ(::send(second, start, sizeof start, MSG_NOSIGNAL), ssize_t(sizeof start));
  // Tried until served: the second's time runs out by the relay's clock.
  for (bool next = false; !next;) {
    const int fd = Connect(server.port());
    next = served(fd);
    ::close(fd);
    if (!next) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(::recv(second, &c, 1, 0), 0);
  ::close(second);
}

// The relay listens on loopback only.
TEST(RelayServer, RefusesAnAddressThatIsNotLoopback) {
  for (const char* address : {"0.0.0.0", "::", "192.0.2.1"}) {
    relay::RelayOptions options;
    options.address = address;
    options.port = 0;
    relay::RelayServer server(options);
    std::string error;
    EXPECT_FALSE(server.Start(error)) << address;
    EXPECT_NE(error.find("loopback"), std::string::npos) << error;
  }
}

TEST(RelayServer, RefusesAnAddressThatIsNotNumeric) {
  relay::RelayOptions options;
  options.address = "not-an-address";
  relay::RelayServer server(options);
  std::string error;
  EXPECT_FALSE(server.Start(error));
  EXPECT_NE(error.find("not-an-address"), std::string::npos);
}

}  // namespace
