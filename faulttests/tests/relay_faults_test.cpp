// The relay and the handheld's relay client under failures and hostile
// peers: the relay killed while the handheld waits for a reply, the
// automation object's server killed while the relay holds the object,
// clients of another account, ProgIDs outside the relay's list, oversized
// requests, and idle or slow clients filling its places.  The relay runs as
// its own program or in this process; "relaytest.Document" is served by
// relay_test_server, found by the private machine root it shares with this
// process.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "platform/com/objbase.h"
#include "platform/machine_root.h"
#include "relay/relay_server.h"
#include "child_process.h"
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
  RelayProcess() { Start({"--progid", "relaytest.Document"}); }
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
// call gets a failure code and its client ends the connection; the relay lets
// go of the dead object with it and serves new connections, which create a
// new object (in a new server).
TEST(RelayFaults, ObjectServerKilledWhileTheRelayHoldsIt) {
  RegisterDocument();
  relay::RelayOptions options;
  options.port = 0;
  options.progids.push_back(u"relaytest.Document");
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

  for (Handheld* h : {&first, &second}) {
    const HRESULT failed = h->Outs(2);
    EXPECT_TRUE(FAILED(failed)) << std::hex << failed;
    EXPECT_FALSE(h->socket.IsConnected());
    EXPECT_EQ(h->Outs(3), E_FAIL);
  }
  // Connections opened after the fault are served as any other.
  Handheld again, third;
  ASSERT_TRUE(again.Open(server.port()));
  EXPECT_EQ(again.Outs(4), S_OK);
  ASSERT_TRUE(third.Open(server.port()));
  EXPECT_EQ(third.Outs(5), S_OK);
  for (Handheld* h : {&again, &third}) EXPECT_EQ(palmconsole::RemoteCreateObject(h->socket, 2, u""), S_OK);
  for (Handheld* h : {&first, &second, &again, &third}) h->socket.Close();
  server.Stop();
}

// ---- hostile peers ----

using relaytestutil::Bytes;
using relaytestutil::Cat;
using relaytestutil::Client;
using relaytestutil::Dword;
using relaytestutil::Str;

const Bytes kCreate = Cat({{0x02, 0x00, 0x01, 0x00}, Str("relaytest.Document")});
const Bytes kRelease = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
const Bytes kObjects = {0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};  // dispatch id 7, no arguments
const Bytes kAccessDenied = Dword(0x80070005);

// Objects of the test class alive in its server, asked through `c`.
LONG Objects(Client& c) {
  const Bytes r = c.Call(kObjects);
  return r.size() == 14 ? LONG(relaytestutil::DwordAt(r, 4)) : -1;
}

// A relay in this process on a free loopback port.
struct InProcessRelay {
  explicit InProcessRelay(relay::RelayOptions options = {}) : server([&] {
    options.port = 0;
    return options;
  }()) {
    std::string error;
    EXPECT_TRUE(server.Start(error)) << error;
  }
  ~InProcessRelay() { server.Stop(); }
  unsigned short port() const { return server.port(); }
  relay::RelayServer server;
};

// The relay program runs as its own account (not root); a second account
// does not exist on the host, a bare uid is enough.
constexpr uid_t kRelayAccount = vwtest::kUnprivilegedId;
constexpr uid_t kOtherAccount = vwtest::kUnprivilegedId - 1;

// Runs `body` in a child that became `uid` (0: stays root); its failures.
std::string AsAccount(uid_t uid, const std::function<std::string()>& body) {
  return vwtest::in_child([&]() -> std::string {
    if (uid != 0 && !vwtest::become_account(uid))
      return "could not become uid " + std::to_string(uid);
    return body();
  });
}

