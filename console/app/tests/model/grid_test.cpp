// The grid's geometry, look and selection gestures without a window.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_test_util.h"
#include "wallconsole/app/grid.h"

namespace {

using cctest::MakeWall;

TEST(GridGeometry, PointsMapToCellsByScaledTruncation) {
  struct Case {
    int x, y, w, h;
    DWORD rows, cols;
    bool clamp;
    GridCell want;
  } cases[] = {
      {0, 0, 400, 300, 4, 4, false, {0, 0}},
      {99, 74, 400, 300, 4, 4, false, {0, 0}},
      {100, 75, 400, 300, 4, 4, false, {1, 1}},
      {399, 299, 400, 300, 4, 4, false, {3, 3}},
      {333, 10, 1000, 100, 1, 3, false, {0, 0}},   // 333 * 3 / 1000 = 0.999
      {334, 10, 1000, 100, 1, 3, false, {0, 1}},
      {-5, 10, 400, 300, 4, 4, false, {}},          // outside, no clamp
      {-5, 10, 400, 300, 4, 4, true, {0, 0}},       // beyond the edge: first column
      {900, 900, 400, 300, 4, 4, true, {3, 3}},     // and last row and column
      {10, 10, 400, 300, 0, 0, true, {}},           // an empty wall has no cell
      {0, 0, 0, 0, 4, 4, true, {}},                 // nor does a window of no size
  };
  for (const Case& c : cases) {
    const GridCell got = GridCellAt(c.x, c.y, c.w, c.h, c.rows, c.cols, c.clamp);
    EXPECT_EQ(got.row, c.want.row) << c.x << "," << c.y;
    EXPECT_EQ(got.col, c.want.col) << c.x << "," << c.y;
  }
}

TEST(GridGeometry, CellsTileTheAreaWithoutGapsAndEmptyWallsHaveNone) {
  for (DWORD n : {1u, 3u, 7u}) {
    int right = 0;
    for (DWORD c = 0; c < n; ++c) {
      const GridRect r = GridCellRect(0, c, 500, 300, 1, n);
      EXPECT_EQ(r.left, right);
      right = r.right;
      // Every point of the rectangle maps back to its cell.
      EXPECT_EQ(GridCellAt(r.left, 5, 500, 300, 1, n, false).col, LONG(c));
      EXPECT_EQ(GridCellAt(r.right - 1, 5, 500, 300, 1, n, false).col, LONG(c));
    }
    EXPECT_EQ(right, 500);
  }
  const GridRect none = GridCellRect(0, 0, 0, 0, 4, 4);
  EXPECT_EQ(none.right - none.left, 0);
}

// An update naming panels redraws their cells and the marks' reach around
// them, inside the area; positions off the wall are skipped.
TEST(GridGeometry, AnUpdateHintRedrawsTheCellsItNamesAndManyRedrawAll) {
  auto rects = [](std::vector<_PanelSelectionInfo> at, int w, int h, DWORD rows, DWORD cols) {
    return GridUpdateRects(PanelUpdateHint{std::move(at)}, w, h, rows, cols);
  };
  struct Case {
    std::vector<_PanelSelectionInfo> at;
    int w, h;
    DWORD rows, cols;
    std::vector<GridRect> want;
  } cases[] = {
      {{{1, 2}}, 400, 300, 4, 4, {{198, 73, 302, 152}}},
      {{{0, 0}, {3, 3}}, 400, 300, 4, 4, {{0, 0, 102, 77}, {298, 223, 400, 300}}},
      {{{0, 1}}, 1000, 100, 1, 3, {{332, 0, 669, 100}}},  // edges at 333.3 and 666.7 round up
      {{{4, 0}, {0, 4}}, 400, 300, 4, 4, {}},             // off the wall
      {{{0, 0}}, 0, 0, 4, 4, {}},                          // a window of no size
      {{}, 400, 300, 4, 4, {}},
  };
  for (const Case& c : cases) {
    const auto got = rects(c.at, c.w, c.h, c.rows, c.cols);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), c.want.size()) << c.w;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ((*got)[i].left, c.want[i].left) << i;
      EXPECT_EQ((*got)[i].top, c.want[i].top) << i;
      EXPECT_EQ((*got)[i].right, c.want[i].right) << i;
      EXPECT_EQ((*got)[i].bottom, c.want[i].bottom) << i;
    }
  }
  // Past the limit the whole area is redrawn.
  std::vector<_PanelSelectionInfo> many(kGridMostHintCells + 1, _PanelSelectionInfo{1, 1});
  EXPECT_FALSE(rects(many, 400, 300, 4, 4).has_value());
  many.pop_back();
  EXPECT_EQ(rects(many, 400, 300, 4, 4)->size(), kGridMostHintCells);
}

TEST(GridLook, BackgroundBySourceWhenOnElseStandardOrDisabled) {
  _OnePanelInfo3 p;
  p.flags = wallmodel::kFlagEnabled;
  p.state = 2;
  const COLORREF standard = RGB(1, 2, 3), disabled = RGB(4, 5, 6);
  const std::pair<WORD, COLORREF> bySource[] = {{24, RGB(255, 255, 192)}, {26, RGB(192, 255, 192)},
                                                {25, RGB(240, 200, 250)}, {27, RGB(255, 200, 200)},
                                                {28, RGB(110, 184, 184)}, {29, RGB(200, 200, 255)},
                                                {99, standard}};
  for (auto [source, colour] : bySource) {
    p.source = source;
    EXPECT_EQ(GridCellBackground(p, standard, disabled), colour) << source;
  }
  p.source = 24;
  p.state = 3;
  EXPECT_EQ(GridCellBackground(p, standard, disabled), standard);
  p.flags = 0;
  p.state = 2;
  EXPECT_EQ(GridCellBackground(p, standard, disabled), disabled);
}

std::vector<std::u16string> Lines(const _OnePanelInfo3& p, size_t max, bool live = true) {
  std::vector<std::u16string> out;
  for (const CString& l : GridCellLines(p, max, live)) out.emplace_back(l.GetString(), size_t(l.GetLength()));
  return out;
}

TEST(GridLook, CellTextByStateThenPortThenIdCutToWhatFits) {
  _OnePanelInfo3 p;
  p.flags = wallmodel::kFlagEnabled;
  p.port = u"COM3";
  p.index = 7;
  p.source = 25;
  p.mode = 18;
  struct Case {
    LONG state;
    std::vector<std::u16string> want;
  } cases[] = {
      {0, {u"State: off", u"Port: COM3", u"ID: 7"}},
      {1, {u"State: initializing...", u"Please, wait.", u"Port: COM3", u"ID: 7"}},
      {2, {u"State: on", u"Source: PC", u"Mode: WXGA", u"Port: COM3", u"ID: 7"}},
      {3, {u"State: not responding", u"Port: COM3", u"ID: 7"}},
      {4, {u"State: requering...", u"Please, wait.", u"Port: COM3", u"ID: 7"}},
      {9, {u"Port: COM3", u"ID: 7"}},
  };
  for (const Case& c : cases) {
    p.state = c.state;
    EXPECT_EQ(Lines(p, 10), c.want) << c.state;
  }
  p.state = 2;
  p.source = 99;
  p.mode = 0;
  p.port = u"";
  EXPECT_EQ(Lines(p, 10), (std::vector<std::u16string>{u"State: on", u"Source: Empty", u"Mode: Empty", u"Port: Empty",
                                                      u"ID: 7"}));
  EXPECT_EQ(Lines(p, 2), (std::vector<std::u16string>{u"State: on", u"Source: Empty"}));
  EXPECT_TRUE(Lines(p, 0).empty());
  p.flags = 0;  // disabled, whatever its state
  EXPECT_EQ(Lines(p, 10), (std::vector<std::u16string>{u"Disabled panel", u"Port: Empty", u"ID: 7"}));
}

// Offline nobody will report on a panel: a cell never shows a wait that
// cannot end, only the state last known.
TEST(GridLook, OfflineCellsShowTheStateLastKnownWithoutAWait) {
  _OnePanelInfo3 p;
  p.flags = wallmodel::kFlagEnabled;
  p.port = u"COM3";
  p.index = 7;
  const struct Case {
    LONG state;
    std::vector<std::u16string> want;
  } cases[] = {
      {0, {u"State: off", u"Port: COM3", u"ID: 7"}},
      {1, {u"State: initializing", u"Port: COM3", u"ID: 7"}},
      {3, {u"State: not responding", u"Port: COM3", u"ID: 7"}},
      {4, {u"State: unknown", u"Port: COM3", u"ID: 7"}},
  };
  for (const Case& c : cases) {
    p.state = c.state;
    EXPECT_EQ(Lines(p, 10, false), c.want) << c.state;
  }
}

std::vector<std::pair<DWORD, DWORD>> Selected(_ClientPanelsInfo& m) {
  std::vector<std::pair<DWORD, DWORD>> out;
  for (DWORD i = 0; i < m.GetSelectionCount(); ++i) out.emplace_back(m.GetSelectionItem(i)->row, m.GetSelectionItem(i)->col);
  return out;
}
using Cells = std::vector<std::pair<DWORD, DWORD>>;

TEST(GridSelection, ClickCtrlAndShiftClick) {
  _ClientPanelsInfo m;
  MakeWall(m, 4, 4);
  GridSelection s(m);
  bool changed = false;
  s.LeftDown({1, 1}, false, false, false, true, &changed);
  s.LeftUp({1, 1}, false, false);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Selected(m), (Cells{{1, 1}}));
  s.LeftDown({2, 3}, false, true, false, true, &changed);  // Shift: the rectangle from the anchor
  s.LeftUp({2, 3}, false, false);
  EXPECT_EQ(Selected(m), (Cells{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}));
  s.LeftDown({0, 0}, true, false, false, true, &changed);  // Ctrl adds
  s.LeftUp({0, 0}, true, false);
  EXPECT_EQ(Selected(m).size(), 7u);
  s.LeftDown({0, 0}, false, false, false, true, &changed);  // a plain click selects one
  s.LeftUp({0, 0}, false, false);
  EXPECT_EQ(Selected(m), (Cells{{0, 0}}));
  s.LeftDown({0, 0}, true, false, false, true, &changed);  // Ctrl on the only one leaves none
  EXPECT_TRUE(Selected(m).empty());
  // A click that changes nothing asks for no redraw.
  s.LeftDown({3, 3}, false, false, false, true, &changed);
  s.LeftDown({3, 3}, false, false, false, true, &changed);
  EXPECT_FALSE(changed);
}

TEST(GridSelection, RubberBandFollowsThePointerAndClampsAtTheEdges) {
  _ClientPanelsInfo m;
  MakeWall(m, 4, 4);
  GridSelection s(m);
  bool changed = false;
  s.LeftDown({1, 1}, false, false, false, true, &changed);
  EXPECT_TRUE(s.MouseMove({2, 2}));
  EXPECT_EQ(Selected(m), (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  s.MouseMove({1, 2});  // row 2 leaves the band
  EXPECT_EQ(Selected(m), (Cells{{1, 1}, {1, 2}}));
  // A pointer beyond the window's edge comes clamped to the last cell.
  s.MouseMove(GridCellAt(5000, 5000, 400, 400, 4, 4, true));
  EXPECT_EQ(Selected(m).size(), 9u);
  s.LeftUp({3, 3}, false, false);
  EXPECT_FALSE(s.MouseMove({0, 0}));  // no band after the button went up
}

TEST(GridSelection, AltOnASelectedPanelDragsOnlyOfflineAndAnUnusedDragIsAClick) {
  _ClientPanelsInfo m;
  MakeWall(m, 2, 2);
  GridSelection s(m);
  bool changed = false;
  s.LeftDown({0, 0}, false, false, false, true, &changed);
  s.MouseMove({1, 1});
  s.LeftUp({1, 1}, false, false);
  EXPECT_EQ(s.LeftDown({0, 0}, false, false, true, false, &changed), GridSelection::Press::Select);  // attached
  EXPECT_EQ(Selected(m), (Cells{{0, 0}}));
  s.LeftDown({0, 0}, false, false, false, true, &changed);
  s.MouseMove({1, 1});
  s.LeftUp({1, 1}, false, false);
  EXPECT_EQ(s.LeftDown({1, 0}, false, false, true, true, &changed), GridSelection::Press::Drag);
  EXPECT_EQ(Selected(m).size(), 4u);
  s.LeftUp({1, 0}, false, false);  // no drag happened: a click
  EXPECT_EQ(Selected(m), (Cells{{1, 0}}));
}

TEST(GridSelection, KeyboardMovesTheCursorAndSelects) {
  _ClientPanelsInfo m;
  MakeWall(m, 3, 3);
  GridSelection s(m);
  EXPECT_TRUE(s.KeyDown(GridSelection::kRight, false, false));
  EXPECT_EQ(Selected(m), (Cells{{0, 1}}));
  s.KeyDown(GridSelection::kDown, true, false);  // Shift: from the anchor
  EXPECT_EQ(Selected(m), (Cells{{0, 1}, {1, 1}}));
  s.KeyDown(GridSelection::kRight, false, true);  // Ctrl alone keeps the selection
  EXPECT_EQ(s.Cursor(), (GridCell{1, 2}));
  EXPECT_EQ(Selected(m).size(), 2u);
  s.KeyDown(GridSelection::kSpace, false, false);
  EXPECT_EQ(Selected(m).size(), 3u);
  for (int i = 0; i < 5; ++i) s.KeyDown(GridSelection::kRight, false, false);  // stops at the edge
  EXPECT_EQ(s.Cursor(), (GridCell{1, 2}));
  EXPECT_FALSE(s.KeyDown(GridSelection::kOther, false, false));
  _ClientPanelsInfo one;
  MakeWall(one, 1, 1);
  GridSelection single(one);
  EXPECT_FALSE(single.KeyDown(GridSelection::kSpace, false, false));  // a 1 x 1 wall ignores keys
  EXPECT_TRUE(one.selection.empty());
  _ClientPanelsInfo empty;
  GridSelection none(empty);
  EXPECT_FALSE(none.KeyDown(GridSelection::kDown, false, false));
  bool changed = true;
  EXPECT_EQ(none.LeftDown({0, 0}, false, false, false, true, &changed), GridSelection::Press::None);
  EXPECT_FALSE(changed);
}

// The cells a gesture changed, as the grid's update hint names them;
// {9999, 9999} when the gesture asks for the whole grid.
Cells Changes(GridSelection& s) {
  const std::optional<PanelUpdateHint> hint = s.TakeChanges();
  if (!hint) return {{9999, 9999}};
  Cells out;
  for (const _PanelSelectionInfo& at : hint->positions) out.emplace_back(at.row, at.col);
  return out;
}

TEST(GridSelection, GesturesNameTheCellsWhoseMarksChanged) {
  _ClientPanelsInfo m;
  MakeWall(m, 4, 4);
  GridSelection s(m);
  bool changed = false;
  EXPECT_EQ(Changes(s), Cells{});
  // A click: the panel selected, the cursor moved from (0,0).
  s.LeftDown({1, 1}, false, false, false, true, &changed);
  EXPECT_EQ(Changes(s), (Cells{{0, 0}, {1, 1}}));
  // Releasing the button changes nothing.
  s.LeftUp({1, 1}, false, false);
  EXPECT_EQ(Changes(s), Cells{});
  // Shift: the rectangle to (2,2), the cursor there.
  s.LeftDown({2, 2}, false, true, false, true, &changed);
  EXPECT_EQ(Changes(s), (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  s.LeftUp({2, 2}, false, false);
  // A plain click elsewhere: the four panels let go, one taken.
  s.LeftDown({3, 0}, false, false, false, true, &changed);
  EXPECT_EQ(Changes(s), (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 0}}));
  // Keys: the cursor alone with Ctrl, then Space toggles its panel.
  s.KeyDown(GridSelection::kRight, false, true);
  EXPECT_EQ(Changes(s), (Cells{{3, 0}, {3, 1}}));
  s.KeyDown(GridSelection::kSpace, false, false);
  EXPECT_EQ(Changes(s), (Cells{{3, 1}}));
  // After a full redraw nothing is pending, and the cursor shows where it is.
  s.SetCursor({0, 3});
  s.Shown();
  s.KeyDown(GridSelection::kLeft, false, true);
  EXPECT_EQ(Changes(s), (Cells{{0, 2}, {0, 3}}));
}

TEST(GridSelection, AGestureChangingManyCellsRedrawsAll) {
  _ClientPanelsInfo m;
  MakeWall(m, 10, 10);
  GridSelection s(m);
  bool changed = false;
  s.LeftDown({0, 0}, false, false, false, true, &changed);
  s.MouseMove({7, 7});  // 64 panels in the band, and the cursor
  EXPECT_EQ(Changes(s), (Cells{{9999, 9999}}));
  s.MouseMove({7, 6});  // column 7 leaves it, the cursor moves into column 6
  EXPECT_EQ(Changes(s).size(), 9u);
}

TEST(GridDrop, AttachedRefusesEverythingAndCtrlMeansCopy) {
  using D = GridDropData;
  using E = GridDropEffect;
  EXPECT_EQ(GridDropAnswer(D::Panels, false, false), E::Move);
  EXPECT_EQ(GridDropAnswer(D::Panels, false, true), E::Copy);
  EXPECT_EQ(GridDropAnswer(D::Files, false, false), E::Copy);
  EXPECT_EQ(GridDropAnswer(D::Other, false, false), E::None);
  for (D d : {D::Panels, D::Files, D::Other})
    for (bool ctrl : {false, true}) EXPECT_EQ(GridDropAnswer(d, true, ctrl), E::None);
}

}  // namespace
