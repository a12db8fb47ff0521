// Split window, zoom bar and connection dialog under Xvfb.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/panel.h>

#include "shots.h"
#include "wexa/connectdlg.h"
#include "wexa/splitwnd.h"
#include "wexa/zoomctrl.h"

namespace wexatest {
namespace {

// Drives a split window, a zoom bar and a connection dialog, and checks the state they report. The
// first two tests host their control in a frame and hand made-up events straight to event
// handlers, so a check can follow at once; waiting is kept for what arrives later, such as focus,
// showing on screen or the computer list. Steps within a test build on each other: a splitter
// position, the list of seen notices or the server name left by one step is where the next one
// starts. The dialog test swaps the network search for two small enumerators, one that answers and
// one that fails.
TEST(SplitWindow, PanesFollowLayoutAndDrag) {
  wxFrame* f = HostFrame("Split", wxSize(600, 300));
  auto* split = new CWEXASplitWnd;
  ASSERT_TRUE(split->Create(0, wxRect(0, 0, 500, 200), f, 1));
  auto* a = new wxPanel(f);
  auto* b = new wxPanel(f);
  EXPECT_TRUE(split->SetClientWnd(0, a));
  EXPECT_TRUE(split->SetClientWnd(1, b));
  // There are two panes, 0 and 1: setting pane 2 is refused, and asking for pane 5 gives null.
  EXPECT_FALSE(split->SetClientWnd(2, b));
  EXPECT_EQ(split->GetClientWnd(5), nullptr);
  EXPECT_EQ(a->GetParent(), split);
  // The splitter takes 5 pixels between the panes: 300 + 5 + 195 is the full width of 500.
  EXPECT_EQ(a->GetRect(), wxRect(0, 0, 300, 200));
  EXPECT_EQ(b->GetRect(), wxRect(305, 0, 195, 200));
  ASSERT_TRUE(WaitFor([b] { return b->IsShownOnScreen(); }));
  // Commands go to the pane that had the focus last.
  int commands[2] = {0, 0};
  a->Bind(wxEVT_MENU, [&commands](wxCommandEvent&) { ++commands[0]; });
  b->Bind(wxEVT_MENU, [&commands](wxCommandEvent&) { ++commands[1]; });
  // The focus event is made by hand, so the current pane changes without real keyboard focus,
  // which the X server would deliver later.
  wxChildFocusEvent focusB(b);
  split->GetEventHandler()->ProcessEvent(focusB);
  EXPECT_EQ(split->GetCurrentPane(), 1);
  wxCommandEvent cmd(wxEVT_MENU, 5);
  split->GetEventHandler()->ProcessEvent(cmd);
  EXPECT_EQ(commands[1], 1);
  EXPECT_EQ(commands[0], 0);

  // Drag the splitter 40 pixels left, and past the left edge.
  auto mouse = [split](wxEventType t, int x, bool left) {
    wxMouseEvent e(t);
    e.SetPosition(wxPoint(x, 50));
    e.m_leftDown = left;
    split->GetEventHandler()->ProcessEvent(e);
  };
  // The press lands 2 pixels inside the splitter (302 - 300), and that offset is kept during the
  // drag: the mouse at 262 puts the splitter at 260, not 262.
  mouse(wxEVT_LEFT_DOWN, 302, true);
  ASSERT_TRUE(split->IsTracking());
  mouse(wxEVT_MOTION, 262, true);
  mouse(wxEVT_LEFT_UP, 262, false);
  EXPECT_EQ(split->GetWidthHeight(), 260);
  EXPECT_EQ(a->GetSize().x, 260);
  mouse(wxEVT_LEFT_DOWN, 262, true);
  mouse(wxEVT_MOTION, -400, true);  // held at the client edge: never negative
  mouse(wxEVT_LEFT_UP, -400, false);
  EXPECT_EQ(split->GetWidthHeight(), 0);
  EXPECT_EQ(a->GetSize().x, 0);

  split->SetFullSplitNo(1);
  EXPECT_EQ(b->GetRect(), wxRect(0, 0, 500, 200));
  EXPECT_TRUE(split->GetLayout().splitter.IsRectEmpty());
  // The splitter was left at 0, so a press at 2 would have caught it in split mode; with one pane
  // filling the window there is nothing to grab.
  mouse(wxEVT_LEFT_DOWN, 2, true);
  EXPECT_FALSE(split->IsTracking());
  f->Destroy();
  Pump();
}

TEST(ZoomBar, ButtonsSliderLabelAndNotification) {
  wxFrame* f = HostFrame("Zoom", wxSize(400, 80));
  auto* zoom = new CWEXAZoomCtrl;
  ASSERT_TRUE(zoom->Create(f, 7));
  zoom->SetSize(0, 0, 300, 24);
  std::vector<int> seen;
  f->Bind(wexaEVT_ZOOM, [&seen](wxCommandEvent& e) { seen.push_back(e.GetInt()); });
  zoom->SetZoomFormat(u"%d%%");
  zoom->SetZoomPos(95);  // no notification
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(zoom->GetLabelText(), "95%");
  // Plus goes to the next stop instead of adding a fixed amount: 95 becomes 100, then 110.
  zoom->Plus();
  zoom->Plus();
  EXPECT_EQ(seen, (std::vector<int>{100, 110}));
  // One slider step is 2 percent, so 110 percent sits at 55.
  EXPECT_EQ(zoom->GetSliderPos(), 55);
  zoom->SetZoomPos(10);
  EXPECT_FALSE(zoom->IsMinusEnabled());
  // At 10 percent Minus changes nothing and sends no notice, so the count of two from the Plus
  // calls still holds.
  zoom->Minus();
  EXPECT_EQ(zoom->GetZoomPos(), 10);
  EXPECT_EQ(seen.size(), 2u);
  // The buttons' pictures: 12-pixel halves of the library's strips, magenta
  // transparent, a different picture under the mouse and greyed.
  for (int index : {0, 2}) {
    wxBitmapButton* b = zoom->GetButton(index);
    ASSERT_NE(b, nullptr);
    const wxBitmap normal = b->GetBitmapLabel();
    ASSERT_TRUE(normal.IsOk());
    EXPECT_EQ(normal.GetSize(), wxSize(12, 12));
    const wxImage img = normal.ConvertToImage();
    EXPECT_TRUE(img.HasMask() && img.IsTransparent(0, 0));
    EXPECT_FALSE(img.IsTransparent(6, 5));  // the bar of the sign
    EXPECT_NE(b->GetBitmapCurrent().ConvertToImage().GetBlue(6, 5), img.GetBlue(6, 5));
    EXPECT_NE(b->GetBitmapDisabled().ConvertToImage().GetRed(6, 5), img.GetRed(6, 5));
  }
  // The slider lets the mouse go: the value is reported and the keyboard
  // goes back to the main window.
  new wxButton(f, wxID_ANY, "Main", wxPoint(0, 40));  // takes the main window's keyboard
  wxTheApp->SetTopWindow(f);
  auto* slider = wxDynamicCast(zoom->FindWindow(CWEXAZoomCtrl::ID_SLIDER), wxSlider);
  ASSERT_NE(slider, nullptr);
  slider->SetFocus();
  ASSERT_TRUE(WaitFor([slider] { return wxWindow::FindFocus() == slider; }));
  // Position 75 on the slider is 150 percent, the value expected in the notice.
  wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, slider->GetId(), 75, wxHORIZONTAL);
  release.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(release);
  EXPECT_EQ(seen.back(), 150);
  EXPECT_TRUE(WaitFor([slider] { return wxWindow::FindFocus() != slider; }));
  f->Destroy();
  Pump();
}

// Answers at once with two names.
class TwoHosts : public IWEXANetworkEnumerator {
 public:
  bool Enumerate(std::vector<CString>& names, const std::atomic<bool>&) override {
    // The names carry leading backslashes as network names do; the dialog lists them without.
    names = {u"\\\\ALPHA", u"\\\\BETA"};
    return true;
  }
};

// Never finds the network.
class NoNetwork : public IWEXANetworkEnumerator {
 public:
  // The list is left untouched; false alone tells the dialog that there is no result, and its
  // waiting text stays.
  bool Enumerate(std::vector<CString>&, const std::atomic<bool>&) override { return false; }
};

TEST(ConnectionDialog, ListLocalOkAndHiddenAutoconnect) {
  CString server = u"typed";
  int autoconnect = 1;
  {
    // The dialog writes into the caller's server and autoconnect variables, which therefore have
    // to outlive it.
    CConnectDlg dlg(server, autoconnect, 1, nullptr, std::make_shared<TwoHosts>());
    dlg.Show();
    ASSERT_TRUE(WaitFor([&dlg] { return dlg.Computers()->IsEnabled(); }));
    EXPECT_EQ(dlg.Computers()->GetCount(), 2u);
    EXPECT_EQ(dlg.Computers()->GetString(0), "ALPHA");
    dlg.Computers()->SetSelection(1);
    // SetSelection sends no event in wx, so the handler is called by hand. It writes the server
    // name at once, before OK.
    dlg.OnLbnSelchangeListComputers();
    EXPECT_EQ(server, u"BETA");
    dlg.OnBnClickedButtonLocal();  // overwrites what was typed
    EXPECT_EQ(dlg.ServerEdit()->GetValue(), "localhost");
    dlg.ServerEdit()->ChangeValue("");
    dlg.OnBnClickedOk();  // empty: stays open
    EXPECT_TRUE(dlg.IsShown());
    dlg.ServerEdit()->ChangeValue("wallhost");
    dlg.Autoconnect()->SetValue(false);
    dlg.OnBnClickedOk();
    EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
    EXPECT_EQ(server, u"wallhost");
    EXPECT_EQ(autoconnect, 0);
  }
  {
    CConnectDlg dlg(server, autoconnect, 0, nullptr, std::make_shared<NoNetwork>());
    dlg.Show();
    Pump();
    EXPECT_FALSE(dlg.Autoconnect()->IsShown());
    EXPECT_EQ(dlg.Computers()->GetRect().GetBottom(), dlg.Autoconnect()->GetRect().GetBottom());
    EXPECT_FALSE(dlg.Computers()->IsEnabled());
    EXPECT_EQ(dlg.Computers()->GetString(0), "Please wait. Searching for the network computers...");
    // Autoconnect is 0 from the first dialog and the server is still "wallhost", so OK is accepted
    // and the 1 can come from nowhere but the hidden box.
    dlg.Autoconnect()->SetValue(true);  // the hidden box still carries its value
    dlg.OnBnClickedOk();
    EXPECT_EQ(autoconnect, 1);
  }
  Pump();
}

}  // namespace
}  // namespace wexatest
