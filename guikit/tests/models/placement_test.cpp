// Saved placement text, the frame's open and close steps, dock rectangles.
#include <gtest/gtest.h>

#include "wexa/placement.h"

namespace {

TEST(Placement, TextRoundTripsAndOnlyTenNumbersCount) {
  WINDOWPLACEMENT wp;
  wp.flags = 2;
  wp.showCmd = 3;
  wp.rcNormalPosition = {-2147483647 - 1, -10, 2147483647, 480};
  const CString text = wexaFormatPlacement(wp);
  EXPECT_EQ(text, CString(u"2,3,-1,-1,-1,-1,-2147483648,-10,2147483647,480"));
  EXPECT_EQ(wexaParsePlacement(text), wp);

  const struct {
    const char16_t* text;
    bool ok;
  } cases[] = {
      {u"0,1,-1,-1,-1,-1,10,20,650,500", true},
      {u"0,1,-1,-1,-1,-1,10,20,650,500,99", true},  // what follows the tenth number is not read
      {u"0,1,-1,-1,-1,-1,10,20,650", false},        // nine numbers
      {u"0,1,-1,-1,-1,-1,10,20,650,x", false},
      {u"", false},
      {u"garbage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wexaParsePlacement(c.text).has_value(), c.ok) << CString(c.text).utf8();
}

TEST(Placement, OpeningAndClosing) {
  // First start: no values, default position, maximised.
  WexaFrameOpenPlan first = wexaPlanFrameOpen(1, u"", 1);
  EXPECT_FALSE(first.placement);
  EXPECT_EQ(first.appCmdShow, 3);

  // Nine numbers are ignored.
  EXPECT_FALSE(wexaPlanFrameOpen(0, u"0,1,-1,-1,-1,-1,10,20,650", 1).placement);

  // Closing a restored window writes ShowMax 0; the next start keeps the
  // application's own show command, and the placement takes it too.
  WINDOWPLACEMENT restored;
  restored.flags = 1;
  restored.showCmd = 1;
  restored.rcNormalPosition = {10, 20, 650, 500};
  const WexaFrameClosePlan closed = wexaPlanFrameClose(restored);
  EXPECT_EQ(closed.showMax, 0u);
  const WexaFrameOpenPlan next = wexaPlanFrameOpen(closed.showMax, closed.windowPos, 6);
  ASSERT_TRUE(next.placement);
  EXPECT_EQ(next.placement->flags, 0u);
  EXPECT_EQ(next.placement->showCmd, 6u);
  EXPECT_EQ(next.placement->rcNormalPosition, restored.rcNormalPosition);
  EXPECT_EQ(next.appCmdShow, 6);

  WINDOWPLACEMENT maxed = restored;
  maxed.showCmd = 3;
  EXPECT_EQ(wexaPlanFrameClose(maxed).showMax, 1u);
}

TEST(Placement, DockRectangles) {
  const WEXA_RECT ref{100, 10, 200, 40};
  const WEXA_SIZE bar{50, 30};
  EXPECT_EQ(wexaDockRect(WexaDockBeside::LeftOf, ref, {}, bar), (WEXA_RECT{99, 10, 149, 40}));
  EXPECT_EQ(wexaDockRect(WexaDockBeside::RightOf, ref, {}, bar), (WEXA_RECT{201, 10, 251, 40}));
  EXPECT_EQ(wexaDockRect(WexaDockBeside::BottomOf, ref, {}, bar), (WEXA_RECT{100, 41, 150, 71}));
  // A hidden reference bar: where it would stand, with its horizontal fixed size.
  EXPECT_EQ(wexaDockRect(WexaDockBeside::RightOf, {100, 10, 100, 10}, {80, 28}, bar),
            (WEXA_RECT{181, 10, 231, 40}));
}

TEST(Placement, DockSides) {
  EXPECT_TRUE(wexaDockSideOf(AFX_IDW_DOCKBAR_TOP).IsHorz());
  EXPECT_TRUE(wexaDockSideOf(AFX_IDW_DOCKBAR_BOTTOM).IsHorz());
  EXPECT_TRUE(wexaDockSideOf(AFX_IDW_DOCKBAR_LEFT).IsVert());
  EXPECT_TRUE(wexaDockSideOf(AFX_IDW_DOCKBAR_RIGHT).IsVert());
  const WexaDockSide floating = wexaDockSideOf(AFX_IDW_DOCKBAR_FLOAT);
  EXPECT_FALSE(floating.IsHorz());
  EXPECT_FALSE(floating.IsVert());
  EXPECT_TRUE(floating.IsFloat());
}

}  // namespace
