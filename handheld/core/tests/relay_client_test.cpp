// The relay client against a fake relay that records the bytes of each
// request and answers with bytes written out by hand.
#include "palmconsole/relay_client.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "child_process.h"
#include "fake_relay.h"

namespace palmconsole {
namespace {

class RelayClient : public ::testing::Test {
 protected:
  void Connect(FakeRelay& relay) {
    ASSERT_TRUE(socket.Connect("127.0.0.1", relay.port()));
  }
  HRESULT Invoke(DISPID id, const std::vector<RelayArg>& args, VARIANT* result = nullptr) {
    return RemoteInvoke(lock, socket, id, result, args);
  }

  std::mutex lock;
  CBlockingSocket socket;
};

const Bytes kNoArgsBody = {0, 0, 0, 0, 0, 0};  // return value 0, count 0

TEST_F(RelayClient, InvokeWithoutArgumentsIsEightBytes) {
  FakeRelay relay({{{0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, Reply({7, 0, 0, 0, 0, 0}, 0)}});
  Connect(relay);
  CComVariant result;
  EXPECT_EQ(Invoke(10, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 7);
  auto got = relay.Finish();
  EXPECT_EQ(got[0], (Bytes{0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(RelayClient, InKindsAreSentAsTheirWireForms) {
  CMemFile selection;
  const BYTE three[] = {1, 2, 3};
  selection.Write(three, 3);  // positioned at its end: the whole file goes all the same
  const Bytes expect = Cat({{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0B, 0x00},
                            {0x02, 0x00, 0xFE, 0xFF},                                      // VT_I2 -2
                            {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},                          // VT_I4 -1
                            {0x04, 0x00, 0x00, 0x00, 0xC0, 0x3F},                          // VT_R4 1.5
                            {0x05, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x40},                    // VT_R8 2.0
                            {0x0B, 0x00, 0x01, 0x00, 0x00, 0x00},                          // VT_BOOL 1
                            {0x10, 0x00, 0xFF},                                            // VT_I1 -1
                            {0x11, 0x00, 0x80},                                            // VT_UI1
                            {0x12, 0x00, 0x34, 0x12},                                      // VT_UI2
                            {0x13, 0x00, 0xEF, 0xBE, 0xAD, 0xDE},                          // VT_UI4
                            {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x02}, Wide("Hi"),             // VT_BSTR
                            {0x00, 0x20, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}});     // byte array
  const Bytes body = {0, 0, 0, 0, 0x0B, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0B, 0x00,
                      0x10, 0x00, 0x11, 0x00, 0x12, 0x00, 0x13, 0x00, 0x08, 0x00, 0x00, 0x20};
  FakeRelay relay({{expect, Reply(body, 0)}});
  Connect(relay);
  EXPECT_EQ(Invoke(5, {RelayArg::I2(-2), RelayArg::I4(-1), RelayArg::R4(1.5f), RelayArg::R8(2.0), RelayArg::Bool(1),
                       RelayArg::I1(-1), RelayArg::UI1(0x80), RelayArg::UI2(0x1234), RelayArg::UI4(0xDEADBEEF),
                       RelayArg::Bstr(u"Hi"), RelayArg::ByteArray(&selection)}),
            S_OK);
  EXPECT_EQ(relay.Finish()[0], expect);
}

TEST_F(RelayClient, LongStringTakesTheWordLength) {
  const std::string path(300, 'p');
  const Bytes expect = Cat({{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00},
                            {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x0B}, Wide("\\\\127.0.0.1"),
                            {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}, Wide(path)});
  FakeRelay relay({{expect, Reply({0, 0, 0, 0, 2, 0, 0x08, 0x00, 0x08, 0x00}, 0)}});
  Connect(relay);
  std::u16string wide(300, u'p');
  EXPECT_EQ(Invoke(2, {RelayArg::Bstr(u"\\\\127.0.0.1"), RelayArg::Bstr(wide.c_str())}), S_OK);
  EXPECT_EQ(relay.Finish()[0], expect);
}

// Out values of every kind, in a reply that arrives in several pieces.
const Bytes kOutRequest = {0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x40,
                           0x08, 0x40, 0x11, 0x40, 0x13, 0x40, 0x00, 0x60};
const Bytes kOutBody = Cat({{0x2A, 0, 0, 0, 0x05, 0x00},
                            {0x03, 0x40, 0xFE, 0xFF, 0xFF, 0xFF},
                            {0x08, 0x40, 0xFF, 0xFE, 0xFF, 0x02}, Wide("OK"),
                            {0x11, 0x40, 0x7F},
                            {0x13, 0x40, 0x78, 0x56, 0x34, 0x12},
                            {0x00, 0x60, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}});

struct Outs {
  LONG l = 5;
  CComBSTR s{u" "};
  BYTE b = 1;
  DWORD d = 2;
  CMemFile file;
  std::vector<RelayArg> args() { return {RelayArg::OutI4(&l), RelayArg::OutBstr(&s), RelayArg::OutUI1(&b),
                                         RelayArg::OutUI4(&d), RelayArg::OutByteArray(&file)}; }
  bool untouched() const { return l == 5 && s.view() == u" " && b == 1 && d == 2 && file.GetLength() == 0; }
};

TEST_F(RelayClient, ReplyInPiecesStoresEveryOutKind) {
  const Bytes whole = Reply(kOutBody, 0)[0];
  std::vector<Bytes> pieces = {Bytes(whole.begin(), whole.begin() + 1), Bytes(whole.begin() + 1, whole.begin() + 9),
                               Bytes(whole.begin() + 9, whole.end() - 2), Bytes(whole.end() - 2, whole.end())};
  FakeRelay relay({{kOutRequest, pieces}});
  Connect(relay);
  Outs o;
  CComVariant result;
  EXPECT_EQ(Invoke(7, o.args(), &result), S_OK);
  EXPECT_EQ(result.lVal, 42);
  EXPECT_EQ(o.l, -2);
  EXPECT_EQ(o.s.view(), u"OK");
  EXPECT_EQ(o.b, 0x7F);
  EXPECT_EQ(o.d, 0x12345678u);
  EXPECT_EQ(o.file.Data(), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(o.file.GetPosition(), 0u);
  EXPECT_EQ(relay.Finish()[0], kOutRequest);
}

TEST_F(RelayClient, NotImplementedCountsAsCompleted) {
  FakeRelay relay({{kOutRequest, Reply(kOutBody, 0x80004001)}, {Bytes{1, 0, 10, 0, 0, 0, 0, 0}, Reply(kNoArgsBody, 0)}});
  Connect(relay);
  Outs o;
  EXPECT_EQ(Invoke(7, o.args()), E_NOTIMPL);
  EXPECT_EQ(o.l, -2);
  EXPECT_EQ(o.s.view(), u"OK");
  EXPECT_EQ(Invoke(10, {}), S_OK);
}

TEST_F(RelayClient, RemoteFailureIsReturnedAndShutsTheConnectionDown) {
  FakeRelay relay({{kOutRequest, Reply(kOutBody, 0x80070057), false, true}});
  Connect(relay);
  Outs o;
  EXPECT_EQ(Invoke(7, o.args()), E_INVALIDARG);
  EXPECT_TRUE(o.untouched());
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(Invoke(10, {}), E_FAIL);
  relay.Finish();
  EXPECT_TRUE(relay.Ended());  // shut down, and the second call sent nothing
}

// automGetDataDump's request: dispatch id 4, one byte array out.
const Bytes kDumpRequest = {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60};

TEST_F(RelayClient, ReplyBodyAtTheLimitIsReadAndOneByteMoreShutsDown) {
  // At the limit: return value, count, VARTYPE and the array's count fill 12
  // bytes of the body, the array the rest.
  const DWORD atLimit = relayproto::kMaxReplyBody;
  Bytes body = Cat({Dword(3), {0x01, 0x00, 0x00, 0x60}, Dword(atLimit - 12)});
  body.resize(atLimit, 0xC3);
  // One byte more: refused on its length alone.
  FakeRelay relay({{kDumpRequest, Reply(body, 0)}, {kDumpRequest, {Dword(atLimit + 1)}, false, true}});
  Connect(relay);
  CMemFile file;
  CComVariant result;
  ASSERT_EQ(Invoke(4, {RelayArg::OutByteArray(&file)}, &result), S_OK);
  EXPECT_EQ(result.lVal, 3);
  ASSERT_EQ(file.GetLength(), atLimit - 12);
  EXPECT_EQ(std::count(file.Data().begin(), file.Data().end(), 0xC3), ptrdiff_t(atLimit - 12));
  EXPECT_EQ(Invoke(4, {RelayArg::OutByteArray(&file)}, &result), E_FAIL);
  EXPECT_EQ(file.GetLength(), atLimit - 12);  // kept
  EXPECT_FALSE(socket.IsConnected());
  relay.Finish();
  EXPECT_TRUE(relay.Ended());
}

TEST_F(RelayClient, ReplyCountIsNotUsedNorWhatFollowsTheArguments) {
  // The reply claims nine arguments; the request's one is read, and the
  // bytes after it are not.
  FakeRelay relay({{{1, 0, 1, 0, 0, 0, 1, 0, 0x03, 0x40}, Reply({0, 0, 0, 0, 9, 0, 0x03, 0x40, 10, 0, 0, 0, 0x13, 0x40}, 0)}});
  Connect(relay);
  LONG v = 0;
  EXPECT_EQ(Invoke(1, {RelayArg::OutI4(&v)}), S_OK);
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(socket.IsConnected());
}

// The reply's VARTYPE of an argument decides what is read there, whatever
// the request sent; a value lands only in a target of its own form, and the
// values after it are read in step.
struct ReplyKind {
  const char* name;
  Bytes first;  // the reply's first argument: its VARTYPE and value
  LONG firstOut;
};

class RelayClientReplyKind : public RelayClient, public ::testing::WithParamInterface<ReplyKind> {};

TEST_P(RelayClientReplyKind, DecidesWhatIsRead) {
  const Bytes rest(kOutBody.begin() + 12, kOutBody.end());  // after the first argument
  FakeRelay relay({{kOutRequest, Reply(Cat({{0x2A, 0, 0, 0, 0x05, 0x00}, GetParam().first, rest}), 0)}});
  Connect(relay);
  Outs o;
  EXPECT_EQ(Invoke(7, o.args()), S_OK);
  EXPECT_EQ(o.l, GetParam().firstOut);
  EXPECT_EQ(o.s.view(), u"OK");
  EXPECT_EQ(o.b, 0x7F);
  EXPECT_EQ(o.d, 0x12345678u);
  EXPECT_EQ(o.file.Data(), (Bytes{0xAA, 0xBB}));
  EXPECT_TRUE(socket.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayClientReplyKind,
    ::testing::Values(
        // A 32-bit unsigned out for the 32-bit out: the same DWORD.
        ReplyKind{"UnsignedForSigned", {0x13, 0x40, 0x07, 0x00, 0x00, 0x00}, 7},
        // A string out where a number was asked for: read and dropped.
        ReplyKind{"StringForNumber", Cat({{0x08, 0x40, 0xFF, 0xFE, 0xFF, 0x03}, Wide("abc")}), 5},
        // A byte out: one byte, dropped.
        ReplyKind{"ByteForNumber", {0x11, 0x40, 0x09}, 5},
        // An in kind: nothing to read, the target keeps its value.
        ReplyKind{"InKind", {0x03, 0x00}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies that do not answer their request: nothing is stored and the
// connection is dropped, so that later calls fail at once.
struct BadReply {
  const char* name;
  Bytes reply;
  HRESULT expected;
  friend void PrintTo(const BadReply& b, std::ostream* os) { *os << b.name; }
};

class RelayClientBadReply : public RelayClient, public ::testing::WithParamInterface<BadReply> {};

TEST_P(RelayClientBadReply, FailsAndDisconnects) {
  FakeRelay relay({{kOutRequest, {GetParam().reply}, true}});
  Connect(relay);
  Outs o;
  EXPECT_EQ(Invoke(7, o.args()), GetParam().expected);
  EXPECT_TRUE(o.untouched());
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(Invoke(10, {}), E_FAIL);
  relay.Finish();
}

Bytes WithType(size_t at, BYTE low, BYTE high) {
  Bytes body = kOutBody;
  body[at] = low, body[at + 1] = high;
  return Reply(body, 0)[0];
}

const Bytes kWholeOutReply = Reply(kOutBody, 0)[0];

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayClientBadReply,
    ::testing::Values(
        BadReply{"UnknownType", WithType(6, 0x09, 0x40), E_INVALIDARG},
        BadReply{"ClosedMidReply", Bytes(kWholeOutReply.begin(), kWholeOutReply.begin() + 12), E_FAIL},
        BadReply{"ClosedBeforeTheCode", Bytes(kWholeOutReply.begin(), kWholeOutReply.end() - 4), E_FAIL},
        BadReply{"HugeLength", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, E_FAIL},
        // The body's blob claims more bytes than the body holds.
        BadReply{"BlobPastTheBody", Cat({Dword(DWORD(kOutBody.size())),
                                         Bytes(kOutBody.begin(), kOutBody.end() - 8),
                                         {0x00, 0x60, 0x40, 0, 0, 0, 0xAA, 0xBB},
                                         Dword(0)}), E_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

// A relay that takes longer than the liveness window to answer (the
// console at work on a whole wall) is waited for: its connection lives, and
// the call's bound is the relay's own call limit, not the liveness window.
TEST_F(RelayClient, AReplyLaterThanTheLivenessWindowIsWaitedFor) {
  const auto hold = std::chrono::milliseconds(2 * kQuickLiveness.WindowMs());
  FakeRelay relay({{Bytes{1, 0, 10, 0, 0, 0, 0, 0}, Reply({7, 0, 0, 0, 0, 0}, 0), false, false,
                    [hold] { std::this_thread::sleep_for(hold); }}});
  socket.SetLiveness(kQuickLiveness);
  Connect(relay);
  CComVariant result;
  EXPECT_EQ(Invoke(10, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 7);
  EXPECT_TRUE(socket.IsConnected());
}

// Brings the loopback interface of this process's network namespace up or
// down.
bool SetLoopbackUp(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = short(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) ::close(fd);
  return ok;
}

// The relay's machine vanishes in the middle of a call: its network goes,
// so nothing closes the connection and no reply comes.  The client learns
// it from the keep-alive probes that go unanswered.  In a network namespace
// of the test's own, whose loopback it takes down.
TEST(RelayLiveness, AVanishedRelayMachineEndsTheWait) {
  const std::string failures = vwtest::in_child([]() -> std::string {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !SetLoopbackUp(true)) return "no namespace";
    std::string out;
    FakeRelay relay({{Bytes{1, 0, 10, 0, 0, 0, 0, 0}, {}, false, false, [] { SetLoopbackUp(false); }}});
    CBlockingSocket socket;
    socket.SetLiveness(kQuickLiveness);
    if (!socket.Connect("127.0.0.1", relay.port())) return "cannot connect";
    std::mutex lock;
    CHILD_EXPECT_EQ(out, RemoteInvoke(lock, socket, 10, nullptr, {}), E_FAIL);
    CHILD_EXPECT_EQ(out, socket.IsConnected(), false);
    relay.Finish();
    return out;
  });
  if (failures == "no namespace") GTEST_SKIP() << "this machine gives no user and network namespace";
  EXPECT_EQ(failures, "");
}

TEST_F(RelayClient, ReceiveTimeOutFails) {
  FakeRelay relay({{Bytes{1, 0, 10, 0, 0, 0, 0, 0}, {}}});
  Connect(relay);
  socket.SetTimeout(200);
  EXPECT_EQ(Invoke(10, {}), E_FAIL);
  EXPECT_FALSE(socket.IsConnected());
}

// The bound covers the whole exchange, not each wait: a relay that sends its
// reply a byte now and then, each soon after the last, but takes longer than
// the bound for all of it, ends the call.
TEST_F(RelayClient, TheBoundCoversTheWholeReply) {
  const Bytes reply = Reply(Cat({kNoArgsBody, Bytes(40, 0)}), 0)[0];
  std::vector<Bytes> bytes;
  for (BYTE b : reply) bytes.push_back({b});
  FakeRelay relay({{Bytes{1, 0, 10, 0, 0, 0, 0, 0}, bytes}});
  Connect(relay);
  socket.SetTimeout(300);
  EXPECT_EQ(Invoke(10, {}), E_FAIL);
  EXPECT_FALSE(socket.IsConnected());
}

TEST_F(RelayClient, UnknownRequestTypeSendsNothingAndShutsDown) {
  for (const RelayArg& bad : {RelayArg::Number(VT_DISPATCH, 0), RelayArg::OutI4(nullptr)}) {
    FakeRelay relay({{{}, {}, false, true}});
    Connect(relay);
    EXPECT_EQ(Invoke(9, {RelayArg::I4(1), bad}), E_INVALIDARG);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(Invoke(10, {}), E_FAIL);
    relay.Finish();
    EXPECT_TRUE(relay.Ended());
    socket.Close();
  }
}

TEST_F(RelayClient, CreateAndReleaseObject) {
  const Bytes create = Cat({{0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x14}, Wide("wallconsole.Document")});
  const Bytes release = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
  FakeRelay relay({{create, {Dword(0)}}, {release, {Dword(0x80040154)}}, {create, {}, true}});
  Connect(relay);
  EXPECT_EQ(RemoteCreateObject(socket, 1, u"wallconsole.Document"), S_OK);
  EXPECT_EQ(RemoteCreateObject(socket, 2, u""), HRESULT(0x80040154));
  EXPECT_EQ(RemoteCreateObject(socket, 1, u"wallconsole.Document"), E_FAIL);
  auto got = relay.Finish();
  EXPECT_EQ(got[0], create);
  EXPECT_EQ(got[1], release);
}

TEST_F(RelayClient, ConnectRefusedLeavesTheSocketClosed) {
  CBlockingSocket s;
  EXPECT_FALSE(s.Connect("127.0.0.1", ClosedPort()));
  EXPECT_FALSE(s.IsOpen());
}

}  // namespace
}  // namespace palmconsole
