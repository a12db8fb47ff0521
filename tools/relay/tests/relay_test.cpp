// The relay program end to end: a client written from the protocol's bytes
// (not through the codec) talks to the real relay, which creates
// "relaytest.Document" in its own local server process by COM activation.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "relaytest_lib.h"
#include "wire_bytes.h"

extern char** environ;

namespace {

using vwtest::Bytes;
using vwtest::Cat;
using vwtest::Dword;
using vwtest::Wide;

std::string Beside(const char* program) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
}

// A short archive string (below 255 characters).
Bytes Str(const std::string& s) { return Cat({{0xFF, 0xFE, 0xFF, BYTE(s.size())}, Wide(s)}); }

// An invoke reply as the client reads it: body length, body, result code.
Bytes Reply(const Bytes& body, DWORD code) { return Cat({Dword(DWORD(body.size())), body, Dword(code)}); }

const Bytes kCreate = Cat({{0x02, 0x00, 0x01, 0x00}, Str("relaytest.Document")});
const Bytes kRelease = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
const Bytes kObjects = {0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};  // dispatch id 7, no arguments

class Client {
 public:
  explicit Client(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Client() { ::close(fd_); }
  void Send(const Bytes& b) { EXPECT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // Exactly `n` bytes, or what came before the peer closed or 20 s passed.
  Bytes Receive(size_t n) {
    Bytes b(n);
    size_t have = 0;
    pollfd p{fd_, POLLIN, 0};
    while (have < n && ::poll(&p, 1, 20000) == 1) {
      ssize_t got = ::recv(fd_, b.data() + have, n - have, 0);
      if (got <= 0) break;
      have += size_t(got);
    }
    b.resize(have);
    return b;
  }
  Bytes ReceiveReply() {
    Bytes length = Receive(4);
    if (length.size() != 4) return length;
    const DWORD n = length[0] | length[1] << 8 | length[2] << 16 | DWORD(length[3]) << 24;
    return Cat({length, Receive(n + 4)});
  }
  Bytes Exchange(const Bytes& request, size_t replySize) {
    Send(request);
    return Receive(replySize);
  }
  Bytes Call(const Bytes& request) {
    Send(request);
    return ReceiveReply();
  }
  // True when the relay has closed the connection.
  bool Closed() {
    pollfd p{fd_, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 20000) == 1 && ::recv(fd_, &c, 1, 0) <= 0;
  }
  LONG Objects() {
    Bytes r = Call(kObjects);
    return r.size() == 14 ? LONG(r[4] | r[5] << 8 | r[6] << 16 | DWORD(r[7]) << 24) : -1;
  }

 private:
  int fd_ = -1;
};

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);  // the test server ends soon after its last object
    ASSERT_EQ(vw::com::register_type_library(relaytest::library(), relaytest::registration(Beside("relay_test_server"))),
              S_OK);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string path = Beside("relay");
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("--port"), const_cast<char*>("0"),
                               nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // "listening on 127.0.0.1:PORT"
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
    port_ = static_cast<unsigned short>(std::stoi(line.substr(line.rfind(':') + 1)));
  }
  void TearDown() override {
    if (pid_ <= 0) return;
    // A stop request ends it cleanly, joining every connection.
    ::kill(pid_, SIGTERM);
    int status = -1;
    for (int i = 0; i < 400 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!WIFEXITED(status)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      ADD_FAILURE() << "the relay did not stop on SIGTERM";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
  bool Alive() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

TEST_F(Relay, CreatesInvokesAndReleases) {
  Client c(port_);
  EXPECT_EQ(c.Exchange(kCreate, 4), Dword(0));
  // Outs(5): VT_I4 5, then the four out kinds.
  const Bytes request = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x00, 0x05, 0x00,
                         0x00, 0x00, 0x03, 0x40, 0x08, 0x40, 0x11, 0x40, 0x13, 0x40};
  const Bytes body = Cat({{0x32, 0x00, 0x00, 0x00, 0x05, 0x00},  // returns 50; five arguments
                          {0x03, 0x00},
                          {0x03, 0x40, 0x06, 0x00, 0x00, 0x00},
                          {0x08, 0x40}, Str("seed 5"),
                          {0x11, 0x40, 0x05},
                          {0x13, 0x40, 0xFA, 0xFF, 0xFF, 0xFF}});
  EXPECT_EQ(c.Call(request), Reply(body, 0));
  // An action other than create and release is refused and keeps the object.
  EXPECT_EQ(c.Exchange({0x02, 0x00, 0x03, 0x00, 0xFF, 0xFE, 0xFF, 0x00}, 4), Dword(0x80070057));
  EXPECT_EQ(c.Objects(), 1);
  EXPECT_EQ(c.Exchange(kRelease, 4), Dword(0));
  // Without an object an invoke fails and the connection goes on.
  EXPECT_EQ(c.Call(kObjects), Reply({0, 0, 0, 0, 0, 0}, 0x80004005));
  EXPECT_EQ(c.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(c.Objects(), 1);
}

TEST_F(Relay, CarriesEveryInKind) {
  Client c(port_);
  ASSERT_EQ(c.Exchange(kCreate, 4), Dword(0));
  const Bytes request = Cat({{0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x00},
                             {0x02, 0x00, 0xFE, 0xFF},                    // VT_I2 -2
                             {0x03, 0x00, 0x60, 0x79, 0xFE, 0xFF},        // VT_I4 -100000
                             {0x04, 0x00, 0x00, 0x00, 0xC0, 0x3F},        // VT_R4 1.5
                             {0x05, 0x00, 0, 0, 0, 0, 0, 0, 0x02, 0xC0},  // VT_R8 -2.25
                             {0x0B, 0x00, 0x01, 0x00, 0x00, 0x00},        // VT_BOOL 1: true
                             {0x10, 0x00, 0xFD},                          // VT_I1 -3
                             {0x11, 0x00, 0xC8},                          // VT_UI1 200
                             {0x12, 0x00, 0x60, 0xEA},                    // VT_UI2 60000
                             {0x13, 0x00, 0x00, 0x28, 0x6B, 0xEE},        // VT_UI4 4000000000
                             {0x08, 0x00}, Str("Hi"),
                             {0x08, 0x40}});
  const std::string summary = "i2=-2 i4=-100000 r4x4=6 r8x4=-9 flag=-1 i1=-3 ui1=200 ui2=60000 ui4=4000000000 text=Hi";
  const Bytes body = Cat({{0x0A, 0x00, 0x00, 0x00, 0x0B, 0x00},
                          {0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0B, 0x00, 0x10, 0x00, 0x11, 0x00, 0x12, 0x00,
                           0x13, 0x00, 0x08, 0x00},
                          {0x08, 0x40}, Str(summary)});
  EXPECT_EQ(c.Call(request), Reply(body, 0));
}

TEST_F(Relay, CarriesByteArraysBothWays) {
  Client c(port_);
  ASSERT_EQ(c.Exchange(kCreate, 4), Dword(0));
  // AppendBytes(out array, 0xAB, 3): the relay's empty array comes back with three bytes.
  EXPECT_EQ(c.Call({0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x60, 0x11, 0x00, 0xAB, 0x03, 0x00, 0x03,
                    0x00, 0x00, 0x00}),
            Reply({0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x60, 0x03, 0x00, 0x00, 0x00, 0xAB, 0xAB, 0xAB, 0x11, 0x00,
                   0x03, 0x00},
                  0));
  // SumBytes({1, 2, 250}) = 253.
  EXPECT_EQ(c.Call({0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02,
                    0xFA}),
            Reply({0xFD, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20}, 0));
}

TEST_F(Relay, DispatchExceptionCodeIsTheResult) {
  Client c(port_);
  ASSERT_EQ(c.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(c.Call({0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x02, 0x04, 0x80}),
            Reply({0, 0, 0, 0, 0x01, 0x00, 0x03, 0x00}, 0x80040201));
  EXPECT_EQ(c.Objects(), 1);  // the connection goes on
}

TEST_F(Relay, UnknownProgIdFails) {
  Client c(port_);
  Bytes r = c.Exchange(Cat({{0x02, 0x00, 0x01, 0x00}, Str("relaytest.Nothing")}), 4);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_NE(r, Dword(0));
  EXPECT_EQ(c.Call(kObjects), Reply({0, 0, 0, 0, 0, 0}, 0x80004005));
}

// Each of these closes its own connection; a client connected before keeps
// being served.
struct Malformed {
  const char* name;
  Bytes bytes;
  friend void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }
};

class RelayMalformed : public Relay, public ::testing::WithParamInterface<Malformed> {};

TEST_P(RelayMalformed, ClosesThatConnectionOnly) {
  Client good(port_);
  ASSERT_EQ(good.Exchange(kCreate, 4), Dword(0));
  {
    Client bad(port_);
    bad.Send(GetParam().bytes);
    EXPECT_TRUE(bad.Closed());
  }
  EXPECT_TRUE(Alive());
  EXPECT_EQ(good.Objects(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayMalformed,
    ::testing::Values(
        Malformed{"UnknownMessageType", {0x03, 0x00, 0x00, 0x00}},
        Malformed{"UnknownVarType", {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00}},
        Malformed{"HugeByteArray", {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}},
        Malformed{"HugeString", {0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        Malformed{"TooManyArguments", {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Relay, TruncatedMessageAndVanishedClientLoseNothing) {
  Client good(port_);
  ASSERT_EQ(good.Exchange(kCreate, 4), Dword(0));
  {
    Client cut(port_);
    ASSERT_EQ(cut.Exchange(kCreate, 4), Dword(0));
    cut.Send({0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01});
  }  // gone halfway through a byte array: its object is released
  for (int i = 0; i < 400 && good.Objects() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(good.Objects(), 1);
}

TEST_F(Relay, ClientKilledMidCall) {
  Client good(port_);
  ASSERT_EQ(good.Exchange(kCreate, 4), Dword(0));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const unsigned short port = port_;
  const pid_t child = ::fork();
  if (child == 0) {
    // Creates an object, starts a call that takes a while, and is killed.
    Client c(port);
    c.Exchange(kCreate, 4);
    c.Send({0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0xDC, 0x05, 0x00, 0x00});  // Sleep(1500)
    char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The killed client's object goes once its call has returned.
  for (int i = 0; i < 400 && good.Objects() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(good.Objects(), 1);
  EXPECT_TRUE(Alive());
  Client next(port_);
  EXPECT_EQ(next.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(next.Objects(), 2);
}

}  // namespace
