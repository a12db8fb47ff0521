// The splash screen's progress overlay and the animation's frame cycle.
#include <gtest/gtest.h>

#include "wexa/animprogress.h"
#include "wexa/splash.h"

namespace {

TEST(SplashProgress, BarGeometryFollowsOriginWidthAndPercent) {
  struct Case {
    LONG x, y, w;
    UINT percent;
    WEXA_RECT bar;
  };
  const Case cases[] = {
      {25, 10, 235, 50, {27, 25, 142, 27}},   // the defaults at half way
      {25, 10, 235, 0, {27, 25, 27, 27}},     // nothing filled
      {25, 10, 235, 100, {27, 25, 258, 27}},  // full: one pixel inside the frame
      {25, 10, 235, 250, {27, 25, 258, 27}},  // beyond 100 stays inside the frame
      {0, 0, 104, 33, {2, 15, 2 + 33, 17}},   // integer division: 100 * 33 / 100
  };
  for (const Case& c : cases) {
    const WexaSplashBar r = wexaSplashProgressRects(c.x, c.y, c.w, c.percent);
    EXPECT_EQ(r.bar, c.bar) << c.percent << "%";
    EXPECT_EQ(r.outer, (WEXA_RECT{c.x, c.y + 13, c.x + c.w, c.y + 19}));
    EXPECT_EQ(r.frame, (WEXA_RECT{c.x + 1, c.y + 14, c.x + c.w - 1, c.y + 18}));
  }
}

TEST(SplashProgress, SettingsStartWithTheirDefaults) {
  const WexaSplashSettings& s = wexaSplashSettings();
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.bitmapId, 0xFFFFFFFFu);
  EXPECT_EQ(s.x, 25);
  EXPECT_EQ(s.y, 10);
  EXPECT_EQ(s.width, 235);
  EXPECT_FALSE(s.showProgress);
}

TEST(AnimCycle, TicksWrapOverTheFramesAndDoNothingWithoutThem) {
  CWEXAAnimCycle cycle;
  EXPECT_FALSE(cycle.Tick());
  EXPECT_EQ(cycle.GetPosition(), 0u);
  cycle.SetCount(3);
  std::vector<UINT> seen;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(cycle.Tick());
    seen.push_back(cycle.GetPosition());
  }
  EXPECT_EQ(seen, (std::vector<UINT>{1, 2, 0, 1, 2}));
  // Fewer frames than the position: it starts over.
  cycle.SetCount(2);
  EXPECT_EQ(cycle.GetPosition(), 0u);
}

}  // namespace
