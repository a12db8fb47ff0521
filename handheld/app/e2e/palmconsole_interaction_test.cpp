// The handheld's window as an operator works it, by synthetic input only
// (pointer, wheel and keys through XTEST), against the real relay, the real
// console started for automation and a real wallsvc whose two panels are
// simulated: one walk that types the address, connects, selects the wall,
// drags a selection across the grid, clicks every tab, turns the wheel over
// every value edit and its arrows, clicks every button and check box of
// every page and every soft-key command, and checks both the window and
// what reached the panels.

#include <signal.h>

#include <functional>

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "console_rig.h"
#include "main_dlg.h"
#include "window_rig.h"

namespace palmconsole {
namespace {

using relaytestutil::WaitFor;
using windowtest::Click;
using windowtest::ClickCentre;
using windowtest::Drag;
using windowtest::Save;
using windowtest::Shot;
using windowtest::Type;
using windowtest::WindowEnvironment;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

constexpr unsigned kWheelUp = 4, kWheelDown = 5;

class HandheldInteraction : public relaytestutil::ConsoleBehindRelay {
 protected:
  void SetUp() override {
    ConsoleBehindRelay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dlg = new CMainDlg;
    dlg->SetClientSize(240, 320);
    dlg->Move(0, 0);
    dlg->Console().SetRelayPort(relay.port());
    dlg->Show();
    WindowEnvironment::Settle(300);
    SetHandheldMessageHook([this](const wxString& text, const wxString&, long) { messages.push_back(text); });
  }
  void TearDown() override {
    SetHandheldMessageHook({});
    if (dlg) dlg->Destroy();
    WindowEnvironment::Settle(50);
    ConsoleBehindRelay::TearDown();
  }

  // Both simulated panels (one on each line, at address 1) hold `holds`,
  // waited for: the console and the service take their time.
  bool Panels(const std::function<bool(const panelsim::PanelState&)>& holds) {
    return WaitFor([&] { return holds(lines.sim(0).panel(1)) && holds(lines.sim(1).panel(1)); });
  }
  // A frame with `code` has reached both panels since the frames were last
  // cleared.
  bool Reached(const std::string& code) {
    return WaitFor([&] { return lines.linesGot(code, 2); });
  }
  void ClearFrames() { lines.clearFrames(2); }
  // Clicks the tab of page `index` in the strip; the page shows.
  void ClickTab(int index) {
    const WEXA_RECT r = dlg->Tabs()->GetTab(0)->GetItem(ULONG(index))->GetItemRect();
    Click(dlg->Tabs(), wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
  int ShownTab() const { return dlg->Tabs()->GetTab(0)->GetSelectedItemNo(); }
  // The address typed into the server box, Connect, the wall's line and
  // Select: the grid shows the wall.
  void ConnectAndSelect() {
    auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
    Click(connect->Server(), wxPoint(20, connect->Server()->GetClientSize().y / 2));
    Type("127.0.0.1");
    EXPECT_EQ(connect->Server()->GetValue(), "127.0.0.1");
    ClickCentre(connect->FindWindow(CPPGConnect::IDC_CONNECT));
    ASSERT_TRUE(dlg->Console().IsConnected());
    EXPECT_TRUE(connect->ShowsDisconnect());
    wxListCtrl* list = connect->Configurations();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), wxString::FromUTF8(dir + "/lobby.xml"));
    wxRect row;
    ASSERT_TRUE(list->GetItemRect(0, row));
    Click(list, wxPoint(row.x + 20, row.y + row.height / 2));
    ClickCentre(connect->SelectButton());
    ASSERT_EQ(ShownTab(), 1);
    ASSERT_EQ(dlg->Console().Model().GetCols(), 2u);
  }
  // Opens soft key `key`'s menu by a click on the key and clicks its item
  // `item` (they stand one under another, of one height).
  void SoftKeyCommand(int key, int item, int items) {
    wxTimer inside;
    inside.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxMenu* open = dlg->OpenSoftKeyMenu();
      const wxRect menu = open ? windowtest::MenuOnScreen(*open) : wxRect();
      if (menu.IsEmpty()) {
        inside.StartOnce(50);  // not on the screen yet
        return;
      }
      const int height = menu.height / items;
      Click(dlg, dlg->ScreenToClient(wxPoint(menu.x + menu.width / 2, menu.y + height * item + height / 2)));
    });
    inside.StartOnce(100);
    ClickCentre(dlg->SoftKey(key));  // returns once the menu has closed and its command ran
    WindowEnvironment::Settle(200);
  }

