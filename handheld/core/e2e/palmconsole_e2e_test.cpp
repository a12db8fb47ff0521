// The handheld's core drives the real desktop console through the real
// relay: the relay starts the console for automation, the console attaches
// to a real wallsvc whose panels are simulated on pseudo-terminals, and the
// handheld connects, loads the wall, selects two panels, switches them on,
// sets their source and shows a test pattern.
#include <signal.h>

#include <thread>

#include "console_rig.h"
#include "palmconsole/grid.h"
#include "palmconsole/remote_console.h"
#include "palmconsole/strings.h"

namespace palmconsole {
namespace {

using relaytestutil::WaitFor;
using wallsvc::testsupport::FindProgramPids;

class HandheldEndToEnd : public relaytestutil::ConsoleBehindRelay {
 protected:
  void SetUp() override {
    ConsoleBehindRelay::SetUp();
    handheld.SetRelayPort(relay.port());
  }
  // Connected, the wall of lobby.xml loaded and both its panels selected.
  void Attach() {
    UINT message = 0;
    ASSERT_EQ(handheld.ConnectToServer("127.0.0.1", message), S_OK);
    ASSERT_EQ(handheld.RemoteLoadConfigurations(), S_OK);
    ASSERT_EQ(handheld.RemoteSelectConfiguration(0), S_OK);
    ASSERT_EQ(handheld.Model().GetCols(), 2u);
    SelectBothPanels();
  }
  // Both panels selected, as the grid page selects them.
  void SelectBothPanels() {
    CHandheldWallModel& wall = handheld.Model();
    GridSelector grid;
    grid.StylusDown(wall, {0, 0}, false);
    grid.StylusMove(wall, {0, 1}, false);
    grid.StylusUp();
    ASSERT_EQ(wall.selection.size(), 2u);
  }
  // The console pauses this long after each panel it switches ("PowerOn
  // block" is one panel).
  void PausePerPanel(DWORD ms) {
    console.SetCUParameter(u"Settings", u"PowerOn block frequency", ms);
  }

