// Window tests under Xvfb: placement, schema switching, toolbar labels and
// drop-down arrows, and a screenshot of a whole frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <X11/keysym.h>

#include "demo_frame.h"
#include "gui_harness.h"
#include "wexa/menu.h"
#include "wexa/modal.h"
#include "wexa/resources.h"

namespace wexatest {
namespace {

// A fresh application key per test, with a restored (not maximised) window.
void UseProfile(LPCWSTR component) {
  App().SetRegInfo(u"Velmora", u"Wall", u"2.0", component);
  App().m_nCmdShow = SW_SHOWNORMAL;
  App().WriteProfileInt(u"Settings", u"ShowMax", 0);
}

// Opens a demo frame as a program does: created, then shown as the
// application's show command says; waits until the server has mapped it.
DemoFrame* OpenFrame() {
  auto* f = new DemoFrame;
  if (!f->Create(nullptr, wxID_ANY, "Wall Console", wxDefaultPosition, wxSize(900, 560))) return nullptr;
  f->ShowWindow(App().m_nCmdShow);
  if (!WaitFor([f] { return f->IsShownOnScreen(); })) return nullptr;
  return f;
}

void CloseFrame(DemoFrame* f) {
  f->Close(true);
  Pump();
}

// A 900 x 560 frame in the screen's corner with every bar of the online schema.
DemoFrame* OpenOnlineFrame(LPCWSTR component) {
  UseProfile(component);
  App().WriteProfileString(u"Settings", u"WindowPos", u"0,1,-1,-1,-1,-1,0,0,900,560");
  DemoFrame* f = OpenFrame();
  if (f) f->schemas.SetUISchema(1);
  return f;
}

// The next start of a frame whose panel bar was left as a column on the
// left edge: the frame reads its bars' places from the registry.
DemoFrame* ReopenWithPanelBarOnTheLeft() {
  DemoFrame* g = OpenFrame();
  if (!g) return nullptr;
  g->schemas.SetUISchema(1);
  EXPECT_TRUE(g->panelBar->IsLeftDocked());
  EXPECT_TRUE(g->panelBar->HasFlag(wxTB_VERTICAL));
  return g;
}

TEST(FrameWindow, RestoresItsSavedPlacementAndSavesTheNewOne) {
  UseProfile(u"PlacementTest");
  App().WriteProfileString(u"Settings", u"WindowPos", u"0,1,-1,-1,-1,-1,100,80,740,560");

  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(App().m_nCmdShow, SW_SHOWNORMAL);  // ShowMax 0: not maximised
  EXPECT_TRUE(WaitFor([f] { return f->GetScreenRect() == wxRect(100, 80, 640, 480); }))
      << "frame at " << f->GetScreenRect().x << "," << f->GetScreenRect().y << " size "
      << f->GetSize().x << "x" << f->GetSize().y;

  f->SetSize(150, 120, 600, 400);
  ASSERT_TRUE(WaitFor([f] { return f->GetSize() == wxSize(600, 400); }));
  CloseFrame(f);
  EXPECT_EQ(App().GetProfileString(u"Settings", u"WindowPos"), CString(u"0,1,-1,-1,-1,-1,150,120,750,520"));
  EXPECT_EQ(App().GetProfileInt(u"Settings", u"ShowMax", 9), 0u);
}

TEST(FrameWindow, FirstStartAsksForAMaximisedWindow) {
  App().SetRegInfo(u"Velmora", u"Wall", u"2.0", u"FirstStartTest");
  App().m_nCmdShow = SW_SHOWNORMAL;
  auto* f = new DemoFrame;
  ASSERT_TRUE(f->Create(nullptr, wxID_ANY, "Wall Console"));
  EXPECT_EQ(App().m_nCmdShow, SW_SHOWMAXIMIZED);
  f->Destroy();
  Pump();
}

// The MDI twin behaves as the frame does: placement in, placement out.
class MdiFrame : public CWEXAMDIFrameWnd {};

TEST(FrameWindow, MdiFrameRestoresItsPlacementToo) {
  UseProfile(u"MdiTest");
  App().WriteProfileString(u"Settings", u"WindowPos", u"0,1,-1,-1,-1,-1,40,30,540,430");
  auto* f = new MdiFrame;
  ASSERT_TRUE(f->Create(nullptr, wxID_ANY, "MDI"));
  f->ShowWindow(App().m_nCmdShow);
  ASSERT_TRUE(WaitFor([f] { return f->IsShownOnScreen() && f->GetScreenRect() == wxRect(40, 30, 500, 400); }));
  f->SetSize(60, 50, 520, 380);
  ASSERT_TRUE(WaitFor([f] { return f->GetSize() == wxSize(520, 380); }));
  f->Close(true);
  Pump();
  EXPECT_EQ(App().GetProfileString(u"Settings", u"WindowPos"), CString(u"0,1,-1,-1,-1,-1,60,50,580,430"));
}

TEST(FrameWindow, SchemaSwitchShowsAndHidesBarsMenusAndPanes) {
  UseProfile(u"SchemaTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->schemas.Validate());

  f->schemas.SetUISchema(0);
  ASSERT_TRUE(WaitFor([f] { return f->fileBar->IsShownOnScreen() && !f->panelBar->IsShown(); }));
  EXPECT_FALSE(f->infoBar->IsShown());
  EXPECT_EQ(f->GetMenuBar()->GetMenuCount(), 1u);
  EXPECT_EQ(f->status->GetFieldsCount(), 1);

  f->schemas.SetUISchema(1);
  ASSERT_TRUE(WaitFor([f] { return f->panelBar->IsShownOnScreen() && f->infoBar->IsShownOnScreen(); }));
  EXPECT_EQ(f->GetMenuBar()->GetMenuCount(), 2u);
  ASSERT_EQ(f->status->GetFieldsCount(), 3);
  EXPECT_EQ(f->status->GetTipText(1), CString(u"The last panel command"));
  // Laid out: the panel bar stands right of the file bar, the info bar on the right edge.
  EXPECT_TRUE(WaitFor([f] { return f->panelBar->GetPosition().x >= f->fileBar->GetRect().GetRight(); }));
  EXPECT_GT(f->infoBar->GetScreenRect().x, f->GetScreenRect().x + f->GetClientSize().x / 2);

  // A command's menu text in its pane.
  f->UpdateIndicator(ID_POWER_ON, ID_PANE_PANEL);
  EXPECT_EQ(f->status->GetPaneText(1), CString(u"Panel: Power on"));

  // The user hides the info bar; switching away and back keeps it hidden.
  f->ShowControlBar(f->infoBar, FALSE, FALSE);
  f->schemas.SetUISchema(0);
  f->schemas.SetUISchema(1);
  ASSERT_TRUE(WaitFor([f] { return f->panelBar->IsShownOnScreen(); }));
  EXPECT_FALSE(f->infoBar->IsShown());
  CloseFrame(f);
}

TEST(FrameWindow, BarFloatedAndDockedElsewhereComesBackThereAtTheNextStart) {
  UseProfile(u"FloatDockTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->schemas.SetUISchema(1);
  ASSERT_TRUE(WaitFor([f] { return f->panelBar->IsShownOnScreen() && f->fileBar->IsShownOnScreen(); }));

  // The panel bar floats, then docks on the left edge: its buttons turn to
  // a column.
  f->FloatControlBar(f->panelBar, f->GetScreenPosition() + wxPoint(300, 200));
  ASSERT_NE(CWEXAFrameWnd::GetFloatFrame(f->panelBar), nullptr);
  EXPECT_EQ(wexaGetParentID(f->panelBar), int(AFX_IDW_DOCKBAR_FLOAT));
  EXPECT_FALSE(f->panelBar->IsHorzDocked());
  EXPECT_FALSE(f->panelBar->IsVertDocked());
  ASSERT_TRUE(WaitFor([f] { return f->panelBar->IsShownOnScreen(); }));
  f->DockControlBar(f->panelBar, AFX_IDW_DOCKBAR_LEFT);
  EXPECT_TRUE(f->panelBar->IsLeftDocked());
  EXPECT_TRUE(f->panelBar->HasFlag(wxTB_VERTICAL));
  EXPECT_EQ(CWEXAFrameWnd::GetFloatFrame(f->panelBar), nullptr);
  // The file bar stays afloat.
  const wxPoint floatAt = f->GetScreenPosition() + wxPoint(250, 160);
  f->FloatControlBar(f->fileBar, floatAt);
  ASSERT_TRUE(WaitFor([f, floatAt] {
    CWEXAFloatFrame* ff = CWEXAFrameWnd::GetFloatFrame(f->fileBar);
    return ff && ff->IsShownOnScreen() && ff->GetScreenPosition() == floatAt;
  }));
  CloseFrame(f);

  // The next start: the same places, read from the registry.
  DemoFrame* g = ReopenWithPanelBarOnTheLeft();
  ASSERT_NE(g, nullptr);
  CWEXAFloatFrame* ff = CWEXAFrameWnd::GetFloatFrame(g->fileBar);
  ASSERT_NE(ff, nullptr);
  EXPECT_TRUE(WaitFor([ff, floatAt] { return ff->IsShownOnScreen() && ff->GetScreenPosition() == floatAt; }))
      << ff->GetScreenPosition().x << "," << ff->GetScreenPosition().y;
  // Docked again, the floating window goes away.
  g->DockControlBar(g->fileBar, AFX_IDW_DOCKBAR_BOTTOM);
  EXPECT_TRUE(g->fileBar->IsBottomDocked());
  EXPECT_FALSE(g->fileBar->HasFlag(wxTB_VERTICAL));
  CloseFrame(g);
}

// A bar destroyed by its owner (Destroy, or its destructor) leaves the dock
// area or floating window that held it: the frame's lookups, layout and
// saved state no longer reach it.
TEST(FrameWindow, DestroyedBarsLeaveTheirDockAreasAndFloatingWindows) {
  UseProfile(u"DestroyedBarsTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->schemas.SetUISchema(1);
  f->FloatControlBar(f->panelBar, f->GetScreenPosition() + wxPoint(300, 200));
  ASSERT_NE(CWEXAFrameWnd::GetFloatFrame(f->panelBar), nullptr);
  CWEXADockBar* top = f->GetDockBar(AFX_IDW_DOCKBAR_TOP);
  CWEXADockBar* right = f->GetDockBar(AFX_IDW_DOCKBAR_RIGHT);
  ASSERT_TRUE(top->Holds(f->fileBar));
  ASSERT_TRUE(right->Holds(f->infoBar));

  const IWEXADockable* file = f->fileBar;
  f->fileBar->Destroy();  // docked toolbar
  delete f->infoBar;      // docked fix bar, by its destructor
  f->panelBar->Destroy();  // floating toolbar
  f->fileBar = f->panelBar = nullptr;
  f->infoBar = nullptr;
  Pump();

  EXPECT_FALSE(top->Holds(file));
  EXPECT_TRUE(top->Bars().empty());
  EXPECT_TRUE(right->Bars().empty());
  EXPECT_EQ(f->GetControlBar(ID_BAR_FILE), nullptr);
  EXPECT_EQ(f->GetControlBar(ID_BAR_INFO), nullptr);
  EXPECT_EQ(f->GetControlBar(ID_BAR_PANEL), nullptr);
  EXPECT_NE(f->GetControlBar(ID_BAR_TREE), nullptr);
  f->RecalcLayoutNow();
  CloseFrame(f);
  EXPECT_EQ(App().GetProfileInt(u"DestroyedBarsTest-Summary", u"Bars", 0), 1u);
}

// The mouse as a user moves it, through the XTEST extension: press at
// `from`, move there in steps, let go.
void DragMouse(const wxPoint& from, const wxPoint& to) {
  ASSERT_TRUE(MoveMouse(from));
  ASSERT_TRUE(LeftButton(true));
  for (int i = 1; i <= 8; ++i) MoveMouse(from + (to - from) * i / 8);
  LeftButton(false);
}

// A few rounds of drawing and layout.
void Settle() {
  int rounds = 0;
  WaitFor([&rounds] { return ++rounds > 20; });
}

wxPoint Centre(const wxRect& r) { return r.GetPosition() + wxPoint(r.width / 2, r.height / 2); }

TEST(FrameWindow, BarsFloatAndDockByDraggingWithTheMouse) {
  DemoFrame* f = OpenOnlineFrame(u"DragTest");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WaitFor([f] { return f->panelBar->IsShownOnScreen() && f->GetSize() == wxSize(900, 560); }));
  Settle();
  CWEXADockBar* top = f->GetDockBar(AFX_IDW_DOCKBAR_TOP);

  // The file bar's gripper, let go just below the top row: a second row.
  const wxRect fileGrip = top->GripperRect(f->fileBar);
  DragMouse(top->ClientToScreen(Centre(fileGrip)), top->ClientToScreen(wxPoint(fileGrip.x + 60, top->GetSize().y + 6)));
  EXPECT_TRUE(f->fileBar->IsTopDocked());
  EXPECT_EQ(top->RowOf(f->fileBar), 1);
  EXPECT_EQ(top->RowOf(f->panelBar), 0);
  Settle();

  // The panel bar's gripper, dragged into the middle of the frame: the bar floats there.
  const wxPoint middle = f->GetScreenPosition() + wxPoint(450, 300);
  const wxRect grip = top->GripperRect(f->panelBar);
  ASSERT_FALSE(grip.IsEmpty());
  DragMouse(top->ClientToScreen(Centre(grip)), middle);
  CWEXAFloatFrame* ff = CWEXAFrameWnd::GetFloatFrame(f->panelBar);
  ASSERT_NE(ff, nullptr);
  ASSERT_TRUE(WaitFor([ff] { return ff->IsShownOnScreen(); }));
  EXPECT_TRUE(ff->GetScreenRect().Contains(middle));
  EXPECT_FALSE(f->panelBar->IsHorzDocked() || f->panelBar->IsVertDocked());
  EXPECT_FALSE(top->Holds(f->panelBar));

  // Its caption, dragged elsewhere: the window follows.
  const wxPoint lower = middle + wxPoint(-120, 80);
  DragMouse(Centre(ff->GetCaption()->GetScreenRect()), lower);
  ASSERT_TRUE(WaitFor([ff, lower] { return ff->GetScreenRect().Contains(lower); }));
  // A settled picture of the frame with the floating bar.
  Settle();
  const wxBitmap shot = CaptureScreen(f->GetScreenRect());
  ASSERT_TRUE(shot.IsOk());
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  ASSERT_TRUE(shot.SaveFile(std::string(WEXA_SCREENSHOT_DIR) + "/wexa-floating-bar.png", wxBITMAP_TYPE_PNG));

  // The caption let go on the frame's left edge: the bar docks there as a column.
  const wxPoint leftEdge = f->ClientToScreen(wxPoint(4, f->GetClientSize().y / 2));
  DragMouse(Centre(ff->GetCaption()->GetScreenRect()), leftEdge);
  ASSERT_TRUE(WaitFor([f] { return f->panelBar->IsLeftDocked() && f->panelBar->IsShownOnScreen(); }));
  EXPECT_TRUE(f->panelBar->HasFlag(wxTB_VERTICAL));
  EXPECT_EQ(CWEXAFrameWnd::GetFloatFrame(f->panelBar), nullptr);
  CloseFrame(f);

  // The next start shows them where the mouse left them.
  DemoFrame* g = ReopenWithPanelBarOnTheLeft();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->fileBar->IsTopDocked());
  CloseFrame(g);
}

TEST(FrameWindow, FixBarDragsByItsCaptionStrip) {
  DemoFrame* f = OpenOnlineFrame(u"CaptionDragTest");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WaitFor([f] { return f->infoBar->IsShownOnScreen() && f->GetSize() == wxSize(900, 560); }));
  Settle();
  ASSERT_TRUE(f->infoBar->IsRight());
  // Its caption strip, dragged into the middle: it floats.
  const wxPoint caption = f->infoBar->ClientToScreen(wxPoint(40, 6));
  const wxPoint middle = f->GetScreenPosition() + wxPoint(400, 250);
  DragMouse(caption, middle);
  CWEXAFloatFrame* ff = CWEXAFrameWnd::GetFloatFrame(f->infoBar);
  ASSERT_NE(ff, nullptr);
  EXPECT_TRUE(f->infoBar->IsFloat());
  ASSERT_TRUE(WaitFor([ff] { return ff->IsShownOnScreen(); }));
  // The floating window's caption, let go on the bottom edge: docked there.
  DragMouse(Centre(ff->GetCaption()->GetScreenRect()),
            f->ClientToScreen(wxPoint(f->GetClientSize().x / 2, f->GetClientSize().y - 4)));
  EXPECT_TRUE(WaitFor([f] { return f->infoBar->IsBottom(); }));
  EXPECT_EQ(CWEXAFrameWnd::GetFloatFrame(f->infoBar), nullptr);
  CloseFrame(f);
}

TEST(FrameWindow, ToolbarButtonUnderTheMouseShowsItsHotImage) {
  UseProfile(u"HotImageTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  CWEXAToolBarIE* bar = f->panelBar;
  // A strip of three all-red hot images.
  CWEXAResourceModule::App().AddBitmap(4090, [] {
    wxImage red(48, 16);
    red.SetRGB(wxRect(0, 0, 48, 16), 255, 0, 0);
    return wxBitmap(red);
  });
  ASSERT_TRUE(bar->SetImageList_TrueColor(4090, 2, RGB(255, 0, 255)));
  auto centre = [bar](UINT cmd) {
    const wxImage img = bar->FindById(wexaCommandToWx(cmd))->GetNormalBitmap().ConvertToImage();
    return wxColour(img.GetRed(8, 8), img.GetGreen(8, 8), img.GetBlue(8, 8));
  };
  const wxColour normal = centre(ID_POWER_OFF);
  ASSERT_NE(normal, *wxRED);
  bar->OnMouseEnter(wexaCommandToWx(ID_POWER_OFF));  // what GTK's enter-notify calls
  EXPECT_EQ(bar->GetHotButton(), ID_POWER_OFF);
  EXPECT_EQ(centre(ID_POWER_OFF), *wxRED);
  bar->OnMouseEnter(wexaCommandToWx(ID_POWER_ON));
  EXPECT_EQ(centre(ID_POWER_OFF), normal);
  EXPECT_EQ(centre(ID_POWER_ON), *wxRED);
  bar->OnMouseEnter(wxID_ANY);  // the mouse left the bar
  EXPECT_EQ(bar->GetHotButton(), 0u);
  EXPECT_NE(centre(ID_POWER_ON), *wxRED);
  CloseFrame(f);
}

TEST(FrameWindow, ToolbarShowsTextLabelsAndDropDownArrows) {
  UseProfile(u"ToolbarTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  CWEXAToolBarIE* bar = f->panelBar;
  f->schemas.SetUISchema(1);
  ASSERT_TRUE(WaitFor([bar] { return bar->IsShownOnScreen(); }));

  EXPECT_EQ(bar->GetButtonText(ID_POWER_ON), CString(u"Power on"));
  EXPECT_EQ(bar->GetButtonText(ID_SOURCE), CString());  // its string has no tip
  EXPECT_EQ(bar->GetDropDownButtons(), std::vector<UINT>{ID_POWER_ON});
  EXPECT_TRUE(bar->IsTopDocked());
  EXPECT_TRUE(bar->IsHorzDocked());
  EXPECT_FALSE(bar->IsVertDocked());
  EXPECT_EQ(bar->GetToolBitmapSize(), wxSize(16, 16));

  // The labels and the arrow take room on the screen.
  const int withText = bar->GetBestSize().x;
  bar->UnloadButtonText();
  const int imagesOnly = bar->GetBestSize().x;
  EXPECT_GT(withText, imagesOnly + 40);
  const UINT more[] = {ID_POWER_OFF};
  bar->SetDropDownButtons(more, 1);
  EXPECT_GT(bar->GetBestSize().x, imagesOnly);
  EXPECT_EQ(bar->GetDropDownButtons(), (std::vector<UINT>{ID_POWER_ON, ID_POWER_OFF}));
  EXPECT_FALSE(bar->SetImageList_TrueColor(ID_BMP_PANEL, 4, RGB(255, 0, 255)));
  EXPECT_FALSE(bar->SetImageList_TrueColor(0xBAD, 1, RGB(255, 0, 255)));
  CloseFrame(f);
}

TEST(FrameWindow, ScreenshotOfAFrameWithItsBars) {
  DemoFrame* f = OpenOnlineFrame(u"ScreenshotTest");
  ASSERT_NE(f, nullptr);
  f->UpdateIndicator(ID_POWER_ON, ID_PANE_PANEL);
  f->status->SetPaneText(2, u"Connected to wallhost");
  ASSERT_TRUE(WaitFor([f] { return f->infoBar->IsShownOnScreen() && f->GetSize() == wxSize(900, 560); }));
  // A few rounds of drawing settle before the capture.
  int rounds = 0;
  WaitFor([&rounds] { return ++rounds > 20; });
  const wxBitmap shot = Capture(f);
  ASSERT_TRUE(shot.IsOk());
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  const std::string path = std::string(WEXA_SCREENSHOT_DIR) + "/wexa-frame.png";
  ASSERT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG));
  // Not a blank window: the toolbar's drawn pictures (the plug's green) are
  // on the screen.
  const wxImage img = shot.ConvertToImage();
  bool green = false;
  for (int y = 0; y < img.GetHeight() / 4 && !green; ++y)
    for (int x = 0; x < img.GetWidth() && !green; ++x)
      green = img.GetRed(x, y) == 40 && img.GetGreen(x, y) == 150 && img.GetBlue(x, y) == 60;
  EXPECT_TRUE(green);
  CloseFrame(f);
}

}  // namespace
}  // namespace wexatest

