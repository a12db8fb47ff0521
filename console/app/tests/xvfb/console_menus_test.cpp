// The console's menus, status panes, quick bar and windows in the states an
// operator meets: offline, and attached to a real wallsvc with simulated
// panels with no, one and a mixed selection.  Every menu and submenu of the
// frame and the grid's context menu is opened in each state; any wx
// assertion, error or warning fails the test.  Every page and dialog is
// checked at its default size: its visible controls lie apart and inside
// their parents.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "config_list_dialog.h"
#include "console_ids.h"
#include "console_rig.h"
#include "grid_clicks.h"
#include "gui_harness.h"
#include "mainframe.h"
#include "platform/com/objbase.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quickbar.h"
#include "wallconsole/app/app_strings.h"
#include "wallconsole/doc_commands.h"
#include "wallpages/console_pages.h"
#include "wallsvc_rig.h"
#include "wallviews/childview.h"
#include "wexa/cmdids.h"
#include "wexa/menu.h"
#include "wexa/wxconv.h"

namespace {

// Every item of a menu, its submenus included, offered to the frame as the
// toolkit does when the menu opens.
void OpenMenu(wxWindow* frame, wxMenu* menu) {
  wxMenuEvent open(wxEVT_MENU_OPEN, 0, menu);
  open.SetEventObject(menu);
  frame->GetEventHandler()->ProcessEvent(open);
  menu->UpdateUI(frame->GetEventHandler());
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->IsSubMenu()) OpenMenu(frame, item->GetSubMenu());
  wxMenuEvent close(wxEVT_MENU_CLOSE, 0, menu);
  close.SetEventObject(menu);
  frame->GetEventHandler()->ProcessEvent(close);
}

wxMenuItem* Item(CMainFrame* frame, UINT cmd) { return frame->GetMenuBar()->FindItem(wexaCommandToWx(cmd)); }

enum class State { Offline, NoSelection, OneSelected, MixedSelection };

const char* Name(State s) {
  switch (s) {
    case State::Offline: return "offline";
    case State::NoSelection: return "attached, nothing selected";
    case State::OneSelected: return "attached, one panel selected";
    default: return "attached, a mixed selection";
  }
}

class ConsoleStates : public consoletest::ConsoleRig {
 protected:
  void SetUp() override {
    // wx's errors and warnings fail the test (another fixture may have left
    // a log of its own).
    previousLog_ = wxLog::SetActiveTarget(new wexatest::TestLog);
    // Panel (0, 0) is on, the rest of the wall off: a selection of (0, 0)
    // and (0, 1) is mixed.
    StartRig([](int line, int address) { return line == 0 && address == 1; });
  }
  void TearDown() override {
    ConsoleRig::TearDown();
    delete wxLog::SetActiveTarget(previousLog_);
  }
  // Attached, and the panel that is on shows so.
  bool AttachWithPanelOn() {
    return Attach() && wexatest::WaitFor([&] { return frame->Doc().m_panels.GetPanel(0, 0)->state == 2; }, 30000);
  }
  void Enter(State s) {
    if (s == State::Offline) return;
    ASSERT_TRUE(AttachWithPanelOn());
    if (s == State::OneSelected) ClickCell(frame->View(), {0, 0});
    if (s == State::MixedSelection) {
      ClickCell(frame->View(), {0, 0});
      ClickCell(frame->View(), {0, 1}, /*shift=*/false, /*ctrl=*/true);
      // The console's own view of the two: one on, one off.
      frame->Doc().m_panels.GetPanel(0, 0)->state = 2;
      frame->Doc().m_panels.GetPanel(0, 1)->state = 0;
      ASSERT_EQ(frame->Doc().m_panels.selPoweredState(), 2);
    }
    frame->RefreshPages();
    wexatest::Pump();
  }
  // The status panes: no width template, no status text in the first pane,
  // every text whole.
  void ExpectPanesWhole(State s) {
    wxStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < bar->GetFieldsCount(); ++i) {
      const wxString text = bar->GetStatusText(i);
      EXPECT_FALSE(text.Contains("XXXX")) << Name(s) << ": pane " << i;
      EXPECT_FALSE(text.Contains("00000")) << Name(s) << ": pane " << i << " shows " << text.utf8_str().data();
      wxRect field;
      ASSERT_TRUE(bar->GetFieldRect(i, field));
      // The text with the pane's margins, and in the last pane the size grip.
      const int grip = i + 1 == bar->GetFieldsCount() && bar->HasFlag(wxSTB_SIZEGRIP) ? bar->GetClientSize().y : 0;
      EXPECT_LE(text.empty() ? 0 : bar->GetTextExtent(text).x + 8 + grip, field.width)
          << Name(s) << ": pane " << i << " cuts "
                                                          << text.utf8_str().data();
      EXPECT_GE(field.width, 0) << Name(s) << ": pane " << i << " of " << bar->GetFieldsCount();
    }
    EXPECT_FALSE(bar->GetStatusText(0).Contains("Operation")) << Name(s);
  }

  wxLog* previousLog_ = nullptr;
};

