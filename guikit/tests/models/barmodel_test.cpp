// Toolbar labels, image sizes and button states; fix and fly bar sizes;
// status bar height; flat button states.
#include <gtest/gtest.h>

#include "vwtest.h"
#include "wexa/barmodel.h"

namespace {

// The label runs from the first newline to the end of the text, so a second newline stays in it.
// Without a newline the result is FALSE and the label is empty; a newline at the very start still
// counts.
TEST(ToolBarModel, LabelIsTheTipAfterTheFirstNewline) {
  const struct {
    const char16_t* str;
    bool has;
    const char16_t* label;
  } cases[] = {
      {u"Switch the selected panels on\nPower on", true, u"Power on"},
      {u"Prompt\nTip\nmore", true, u"Tip\nmore"},
      {u"Prompt only", false, u""},
      {u"\nTip only", true, u"Tip only"},
      {u"", false, u""},
  };
  for (const auto& c : cases) {
    CString label;
    EXPECT_EQ(wexaButtonLabel(c.str, label), BOOL(c.has)) << CString(c.str).utf8();
    EXPECT_EQ(label, CString(c.label));
  }
}

TEST(ToolBarModel, ImageSizesFromTheStrip) {
  // An image is the strip's width divided by the button count, 240 / 10 = 24, and as high as the
  // strip. The button adds 7 each way: 24 + 7 = 31.
  const auto ten = wexaTrueColorSizes(240, 24, 10);  // ten buttons (separators not counted)
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->image, (WEXA_SIZE{24, 24}));
  EXPECT_EQ(ten->button, (WEXA_SIZE{31, 31}));
  // The division truncates: 100 / 3 gives 33 and the last pixel column is left over.
  EXPECT_EQ(wexaTrueColorSizes(100, 16, 3)->image, (WEXA_SIZE{33, 16}));
  EXPECT_FALSE(wexaTrueColorSizes(240, 24, 0));
  // 5 / 10 truncates to a width of 0, which yields no sizes at all, as a count of 0 does.
  EXPECT_FALSE(wexaTrueColorSizes(5, 24, 10));
}

TEST(ToolBarModel, CommandUiChangesStyleBits) {
  CWEXAToolCmdUI ui(7, 0, TBBS_PRESSED);
  // Disabling replaces PRESSED as well, and enabling again does not bring it back: the style ends
  // at 0.
  ui.Enable(FALSE);
  EXPECT_EQ(ui.m_nStyle, TBBS_DISABLED);
  EXPECT_TRUE(ui.m_bEnableChanged);
  ui.Enable(TRUE);
  EXPECT_EQ(ui.m_nStyle, 0u);
  // Each SetCheck replaces the previous check bits, so CHECKED and INDETERMINATE are not set
  // together, while CHECKBOX stays on even for 0.
  ui.SetCheck(1);
  EXPECT_EQ(ui.m_nStyle, TBBS_CHECKED | TBBS_CHECKBOX);
  ui.SetCheck(2);
  EXPECT_EQ(ui.m_nStyle, TBBS_INDETERMINATE | TBBS_CHECKBOX);
  ui.SetCheck(0);
  EXPECT_EQ(ui.m_nStyle, TBBS_CHECKBOX);
}

// A bar grows when its splitter moves toward the middle of the frame: top and left add the
// movement, bottom and right subtract it. Both limits are exclusive. A drag that would reach one
// is refused whole and the old size stays; it is not cut to the limit. For example, left by -140
// would make 171 - 140 = 31, so cx remains 171.
TEST(FlyBarModel, SplitterDragIsClampedToTheFrame) {
  const WEXA_SIZE frame{800, 600};
  const struct {
    WexaBarSide side;
    LONG dx, dy;
    bool changed;
    LONG cx, cy;
  } cases[] = {
      {WexaBarSide::Top, 0, 50, true, 171, 451},
      {WexaBarSide::Bottom, 0, 50, true, 171, 351},
      {WexaBarSide::Left, 20, 0, true, 191, 401},
      {WexaBarSide::Right, 20, 0, true, 151, 401},
      {WexaBarSide::Left, -140, 0, false, 171, 401},  // 31 is not above 31
      {WexaBarSide::Left, -139, 0, true, 32, 401},
      {WexaBarSide::Top, 0, 168, false, 171, 401},    // 569 is not below 600 - 31
      {WexaBarSide::Top, 0, 167, true, 171, 568},
      {WexaBarSide::Float, 10, 10, false, 171, 401},
  };
  for (const auto& c : cases) {
    // A new model for each row, so that every drag starts from the default 171 x 401.
    CWEXAFlyBarModel m;
    EXPECT_EQ(m.Track(c.side, c.dx, c.dy, frame), BOOL(c.changed));
    EXPECT_EQ(m.cx, c.cx);
    EXPECT_EQ(m.cy, c.cy);
  }
}

