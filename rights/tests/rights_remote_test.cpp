// Two processes: vguard_test_server serves RightsProbe, whose Probe runs the
// process-wide rights manager for its caller.  A local client of another
// Unix account and an anonymous TCP client each get every named permission
// as the stored descriptor says (allow, deny, group membership, no entry).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "../../platform/tests/com/testobj.h"  // free_loopback_port, write_dcom_list
#include "platform/dcom_security.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "rights_fixture.h"
#include "rights_probe.h"

using namespace vguardtest;

namespace {

std::string ServerPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vguard_test_server").string();
}

// Runs the server program as a client (--probe-all) under the other account.
std::string ProbeAsOtherAccount() { return vwtest::exec_unprivileged(ServerPath(), {"--probe-all"}); }

std::string Hex(const std::vector<HRESULT>& results) {
  std::string line;
  for (HRESULT hr : results) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%08X", line.empty() ? "" : " ", unsigned(hr));
    line += text;
  }
  return line;
}

class RightsRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    ASSERT_EQ(vw::com::register_type_library(ProbeLibrary(), ProbeRegistration(ServerPath())), S_OK);
    // Who may start and call the server: the other account locally, and
    // ANONYMOUS LOGON over TCP.
    const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
    const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
    const platform::SidBytes self = platform::well_known_sid(WinSelfSid);
    const platform::SidBytes other = platform::unix_user_sid(kOtherId);
    const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
    const std::u16string app = vw::com::guid_to_text(APPID_RightsProbe);
    ASSERT_TRUE(comtest::write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), {{everyone, 11}, {anonymous, 31}}));
    ASSERT_TRUE(comtest::write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_LAUNCH),
                              {{admins, 31}, {other, 31}, {anonymous, 31}}));
    ASSERT_TRUE(comtest::write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_ACCESS),
                              {{self, 7}, {admins, 7}, {other, 7}, {anonymous, 7}}));
    // The object's permissions and descriptor.
    ASSERT_TRUE(WriteNames());
    ASSERT_TRUE(WriteValue(u"descr", CaseDescriptor()));
  }
};

// The other account starts its own server, which reads the machine's
// registry without write access.
TEST_F(RightsRemote, LocalClientOfAnotherAccount) {
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
  ASSERT_TRUE(vw::com::make_rendezvous_folder(vwtest::kUnprivilegedId));
  ASSERT_EQ(::chmod(platform::machine_path("run").c_str(), 0755), 0);
  EXPECT_EQ(ProbeAsOtherAccount(), Hex(kCaseExpected));
}

TEST_F(RightsRemote, AnonymousTcpClient) {
  // Servers started from now on listen on loopback TCP too.
  ASSERT_EQ(vw::com::register_type_library(ProbeLibrary(), ProbeRegistration(ServerPath(), comtest::free_loopback_port())),
            S_OK);  // A local activation starts the server.
  CComPtr<IRightsProbe> local;
  ASSERT_EQ(CoCreateInstance(CLSID_RightsProbe, nullptr, CLSCTX_LOCAL_SERVER, IRightsProbe::iid,
                             reinterpret_cast<void**>(&local.p)),
            S_OK);
  LONG serverPid = 0;
  ASSERT_EQ(local->GetPid(&serverPid), S_OK);
  EXPECT_NE(serverPid, LONG(::getpid()));

  // This machine's names take the local path; the switch sends them over
  // TCP, where a caller without a client certificate is ANONYMOUS LOGON.
  ::setenv("VW_COM_LOOPBACK_TCP", "1", 1);
  COSERVERINFO server{0, const_cast<LPWSTR>(u"\\\\127.0.0.1"), nullptr, 0};
  MULTI_QI qi{&IRightsProbe::iid, nullptr, S_OK};
  const HRESULT created = CoCreateInstanceEx(CLSID_RightsProbe, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  ::unsetenv("VW_COM_LOOPBACK_TCP");
  ASSERT_EQ(created, S_OK);
  CComPtr<IRightsProbe> remote;
  remote.Attach(static_cast<IRightsProbe*>(qi.pItf));
  std::vector<HRESULT> results;
  for (LONG r = 0; r < 4; ++r) {
    LONG result = 0;
    ASSERT_EQ(remote->Probe(r, &result), S_OK);
    results.push_back(result);
  }
  EXPECT_EQ(Hex(results), Hex(kCaseExpected));
  LONG pid = 0;
  ASSERT_EQ(remote->GetPid(&pid), S_OK);
  EXPECT_EQ(pid, serverPid);  // the same server answered both
}

}  // namespace