  CMainDlg* dlg = nullptr;
  std::vector<wxString> messages;
};

// A command button of a page and what it does to both panels, by the
// command tables of generation 3 (commands without a generation-3 code
// reach no panel; their click must still leave the window working).
struct ButtonCase {
  const char* name;
  int page;
  std::function<wxWindow*(CMainDlg&)> button;
  std::function<bool(const panelsim::PanelState&)> panel;  // none: nothing to see at the panels
};

CPPGGrouping& Source(CMainDlg& d) { return *static_cast<CPPGGrouping*>(d.Page(4)); }
CPPGAdvanced& Advanced(CMainDlg& d) { return *static_cast<CPPGAdvanced*>(d.Page(6)); }

std::vector<ButtonCase> Buttons() {
  std::vector<ButtonCase> cases;
  // Multi-screen sources: DVI "69", PC "70", DTV "74", DVD "64",
  // S-video "73", video "76".
  const char* sources[] = {"69", "70", "74", "64", "73", "76"};
  const char* names[] = {"DVI", "PC", "DTV-YUV", "DVD", "S-Video", "VIDEO"};
  for (int i = 0; i < 6; ++i) {
    const std::string code = sources[i];
    cases.push_back({names[i], 4, [i](CMainDlg& d) { return Source(d).Button(i); },
                     [code](const panelsim::PanelState& p) { return p.source == code; }});
  }
  cases.push_back({"Ungroup", 4, [](CMainDlg& d) { return Source(d).Button(6); }, nullptr});
  const char* modes[] = {"VGA", "WVGA", "XGA", "WXGA"};
  for (int i = 0; i < 4; ++i) cases.push_back({modes[i], 4, [i](CMainDlg& d) { return Source(d).Button(7 + i); }, nullptr});
  cases.push_back({"Reset", 6, [](CMainDlg& d) { return Advanced(d).Button(0); }, nullptr});
  // Test patterns red, green, blue, white and screen: indexes 4 to 8.
  const char* colours[] = {"Red", "Green", "Blue", "White", "Screen"};
  for (int i = 0; i < 5; ++i)
    cases.push_back({colours[i], 6, [i](CMainDlg& d) { return Advanced(d).Button(1 + i); },
                     [i](const panelsim::PanelState& p) { return p.testPattern == 4 + i; }});
  cases.push_back({"Synchronize", 6, [](CMainDlg& d) { return Advanced(d).Button(6); }, nullptr});
  return cases;
}

