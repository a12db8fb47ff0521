// Window tests of the GPI mapping editor and the colour chooser, with their
// screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <X11/keysym.h>

#include "../gui_harness.h"
#include "../../models/extras/gpi_sample_map.h"
#include "wexa/bars.h"
#include "wexa/colourpicker.h"
#include "wexa/gpimapper.h"

namespace wexatest {
namespace {

// Exercises the GPI mapping editor, its range dialog and the colour combo box, partly with made-up
// events and partly with real keys and clicks through the X server. The editor is modal, so its
// checks are queued with WhenEditorIsUp before showGPIMappingDialog is called; they run inside its
// loop and have to close it, after which the test reads the returned text back into a CEventMap.
// The colour tests need no such detour, as the grid and the edit open without blocking. Settle
// lets the event loop turn 21 times so that painting is done before a screenshot is taken.
void Settle() {
  int rounds = 0;
  WaitFor([&rounds] { return ++rounds > 20; });
}

void SaveShot(const wxBitmap& shot, const char* name) {
  // The handler is added once per process; without it wx cannot write PNG files.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  ASSERT_TRUE(shot.SaveFile(std::string(WEXA_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

// Runs `body` on the modal editor once it is up.
void WhenEditorIsUp(std::function<void(CGPIMapperDialog&)> body) {
  // Has to be called before the modal call, which does not return until the dialog ends. CallAfter
  // leaves the body pending, and the dialog's own event loop picks it up.
  wxTheApp->CallAfter([body] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* dlg = dynamic_cast<CGPIMapperDialog*>(w); dlg && dlg->IsModal()) {
        // The body has to end the dialog itself, or the blocked caller waits forever.
        body(*dlg);
        return;
      }
    ADD_FAILURE() << "no editor";
  });
}

TEST(GpiEditorWindow, EditsRulesAndReturnsTheTextAlsoOnCancel) {
  CComBSTR map = GpiSampleMap(8);
  WhenEditorIsUp([](CGPIMapperDialog& dlg) {
    ASSERT_TRUE(WaitFor([&dlg] { return dlg.IsShownOnScreen(); }));
    wxListCtrl* list = dlg.GetList();
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(2, 2), "Source");
    EXPECT_EQ(list->GetColumnCount(), 4);
    EXPECT_EQ(dlg.GetCombo(WEXA_GPI_EVENT)->GetCount(), 8u);
    EXPECT_TRUE(dlg.GetCombo(WEXA_GPI_ACTIONPARAM)->HasFlag(wxCB_READONLY));  // no free parameter
    EXPECT_EQ(dlg.GetBar()->GetToolsCount(), 7u);
    // Clicking a row shows it in the boxes; the last row moved up.
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(dlg.GetCombo(WEXA_GPI_EVENT)->GetStringSelection(), "GPI 4");
    EXPECT_EQ(dlg.GetCombo(WEXA_GPI_ACTION)->GetStringSelection(), "Source");
    // The editor's command number is translated to the tool id that wx uses; the bare number would
    // not reach the tool's handler.
    wxCommandEvent up(wxEVT_TOOL, wexaCommandToWx(WEXA_GPI_CMD_MOVEUP));
    dlg.GetBar()->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(list->GetItemText(1, 0), "GPI 4");
    // The mark travels with the rule from row 2 to row 1, so the choice made next changes the
    // moved rule.
    EXPECT_EQ(list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    // A new choice in a box changes the marked rule.
    wxComboBox* param = dlg.GetCombo(WEXA_GPI_ACTIONPARAM);
    param->SetSelection(1);
    // SetSelection sends no event in wx, so the one a user's choice would cause is sent by hand.
    wxCommandEvent pick(wxEVT_COMBOBOX, param->GetId());
    param->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(list->GetItemText(1, 3), "Off");
    Settle();
    SaveShot(Capture(&dlg), "wexa-gpi-editor.png");
    dlg.EndModal(wxID_CANCEL);
  });
  // Cancel answers 2 and OK answers 1, as the next test shows, yet the edited text comes back in
  // map in both cases.
  EXPECT_EQ(showGPIMappingDialog(nullptr, map, CComBSTR(), 0), 2u);
  CEventMap back;
  ASSERT_EQ(back.loadFromString(map), 0);
  const auto rules = back.getActionList();
  ASSERT_EQ(rules.size(), 3u);
  // Events count from 0 in the map: "GPI 4" is event 3. Its parameter 1 is the "Off" picked above.
  EXPECT_EQ(rules[1].event, 3);
  EXPECT_EQ(rules[1].actionParam, 1);
}

TEST(GpiEditorWindow, FreeParameterIsTypedAndRangeDialogMovesTheLastPin) {
  CComBSTR map = GpiSampleMap(8);
  WhenEditorIsUp([](CGPIMapperDialog& dlg) {
    wxComboBox* param = dlg.GetCombo(WEXA_GPI_ACTIONPARAM);
    EXPECT_FALSE(param->HasFlag(wxCB_READONLY));
    dlg.GetList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // ChangeValue is silent, so nothing is taken over until the Return event below. The typed text
    // then joins the list, and the saved map has the same three parameters.
    param->ChangeValue("Standby");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, param->GetId());
    param->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(param->GetCount(), 3u);
    EXPECT_EQ(dlg.GetList()->GetItemText(0, 3), "Standby");
    EXPECT_TRUE(dlg.IsModal());  // Return did not close the editor

    CGpiGangeSelectDlg range(&dlg, 1, 8);
    auto* from = static_cast<wxTextCtrl*>(range.FindWindow(3002));
    auto* to = static_cast<wxTextCtrl*>(range.FindWindow(3004));
    // SetValue, unlike ChangeValue, sends a text event, and the dialog answers it by moving the
    // last pin. A first pin of 12 passes the last pin 8, so the last becomes 12 + 1 = 13; 255
    // gives 256 in the same way.
    from->SetValue("12");
    EXPECT_EQ(to->GetValue(), "13");
    from->SetValue("255");
    EXPECT_EQ(to->GetValue(), "256");
    from->SetValue("3");
    EXPECT_EQ(to->GetValue(), "256");  // a first pin below the last changes nothing
    // Narrowing to pins 1..2 asks; the answer No keeps the rules.
    int asked = 0;
    // The comma counts the question first and then answers No.
    dlg.askDrop = [&asked] { return ++asked, false; };
    dlg.ApplyRange(1, 2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dlg.GetList()->GetItemCount(), 3);
    dlg.askDrop = [] { return true; };
    // This time the answer is Yes: the rule on GPI 4 lies outside pins 1 to 2 and is dropped,
    // leaving two of three rules and, in the saved map, two events.
    dlg.ApplyRange(1, 2);
    EXPECT_EQ(dlg.GetList()->GetItemCount(), 2);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dlg.GetEventHandler()->ProcessEvent(ok);
  });
  EXPECT_EQ(showGPIMappingDialog(nullptr, map, CComBSTR(), 1), 1u);
  CEventMap back;
  back.loadFromString(map);
  EXPECT_EQ(back.getActionParams().size(), 3u);
  EXPECT_EQ(back.getEvents().size(), 2u);
}

