// The scroll window's scale model and the drag auto-scroll rules.
#include <gtest/gtest.h>

#include "wexa/scrollwnd.h"

namespace {

TEST(ScaleModel, PercentRoundsHalfUpAndRangeReadsTruncated) {
  CWEXAScaleModel m;
  m.scale = 0.125;  // 12.5 percent, exactly half way
  EXPECT_EQ(m.GetScale(), 13);
  m.scale = 0.994;
  EXPECT_EQ(m.GetScale(), 99);
  m.SetScale(250);
  EXPECT_DOUBLE_EQ(m.scale, 2.5);
  EXPECT_EQ(m.GetScaleRangeMin(), 0);  // 0.0001 at construction
  EXPECT_EQ(m.GetScaleRangeMax(), 100000);
  m.SetScaleRange(10, 400);
  EXPECT_EQ(m.GetScaleRangeMin(), 10);
  EXPECT_EQ(m.GetScaleRangeMax(), 400);
}

// A 1000 x 400 document at 50 percent (500 x 200 pixels) in a 300 x 150 client.
CWEXAScaleModel HalfScaleDocument() {
  CWEXAScaleModel m;
  m.total = {1000, 400};
  m.SetScale(50);
  m.UpdateScrollDim();  // page 50 x 20, line 5 x 2
  return m;
}

TEST(ScaleModel, ScrollPositionsStayInsideTheScaledDocument) {
  const CWEXAScaleModel m = HalfScaleDocument();
  EXPECT_EQ(m.ClampScroll({250, 80}, {300, 150}), (WEXA_POINT{200, 50}));
  EXPECT_EQ(m.ClampScroll({-5, -1}, {300, 150}), (WEXA_POINT{0, 0}));
  EXPECT_EQ(m.ClampScroll({40, 40}, {600, 300}), (WEXA_POINT{0, 0}));  // the document fits
}

TEST(ScaleModel, ScrollCodesMoveByLinePageEndOrThumb) {
  const CWEXAScaleModel m = HalfScaleDocument();
  const WEXA_POINT at{100, 30};
  auto both = [](UINT h, UINT v) { return h | v << 8; };
  const struct {
    UINT code;
    WEXA_SIZE delta;
  } cases[] = {
      {both(WEXA_SB_LINEDOWN, WEXA_SB_LINEUP), {5, -2}},
      {both(WEXA_SB_PAGEUP, WEXA_SB_PAGEDOWN), {-50, 20}},
      {both(WEXA_SB_TOP, WEXA_SB_BOTTOM), {-100, 170}},
      {both(WEXA_SB_THUMBTRACK, WEXA_SB_NONE), {20, 0}},
      {both(WEXA_SB_NONE, WEXA_SB_NONE), {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(m.ScrollDelta(c.code, at, 120), c.delta) << std::hex << c.code;
}

TEST(ScaleModel, PlainWheelScrollsThreeLinesAlongTheLongAxis) {
  const CWEXAScaleModel m = HalfScaleDocument();
  EXPECT_EQ(m.WheelScroll(-120, {300, 150}), (WEXA_SIZE{0, 6}));    // taller than the client: down
  EXPECT_EQ(m.WheelScroll(240, {300, 150}), (WEXA_SIZE{0, -12}));
  EXPECT_EQ(m.WheelScroll(-120, {300, 250}), (WEXA_SIZE{15, 0}));   // it fits in height: sideways
}

TEST(ScaleModel, CtrlWheelStepsFivePercentWithinTheRange) {
  CWEXAScaleModel m;
  EXPECT_DOUBLE_EQ(m.WheelZoom(120), 1.05);
  EXPECT_DOUBLE_EQ(m.WheelZoom(-240), 0.95);
  m.SetScaleRange(50, 200);
  m.SetScale(200);
  EXPECT_DOUBLE_EQ(m.WheelZoom(120), 2.0);  // stays at the top
  m.SetScale(52);
  EXPECT_DOUBLE_EQ(m.WheelZoom(-120), 0.5);
  // The lowest range never lets the scale reach zero.
  CWEXAScaleModel low;
  low.SetScale(3);
  EXPECT_DOUBLE_EQ(low.WheelZoom(-120), 0.01);
}

TEST(ScaleModel, FitModesScaleToTheClientArea) {
  CWEXAScaleModel m;
  m.total = {800, 600};
  // Twice as wide and as high as the client: half size.
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_FIT, {400, 300}, 15, 15), 0.5);
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_FIT, {400, 600}, 15, 15), 0.5);
  // Fit width: the document stays lower than the client, no bar.
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_WIDTH, {400, 400}, 15, 15), 0.5);
  // Taller than the client at that width: the vertical bar takes its width.
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_WIDTH, {400, 200}, 16, 16), 384.0 / 800);
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_HEIGHT, {1000, 300}, 16, 16), 0.5);
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_HEIGHT, {300, 300}, 16, 16), 284.0 / 600);
  // The scale mode and a document without extent keep the scale.
  m.scale = 1.5;
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE, {400, 300}, 15, 15), 1.5);
  m.total = {0, 600};
  EXPECT_DOUBLE_EQ(m.FitScale(WEXA_SCALE_FIT, {400, 300}, 15, 15), 1.5);
}

