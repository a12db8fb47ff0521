// Property tab, shadow window, tooltip dialog, face lists and picture files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/tooltip.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "shots.h"
#include "wexa/images.h"
#include "wexa/proptab.h"
#include "wexa/resources.h"
#include "wexa/shadownd.h"
#include "wexa/tooltipdlg.h"

namespace wexatest {
namespace {

class Page : public CWEXAPropertyPage {
 public:
  explicit Page(const char* caption) : CWEXAPropertyPage(caption) {}
  BOOL allowLeave = TRUE;
  int shown = 0;
  BOOL OnKillActive() override { return allowLeave; }
  BOOL OnSetActive() override {
    ++shown;
    return TRUE;
  }
};

TEST(PropertyTab, PagesVetoAndCtrlTab) {
  wxFrame* f = HostFrame("Property tab", wxSize(400, 300));
  auto* tab = new CWEXAPropertyTab;
  // Page windows live in the tab control and go with it.
  Page& a = *new Page("General");
  Page& b = *new Page("Inputs");
  Page& c = *new Page("Power");
  EXPECT_FALSE(tab->AddPage(nullptr, 1));
  EXPECT_FALSE(tab->AddPage(&a, 0));
  ASSERT_TRUE(tab->AddPage(&a, 101));
  ASSERT_TRUE(tab->AddPage(&b, 102));
  ASSERT_TRUE(tab->AddPage(&c, 103));
  ASSERT_TRUE(tab->Create(f, 9, wxRect(0, 0, 380, 260)));
  EXPECT_EQ(tab->GetPageCount(), 3u);
  EXPECT_EQ(tab->GetSelectedPage(), &a);
  EXPECT_EQ(tab->GetPageText(1), "Inputs");
  EXPECT_FALSE(tab->CreatePages(0));  // a second time does nothing
  EXPECT_EQ(tab->GetPageCount(), 3u);
  tab->SelectPageNo(3);  // equal to the count
  EXPECT_EQ(tab->GetSelectedPageNo(), 0);
  EXPECT_TRUE(tab->HandleKey(WXK_TAB, true, true));  // Ctrl+Shift+Tab on page 0
  EXPECT_EQ(tab->GetSelectedPage(), &c);
  EXPECT_EQ(tab->GetSelection(), 2);
  c.allowLeave = FALSE;
  tab->SelectPage(&b);
  EXPECT_EQ(tab->GetSelectedPage(), &c);
  EXPECT_EQ(tab->GetSelection(), 2);
  c.allowLeave = TRUE;
  tab->DelAllPages(TRUE);  // page objects survive
  EXPECT_EQ(tab->GetPageCount(), 0u);
  EXPECT_EQ(b.GetParent(), tab);
  EXPECT_EQ(tab->GetPageCountEx(), 0u);
  f->Destroy();
  Pump();
}

// The operator's mouse on the tab strip: a click on a tab shows its page
// through the page rules and announces it; a page that refuses to be left
// keeps its tab; on a strip too short for its tabs the arrows step through
// the pages the same way.
TEST(PropertyTab, ClicksOnTheTabsAndTheArrowsShowTheChosenPage) {
  wxFrame* f = HostFrame("Property tab clicks", wxSize(420, 300));
  auto* tab = new CWEXAPropertyTab;
  std::vector<Page*> pages;
  for (const char* caption : {"General", "Inputs", "Power", "Pictures", "Tracking"}) {
    pages.push_back(new Page(caption));
    ASSERT_TRUE(tab->AddPage(pages.back(), UINT(100 + pages.size())));
  }
  ASSERT_TRUE(tab->Create(f, 9, wxRect(0, 0, 400, 260)));
  std::vector<int> announced;
  tab->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&](wxBookCtrlEvent& e) {
    announced.push_back(e.GetSelection());
    e.Skip();
  });
  ASSERT_TRUE(WaitFor([&] { return pages[0]->IsShownOnScreen(); }));
  const auto shows = [&](size_t n) {
    return WaitFor([&] {
      return tab->GetSelectedPageNo() == LONG(n) && tab->GetSelection() == int(n) && pages[n]->IsShownOnScreen();
    }, 3000);
  };
  for (size_t n : {2u, 1u, 4u, 0u, 3u}) {
    const int before = pages[n]->shown;
    const wxPoint at = TabPoint(tab, n);
    ASSERT_NE(at, wxDefaultPosition) << n;
    ASSERT_TRUE(ClickAt(at));
    EXPECT_TRUE(shows(n)) << "click on tab " << n;
    EXPECT_EQ(pages[n]->shown, before + 1) << n;
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back(), int(n));
  }
  pages[3]->allowLeave = FALSE;
  const size_t count = announced.size();
  ASSERT_TRUE(ClickAt(TabPoint(tab, 1)));
  WaitFor([] { return false; }, 200);
  EXPECT_TRUE(shows(3));
  EXPECT_EQ(announced.size(), count);
  pages[3]->allowLeave = TRUE;
  // Ctrl+Tab is announced as well.
  EXPECT_TRUE(tab->HandleKey(WXK_TAB, true, false));
  EXPECT_TRUE(shows(4));
  EXPECT_EQ(announced.back(), 4);

  // Too short for its tabs: the strip's arrows at its ends.
  tab->SetSize(150, 200);
  ASSERT_TRUE(ClickAt(TabPoint(tab, 4)));
  ASSERT_TRUE(shows(4));
  const wxPoint left = tab->ClientToScreen(wxPoint(6, TabPoint(tab, 4).y - tab->GetScreenPosition().y));
  const wxPoint right = tab->ClientToScreen(wxPoint(150 - 6, left.y - tab->GetScreenPosition().y));
  // Arrows, not tabs, lie there.
  EXPECT_EQ(tab->HitTest(tab->ScreenToClient(left)), wxNOT_FOUND);
  EXPECT_EQ(tab->HitTest(tab->ScreenToClient(right)), wxNOT_FOUND);
  for (size_t n : {3u, 2u}) {
    ASSERT_TRUE(ClickAt(left));
    EXPECT_TRUE(shows(n)) << "left arrow to " << n;
  }
  ASSERT_TRUE(ClickAt(right));
  EXPECT_TRUE(shows(3)) << "right arrow";
  EXPECT_EQ(announced.back(), 3);
  f->Destroy();
  Pump();
}

