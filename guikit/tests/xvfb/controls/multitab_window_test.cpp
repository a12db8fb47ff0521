// The multi-tab window: strips on several sides, pages in the free area,
// selection by the mouse, scroll items, and a screenshot.
#include <gtest/gtest.h>

#include <wx/panel.h>

#include "shots.h"
#include "wexa/multitab.h"

namespace wexatest {
namespace {

wxPanel* PageOf(wxWindow* parent, const wxColour& c) {
  auto* p = new wxPanel(parent);
  p->SetBackgroundColour(c);
  return p;
}

TEST(MultiTabWindow, StripsPagesMouseAndScreenshot) {
  wxFrame* f = HostFrame("Tabs", wxSize(560, 320));
  auto* mt = new CWEXAMultiTab;
  ASSERT_TRUE(mt->Create(0, wxRect(wxPoint(0, 0), f->GetClientSize()), f, 10));
  CWEXAAdvancedTab* top =
      mt->AddTab(1, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_TOP | WEXA_TS_ROUNDRECT | WEXA_TS_DESCRIPTION);
  top->SetDescription(u"Wall pages");
  wxPanel* red = PageOf(mt, wxColour(200, 40, 40));
  wxPanel* green = PageOf(mt, wxColour(40, 160, 40));
  top->AddItem(1, 0, u"Panels", red);
  top->AddItem(2, 0, u"Inputs", green);
  top->AddItem(3, 0, u"Disabled", nullptr)->SetState(WEXA_TIS_DISABLED);
  EXPECT_FALSE(red->IsShown());  // pages stay hidden until selected
  CWEXAAdvancedTab* bottom = mt->AddTab(2, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_BOTTOM | WEXA_TS_RECT);
  bottom->AddItemBase(WEXA_TAB_PAGEBACK);
  bottom->AddItemBase(WEXA_TAB_STEPBACK);
  bottom->AddItemBase(WEXA_TAB_STEPFWD);
  bottom->AddItemBase(WEXA_TAB_PAGEFWD);
  for (int i = 0; i < 40; ++i) bottom->AddItem(100 + i, 0, CString(u"Group ") + CString(char16_t(u'A' + i % 26)), nullptr);
  CWEXAAdvancedTab* left = mt->AddTab(3, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_ROT270 | WEXA_TS_EDGE);
  left->AddItem(1, 0, u"Left side", nullptr);
  left->AddItem(2, 0, u"Turned", nullptr)->SetState(WEXA_TIS_FILL);
  CWEXAAdvancedTab* hidden = mt->AddTab(4, WEXA_TS_CAPTIONS | WEXA_TS_RIGHT);
  hidden->AddItem(1, 0, u"hidden", nullptr);
  mt->RecalcLayout();
  top->SelectItem(1u);
  mt->RecalcLayout();
  ASSERT_TRUE(WaitFor([red] { return red->IsShownOnScreen(); }));

  // The page fills what the strips leave; the hidden strip takes nothing.
  WEXA_RECT free;
  mt->GetClientRectEx(free);
  EXPECT_EQ(free.top, top->GetTabRect().bottom);
  EXPECT_EQ(free.bottom, bottom->GetTabRect().top);
  EXPECT_EQ(free.left, left->GetTabRect().right);
  EXPECT_EQ(free.right, mt->GetClientSize().x);
  EXPECT_EQ(red->GetRect(), wxRect(free.left, free.top, free.right - free.left, free.bottom - free.top));

  // A click on "Inputs" switches the page.
  const WEXA_RECT inputs = top->GetItem(1)->GetItemRect();
  const WEXA_POINT pt{inputs.left + 3, inputs.top + 3};
  mt->MouseMove(0, pt);
  mt->MouseDown(0, pt);
  mt->MouseUp(0, pt);
  EXPECT_EQ(mt->GetSelectedItem(), top->GetItem(1));
  EXPECT_TRUE(green->IsShown());
  EXPECT_FALSE(red->IsShown());
  // A command the window leaves reaches the page shown.
  int pageCommands = 0;
  green->Bind(wxEVT_MENU, [&pageCommands](wxCommandEvent&) { ++pageCommands; }, 4242);
  wxCommandEvent cmd(wxEVT_MENU, 4242);
  mt->GetEventHandler()->ProcessEvent(cmd);
  EXPECT_EQ(pageCommands, 1);
  // The disabled item cannot be chosen.
  const WEXA_RECT off = top->GetItem(2)->GetItemRect();
  mt->MouseMove(0, {off.left + 2, off.top + 2});
  mt->MouseDown(0, {off.left + 2, off.top + 2});
  mt->MouseUp(0, {off.left + 2, off.top + 2});
  EXPECT_EQ(top->GetSelectedItemNo(), 1);

  // Page forward on the bottom strip.
  EXPECT_LT(bottom->GetEndShown(), bottom->GetItemCount());
  const WEXA_RECT fwd = bottom->GetItem(3)->GetItemRect();
  mt->MouseMove(0, {fwd.left + 2, fwd.top + 2});
  mt->MouseDown(0, {fwd.left + 2, fwd.top + 2});
  mt->MouseUp(0, {fwd.left + 2, fwd.top + 2});
  EXPECT_EQ(bottom->GetFirstShown(), 14u);
  bottom->SelectItem(120u);
  mt->MouseMove(0, {-1, -1});
  mt->RecalcLayout();

  const wxImage img = Shot(f, "wexa-tabs.png");
  const WEXA_RECT sel = top->GetItem(1)->GetItemRect();
  const wxPoint at = mt->GetScreenPosition() - f->GetScreenPosition() + wxPoint(sel.left + 2, sel.bottom - 3);
  EXPECT_TRUE(PixelIs(img, at.x, at.y, 128, 192, 255));  // the selected item's colour
  f->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest
