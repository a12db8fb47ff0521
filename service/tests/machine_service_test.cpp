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
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../../platform/tests/com/testobj.h"  // write_dcom_list
#include "child_process.h"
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
  ClientAs(unsigned uid, const std::vector<std::string>& args, bool overTcp = false,
           const char* program = "console_client") {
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
      if (uid == 0 || (::setresgid(uid, uid, uid) == 0 && ::setgroups(0, nullptr) == 0 &&
                       ::setresuid(uid, uid, uid) == 0))
        ::execv(path.c_str(), argv.data());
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
    const std::u16string command = u"\"" + platform::utf8_to_utf16(ProgramPath("wallsvc")) + u"\"";
    r.command = command;
    r.tcp_port = comtest::free_loopback_port();
    r.tcp_bind = u"127.0.0.1";
    ASSERT_EQ(vw::com::register_type_library(library(), r), S_OK);
    ASSERT_EQ(SetLocalService(true), S_OK);
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(scm);
    SC_HANDLE service = CreateServiceW(scm, kServiceName, kServiceName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_TRUE(service);
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
    // Everyone may launch, also from another machine; access is the test's
    // choice.
    const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
    const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
    const std::vector<std::pair<platform::SidBytes, DWORD>> launch{{everyone, 31}, {anonymous, 31}};
    ASSERT_TRUE(comtest::write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), launch));
    ASSERT_TRUE(comtest::write_dcom_list(
        platform::dcom_appid_list(vw::com::guid_to_text(APPID_wallsvc), SDTYPE_APPLICATION_LAUNCH), launch));
    grantAccess(false);
    // The other account reads the machine's registry and keeps its own
    // rendezvous folder below the shared one.
    ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
    ASSERT_TRUE(platform::make_directories(platform::machine_path("run/com"), 0755));
    ASSERT_EQ(::chmod(platform::machine_path("run").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(platform::machine_path("run/com").c_str(), 01777), 0);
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

// Only root may start a service for another account: an account that finds
// it stopped is told at once.
TEST_F(MachineService, AnotherAccountCannotStartTheStoppedService) {
  grantAccess(true);
  ClientAs client(kNobody, {"localhost"});
  EXPECT_EQ(client.readLine(), "create 80080005");  // CO_E_SERVER_EXEC_FAILURE
  EXPECT_LT(FindServicePid(), 0);
}

}  // namespace
}  // namespace wallsvc::test