TEST_F(HandheldInteraction, EveryControlOfEveryPage) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndSelect());
  auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
  wxWindow* connectButton = connect->FindWindow(CPPGConnect::IDC_CONNECT);

  // A drag across the grid selects both panels.
  CHandheldPage* grid = dlg->Page(1);
  const wxSize g = grid->GetClientSize();
  Drag(grid, wxPoint(g.x / 4, g.y / 2), wxPoint(3 * g.x / 4, g.y / 2));
  ASSERT_EQ(dlg->Console().Model().selection.size(), 2u);
  Save(Shot(dlg), "palmconsole-walk-grid.png");

  // Every tab shows its page.
  for (int tab = 0; tab < 7; ++tab) {
    ClickTab(tab);
    EXPECT_EQ(ShownTab(), tab);
    EXPECT_TRUE(dlg->Page(tab)->IsShown()) << tab;
  }
  // Info with two panels selected: the console's defaults.
  ClickTab(3);
  EXPECT_EQ(static_cast<CPPGPanelInfo*>(dlg->Page(3))->Field(0)->GetValue(), "unknown");

  // The soft keys: Power Off, then Power On, Refresh, and About.
  SoftKeyCommand(1, 2, 3);
  EXPECT_TRUE(Panels([](const panelsim::PanelState& p) { return !p.power; }));
  SoftKeyCommand(1, 1, 3);
  EXPECT_TRUE(Panels([](const panelsim::PanelState& p) { return p.power; }));
  SoftKeyCommand(1, 0, 3);
  EXPECT_EQ(ShownTab(), 3);
  wxTimer about;
  bool aboutShown = false;
  about.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* box = dynamic_cast<CAboutDlg*>(w); box && box->IsModal()) {
        aboutShown = true;
        ClickCentre(box->FindWindow(wxID_OK));
        return;
      }
    about.StartOnce(100);
  });
  about.StartOnce(300);
  SoftKeyCommand(0, 0, 2);
  EXPECT_TRUE(aboutShown);

  // The console learns from the service that the panels are on; the
  // handheld from the console when Picture is shown again.
  auto* picture = static_cast<CPPGPicture*>(dlg->Page(2));
  WaitFor([&] {
    ClickTab(1);
    ClickTab(2);
    return picture->Edit(0).edit->IsEnabled();
  });

  // Every button of Source and Advanced.
  for (const ButtonCase& c : Buttons()) {
    SCOPED_TRACE(c.name);
    ClickTab(c.page);
    wxWindow* button = c.button(*dlg);
    ASSERT_TRUE(button->IsEnabled());
    ClickCentre(button);
    if (c.panel) {
      EXPECT_TRUE(Panels(c.panel));
    }
    EXPECT_TRUE(dlg->Console().IsConnected());
  }

  // PC again, a graphics source with tracking: Picture shown until the
  // handheld's wall has it.
  ClickTab(4);
  ClickCentre(Source(*dlg).Button(1));
  WaitFor([&] {
    ClickTab(1);
    ClickTab(2);
    return dlg->Console().Model().GetPanel(0, 0)->source == 25 && dlg->Console().Model().GetPanel(0, 1)->source == 25;
  });

  // The wheel over each value edit's arrows and over the edit itself: the
  // arrows, the edit and the value both panels got always agree.  The
  // picture values are the panels' graphics block; tracking values go out
  // as value + 127.
  const auto walkEdits = [&](int page, int count, const std::function<int(const panelsim::PanelState&, int)>& sent) {
    ClickTab(page);
    for (int item = 0; item < count; ++item) {
      ValueEdit& e = page == 2 ? picture->Edit(item) : static_cast<CPPGTracking*>(dlg->Page(5))->Edit(item);
      SCOPED_TRACE(e.label->GetLabel().utf8_str().data());
      EXPECT_TRUE(e.edit->IsEnabled());
      if (!e.edit->IsEnabled()) return;
      for (const auto& [over, button] : {std::pair<wxWindow*, unsigned>{e.spin, kWheelUp}, {e.edit, kWheelUp},
                                         {e.spin, kWheelDown}, {e.edit, kWheelUp}}) {
        const int before = e.spin->GetValue();
        ClickCentre(over, button);
        const int now = e.spin->GetValue();
        EXPECT_EQ(now, before + (button == kWheelUp ? 1 : -1));
        EXPECT_EQ(e.edit->GetValue(), wxString::Format("%d", now));
        if (now != before) {
          EXPECT_TRUE(Panels([&](const panelsim::PanelState& p) { return sent(p, item) == now; }));
        }
      }
    }
  };
  walkEdits(2, 5, [](const panelsim::PanelState& p, int item) { return int(p.graphics[item]); });
  Save(Shot(dlg), "palmconsole-walk-picture.png");
  walkEdits(5, 4, [](const panelsim::PanelState& p, int item) { return int(static_cast<signed char>(p.tracking[item] - 127)); });

  // Tracking's Auto, Global Offset and the position arrows.
  auto* tracking = static_cast<CPPGTracking*>(dlg->Page(5));
  ClearFrames();
  ClickCentre(tracking->FindWindow(CPPGTracking::IDC_AUTO));
  EXPECT_TRUE(Reached("5261"));  // automatic tracking
  // PC panels: the arrows follow the check box.
  const bool checked = tracking->GlobalOffset()->GetValue();
  ClickCentre(tracking->GlobalOffset());
  EXPECT_NE(tracking->GlobalOffset()->GetValue(), checked);
  EXPECT_EQ(tracking->Position(0)->IsEnabled(), !checked);
  if (checked) ClickCentre(tracking->GlobalOffset());
  EXPECT_TRUE(tracking->GlobalOffset()->GetValue());
  for (int i = 0; i < 5; ++i) ClickCentre(tracking->Position(i));
  Save(Shot(dlg), "palmconsole-walk-tracking.png");

  // Disconnect: the page's button, then nothing is enabled on the pages.
  ClickTab(0);
  ClickCentre(connectButton);
  EXPECT_FALSE(dlg->Console().IsConnected());
  ClickTab(4);
  EXPECT_FALSE(Source(*dlg).Button(0)->IsEnabled());
  EXPECT_TRUE(messages.empty()) << messages.front().utf8_str().data();
}

