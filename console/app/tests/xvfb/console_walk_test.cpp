// The console under the operator's mouse and keyboard: two walks, on the
// real frame attached to a real wallsvc with a 4 x 4 wall of simulated
// generation-3 panels.  The mouse walk goes over every tab and arrow of the
// adjustment sheet, the wheel over every slider and up-down, every button,
// radio button and check box of the pages, the colour picker's arrow, the
// quick-command bar and the toolbars, the radio buttons and check boxes of
// the dialogs and wizards they open, and the double click on the list of
// configurations.  The keyboard walk goes with Tab and Shift+Tab round every
// page and dialog, with the arrows, typing, Enter and Escape on what it
// reaches.  Every step is a click, a turn of the wheel or a key through the
// X server (XTEST); then the walk waits for what the window shows and what
// reached the panels' lines.  Two panels are selected: (0, 0) and (0, 1),
// address 1 on lines 0 and 1.  No window manager runs: a modal window must
// keep itself over the frame, with the keyboard.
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
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>
#include <wx/toolbar.h>

#include "colouranalyser/analyser_server.h"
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
#include "wexa/colourpicker.h"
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

// A window as a failure names it: its class, id and label.
std::string Name(wxWindow* w) {
  if (!w) return "nothing";
  std::string name = w->GetClassInfo() ? wxString(w->GetClassInfo()->GetClassName()).utf8_string() : "?";
  name += " " + std::to_string(w->GetId());
  if (!w->GetLabel().empty()) name += " \"" + w->GetLabel().utf8_string() + "\"";
  return name;
}