// Tab stops once on each box, read-only or free to type in, and Shift+Tab
// comes back the same way, the focus showing on each.
TEST(GpiEditorWindow, TabStopsOnceOnEachBox) {
  // The two rounds cover both kinds of parameter box, since a read-only combo and one with a text
  // field are built differently and may handle Tab differently.
  for (const int freeParam : {0, 1}) {
    CComBSTR map = GpiSampleMap(8);
    WhenEditorIsUp([freeParam](CGPIMapperDialog& dlg) {
      // The expected order of stops: the list, the boxes by index, then OK. The list takes the
      // focus first, so the forward loop starts at 1.
      std::vector<wxWindow*> chain = {dlg.GetList()};
      for (int b = 0; b < WEXA_GPI_BOXES; ++b) chain.push_back(dlg.GetCombo(b));
      chain.push_back(dlg.FindWindow(wxID_OK));
      ASSERT_TRUE(FocusWindow(chain.front()));
      for (size_t i = 1; i < chain.size(); ++i)
        EXPECT_TRUE(PressKey(XK_Tab) && WaitFor([&] { return FocusShown(chain[i]); }, 3000))
            << "Tab to " << chain[i]->GetId() << ", free parameter " << freeParam;
      // The index is lowered inside the condition, so the unsigned count stops at 0 without
      // running below it. With five windows the body sees 3, 2, 1, 0; the last window is left out
      // because it already has the focus.
      for (size_t i = chain.size() - 1; i-- > 0;)
        EXPECT_TRUE(PressKey(XK_Tab, {XK_Shift_L}) && WaitFor([&] { return FocusShown(chain[i]); }, 3000))
            << "Shift+Tab to " << chain[i]->GetId() << ", free parameter " << freeParam;
      dlg.EndModal(wxID_CANCEL);
    });
    showGPIMappingDialog(nullptr, map, CComBSTR(), freeParam);
  }
}

