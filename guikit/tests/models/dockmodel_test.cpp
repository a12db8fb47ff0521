// Dock rows and the mouse drag of a bar, without windows.
#include <gtest/gtest.h>

#include <map>

#include "vwtest.h"
#include "wexa/dockmodel.h"

namespace {

// Bars are the addresses of these: a toolbar 100 x 30 with a gripper, a
// second one 60 x 24 with one, a fly bar 171 x 50 without.
struct Bars {
  int tool = 0, small = 0, fly = 0;
  std::map<CWEXADockRows::Key, CWEXADockRows::BarInfo> info{
      {&tool, {{100, 30}, true, true}}, {&small, {{60, 24}, true, true}}, {&fly, {{171, 50}, true, false}}};
  CWEXADockRows::InfoOf Of() {
    return [this](CWEXADockRows::Key k) { return info.at(k); };
  }
};

TEST(DockRows, BarsLineUpBehindTheirGrippersRowAfterRow) {
  Bars b;
  CWEXADockRows rows(true);
  rows.Insert(&b.tool, 0, 0);
  rows.Insert(&b.small, 0, 50);   // wants 50, stands after the first bar
  rows.Insert(&b.fly, 1, 0);      // a second row
  EXPECT_EQ(rows.Thickness(b.Of()), 30 + 50);
  const auto placed = rows.Layout(b.Of());
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].gripper, (WEXA_RECT{0, 0, 8, 30}));
  EXPECT_EQ(placed[0].rect, (WEXA_RECT{8, 0, 108, 30}));
  EXPECT_EQ(placed[1].gripper, (WEXA_RECT{108, 0, 116, 24}));
  EXPECT_EQ(placed[1].rect, (WEXA_RECT{116, 0, 176, 24}));
  EXPECT_EQ(placed[2].rect, (WEXA_RECT{0, 30, 171, 80}));
  EXPECT_TRUE(placed[2].gripper.IsRectEmpty());

  // A hidden bar takes no room; its row goes thin.
  b.info[&b.fly].shown = false;
  EXPECT_EQ(rows.Thickness(b.Of()), 30);
  EXPECT_EQ(rows.Layout(b.Of()).size(), 2u);
}

TEST(DockRows, ColumnsOfASideArea) {
  Bars b;
  CWEXADockRows cols(false);
  b.info[&b.tool].size = {30, 100};  // a toolbar turned to a column
  cols.Insert(&b.tool, 0, 20);
  const auto placed = cols.Layout(b.Of());
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].gripper, (WEXA_RECT{0, 20, 30, 28}));
  EXPECT_EQ(placed[0].rect, (WEXA_RECT{0, 28, 30, 128}));
  EXPECT_EQ(cols.Thickness(b.Of()), 30);
}

TEST(DockRows, ADroppedBarJoinsTheRowUnderItOrMakesANewOne) {
  Bars b;
  CWEXADockRows rows(true);
  rows.Insert(&b.tool, 0, 0);
  rows.Insert(&b.fly, 1, 0);  // rows 0..30 and 30..80
  const struct {
    LONG across;
    int row;
    int rows;
  } cases[] = {
      {10, 0, 2},   // inside the first row
      {45, 1, 2},   // inside the second
      {85, 2, 3},   // past the last: a new last row
      {-5, 0, 3},   // before the first: a new first row
  };
  for (const auto& c : cases) {
    CWEXADockRows r = rows;
    r.Drop(&b.small, c.across, 70, b.Of());
    EXPECT_EQ(r.RowOf(&b.small), c.row) << c.across;
    EXPECT_EQ(r.RowCount(), c.rows) << c.across;
    EXPECT_EQ(r.PosOf(&b.small), 70);
  }
  // The only bar of a row moved below it: the emptied row goes.
  CWEXADockRows r = rows;
  r.Drop(&b.tool, 85, 0, b.Of());
  EXPECT_EQ(r.RowCount(), 2);
  EXPECT_EQ(r.RowOf(&b.fly), 0);
  EXPECT_EQ(r.RowOf(&b.tool), 1);
  r.Remove(&b.fly);
  EXPECT_FALSE(r.Holds(&b.fly));
  EXPECT_EQ(r.RowOf(&b.tool), 0);
  EXPECT_EQ(r.PosOf(&b.fly), -1);
}

// A 900 x 560 frame at (100, 50): top area 40 thick, bottom and sides empty.
std::vector<WexaDockZone> Zones() {
  return {{AFX_IDW_DOCKBAR_TOP, {100, 50, 1000, 90}},
          {AFX_IDW_DOCKBAR_BOTTOM, {100, 610, 1000, 610}},
          {AFX_IDW_DOCKBAR_LEFT, {100, 90, 100, 610}},
          {AFX_IDW_DOCKBAR_RIGHT, {1000, 90, 1000, 610}}};
}