// Where Tab stops in a window, in its tab order: each control it holds
// (group boxes and panels walked into) that is shown, enabled and takes the
// focus from the keyboard; of a group of radio buttons only the checked one,
// since the arrows move inside the group.
void CollectTabStops(wxWindow* holder, std::vector<wxWindow*>& stops) {
  wxRadioButton* groupChecked = nullptr;
  bool inGroup = false;
  const auto endGroup = [&] {
    if (groupChecked) stops.push_back(groupChecked);
    groupChecked = nullptr;
    inGroup = false;
  };
  for (wxWindow* w : holder->GetChildren()) {
    if (w->IsTopLevel() || !w->IsShown()) continue;
    auto* radio = dynamic_cast<wxRadioButton*>(w);
    if (radio && radio->HasFlag(wxRB_GROUP)) endGroup();
    if (radio) {
      inGroup = true;
      if (radio->GetValue() && radio->IsEnabled()) groupChecked = radio;
      continue;
    }
    if (inGroup) endGroup();
    const bool holds = dynamic_cast<wxStaticBox*>(w) || dynamic_cast<wxPanel*>(w);
    if (holds)
      CollectTabStops(w, stops);
    else if (w->IsEnabled() && w->AcceptsFocusFromKeyboard())
      stops.push_back(w);
  }
  endGroup();
}
std::vector<wxWindow*> TabStops(wxWindow* holder) {
  std::vector<wxWindow*> stops;
  CollectTabStops(holder, stops);
  return stops;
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
      // Whatever the panes show, the connection icon stays in its own pane.
      EXPECT_TRUE(IconInItsPane()) << s.what << ": the connection icon lies outside its pane";
    }
  }
  bool IconInItsPane() {
    wxWindow* icon = frame->PaneIconWindow(kPaneConnectionIcon);
    auto* bar = frame->GetStatusBar();
    wxRect pane;
    const int index = static_cast<CWEXAStatusBar*>(bar)->CommandToIndex(kPaneConnectionIcon);
    return icon && index >= 0 && bar->GetFieldRect(index, pane) && pane.Contains(icon->GetRect());
  }

  // Presses Tab (Shift+Tab with `backward`) once for each of `stops`: after
  // each press the focus shows on that stop, and `at` (when given) runs
  // there; its text, when not empty, is a fault.  The faults, one line each;
  // the first stop the focus does not reach ends the round.
  std::vector<std::string> GoRound(const std::vector<wxWindow*>& stops, bool backward,
                                   const std::function<std::string(wxWindow*)>& at = {}) {
    std::vector<std::string> faults;
    for (wxWindow* stop : stops) {
      const std::string key = backward ? "Shift+Tab" : "Tab";
      if (!wexatest::PressKey(XK_Tab, backward ? std::initializer_list<unsigned long>{XK_Shift_L}
                                               : std::initializer_list<unsigned long>{})) {
        faults.push_back("no keyboard");
        break;
      }
      if (!WaitFor([stop] { return wexatest::FocusShown(stop); }, 3000)) {
        wxWindow* focus = wxWindow::FindFocus();
        faults.push_back(key + " to " + Name(stop) + ": the focus " +
                         (focus == stop ? "is on it but does not show" : "is on " + Name(focus)));
        break;
      }
      if (at) {
        const std::string fault = at(stop);
        if (!fault.empty()) faults.push_back(Name(stop) + ": " + fault);
      }
    }
    return faults;
  }
  // A whole round of a window's stops from where the focus is, forward and
  // back, ending where it began.
  std::vector<std::string> GoRoundBothWays(wxWindow* holder) {
    const std::vector<wxWindow*> stops = TabStops(holder);
    const auto focused = [&] {
      return std::find_if(stops.begin(), stops.end(), [](wxWindow* w) { return wexatest::FocusShown(w); });
    };
    // A window just come up may still be placing its first focus.
    WaitFor([&] { return focused() != stops.end(); }, 3000);
    const auto here = focused();
    if (here == stops.end()) return {"the focus is on " + Name(wxWindow::FindFocus()) + ", none of its stops"};
    std::vector<wxWindow*> forward(here + 1, stops.end());
    forward.insert(forward.end(), stops.begin(), here + 1);
    std::vector<wxWindow*> back(forward.rbegin() + 1, forward.rend());
    back.push_back(*here);
    std::vector<std::string> faults = GoRound(forward, false);
    if (faults.empty()) faults = GoRound(back, true);
    return faults;
  }
  // The modal window is on top of the console's windows with the keyboard,
  // transient for `owner`.
  static std::vector<std::string> UpOver(wxDialog& d, wxWindow* owner) {
    std::vector<std::string> faults;
    if (!WaitFor([&] { return wexatest::OnTop(&d) && wexatest::HasKeyboard(&d); }, 5000))
      faults.push_back("not on top with the keyboard");
    if (wexatest::TransientFor(&d) != owner)
      faults.push_back("transient for " + Name(wexatest::TransientFor(&d)) + ", not " + Name(owner));
    return faults;
  }
  static std::string Faults(const std::vector<std::string>& faults) {
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    return all;
  }

  // The keyboard walk, over the adjustment pages or over the dialogs and
  // wizards: two halves, each its own test.
  enum class KeyboardHalf { kPages, kDialogs };
  void WalkByKeyboard(KeyboardHalf half);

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
    if (page.Presenter().Page() == AdjustPage::kVideo) {
      // At the frame's first size the page does not fit: it shows a scroll
      // bar, which takes room of its own, and the wheel over its labels and
      // over the gaps between its group boxes scrolls it.
      const auto top = [&page] {
        int x = 0, y = 0;
        page.GetViewStart(&x, &y);
        return y;
      };
      steps.push_back({"the page's scroll bar", [] { return true; },
                       [&page] {
                         return page.GetVirtualSize().y > page.GetClientSize().y &&
                                page.GetClientSize().x < page.GetSize().x;
                       }});
      const struct {
        const char* over;
        std::function<wxPoint()> at;
      } places[] = {
          {"a label",
           [&page] {
             const wxWindow* slider = page.Slider(0);
             return slider->GetScreenPosition() + wxPoint(-12, slider->GetSize().y / 2);
           }},
          {"the gap between two group boxes",
           [&page] {
             const wxRect gain = page.Slider(0)->GetParent()->GetScreenRect();
             const wxRect offset = page.Slider(3)->GetParent()->GetScreenRect();
             return wxPoint(gain.x + gain.width / 2, (gain.GetBottom() + offset.y) / 2);
           }},
      };
      for (const auto& place : places)
        steps.push_back({std::string("the wheel over ") + place.over + " of the page",
                         [&page, top, at = place.at] {
                           page.Scroll(0, 0);
                           return WaitFor([&] { return top() == 0; }, 2000) && wexatest::MoveMouse(at()) &&
                                  wexatest::TurnWheel(-1);
                         },
                         [top] { return top() > 0; }});
    }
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
  for (const PatternRadio& r : PatternRadios()) {
    if (r.code != kCustomPattern) continue;
    // With "Custom" chosen, a click on the picker's arrow opens its grid, a
    // click on a cell takes that colour ("Orange", row 1, column 1) and sends
    // it, which generation 3 refuses; the arrow opens the grid again.
    steps.push_back({"pattern " + CString(r.label).utf8(),
                     [&, r] { return Click(sheet.Test().FindWindow(wxWindowID(r.id))); },
                     [&] { return sheet.Test().FindWindow(wxWindowID(kTestColourStatic))->IsEnabled(); }});
  }
  const auto picker = [&] { return dynamic_cast<CWEXAColourComboBox*>(sheet.Test().FindWindow(wxWindowID(kTestColourStatic))); };
  const auto pickerArrow = [&] {
    const wxRect r = picker()->GetScreenRect();
    return wexatest::ClickAt(wxPoint(r.GetRight() - 4, r.y + r.height / 2));
  };
  steps.push_back({"colour picker arrow", pickerArrow, [&] { return picker()->GetPlaceHost().IsShownOnScreen(); }});
  steps.push_back({"colour picker cell",
                   [&] {
                     WexaColourPlaceGeometry g;
                     g.m = WexaColourMetrics::FromData();
                     const WEXA_RECT cell = g.CellRect(1, 1);
                     return wexatest::ClickAt(picker()->GetPlace().GetScreenPosition() +
                                              wxPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
                   },
                   [&] {
                     return !picker()->IsPlaceVisible() && picker()->GetColour() == 0x0066FFu &&
                            StatusText() == "2 of 2 commands failed: Not implemented (0x80004001)";
                   }});
  steps.push_back({"colour picker arrow again", pickerArrow, [&] { return picker()->GetPlaceHost().IsShownOnScreen(); }});
  steps.push_back({"colour picker closed by a click beside it",
                   [&] { return wexatest::ClickAt(picker()->GetScreenRect().GetTopLeft() + wxPoint(-20, 4)); },
                   [&] { return !picker()->IsPlaceVisible() && picker()->GetColour() == 0x0066FFu; }});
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
  // The list of configurations: a double click on this wall's row gets it
  // again.
  dialogStep("toolbar configurations, a double click on the row", "Connection to server localhost",
             [&](wxDialog& d) {
               wxListCtrl* list = nullptr;
               for (wxWindow* w : d.GetChildren())
                 if (!list) list = dynamic_cast<wxListCtrl*>(w);
               const long row = list ? list->FindItem(-1, wexaToWx(name)) : -1;
               wxRect r;
               ASSERT_TRUE(row >= 0 && list->GetItemRect(row, r));
               EXPECT_TRUE(wexatest::DoubleClickAt(list->ClientToScreen(r.GetPosition() + wxPoint(20, r.height / 2))));
             },
             [&] {
               frame->configListAnswer = nullptr;
               return toolbar(ID_CONFIG_LIST);
             },
             [&] { return doc.IsConnected() && CString(doc.m_panels.name.view()) == name && !doc.WallOutdated(); });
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
  steps.push_back({"toolbar Connect to the last server",
                   [&] {
                     AnswerListWithGet();
                     return toolbar(ID_CONNECT_LAST);
                   },
                   [&] { return doc.IsConnected() && doc.m_panels.GetRows() == 4; }});

  Walk(steps);
}