// A client that asks to create an object: empty when the relay closed the
// connection without an answer.
std::string TurnedAway(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  (void)::send(fd, kCreate.data(), kCreate.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  BYTE answer[4];
  const bool answered = ::poll(&p, 1, 20000) == 1 && ::recv(fd, answer, sizeof answer, 0) > 0;
  ::close(fd);
  return answered ? "answered" : "";
}

// The relay program, run by its own account, serves that account and
// nobody else: another account and root are closed at once while the
// relay's account holds its object and is served before and after.
TEST(RelayFaults, AnotherAccountIsRefusedWhileTheRelaysOwnAccountIsServed) {
  RegisterDocument();
  // The relay's account reads the machine hive and reaches the servers its
  // activations start in the rendezvous folder root makes for it.
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
  ASSERT_TRUE(vw::com::make_rendezvous_folder(kRelayAccount));
  ASSERT_EQ(::chmod(platform::machine_path("run").c_str(), 0755), 0);
  relaytestutil::RelayProcess relay;
  ASSERT_TRUE(relay.Start({"--progid", "relaytest.Document"}, "relay", kRelayAccount));
  const unsigned short port = relay.port();

  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t owner = ::fork();
  if (owner == 0) {
    if (!vwtest::become_account(kRelayAccount)) ::_exit(3);
    Client c(port);
    char step = c.Exchange(kCreate, 4) == Dword(0) && Objects(c) == 1 ? 1 : 0;
    if (::write(ready[1], &step, 1) != 1 || ::read(go[0], &step, 1) != 1) ::_exit(4);
    const bool after = Objects(c) == 1 && c.Exchange(kRelease, 4) == Dword(0);
    ::_exit(step == 1 && after ? 0 : 1);
  }
  char created = 0;
  ASSERT_EQ(::read(ready[0], &created, 1), 1);
  EXPECT_EQ(created, 1) << "the relay's own account was not served";
  EXPECT_EQ(AsAccount(kOtherAccount, [&] { return TurnedAway(port); }), "");
  EXPECT_EQ(AsAccount(0, [&] { return TurnedAway(port); }), "");
  const char step = 1;
  EXPECT_EQ(::write(go[1], &step, 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(owner, &status, 0), owner);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the relay's own account was not served on";
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_TRUE(relay.Alive());
  relay.Stop();
}

// A group named on the relay's command line is looked up, with its members,
// in the account database the whole system uses (here the machine root's own
// files, which the host does not know): its member is served, an account
// outside it is still turned away.
TEST(RelayFaults, AMemberOfAGroupNamedOnTheCommandLineIsServed) {
  constexpr uid_t kMember = kOtherAccount - 1;
  const std::string etc = platform::machine_path("accounts/etc");
  ASSERT_TRUE(platform::make_directories(etc, 0755));
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(platform::machine_path("accounts").c_str(), 0755), 0);
  std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                 << "relayacct:x:" << kRelayAccount << ":" << kRelayAccount << "::/:/bin/sh\n"
                                 << "outsider:x:" << kOtherAccount << ":" << kOtherAccount << "::/:/bin/sh\n"
                                 << "handheld1:x:" << kMember << ":" << kMember << "::/:/bin/sh\n";
  std::ofstream(etc + "/group") << "root:x:0:\nhandhelds:x:4711:handheld1\n";
  relaytestutil::RelayProcess relay;
  ASSERT_TRUE(relay.Start({"--group", "handhelds"}, "relay", kRelayAccount));
  const unsigned short port = relay.port();
  const auto served = [&] {
    Client c(port);
    return c.Exchange(kRelease, 4) == Dword(0) ? std::string() : std::string("not served");
  };
  EXPECT_EQ(AsAccount(kMember, served), "");
  EXPECT_EQ(AsAccount(kOtherAccount, [&] { return TurnedAway(port); }), "");
  EXPECT_TRUE(relay.Alive());
  relay.Stop();
}

// The relay program will not run as root.
TEST(RelayFaults, TheRelayRefusesToRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EXPECT_EQ(vwtest::run_program(Beside("relay"), {"--port", "0"}), 2);
}

// Only the ProgIDs of the relay's list are created: the console's document
// by default, others when named; everything else is refused as access
// denied and never activated.
TEST(RelayFaults, ProgIdsOutsideTheListAreRefused) {
  RegisterDocument();
  {
    InProcessRelay relay;  // the default list
    Client c(relay.port());
    for (const char* progid :
         {"relaytest.Document", "wallsvc.VQConfMan3", "wallsvc.VXPdpControl3", "wallsvc.PdpGpi3"}) {
      SCOPED_TRACE(progid);
      EXPECT_EQ(c.Exchange(Cat({{0x02, 0x00, 0x01, 0x00}, Str(progid)}), 4), kAccessDenied);
    }
    const Bytes noObject = c.Call(kObjects);  // no object was created: the call fails
    ASSERT_EQ(noObject.size(), 14u);
    EXPECT_EQ(relaytestutil::DwordAt(noObject, 10), DWORD(E_FAIL));
  }
  relay::RelayOptions options;
  options.progids.push_back(u"relaytest.Document");
  InProcessRelay relay(options);
  Client c(relay.port());
  EXPECT_EQ(c.Exchange(Cat({{0x02, 0x00, 0x01, 0x00}, Str("RELAYTEST.Document")}), 4), kAccessDenied);
  EXPECT_EQ(c.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(Objects(c), 1);
  // A refused create leaves the connection's object as it was.
  EXPECT_EQ(c.Exchange(Cat({{0x02, 0x00, 0x01, 0x00}, Str("wallsvc.VQConfMan3")}), 4), kAccessDenied);
  EXPECT_EQ(Objects(c), 1);
  EXPECT_EQ(c.Exchange(kRelease, 4), Dword(0));
}

// Requests larger than the largest legal one, or than the memory left for
// requests in flight, are refused when their size is announced: the relay
// closes the connection without waiting for the bytes.  A client holding
// its object is served before and after, and a byte array within the
// limits still goes through.
TEST(RelayFaults, OversizedRequestsAreRefusedBeforeTheirBytesArrive) {
  RegisterDocument();
  relay::RelayOptions options;
  options.progids.push_back(u"relaytest.Document");
  options.request_budget_bytes = 8u << 20;
  InProcessRelay relay(options);
  Client owner(relay.port());
  ASSERT_EQ(owner.Exchange(kCreate, 4), Dword(0));
  ASSERT_EQ(Objects(owner), 1);

  const auto invoke = [](std::initializer_list<Bytes> args) {
    Bytes b = Cat({{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, BYTE(args.size()), 0x00}});  // SumBytes
    for (const Bytes& a : args) b.insert(b.end(), a.begin(), a.end());
    return b;
  };
  const auto arrayHead = [](DWORD n) { return Cat({{0x00, 0x20}, Dword(n)}); };
  const DWORD chars = relayproto::kMaxStringChars;
  Bytes longString = Cat({{0x08, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, Dword(chars)});
  longString.resize(longString.size() + 2 * size_t(chars), 0x41);
  struct Case {
    const char* name;
    Bytes request;
  } cases[] = {
      {"a byte array larger than the largest data dump", invoke({arrayHead(relayproto::kMaxBlobBytes + 1)})},
      {"a string and a byte array together larger than a request may be",
       invoke({longString, arrayHead(relayproto::kMaxBlobBytes)})},
      {"a byte array larger than the memory left for requests", invoke({arrayHead(16u << 20)})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client hostile(relay.port());
    hostile.Send(k.request);
    EXPECT_TRUE(hostile.Closed());
    EXPECT_EQ(Objects(owner), 1);
  }
  // Within the limits (and again: the memory was given back), the array
  // reaches the object: SumBytes of 4 MiB of ones.
  for (int i = 0; i < 3; ++i) {
    const DWORD n = 4u << 20;
    Bytes request = invoke({arrayHead(n)});
    request.resize(request.size() + n, 0x01);
    const Bytes reply = owner.Call(request);
    EXPECT_EQ(reply, relaytestutil::Reply(Cat({Dword(n), {0x01, 0x00, 0x00, 0x20}}), 0));
  }
  EXPECT_EQ(owner.Exchange(kRelease, 4), Dword(0));
}

// Clients that send nothing, or stop in the middle of a message, never keep
// a new client out: when the places are taken the longest idle one goes
// (per address first), a silent client is closed after the time for its
// first message, a slow one after the time for a message; a client that
// rests between messages keeps its place as long as there is room.
TEST(RelayFaults, IdleAndSlowClientsDoNotKeepANewClientOut) {
  const Bytes release = kRelease;
  {
    relay::RelayOptions options;
    options.max_connections = 3;
    options.max_connections_per_address = 2;
    InProcessRelay relay(options);
    Client other(relay.port(), "127.0.0.2");
    ASSERT_EQ(other.Exchange(release, 4), Dword(0));
    Client silent1(relay.port()), silent2(relay.port());
    Client fresh(relay.port());  // a third from 127.0.0.1: one silent one goes
    EXPECT_EQ(fresh.Exchange(release, 4), Dword(0));
    EXPECT_EQ(other.Exchange(release, 4), Dword(0));  // another address keeps its place
    Client third(relay.port(), "127.0.0.3");  // the relay is full: the longest idle goes
    EXPECT_EQ(third.Exchange(release, 4), Dword(0));
    EXPECT_EQ(fresh.Exchange(release, 4), Dword(0));
  }
  relay::RelayOptions options;
  options.first_message_timeout_ms = 1500;  // long enough for the others on a loaded machine
  options.message_timeout_ms = 1500;
  InProcessRelay relay(options);
  Client resting(relay.port());
  ASSERT_EQ(resting.Exchange(release, 4), Dword(0));
  Client silent(relay.port()), slow(relay.port());
  ASSERT_EQ(slow.Exchange(release, 4), Dword(0));
  slow.Send({0x01, 0x00, 0x07});
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(slow.Closed());
  EXPECT_EQ(resting.Exchange(release, 4), Dword(0));
}

}  // namespace
