// wallsvc as the machine's one service: registered with "LocalService" and
// its unit, as "wallsvc Service" leaves it, started by the first activation
// as the unit starts it, and reached by every account of the machine through
// one process.  The other account is a client written as the console
// connects ("localhost", the remote-server context), run as nobody; the
// launch and access lists decide what it may do.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../../platform/tests/com/testobj.h"  // write_dcom_list
#include "child_process.h"
#include "vwtest.h"
#include "platform/com/remote_trust.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;

// console_client (or another program) run as another account, its input
// and output on pipes.
class ClientAs {
 public:
  // `overTcp`: this machine's names go over TCP, as another machine's would.
  // `groups`: its supplementary groups.
  ClientAs(unsigned uid, const std::vector<std::string>& args, bool overTcp = false,
           const char* program = "console_client", const std::vector<gid_t>& groups = {}) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
    const std::string path = ProgramPath(program);
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      if (overTcp) ::setenv("VW_COM_LOOPBACK_TCP", "1", 1);
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (uid == 0 || vwtest::become_account(uid, groups)) ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~ClientAs() {
    if (in_ >= 0) ::close(in_);  // an attached client ends with its input
    if (pid_ > 0) {
      if (!Eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  std::string readLine() {
    std::string line;
    for (char c;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 40000) != 1 || ::read(out_, &c, 1) != 1) return line + "<eof>";
      if (c == '\n') return line;
      line += c;
    }
  }
  // A line to its input.
  bool say(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == ssize_t(text.size());
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

constexpr unsigned kNobody = vwtest::kUnprivilegedId;
const std::string kDenied = "80070005";

class MachineService : public testing::Test {
 protected:
  void SetUp() override {
    // Registered as "wallsvc Service" leaves it, with the unit naming the
    // wallsvc next to this test, listening on a free loopback port.
    vw::com::ServerRegistration r = Registration();
    r.command = u"\"" + platform::utf8_to_utf16(ProgramPath("wallsvc")) + u"\"";
    r.tcp_port = comtest::free_loopback_port();
    r.tcp_bind = u"127.0.0.1";
    tcpPort = r.tcp_port;
    ASSERT_EQ(vw::com::register_type_library(library(), r), S_OK);
    ASSERT_EQ(SetLocalService(true), S_OK);
    ASSERT_TRUE(CreateWallServiceUnit());
    // Everyone may launch, also from another machine; access is the test's
    // choice.
    const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
    const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
    const std::vector<std::pair<platform::SidBytes, DWORD>> launch{{everyone, 31}, {anonymous, 31}};
    ASSERT_TRUE(comtest::write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), launch));
    ASSERT_TRUE(comtest::write_dcom_list(
        platform::dcom_appid_list(vw::com::guid_to_text(APPID_wallsvc), SDTYPE_APPLICATION_LAUNCH), launch));
    grantAccess(false);
    // The other account reads the machine's registry.
    ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
    // Its settings (its certificate, the hosts it knows) go to a hive root
    // makes for it: it has no home of its own.
    ASSERT_EQ(platform::reg_make_user_hive(kNobody), ERROR_SUCCESS);
  }

  // A service runs until it is stopped.
  void TearDown() override {
    if (manager && id) manager->closeConfig(id);
    manager.Release();
    const pid_t pid = FindServicePid();
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }));
  }

  // `nobodyRemote`: nobody may call from another machine too.
  void grantAccess(bool nobody, bool anonymous = false, bool nobodyRemote = false) {
    const platform::SidBytes system = platform::well_known_sid(WinLocalSystemSid);
    const platform::SidBytes self = platform::well_known_sid(WinSelfSid);
    std::vector<std::pair<platform::SidBytes, DWORD>> list{{system, 3}, {self, 3}};
    if (nobody) list.push_back({platform::unix_user_sid(kNobody), nobodyRemote ? 7u : 3u});
    if (anonymous) list.push_back({platform::well_known_sid(WinAnonymousSid), 7});
    ASSERT_TRUE(comtest::write_dcom_list(
        platform::dcom_appid_list(vw::com::guid_to_text(APPID_wallsvc), SDTYPE_APPLICATION_ACCESS), list));
  }

  // This process's own configuration on the service (started on demand).
  void addConfiguration() {
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
  }

  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  DWORD tcpPort = 0;
};

TEST_F(MachineService, AnotherAccountReachesTheOneServiceWhenTheAccessListGrantsIt) {
  addConfiguration();  // the first activation starts the service
  const pid_t service = FindServicePid();
  ASSERT_GT(service, 0);

  {
    ClientAs denied(kNobody, {"localhost"});
    EXPECT_EQ(denied.readLine(), "create 00000000");
    EXPECT_EQ(denied.readLine(), "count " + kDenied + " 0");
  }
  grantAccess(true);
  for (const char* machine : {"localhost", "127.0.0.1"}) {
    ClientAs allowed(kNobody, {machine});
    EXPECT_EQ(allowed.readLine(), "create 00000000") << machine;
    EXPECT_EQ(allowed.readLine(), "count 00000000 1") << machine;  // this process's configuration
  }
  EXPECT_EQ(FindServicePid(), service) << "one process serves every account";
}

TEST_F(MachineService, TwoAccountsAttachedToOneConfigurationBothReceiveItsEvents) {
  grantAccess(true);
  addConfiguration();
  ClientAs root(0, {"localhost", "--attach"}), nobody(kNobody, {"localhost", "--attach"});
  for (ClientAs* client : {&root, &nobody}) {
    EXPECT_EQ(client->readLine(), "create 00000000");
    EXPECT_EQ(client->readLine(), "count 00000000 1");
    ASSERT_EQ(client->readLine(), "attached 00000000");
  }
  ASSERT_EQ(control->setServerMode(1), S_OK);
  EXPECT_EQ(root.readLine(), "event 21");  // onSetServerMode
  EXPECT_EQ(nobody.readLine(), "event 21");
}

// Over TCP a caller without a certificate is ANONYMOUS LOGON, also when it
// runs as another account; it needs nothing of the server's key.
TEST_F(MachineService, AnotherAccountOverTcpIsAnonymousAndTheListsDecide) {
  grantAccess(true);
  addConfiguration();
  {
    ClientAs denied(kNobody, {"localhost"}, true);
    EXPECT_EQ(denied.readLine(), "create 00000000");
    EXPECT_EQ(denied.readLine(), "count " + kDenied + " 0");
  }
  grantAccess(true, true);
  ClientAs allowed(kNobody, {"localhost"}, true);
  EXPECT_EQ(allowed.readLine(), "create 00000000");
  EXPECT_EQ(allowed.readLine(), "count 00000000 1");
}

// Over TCP a caller proves its account with its certificate: one that the
// machine does not trust leaves it ANONYMOUS LOGON (refused here, where only
// the account is granted); once root trusts it for the account
// ("comcert trust"), the caller is that account and the lists let it in.
TEST_F(MachineService, AnotherAccountOverTcpIsItsAccountOnlyWithATrustedCertificate) {
  grantAccess(true, false, true);
  addConfiguration();
  std::string pem;
  {
    ClientAs show(kNobody, {"show"}, false, "comcert");
    for (std::string line = show.readLine(); line != "<eof>"; line = show.readLine()) pem += line + "\n";
  }
  ASSERT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos) << pem;
  {
    ClientAs untrusted(kNobody, {"localhost"}, true);
    EXPECT_EQ(untrusted.readLine(), "create 00000000");
    EXPECT_EQ(untrusted.readLine(), "count " + kDenied + " 0");
  }
  const std::string file = platform::machine_path("nobody.pem");
  ASSERT_EQ(platform::replace_file(file, pem, 0644), 0);
  {
    ClientAs trust(0, {"trust", file, "nobody"}, false, "comcert");
    EXPECT_EQ(trust.readLine(), vw::com::certificate_fingerprint(pem) + " nobody");
  }
  ClientAs trusted(kNobody, {"localhost"}, true);
  EXPECT_EQ(trusted.readLine(), "create 00000000");
  EXPECT_EQ(trusted.readLine(), "count 00000000 1");
}

// A fresh machine's lists as the setup tool edits them: "/add" of Everyone
// and of the operators' group, then "/del" of Everyone, which takes every
// entry of Everyone out of the lists, those they started with included.
// Root's own console stays in (the machine-wide lists name the administrator
// and the service's own account), an account that only Everyone let in is
// refused, and a member of the operators' group is served.
TEST_F(MachineService, RemovingEveryoneWithTheSetupToolLeavesRootAndTheGrantedGroupIn) {
  constexpr unsigned kOperator = 23458;
  constexpr gid_t kOperators = 23459;
  for (const platform::DcomListPlace& place :
       {platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH),
        platform::dcom_appid_list(vw::com::guid_to_text(APPID_wallsvc), SDTYPE_APPLICATION_LAUNCH),
        platform::dcom_appid_list(vw::com::guid_to_text(APPID_wallsvc), SDTYPE_APPLICATION_ACCESS)}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(place.root, place.key.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, place.value), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The machine's own accounts: the operators' group has the third account.
  const std::string etc = platform::machine_path("accounts/etc");
  ASSERT_TRUE(platform::make_directories(etc));
  std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                                    "operator1:x:23458:23458::/nonexistent:/usr/sbin/nologin\n";
  std::ofstream(etc + "/group") << "root:x:0:\nnogroup:x:65534:\noperator1:x:23458:\nwallops:x:23459:operator1\n";
  ASSERT_EQ(platform::reg_make_user_hive(kOperator), ERROR_SUCCESS);
  const std::string appid = vw::com::guid_to_utf8(APPID_wallsvc).substr(1, 36);  // without its braces
  auto console = [](unsigned uid, std::vector<gid_t> groups = {}) {
    ClientAs client(uid, {"localhost"}, false, "console_client", groups);
    const std::string create = client.readLine();
    return create == "create 00000000" ? client.readLine() : create;
  };

  ASSERT_EQ(vwtest::run_program(ProgramPath("acctprep"), {"/add/appid:" + appid + "/group:Everyone/group:wallops"}), 1);
  addConfiguration();
  EXPECT_EQ(console(kNobody), "count 00000000 1");
  ASSERT_EQ(vwtest::run_program(ProgramPath("acctprep"), {"/del/appid:" + appid + "/group:Everyone"}), 1);
  EXPECT_EQ(console(0), "count 00000000 1");
  EXPECT_EQ(console(kOperator, {kOperators}), "count 00000000 1");
  EXPECT_EQ(console(kNobody), "create " + kDenied);
}

