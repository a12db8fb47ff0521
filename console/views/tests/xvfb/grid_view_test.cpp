// The wall grid on a private Xvfb: the pixels the operator sees at each cell
// for a known state, after a full redraw and after a redraw of one cell only.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>

#include "core_test_util.h"
#include "gui_harness.h"
#include "wallviews/childview.h"
#include "wexa/data.h"

namespace {

struct Host : IGridViewHost {
  CClientDoc doc{cctest::Registry()};
  CClientDoc& Doc() override { return doc; }
};

wxColour Rgb(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

class GridView : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 2 x 3 wall: (0,0) on with DVI, (0,1) disabled, (0,2) off,
    // (1,0) on with PC and selected, (1,1) initialising, (1,2) on with VIDEO.
    _ClientPanelsInfo& m = host.doc.m_panels;
    cctest::MakeWall(m, 2, 3);
    auto on = [&](DWORD r, DWORD c, WORD source) {
      m.GetPanel(r, c)->state = 2;
      m.GetPanel(r, c)->source = source;
    };
    on(0, 0, DA_CMD_NameTable::kSourceOrder[0]);
    m.GetPanel(0, 1)->flags &= ~wallmodel::kFlagEnabled;
    m.GetPanel(0, 2)->state = 0;
    on(1, 0, DA_CMD_NameTable::kSourceOrder[2]);
    m.GetPanel(1, 1)->state = 1;
    on(1, 2, DA_CMD_NameTable::kSourceOrder[5]);
    cctest::Select(m, {{1, 0}});
    frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0));
    view = new CChildView(&host, frame);
    frame->SetClientSize(600, 300);
    frame->Show();
    ASSERT_TRUE(wexatest::WaitFor([&] { return frame->IsShownOnScreen(); }));
    wexatest::Pump();
  }
  void TearDown() override {
    frame->Destroy();
    wexatest::Pump();
  }
  // The view's pixels as the X server shows them.
  wxImage Shot() { return wexatest::Capture(view).ConvertToImage(); }
  // A pixel of a cell's background: inside the cell's margin, clear of the
  // selection mark, the cursor and the text.
  static wxColour Background(const wxImage& shot, const wxRect& cell) {
    const int x = cell.x + 6, y = cell.y + 6;
    return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
  }
  static wxColour Pixel(const wxImage& shot, int x, int y) {
    return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
  }

  Host host;
  wxFrame* frame = nullptr;
  CChildView* view = nullptr;
};

TEST_F(GridView, EachCellShowsItsPanelsStateAndTheSelection) {
  const wxImage shot = Shot();
  ASSERT_TRUE(shot.IsOk());
  const wxColour window = Rgb(wexaData.clr[WEXA_CLR_WINDOW]), face = Rgb(wexaData.clr[WEXA_CLR_BTNFACE]);
  const wxColour text = Rgb(wexaData.clr[WEXA_CLR_WINDOWTEXT]);
  EXPECT_EQ(Background(shot, view->CellRect({0, 0})), wxColour(255, 255, 192));  // DVI
  EXPECT_EQ(Background(shot, view->CellRect({0, 1})), face);                    // disabled
  EXPECT_EQ(Background(shot, view->CellRect({0, 2})), window);                  // off
  EXPECT_EQ(Background(shot, view->CellRect({1, 0})), wxColour(240, 200, 250));  // PC
  EXPECT_EQ(Background(shot, view->CellRect({1, 1})), window);                  // initialising
  EXPECT_EQ(Background(shot, view->CellRect({1, 2})), wxColour(200, 200, 255));  // VIDEO
  // The selected panel's orange mark, the line between the rows, and text
  // in a cell: some pixel of its text area is not the background.
  const wxRect selected = view->CellRect({1, 0});
  EXPECT_EQ(Pixel(shot, selected.x + 3, selected.y + 20), wxColour(255, 128, 0));
  EXPECT_EQ(Pixel(shot, 20, selected.y), text);
  const wxRect cell = view->CellRect({0, 0});
  bool written = false;
  for (int y = cell.y + 9; y < cell.y + 30 && !written; ++y)
    for (int x = cell.x + 9; x < cell.x + 80 && !written; ++x)
      written = Pixel(shot, x, y) != wxColour(255, 255, 192);
  EXPECT_TRUE(written);
}

TEST_F(GridView, ARedrawOfOneCellShowsItsNewStateAndKeepsTheOthers) {
  const wxImage before = Shot();
  // Both panels change, but only (1,1)'s cell is redrawn: (0,2) keeps the
  // picture it had until the whole view is redrawn.
  host.doc.m_panels.GetPanel(1, 1)->state = 2;
  host.doc.m_panels.GetPanel(1, 1)->source = DA_CMD_NameTable::kSourceOrder[1];
  host.doc.m_panels.GetPanel(0, 2)->state = 2;
  host.doc.m_panels.GetPanel(0, 2)->source = DA_CMD_NameTable::kSourceOrder[3];
  view->RefreshRect(view->CellRect({1, 1}), false);
  const wxImage one = Shot();
  EXPECT_EQ(Background(one, view->CellRect({1, 1})), wxColour(192, 255, 192));  // DTV
  EXPECT_EQ(Background(one, view->CellRect({0, 2})), Background(before, view->CellRect({0, 2})));
  EXPECT_EQ(Background(one, view->CellRect({1, 2})), wxColour(200, 200, 255));
  view->Refresh(false);
  EXPECT_EQ(Background(Shot(), view->CellRect({0, 2})), wxColour(255, 200, 200));  // DVD
}

}  // namespace