// The console under the operator's keyboard.  Tab goes round every page and
// dialog and Shift+Tab back, the focus showing on each control it reaches
// (inside what a scrolled page shows); the arrows and typing act on that
// control; in a dialog Enter in an edit presses the default button and
// Escape cancels.  Each modal window comes up over the window it belongs to,
// with the keyboard, and hands both back when it ends: also a box over a
// dialog, a dialog over a dialog, and the white-balance wizard after its
// first step, while the console's wait window came and went.
void ConsoleWalk::WalkByKeyboard(KeyboardHalf half) {
  // The white-balance wizard's first step connects to the colour analyser:
  // its stand-in looks at this wall's panels.
  ASSERT_EQ(vw::com::register_type_library(
                colouranalyser::AnalyserLibrary(),
                colouranalyser::AnalyserRegistration(wallsvc::testsupport::ProgramPath("colouranalyser"),
                                                     {"localhost", std::to_string(wall.id), "0", "1"})),
            S_OK);
  ASSERT_TRUE(Attach());
  CClientDoc& doc = Doc();
  ASSERT_TRUE(WaitFor([&] { return Panel(0).state == 2 && Panel(1).state == 2; }, 60000));
  ASSERT_TRUE(SelectTwo());
  CPDlgSheet& sheet = Sheet();
  std::vector<Step> steps;
  const auto key = [](unsigned long k, std::initializer_list<unsigned long> held = {}) {
    return wexatest::PressKey(k, held);
  };
  const auto type = [](const std::string& digits) {
    bool ok = true;
    for (char c : digits) ok = ok && wexatest::PressKey(XK_0 + (c - '0'));
    return ok;
  };
  const auto decimal = [](LONG v) { return wxString::Format("%d", int(v)); };
  // Tab until the focus is on `w` (at most once round its window).
  const auto tabTo = [&](wxWindow* w) {
    for (int i = 0; i < 40 && wxWindow::FindFocus() != w; ++i) key(XK_Tab);
    return WaitFor([w] { return wexatest::FocusShown(w); }, 3000);
  };

  if (half == KeyboardHalf::kPages) {
    // ---- the adjustment pages ----
    // What the keys do on a value page's controls, reached by Tab: Up moves a
    // slider a line and sends the value at once; typing replaces an edit's
    // text, and leaving the edit commits it (out of range, to the nearest
    // bound); Up on an up-down steps the value on from there.
    constexpr LONG kTyped = 42;
    const auto valueKeys = [&](CValuePage& page) {
      return [&, this](wxWindow* stop) -> std::string {
        for (int k = 0; k < page.Presenter().Count(); ++k) {
          const AdjustItem& item = page.Presenter().Items()[size_t(k)];
          const auto shows = [&, k](LONG v) {
            return WaitFor([&, k, v] { return page.Slider(k)->GetValue() == v && page.Edit(k)->GetValue() == decimal(v); },
                           3000);
          };
          if (stop == page.Slider(k)) {
            // Up moves a slider a line towards its start, as the toolkit's
            // and the original system's sliders do.
            ClearFrames();
            const LONG want = std::clamp<LONG>(page.Slider(k)->GetValue() - 1, item.min, item.max);
            if (!key(XK_Up) || !shows(want)) return "Up does not move it to " + std::to_string(want);
            const LONG command = ItemCommand(page.Presenter().Page(), k);
            const BYTE sent = BYTE(command >= 74 ? want + 127 : want);
            if (command >= 0 && !WaitFor([&] { return LinesGot(Generation3Code(command), Digits(sent)); }, 5000))
              return "Up sends nothing";
          } else if (stop == page.Edit(k)) {
            if (!type(std::to_string(kTyped)) ||
                !WaitFor([&, k] { return page.Edit(k)->GetValue() == decimal(kTyped); }, 3000))
              return "typing goes nowhere (the edit shows \"" + page.Edit(k)->GetValue().utf8_string() + "\")";
          } else if (stop == page.UpDown(k)) {
            const LONG committed = std::clamp<LONG>(kTyped, item.min, item.max);
            if (!shows(committed)) return "the typed value was not committed when Tab left the edit";
            const LONG want = std::clamp<LONG>(committed + 1, item.min, item.max);
            if (!key(XK_Up) || !shows(want)) return "Up does not step the value to " + std::to_string(want);
          }
        }
        return "";
      };
    };
    CValuePage* valuePages[] = {&sheet.Picture(), &sheet.WhiteBalance(), &sheet.Video(), &sheet.Track()};
    // On the tracking page Space presses "Auto".
    const auto trackKeys = [&, this](wxWindow* stop) -> std::string {
      if (stop != sheet.Track().FindWindow(wxWindowID(kTrackAutoId))) return valueKeys(sheet.Track())(stop);
      ClearFrames();
      return key(XK_space) && WaitFor([&] { return LinesGot("5261", ""); }, 30000) ? "" : "Space does not press it";
    };
    // On the "Additional" page, with "Custom" chosen, Down on the colour
    // picker opens its grid, Right and Return take the cell right of the first
    // ("Brown") and the focus is back on the picker.
    auto* picker = dynamic_cast<CWEXAColourComboBox*>(sheet.Test().FindWindow(wxWindowID(kTestColourStatic)));
    ASSERT_NE(picker, nullptr);
    const auto testKeys = [&](wxWindow* stop) -> std::string {
      if (stop != picker) return "";
      picker->SetColour(0xFFFFFF);
      if (!key(XK_Down) || !WaitFor([&] { return picker->GetPlaceHost().IsShownOnScreen(); }, 3000))
        return "Down does not open the grid";
      key(XK_Right);
      key(XK_Return);
      if (!WaitFor([&] { return !picker->IsPlaceVisible() && picker->GetColour() == 0x003399u; }, 3000))
        return "Right and Return do not take the next colour";
      return WaitFor([&] { return wexatest::FocusShown(picker); }, 3000) ? "" : "the focus does not come back";
    };
    wxRadioButton* custom = nullptr;
    for (const PatternRadio& r : PatternRadios())
      if (r.code == kCustomPattern) custom = static_cast<wxRadioButton*>(sheet.Test().FindWindow(wxWindowID(r.id)));
    ASSERT_NE(custom, nullptr);
    for (size_t p = 0; p < sheet.GetPageCount(); ++p) {
      const std::string page = "page \"" + sheet.GetPageText(p).utf8_string() + "\"";
      steps.push_back({page + ": its tab takes the keyboard",
                       [&, p] {
                         return wexatest::ClickTab(&sheet, p) && (p != 4 || Click(custom)) &&
                                wexatest::FocusWindow(&sheet);
                       },
                       [&] { return wexatest::FocusShown(&sheet) && picker->IsEnabled() == custom->GetValue(); }});
      // Tab enters the page and goes round it back to its first control;
      // Shift+Tab from the last goes back round and out to the tab control.
      steps.push_back({page + ": Tab and Shift+Tab round it",
                       [&, this, p, page] {
                         const std::vector<wxWindow*> stops = TabStops(sheet.GetPage(p));
                         EXPECT_GT(stops.size(), 2u) << page;
                         if (stops.empty()) return true;
                         std::vector<wxWindow*> round = stops;
                         round.push_back(stops.front());
                         const std::function<std::string(wxWindow*)> keys =
                             p == 3 ? trackKeys : p == 4 ? std::function<std::string(wxWindow*)>(testKeys)
                                                         : valueKeys(*valuePages[p]);
                         std::vector<std::string> faults = GoRound(round, false, keys);
                         if (faults.empty() && wexatest::FocusWindow(stops.back())) {
                           std::vector<wxWindow*> back(stops.rbegin() + 1, stops.rend());
                           back.push_back(&sheet);
                           faults = GoRound(back, true);
                         }
                         EXPECT_TRUE(faults.empty()) << page << Faults(faults);
                         return true;
                       },
                       [] { return true; }, 120000});
    }
    // The arrows move inside the group of patterns: Right from "Custom" checks
    // "Screen", the next one, and sends it.
    steps.push_back({"Right in the patterns",
                     [&] {
                       ClearFrames();
                       return wexatest::FocusWindow(custom) && key(XK_Right);
                     },
                     [&] {
                       auto* screen = static_cast<wxRadioButton*>(sheet.Test().FindWindow(wxWindowID(PatternRadios()[5].id)));
                       return screen->GetValue() && LinesGot(Generation3Code(8), "");
                     }});
    // Enter in an edit commits its value, brought into range ("Brightness"
    // takes 0 to 100), and the focus goes to the main window's view.
    steps.push_back({"Enter in an edit",
                     [&] {
                       ClearFrames();
                       return wexatest::ClickTab(&sheet, 0) && wexatest::FocusWindow(&sheet) &&
                              tabTo(sheet.Picture().Edit(0)) && type("150") && key(XK_Return);
                     },
                     [&] {
                       const wxWindow* focus = wxWindow::FindFocus();
                       return sheet.Picture().Edit(0)->GetValue() == "100" && sheet.Picture().Slider(0)->GetValue() == 100 &&
                              LinesGot(Generation3Code(30), Digits(100)) && focus == frame->View();
                     }});
  }

  if (half == KeyboardHalf::kDialogs) {
    // ---- the dialogs and wizards ----
    // Opens a modal window with `open`; once it is up: it is over `owner` with
    // the keyboard, Tab and Shift+Tab go round it, then `inside` runs (keys
    // that end it).  Then it has ended, the frame has the keyboard again and
    // `after` holds.
    const auto dialogKeys = [&](const std::string& what, const wxString& title, std::function<bool()> open,
                                std::function<void(wxDialog&)> inside, std::function<bool()> after) {
      auto ended = std::make_shared<bool>(false);
      steps.push_back({what,
                       [=, this] {
                         *ended = false;
                         consoletest::WhenModal(title, [=, this](wxDialog& d) {
                           const std::vector<std::string> up = UpOver(d, frame);
                           EXPECT_TRUE(up.empty()) << what << Faults(up);
                           const std::vector<std::string> round = GoRoundBothWays(&d);
                           EXPECT_TRUE(round.empty()) << what << Faults(round);
                           inside(d);
                           *ended = true;
                         });
                         return open();
                       },
                       [=, this] {
                         return *ended && consoletest::ModalDialogs::Up().empty() && wexatest::HasKeyboard(frame) && after();
                       },
                       60000});
    };
    const auto command = [&](UINT id) {
      return [this, id] {
        frame->CallAfter([this, id] { wexaSendCommand(frame, id); });
        return true;
      };
    };
    // A window that comes up over dialog `d` when `press` runs: over it with
    // the keyboard; Tab and Shift+Tab go round it when its controls are the
    // program's (a toolkit message box has only the toolkit's own); Escape
    // ends it and `d` is on top with the keyboard again.
    enum class Controls { kToolkits, kOwn };
    const auto boxOver = [&, this](wxDialog& d, const std::string& what, Controls controls,
                                   const std::function<bool()>& press) {
      bool seen = false;
      consoletest::WhenModalOver(d, [&](wxDialog& box) {
        seen = true;
        const std::vector<std::string> up = UpOver(box, &d);
        EXPECT_TRUE(up.empty()) << what << Faults(up);
        if (controls == Controls::kOwn) {
          const std::vector<std::string> round = GoRoundBothWays(&box);
          EXPECT_TRUE(round.empty()) << what << Faults(round);
        }
        key(XK_Escape);
      });
      EXPECT_TRUE(press()) << what;
      EXPECT_TRUE(WaitFor([&] { return seen && consoletest::ModalDialogs::Up().back() == &d; }, 20000)) << what;
      const std::vector<std::string> back = UpOver(d, frame);
      EXPECT_TRUE(back.empty()) << what << ", afterwards" << Faults(back);
    };
    // Client settings: unchecking "Auto request panel data" asks first, in a
    // box over the dialog, whose Escape keeps the box checked; Enter in an
    // edit is OK and the typed delay is kept.
    dialogKeys("client settings", "Client Settings", command(ID_CLIENT_SETTINGS),
               [&](wxDialog& d) {
                 auto* autoRequest = static_cast<wxCheckBox*>(d.FindWindow(kAutoRequestBox));
                 ASSERT_TRUE(tabTo(autoRequest));
                 boxOver(d, "the question over the settings", Controls::kToolkits, [&] { return key(XK_space); });
                 EXPECT_TRUE(autoRequest->GetValue());
                 ASSERT_TRUE(tabTo(d.FindWindow(ClientSettingsFields()[2].id)));
                 type("700");
                 key(XK_Return);
               },
               [&] { return doc.m_settings.powerOnBlockFrequency == 700; });
    // Service settings: the GPI editor over it; Enter in an edit is OK.
    dialogKeys("service settings", "PDP Service settings", command(ID_SERVICE_SETTINGS),
               [&](wxDialog& d) {
                 ASSERT_TRUE(tabTo(d.FindWindow(kGpiButton)));
                 boxOver(d, "the GPI editor over the settings", Controls::kOwn, [&] { return key(XK_space); });
                 ASSERT_TRUE(tabTo(d.FindWindow(ServiceSettingsFields()[0].id)));
                 key(XK_Return);
               },
               [] { return true; });
    dialogKeys("panel properties", "Panel properties", command(ID_PANEL_PROPERTIES),
               [&](wxDialog&) { key(XK_Escape); }, [] { return true; });
    // The source of a new group: the arrows move between the sources; Escape
    // makes no group.
    dialogKeys("multiscale group", "Multiscale group", [&] { return Click(Quick(IDC_GROUP)); },
               [&](wxDialog& d) {
                 wxRadioButton* checked = nullptr;
                 for (int id = 1101; id <= 1106; ++id)
                   if (auto* r = dynamic_cast<wxRadioButton*>(d.FindWindow(id)); r && r->GetValue()) checked = r;
                 ASSERT_TRUE(checked && tabTo(checked));
                 key(XK_Right);
                 EXPECT_TRUE(WaitFor([&] { return !checked->GetValue() && wxWindow::FindFocus() != checked; }, 3000));
                 key(XK_Escape);
               },
               [&] { return Panel(0).multiscaleGroup == 0; });
    // Space on OK makes the group.
    dialogKeys("multiscale group, OK", "Multiscale group", [&] { return Click(Quick(IDC_GROUP)); },
               [&](wxDialog& d) {
                 ASSERT_TRUE(tabTo(d.FindWindow(wxID_OK)));
                 key(XK_space);
               },
               [&] { return Panel(0).multiscaleGroup != 0 && Panel(1).multiscaleGroup != 0; });
    // The groups' drop-down list: Down takes "No group", which cannot be
    // ungrouped, and Up the group again; Space on Ungroup ungroups it.
    dialogKeys("multiscale", "Multiscale", command(ID_MULTISCALE),
               [&](wxDialog& d) {
                 auto* groups = dynamic_cast<wxChoice*>(d.FindWindow(wxWindowID(kGroupCombo)));
                 wxWindow* ungroup = d.FindWindow(wxWindowID(kUngroupButton));
                 ASSERT_TRUE(groups && ungroup && tabTo(groups));
                 EXPECT_EQ(groups->GetCount(), 2u);
                 key(XK_Down);
                 EXPECT_TRUE(WaitFor([&] { return groups->GetSelection() == 1 && !ungroup->IsEnabled(); }, 3000))
                     << "Down does not take \"No group\"";
                 key(XK_Up);
                 EXPECT_TRUE(WaitFor([&] { return groups->GetSelection() == 0 && ungroup->IsEnabled(); }, 3000))
                     << "Up does not take the group";
                 ASSERT_TRUE(tabTo(ungroup));
                 key(XK_space);
                 EXPECT_TRUE(WaitFor([&] { return Panel(0).multiscaleGroup == 0; }, 10000)) << "Space does not ungroup";
                 key(XK_Escape);
               },
               [&] { return Panel(0).multiscaleGroup == 0 && Panel(1).multiscaleGroup == 0; });
    dialogKeys("about", "About Wall Console", command(ID_APP_ABOUT), [&](wxDialog&) { key(XK_Return); },
               [] { return true; });
    // The anti-burn wizard: Escape cancels it, also after a click inside it.
    dialogKeys("anti-burn wizard", "AntiBurn Wizard", command(ID_ANTIBURN_WIZARD),
               [&](wxDialog& d) {
                 EXPECT_TRUE(Click(d.FindWindow(IDC_AB_MANUAL)));
                 EXPECT_TRUE(WaitFor([&] { return d.FindWindow(IDC_AB_RED)->IsEnabled(); }, 3000));
                 key(XK_Escape);
               },
               [&] { return doc.m_panels.GetSelectionCount() == 16; });
    steps.push_back({"two panels selected again", [&] { return SelectTwo(); }, [] { return true; }});
    // The white-balance wizard: Enter is Next; the white pattern goes out and
    // the console's wait window comes and goes, and the wizard stays on top
    // with the keyboard; Escape cancels it, also after a click inside it, and
    // the normal picture is back.
    dialogKeys("white-balance wizard", "White Balance Adjustment Wizard", command(ID_WHITE_BALANCE_WIZARD),
               [&, this](wxDialog& d) {
                 ClearFrames();
                 key(XK_Return);
                 EXPECT_TRUE(WaitFor([&] { return d.FindWindow(IDD_WB_WARM) && d.FindWindow(IDD_WB_WARM)->IsShown(); }, 30000))
                     << "Enter is not Next";
                 EXPECT_TRUE(WaitFor([&] { return LinesGot(Generation3Code(7), ""); }, 10000)) << "no white pattern";
                 EXPECT_TRUE(Settled());
                 const std::vector<std::string> up = UpOver(d, frame);
                 EXPECT_TRUE(up.empty()) << "the wizard after its first step" << Faults(up);
                 // A click inside it does not take Escape away from it.
                 EXPECT_TRUE(Click(d.FindWindow(IDD_WB_WARM)->FindWindow(IDC_WB_WARM_PROGRESS)));
                 ClearFrames();
                 key(XK_Escape);
               },
               [&] { return LinesGot(Generation3Code(8), ""); });
    // The list of configurations: Enter on this wall's row gets it.
    dialogKeys("configurations", "Connection to server localhost",
               [&, this] {
                 frame->configListAnswer = nullptr;
                 return command(ID_CONFIG_LIST)();
               },
               [&](wxDialog& d) {
                 wxListCtrl* list = nullptr;
                 for (wxWindow* w : d.GetChildren())
                   if (!list) list = dynamic_cast<wxListCtrl*>(w);
                 // The first row (this wall's, the only one) is chosen with Home.
                 ASSERT_TRUE(list && tabTo(list));
                 key(XK_Home);
                 const auto selected = [list] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); };
                 EXPECT_TRUE(WaitFor([&] { return selected() >= 0; }, 3000));
                 EXPECT_EQ(list->GetItemText(selected()), wexaToWx(name));
                 key(XK_Return);
               },
               [&] { return doc.IsConnected() && CString(doc.m_panels.name.view()) == name && !doc.WallOutdated(); });
    steps.push_back({"disconnected", command(ID_DISCONNECT), [&] { return !doc.IsConnected(); }});
    // Offline: the connection dialog, the wall size, the configuration's
    // properties, and the connection again, whose Enter connects.
    dialogKeys("connection, cancelled", "Connection", command(ID_CONNECT), [&](wxDialog&) { key(XK_Escape); },
               [&] { return !doc.IsConnected(); });
    dialogKeys("wall size", "Videowall size", command(ID_VIDEOWALL_SIZE),
               [&](wxDialog& d) {
                 ASSERT_TRUE(tabTo(d.FindWindow(kRowsField.id)));
                 type("3");
                 key(XK_Return);
               },
               [&] { return doc.m_panels.GetRows() == 3; });
    dialogKeys("configuration properties", "Configuration properties", command(ID_CONFIG_PROPERTIES),
               [&](wxDialog&) { key(XK_Escape); }, [] { return true; });
    dialogKeys("connection", "Connection",
               [&, this] {
                 AnswerListWithGet();
                 return command(ID_CONNECT)();
               },
               [&](wxDialog& d) {
                 ASSERT_TRUE(tabTo(d.FindWindow(4002)));
                 key(XK_Return);
               },
               [&] { return doc.IsConnected() && doc.m_panels.GetRows() == 4; });

  }
  Walk(steps);
}

TEST_F(ConsoleWalk, EveryPageAnswersTheKeyboard) { WalkByKeyboard(KeyboardHalf::kPages); }
TEST_F(ConsoleWalk, EveryDialogAnswersTheKeyboard) { WalkByKeyboard(KeyboardHalf::kDialogs); }

}  // namespace
