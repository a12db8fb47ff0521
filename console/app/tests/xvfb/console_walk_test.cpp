// The console under the operator's mouse: one walk, on the real frame
// attached to a real wallsvc with a 4 x 4 wall of simulated generation-3
// panels, over every tab and arrow of the adjustment sheet, the wheel over
// every slider and up-down, every button, radio button and check box of the
// pages, the quick-command bar and the toolbars, and the radio buttons and
// check boxes of the dialogs and wizards they open.  Every step is a click
// or a turn of the wheel through the X server (XTEST); then the walk waits
// for what the window shows and what reached the panels' lines.  Two panels
// are selected: (0, 0) and (0, 1), address 1 on lines 0 and 1.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>
#include <wx/toolbar.h>

#include "config_list_dialog.h"
#include "console_ids.h"
#include "console_rig.h"
#include "gui_harness.h"
#include "mainframe.h"
#include "quickbar.h"
#include "wallpages/adjust_sheet.h"
#include "wallpages/dialogs.h"
#include "wallpages/settings_dialogs.h"
#include "wallviews/childview.h"
#include "vwtest.h"
#include "wexa/cmdids.h"
#include "wizards/ab_wizard.h"
#include "wizards/wb_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

namespace {

using wexatest::Click;
using wexatest::WaitFor;

// A byte on the line: two characters, '0' plus its high and its low nibble.
std::string Digits(BYTE b) { return {char('0' + (b >> 4)), char('0' + (b & 15))}; }

// Generation-3 codes of the panel commands the walk sends (the code table
// of the panel protocol); a command without a generation-3 code goes out
// with four zero bytes in its place.
const std::string kNoCode(4, '\0');
std::string Generation3Code(LONG command) {
  static const std::map<LONG, std::string> codes = {
      {4, "5235"},  {5, "5236"},  {6, "5237"},  {7, "5238"},  {8, "5239"},  {30, "4761"}, {31, "4762"},
      {32, "4763"}, {33, "4764"}, {34, "4765"}, {35, "4741"}, {36, "4742"}, {37, "4743"}, {38, "4745"},
      {39, "4746"}, {40, "4747"}, {74, "5246"}, {75, "5250"}, {76, "524<"}, {77, "5258"}};
  const auto it = codes.find(command);
  return it == codes.end() ? kNoCode : it->second;
}

// The command of item k of a value page (graphics codes: the panels show
// PC), as the adjustment pages' tables give them.
LONG ItemCommand(AdjustPage page, int k) {
  switch (page) {
    case AdjustPage::kPicture: return 30 + k;
    case AdjustPage::kWhiteBalance: return 35 + k;
    case AdjustPage::kVideo: return k < 6 ? 45 + k : 66 + (k - 6);
    case AdjustPage::kTrack: return k < 4 ? 74 + k : -1;
  }
  return -1;
}

class ConsoleWalk : public consoletest::ConsoleRig {
 protected:
  void SetUp() override {
    previousLog_ = wxLog::SetActiveTarget(new wexatest::TestLog);
    StartRig([](int, int) { return true; });
  }
  void TearDown() override {
    ConsoleRig::TearDown();
    delete wxLog::SetActiveTarget(previousLog_);
  }