class ConsoleInState : public ConsoleStates, public testing::WithParamInterface<State> {};

TEST_P(ConsoleInState, EveryMenuOpensAndTheTogglesShowTheirState) {
  const State s = GetParam();
  Enter(s);
  if (HasFatalFailure()) return;
  // The frame's menus with their submenus, the bars' buttons.
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) OpenMenu(frame, bar->GetMenu(i));
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  // The grid's context menu, as built and as the toolkit shows it: a press
  // of Escape closes it.
  std::unique_ptr<wxMenu> context = frame->CreateContextMenu();
  ASSERT_NE(context, nullptr);
  OpenMenu(frame, context.get());
  wxTimer escape;
  escape.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wexatest::PressKey(XK_Escape); });
  escape.Start(300);
  frame->GridContextMenu(frame->View()->ClientToScreen(frame->View()->CellRect({1, 1}).GetPosition()));
  escape.Stop();
  wexatest::Pump();

  // The toggles are check items; their mark is the selection's state.
  for (UINT cmd : std::initializer_list<UINT>{ID_POWER, ID_AUTO_POWER, ID_TX_ENABLE, ID_APL, ID_STUDIO_MODE, ID_SOURCE_DVI, ID_MODE_VGA}) {
    wxMenuItem* item = Item(frame, cmd);
    ASSERT_NE(item, nullptr) << cmd;
    EXPECT_TRUE(item->IsCheckable()) << Name(s) << ": " << cmd;
  }
  wxMenuItem* power = Item(frame, ID_POWER);
  if (s == State::MixedSelection) {
    // The service's polls may have changed the console's view meanwhile.
    frame->Doc().m_panels.GetPanel(0, 0)->state = 2;
    frame->Doc().m_panels.GetPanel(0, 1)->state = 0;
    wxMenu* menu = nullptr;
    bar->FindItem(power->GetId(), &menu);
    ASSERT_NE(menu, nullptr);
    OpenMenu(frame, menu);
  }
  switch (s) {
    case State::Offline:
    case State::NoSelection:
      EXPECT_FALSE(power->IsEnabled()) << Name(s);
      EXPECT_FALSE(power->IsChecked()) << Name(s);
      break;
    case State::OneSelected:
      EXPECT_TRUE(power->IsEnabled());
      EXPECT_TRUE(power->IsChecked());
      break;
    case State::MixedSelection: {
      EXPECT_FALSE(power->IsChecked());
      // GTK draws the third state as a dash.
      using Get = int (*)(void*);
      if (auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_check_menu_item_get_inconsistent"))) {
        EXPECT_TRUE(get(power->GetMenuItem()));
      }
      break;
    }
  }
  // The quick bar checks no source or mode it cannot stand behind.
  CPDglQuick* quick = frame->QuickBar();
  quick->UpdateState();
  if (s == State::Offline || s == State::NoSelection) {
    for (UINT id = IDC_SOURCE_DVI; id <= IDC_SOURCE_VIDEO; ++id)
      EXPECT_FALSE(static_cast<wxRadioButton*>(quick->Control(id))->GetValue()) << Name(s) << ": " << id;
    for (UINT id = IDC_MODE_VGA; id <= IDC_MODE_WXGA; ++id)
      EXPECT_FALSE(static_cast<wxRadioButton*>(quick->Control(id))->GetValue()) << Name(s) << ": " << id;
  }
  // A status text comes after the first pane.
  frame->Doc().SetStatusText(168);
  ExpectPanesWhole(s);
  if (s != State::Offline) {
    const int text = static_cast<CWEXAStatusBar*>(frame->GetStatusBar())->CommandToIndex(ID_PANE_STATUS_TEXT);
    ASSERT_GT(text, 0);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(text), "Operation completed");
  }
}