TEST(PropertyTab, TabEntersCyclesAndLeavesThePage) {
  wxFrame* f = HostFrame("Property tab keys", wxSize(400, 300));
  auto* before = new wxButton(f, wxID_ANY, "Before", wxPoint(0, 270));
  auto* tab = new CWEXAPropertyTab;
  Page& a = *new Page("General");
  ASSERT_TRUE(tab->AddPage(&a, 101));
  ASSERT_TRUE(tab->Create(f, 9, wxRect(0, 0, 380, 260)));
  auto* first = new wxButton(&a, wxID_ANY, "One", wxPoint(10, 10));
  auto* hidden = new wxButton(&a, wxID_ANY, "Hidden", wxPoint(10, 40));
  auto* last = new wxButton(&a, wxID_ANY, "Two", wxPoint(10, 70));
  auto* off = new wxButton(&a, wxID_ANY, "Off", wxPoint(10, 100));
  hidden->Hide();
  off->Disable();
  EXPECT_EQ(CWEXAPropertyTab::GetFirstDlgTabItem(&a), first);
  EXPECT_EQ(CWEXAPropertyTab::GetLastDlgTabItem(&a), last);  // hidden and disabled ones are passed over
  auto focusOn = [](wxWindow* w) { return WaitFor([w] { return wxWindow::FindFocus() == w; }); };
  // Tab from the tab control enters the page.
  EXPECT_TRUE(tab->HandleTab(tab, false));
  EXPECT_TRUE(focusOn(first));
  EXPECT_FALSE(tab->HandleTab(tab, true));  // Shift+Tab leaves backward as usual
  // Inside the page the toolkit steps; at its last control the cycle starts again.
  EXPECT_FALSE(tab->HandleTab(first, false));
  EXPECT_TRUE(tab->HandleTab(last, false));
  EXPECT_TRUE(focusOn(first));
  // Shift+Tab at the first control returns to the tab control.
  EXPECT_TRUE(tab->HandleTab(first, true));
  EXPECT_TRUE(focusOn(tab));
  // Shift+Tab into the tab control from the dialog goes on to the last control.
  tab->FocusArrived(first, true);  // from its own page: stays
  tab->FocusArrived(before, false);
  EXPECT_TRUE(focusOn(tab));
  tab->FocusArrived(before, true);
  EXPECT_TRUE(focusOn(last));
  f->Destroy();
  Pump();
}

