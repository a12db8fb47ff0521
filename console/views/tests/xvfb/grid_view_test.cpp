// The wall grid on a private Xvfb: the pixels the operator sees at each cell
// for a known state, after a full redraw, after a redraw of one cell only and
// after an update that names the changed panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <wx/frame.h>
#include <wx/image.h>

#include "core_test_util.h"
#include "grid_clicks.h"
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

// Pixels of `a` that differ from `b`, counted inside and outside `rects`.
struct Differences {
  long inside = 0, outside = 0;
};
Differences Compare(const wxImage& a, const wxImage& b, const std::vector<wxRect>& rects) {
  Differences d;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      if (a.GetRed(x, y) == b.GetRed(x, y) && a.GetGreen(x, y) == b.GetGreen(x, y) &&
          a.GetBlue(x, y) == b.GetBlue(x, y))
        continue;
      const bool in = std::any_of(rects.begin(), rects.end(), [&](const wxRect& r) { return r.Contains(x, y); });
      ++(in ? d.inside : d.outside);
    }
  return d;
}

// An update that names the changed panels shows their new state and leaves
// the screen exactly as a full redraw of the new document would: the text,
// the selection mark and the cursor of a named cell, its neighbours' lines.
TEST_F(GridView, AnUpdateNamingPanelsShowsWhatAFullRedrawShows) {
  _ClientPanelsInfo& m = host.doc.m_panels;
  cctest::Select(m, {{1, 0}, {1, 1}});
  view->Selection().SetCursor({1, 1});
  view->Refresh(false);
  wxImage before = Shot();
  ASSERT_TRUE(before.IsOk());
  struct Change {
    DWORD row, col;
    LONG state;
    WORD source;
  };
  const std::vector<std::vector<Change>> steps = {
      {{1, 1, 2, DA_CMD_NameTable::kSourceOrder[1]}},                                            // one panel on
      {{0, 0, 0, 0}, {1, 2, 2, DA_CMD_NameTable::kSourceOrder[4]}},                               // two far apart
      {{1, 1, 3, 0}},                                                                             // not responding
  };
  for (const auto& step : steps) {
    PanelUpdateHint hint;
    std::vector<wxRect> cells;
    for (const Change& c : step) {
      m.GetPanel(c.row, c.col)->state = c.state;
      m.GetPanel(c.row, c.col)->source = c.source;
      hint.positions.push_back({c.row, c.col});
      cells.push_back(view->CellRect({LONG(c.row), LONG(c.col)}));
    }
    view->OnUpdate(&hint);
    const wxImage hinted = Shot();
    view->Refresh(false);
    const wxImage full = Shot();
    const Differences fromFull = Compare(hinted, full, {});
    EXPECT_EQ(fromFull.outside, 0) << step.size();
    const Differences fromBefore = Compare(hinted, before, cells);
    EXPECT_GT(fromBefore.inside, 0) << step.size();
    EXPECT_EQ(fromBefore.outside, 0) << step.size();
    before = full;
  }
  EXPECT_EQ(Background(before, view->CellRect({1, 2})), wxColour(110, 184, 184));  // SVIDEO
  // A panel the update does not name keeps its picture until a full redraw.
  m.GetPanel(0, 2)->state = 2;
  m.GetPanel(0, 2)->source = DA_CMD_NameTable::kSourceOrder[3];
  m.GetPanel(1, 1)->state = 0;
  const PanelUpdateHint one{{{1, 1}}};
  view->OnUpdate(&one);
  const wxImage partial = Shot();
  EXPECT_EQ(Background(partial, view->CellRect({0, 2})), Background(before, view->CellRect({0, 2})));
  EXPECT_NE(Compare(partial, before, {}).outside, 0);  // (1,1) redrawn
  view->OnUpdate(nullptr);
  EXPECT_EQ(Background(Shot(), view->CellRect({0, 2})), wxColour(255, 200, 200));  // DVD
}

// Cells smaller than the marks' insets (9 x 5 pixels): a named cell's
// selection mark and cursor, and its neighbours', look as a full redraw
// draws them.
TEST_F(GridView, AnUpdateOfATinyCellShowsWhatAFullRedrawShows) {
  _ClientPanelsInfo& m = host.doc.m_panels;
  cctest::MakeWall(m, 60, 64);
  cctest::Select(m, {{29, 30}, {29, 31}, {30, 30}, {30, 31}, {31, 30}});
  view->Selection().SetCursor({30, 31});
  view->Refresh(false);
  wxImage before = Shot();
  ASSERT_TRUE(before.IsOk());
  for (const _PanelSelectionInfo at : {_PanelSelectionInfo{30, 31}, _PanelSelectionInfo{30, 30}}) {
    m.GetPanel(at.row, at.col)->state = 2;
    m.GetPanel(at.row, at.col)->source = DA_CMD_NameTable::kSourceOrder[4];
    const PanelUpdateHint hint{{at}};
    view->OnUpdate(&hint);
    const wxImage hinted = Shot();
    view->Refresh(false);
    const wxImage full = Shot();
    EXPECT_EQ(Compare(hinted, full, {}).outside, 0) << at.col;
    EXPECT_GT(Compare(hinted, before, {}).outside, 0) << at.col;
    before = full;
  }
}

// A gesture redraws only the cells whose marks it changed (a panel changed
// behind the view's back keeps its old picture), and the screen is what a
// full redraw shows everywhere else.
TEST_F(GridView, AGestureRedrawsOnlyTheCellsItChanged) {
  _ClientPanelsInfo& m = host.doc.m_panels;
  view->Selection().SetCursor({0, 0});
  view->OnUpdate(nullptr);
  wxImage before = Shot();
  ASSERT_TRUE(before.IsOk());
  auto ctrlLeft = [&] {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = WXK_LEFT;
    e.SetControlDown(true);
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
  };
  struct Step {
    std::function<void()> gesture;
    std::vector<GridCell> changed;  // selection marks and the cursor's cells
    GridCell untold;                // a panel changed without telling the view
  };
  const Step steps[] = {
      {[&] { ClickCell(view, {0, 2}); }, {{1, 0}, {0, 2}, {0, 0}}, {1, 2}},  // (1,0) let go, (0,2) taken
      {[&] { ClickCell(view, {1, 2}, false, true); }, {{0, 2}, {1, 2}}, {1, 1}},  // Ctrl adds (1,2)
      {ctrlLeft, {{1, 2}, {1, 1}}, {0, 0}},  // the cursor alone moves
  };
  for (const Step& step : steps) {
    _OnePanelInfo3* untold = m.GetPanel(DWORD(step.untold.row), DWORD(step.untold.col));
    untold->state = untold->state == 2 ? 0 : 2;
    untold->source = DA_CMD_NameTable::kSourceOrder[3];
    const wxRect untoldCell = view->CellRect(step.untold);
    std::vector<wxRect> cells;
    for (GridCell c : step.changed) cells.push_back(view->CellRect(c).Inflate(kGridMarkReach));
    step.gesture();
    const wxImage hinted = Shot();
    EXPECT_EQ(Background(hinted, untoldCell), Background(before, untoldCell)) << step.changed.size();
    view->OnUpdate(nullptr);
    const wxImage full = Shot();
    EXPECT_EQ(Compare(hinted, full, {untoldCell}).outside, 0) << step.changed.size();
    const Differences fromBefore = Compare(hinted, before, cells);
    EXPECT_GT(fromBefore.inside, 0) << step.changed.size();
    EXPECT_EQ(fromBefore.outside, 0) << step.changed.size();
    before = full;
  }
  EXPECT_EQ(view->Selection().Cursor(), (GridCell{1, 1}));
  EXPECT_EQ(m.GetSelectionCount(), 2u);
}

}  // namespace