// Only root may start a service for another account: an account that finds
// it stopped is told at once.
TEST_F(MachineService, AnotherAccountCannotStartTheStoppedService) {
  grantAccess(true);
  ClientAs client(kNobody, {"localhost"});
  EXPECT_EQ(client.readLine(), "create 80080005");  // CO_E_SERVER_EXEC_FAILURE
  EXPECT_LT(FindServicePid(), 0);
}

// ---------------------------------------------------------------- hostile peers

// The service's socket for its configuration manager.
std::string ServiceSocket() {
  return platform::machine_path("run/com/service/" + vw::com::guid_to_utf8(CLSID_VQConfMan3));
}

int ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenDescriptors(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}

// What a hostile caller sends: the first word of a message of `announced`
// bytes (one segment), then as much of its body as the service takes, up to
// `body` bytes.  The bytes of the body that went out.
std::size_t SendMessageStart(int fd, std::size_t announced, std::size_t body) {
  const std::uint32_t head[2] = {0, static_cast<std::uint32_t>(announced / 8)};
  if (::write(fd, head, sizeof head) != sizeof head) return 0;
  std::vector<char> chunk(1 << 20);
  std::size_t sent = 0;
  while (sent < body) {
    const ssize_t n = ::write(fd, chunk.data(), std::min(chunk.size(), body - sent));
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  return sent;
}

// A TLS connection to the service's TCP port without any certificate (an
// anonymous caller), made by the openssl tool; what is written to `in` goes
// through it.
class AnonymousTls {
 public:
  explicit AnonymousTls(DWORD port) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    const std::string target = "127.0.0.1:" + std::to_string(port);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openssl", "openssl", "s_client", "-connect", target.c_str(), "-quiet", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    in_ = in[1];
  }
  ~AnonymousTls() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int in() const { return in_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

// Callers that have passed no launch or access check (a local socket as
// root, anonymous TLS callers) announce messages of 700 MiB and send 64 MiB
// of each: the service ends each such connection at its first word and its
// memory does not grow with what they send, while a legitimate caller is
// served throughout.
TEST_F(MachineService, LargeMessagesBeforeAnyCheckAreRefusedWhileACheckedCallerIsServed) {
  addConfiguration();
  const pid_t service = FindServicePid();
  ASSERT_GT(service, 0);
  ::signal(SIGPIPE, SIG_IGN);
  constexpr std::size_t kAnnounced = std::size_t(700) << 20, kBody = std::size_t(64) << 20;
  ResetPeakResidentSet(service);
  const long before = ProcessStatusKib(service, "VmHWM");
  ASSERT_GT(before, 0);

  std::atomic<int> running{4};
  std::vector<std::size_t> sent(4, kBody);
  std::vector<std::thread> attackers;
  for (int i = 0; i < 4; ++i)
    attackers.emplace_back([&, i] {
      if (i < 2) {
        const int fd = ConnectUnix(ServiceSocket());
        if (fd >= 0) {
          sent[i] = SendMessageStart(fd, kAnnounced, kBody);
          ::close(fd);
        }
      } else {
        AnonymousTls tls(tcpPort);
        sent[i] = SendMessageStart(tls.in(), kAnnounced, kBody);
      }
      --running;
    });
  int calls = 0;
  do {
    LONG count = -1;
    EXPECT_EQ(manager->getConfigCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ++calls;
  } while (running > 0);
  for (auto& t : attackers) t.join();
  LONG count = -1;
  EXPECT_EQ(manager->getConfigCount(&count), S_OK);
  for (int i = 0; i < 4; ++i) EXPECT_LT(sent[i], kBody) << "caller " << i << " was let send its message";
  const long grown = ProcessStatusKib(service, "VmHWM") - before;
  EXPECT_LT(grown, 32 * 1024) << "KiB the service's peak grew by";
  EXPECT_GT(calls, 0);
}

// A peer of another account that speaks the wire itself (vwcom_raw_peer) on
// the service's socket, activating the configuration manager.
std::unique_ptr<ClientAs> RawPeerAs(unsigned uid) {
  auto peer = std::make_unique<ClientAs>(
      uid, std::vector<std::string>{ServiceSocket(), vw::com::guid_to_utf8(CLSID_VQConfMan3)}, false,
      "vwcom_raw_peer");
  EXPECT_EQ(peer->readLine(), "create 00000000");
  return peer;
}

// The bytes of a message's body, after its first word, that the service took.
std::size_t TakenOf(const std::string& answer) {
  return answer.rfind("sent ", 0) == 0 ? std::stoull(answer.substr(5)) : 0;
}

// Another account that may launch the service, but not call it, sends a
// message of 8 MiB after its activation: the service ends the connection at
// the message's first word.  Once the account may call, the same message is
// read whole.
TEST_F(MachineService, OnlyACallerThatPassedTheAccessCheckSendsALargeMessage) {
  addConfiguration();
  constexpr std::size_t kLarge = std::size_t(8) << 20;
  for (bool access : {false, true}) {
    SCOPED_TRACE(access ? "access granted" : "launch only");
    grantAccess(access);
    auto peer = RawPeerAs(kNobody);
    ASSERT_TRUE(peer->say("send " + std::to_string(kLarge)));
    const std::size_t taken = TakenOf(peer->readLine());
    if (access)
      EXPECT_EQ(taken, kLarge);
    else
      EXPECT_LT(taken, kLarge / 2);
  }
}

// Another account that may call the service announces messages of 700 MiB
// on several connections: some send their first word alone, some trickle a
// byte every 0.19 s.  Root's loads of a configuration over 64 KiB, each with
// a deadline of 5 s, all succeed meanwhile: what one account's large
// messages hold is that account's alone.
TEST_F(MachineService, AnotherAccountsLargeHeadersNeverKeepRootsLoadsFromTheirTurn) {
  grantAccess(true);
  addConfiguration();
  const CComBSTR text = wallsvc::testsupport::WallXml(16, 16, {"/dev/null"});
  ASSERT_GT(text.Length() * 2, 64u * 1024);
  constexpr std::size_t kAnnounced = std::size_t(700) << 20;
  std::vector<std::unique_ptr<ClientAs>> peers;
  for (const char* how : {"hold", "trickle", "hold", "trickle"}) {
    peers.push_back(RawPeerAs(kNobody));
    ASSERT_TRUE(peers.back()->say(std::string(how) + " " + std::to_string(kAnnounced)));
    peers.back()->readLine();
  }
  comtest::CallDeadline deadline(5000);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(control->loadConfiguration(text), S_OK) << "load " << i;
}

// A child of another account that holds `count` idle connections to the
// service's socket and, when asked, tells how many of them the service
// keeps open.  After the fork it makes system calls only.
class IdleConnections {
 public:
  IdleConnections(unsigned uid, int count) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
    const std::string path = ServiceSocket();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(in[1]);  // the input ends when the test closes its end
      ::close(out[0]);
      if (!vwtest::become_account(uid)) ::_exit(1);
      int fds[256];
      int n = 0;
      for (; n < count && n < 256; ++n) {
        fds[n] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fds[n] < 0 || ::connect(fds[n], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
      }
      char c = static_cast<char>(n);
      if (::write(out[1], &c, 1) != 1 || ::read(in[0], &c, 1) != 1) ::_exit(0);
      char open = 0;
      for (int i = 0; i < n; ++i) {
        pollfd p{fds[i], POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 0) ++open;
      }
      if (::write(out[1], &open, 1) != 1) ::_exit(0);
      while (::read(in[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~IdleConnections() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (out_ >= 0) ::close(out_);
  }
  // The connections made (each accepted or closed by the service).
  int connected() { return readCount(); }
  // The connections the service keeps open.
  int stillOpen() {
    const char c = 'q';
    if (::write(in_, &c, 1) != 1) return -1;
    return readCount();
  }

 private:
  int readCount() {
    pollfd p{out_, POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, 40000) != 1 || ::read(out_, &c, 1) != 1) return -1;
    return static_cast<unsigned char>(c);
  }
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

// The descriptor limit of the running service is lowered to 64; two other
// accounts (nobody and a bare uid) then open 40 idle connections each.  The
// service keeps no more of them than a share of the lowered limit, a third
// account still gets connections, and root is still served.
TEST_F(MachineService, IdleConnectionsOfOtherAccountsLeaveRoomForRootAndAThirdAccount) {
  constexpr unsigned kBareUid = 23456, kThirdUid = 23457;
  constexpr rlim_t kLimit = 64;
  addConfiguration();
  const pid_t service = FindServicePid();
  ASSERT_GT(service, 0);
  ASSERT_LT(OpenDescriptors(service), 40) << "the lowered limit leaves room for the connections";
  rlimit lowered{kLimit, kLimit};
  ASSERT_EQ(::prlimit(service, RLIMIT_NOFILE, &lowered, nullptr), 0);

  IdleConnections nobody(kNobody, 40), bare(kBareUid, 40);
  EXPECT_EQ(nobody.connected(), 40);
  EXPECT_EQ(bare.connected(), 40);
  {
    ClientAs root(0, {"localhost"});
    EXPECT_EQ(root.readLine(), "create 00000000");
    EXPECT_EQ(root.readLine(), "count 00000000 1");
  }
  LONG count = -1;
  EXPECT_EQ(manager->getConfigCount(&count), S_OK);
  // Root's connection came after every connection of the two: those beyond
  // their share are closed by now.
  const int share = int(kLimit / 16);
  for (IdleConnections* a : {&nobody, &bare}) {
    const int open = a->stillOpen();
    EXPECT_GE(open, 1);
    EXPECT_LE(open, share) << "connections kept of one account";
  }
  IdleConnections third(kThirdUid, 40);
  EXPECT_EQ(third.connected(), 40);
  {
    ClientAs root(0, {"localhost"});
    EXPECT_EQ(root.readLine(), "create 00000000");
  }
  EXPECT_GE(third.stillOpen(), 1) << "a third account is not crowded out";
}

// Runs wallsvc as the account `uid` (root: 0) without a switch; its exit
// status and what it wrote to its standard error.
int RunServiceAs(unsigned uid, std::string& errors) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return -1;
  const std::string path = ProgramPath("wallsvc");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    if (uid == 0 || vwtest::become_account(uid)) ::execl(path.c_str(), path.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(err[1]);
  for (char buf[512];;) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) break;
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    errors.append(buf, std::size_t(n));
  }
  ::close(err[0]);
  int status = -1;
  if (!Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return status;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The service's TCP port taken by another program: the service says so once,
// as "address in use", and does not start; an activation that starts it
// fails.
TEST_F(MachineService, TakenTcpPortIsReportedAndTheServiceDoesNotStart) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(tcpPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(taken, 4), 0);

  std::string text;
  const int status = RunServiceAs(0, text);
  // Started by root's activation, it fails that activation.
  EXPECT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            CO_E_SERVER_EXEC_FAILURE);
  ::close(taken);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  const std::string line = "TCP port " + std::to_string(tcpPort) + ": address in use (0x80072740)";
  EXPECT_EQ(Occurrences(text, line), 1u) << text;
  EXPECT_EQ(Occurrences(text, "\n"), 1u) << "one line, not a second one about the class objects\n" << text;
  EXPECT_EQ(text.find("80070005"), std::string::npos) << text;
  EXPECT_EQ(text.find("Service stopped"), std::string::npos) << "a service that never started" << text;
}



// The fields of a process's status file ("CapEff" -> "0000000000000000").
std::map<std::string, std::string> StatusOf(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// A mount as a process sees it: its options and its file system type.
struct MountSeen {
  std::string options, type;
};
std::map<std::string, MountSeen> MountsOf(pid_t pid) {
  std::map<std::string, MountSeen> mounts;
  std::ifstream in("/proc/" + std::to_string(pid) + "/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string id, parent, device, root, point, options, word;
    words >> id >> parent >> device >> root >> point >> options;
    while (words >> word && word != "-") {
    }
    std::string type;
    words >> type;
    mounts[point] = {options, type};  // the last one mounted there is the one seen
  }
  return mounts;
}

bool HasOption(const std::string& options, const std::string& option) {
  return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

// What the unit's sandbox gives the service, whoever started it: none of
// root's capabilities, now or after an exec, no new privileges, its system
// call filter, the file system read-only but for the machine root, a /tmp
// of its own, and its device policy: a /dev with no block device in it, and
// no device file outside it that can be opened.  And it serves `manager`,
// which holds one configuration.
void ExpectConfinedAsItsUnit(IVQConfMan3* manager) {
  const pid_t service = FindServicePid();
  ASSERT_GT(service, 0);
  const auto status = StatusOf(service);
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
    EXPECT_EQ(status.at(set), "0000000000000000") << set;
  EXPECT_EQ(status.at("Uid").substr(0, 2), "0\t") << "root, as its unit names no account";
  EXPECT_EQ(status.at("NoNewPrivs"), "1");
  EXPECT_EQ(status.at("Seccomp"), "2");
  const auto mounts = MountsOf(service);
  ASSERT_TRUE(mounts.count("/"));
  EXPECT_TRUE(HasOption(mounts.at("/").options, "ro")) << mounts.at("/").options;
  const std::string root = std::filesystem::canonical(platform::machine_root()).string();
  ASSERT_TRUE(mounts.count(root)) << root;
  EXPECT_TRUE(HasOption(mounts.at(root).options, "rw")) << mounts.at(root).options;
  ASSERT_TRUE(mounts.count("/tmp"));
  EXPECT_EQ(mounts.at("/tmp").type, "tmpfs");
  ASSERT_TRUE(mounts.count("/proc/sys"));
  EXPECT_TRUE(HasOption(mounts.at("/proc/sys").options, "ro"));

  // Its view of the machine, through its root.
  const std::string seen = "/proc/" + std::to_string(service) + "/root";
  std::error_code ec;
  int nodes = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(seen + "/dev", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    EXPECT_NE(it->symlink_status().type(), std::filesystem::file_type::block) << it->path();
    nodes += it->symlink_status().type() == std::filesystem::file_type::character;
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(nodes, 0) << "its /dev keeps the pseudo-devices and lines";
  const std::string block = root + "/block-device";
  ASSERT_EQ(::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)), 0) << std::strerror(errno);
  const int fd = ::open((seen + block).c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(fd, -1) << "a block device below the machine root opened";
  EXPECT_EQ(errno, EACCES);
  if (fd >= 0) ::close(fd);
  ::unlink(block.c_str());
  LONG count = -1;
  EXPECT_EQ(manager->getConfigCount(&count), S_OK);
  EXPECT_EQ(count, 1);
}

// The service that root's first activation started runs as its unit would
// (systemd does not run this private machine's units).
TEST_F(MachineService, TheServiceActivationStartsHasNoneOfRootsCapabilities) {
  addConfiguration();
  ExpectConfinedAsItsUnit(manager);
}

// Started by hand as root (as an administrator or a container's entry
// point starts it), the service confines itself just as well, and serves.
TEST_F(MachineService, TheServiceStartedByHandConfinesItselfAsItsUnitWould) {
  PipedChild byHand("wallsvc", {});
  ASSERT_TRUE(byHand.started());
  ASSERT_TRUE(Eventually([] { return std::filesystem::exists(ServiceSocket()); }));
  addConfiguration();
  ExpectConfinedAsItsUnit(manager);
}

// On a private machine root of another account than root, the service runs
// as that account (the owner of the machine root), and that account's
// consoles reach it: the owner answers for the machine's service there.
TEST_F(MachineService, OnAnotherAccountsMachineRootItsConsolesReachTheServiceItRuns) {
  const std::string root = platform::machine_root();
  struct stat was {};
  ASSERT_EQ(::stat(root.c_str(), &was), 0);
  ASSERT_EQ(::chown(root.c_str(), kNobody, kNobody), 0);
  grantAccess(true);
  const std::string path = ProgramPath("wallsvc");
  const pid_t service = ::fork();
  if (service == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (vwtest::become_account(kNobody)) ::execl(path.c_str(), path.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(service, 0);
  EXPECT_TRUE(Eventually([] { return std::filesystem::exists(ServiceSocket()); }));
  {
    ClientAs console(kNobody, {"localhost"});
    EXPECT_EQ(console.readLine(), "create 00000000");
  }
  ::kill(service, SIGTERM);
  ::waitpid(service, nullptr, 0);
  EXPECT_EQ(::chown(root.c_str(), was.st_uid, was.st_gid), 0);
}

// The service set to run as another account: started so (as its unit would
// start it), it says once why it does not run and ends with the status its
// unit does not restart on; root's activation fails at once.
TEST_F(MachineService, AServiceSetToRunAsAnotherAccountSaysWhyOnceAndDoesNotStart) {
  constexpr unsigned kServiceAccount = 23458;
  const std::string etc = platform::machine_path("accounts/etc");
  ASSERT_TRUE(platform::make_directories(etc, 0755));
  ASSERT_EQ(::chmod(platform::machine_path("accounts").c_str(), 0755), 0);
  std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                 << "wallsvcacct:x:" << kServiceAccount << ":" << kServiceAccount << "::/:/bin/sh\n";
  std::ofstream(etc + "/group") << "root:x:0:\n";
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE unit = OpenServiceW(scm, kServiceName, SERVICE_ALL_ACCESS);
  ASSERT_TRUE(ChangeServiceConfigW(unit, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, u".\\wallsvcacct", nullptr, nullptr));
  CloseServiceHandle(unit);
  CloseServiceHandle(scm);

  EXPECT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            CO_E_SERVER_EXEC_FAILURE);
  EXPECT_TRUE(Eventually([] { return FindServicePid() < 0; }));

  std::string errors;
  const int status = RunServiceAs(kServiceAccount, errors);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), platform::kServiceExitConfiguration);
  EXPECT_EQ(Occurrences(errors, "the service runs as root"), 1u) << errors;
  EXPECT_NE(errors.find("\"wallsvcacct\""), std::string::npos) << errors;
  for (const char* never : {"cannot listen", "Service stopped", "Service started"})
    EXPECT_EQ(errors.find(never), std::string::npos) << never << " in\n" << errors;
}

// Only another account's process can make folders and links as that
// account: `step` runs as account `uid`, 0 or an errno.
int AsAccount(unsigned uid, const std::function<int()>& step) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(vwtest::become_account(uid) ? step() : 255);
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int MakeFolderAs(unsigned uid, const std::string& path) {
  return AsAccount(uid, [&] { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; });
}

// Three accounts on a machine whose rendezvous folder was once open to every
// account: a squatter (a bare uid) had made the folder names of another
// account, of root and of the machine's service there.  Root still starts
// the service and its own server, the other account (nobody, with the
// runtime directory of a login) reaches the service and its own server, and
// afterwards the squatter can make no name there.
TEST_F(MachineService, NoAccountTakesTheRendezvousOfAnotherAccountOrOfRoot) {
  constexpr unsigned kSquatter = 23456;
  const std::string com = platform::machine_path("run/com");
  ASSERT_TRUE(platform::make_directories(com, 0755));
  ASSERT_EQ(::chmod(com.c_str(), 01777), 0);
  for (const std::string& name : {std::to_string(kNobody), std::string("0"), std::string("service")})
    ASSERT_EQ(MakeFolderAs(kSquatter, com + "/" + name), 0) << name;
  grantAccess(true);

  addConfiguration();  // root starts the machine's service
  ASSERT_GT(FindServicePid(), 0);
  {
    ClientAs nobody(kNobody, {"localhost"});
    EXPECT_EQ(nobody.readLine(), "create 00000000");
    EXPECT_EQ(nobody.readLine(), "count 00000000 1");
  }

  // Each account's own server (wallsvc registered as a plain server).
  ASSERT_EQ(SetLocalService(false), S_OK);
  CComPtr<IVQConfMan3> own;
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&own.p)),
            S_OK);
  LONG count = -1;
  EXPECT_EQ(own->getConfigCount(&count), S_OK);
  EXPECT_EQ(count, 0) << "root's own server, not the service";
  own.Release();
  const std::string runtime = vwtest::make_temp_dir("vw-runtime-");
  ASSERT_EQ(::chown(runtime.c_str(), kNobody, kNobody), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  {
    ClientAs nobody(kNobody, {"localhost"});
    EXPECT_EQ(nobody.readLine(), "create 00000000");
    EXPECT_EQ(nobody.readLine(), "count 00000000 0") << "nobody's own server, not the service";
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(SetLocalService(true), S_OK);

  // run/com is root's alone now: the squatter's folders went aside and it
  // makes no new name.
  struct stat st{};
  ASSERT_EQ(::lstat(com.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  for (const std::string& name : {std::string("0"), std::string("service")}) {
    ASSERT_EQ(::lstat((com + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, 0u) << name;
    EXPECT_TRUE(std::filesystem::exists(com + "/" + name + ".left-by-uid-" + std::to_string(kSquatter))) << name;
  }
  EXPECT_EQ(MakeFolderAs(kSquatter, com + "/23457"), EACCES);
  std::filesystem::remove_all(runtime);
}

// In a run/com still open to every account, a squatter made another
// account's folder and put in it a link to a listener of its own where that
// account's server socket goes; root then prepared the folder for the
// account as the README says (install -d -o ACCOUNT), which hands it over as
// it is.  Root's next activation moves the link aside, and the account
// reaches its own server, not the squatter's listener.
TEST_F(MachineService, WhatAnotherAccountPlantedInAnAccountsFolderGoesAsideBeforeTheAccountUsesIt) {
  constexpr unsigned kSquatter = 23456;
  const std::string com = platform::machine_path("run/com");
  ASSERT_TRUE(platform::make_directories(com, 0755));
  ASSERT_EQ(::chmod(com.c_str(), 01777), 0);
  const std::string folder = com + "/" + std::to_string(kNobody);
  const std::string socket = folder + "/" + vw::com::guid_to_utf8(CLSID_VQConfMan3);
  const std::string listener = platform::machine_path("squatter.sock");
  const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, listener.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(squatter, 16), 0);
  ASSERT_EQ(::chmod(listener.c_str(), 0777), 0);
  ASSERT_EQ(AsAccount(kSquatter,
                      [&] {
                        return ::mkdir(folder.c_str(), 0755) == 0 && ::symlink(listener.c_str(), socket.c_str()) == 0
                                   ? 0
                                   : errno;
                      }),
            0);
  const std::string prepare = "install -d -m 0700 -o " + std::to_string(kNobody) + " '" + folder + "'";
  ASSERT_EQ(std::system(prepare.c_str()), 0) << prepare;

  // Root's first activation (of its own server) looks run/com over.
  ASSERT_EQ(SetLocalService(false), S_OK);
  CComPtr<IVQConfMan3> own;
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&own.p)),
            S_OK);
  own.Release();
  EXPECT_EQ(std::filesystem::symlink_status(socket).type(), std::filesystem::file_type::not_found);
  EXPECT_EQ(std::filesystem::symlink_status(socket + ".left-by-uid-" + std::to_string(kSquatter)).type(),
            std::filesystem::file_type::symlink);
  {
    ClientAs nobody(kNobody, {"localhost"});
    EXPECT_EQ(nobody.readLine(), "create 00000000");
    EXPECT_EQ(nobody.readLine(), "count 00000000 0") << "nobody's own server";
  }
  ::close(squatter);
  ASSERT_EQ(SetLocalService(true), S_OK);
}

// Whether a file holds `text` now.
bool FileHolds(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
}

// wallsvc started by hand where no system log can be reached (a container,
// a minimal machine), with its output on /dev/null as activation leaves it.
pid_t StartWithoutSystemLog() {
  const std::string path = ProgramPath("wallsvc");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (vwtest::hide_system_log()) ::execl(path.c_str(), path.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

// There, what the service says still exists: "Service started", each port
// it does not open and a damaged machine hive go to its log file below the
// machine root.
TEST_F(MachineService, WithoutASystemLogTheServiceWritesItsLinesToItsLogFile) {
  const std::string file = platform::machine_path("logs/wallsvc.log");
  const pid_t service = StartWithoutSystemLog();
  ASSERT_GT(service, 0);
  ASSERT_TRUE(Eventually([] { return std::filesystem::exists(ServiceSocket()); }));
  addConfiguration();
  EXPECT_EQ(control->loadConfiguration(WallXml(1, 1, {"COM9"})), S_OK);
  EXPECT_TRUE(Eventually([&] { return FileHolds(file, "Service started"); }));
  EXPECT_TRUE(Eventually([&] { return FileHolds(file, "port COM9 not opened: not in the port table"); }));
  manager->closeConfig(id);
  id = 0;
  ::kill(service, SIGTERM);
  ASSERT_EQ(::waitpid(service, nullptr, 0), service);

  // A damaged machine hive (an empty file): the service does not start,
  // and the file says why.
  const std::string hive = platform::reg_hive_path(HKEY_LOCAL_MACHINE);
  std::ofstream(hive, std::ios::trunc).close();
  const pid_t damaged = StartWithoutSystemLog();
  int status = -1;
  ASSERT_EQ(::waitpid(damaged, &status, 0), damaged);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(FileHolds(file, "the machine hive " + hive + " is damaged"));
}

// An account's own server (the program registered as a plain local server)
// may not write below the machine root: the traces of its generation-3
// ports go beside that account's settings.
TEST_F(MachineService, AnAccountsOwnServerKeepsItsPortTracesBesideItsSettings) {
  ASSERT_EQ(SetLocalService(false), S_OK);
  ASSERT_TRUE(vw::com::make_rendezvous_folder(kNobody));
  {
    ClientAs nobody(kNobody, {"0", "1", "1", "COM9"}, false, "wall_load_client");
    EXPECT_EQ(nobody.readLine(), "loading");
    EXPECT_EQ(nobody.readLine(), "load 00000000");
    const std::string trace = platform::machine_path("registry/users/" + std::to_string(kNobody) + "/logs/wallsvc_COM9.log");
    EXPECT_TRUE(Eventually([&] { return FileHolds(trace, "can't open port"); })) << trace;
  }
  EXPECT_FALSE(std::filesystem::exists(platform::machine_path("logs/wallsvc_COM9.log")));
  ASSERT_EQ(SetLocalService(true), S_OK);
}

// An account's own server ends when its last client has gone, also when that
// client was killed while it held a configuration: nothing polls panels that
// no client can reach any more.
TEST_F(MachineService, AnAccountsOwnServerEndsWhenItsLastClientWasKilled) {
  ASSERT_EQ(SetLocalService(false), S_OK);
  ::setenv("VW_COM_IDLE_MS", "200", 1);
  SimulatedLines lines(1, 3, 1);
  ASSERT_TRUE(lines.start());
  PipedChild client("wall_load_client", {"0", "1", "1", lines.devices()[0]});
  EXPECT_EQ(client.readLine(), "loading");
  EXPECT_EQ(client.readLine(), "load 00000000");
  const pid_t server = FindServicePid();
  ASSERT_GT(server, 0);
  EXPECT_TRUE(Eventually([&] { return lines.linesGot("", 1); })) << "the server polls the panel";
  client.kill();
  EXPECT_TRUE(Eventually([&] { return FindServicePid() != server; })) << "still up";
  ::unsetenv("VW_COM_IDLE_MS");
  ASSERT_EQ(SetLocalService(true), S_OK);
}

}  // namespace
}  // namespace wallsvc::test