namespace wexatest {
namespace {

TEST(MenuHelpers, UpdateFindAndReadOnWxMenus) {
  RegisterDemoResources();
  wxMenuBar* bar = wexaCreateMenuBar(wexaLoadMenu(ID_MENU_ONLINE));
  auto* frame = new wxFrame(nullptr, wxID_ANY, "menus");
  frame->SetMenuBar(bar);
  frame->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& ev) { ev.Enable(false); }, ID_POWER_OFF);

  wxMenu* panel = wexaGetSubMenu(bar, u"&Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(wexaGetSubMenu(bar, u"Panel"), nullptr);
  wexaUpdateMenu(frame, panel);
  EXPECT_FALSE(panel->IsEnabled(ID_POWER_OFF));
  EXPECT_TRUE(panel->IsEnabled(ID_POWER_ON));  // no handler: left as it was

  CString text;
  ASSERT_TRUE(wexaGetMenuString(bar, ID_POWER_ON, text));
  EXPECT_EQ(text, CString(u"Power &on\tF5"));
  ASSERT_TRUE(wexaGetIndicatorText(bar, ID_POWER_ON, text));
  EXPECT_EQ(text, CString(u"Power on"));
  WCHAR small[6];
  ASSERT_TRUE(wexaGetMenuString(bar, ID_POWER_ON, small, 6));
  EXPECT_EQ(CString(small), CString(u"Power"));  // cut to the buffer
  EXPECT_FALSE(wexaGetMenuString(bar, 9999, text));
  frame->Destroy();
  Pump();
}

TEST(ToolBarUpdate, CommandUiGoesToTheOwnerWhenAsked) {
  App().SetRegInfo(u"Velmora", u"Wall", u"2.0", u"ToolbarUiTest");
  auto* f = new DemoFrame;
  ASSERT_TRUE(f->Create(nullptr, wxID_ANY, "Wall Console", wxDefaultPosition, wxSize(700, 400)));
  auto* owner = new wxWindow(f, wxID_ANY);
  owner->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& ev) { ev.Enable(false); }, ID_SAVE);
  f->fileBar->SetOwner(owner);
  f->fileBar->SetUpdateCmdUIByOwner(TRUE);
  f->fileBar->UpdateWindowUI();
  EXPECT_FALSE(f->fileBar->GetToolEnabled(ID_SAVE));
  EXPECT_TRUE(f->fileBar->GetToolEnabled(ID_OPEN));
  f->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest

namespace wexatest {
namespace {

TEST(BarState, VisibilityAndRowsComeBackWithTheNextFrame) {
  UseProfile(u"BarStateTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->ShowControlBar(f->treeBar, FALSE, FALSE);
  f->DockControlBarBottomOf(f->panelBar, f->fileBar);  // a second row
  const int row = f->GetDockBar(AFX_IDW_DOCKBAR_TOP)->RowOf(f->panelBar);
  EXPECT_EQ(row, 1);
  CloseFrame(f);
  EXPECT_EQ(App().GetProfileInt(u"BarStateTest-Summary", u"Bars", 0), 4u);

  DemoFrame* again = OpenFrame();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->treeBar->IsShown());
  EXPECT_EQ(again->GetDockBar(AFX_IDW_DOCKBAR_TOP)->RowOf(again->panelBar), 1);
  CloseFrame(again);
}

TEST(StatusBar, DoubleClickOnAPaneSendsItsCommand) {
  UseProfile(u"StatusTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->schemas.SetUISchema(1);
  int command = 0;
  f->Bind(wxEVT_MENU, [&command](wxCommandEvent& ev) { command = ev.GetId(); });
  wxRect pane;
  ASSERT_TRUE(f->status->GetFieldRect(2, pane));
  wxMouseEvent click(wxEVT_LEFT_DCLICK);
  click.SetPosition(pane.GetPosition() + wxPoint(3, 3));
  f->status->ProcessWindowEvent(click);
  EXPECT_EQ(command, int(ID_PANE_CONN));
  CloseFrame(f);
}

// Pane texts wider than the bar are cut; the first pane keeps a width of
// its own instead of going below nothing.
TEST(StatusBar, PanesWiderThanTheBarLeaveTheFirstPaneOnIt) {
  UseProfile(u"StatusTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->schemas.SetUISchema(1);
  const int n = f->status->GetFieldsCount();
  ASSERT_GE(n, 3);
  for (int i = 1; i < n; ++i) f->status->SetPaneText(i, CString(std::u16string(200, u'W')));
  const int width = f->status->GetClientSize().x;
  int fixed = 0;
  for (int i = 1; i < n; ++i) fixed += f->status->GetStatusWidth(i);
  EXPECT_LE(fixed, width);
  wxRect first;
  ASSERT_TRUE(f->status->GetFieldRect(0, first));
  EXPECT_GT(first.width, 0);
  CloseFrame(f);
}

// Tab goes from control to control of the bars and the view: the dock
// areas and the bars that hold the controls never take the focus (the
// operator would see it go nowhere).
TEST(FrameWindow, TabGoesThroughTheBarsControlsNeverToTheirHolders) {
  DemoFrame* f = OpenOnlineFrame(u"TabTest");
  ASSERT_NE(f, nullptr);
  wxWindow* tree = f->treeBar->GetChildren().front();
  wxWindow* info = f->infoBar->GetChildren().front();
  ASSERT_TRUE(FocusWindow(tree));
  std::set<wxWindow*> seen;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(PressKey(XK_Tab));
    WaitFor([] { return false; }, 50);
    wxWindow* focus = wxWindow::FindFocus();
    ASSERT_NE(focus, nullptr) << "Tab " << i;
    EXPECT_EQ(dynamic_cast<CWEXADockBar*>(focus), nullptr) << "Tab " << i << " went to a dock area";
    EXPECT_EQ(dynamic_cast<CWEXAControlBar*>(focus), nullptr) << "Tab " << i << " went to a bar";
    seen.insert(focus);
  }
  EXPECT_TRUE(seen.count(info) && seen.count(tree)) << "Tab does not come round the bars' controls";
  CloseFrame(f);
}

// A frame given the focus passes it on to its view, where it shows; the
// toolkit alone would hand it on to the next control as Tab does.
TEST(FrameWindow, GivenTheFocusItPassesItToItsView) {
  DemoFrame* f = OpenOnlineFrame(u"FocusTest");
  ASSERT_NE(f, nullptr);
  wxWindow* tree = f->treeBar->GetChildren().front();
  ASSERT_TRUE(FocusWindow(tree));
  f->SetFocus();
  EXPECT_TRUE(WaitFor([f] { return wxWindow::FindFocus() == f->GetClientWindowForLayout(); }, 3000));
  CloseFrame(f);
}

// Modal windows stay over the frame with the keyboard, also when the frame
// takes the focus while they are up (no window manager keeps them there);
// one opened from another is transient for it, and when it ends the one
// under it comes back on top with the keyboard, then the frame.
TEST(ModalWindows, StayOverTheFrameAndComeBackInTheirOrder) {
  DemoFrame* f = OpenOnlineFrame(u"ModalTest");
  ASSERT_NE(f, nullptr);
  wxWindow* view = f->GetClientWindowForLayout();
  const auto onTopWithKeyboard = [](wxWindow* w) { return WaitFor([w] { return OnTop(w) && HasKeyboard(w); }, 5000); };
  // Owned by their parents, as a program's dialogs are.
  auto& outer = *new wxDialog(f, wxID_ANY, "Outer", wxDefaultPosition, wxSize(300, 200));
  new wxButton(&outer, wxID_OK, "OK");
  auto& inner = *new wxDialog(&outer, wxID_ANY, "Inner", wxPoint(40, 40), wxSize(200, 120));
  new wxButton(&inner, wxID_OK, "OK");
  std::vector<std::string> failed;
  const auto check = [&failed](bool ok, const char* what) {
    if (!ok) failed.push_back(what);
  };
  wxTimer driver;
  int step = 0;
  driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    switch (step++) {
      case 0:
        check(onTopWithKeyboard(&outer), "the dialog comes up on top with the keyboard");
        view->SetFocus();  // the frame takes the focus, and with it the top
        check(onTopWithKeyboard(&outer), "the dialog goes back on top when the frame takes the focus");
        inner.CallAfter([&inner] { inner.ShowModal(); });
        break;
      case 1:
        check(onTopWithKeyboard(&inner), "the second dialog comes up on top with the keyboard");
        check(TransientFor(&inner) == &outer, "the second dialog is transient for the first");
        view->SetFocus();
        check(onTopWithKeyboard(&inner), "the second dialog goes back on top");
        check(OnTop(&inner) && !OnTop(f), "the frame stays under the first dialog");
        inner.EndModal(wxID_OK);
        break;
      case 2:
        check(onTopWithKeyboard(&outer), "the first dialog is on top again with the keyboard");
        outer.EndModal(wxID_OK);
        break;
      default: break;
    }
  });
  driver.Start(300);
  outer.ShowModal();
  EXPECT_TRUE(onTopWithKeyboard(f)) << "the frame has the keyboard again";
  driver.Stop();
  EXPECT_EQ(failed, std::vector<std::string>{});
  outer.Destroy();
  CloseFrame(f);
}

// A window over a pane (an icon) stays inside its pane however little room
// the bar has and whatever the other panes show: never over their texts.
TEST(StatusBar, AWindowOverAPaneStaysInsideIt) {
  UseProfile(u"StatusTest");
  DemoFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->schemas.SetUISchema(1);
  auto* icon = new wxWindow(f->status, wxID_ANY, wxDefaultPosition, wxSize(16, 16));
  f->status->SetPaneWindow(ID_PANE_PANEL, icon);
  const int pane = f->status->CommandToIndex(ID_PANE_PANEL);
  ASSERT_GE(pane, 0);
  const auto inside = [&] {
    wxRect field;
    return f->status->GetFieldRect(pane, field) && field.Contains(icon->GetRect());
  };
  const struct {
    const char* texts;
    int width;
  } cases[] = {{"short texts", 900}, {"long texts", 900}, {"long texts, narrow frame", 420}};
  for (const auto& c : cases) {
    f->SetSize(c.width, 560);
    const bool longTexts = std::string(c.texts).rfind("long", 0) == 0;
    for (int i = 0; i < f->status->GetFieldsCount(); ++i)
      if (i != pane) f->status->SetPaneText(i, CString(longTexts ? u"Succeeded: 1234567 of 1234567" : u"On"));
    EXPECT_TRUE(WaitFor(inside, 3000)) << c.texts;
  }
  CloseFrame(f);
}

TEST(FlatButton, ClickSendsTheButtonCommandToItsParent) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "flat", wxPoint(0, 0), wxSize(200, 100));
  auto* button = new CWEXAFlatButton;
  ASSERT_TRUE(button->Create(0, wxRect(10, 10, 60, 24), frame, 0xE123));  // an id above wx's range
  frame->Show();
  ASSERT_TRUE(WaitFor([button] { return button->IsShownOnScreen(); }));
  int clicks = 0;
  frame->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent& ev) { clicks += ev.GetId() == 0xE123; });
  wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
  down.SetPosition(wxPoint(5, 5));
  up.SetPosition(wxPoint(5, 5));
  button->ProcessWindowEvent(down);
  EXPECT_TRUE(button->State().pressed);
  button->ProcessWindowEvent(up);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->HasCapture());
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest
