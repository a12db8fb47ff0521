// Grid list rules without a window: selection, keys, pages, scrolling, mouse.
#include "wexa/listmodel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests add this to every y below the titles, so kTitle + 25 means 25 pixels into the rows.
constexpr LONG kTitle = 20;  // column-title height used by these grids

// A grid that records its hooks; the client area is 200 x (kTitle + 100).
class TestGrid : public CWEXAListModel {
 public:
  TestGrid() : CWEXAListModel(kTitle) {}
  struct SelCall {
    LONG row, col;
    int selected;
    bool operator==(const SelCall&) const = default;
  };
  std::vector<SelCall> sels;
  std::vector<int> popupEnds;
  std::vector<LONG> keys;
  int clicks = 0;
  void OnSelItem(LONG r, LONG c, int s, LONG) override { sels.push_back({r, c, s}); }
  void OnKeyItem(LONG, LONG, LONG key) override { keys.push_back(key); }
  void OnClickItem(LONG, LONG, LONG, const WEXA_POINT&, const WEXA_RECT&) override { ++clicks; }
  void WndEndPopup(int r) override { popupEnds.push_back(r); }

  // rows x cols cells of 20 x 50 pixels, titles 100 wide and kTitle high.
  void Fill(LONG rows, LONG cols, LONG clientRows = 5) {
    // The width holds the row titles and two 50-pixel columns. Any further columns start outside
    // the view, while clientRows sets how many rows fit before scrolling begins.
    SetWindow(true, 100 + 2 * 50, kTitle + clientRows * 20);
    for (LONG c = 0; c < cols; ++c) InsertCol(c, u"c", WEXA_LHS_VISIBLE | WEXA_LHS_SIZABLE, 50);
    for (LONG r = 0; r < rows; ++r) InsertRow(r, u"r", WEXA_LHS_VISIBLE | WEXA_LHS_SIZABLE, 20);
  }
  // Keeps the order in which the model stores the cells, so the comparisons below check the order
  // as well as the set.
  std::vector<tagWEXA_LCCI> Selection() const {
    std::vector<tagWEXA_LCCI> v(GetSelCount());
    for (LONG i = 0; i < GetSelCount(); ++i) GetSel(i, v[i].row, v[i].col);
    return v;
  }
};

TEST(GridListModel, EmptyGridHasNoTitleWidthAndNoSelection) {
  TestGrid g;
  EXPECT_TRUE(g.IsControlStyle(WEXA_LCS_ROWTITLES));
  // The row-title style is already on, but the titles take no room until rows and columns exist.
  // Layout code must therefore ask for the width, not the style.
  EXPECT_EQ(g.GetRowWidth(), 0);
  EXPECT_EQ(g.GetColHeight(), 0);
  EXPECT_EQ(g.GetSelFirstRow(), -1);
  EXPECT_EQ(g.GetSelLastCol(), -1);
  g.Fill(3, 2);
  EXPECT_EQ(g.GetRowWidth(), 100);
  EXPECT_EQ(g.GetColHeight(), kTitle);
}

TEST(GridListModel, ExtendSelectsRectangleTowardTheAnchor) {
  TestGrid g;
  g.ModifyControlStyle(0, WEXA_LCS_MULTISEL);
  g.Fill(6, 4);
  g.Sel(2, 2, 0);
  g.sels.clear();
  g.Sel(4, 1, WEXA_SEL_EXTEND);
  // The block runs from the new corner back to the anchor: rows 4, 3, 2, and columns 1, 2 within
  // each row. That gives 3 x 2 = 6 cells, with the anchor last.
  const std::vector<tagWEXA_LCCI> want{{4, 1}, {4, 2}, {3, 1}, {3, 2}, {2, 1}, {2, 2}};
  EXPECT_EQ(g.Selection(), want);
  EXPECT_EQ(g.GetCurRow(), 2);
  EXPECT_EQ(g.GetCurCol(), 2);
  ASSERT_EQ(g.sels.size(), 6u);
  EXPECT_EQ(g.sels.front(), (TestGrid::SelCall{4, 1, 1}));
  // Extending to the current cell changes nothing.
  g.sels.clear();
  g.Sel(2, 2, WEXA_SEL_EXTEND);
  EXPECT_TRUE(g.sels.empty());
}

TEST(GridListModel, ToggleNeverRemovesTheLastCell) {
  TestGrid g;
  g.ModifyControlStyle(0, WEXA_LCS_MULTISEL);
  g.Fill(3, 3);
  g.Sel(1, 1, 0);
  // Toggling the only selected cell would leave the selection empty, so it stays. Once (0, 2) has
  // joined, the same call on (1, 1) does remove it.
  g.Sel(1, 1, WEXA_SEL_TOGGLE);
  EXPECT_EQ(g.Selection(), (std::vector<tagWEXA_LCCI>{{1, 1}}));
  g.Sel(0, 2, WEXA_SEL_TOGGLE);
  EXPECT_EQ(g.GetSelCount(), 2);
  EXPECT_EQ(g.GetCurRow(), 0);
  g.Sel(1, 1, WEXA_SEL_TOGGLE);
  EXPECT_EQ(g.Selection(), (std::vector<tagWEXA_LCCI>{{0, 2}}));
  // Single selection ignores the flags and deselects the old cell.
  TestGrid s;
  s.Fill(3, 3);
  s.Sel(0, 0, 0);
  s.sels.clear();
  s.Sel(1, 1, WEXA_SEL_TOGGLE);
  // The old cell is reported as deselected before the new one is reported as selected. A hook that
  // tracks a single cell can rely on that order.
  EXPECT_EQ(s.sels, (std::vector<TestGrid::SelCall>{{0, 0, 0}, {1, 1, 1}}));
}

TEST(GridListModel, ArrowKeysWrapAround) {
  struct Case {
    UINT key;
    LONG fromRow, fromCol, toRow, toCol;
  };
  const Case cases[] = {
      {WEXA_VK_LEFT, 1, 0, 1, 3}, {WEXA_VK_RIGHT, 1, 3, 1, 0}, {WEXA_VK_UP, 0, 2, 4, 2},
      {WEXA_VK_DOWN, 4, 2, 0, 2}, {WEXA_VK_DOWN, 1, 1, 2, 1},
  };
  for (const auto& c : cases) {
    TestGrid g;
    // Ten client rows for five rows of data keep vertical scrolling out of this test. Left from
    // column 0 lands on column 3 of the same row, and the last case is a plain step without a
    // wrap.
    g.Fill(5, 4, 10);
    g.Sel(c.fromRow, c.fromCol, 0);
    g.KeyDown(c.key);
    EXPECT_EQ(g.GetCurRow(), c.toRow) << c.key;
    EXPECT_EQ(g.GetCurCol(), c.toCol) << c.key;
    EXPECT_EQ(g.keys.back(), LONG(c.key));
  }
}

TEST(GridListModel, ShiftArrowsExtendAndCtrlHomeEndJump) {
  TestGrid g;
  g.ModifyControlStyle(0, WEXA_LCS_MULTISEL);
  g.Fill(5, 4, 10);
  g.Sel(2, 2, 0);
  // The model remembers Shift and Ctrl from their own key events, so they hold until KeyUp. From
  // (2, 2), Left and Down move the far corner to (3, 1), which selects rows 2 to 3 and columns 1
  // to 2.
  g.KeyDown(WEXA_VK_SHIFT);
  g.KeyDown(WEXA_VK_LEFT);
  g.KeyDown(WEXA_VK_DOWN);
  EXPECT_EQ(g.GetSelFirstCol(), 1);
  EXPECT_EQ(g.GetSelLastRow(), 3);
  EXPECT_EQ(g.GetCurRow(), 2);  // the anchor stays current
  // Shift has to be released first, or End would extend the block instead of leaving one cell.
  // Ctrl then stays down for both jumps: End to the last column, Page Up to the first row.
  g.KeyUp(WEXA_VK_SHIFT);
  g.KeyDown(WEXA_VK_CONTROL);
  g.KeyDown(WEXA_VK_END);
  EXPECT_EQ(g.GetSelCount(), 1);
  EXPECT_EQ(g.GetCurCol(), 3);
  g.KeyDown(WEXA_VK_PRIOR);
  EXPECT_EQ(g.GetCurRow(), 0);
}

TEST(GridListModel, PagesOfTwentyPixelRows) {
  TestGrid g;
  g.Fill(10, 2);  // 5 rows fit
  // The bottom is exclusive: from row 0 the page is rows 0 to 4, and from row 8 it is cut at the
  // row count. GetTop goes the other way, so a page ending before row 7 starts at 7 - 5 = 2.
  EXPECT_EQ(g.GetBottom(0), 5);
  EXPECT_EQ(g.GetBottom(8), 10);
  EXPECT_EQ(g.GetTop(7), 2);
  EXPECT_EQ(g.GetTop(10), 5);
  EXPECT_EQ(g.GetLastPageTop(), 5);
  TestGrid none;
  none.InsertRow(0, u"r", WEXA_LHS_VISIBLE, 20);
  EXPECT_EQ(none.GetBottom(0), 0);  // no window
}

TEST(GridListModel, ScrollingStopsAtTheLastPage) {
  TestGrid g;
  g.Fill(10, 2);
  for (int i = 0; i < 20; ++i) g.VScroll(WEXA_SB_LINEDOWN);
  EXPECT_EQ(g.GetTop_(), 5);  // rows 5..9 fill the view; row 9 never goes to the top
  EXPECT_EQ(g.GetBottom_(), 10);
  g.VScroll(WEXA_SB_TOP);
  g.VScroll(WEXA_SB_PAGEDOWN);
  // A page down keeps the last visible row as the new top: rows 0 to 4 become 4 to 8. The next one
  // would reach 8 and is held at 5, the last page.
  EXPECT_EQ(g.GetTop_(), 4);
  g.VScroll(WEXA_SB_PAGEDOWN);
  EXPECT_EQ(g.GetTop_(), 5);
  g.VScroll(WEXA_SB_PAGEUP);
  EXPECT_EQ(g.GetTop_(), 0);
  g.VScroll(WEXA_SB_BOTTOM);
  EXPECT_EQ(g.GetTop_(), 5);
  // Scroll values are in pixels even when scrolling goes by rows. Ten rows make 200 pixels, so the
  // range ends at 199; the page is 100 and top row 5 stands at 5 x 20 = 100.
  EXPECT_EQ(g.GetVScrollInfo(), (WexaScrollInfo{0, 199, 100, 100}));
  // 45 pixels are two rows of 20 and 5 left over. Without the pixel style the rest is dropped and
  // row 2 sits flush at the top.
  g.VScroll(WEXA_SB_THUMBTRACK, 45);
  EXPECT_EQ(g.GetTop_(), 2);
  EXPECT_EQ(g.GetOffsetY_(), 0);
  // Pixel scrolling keeps the pixels of the row scrolled away.
  g.ModifyControlStyle(0, WEXA_LCS_VPIXEL);
  g.VScroll(WEXA_SB_THUMBTRACK, 45);
  EXPECT_EQ(g.GetOffsetY_(), -5);
  EXPECT_EQ(g.GetVScrollInfo().pos, 45);
  g.VScroll(WEXA_SB_LINEUP);
  EXPECT_EQ(g.GetOffsetY_(), 0);
  // A half row of free space: the last page keeps the last row whole.
  TestGrid h;
  // 90 pixels hold four whole rows and half of another. Starting at row 5 would cut row 9 in half,
  // so the last page starts at 10 - 4 = 6.
  h.SetWindow(true, 200, kTitle + 90);
  h.InsertCol(0, u"c", WEXA_LHS_VISIBLE, 50);
  for (int r = 0; r < 10; ++r) h.InsertRow(r, u"r", WEXA_LHS_VISIBLE, 20);
  h.VScroll(WEXA_SB_BOTTOM);
  EXPECT_EQ(h.GetTop_(), 6);
}

TEST(GridListModel, KeyboardScrollsTheCurrentCellIntoView) {
  TestGrid g;
  g.Fill(10, 2);
  // Row 4 is the last one in view, so the next step down has to scroll by one row.
  g.Sel(4, 0, 0);
  g.KeyDown(WEXA_VK_DOWN);
  EXPECT_EQ(g.GetCurRow(), 5);
  EXPECT_EQ(g.GetTop_(), 1);
  g.KeyDown(WEXA_VK_NEXT);  // on the page's last row: next page, never past the last one
  EXPECT_EQ(g.GetCurRow(), 9);
  EXPECT_EQ(g.GetTop_(), 5);
  g.KeyDown(WEXA_VK_DOWN);  // wraps to row 0
  EXPECT_EQ(g.GetTop_(), 0);
}

TEST(GridListModel, ItemRectFollowsTitlesAndTop) {
  TestGrid g;
  g.Fill(10, 2);
  WEXA_RECT r;
  g.GetItemRect(1, 1, r);
  // The left edge is 100 for the titles plus 50 for column 0; the top is one row below the column
  // titles.
  EXPECT_EQ(r, (WEXA_RECT{150, kTitle + 20, 200, kTitle + 40}));
  g.SetTop(3);
  g.GetItemRect(1, 1, r);
  // A cell scrolled out of view gives an empty rectangle, not one with negative coordinates.
  EXPECT_TRUE(r.IsRectEmpty());
  LONG row, col;
  ASSERT_TRUE(g.CellAt({120, kTitle + 25}, row, col));
  // 25 pixels down is the second visible row, and with row 3 at the top that is row 4.
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 0);
  EXPECT_FALSE(g.CellAt({50, kTitle + 25}, row, col));  // row title
}

TEST(GridListModel, DraggingSeparatorsNeverGoesBelowFivePixels) {
  TestGrid g;
  g.Fill(4, 2);
  const LONG edge = kTitle + 20;  // bottom edge of row 0
  // Separators count from 1, so 1 is the edge after row 0. A point 3 pixels off the edge still
  // hits it.
  EXPECT_EQ(g.SeparatorAt({10, edge + 3}), 1);
  EXPECT_EQ(g.SeparatorAt({150, edge}), 1);  // rows resizable across the width
  g.ButtonDown({10, edge}, false, false);
  ASSERT_TRUE(g.IsResizing());
  // A height of 2 is ignored and the row keeps its 20 pixels; it is not raised to the minimum.
  // Exactly 5 is accepted.
  g.MouseMove({10, kTitle + 2}, true);
  EXPECT_EQ(g.GetRowHeight(0), 20);
  g.MouseMove({10, kTitle + 5}, true);
  EXPECT_EQ(g.GetRowHeight(0), 5);
  g.MouseMove({10, kTitle + 33}, true);
  EXPECT_EQ(g.GetRowHeight(0), 33);
  g.ButtonUp({10, kTitle + 33});
  EXPECT_FALSE(g.IsResizing());
  // With the compensating style the next column keeps the sum.
  TestGrid k;
  k.ModifyControlStyle(0, WEXA_LCS_COLKEEPSUM);
  k.Fill(2, 3);
  k.ButtonDown({150, 5}, false, false);  // right edge of column 0
  k.MouseMove({185, 5}, true);
  EXPECT_EQ(k.GetColWidth(0), 85);
  EXPECT_EQ(k.GetColWidth(1), 15);
  // The pointer asks for 240 - 100 = 140, more than both columns have together. Column 0 stops at
  // 95, which leaves its neighbour the minimum of 5 and keeps the sum at 100.
  k.MouseMove({240, 5}, true);
  EXPECT_EQ(k.GetColWidth(0), 95);
  EXPECT_EQ(k.GetColWidth(1), 5);
}

TEST(GridListModel, DeletingARowCutsTheSelection) {
  TestGrid g;
  g.ModifyControlStyle(0, WEXA_LCS_MULTISEL);
  g.Fill(4, 4);
  g.Sel(3, 1, 0);
  g.Sel(2, 2, WEXA_SEL_TOGGLE);
  g.Sel(1, 3, WEXA_SEL_TOGGLE);
  g.DeleteRow(0);
  // Three cells were selected, but only one is left, on row 2, now the last row.
  EXPECT_EQ(g.Selection(), (std::vector<tagWEXA_LCCI>{{2, 1}}));
  g.DeleteAllRows();  // the remaining cell stays inside the grid
  // One cell stays selected at row 0 although the grid has no rows. Code that reads the selection
  // must check the row count before using that row.
  EXPECT_EQ(g.Selection(), (std::vector<tagWEXA_LCCI>{{0, 1}}));
  EXPECT_EQ(g.GetRowCount(), 0);
}

TEST(GridListModel, ClicksSelectAndPopupEndsOnRelease) {
  TestGrid g;
  g.Fill(4, 2);
  g.SetPopupMode(true);
  g.ButtonDown({120, kTitle + 30}, false, false);
  EXPECT_EQ(g.GetCurRow(), 1);
  EXPECT_EQ(g.clicks, 1);
  g.ButtonUp({120, kTitle + 30});  // the release that opened the grid
  EXPECT_TRUE(g.popupEnds.empty());
  g.ButtonUp({500, 500});
  g.ButtonUp({120, kTitle + 30});
  g.KeyDown(WEXA_VK_ESCAPE);
  g.CaptureLost();
  // A release outside the grid gives 2 and one on a cell gives 1; Escape and lost capture both
  // give 2. Reporting a result does not leave popup mode, so four events give four results.
  EXPECT_EQ(g.popupEnds, (std::vector<int>{2, 1, 2, 2}));
}

TEST(GridListModel, AutoScrollExtendsIntoTheNewRow) {
  TestGrid g;
  g.ModifyControlStyle(0, WEXA_LCS_MULTISEL);
  g.Fill(10, 2);
  g.Sel(2, 0, 0);
  // The point lies far below the view. One tick scrolls by a single row and extends to row 5, the
  // row that just appeared, while the anchor stays at row 2.
  g.AutoScrollTick({120, 500});
  EXPECT_EQ(g.GetTop_(), 1);
  EXPECT_EQ(g.GetSelLastRow(), 5);
  EXPECT_EQ(g.GetCurRow(), 2);
}

}  // namespace