TEST(FlyBarModel, LayoutSizes) {
  CWEXAFlyBarModel m;
  EXPECT_EQ(m.CalcFixedLayout(WexaBarSide::Float, true, {900, 700}), (WEXA_SIZE{171, 401}));
  EXPECT_EQ(m.CalcFixedLayout(WexaBarSide::Top, true, {900, 700}), (WEXA_SIZE{900, 401}));
  EXPECT_EQ(m.CalcFixedLayout(WexaBarSide::Left, false, {900, 700}), (WEXA_SIZE{171, 700}));
  // With LM_LENGTHY the length is a height; 10 is raised to the minimum of 31. The call changes
  // the model, and the next two lines depend on it: 250 sets the width beside the remembered
  // height 31, and a length of 0 returns the remembered size.
  EXPECT_EQ(m.CalcDynamicLayout(10, LM_LENGTHY, WexaBarSide::Float, {}), (WEXA_SIZE{171, 31}));
  EXPECT_EQ(m.CalcDynamicLayout(250, 0, WexaBarSide::Float, {}), (WEXA_SIZE{250, 31}));
  EXPECT_EQ(m.CalcDynamicLayout(0, 0, WexaBarSide::Float, {}), (WEXA_SIZE{250, 31}));
  EXPECT_EQ(m.CalcDynamicLayout(0, LM_HORZ, WexaBarSide::Bottom, {640, 100}), (WEXA_SIZE{640, 31}));
  // The splitter lies on the edge facing the middle of the frame: the bottom 5 pixels of a top
  // bar, the left 5 of a right bar.
  EXPECT_EQ(CWEXAFlyBarModel::SplitterRect(WexaBarSide::Top, {300, 100}, 5), (WEXA_RECT{0, 95, 300, 100}));
  EXPECT_EQ(CWEXAFlyBarModel::SplitterRect(WexaBarSide::Right, {100, 300}, 5), (WEXA_RECT{0, 0, 5, 300}));
  // Here 15 comes off the top and 2 off the right; the next call takes only 2 off the bottom. With
  // the second flag set the rectangle comes back whole.
  EXPECT_EQ(wexaBarInsideRect({0, 0, 100, 50}, true, false, true, 1, 1, 15), (WEXA_RECT{0, 15, 98, 50}));
  EXPECT_EQ(wexaBarInsideRect({0, 0, 100, 50}, false, false, false, 1, 1, 15), (WEXA_RECT{0, 0, 100, 48}));
  EXPECT_EQ(wexaBarInsideRect({0, 0, 100, 50}, true, true, true, 1, 1, 15), (WEXA_RECT{0, 0, 100, 50}));
}

TEST(FlyBarModel, SizesLiveInTheAdvBarSection) {
  // Declared first, so it is destroyed last and outlives the profile and the models that use it.
  vwtest::TempMachineRoot root;
  CWEXAProfile app;
  app.SetKey(u"Co\\Pr\\2.0\\App", u"App");
  CWEXAFlyBarModel fly;
  fly.cx = 222;
  fly.vertCy = 333;
  fly.Save(app, 0xE900);
  // The section name joins the application name and the bar id in decimal: 0xE900 is 59648.
  EXPECT_EQ(app.GetProfileInt(u"App-AdvBar59648", u"float-cx", 0), 222u);
  EXPECT_EQ(app.GetProfileInt(u"App-AdvBar59648", u"vert-cy", 0), 333u);
  CWEXAFlyBarModel back;
  back.Load(app, 0xE900);
  EXPECT_EQ(back.cx, 222);
  EXPECT_EQ(back.horzCx, 401);  // the current value stands in for a missing one
  CWEXAFixBarModel fix;
  fix.cy = 99;
  fix.Save(app, 7);
  EXPECT_EQ(app.GetProfileInt(u"App-AdvBar7", u"all-cy", 0), 99u);
}

TEST(StatusBarModel, GrowsForTheFrameEdge) {
  // Only the thickness grows, by 5 here: the height of a horizontal bar, the width of a vertical
  // one. The length of 400 is unchanged.
  EXPECT_EQ(wexaStatusBarSize({400, 20}, true, 3, 3, 1, 1), (WEXA_SIZE{400, 25}));
  EXPECT_EQ(wexaStatusBarSize({20, 400}, false, 3, 3, 1, 1), (WEXA_SIZE{25, 400}));
}

TEST(FlatButtonModel, ClickInsideSendsTheCommandOnce) {
  CWEXAFlatButtonState b;
  auto e = b.ButtonDown(true);
  EXPECT_TRUE(e.capture);
  EXPECT_TRUE(b.pressed);
  // The first move after the press asks for the timer; Timer is then told whether the pointer is
  // still inside.
  EXPECT_TRUE(b.MouseMove().startTimer);
  EXPECT_FALSE(b.MouseMove().startTimer);  // already running
  e = b.Timer(false);                      // dragged outside
  EXPECT_TRUE(e.redraw);
  EXPECT_TRUE(e.stopTimer);
  EXPECT_FALSE(b.inside);
  // Releasing outside gives up the capture but sends no command, which is how a user backs out of
  // a click.
  e = b.ButtonUp(false);
  EXPECT_FALSE(e.command);
  EXPECT_TRUE(e.release);
  b.ButtonDown(true);
  EXPECT_TRUE(b.ButtonUp(true).command);
  EXPECT_FALSE(b.ButtonUp(true).command);  // no press, no command
}

}  // namespace