  CClientDoc& Doc() { return frame->Doc(); }
  _OnePanelInfo3& Panel(DWORD col) { return *Doc().m_panels.GetPanel(0, col); }
  panelsim::PanelState Sim(int line) { return lines.sim(line).panel(1); }
  void ClearFrames() { lines.clearFrames(2); }
  // Both selected panels' lines received "6;4=01" + code + tail.
  bool LinesGot(const std::string& code, const std::string& tail) { return lines.linesGot("6;4=01" + code + tail, 2); }
  wxString StatusText() { return wexaToWx(Doc().StatusText()); }
  // The frame takes clicks again: no wait window in front of it.
  bool Settled() { return WaitFor([&] { return !frame->WaitWindowShown(); }, 20000); }
  CPDlgSheet& Sheet() { return *dynamic_cast<CPDlgSheet*>(wxWindow::FindWindowById(12320, frame)); }
  wxWindow* Quick(UINT id) { return frame->QuickBar()->Control(id); }
  // Selects (0, 0) and (0, 1) with the mouse: a click and a Shift+click.
  bool SelectTwo() {
    CChildView* view = frame->View();
    const auto centre = [&](GridCell c) {
      const wxRect r = view->CellRect(c);
      return view->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    };
    return wexatest::ClickAt(centre({0, 0})) && wexatest::ClickAt(centre({0, 1}), {XK_Shift_L}) &&
           WaitFor([&] { return Doc().m_panels.GetSelectionCount() == 2; }, 3000);
  }
  // The screen point in the middle of a toolbar's button, where the toolkit
  // has placed it (its n-th item is the bar's n-th tool, separators
  // included).
  static wxPoint ToolPoint(wxToolBar* bar, UINT command) {
    struct Allocation {
      int x, y, width, height;
    };
    using NthItem = void* (*)(void*, int);
    using Translate = int (*)(void*, void*, int, int, int*, int*);
    using GetAllocation = void (*)(void*, Allocation*);
    static const auto nth = reinterpret_cast<NthItem>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_nth_item"));
    static const auto translate = reinterpret_cast<Translate>(dlsym(RTLD_DEFAULT, "gtk_widget_translate_coordinates"));
    static const auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    const int pos = bar->GetToolPos(wexaCommandToWx(command));
    if (!nth || !translate || !allocation || pos < 0) return wxDefaultPosition;
    void* item = nth(bar->GTKGetToolbar(), pos);
    if (!item) return wxDefaultPosition;
    Allocation a{};
    allocation(item, &a);
    int x = 0, y = 0;
    if (!translate(item, bar->GTKGetToolbar(), a.width / 2, a.height / 2, &x, &y)) return wxDefaultPosition;
    return bar->GetScreenPosition() + wxPoint(x, y);
  }

  struct Step {
    std::string what;
    std::function<bool()> act;   // the clicks; false when a control could not be clicked
    std::function<bool()> done;  // what the window and the lines show then
    int waitMs = 15000;
  };
  void Walk(const std::vector<Step>& steps) {
    // A modal window that a step leaves up would stop the walk for good: it
    // is closed after a while, as a failure.
    wxTimer guard;
    std::string current;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxDialog* d : std::vector<wxDialog*>(consoletest::ModalDialogs::Up())) {
        ADD_FAILURE() << current << ": \"" << consoletest::TitleOf(*d).utf8_string() << "\" stays up";
        d->EndModal(wxID_CANCEL);
      }
    });
    for (const Step& s : steps) {
      current = s.what;
      guard.StartOnce(s.waitMs + 30000);
      ASSERT_TRUE(Settled()) << s.what << ": the wait window stays up";
      ClearFrames();
      if (!s.act()) {
        ADD_FAILURE() << s.what << ": not clickable";
        continue;
      }
      EXPECT_TRUE(WaitFor(s.done, s.waitMs)) << s.what << " (status \"" << StatusText().utf8_string() << "\")";
    }
  }

  wxLog* previousLog_ = nullptr;
};