// Tab into a page finds the controls inside its group boxes, and in a group
// of radio buttons the checked one; so does Shift+Tab at the page's end.
TEST(PropertyTab, TheFirstAndLastTabItemsLieInsideGroupBoxes) {
  wxFrame* f = HostFrame("Property tab boxes", wxSize(400, 300));
  auto* tab = new CWEXAPropertyTab;
  Page& a = *new Page("Boxes");
  ASSERT_TRUE(tab->AddPage(&a, 101));
  ASSERT_TRUE(tab->Create(f, 9, wxRect(0, 0, 380, 260)));
  auto* radios = new wxStaticBox(&a, wxID_ANY, "Pattern", wxPoint(5, 5), wxSize(200, 100));
  auto* red = new wxRadioButton(radios, wxID_ANY, "Red", wxPoint(10, 20), wxDefaultSize, wxRB_GROUP);
  auto* green = new wxRadioButton(radios, wxID_ANY, "Green", wxPoint(10, 50));
  auto* buttons = new wxStaticBox(&a, wxID_ANY, "Do", wxPoint(5, 120), wxSize(200, 100));
  new wxButton(buttons, wxID_ANY, "One", wxPoint(10, 20));
  auto* two = new wxButton(buttons, wxID_ANY, "Two", wxPoint(10, 50));
  EXPECT_EQ(CWEXAPropertyTab::GetFirstDlgTabItem(&a), red);
  EXPECT_EQ(CWEXAPropertyTab::GetLastDlgTabItem(&a), two);
  green->SetValue(true);
  EXPECT_EQ(CWEXAPropertyTab::GetFirstDlgTabItem(&a), green);
  two->Disable();
  EXPECT_EQ(CWEXAPropertyTab::GetLastDlgTabItem(&a)->GetLabel(), "One");
  f->Destroy();
  Pump();
}

// A page taller than its tab control shows that it scrolls: a scroll bar
// that takes its room (not one the toolkit lays over the page only while
// the mouse moves), and the wheel over its labels, its group boxes and the
// gaps inside them scrolls it, as over the page's own gaps.
class TallPage : public CWEXAPropertyPage {
 public:
  TallPage() : CWEXAPropertyPage("Tall") {}
  bool CreatePage(UINT id, wxWindow* parent) override {
    if (!CWEXAPropertyPage::CreatePage(id, parent)) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Group");
    for (int i = 0; i < 12; ++i) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      labels.push_back(new wxStaticText(box->GetStaticBox(), wxID_ANY, wxString::Format("Item %d", i)));
      row->Add(labels.back(), 0, wxRIGHT, 30);
      row->Add(new wxButton(box->GetStaticBox(), wxID_ANY, "Set"));
      box->Add(row, 0, wxALL, 6);
    }
    sizer->Add(box, 0, wxEXPAND | wxALL, 4);
    SetSizer(sizer);
    return true;
  }
  std::vector<wxStaticText*> labels;
};

TEST(PropertyTab, APageThatDoesNotFitShowsItsScrollBarAndScrollsUnderTheWheel) {
  wxFrame* f = HostFrame("Tall page", wxSize(360, 300));
  auto* tab = new CWEXAPropertyTab;
  auto& page = *new TallPage;
  ASSERT_TRUE(tab->AddPage(&page, 101));
  ASSERT_TRUE(tab->Create(f, 9, wxRect(0, 0, 340, 260)));
  ASSERT_TRUE(WaitFor([&] { return page.IsShownOnScreen() && page.GetVirtualSize().y > page.GetClientSize().y; }));
  EXPECT_LT(page.GetClientSize().x, page.GetSize().x) << "the scroll bar takes no room of its own";
  const auto viewStart = [&] {
    int x = 0, y = 0;
    page.GetViewStart(&x, &y);
    return y;
  };
  const wxStaticText* label = page.labels[2];
  const struct {
    const char* over;
    std::function<wxPoint()> at;
  } places[] = {
      {"a label", [&] { return label->GetScreenPosition() + wxPoint(4, label->GetSize().y / 2); }},
      {"a gap inside the group box", [&] { return label->GetScreenRect().GetTopRight() + wxPoint(12, 2); }},
  };
  for (const auto& place : places) {
    page.Scroll(0, 0);
    ASSERT_TRUE(WaitFor([&] { return viewStart() == 0; }));
    ASSERT_TRUE(MoveMouse(place.at()));
    ASSERT_TRUE(TurnWheel(-1));
    EXPECT_TRUE(WaitFor([&] { return viewStart() > 0; }, 2000)) << "the wheel over " << place.over;
  }
  f->Destroy();
  Pump();
}