// Each state's name, for the test's name.
std::string StateName(const testing::TestParamInfo<State>& info) {
  static const char* const names[] = {"Offline", "NoSelection", "OneSelected", "MixedSelection"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, ConsoleInState,
                         testing::Values(State::Offline, State::NoSelection, State::OneSelected,
                                         State::MixedSelection),
                         StateName);

// The toolbars' buttons show pictures: each its own, and a grey one while
// disabled.
TEST_F(ConsoleStates, EveryToolbarButtonHasAPictureOfItsOwn) {
  for (UINT barId : {ID_BAR_STANDARD, ID_BAR_SECOND}) {
    auto* bar = dynamic_cast<CWEXAToolBarIE*>(frame->GetControlBar(barId));
    ASSERT_NE(bar, nullptr) << barId;
    std::vector<wxImage> seen;
    for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
      const wxToolBarToolBase* tool = bar->GetToolByPos(int(i));
      if (tool->IsSeparator()) continue;
      const UINT cmd = wexaCommandFromWx(tool->GetId());
      const wxImage normal = tool->GetNormalBitmap().ConvertToImage();
      const wxImage disabled = tool->GetDisabledBitmap().ConvertToImage();
      ASSERT_TRUE(normal.IsOk() && disabled.IsOk()) << cmd;
      long drawn = 0, coloured = 0;
      for (int y = 0; y < normal.GetHeight(); ++y)
        for (int x = 0; x < normal.GetWidth(); ++x) {
          const bool opaque = !normal.HasAlpha() || normal.GetAlpha(x, y) > 0;
          const bool masked = normal.GetRed(x, y) == 255 && normal.GetGreen(x, y) == 0 && normal.GetBlue(x, y) == 255;
          if (opaque && !masked) ++drawn;
          const bool dOpaque = !disabled.HasAlpha() || disabled.GetAlpha(x, y) > 0;
          const bool dMasked =
              disabled.GetRed(x, y) == 255 && disabled.GetGreen(x, y) == 0 && disabled.GetBlue(x, y) == 255;
          if (dOpaque && !dMasked &&
              (std::abs(disabled.GetRed(x, y) - disabled.GetGreen(x, y)) > 8 ||
               std::abs(disabled.GetGreen(x, y) - disabled.GetBlue(x, y)) > 8))
            ++coloured;
        }
      EXPECT_GT(drawn, 10) << cmd;
      EXPECT_EQ(coloured, 0) << cmd << ": the disabled picture is grey";
      for (const wxImage& other : seen)
        EXPECT_FALSE(other.GetSize() == normal.GetSize() &&
                     std::equal(other.GetData(), other.GetData() + other.GetWidth() * other.GetHeight() * 3,
                                normal.GetData()))
            << cmd << ": a picture of its own";
      seen.push_back(normal);
    }
  }
}

// Each modal window the console opens: its layout is checked once it shows,
// then it is closed.
class DialogChecker : public wxEventFilter {
 public:
  DialogChecker() { wxEvtHandler::AddFilter(this); }
  ~DialogChecker() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_SHOW) return Event_Skip;
    auto* dlg = wxDynamicCast(event.GetEventObject(), wxDialog);
    if (!dlg || !static_cast<wxShowEvent&>(event).IsShown() || !dlg->IsModal()) return Event_Skip;
    dlg->CallAfter([this, dlg] {
      wexatest::WaitFor([dlg] { return dlg->IsShownOnScreen(); }, 5000);
      wexatest::Pump();
      const std::string title(dlg->GetTitle().utf8_str());
      titles.push_back(title);
      for (const std::string& fault : wexatest::LayoutFaults(dlg)) faults.push_back(title + ": " + fault);
      if (check) check(dlg);
      dlg->EndModal(wxID_CANCEL);
    });
    return Event_Skip;
  }
  std::vector<std::string> titles, faults;
  std::function<void(wxDialog*)> check;
};