TEST_F(ConsoleWalk, EveryControlDoesWhatItShows) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = Doc();
  doc.m_settings.powerOnInterval = 1000;
  ASSERT_TRUE(WaitFor([&] { return Panel(0).state == 2 && Panel(1).state == 2; }, 60000));
  ASSERT_TRUE(SelectTwo());
  CPDlgSheet& sheet = Sheet();
  const auto bothPanels = [&](const std::function<bool(const _OnePanelInfo3&)>& f) { return f(Panel(0)) && f(Panel(1)); };
  std::vector<Step> steps;

  // ---- the quick-command bar ----
  // Sources: a multi-screen command with the source's sub-code.
  const struct {
    UINT radio;
    WORD code;
    const char* sub;
  } sources[] = {{IDC_SOURCE_DVI, 24, "69"}, {IDC_SOURCE_DVD, 27, "64"},   {IDC_SOURCE_SVIDEO, 28, "73"},
                 {IDC_SOURCE_DTV, 26, "74"}, {IDC_SOURCE_VIDEO, 29, "76"}, {IDC_SOURCE_PC, 25, "70"}};
  for (const auto& src : sources)
    steps.push_back({"quick bar source " + std::string(src.sub), [&, src] { return Click(Quick(src.radio)); },
                     [&, src] {
                       return Sim(0).source == src.sub && Sim(1).source == src.sub &&
                              bothPanels([&](const _OnePanelInfo3& p) { return p.source == src.code; }) &&
                              static_cast<wxRadioButton*>(Quick(src.radio))->GetValue();
                     }});
  // Modes: generation 3 has no mode codes: the frame goes out without one.
  for (UINT radio : {IDC_MODE_VGA, IDC_MODE_WVGA, IDC_MODE_XGA, IDC_MODE_WXGA})
    steps.push_back({"quick bar mode " + std::to_string(radio), [&, radio] { return Click(Quick(radio)); },
                     [&, radio] {
                       return LinesGot(kNoCode, "") && static_cast<wxRadioButton*>(Quick(radio))->GetValue() &&
                              bothPanels([&](const _OnePanelInfo3& p) { return p.mode == LONG(15 + radio - IDC_MODE_VGA); });
                     }});
  steps.push_back({"quick bar Off", [&] { return Click(Quick(IDC_POWER_OFF)); },
                   [&] {
                     return !Sim(0).power && !Sim(1).power && LinesGot("5266", "") &&
                            !Quick(IDC_POWER_OFF)->IsEnabled() && Quick(IDC_POWER_ON)->IsEnabled();
                   }});
  steps.push_back({"quick bar On", [&] { return Click(Quick(IDC_POWER_ON)); },
                   [&] {
                     // On, and the grid shows it from the service's report.
                     return Sim(0).power && Sim(1).power && LinesGot("526>", "") &&
                            bothPanels([](const _OnePanelInfo3& p) { return p.state == 2; });
                   },
                   90000});
  const auto enabled = [&](bool on) {
    return bothPanels([on](const _OnePanelInfo3& p) { return bool(p.flags & wallmodel::kFlagEnabled) == on; });
  };
  // Enabling is an offline edit: attached, the box takes no click.
  steps.push_back({"quick bar Enable while attached", [&] { return Click(Quick(IDC_ENABLE)); },
                   [&] { return !Quick(IDC_ENABLE)->IsEnabled() && enabled(true); }});
  // Group: the multiscale group dialog, each of its sources clicked, then
  // OK with PC.
  steps.push_back({"quick bar Group",
                   [&] {
                     consoletest::WhenModal("Multiscale group", [&](wxDialog& d) {
                       for (int id : {1101, 1102, 1104, 1105, 1106, 1103}) {
                         auto* radio = dynamic_cast<wxRadioButton*>(d.FindWindow(id));
                         EXPECT_TRUE(radio && Click(radio) && WaitFor([&] { return radio->GetValue(); }, 3000)) << id;
                       }
                       Click(d.FindWindow(wxID_OK));
                     });
                     return Click(Quick(IDC_GROUP));
                   },
                   [&] {
                     return LinesGot("4=73", "") && Sim(0).source == "70" &&
                            bothPanels([](const _OnePanelInfo3& p) { return p.multiscaleGroup != 0; });
                   }});
  steps.push_back({"quick bar Ungroup", [&] { return Click(Quick(IDC_UNGROUP)); },
                   [&] {
                     return LinesGot("4=73", "") &&
                            bothPanels([](const _OnePanelInfo3& p) { return p.multiscaleGroup == 0; });
                   }});

  // ---- the adjustment sheet: tabs and arrows ----
  for (size_t page : {1u, 2u, 3u, 4u, 0u})
    steps.push_back({"tab " + std::to_string(page), [&, page] { return wexatest::ClickTab(&sheet, page); },
                     [&, page] { return sheet.GetSelection() == int(page) && sheet.GetPage(page)->IsShownOnScreen(); }});
  const auto arrow = [&](bool right) {
    const wxPoint tab = wexatest::TabPoint(&sheet, size_t(sheet.GetSelection()));
    const int x = right ? sheet.GetSize().x - 6 : 6;
    return tab != wxDefaultPosition && wexatest::ClickAt(wxPoint(sheet.GetScreenPosition().x + x, tab.y));
  };
  steps.push_back({"right arrow", [&] { return arrow(true); },
                   [&] { return sheet.GetSelection() == 1 && sheet.GetPage(1)->IsShownOnScreen(); }});
  steps.push_back({"left arrow", [&] { return arrow(false); },
                   [&] { return sheet.GetSelection() == 0 && sheet.GetPage(0)->IsShownOnScreen(); }});

  // ---- the wheel over every slider and up-down of the value pages ----
  CValuePage* pages[] = {&sheet.Picture(), &sheet.WhiteBalance(), &sheet.Video(), &sheet.Track()};
  for (size_t p = 0; p < std::size(pages); ++p) {
    CValuePage& page = *pages[p];
    steps.push_back({"tab of " + std::to_string(p), [&, p] { return wexatest::ClickTab(&sheet, p); },
                     [&page] { return page.IsShownOnScreen(); }});
    for (int k = 0; k < page.Presenter().Count(); ++k) {
      if (!page.Slider(k)->IsShown()) continue;  // the hidden "Csc" and "Bias"
      const AdjustItem& item = page.Presenter().Items()[size_t(k)];
      const LONG command = ItemCommand(page.Presenter().Page(), k);
      for (const bool slider : {true, false}) {
        auto want = std::make_shared<LONG>(0);
        wxWindow* over = slider ? static_cast<wxWindow*>(page.Slider(k)) : page.UpDown(k);
        const int notches = slider ? 1 : -1;
        steps.push_back(
            {CString(item.label).utf8() + " of page " + std::to_string(p) + (slider ? ", slider" : ", up-down"),
             [&, over, notches, want, k, item] {
               *want = std::clamp<LONG>(page.Slider(k)->GetValue() + notches, item.min, item.max);
               return wexatest::ScrollIntoView(over) && wexatest::MoveMouse(over->GetScreenRect().GetPosition() +
                                                                             over->GetSize() / 2) &&
                      wexatest::TurnWheel(notches);
             },
             [&, want, k, command] {
               if (page.Slider(k)->GetValue() != *want || page.Edit(k)->GetValue() != wxString::Format("%d", int(*want)))
                 return false;
               // What went to the panels: the value (tracking values are
               // sent with 127 added), or the window size, which generation 3
               // does not have.
               if (command < 0) return StatusText().StartsWith("2 of 2 commands failed: Not implemented");
               const BYTE sent = BYTE(command >= 74 ? *want + 127 : *want);
               if (!LinesGot(Generation3Code(command), Digits(sent))) return false;
               if (command >= 30 && command <= 40) return Sim(0).graphics[command - 30] == sent;
               if (command >= 74) return Sim(0).tracking[command - 74] == sent;
               return true;
             }});
      }
    }
  }

  // ---- the tracking page's buttons and check box ----
  steps.push_back({"Auto", [&] { return Click(sheet.Track().FindWindow(wxWindowID(kTrackAutoId))); },
                   [&] { return LinesGot("5261", ""); }, 30000});
  for (const PositionButton& b : kPositionButtons)
    steps.push_back({"position " + std::to_string(b.code), [&, b] { return Click(sheet.Track().FindWindow(wxWindowID(b.id))); },
                     [&] { return StatusText() == "2 of 2 commands failed: Not implemented (0x80004001)"; }});
  steps.push_back({"Global Offset", [&] { return Click(sheet.Track().FindWindow(wxWindowID(kTrackGlobalOffsetId))); },
                   [&] {
                     return static_cast<wxCheckBox*>(sheet.Track().FindWindow(wxWindowID(kTrackGlobalOffsetId)))->GetValue() &&
                            StatusText() == "2 of 2 commands failed: Not implemented (0x80004001)";
                   }});

  // ---- the Additional page: patterns and buttons ----
  steps.push_back({"tab Additional", [&] { return wexatest::ClickTab(&sheet, 4); },
                   [&] { return sheet.Test().IsShownOnScreen(); }});
  for (const PatternRadio& r : PatternRadios())
    steps.push_back({"pattern " + CString(r.label).utf8(), [&, r] { return Click(sheet.Test().FindWindow(wxWindowID(r.id))); },
                     [&, r] {
                       if (!static_cast<wxRadioButton*>(sheet.Test().FindWindow(wxWindowID(r.id)))->GetValue()) return false;
                       // Generation 3 has neither the custom colour nor the
                       // patterns past "Screen": the service refuses them and
                       // the status says so.
                       if (r.code > 8)
                         return StatusText() == "2 of 2 commands failed: Not implemented (0x80004001)" &&
                                sheet.Test().FindWindow(wxWindowID(kTestColourStatic))->IsEnabled() ==
                                    (r.code == kCustomPattern);
                       return LinesGot(Generation3Code(r.code), "") &&
                              bothPanels([&](const _OnePanelInfo3& p) { return p.pattern == r.code; });
                     }});
  const int resets = Sim(0).resets;
  steps.push_back({"Reset", [&] { return Click(sheet.Test().FindWindow(wxWindowID(kTestReset))); },
                   [&] { return LinesGot("5272", "") && LinesGot("5252", "") && Sim(0).resets > resets; }});
  for (UINT button : {kTestLoad, kTestSave})
    steps.push_back({"factory " + std::to_string(button), [&, button] { return Click(sheet.Test().FindWindow(wxWindowID(button))); },
                     [&] { return LinesGot(kNoCode, ""); }});
  wxWindow* syncWindow = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetLabel() == "Synchronizing . . .") syncWindow = w;
  ASSERT_NE(syncWindow, nullptr);
  steps.push_back({"Get", [&] { return Click(sheet.Test().FindWindow(wxWindowID(kTestGet))); },
                   [&] { return !frame->Connection().SyncRunning() && !syncWindow->IsShown(); }, 60000});
  steps.push_back({"Send, then its Cancel",
                   [&] {
                     return Click(sheet.Test().FindWindow(wxWindowID(kTestSend))) &&
                            WaitFor([&] { return syncWindow->IsShownOnScreen(); }, 20000) &&
                            Click(syncWindow->FindWindow(kSyncCancelId));
                   },
                   [&] { return !frame->Connection().SyncRunning() && !syncWindow->IsShown(); }, 60000});

  // ---- the dialogs and wizards: their radio buttons and check boxes ----
  // Clicks a control of a dialog and waits for `shows`; false when the
  // control is missing or the dialog does not follow.
  const auto clickIn = [](wxDialog& d, int id, const std::function<bool()>& shows) {
    wxWindow* w = d.FindWindow(id);
    const bool ok = w && Click(w) && WaitFor(shows, 3000);
    EXPECT_TRUE(ok) << d.GetTitle().utf8_string() << ": control " << id;
    return ok;
  };
  const auto checked = [](wxDialog& d, int id) {
    auto* box = dynamic_cast<wxCheckBox*>(d.FindWindow(id));
    if (box) return box->GetValue();
    auto* radio = dynamic_cast<wxRadioButton*>(d.FindWindow(id));
    return radio && radio->GetValue();
  };
  // Every check box clicked twice: off and on again (or on and off).
  const auto toggleTwice = [&](wxDialog& d, int id) {
    const bool was = checked(d, id);
    clickIn(d, id, [&] { return checked(d, id) != was; });
    clickIn(d, id, [&] { return checked(d, id) == was; });
  };
  auto dialogDone = std::make_shared<bool>(false);
  const auto dialogStep = [&](const std::string& what, const wxString& title, std::function<void(wxDialog&)> inside,
                              std::function<bool()> open, std::function<bool()> after) {
    steps.push_back({what,
                     [=, &steps] {
                       *dialogDone = false;
                       consoletest::WhenModal(title, [=](wxDialog& d) {
                         inside(d);
                         *dialogDone = true;
                       });
                       return open();
                     },
                     [=] { return *dialogDone && after(); }});
  };
  const ClientSettings settingsBefore = doc.m_settings;
  dialogStep("client settings", "Client Settings",
             [&](wxDialog& d) {
               // Unchecking "Auto request panel data" asks first: No keeps it.
               if (auto* local = dynamic_cast<LocalSettingsDialog*>(&d)) local->askAutoRequest = [] { return false; };
               for (int id : {int(kAntiBurnReminderBox), int(kAutoFillIdBox)}) toggleTwice(d, id);
               clickIn(d, kAutoRequestBox, [&] { return checked(d, kAutoRequestBox); });
               Click(d.FindWindow(wxID_CANCEL));
             },
             [&] { return wexaSendCommand(frame, ID_CLIENT_SETTINGS), true; },
             [&] { return doc.m_settings.autoRequestData == settingsBefore.autoRequestData; });
  const auto toolbar = [&](UINT command) {
    for (UINT bar : {ID_BAR_SECOND, ID_BAR_STANDARD}) {
      auto* tb = dynamic_cast<wxToolBar*>(frame->GetControlBar(bar));
      if (!tb || !tb->IsShownOnScreen()) continue;
      const wxPoint at = ToolPoint(tb, command);
      if (at != wxDefaultPosition) return wexatest::ClickAt(at);
    }
    return false;
  };
  dialogStep("service settings", "PDP Service settings",
             [&](wxDialog& d) {
               auto* passive = static_cast<wxTextCtrl*>(d.FindWindow(1014));
               clickIn(d, kPassiveBox, [&] { return !checked(d, kPassiveBox) && passive->GetValue() == "2147483647"; });
               EXPECT_FALSE(passive->IsEnabled());
               clickIn(d, kPassiveBox, [&] { return checked(d, kPassiveBox) && passive->GetValue() == "15000"; });
               EXPECT_TRUE(passive->IsEnabled());
               Click(d.FindWindow(wxID_CANCEL));
             },
             [&] { return toolbar(ID_SERVICE_SETTINGS); }, [] { return true; });
  dialogStep("panel properties", "Panel properties", [&](wxDialog& d) { Click(d.FindWindow(wxID_CANCEL)); },
             [&] { return toolbar(ID_PANEL_PROPERTIES); }, [] { return true; });
  dialogStep("about", "About Wall Console", [&](wxDialog& d) { Click(d.FindWindow(wxID_OK)); },
             [&] { return toolbar(ID_APP_ABOUT); }, [] { return true; });
  dialogStep("anti-burn wizard", "AntiBurn Wizard",
             [&](wxDialog& d) {
               const auto enabled = [&](int id) { return d.FindWindow(id)->IsEnabled(); };
               clickIn(d, IDC_AB_MANUAL, [&] { return checked(d, IDC_AB_MANUAL) && enabled(IDC_AB_RED); });
               // A colour's minutes go with its box.
               for (int colour = IDC_AB_RED; colour < IDC_AB_RED + 4; ++colour) {
                 clickIn(d, colour, [&] { return !checked(d, colour) && !enabled(colour + 4); });
                 clickIn(d, colour, [&] { return checked(d, colour) && enabled(colour + 4); });
               }
               clickIn(d, IDC_AB_AUTOMATIC, [&] { return checked(d, IDC_AB_AUTOMATIC) && !enabled(IDC_AB_RED); });
               toggleTwice(d, IDC_AB_SHUTDOWN);
               Click(d.FindWindow(wxID_CANCEL));
             },
             [&] { return wexaSendCommand(frame, ID_ANTIBURN_WIZARD), true; },
             [&] { return doc.m_panels.GetSelectionCount() == 16; });
  steps.push_back({"two panels selected again", [&] { return SelectTwo(); }, [] { return true; }});
  dialogStep("white-balance wizard", "White Balance Adjustment Wizard",
             [&](wxDialog& d) {
               // The analyser measures DVI, PC and DTV; the other signals
               // take no click.
               for (int id : {IDC_WB_PC, IDC_WB_DTV, IDC_WB_DVI}) clickIn(d, id, [&] { return checked(d, id); });
               for (int id : {IDC_WB_DVD, IDC_WB_SVIDEO, IDC_WB_VIDEO}) EXPECT_FALSE(d.FindWindow(id)->IsEnabled());
               const auto enabled = [&](int id) { return d.FindWindow(id)->IsEnabled(); };
               clickIn(d, IDC_WB_CUSTOM, [&] { return enabled(IDC_WB_X) && !enabled(IDC_WB_SLIDER); });
               clickIn(d, IDC_WB_TEMPERATURE, [&] { return !enabled(IDC_WB_X) && enabled(IDC_WB_SLIDER); });
               Click(d.FindWindow(wxID_CANCEL));
             },
             [&] { return wexaSendCommand(frame, ID_WHITE_BALANCE_WIZARD), true; }, [] { return true; });

  // ---- the toolbar of the attached console ----
  steps.push_back({"toolbar Copy", [&] { return toolbar(ID_EDIT_COPY); }, [] { return WxPanelClipboard().HasPanels(); }});
  steps.push_back({"toolbar Power off", [&] { return toolbar(ID_POWER); },
                   [&] { return !Sim(0).power && !Sim(1).power && LinesGot("5266", ""); }});
  steps.push_back({"toolbar Power on", [&] { return toolbar(ID_POWER); },
                   [&] { return Sim(0).power && Sim(1).power && LinesGot("526>", ""); }});
  steps.push_back({"toolbar Select all", [&] { return toolbar(ID_SELECT_ALL); },
                   [&] { return doc.m_panels.GetSelectionCount() == 16; }});
  steps.push_back({"two panels selected again", [&] { return SelectTwo(); }, [] { return true; }});
  // The list of configurations: Get of this wall again.
  steps.push_back({"toolbar configurations", [&] { return toolbar(ID_CONFIG_LIST); },
                   [&] { return doc.IsConnected() && CString(doc.m_panels.name.view()) == name; }});
  steps.push_back({"toolbar Disconnect", [&] { return toolbar(ID_DISCONNECT); },
                   [&] { return !doc.IsConnected() && !doc.WallOutdated(); }});

  // ---- the toolbar offline ----
  dialogStep("toolbar Connect, cancelled", "Connection", [&](wxDialog& d) { Click(d.FindWindow(wxID_CANCEL)); },
             [&] { return toolbar(ID_CONNECT); }, [&] { return !doc.IsConnected(); });
  steps.push_back({"two panels selected offline", [&] { return SelectTwo(); }, [] { return true; }});
  // Offline, power changes the wall only.
  // Offline, Power switches the cells' state (off when all were on, else
  // on) and sends nothing.
  auto stateBefore = std::make_shared<LONG>(0);
  steps.push_back({"toolbar Power offline",
                   [&, stateBefore] {
                     *stateBefore = Panel(0).state;
                     return toolbar(ID_POWER);
                   },
                   [&, stateBefore] {
                     const LONG want = *stateBefore == 2 ? 0 : 2;
                     return bothPanels([want](const _OnePanelInfo3& p) { return p.state == want; }) && Sim(0).power;
                   }});
  const CString port = Panel(0).port;
  // Cut takes the panels to the clipboard and leaves their cells disabled.
  steps.push_back({"toolbar Cut", [&] { return toolbar(ID_EDIT_CUT); },
                   [&] { return enabled(false) && WxPanelClipboard().HasPanels(); }});
  // Pasted where the cursor is: on the first panel.
  steps.push_back({"toolbar Paste",
                   [&] {
                     const wxRect cell = frame->View()->CellRect({0, 0});
                     return wexatest::ClickAt(frame->View()->ClientToScreen(cell.GetPosition() + cell.GetSize() / 2)) &&
                            toolbar(ID_EDIT_PASTE);
                   },
                   [&] { return enabled(true) && Panel(0).port == port; }});
  const std::string saved = vwtest::make_temp_dir("walk") + "/walk.xml";
  steps.push_back({"toolbar Save",
                   [&] {
                     doc.SetPathName(saved);
                     return toolbar(ID_FILE_SAVE);
                   },
                   [&] { return std::filesystem::exists(saved) && !doc.IsModified(); }});
  dialogStep("toolbar Open, cancelled", "Open", [&](wxDialog& d) { d.EndModal(wxID_CANCEL); },
             [&] { return toolbar(ID_FILE_OPEN); }, [&] { return doc.GetPathName() == saved; });
  dialogStep("toolbar About offline", "About Wall Console", [&](wxDialog& d) { Click(d.FindWindow(wxID_OK)); },
             [&] { return toolbar(ID_APP_ABOUT); }, [] { return true; });
  steps.push_back({"toolbar New", [&] { return toolbar(ID_FILE_NEW); },
                   [&] { return doc.m_panels.GetRows() == 1 && doc.m_panels.GetCols() == 1; }});
  steps.push_back({"toolbar Connect to the last server", [&] { return toolbar(ID_CONNECT_LAST); },
                   [&] { return doc.IsConnected() && doc.m_panels.GetRows() == 4; }});

  Walk(steps);
}

}  // namespace