TEST(GpiEditorWindow, RangeDialogShowsBothSpinControlsWhole) {
  CGpiGangeSelectDlg range(nullptr, 1, 8);
  range.Show();
  ASSERT_TRUE(WaitFor([&range] { return range.IsShownOnScreen(); }));
  const wxBitmap shot = Capture(&range);
  ASSERT_TRUE(shot.IsOk());
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  shot.SaveFile(std::string(WEXA_SCREENSHOT_DIR) + "/wexa-gpi-range.png", wxBITMAP_TYPE_PNG);
  // A child's rectangle is measured from the parent's client area, so the area to compare with
  // starts at 0,0 and not at the dialog's screen position.
  const wxRect client(wxPoint(0, 0), range.GetClientSize());
  wxRect spins[2];
  int i = 0;
  // Pairs of spin control and the edit it belongs to.
  for (auto [id, editId] : {std::pair{3003, 3002}, std::pair{3006, 3004}}) {
    wxWindow* spin = range.FindWindow(id);
    wxWindow* edit = range.FindWindow(editId);
    ASSERT_NE(edit, nullptr) << editId;
    ASSERT_NE(spin, nullptr) << id;
    // Kept for the check after the loop that the two spin controls do not overlap each other.
    spins[i] = spin->GetRect();
    // Given all the room it asks for, inside the dialog.
    EXPECT_EQ(spin->GetSize(), spin->GetBestSize()) << id;
    EXPECT_TRUE(client.Contains(spins[i])) << id << " at " << spins[i].x << "," << spins[i].y << " "
                                           << spins[i].width << "x" << spins[i].height;
    // Beside its own edit, not over it.
    EXPECT_FALSE(spin->GetRect().Intersects(edit->GetRect())) << id;
    ++i;
  }
  EXPECT_FALSE(spins[0].Intersects(spins[1]));
  range.Hide();
}

// Receives the combo's notices.
struct Notices {
  std::vector<int> ids;
  void Attach(wxWindow* w) {
    // Button events are command events and climb to the parent, so binding on the panel is enough
    // to hear the combo. The handler keeps a pointer to this object, which has to live as long as
    // the window can send.
    w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { ids.push_back(e.GetId()); });
  }
};

// Goes straight to the window's handler, so neither the focus nor the X server plays a part.
void Key(wxWindow* w, int code) {
  wxKeyEvent ev(wxEVT_KEY_DOWN);
  ev.m_keyCode = code;
  ev.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(ev);
}