TEST(BarDrag, AreasCatchABarABitBeyondTheirInnerEdge) {
  const struct {
    WEXA_POINT p;
    UINT id;
  } cases[] = {
      {{500, 60}, AFX_IDW_DOCKBAR_TOP},   {{500, 105}, AFX_IDW_DOCKBAR_TOP},
      {{500, 106}, 0},                    {{500, 600}, AFX_IDW_DOCKBAR_BOTTOM},
      {{105, 300}, AFX_IDW_DOCKBAR_LEFT}, {{990, 300}, AFX_IDW_DOCKBAR_RIGHT},
      {{500, 300}, 0},                    {{105, 60}, AFX_IDW_DOCKBAR_TOP},  // a corner: the top takes it
  };
  for (const auto& c : cases) EXPECT_EQ(CWEXABarDragModel::ZoneAt(c.p, Zones()), c.id) << c.p.x << "," << c.p.y;
}

TEST(BarDrag, ADockedBarFloatsWhenItLeavesAndDocksWhereItIsLetGo) {
  CWEXABarDragModel drag;
  // Pressed on the gripper 4 pixels before a bar at (300, 50).
  drag.Begin({296, 65}, {300, 50}, false, 16);
  EXPECT_EQ(drag.Move({298, 67}, Zones()).kind, CWEXABarDragModel::Step::None);  // not yet a drag
  EXPECT_FALSE(drag.HasMoved());
  EXPECT_EQ(drag.Move({400, 80}, Zones()).kind, CWEXABarDragModel::Step::None);  // still over the top area
  const auto out = drag.Move({500, 300}, Zones());
  ASSERT_EQ(out.kind, CWEXABarDragModel::Step::Float);
  // The pointer sits on the middle of the floating window's caption.
  EXPECT_EQ(out.at, (WEXA_POINT{500, 292}));
  EXPECT_TRUE(drag.IsFloating());
  const auto follow = drag.Move({520, 310}, Zones());
  EXPECT_EQ(follow.kind, CWEXABarDragModel::Step::MoveFloat);
  EXPECT_EQ(follow.at, (WEXA_POINT{520, 302}));
  // Let go on the left edge: the left area takes it, the pointer's height
  // giving its place along the column.
  const auto drop = drag.Release({104, 400}, Zones());
  ASSERT_EQ(drop.kind, CWEXABarDragModel::Step::Dock);
  EXPECT_EQ(drop.dockBarId, AFX_IDW_DOCKBAR_LEFT);
  EXPECT_EQ(drop.at, (WEXA_POINT{104, 408}));
}

TEST(BarDrag, AFloatingBarFollowsAndStaysWhereItIsLetGoOutsideTheAreas) {
  CWEXABarDragModel drag;
  // Pressed on the caption of a floating window at (400, 300) whose bar starts 16 lower.
  drag.Begin({450, 308}, {400, 316}, true, 16);
  const auto step = drag.Release({600, 400}, Zones());
  EXPECT_EQ(step.kind, CWEXABarDragModel::Step::None);  // never moved: a click
  drag.Begin({450, 308}, {400, 316}, true, 16);
  EXPECT_EQ(drag.Move({460, 318}, Zones()).at, (WEXA_POINT{410, 310}));
  const auto end = drag.Release({600, 400}, Zones());
  EXPECT_EQ(end.kind, CWEXABarDragModel::Step::MoveFloat);
  EXPECT_EQ(end.at, (WEXA_POINT{550, 392}));
  // Back onto the top area: a docked bar again, its row by the pointer.
  drag.Begin({450, 308}, {400, 316}, true, 16);
  drag.Move({460, 200}, Zones());
  const auto dock = drag.Release({460, 95}, Zones());
  ASSERT_EQ(dock.kind, CWEXABarDragModel::Step::Dock);
  EXPECT_EQ(dock.dockBarId, AFX_IDW_DOCKBAR_TOP);
  EXPECT_EQ(dock.at, (WEXA_POINT{410, 95}));
}

TEST(BarState, DockedAndFloatingBarsRoundTripAndDamagedEntriesAreLeftOut) {
  vwtest::TempMachineRoot root;
  CWEXAProfile app;
  app.SetKey(u"Co\\Pr\\2.0\\App", u"App");
  const std::vector<WexaBarState> bars = {
      {0xE900, true, AFX_IDW_DOCKBAR_TOP, 1, 120, {}},
      {0xE901, false, AFX_IDW_DOCKBAR_LEFT, 0, 0, {}},
      {0xE902, true, AFX_IDW_DOCKBAR_FLOAT, 0, 0, {-30, 400}},
  };
  wexaSaveBarState(app, u"App", bars);
  EXPECT_EQ(app.GetProfileInt(u"App-Summary", u"Bars", 0), 3u);
  EXPECT_EQ(app.GetProfileInt(u"App-Bar0", u"Pos", 0), 120u);
  EXPECT_EQ(int(app.GetProfileInt(u"App-Bar2", u"FloatX", 0)), -30);
  EXPECT_EQ(wexaLoadBarState(app, u"App"), bars);
  // A dock id that is none of the five and a missing bar id are skipped.
  app.WriteProfileInt(u"App-Bar0", u"DockBarID", 0x1234);
  app.WriteProfileInt(u"App-Bar1", u"BarID", 0);
  const auto back = wexaLoadBarState(app, u"App");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], bars[2]);
  // A huge count reads no further than the entries there are.
  app.WriteProfileInt(u"App-Summary", u"Bars", 1000000);
  EXPECT_EQ(wexaLoadBarState(app, u"App").size(), 1u);
}

}  // namespace