  CRemoteConsole handheld;
};

// Liveness that notices a relay gone within two seconds.
constexpr relayproto::PeerLiveness kQuickLiveness{1, 1, 1};

// A power sequence that takes the console longer than the handheld's
// liveness window, as a large wall's does: the handheld waits for it, and
// every panel is switched.
TEST_F(HandheldEndToEnd, APowerSequenceLongerThanTheLivenessWindowIsWaitedFor) {
  PausePerPanel(kQuickLiveness.WindowMs() + 1000);
  handheld.SetLiveness(kQuickLiveness);
  Attach();
  EXPECT_EQ(handheld.RemoteSetPower(0), S_OK);
  EXPECT_TRUE(handheld.IsConnected());
  EXPECT_TRUE(WaitFor([&] { return Powered(false); }));
}

// The relay or the console's program ends in the middle of a long power
// sequence (the console pausing after its first panel): the handheld's call
// ends then, by the connection (the relay's end, or the relay's reply that
// the console is gone), not by the bound of a call.
class HandheldGoneMidCall : public HandheldEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(HandheldGoneMidCall, EndsTheCall) {
  const bool relayGoes = GetParam();
  PausePerPanel(10 * 60 * 1000);
  std::vector<HRESULT> lost;
  handheld.SetConnectionLostHandler([&](HRESULT hr) { lost.push_back(hr); });
  Attach();
  std::thread ender([&] {
    WaitFor([&] { return !lines.sim(0).panel(1).power; });  // the first panel is off; the console pauses
    if (relayGoes) {
      relay.Kill();
    } else {
      for (pid_t pid : FindProgramPids("wallconsole")) ::kill(pid, SIGKILL);
    }
  });
  const HRESULT hr = handheld.RemoteSetPower(0);
  ender.join();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(hr == E_FAIL, relayGoes) << std::hex << hr;
  EXPECT_FALSE(handheld.IsConnected());
  EXPECT_EQ(lost, std::vector<HRESULT>{hr});
  EXPECT_TRUE(lines.sim(1).panel(1).power);  // the second panel was never reached
  // A console whose relay was killed is still in its pause: it goes too.
  for (pid_t pid : FindProgramPids("wallconsole")) ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandheldGoneMidCall, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Relay" : "Console"); });

// A wall file the console cannot open once it was listed: the console's
// method answers E_FAIL, the selection fails with it and nothing is loaded,
// and the handheld stays connected to choose again.
TEST_F(HandheldEndToEnd, AFileTheConsoleCannotOpenFailsTheSelection) {
  UINT message = 0;
  ASSERT_EQ(handheld.ConnectToServer("127.0.0.1", message), S_OK);
  ASSERT_EQ(handheld.RemoteLoadConfigurations(), S_OK);
  ASSERT_EQ(handheld.Configurations().size(), 1u);
  std::filesystem::rename(dir + "/lobby.xml", dir + "/lobby.moved");
  EXPECT_EQ(handheld.RemoteSelectConfiguration(0), E_FAIL);
  EXPECT_TRUE(handheld.IsConnected());
  EXPECT_EQ(handheld.Model().GetRows(), 0u);
  std::filesystem::rename(dir + "/lobby.moved", dir + "/lobby.xml");
  EXPECT_EQ(handheld.RemoteSelectConfiguration(0), S_OK);
  EXPECT_EQ(handheld.Model().GetCols(), 2u);
}

TEST_F(HandheldEndToEnd, ConnectLoadSelectPowerSourceAndPattern) {
  UINT message = 0;
  ASSERT_EQ(handheld.ConnectToServer("127.0.0.1", message), S_OK);
  ASSERT_EQ(handheld.RemoteLoadConfigurations(), S_OK);
  ASSERT_EQ(handheld.Configurations().size(), 1u);
  EXPECT_EQ(handheld.Configurations()[0].name, CString(u"Test wall"));
  ASSERT_EQ(handheld.RemoteSelectConfiguration(0), S_OK);
  CHandheldWallModel& wall = handheld.Model();
  ASSERT_EQ(wall.GetRows(), 1u);
  ASSERT_EQ(wall.GetCols(), 2u);

  SelectBothPanels();

  ASSERT_EQ(handheld.RemoteSetPower(0), S_OK);
  EXPECT_TRUE(WaitFor([&] { return Powered(false); }));
  ASSERT_EQ(handheld.RemoteSetPower(1), S_OK);
  EXPECT_TRUE(WaitFor([&] { return Powered(true); }));
  // The console learns the new state from the service; the handheld from
  // the console's dump.
  EXPECT_TRUE(WaitFor([&] { return handheld.RemoteRefreshModel() == S_OK && SelectionActivity(wall) == 1; }));

  const std::string before = lines.sim(0).panel(1).source;
  ASSERT_EQ(handheld.RemoteSetSource(24), S_OK);  // DVI
  EXPECT_TRUE(WaitFor([&] {
    return lines.sim(0).panel(1).source != before && lines.sim(1).panel(1).source == lines.sim(0).panel(1).source;
  }));
  ASSERT_EQ(handheld.RemoteTestPattern(4), S_OK);  // red
  EXPECT_TRUE(WaitFor([&] { return lines.sim(0).panel(1).testPattern != 0 && lines.sim(1).panel(1).testPattern != 0; }));
  EXPECT_TRUE(WaitFor([&] {
    return handheld.RemoteRefreshModel() == S_OK && wall.GetPanel(0, 0)->source == 24 && wall.GetPanel(0, 1)->source == 24;
  }));

  CString port, id, firmware, date, source, mode, state;
  wall.selection.resize(1);
  ASSERT_EQ(handheld.RemoteGetPanelInfo(port, id, firmware, date, source, mode, state), S_OK);
  EXPECT_EQ(port, CString(platform::utf8_to_utf16(lines.devices()[0])));
  EXPECT_EQ(source, CString(u"DVI"));
  EXPECT_EQ(state, CString(u"On"));
  // The simulated panels' firmware answer holds 2008-11-03 (generation 3
  // sends no version digits).
  EXPECT_EQ(firmware, CString(u"0.0"));
  EXPECT_EQ(date, CString(u"3.11.2008"));

  handheld.DisconnectFromServer();
  EXPECT_FALSE(handheld.IsConnected());
  // The console ends once the relay has let its document go.
  EXPECT_TRUE(WaitFor([] { return FindProgramPids("wallconsole").empty(); }));
}

// The console's program ends while the handheld is attached: the next call
// fails with the relay's code, the handheld is no longer connected and its
// wall is marked out of date.  Then the relay stops: the next call fails
// and connecting again fails.
TEST_F(HandheldEndToEnd, ALostConsoleAndALostRelayShowAtTheNextCall) {
  std::vector<HRESULT> lost;
  handheld.SetConnectionLostHandler([&](HRESULT hr) { lost.push_back(hr); });
  UINT message = 0;
  ASSERT_EQ(handheld.ConnectToServer("127.0.0.1", message), S_OK);
  ASSERT_EQ(handheld.RemoteLoadConfigurations(), S_OK);
  ASSERT_EQ(handheld.RemoteSelectConfiguration(0), S_OK);
  ASSERT_EQ(handheld.Model().GetCols(), 2u);
  const std::vector<pid_t> consoles = FindProgramPids("wallconsole");
  ASSERT_EQ(consoles.size(), 1u);
  ASSERT_EQ(::kill(consoles[0], SIGKILL), 0);
  EXPECT_TRUE(WaitFor([] { return FindProgramPids("wallconsole").empty(); }));

  // The relay answers with the failure of the call (not by closing).
  const HRESULT hr = handheld.RemoteRefreshModel();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_NE(hr, E_FAIL);
  EXPECT_FALSE(handheld.IsConnected());
  EXPECT_EQ(lost, std::vector<HRESULT>{hr});
  EXPECT_TRUE(handheld.WallOutdated());
  EXPECT_EQ(handheld.Model().GetCols(), 2u);
  EXPECT_EQ(handheld.RemoteSetPower(1), S_FALSE);

  // A new connection starts a new console; then the relay is gone.
  ASSERT_EQ(handheld.ConnectToServer("127.0.0.1", message), S_OK);
  ASSERT_EQ(handheld.RemoteLoadConfigurations(), S_OK);
  relay.Stop();
  EXPECT_EQ(handheld.RemoteLoadConfigurations(), E_FAIL);
  EXPECT_FALSE(handheld.IsConnected());
  EXPECT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost.back(), E_FAIL);
  EXPECT_EQ(handheld.ConnectToServer("127.0.0.1", message), E_FAIL);
  EXPECT_EQ(message, UINT(IDS_CONNECT_FAILED));
}

}  // namespace
}  // namespace palmconsole
