// The wall grid page without its window: cells, hits, looks and selection.
#include "palmconsole/grid.h"

#include <gtest/gtest.h>

namespace palmconsole {
namespace {

TEST(GridGeometry, CellsOverlapByOnePixel) {
  const GridGeometry g({0, 0, 240, 300}, 3, 7);  // cells 34.29 x 100
  // 240 / 7 is 34.29: column 1 starts at 34 while column 0 ends at 35. Column 6 starts at 6 *
  // 34.29 = 205.7, cut to 205, and the last row ends one past the area, at 301.
  EXPECT_EQ(g.CellRect(0, 0).left, 0);
  EXPECT_EQ(g.CellRect(0, 0).right, 35);
  EXPECT_EQ(g.CellRect(0, 1).left, 34);
  EXPECT_EQ(g.CellRect(2, 6).left, 205);
  EXPECT_EQ(g.CellRect(2, 6).bottom, 301);
}

TEST(GridGeometry, HitTestClampsToTheArea) {
  // Cells are 240 / 4 = 60 wide and 300 / 3 = 100 high, counted from (10, 20), so x 69 is still
  // column 0 and x 70 is column 1. Points outside go to the nearest edge cell.
  const GridGeometry g({10, 20, 250, 320}, 3, 4);
  EXPECT_EQ(g.HitTest(10, 20), (GridCell{0, 0}));
  EXPECT_EQ(g.HitTest(69, 119), (GridCell{0, 0}));
  EXPECT_EQ(g.HitTest(70, 120), (GridCell{1, 1}));
  EXPECT_EQ(g.HitTest(-500, 5000), (GridCell{2, 0}));
  EXPECT_EQ(g.HitTest(1 << 30, 1 << 30), (GridCell{2, 3}));
}

TEST(GridGeometry, NothingIsDrawnWithoutWidthHeightRowsOrColumns) {
  // Each geometry has just one of the four measures at zero, so every one of them must be enough
  // to rule out drawing and hits.
  for (const GridGeometry& g : {GridGeometry({0, 0, 0, 300}, 2, 2), GridGeometry({0, 0, 240, 0}, 2, 2),
                                GridGeometry({0, 0, 240, 300}, 0, 2), GridGeometry({0, 0, 240, 300}, 2, 0)}) {
    EXPECT_FALSE(g.Drawable());
    EXPECT_FALSE(g.HitTest(5, 5).valid());
  }
}

// The selector remembers the stylus between calls, so a test lifts it with StylusUp before the
// next tap. Selected() keeps the list's order, which the comparisons therefore check as well.
class GridSelection : public ::testing::Test {
 protected:
  void SetUp() override { model.Resize(4, 4); }
  std::vector<std::pair<DWORD, DWORD>> Selected() {
    std::vector<std::pair<DWORD, DWORD>> out;
    for (const auto& s : model.selection) out.push_back({s.row, s.col});
    return out;
  }
  CHandheldWallModel model;
  GridSelector selector;
};

TEST_F(GridSelection, TapSelectsOnlyThatPanel) {
  // Marks a second panel by its flag alone, so a list gathered from the flags would show it if the
  // tap left it set.
  model.GetPanel(3, 3)->flags |= wallmodel::kFlagSelected;
  EXPECT_TRUE(selector.StylusDown(model, {1, 2}, false));
  EXPECT_EQ(Selected(), (std::vector<std::pair<DWORD, DWORD>>{{1, 2}}));
}

TEST_F(GridSelection, ControlTapTogglesOnePanelAndKeepsTheRest) {
  selector.StylusDown(model, {0, 0}, false);
  selector.StylusUp();
  EXPECT_TRUE(selector.StylusDown(model, {2, 1}, true));
  EXPECT_EQ(Selected(), (std::vector<std::pair<DWORD, DWORD>>{{0, 0}, {2, 1}}));
  selector.StylusUp();
  EXPECT_TRUE(selector.StylusDown(model, {0, 0}, true));
  EXPECT_EQ(Selected(), (std::vector<std::pair<DWORD, DWORD>>{{2, 1}}));
}

TEST_F(GridSelection, DraggingSpansARectangleAndBackDeselects) {
  selector.StylusDown(model, {1, 1}, false);
  EXPECT_TRUE(selector.StylusMove(model, {2, 3}, false));
  // Rows 1 to 2 by columns 1 to 3 make 6 panels; moving back to (1, 2) must drop four of them.
  EXPECT_EQ(Selected().size(), 6u);
  EXPECT_TRUE(selector.StylusMove(model, {1, 2}, false));
  EXPECT_EQ(Selected(), (std::vector<std::pair<DWORD, DWORD>>{{1, 1}, {1, 2}}));
  // Past the anchor the other way.
  EXPECT_TRUE(selector.StylusMove(model, {0, 0}, false));
  EXPECT_EQ(Selected(), (std::vector<std::pair<DWORD, DWORD>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_TRUE(selector.StylusUp());
  // With the stylus lifted there is no drag left, so a move changes nothing and a second lift
  // reports false.
  EXPECT_FALSE(selector.StylusMove(model, {3, 3}, false));
  EXPECT_FALSE(selector.StylusUp());
}

TEST(GridLook, ColoursPicturesLinksAndFrames) {
  CHandheldWallModel model;
  model.Resize(2, 3);
  for (DWORD c = 0; c < 3; ++c) {
    _OnePanelInfo3* r = model.GetPanel(0, c);
    r->state = 2;
    r->source = 26;
    r->multiscaleGroup = 5;
  }
  // Assigning instead of or-ing leaves the enabled flag out.
  model.GetPanel(1, 0)->flags = wallmodel::kFlagSelected;  // disabled
  model.GetPanel(1, 0)->state = 2;
  model.GetPanel(1, 0)->multiscaleGroup = 5;
  const CellLook middle = LookOfCell(model, 0, 1);
  EXPECT_EQ(middle.fill, 0xC0FFC0u);  // DTV
  EXPECT_EQ(middle.statePicture, 2);
  EXPECT_TRUE(middle.links[0]);
  EXPECT_FALSE(middle.links[1]);
  EXPECT_TRUE(middle.links[2]);
  EXPECT_FALSE(middle.links[3]);
  const CellLook corner = LookOfCell(model, 0, 0);
  EXPECT_TRUE(corner.links[1]);  // the disabled panel below is of the same group
  const CellLook disabled = LookOfCell(model, 1, 0);
  EXPECT_EQ(disabled.fill, 0x646464u);
  EXPECT_EQ(disabled.statePicture, -1);
  // The panel above shares group 5, yet no link shows: a disabled panel has none of its own,
  // though its neighbour above still links down to it.
  EXPECT_FALSE(disabled.links[3]);
  EXPECT_TRUE(disabled.selectedFrame);
  // This panel is as Resize left it, so it shows the look of state 0.
  const CellLook off = LookOfCell(model, 1, 1);
  EXPECT_EQ(off.fill, 0x808080u);
  EXPECT_EQ(off.statePicture, 0);
}

}  // namespace
}  // namespace palmconsole