TEST(ShadowWindow, SitsAroundItsMasterAndPaints) {
  wxFrame* f = HostFrame("Shadow", wxSize(400, 300));
  auto* panel = new wxWindow(f, wxID_ANY, wxPoint(0, 0), f->GetClientSize());
  auto* master = new wxWindow(panel, wxID_ANY, wxPoint(100, 80), wxSize(150, 100));
  master->SetBackgroundColour(wxColour(10, 200, 30));
  CShadoWnd* early = new CShadoWnd;
  early->setShadeLeft(4);  // before Create: stored, no window touched
  EXPECT_FALSE(early->Create(nullptr, 0, panel));
  delete early;
  auto* shadow = new CShadoWnd;
  shadow->setShadeColor13(0x000000, 0xFFFFFF);
  ASSERT_TRUE(shadow->Create(master, 0, nullptr));
  EXPECT_EQ(shadow->GetRect(), wxRect(100 - 24, 80 - 24, 150 + 48, 100 + 48));
  shadow->setBorderValueSimple(0);
  for (auto set : {&CWEXAShadeModel::setShadeLeft, &CWEXAShadeModel::setShadeTop, &CWEXAShadeModel::setShadeRight,
                   &CWEXAShadeModel::setShadeBottom})
    (shadow->*set)(0);
  EXPECT_EQ(shadow->GetRect(), master->GetRect());
  shadow->setShadeRight(20);
  shadow->setBorderType(0);
  shadow->setBorderValueSimple(1);
  ASSERT_TRUE(WaitFor([shadow] { return shadow->IsShownOnScreen(); }));
  const wxImage img = Shot(f, "wexa-shadow.png");
  const wxPoint centre = master->GetScreenPosition() - f->GetScreenPosition() + wxPoint(75, 50);
  EXPECT_TRUE(PixelIs(img, centre.x, centre.y, 10, 200, 30));  // the master stays in front
  // The shaded window copied into a picture of its own.
  wxBitmap copy(master->GetSize());
  {
    wxMemoryDC dc(copy);
    DrawWindow2DC(master, dc, wxRect(wxPoint(0, 0), master->GetSize()));
  }
  EXPECT_TRUE(PixelIs(copy.ConvertToImage(), 75, 50, 10, 200, 30));
  shadow->setTransparentAlpha(128);  // a child window: kept, honestly not drawn translucent
  EXPECT_EQ(shadow->getTransparentType(), 2);
  f->Destroy();
  Pump();
}

TEST(TooltipDialog, TipsFromStringResourcesAndFaceLists) {
  CWEXAResourceModule::App().AddDialog(
      7100, "<?xml version=\"1.0\"?><resource><object class=\"wxDialog\" name=\"tips\"><title>Tips</title>"
            "<object class=\"wxButton\" name=\"7101\"><label>Open</label></object></object></resource>");
  CWEXAResourceModule::App().AddString(7101, u"Opens the wall file\nOpen");
  CWEXAResourceModule::App().AddString(7102, u"No tip");
  auto* dlg = new CWEXATooltipsDlg(7100, nullptr);
  ASSERT_TRUE(dlg->Create());
  wxWindow* button = dlg->FindWindow(wxString("7101"));
  ASSERT_NE(button, nullptr);
  if (button->GetId() != 7101) {  // names become ids by the resource loader's own rule
    button->SetId(7101);
    dlg->ApplyTooltips();
  }
  auto* plain = new wxButton(dlg, 7102, "Plain");
  EXPECT_EQ(dlg->ApplyTooltips(), 1);  // the plain button's string has no tip
  ASSERT_NE(button->GetToolTip(), nullptr);
  EXPECT_EQ(button->GetToolTip()->GetTip(), "Open");
  EXPECT_EQ(plain->GetToolTip(), nullptr);

  auto* list = new wxListBox(dlg, wxID_ANY);
  list->Append("kept");
  FillFacenameList(list, 0, 0, FALSE);  // appends and still selects the first
  EXPECT_GT(list->GetCount(), 1u);
  EXPECT_EQ(list->GetString(0), "kept");
  EXPECT_EQ(list->GetSelection(), 0);
  auto* combo = new wxComboBox(dlg, wxID_ANY);
  combo->Append("gone");
  FillFacenameList(combo, 0, 0, TRUE);
  EXPECT_NE(combo->GetString(0), "gone");
  dlg->Close();
  Pump();
}