// --- A peer that hangs or goes ----------------------------------------------------------

// How a peer is lost while the handheld is attached, and what the handheld
// then says.
struct PeerLoss {
  const char* name;
  std::function<void(relaytestutil::RelayProcess&)> lose;
  const char* message;
  bool callWaits;  // the call waits for the bound of a call
};

class HandheldPeerLoss : public HandheldInteraction, public ::testing::WithParamInterface<PeerLoss> {};

// Power Off from the soft keys after the peer is lost.  A call that waits
// shows it: its menu gone from the screen, a line naming the command in the
// soft keys' place.  The call ends (a hung relay at the bound of a call, set
// short here), the handheld says once which peer it lost, and it is no
// longer connected.
TEST_P(HandheldPeerLoss, ThePowerCommandEndsAndSaysWhichPeerIsLost) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndSelect());
  dlg->Console().SetCallTimeout(3000);
  GetParam().lose(relay);
  wxString line;
  bool menuGone = false;
  wxTimer during;
  during.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!dlg->WaitingLine()->IsShown()) {
      during.StartOnce(20);
      return;
    }
    line = dlg->WaitingLine()->GetLabel();
    wxMenu* open = dlg->OpenSoftKeyMenu();
    menuGone = !open || windowtest::MenuOnScreen(*open).IsEmpty();
  });
  during.StartOnce(20);
  SoftKeyCommand(1, 2, 3);  // Power Off
  during.Stop();
  EXPECT_EQ(messages, std::vector<wxString>{GetParam().message});
  EXPECT_FALSE(dlg->Console().IsConnected());
  EXPECT_FALSE(dlg->WaitingLine()->IsShown());
  if (GetParam().callWaits) {
    EXPECT_EQ(line, "Waiting: Power Off");
    EXPECT_TRUE(menuGone);
  }
  Save(Shot(dlg), std::string("palmconsole-lost-") + GetParam().name + ".png");
  relay.Resume();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandheldPeerLoss,
    ::testing::Values(
        // Stopped: the kernel still answers TCP keep-alive for it.
        PeerLoss{"StoppedRelay", [](relaytestutil::RelayProcess& relay) { relay.Pause(); },
                 "Fail to connect to server", true},
        PeerLoss{"KilledConsole",
                 [](relaytestutil::RelayProcess&) {
                   for (pid_t pid : wallsvc::testsupport::FindProgramPids("wallconsole")) ::kill(pid, SIGKILL);
                   EXPECT_TRUE(WaitFor([] { return wallsvc::testsupport::FindProgramPids("wallconsole").empty(); }));
                 },
                 "Connection to the console was lost", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palmconsole
