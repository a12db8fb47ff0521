// The relay and the handheld's relay client under failures: the relay killed
// while the handheld waits for a reply, and the automation object's server
// killed while the relay holds the object.  The relay runs as its own
// program (first case) or in this process (second case);
// "relaytest.Document" is served by relay_test_server, found by the private
// machine root it shares with this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "palmconsole/relay_client.h"
#include "platform/machine_root.h"
#include "relay/relay_server.h"
#include "relay_process.h"
#include "relaytest_lib.h"

namespace {

using palmconsole::RelayArg;
using relaytestutil::Beside;

constexpr DISPID kOuts = 0x02, kSleep = 0x06;

void RegisterDocument() {
  ::setenv("VW_COM_IDLE_MS", "300", 1);  // the test server ends soon after its last object
  ASSERT_EQ(vw::com::register_type_library(relaytest::library(), relaytest::registration(Beside("relay_test_server"))),
            S_OK);
}

// The relay program, killed at the end if still running.
class RelayProcess : public relaytestutil::RelayProcess {
 public:
  RelayProcess() { Start(); }
  ~RelayProcess() { Kill(); }
};

// A handheld's connection with its object created.
struct Handheld {
  std::mutex lock;
  palmconsole::CBlockingSocket socket;
  bool Open(unsigned short port) {
    if (!socket.Connect("127.0.0.1", port)) return false;
    socket.SetTimeout(20000);
    return palmconsole::RemoteCreateObject(socket, 1, u"relaytest.Document") == S_OK;
  }
  // Outs(seed): S_OK and its values, or the failure.
  HRESULT Outs(LONG seed) {
    LONG o4 = 0;
    CComBSTR text;
    BYTE o1 = 0;
    DWORD ou4 = 0;
    CComVariant result;
    const HRESULT hr = palmconsole::RemoteInvoke(
        lock, socket, kOuts, &result,
        {RelayArg::I4(seed), RelayArg::OutI4(&o4), RelayArg::OutBstr(&text), RelayArg::OutUI1(&o1), RelayArg::OutUI4(&ou4)});
    if (hr == S_OK && (result.lVal != seed * 10 || o4 != seed + 1)) return E_UNEXPECTED;
    return hr;
  }
  HRESULT Sleep(LONG ms) {
    CComVariant result;
    return palmconsole::RemoteInvoke(lock, socket, kSleep, &result, {RelayArg::I4(ms)});
  }
};

// The relay dies while the handheld waits for a reply: the call fails as a
// transport failure, the connection is marked disconnected and later calls
// fail at once; a new connection to a relay started again works.
TEST(RelayFaults, RelayKilledWhileTheHandheldWaits) {
  RegisterDocument();
  RelayProcess relay;
  ASSERT_NE(relay.port(), 0) << "the relay did not start";
  Handheld handheld;
  ASSERT_TRUE(handheld.Open(relay.port()));
  ASSERT_EQ(handheld.Outs(1), S_OK);
  auto waiting = std::async(std::launch::async, [&] { return handheld.Sleep(15000); });
  // Give the request time to reach the relay; the outcome does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  relay.Kill();
  EXPECT_EQ(waiting.get(), E_FAIL);
  EXPECT_FALSE(handheld.socket.IsConnected());
  EXPECT_EQ(handheld.Outs(2), E_FAIL);

  RelayProcess again;
  ASSERT_NE(again.port(), 0);
  Handheld reconnected;
  ASSERT_TRUE(reconnected.Open(again.port()));
  EXPECT_EQ(reconnected.Outs(3), S_OK);
  EXPECT_EQ(palmconsole::RemoteCreateObject(reconnected.socket, 2, u""), S_OK);
}

// The processes running `path` on this process's private machine root (the
// local server activation started for it; no other process has that root).
std::vector<pid_t> ServersOfThisRoot(const std::string& path) {
  const std::string mine = std::string(platform::kMachineRootEnv) + "=" + platform::machine_root();
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.string() != path) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(environ, var, '\0');)
      if (var == mine) {
        out.push_back(pid_t(std::stoi(name)));
        break;
      }
  }
  return out;
}

// True once `pid` has ended (at most 20 s).
bool Gone(pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The object's server dies while the relay holds the object: the handheld's
// call gets a failure code and its connection stays; the relay releases the
// dead object, creates a new one on request and serves every connection on.
TEST(RelayFaults, ObjectServerKilledWhileTheRelayHoldsIt) {
  RegisterDocument();
  relay::RelayOptions options;
  options.port = 0;
  relay::RelayServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  Handheld first, second;
  ASSERT_TRUE(first.Open(server.port()));
  ASSERT_TRUE(second.Open(server.port()));
  ASSERT_EQ(first.Outs(1), S_OK);
  const std::vector<pid_t> servers = ServersOfThisRoot(Beside("relay_test_server"));
  ASSERT_EQ(servers.size(), 1u) << "the object's server was not found";
  ::kill(servers[0], SIGKILL);
  ::waitpid(servers[0], nullptr, 0);  // reaps it when it is our child; else the kill is enough
  ASSERT_TRUE(Gone(servers[0]));

  const HRESULT failed = first.Outs(2);
  EXPECT_TRUE(FAILED(failed)) << std::hex << failed;
  EXPECT_TRUE(first.socket.IsConnected());
  // Release the dead object, create a new one (in a new server), call it.
  EXPECT_EQ(palmconsole::RemoteCreateObject(first.socket, 2, u""), S_OK);
  EXPECT_EQ(palmconsole::RemoteCreateObject(first.socket, 1, u"relaytest.Document"), S_OK);
  EXPECT_EQ(first.Outs(3), S_OK);
  // The other connection's object died too; it recovers the same way.
  EXPECT_TRUE(FAILED(second.Outs(4)));
  EXPECT_EQ(palmconsole::RemoteCreateObject(second.socket, 1, u"relaytest.Document"), S_OK);
  EXPECT_EQ(second.Outs(5), S_OK);
  // A connection opened after the fault is served as any other.
  Handheld third;
  ASSERT_TRUE(third.Open(server.port()));
  EXPECT_EQ(third.Outs(6), S_OK);
  for (Handheld* h : {&first, &second, &third}) EXPECT_EQ(palmconsole::RemoteCreateObject(h->socket, 2, u""), S_OK);
  for (Handheld* h : {&first, &second, &third}) h->socket.Close();
  server.Stop();
}

}  // namespace