TEST(PictureFiles, SaveByExtensionResizeAndImageLists) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("wexa-pics-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto path = [&dir](const char* name) { return CString((dir / name).u16string()); };
  // A 24 x 8 strip: three 8 x 8 squares red, green, magenta.
  wxBitmap strip(24, 8);
  {
    wxMemoryDC dc(strip);
    const wxColour colours[3] = {*wxRED, *wxGREEN, wxColour(255, 0, 255)};
    for (int i = 0; i < 3; ++i) {
      dc.SetBrush(wxBrush(colours[i]));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(i * 8, 0, 8, 8);
    }
  }
  auto magic = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    char b[4] = {};
    in.read(b, 4);
    return std::string(b, 4);
  };
  ASSERT_EQ(SaveImage(path("a.png"), &strip), 0);
  ASSERT_EQ(SaveImage(path("a.jpg"), &strip), 0);
  ASSERT_EQ(SaveImage(path("a.JPG"), &strip), 0);
  ASSERT_EQ(SaveImage(path("a.tif"), &strip), 0);
  EXPECT_EQ(magic(dir / "a.png").substr(1, 3), "PNG");
  EXPECT_EQ(magic(dir / "a.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(magic(dir / "a.JPG").substr(0, 2), "BM");
  EXPECT_EQ(magic(dir / "a.tif").substr(0, 2), "BM");

  wxBitmap loaded;
  EXPECT_EQ(LoadImageW(path("a.png"), &loaded), 0);
  EXPECT_EQ(loaded.GetSize(), wxSize(24, 8));
  EXPECT_EQ(LoadImageW(path("missing.png"), &loaded), -1);
  EXPECT_EQ(loaded.GetSize(), wxSize(24, 8));  // unchanged
  EXPECT_EQ(ResizeImage(&loaded, 12, 0), -1);
  EXPECT_EQ(loaded.GetSize(), wxSize(24, 8));
  EXPECT_EQ(ResizeImage(&loaded, 12, 4), 0);
  EXPECT_EQ(loaded.GetSize(), wxSize(12, 4));
  EXPECT_EQ(ResizeImage_GdiPlus(path("a.png"), path("copy.bmp"), 0, 0), 0);
  EXPECT_EQ(magic(dir / "copy.bmp").substr(0, 2), "BM");
  EXPECT_EQ(LoadImageW(path("copy.bmp"), &loaded), 0);
  EXPECT_EQ(loaded.GetSize(), wxSize(24, 8));

  std::unique_ptr<wxImageList> list(LoadImageList(path("a.png"), 3, 0xFF00FF));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetImageCount(), 3);
  int w = 0, h = 0;
  list->GetSize(0, w, h);
  EXPECT_EQ(wxSize(w, h), wxSize(8, 8));
  EXPECT_EQ(LoadImageList(path("missing.png"), 3), nullptr);
  wxImageList grown;
  EXPECT_EQ(AddImage2ImageList(path("a.png"), &grown), 0);
  EXPECT_EQ(grown.GetImageCount(), 1);

  // Arrows and turned text.
  wxBitmap canvas(30, 30);
  {
    wxMemoryDC dc(canvas);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    DrawScrollImage(dc, wxRect(0, 0, 30, 30), 2);
    DrawScrollImage(dc, wxRect(0, 0, 30, 30), 7);  // draws nothing
  }
  const wxImage arrow = canvas.ConvertToImage();
  EXPECT_EQ(arrow.GetRed(14, 15), 0);     // inside the triangle
  EXPECT_EQ(arrow.GetRed(4, 15), 255);    // before its base
  EXPECT_EQ(arrow.GetRed(24, 15), 255);   // past its tip
  wxBitmap turned(40, 40);
  {
    wxMemoryDC dc(turned);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBrush(wxBrush(wxColour(0, 0, 255)));
    DrawState(dc, wxPoint(0, 0), wxSize(30, 10), u"", 0, 1);  // 30 x 10 turned: 10 wide, 30 high
  }
  const wxImage t = turned.ConvertToImage();
  EXPECT_EQ(t.GetBlue(5, 25), 255);
  EXPECT_EQ(t.GetRed(5, 25), 0);
  EXPECT_EQ(t.GetRed(25, 5), 255);  // nothing drawn where the unturned box would be

  const LONG users = wexaPictureCodecUsers();
  StartUpGdiPlus();
  StartUpGdiPlus();
  ShutDownGdiPlus();
  EXPECT_EQ(wexaPictureCodecUsers(), users + 1);
  ShutDownGdiPlus();
  EXPECT_EQ(wexaPictureCodecUsers(), users);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wexatest
