// The relay program end to end: a client written from the protocol's bytes
// (not through the codec) talks to the real relay, which creates
// "relaytest.Document" in its own local server process by COM activation.
#include "relay_process.h"
#include "relaytest_lib.h"
#include "relayproto/relay_codec.h"

namespace {

using namespace relaytestutil;

const Bytes kCreate = Cat({{0x02, 0x00, 0x01, 0x00}, Str("relaytest.Document")});
const Bytes kRelease = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
const Bytes kObjects = {0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};  // dispatch id 7, no arguments

// The largest byte array the relay carries is the console's largest data
// dump: 256 x 256 records of 278 bytes and a port STRING of 127 characters
// (marker, one-byte length, UTF-16 characters), then every panel selected.
constexpr DWORD kLargestDump = 8 + 256 * 256 * (278 + 3 + 1 + 2 * 127) + 4 + 256 * 256 * 8;

// AppendBytes(out array, 0x5A, count).
Bytes AppendBytes(DWORD count) {
  return Cat({{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x60, 0x11, 0x00, 0x5A, 0x03, 0x00}, Dword(count)});
}
// SumBytes(array of `count` bytes of 1), or only its head up to the count.
Bytes SumOfOnes(DWORD count, bool withBytes = true) {
  Bytes b = Cat({{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20}, Dword(count)});
  if (withBytes) b.insert(b.end(), count, 0x01);
  return b;
}

// Objects of the test class alive in its server, asked through `c`.
LONG Objects(Client& c) {
  Bytes r = c.Call(kObjects);
  return r.size() == 14 ? LONG(DwordAt(r, 4)) : -1;
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);  // the test server ends soon after its last object
    ASSERT_EQ(vw::com::register_type_library(relaytest::library(), relaytest::registration(Beside("relay_test_server"))),
              S_OK);
    ASSERT_TRUE(relay_.Start({"--progid", "relaytest.Document"}));
    port_ = relay_.port();
  }
  void TearDown() override { relay_.Stop(); }
  bool Alive() { return relay_.Alive(); }

  RelayProcess relay_;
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
  EXPECT_EQ(Objects(c), 1);
  EXPECT_EQ(c.Exchange(kRelease, 4), Dword(0));
  // Without an object an invoke fails and the connection goes on.
  EXPECT_EQ(c.Call(kObjects), Reply({0, 0, 0, 0, 0, 0}, 0x80004005));
  EXPECT_EQ(c.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(Objects(c), 1);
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

TEST_F(Relay, ByteArraysAsLargeAsTheLargestDumpTravelAndOneByteMoreIsRefused) {
  EXPECT_EQ(relayproto::kMaxBlobBytes, kLargestDump);
  Client c(port_);
  ASSERT_EQ(c.Exchange(kCreate, 4), Dword(0));
  // Out: the whole array comes back after its VARTYPE and count.
  Bytes body = Cat({Dword(kLargestDump), {0x03, 0x00, 0x00, 0x60}, Dword(kLargestDump)});
  body.insert(body.end(), kLargestDump, 0x5A);
  body.insert(body.end(), {0x11, 0x00, 0x03, 0x00});
  EXPECT_TRUE(c.Call(AppendBytes(kLargestDump)) == Reply(body, 0));
  // One byte more: the method ran, the reply carries no values and says so,
  // and the connection serves on.
  EXPECT_EQ(c.Call(AppendBytes(kLargestDump + 1)),
            Reply(Cat({Dword(kLargestDump + 1), {0x03, 0x00, 0x00, 0x60}, Dword(0), {0x11, 0x00, 0x03, 0x00}}),
                  0x8002000A));
  EXPECT_EQ(Objects(c), 1);
  // In: the largest array reaches the method.
  EXPECT_EQ(c.Call(SumOfOnes(kLargestDump)), Reply(Cat({Dword(kLargestDump), {0x01, 0x00, 0x00, 0x20}}), 0));
}

TEST_F(Relay, DispatchExceptionCodeIsTheResult) {
  Client c(port_);
  ASSERT_EQ(c.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(c.Call({0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x02, 0x04, 0x80}),
            Reply({0, 0, 0, 0, 0x01, 0x00, 0x03, 0x00}, 0x80040201));
  EXPECT_EQ(Objects(c), 1);  // the connection goes on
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
  EXPECT_EQ(Objects(good), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayMalformed,
    ::testing::Values(
        Malformed{"UnknownMessageType", {0x03, 0x00, 0x00, 0x00}},
        Malformed{"UnknownVarType", {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00}},
        Malformed{"HugeByteArray", {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Refused from its count, before its bytes are waited for.
        Malformed{"ByteArrayOneBytePastTheLargestDump", SumOfOnes(kLargestDump + 1, false)},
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
  EXPECT_TRUE(WaitFor([&] { return Objects(good) == 1; }));
}

TEST_F(Relay, ClientKilledMidCall) {
  Client good(port_);
  ASSERT_EQ(good.Exchange(kCreate, 4), Dword(0));
  // Creates an object, starts a call that takes a while, and is killed.
  EXPECT_TRUE(KillClientMidCall(port_, [](Client& c) {
    const bool created = c.Exchange(kCreate, 4) == Dword(0);
    c.Send({0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0xDC, 0x05, 0x00, 0x00});  // Sleep(1500)
    return created;
  }));
  // The killed client's object goes once its call has returned.
  EXPECT_TRUE(WaitFor([&] { return Objects(good) == 1; }));
  EXPECT_TRUE(Alive());
  Client next(port_);
  EXPECT_EQ(next.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(Objects(next), 2);
}

}  // namespace