TEST(ScaleModel, SmallDocumentIsCentredUnlessAligned) {
  CWEXAScaleModel m;
  m.total = {100, 50};
  m.scale = 2.0;  // 200 x 100 in a 400 x 300 client
  struct Case {
    DWORD align;
    WEXA_POINT origin;
  };
  const Case cases[] = {{0, {100, 100}},
                        {WEXA_ALIGN_LEFT, {0, 100}},
                        {WEXA_ALIGN_RIGHT, {200, 100}},
                        {WEXA_ALIGN_TOP, {100, 0}},
                        {WEXA_ALIGN_BOTTOM | WEXA_ALIGN_LEFT, {0, 200}}};
  for (const Case& c : cases) {
    m.align = c.align;
    EXPECT_EQ(m.OriginFor({400, 300}), c.origin) << c.align;
  }
  // A larger document starts at the edge.
  m.scale = 5.0;
  EXPECT_EQ(m.OriginFor({400, 200}), (WEXA_POINT{0, 0}));
}

TEST(ScaleModel, ScrollAmountsAreTenthsOfTheScaledDocument) {
  CWEXAScaleModel m;
  m.total = {1000, 5};
  m.scale = 2.0;
  m.UpdateScrollDim();
  EXPECT_EQ(m.page, (WEXA_SIZE{200, 1}));
  EXPECT_EQ(m.line, (WEXA_SIZE{20, 1}));
}

TEST(DragScroll, BorderStripGivesTheScrollCode) {
  const WEXA_SIZE client{200, 100};
  auto code = [](UINT h, UINT v) { return h | v << 8; };
  EXPECT_EQ(wexaDragScrollCode(client, {100, 50}), code(WEXA_SB_NONE, WEXA_SB_NONE));
  EXPECT_EQ(wexaDragScrollCode(client, {5, 50}), code(WEXA_SB_LINEUP, WEXA_SB_NONE));
  EXPECT_EQ(wexaDragScrollCode(client, {195, 95}), code(WEXA_SB_LINEDOWN, WEXA_SB_LINEDOWN));
  EXPECT_EQ(wexaDragScrollCode(client, {100, 10}), code(WEXA_SB_NONE, WEXA_SB_LINEUP));
  EXPECT_EQ(wexaDragScrollCode(client, {100, 11}), code(WEXA_SB_NONE, WEXA_SB_NONE));
  EXPECT_EQ(wexaDragScrollCode(client, {-1, 50}), code(WEXA_SB_NONE, WEXA_SB_NONE));  // outside
}

TEST(DragScroll, ScrollingStartsAfterTheDelayAndRepeatsByTheInterval) {
  CWEXADragScrollPacer pacer;
  EXPECT_FALSE(pacer.Step(1000, true));  // entering the strip
  EXPECT_FALSE(pacer.Step(1049, true));
  EXPECT_TRUE(pacer.Step(1050, true));
  EXPECT_FALSE(pacer.Step(1080, true));
  EXPECT_TRUE(pacer.Step(1100, true));
  EXPECT_FALSE(pacer.Step(1110, false));  // leaving starts over
  EXPECT_FALSE(pacer.Step(1200, true));
  EXPECT_TRUE(pacer.Step(1250, true));
}

}  // namespace