void Mouse(wxWindow* w, wxEventType type, int x, int y) {
  wxMouseEvent ev(type);
  ev.m_x = x;
  ev.m_y = y;
  // The button counts as held for a press alone; a release has to report it as up. The coordinates
  // are the window's own, so negative ones lie outside it.
  ev.m_leftDown = type == wxEVT_LEFT_DOWN;
  ev.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(ev);
}

TEST(ColourPickerWindow, PicksFromTheGridAndTypesAName) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Colours", wxPoint(0, 0), wxSize(320, 240));
  auto* panel = new wxWindow(frame, wxID_ANY);
  Notices notices;
  notices.Attach(panel);
  auto* combo = new CWEXAColourComboBox;
  ASSERT_TRUE(combo->Create(0, wxRect(10, 10, 150, 22), panel, 300));
  combo->SetColourBoxStyle(WEXA_CCB_SHOW_TEXT | WEXA_CCB_NOTIFY);
  combo->SetNotifyCodeOk(4001);
  combo->SetNotifyCodeCancel(4002);
  combo->SetColour(RGB(255, 0, 0));
  frame->Show();
  ASSERT_TRUE(WaitFor([frame] { return frame->IsShownOnScreen(); }));
  CString text;
  combo->GetColour(text);
  EXPECT_EQ(text, CString(u"Red"));

  // Down opens the grid below the combo; Right and Return pick the next cell.
  Key(combo, WXK_DOWN);
  ASSERT_TRUE(combo->IsPlaceVisible());
  ASSERT_TRUE(WaitFor([combo] { return combo->GetPlaceHost().IsShownOnScreen(); }));
  // GetBottom is the last row inside the combo, so + 1 is the first row below it: the grid touches
  // the combo without covering it.
  EXPECT_EQ(combo->GetPlaceHost().GetScreenPosition().y, combo->GetScreenRect().GetBottom() + 1);
  CWEXAColourPlace& place = combo->GetPlace();
  EXPECT_TRUE(place.IsPopup());
  EXPECT_EQ(place.GetColour(), RGB(255, 0, 0));
  // From Red in row 0, column 0, one step right and one down lead to row 1, column 1.
  Key(&place, WXK_RIGHT);
  Key(&place, WXK_DOWN);
  Settle();
  SaveShot(Capture(frame), "wexa-colour-picker.png");
  Key(&place, WXK_RETURN);
  EXPECT_FALSE(combo->IsPlaceVisible());
  // Colour values hold blue, green, red from the high byte down: 0x0066FF is red FF, green 66,
  // blue 00.
  EXPECT_EQ(combo->GetColour(), 0x0066FFu);  // row 1, column 1: "Orange"
  combo->GetColour(text);
  EXPECT_EQ(text, CString(u"Orange"));
  EXPECT_EQ(notices.ids, std::vector<int>{4001});

  // A click outside the open grid cancels it.
  combo->ShowHidePlace(TRUE, TRUE);
  Mouse(&place, wxEVT_LEFT_DOWN, -30, -30);
  Mouse(&place, wxEVT_LEFT_UP, -30, -30);
  EXPECT_FALSE(combo->IsPlaceVisible());
  EXPECT_EQ(combo->GetColour(), 0x0066FFu);
  // The cancel adds its own code after the earlier OK and leaves the colour as it was.
  EXPECT_EQ(notices.ids, (std::vector<int>{4001, 4002}));

  // Typing a hex value into the edit.
  Key(combo, WXK_RETURN);
  ASSERT_TRUE(combo->IsEditVisible());
  CWEXAColourEdit& edit = combo->GetEdit();
  EXPECT_EQ(edit.GetValue(), "Orange");
  edit.SetFocus();
  edit.ChangeValue("#FF0000");
  Key(&edit, WXK_RETURN);
  EXPECT_FALSE(combo->IsEditVisible());
  // The typed text reads red, green, blue, the reverse of the stored value, so "#FF0000" becomes
  // 0x0000FF.
  EXPECT_EQ(combo->GetColour(), 0x0000FFu);
  combo->GetColour(text);
  // The same value read "Red" when set by number; after typing, the combo gives back the typed
  // text without the #.
  EXPECT_EQ(text, CString(u"FF0000"));
  // A text that is no colour is refused.
  CString bad(u"not a colour");
  EXPECT_FALSE(combo->SetColour(bad));
  EXPECT_EQ(combo->GetColour(), 0x0000FFu);
  frame->Destroy();
  Pump();
}