TEST_F(ConsoleStates, EveryPageShowsAllItsControlsAtTheDefaultSize) {
  ASSERT_EQ(frame->GetSize(), wxSize(1000, 720));
  ClickCell(frame->View(), {0, 0});
  frame->RefreshPages();
  auto* sheet = dynamic_cast<wxNotebook*>(wxWindow::FindWindowById(12320, frame));
  ASSERT_NE(sheet, nullptr);
  for (size_t page = 0; page < sheet->GetPageCount(); ++page) {
    sheet->SetSelection(page);
    wexatest::WaitFor([&] { return sheet->GetPage(page)->IsShownOnScreen(); });
    wexatest::Pump();
    const std::string caption(sheet->GetPageText(page).utf8_str());
    for (const std::string& fault : wexatest::LayoutFaults(frame)) ADD_FAILURE() << caption << ": " << fault;
    // A page whose controls need more room than the bar gives scrolls.
    wxWindow* p = sheet->GetPage(page);
    if (p->GetSizer() && p->GetSizer()->GetMinSize().y > p->GetClientSize().y) {
      EXPECT_TRUE(p->HasScrollbar(wxVERTICAL)) << caption;
    }
  }
}

TEST_F(ConsoleStates, EveryDialogShowsAllItsControlsAtItsDefaultSize) {
  DialogChecker checker;
  // A mixed selection: four panels on, of two sources.
  _ClientPanelsInfo& wall = frame->Doc().m_panels;
  wall.Resize(2, 2);
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 2; ++c) {
      wall.GetPanel(r, c)->flags |= wallmodel::kFlagEnabled;
      wall.GetPanel(r, c)->state = 2;
      wall.GetPanel(r, c)->source = c == 0 ? 24 : 25;
    }
  frame->UpdateAllViews();
  wexaSendCommand(frame, ID_SELECT_ALL);
  ASSERT_EQ(wall.GetSelectionCount(), 4u);
  checker.check = [](wxDialog* dlg) {
    // The port combo box shows a whole device path.
    if (auto* port = dynamic_cast<wxComboBox*>(dlg->FindWindow(1139))) {
      port->SetValue("/dev/pts/123");
      EXPECT_LT(port->GetTextExtent(port->GetValue()).x + 20, port->GetSize().x);
    }
    // The multiscale group on panels of different sources: no source
    // checked, OK unavailable.
    if (dlg->GetTitle() == "Multiscale group") {
      for (int id = 1101; id <= 1106; ++id) {
        auto* radio = dynamic_cast<wxRadioButton*>(dlg->FindWindow(id));
        ASSERT_NE(radio, nullptr) << id;
        EXPECT_FALSE(radio->GetValue()) << id;
      }
      EXPECT_FALSE(dlg->FindWindow(wxID_OK)->IsEnabled());
    }
  };
  for (UINT cmd : std::initializer_list<UINT>{ID_CONFIG_PROPERTIES, ID_VIDEOWALL_SIZE, ID_PANEL_PROPERTIES, ID_MULTISCALE, ID_CLIENT_SETTINGS,
                   ID_APP_ABOUT})
    wexaSendCommand(frame, cmd);
  EXPECT_TRUE(RunCommandDialog(kQuickGroupCommand, frame, frame->Doc(), frame->Connection()));
  RunDoublingIdDialog(frame, CString(u"Error of doubling"), 1);
  ASSERT_TRUE(Attach());
  wexaSendCommand(frame, ID_SERVICE_SETTINGS);
  // "Select the configuration" with a long date: its columns are whole.
  CConfigListDlg list(frame->Connection(), CString(u"localhost"), false, -1);
  list.entries.push_back({1, CString(u"Demo wall 4x4"), CString(u"Simulated panels"), CString(u"14.12.2026 03:25:51")});
  checker.check = [](wxDialog* dlg) {
    for (wxWindow* child : dlg->GetChildren())
      if (auto* l = dynamic_cast<wxListCtrl*>(child)) {
        int total = 0;
        for (int col = 0; col < l->GetColumnCount(); ++col) {
          total += l->GetColumnWidth(col);
          EXPECT_LE(l->GetTextExtent(l->GetItemText(0, col)).x, l->GetColumnWidth(col)) << col;
        }
        EXPECT_LE(total, l->GetClientSize().x);
      }
  };
  RunConfigListDialog(frame, list);
  std::string shown;
  for (const std::string& t : checker.titles) shown += " \"" + t + "\"";
  EXPECT_EQ(checker.titles.size(), 10u) << shown;
  for (const std::string& fault : checker.faults) ADD_FAILURE() << fault;
}

}  // namespace
