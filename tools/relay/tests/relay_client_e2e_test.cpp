// The handheld's relay client through the real relay to "relaytest.Document"
// in its own server process: both ends of the codec agree, and the lock of a
// connection keeps the exchanges of two threads whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "palmconsole/relay_client.h"
#include "relay/relay_server.h"
#include "relaytest_lib.h"

namespace {

using palmconsole::RelayArg;

// Each test gets its own relay, running inside the test process, and one connection on which an
// object has already been created. A test that loses the connection must call Reconnect before it
// ends, because TearDown expects its release to be answered.
class RelayClientEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    // Looks beside the test binary, so the working directory does not matter.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "relay_test_server";
    ASSERT_EQ(vw::com::register_type_library(relaytest::library(), relaytest::registration(exe.string())), S_OK);
    relay::RelayOptions options;
    // Port 0 lets the system pick a free port; port() gives the real one once Start has succeeded.
    options.port = 0;
    options.progids.push_back(u"relaytest.Document");
    server_ = std::make_unique<relay::RelayServer>(options);
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    ASSERT_TRUE(socket_.Connect("127.0.0.1", server_->port()));
    ASSERT_EQ(palmconsole::RemoteCreateObject(socket_, 1, u"relaytest.Document"), S_OK);
  }
  void TearDown() override {
    // Code 2 with an empty name releases the object, where code 1 creates one. It has to go out
    // while the socket is still open.
    EXPECT_EQ(palmconsole::RemoteCreateObject(socket_, 2, u""), S_OK);
    socket_.Close();
    server_->Stop();
  }
  // A new connection after a failure ended the last one.
  void Reconnect() {
    // A failing ASSERT here leaves only this helper; the calling test runs on.
    socket_.Close();
    ASSERT_TRUE(socket_.Connect("127.0.0.1", server_->port()));
    ASSERT_EQ(palmconsole::RemoteCreateObject(socket_, 1, u"relaytest.Document"), S_OK);
  }
  // Every call passes the same lock_ and socket_, so threads may call this without locking
  // themselves.
  HRESULT Invoke(DISPID id, const std::vector<RelayArg>& args, VARIANT* result = nullptr) {
    return palmconsole::RemoteInvoke(lock_, socket_, id, result, args);
  }

  std::unique_ptr<relay::RelayServer> server_;
  std::mutex lock_;
  palmconsole::CBlockingSocket socket_;
};

TEST_F(RelayClientEndToEnd, EveryKindBothWays) {
  CComBSTR summary(u" ");
  CComVariant result;
  EXPECT_EQ(Invoke(1, {RelayArg::I2(-2), RelayArg::I4(7), RelayArg::R4(0.5f), RelayArg::R8(1.25), RelayArg::Bool(1),
                       RelayArg::I1(-1), RelayArg::UI1(255), RelayArg::UI2(65535), RelayArg::UI4(1),
                       RelayArg::Bstr(u"x"), RelayArg::OutBstr(&summary)},
                   &result),
            S_OK);
  EXPECT_EQ(result.lVal, 10);
  // The fractions arrive multiplied by four: 0.5 gives 2 and 1.25 gives 5. Bool(1) arrives as -1,
  // the VARIANT_BOOL form of true.
  EXPECT_EQ(summary.view(), u"i2=-2 i4=7 r4x4=2 r8x4=5 flag=-1 i1=-1 ui1=255 ui2=65535 ui4=1 text=x");

  CMemFile file;
  EXPECT_EQ(Invoke(3, {RelayArg::OutByteArray(&file), RelayArg::UI1(9), RelayArg::I4(4)}, &result), S_OK);
  EXPECT_EQ(file.Data(), (std::vector<BYTE>{9, 9, 9, 9}));
  // Sends back the array just received; four bytes of 9 add up to 36.
  EXPECT_EQ(Invoke(4, {RelayArg::ByteArray(&file)}, &result), S_OK);
  EXPECT_EQ(result.lVal, 36);
}

TEST_F(RelayClientEndToEnd, AFailingRemoteMethodEndsTheConnection) {
  EXPECT_EQ(Invoke(5, {RelayArg::I4(LONG(0x80040201))}), HRESULT(0x80040201));
  EXPECT_FALSE(socket_.IsConnected());
  // With the socket closed by the failure before, even a call without arguments gives E_FAIL.
  EXPECT_EQ(Invoke(7, {}), E_FAIL);
  Reconnect();
}

TEST_F(RelayClientEndToEnd, ByteArrayAsLargeAsTheLargestDumpAndOneByteMore) {
  const DWORD largest = relayproto::kMaxBlobBytes;
  CMemFile file;
  CComVariant result;
  ASSERT_EQ(Invoke(3, {RelayArg::OutByteArray(&file), RelayArg::UI1(0x5A), RelayArg::I4(LONG(largest))}, &result),
            S_OK);
  EXPECT_EQ(result.lVal, LONG(largest));
  ASSERT_EQ(file.GetLength(), largest);
  EXPECT_EQ(std::count(file.Data().begin(), file.Data().end(), 0x5A), ptrdiff_t(largest));
  // One byte more: refused by the relay, the caller's file keeps what it
  // had, and the failure ends the connection.
  EXPECT_EQ(Invoke(3, {RelayArg::OutByteArray(&file), RelayArg::UI1(0x11), RelayArg::I4(LONG(largest) + 1)}),
            DISP_E_OVERFLOW);
  EXPECT_EQ(file.GetLength(), largest);
  EXPECT_FALSE(socket_.IsConnected());
  Reconnect();
  EXPECT_EQ(Invoke(7, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 1);
}

TEST_F(RelayClientEndToEnd, TwoThreadsOneConnection) {
  // Reports through the flag whether every reply belonged to its own request. For seed 1000 that
  // means result 10000, o4 1001, o1 232 (1000 modulo 256), ou4 4294966295 and the text "seed
  // 1000".
  auto run = [this](LONG base, bool* ok) {
    for (LONG seed = base; seed < base + 40; ++seed) {
      LONG o4 = 0;
      CComBSTR text;
      BYTE o1 = 0;
      DWORD ou4 = 0;
      CComVariant result;
      if (Invoke(2, {RelayArg::I4(seed), RelayArg::OutI4(&o4), RelayArg::OutBstr(&text), RelayArg::OutUI1(&o1),
                     RelayArg::OutUI4(&ou4)},
                 &result) != S_OK ||
          result.lVal != seed * 10 || o4 != seed + 1 || o1 != BYTE(seed) || ou4 != 0xFFFFFFFFu - DWORD(seed) ||
          text.view() != u"seed " + platform::utf8_to_utf16(std::to_string(seed)))
        *ok = false;
    }
  };
  bool ok1 = true, ok2 = true;
  // The ranges 1000 to 1039 and 2000 to 2039 do not overlap, so a reply delivered to the wrong
  // thread shows up as a mismatch. Each thread writes only its own flag, and both are read after
  // the joins.
  std::thread a(run, 1000, &ok1), b(run, 2000, &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