// The operator's mouse and keyboard through the X server: a click on the
// arrow and Down open the grid every time, also after it was closed; the
// focus comes back to the combo when the grid closes.
TEST(ColourPickerWindow, TheArrowAndDownOpenTheGridEveryTime) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Colours again", wxPoint(0, 0), wxSize(320, 240));
  auto* panel = new wxWindow(frame, wxID_ANY);
  auto* combo = new CWEXAColourComboBox;
  ASSERT_TRUE(combo->Create(0, wxRect(10, 10, 150, 22), panel, 300));
  combo->SetColourBoxStyle(WEXA_CCB_SHOW_TEXT | WEXA_CCB_NOTIFY);
  combo->SetColour(RGB(255, 0, 0));
  frame->Show();
  ASSERT_TRUE(WaitFor([frame] { return frame->IsShownOnScreen(); }));
  ASSERT_TRUE(FocusWindow(combo));
  const wxRect r = combo->GetScreenRect();
  // Four pixels in from the right edge at half height, in screen coordinates, because the click
  // goes through the X server.
  const wxPoint arrow(r.GetRight() - 4, r.y + r.height / 2);
  const auto open = [combo] { return WaitFor([combo] { return combo->GetPlaceHost().IsShownOnScreen(); }, 3000); };
  const auto closedOnCombo = [combo] {
    // Both parts are needed: the next turn may send a key, and that reaches the combo only when
    // the focus is back on it.
    return WaitFor([combo] { return !combo->IsPlaceVisible() && wxWindow::FindFocus() == combo; }, 3000);
  };
  // The order of the turns is part of the test: mouse and keyboard follow one another, and the
  // last opening comes after a close with Return, which picks, instead of Escape.
  const struct {
    const char* how;
    std::function<bool()> opens;
    unsigned long closeKey;
  } turns[] = {
      {"arrow", [&] { return ClickAt(arrow); }, XK_Escape},
      {"arrow again", [&] { return ClickAt(arrow); }, XK_Escape},
      {"Down", [] { return PressKey(XK_Down); }, XK_Escape},
      {"arrow after Down", [&] { return ClickAt(arrow); }, XK_Return},
      {"Down after a pick", [] { return PressKey(XK_Down); }, XK_Escape},
  };
  for (const auto& turn : turns) {
    ASSERT_TRUE(turn.opens()) << turn.how;
    EXPECT_TRUE(open()) << turn.how;
    ASSERT_TRUE(PressKey(turn.closeKey));
    EXPECT_TRUE(closedOnCombo()) << turn.how;
  }
  // Return opens the edit with its whole text selected: what is typed
  // replaces it.
  ASSERT_TRUE(PressKey(XK_Return));
  // Waits for the focus as well as for the edit to show, as real keys go to whichever window has
  // the focus.
  ASSERT_TRUE(WaitFor([combo] { return combo->IsEditVisible() && wxWindow::FindFocus() == &combo->GetEdit(); }, 3000));
  for (unsigned long k : {XK_l, XK_i, XK_m, XK_e}) ASSERT_TRUE(PressKey(k));
  ASSERT_TRUE(PressKey(XK_Return));
  // "lime" is looked up as a colour name: red 99, green CC, blue 00. Letters added to the old text
  // instead of replacing it would not give this colour.
  EXPECT_TRUE(WaitFor([combo] { return !combo->IsEditVisible() && combo->GetColour() == 0x00CC99u; }, 3000))
      << "the edit kept \"" << combo->GetEdit().GetValue().utf8_string() << "\"";
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest
