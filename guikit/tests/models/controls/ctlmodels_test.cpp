// Small control rules: zoom, split layout, image types, helpers, shade,
// property registry, page switching and the network search.
#include "wexa/ctlmodels.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "wexa/images.h"
#include "wexa/netsearch.h"
#include "wexa/propctrl.h"
#include "wexa/shademodel.h"

namespace {

TEST(ZoomModel, SliderMapsBothHalves) {
  CWEXAZoomModel z;
  const std::pair<int, int> toZoom[] = {{0, 10}, {25, 55}, {50, 100}, {75, 150}, {100, 200}};
  for (auto [s, zoom] : toZoom) {
    EXPECT_EQ(z.SliderToZoom(s), zoom) << s;
    EXPECT_EQ(z.ZoomToSlider(zoom), s) << zoom;
  }
  EXPECT_EQ(z.ZoomToSlider(101), 50);  // integer division toward zero
  z.SetZoomRange(10, 500, 200);
  EXPECT_EQ(z.GetZoomNormal(), 200);  // normal held inside the range
  EXPECT_EQ(z.LabelWidth(), 50);
  EXPECT_EQ(CWEXAZoomModel::Label(u"%d %%", 150), u"150 %");
  EXPECT_EQ(CWEXAZoomModel::Label(u"Zoom factor now %d", 150).GetLength(), 15);
}

TEST(ZoomModel, StepsStopAtNormal) {
  struct Case {
    int normal, pos, minus, plus;
  };
  const Case cases[] = {
      {100, 100, 90, 110}, {100, 15, 10, 20}, {100, 10, 10, 20}, {100, 95, 90, 100},
      {100, 107, 100, 110}, {150, 107, 100, 110}, {150, 103, 90, 110}, {100, 200, 190, 200},
  };
  for (const auto& c : cases) {
    CWEXAZoomModel z;
    z.SetZoomRange(10, c.normal, 200);
    z.SetPos(c.pos);
    EXPECT_EQ(z.MinusPos(), c.minus) << c.pos;
    EXPECT_EQ(z.PlusPos(), c.plus) << c.pos;
  }
}

TEST(ZoomModel, ChannelClickJumpsToTheClick) {
  struct Case {
    int x, left, width, slider;
  };
  const Case cases[] = {
      {58, 8, 200, 25},   // a quarter of the channel
      {108, 8, 200, 50},  // its middle
      {207, 8, 200, 99},  // truncated, not rounded
      {300, 8, 200, 100}, // past the right end: at most 100
      {3, 8, 200, 0},     // left of the channel
      {50, 8, 0, 0},      // a slider too small for a channel
  };
  for (const auto& c : cases) EXPECT_EQ(CWEXAZoomModel::ChannelClickPos(c.x, c.left, c.width), c.slider) << c.x;
  // With the defaults a click at three quarters gives 150.
  EXPECT_EQ(CWEXAZoomModel().SliderToZoom(CWEXAZoomModel::ChannelClickPos(158, 8, 200)), 150);
}

TEST(SplitLayout, PanesByFlagsAndSizes) {
  const WEXA_RECT c{0, 0, 1000, 600};
  struct Case {
    DWORD flags;
    int size, full;
    WEXA_RECT p0, p1, splitter;
  };
  const Case cases[] = {
      {3, 300, -1, {0, 0, 300, 600}, {305, 0, 1000, 600}, {300, 0, 305, 600}},
      {1, 300, -1, {0, 0, 695, 600}, {700, 0, 1000, 600}, {695, 0, 700, 600}},
      {2, 100, -1, {0, 0, 1000, 100}, {0, 105, 1000, 600}, {0, 100, 1000, 105}},
      {0, 100, -1, {0, 0, 1000, 495}, {0, 500, 1000, 600}, {0, 495, 1000, 500}},
      {3, 300, 1, {}, {0, 0, 1000, 600}, {}},
      {3, 300, 0, {0, 0, 1000, 600}, {}, {}},
      {3, -50, -1, {0, 0, 0, 600}, {5, 0, 1000, 600}, {0, 0, 5, 600}},      // negative size held at 0
      {3, 5000, -1, {0, 0, 995, 600}, {1000, 0, 1000, 600}, {995, 0, 1000, 600}},  // beyond the client
  };
  for (const auto& k : cases) {
    const WexaSplitLayout l = wexaSplitLayout(k.flags, 5, k.size, k.full, c);
    EXPECT_EQ(l.pane[0], k.p0) << k.flags << " " << k.size;
    EXPECT_EQ(l.pane[1], k.p1) << k.flags << " " << k.size;
    EXPECT_EQ(l.splitter, k.splitter) << k.flags << " " << k.size;
  }
  EXPECT_EQ(wexaSplitDrag(3, 300, 40), 340);
  EXPECT_EQ(wexaSplitDrag(1, 300, 40), 260);
  EXPECT_EQ(wexaSplitDrag(3, 30, -100), 0);
}

TEST(ImageFormat, ChosenByExactExtension) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"a.jpg", "image/jpeg"}, {u"a.png", "image/png"}, {u"x.y/a.gif", "image/gif"},
      {u"a.bmp", "image/bmp"}, {u"a.JPG", "image/bmp"}, {u"a.tif", "image/bmp"},
      {u"png", "image/png"}, {u"a.png.txt", "image/bmp"},
  };
  for (auto [path, mime] : cases) EXPECT_STREQ(wexaImageMimeType(path), mime) << CString(path).utf8();
}

TEST(SmallHelpers, MultiselectNamesAndTooltips) {
  const CString buffer(std::u16string(u"/home/d\0A\0B\0\0", 14));
  LONG pos = 8;
  CString file;
  ASSERT_TRUE(wexaGetNextFilenameOfMultiselectDlg(buffer, file, 8, pos));
  EXPECT_EQ(file, u"/home/d/A");
  ASSERT_TRUE(wexaGetNextFilenameOfMultiselectDlg(buffer, file, 8, pos));
  EXPECT_EQ(file, u"/home/d/B");
  EXPECT_FALSE(wexaGetNextFilenameOfMultiselectDlg(buffer, file, 8, pos));
  LONG rootPos = 2;
  ASSERT_TRUE(wexaGetNextFilenameOfMultiselectDlg(CString(std::u16string(u"/\0f\0\0", 5)), file, 2, rootPos));
  EXPECT_EQ(file, u"/f");

  EXPECT_EQ(wexaTooltipText(u"Opens the file\nOpen"), u"Open");
  EXPECT_EQ(wexaTooltipText(u"No tip here"), u"");
  EXPECT_EQ(wexaTooltipText(CString(u'\n') + CString(u'x', 100)).GetLength(), 79);
  EXPECT_EQ(wexaNetworkDisplayName(u"\\\\HOST1"), u"HOST1");
  EXPECT_EQ(wexaNetworkDisplayName(CString(u'h', 300)).GetLength(), 259);
}

class RecordingShade : public CWEXAShadeModel {
 public:
  int repaints = 0, recalcs = 0;
  void ShadeRepaint() override { ++repaints; }
  void ShadeRecalculate() override { ++recalcs; }
};

TEST(ShadeModel, ColourPatternsAndPlacement) {
  RecordingShade s;
  s.setShadeColor13(0x000000, 0xFFFFFF);
  EXPECT_EQ(s.getShadeColor(0), 0x000000u);
  EXPECT_EQ(s.getShadeColor(6), 0xFFFFFFu);
  EXPECT_EQ(s.getShadeColor(1), 0x7F7F7Fu);
  EXPECT_EQ(s.getShadeColor(7), 0x7F7F7Fu);
  EXPECT_EQ(s.getShadeColorMode(), 1);
  s.setShadeAlpha24(10, 21);
  EXPECT_EQ(s.getShadeAlpha(0), 15);
  EXPECT_EQ(s.getShadeAlpha(7), 21);
  // Defaults: plain border 13 and shades of 11.
  EXPECT_EQ(s.ShadowRect({100, 100, 200, 150}), (WEXA_RECT{76, 76, 224, 174}));
  s.setBorderThickness(-4);
  EXPECT_EQ(s.getBorderThickness(), 0);
  s.setBorderValueSimple(0);
  for (auto set : {&CWEXAShadeModel::setShadeLeft, &CWEXAShadeModel::setShadeTop, &CWEXAShadeModel::setShadeRight,
                   &CWEXAShadeModel::setShadeBottom})
    (s.*set)(0);
  EXPECT_EQ(s.ShadowRect({100, 100, 200, 150}), (WEXA_RECT{100, 100, 200, 150}));
  const int recalcs = s.recalcs;
  s.setShadeLeft(0);  // unchanged: nothing to do
  EXPECT_EQ(s.recalcs, recalcs);
  s.setShadeLeft(-3);  // a negative shade takes no room
  EXPECT_EQ(s.ShadowRect({100, 100, 200, 150}).left, 100);
  WEXA_RECT sides;
  s.setBorderType(1);
  s.setBorderThickness(2);
  s.setShadeTop(5);
  s.GetVisibleSides(sides);
  EXPECT_EQ(sides, (WEXA_RECT{2, 7, 2, 2}));
}

TEST(ShadeModel, SidesFadeFromOuterToInnerCorners) {
  CWEXAShadeModel s;
  const COLORREF eight[8] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  s.setShadeColors(4, eight);
  const WEXA_RECT outer{0, 0, 110, 110}, inner{10, 10, 100, 100};
  COLORREF c = 1;
  EXPECT_FALSE(s.ShadeColorAt(outer, inner, {50, 50}, c));  // under the master
  EXPECT_FALSE(s.ShadeColorAt(outer, inner, {120, 5}, c));
  ASSERT_TRUE(s.ShadeColorAt(outer, inner, {0, 0}, c));
  EXPECT_EQ(c, 0x000000u);  // outer top-left corner
  ASSERT_TRUE(s.ShadeColorAt(outer, inner, {109, 0}, c));
  EXPECT_EQ(c, 0x0000FFu);  // outer top-right corner
  ASSERT_TRUE(s.ShadeColorAt(outer, inner, {9, 50}, c));
  EXPECT_GT(GetRValue(c), 200);  // next to the inner edge: nearly the inner colour
  ASSERT_TRUE(s.ShadeColorAt(outer, inner, {0, 109}, c));
  EXPECT_EQ(c, 0xFF0000u);  // outer bottom-left
}

TEST(ShadeModel, CornerAlphasLayTheShadeOverTheBackground) {
  CWEXAShadeModel s(0x000000);  // a black shade
  s.setBackgroundColor(0xFFFFFF);
  const WEXA_RECT outer{0, 0, 110, 110}, inner{10, 10, 100, 100};
  COLORREF c = 1;
  // No alphas given: the shade is solid.
  EXPECT_FALSE(s.HasShadeAlphas());
  ASSERT_TRUE(s.ShownColorAt(outer, inner, {109, 0}, c));
  EXPECT_EQ(c, 0x000000u);
  // Solid at the outer top-left point, clear at the other outer points and
  // half at the inner ones.
  const WORD eight[8] = {0xFF00, 0, 0, 0, 0x8000, 0x8000, 0x8000, 0x8000};
  s.setShadeAlphas(eight);
  BYTE a = 0;
  const struct {
    WEXA_POINT p;
    BYTE alpha;
    COLORREF shown;
  } cases[] = {
      {{0, 0}, 255, 0x000000},    // outer top-left
      {{109, 0}, 0, 0xFFFFFF},    // outer top-right: the background shows
      {{0, 109}, 0, 0xFFFFFF},    // outer bottom-left
      {{9, 50}, 129, 0x7E7E7E},   // left band by the master, halfway down: nearly the inner half
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(s.ShadeAlphaAt(outer, inner, k.p, a));
    EXPECT_NEAR(a, k.alpha, 2) << k.p.x << "," << k.p.y;
    ASSERT_TRUE(s.ShownColorAt(outer, inner, k.p, c));
    EXPECT_NEAR(GetRValue(c), GetRValue(k.shown), 2) << k.p.x << "," << k.p.y;
  }
  // Values above 0xFF00 count as solid.
  s.setShadeAlpha1234(0xFFFF);
  ASSERT_TRUE(s.ShadeAlphaAt(outer, inner, {50, 2}, a));
  EXPECT_EQ(a, 255);
}

TEST(PropertyCtrlRegistry, GetInsertsDefaultsAndAddOverwrites) {
  WEXAPropertyCtrlManager m;
  const WEXAPropertyCtrl& unknown = m.get(u"size");
  EXPECT_EQ(unknown.kind, 0);
  EXPECT_EQ(unknown.count, 0);
  EXPECT_EQ(unknown.items, nullptr);
  EXPECT_TRUE(m.contains(u"size"));
  WCHAR one[] = u"one";
  WCHAR* items[] = {one};
  m.add(u"mode", 2, items, 1);
  m.add(u"mode", WEXAPropertyCtrl{3, 0, nullptr});
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.get(u"mode").kind, 3);
  WEXAPropertyCtrlManager copy = m;
  m.add(u"mode", 4, items, 1);
  EXPECT_EQ(copy.get(u"mode").kind, 3);
}

class TestPages : public CWEXAPageSwitch {
 public:
  UINT count = 3;
  BOOL allowLeave = TRUE;
  std::vector<std::string> calls;
  UINT PageCount() const override { return count; }
  BOOL HidePage(UINT n) override {
    calls.push_back("hide" + std::to_string(n));
    return allowLeave;
  }
  BOOL ShowPage(UINT n) override {
    calls.push_back("show" + std::to_string(n));
    return TRUE;
  }
};

TEST(PageSwitch, VetoWrapAndRange) {
  TestPages p;
  p.SelectPageNo(0);
  p.SelectPageNo(3);  // equal to the count: nothing
  EXPECT_EQ(p.GetSelectedPageNo(), 0);
  p.SelectNextPage(true);  // Ctrl+Shift+Tab on page 0
  EXPECT_EQ(p.GetSelectedPageNo(), 2);
  p.allowLeave = FALSE;
  p.SelectNextPage(false);
  EXPECT_EQ(p.GetSelectedPageNo(), 2);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"show0", "hide0", "show2", "hide2"}));
}

// An enumerator that waits until the test lets it answer.
class GatedEnumerator : public IWEXANetworkEnumerator {
 public:
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::promise<void> entered;
  bool Enumerate(std::vector<CString>& names, const std::atomic<bool>& stop) override {
    entered.set_value();
    // Polls the stop flag, as a real network browse does between answers.
    std::unique_lock lock(m);
    while (!open && !stop.load()) cv.wait_for(lock, std::chrono::milliseconds(5));
    names = {u"\\\\ALPHA", u"\\\\BETA", u"\\\\"};
    return true;
  }
  void Open() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(NetworkSearch, DeliversCleanNamesOnce) {
  auto e = std::make_shared<GatedEnumerator>();
  std::promise<std::vector<CString>> got;
  CWEXANetworkSearch search;
  search.Start(e, [&](std::vector<CString> names) { got.set_value(std::move(names)); });
  e->Open();
  const auto names = got.get_future().get();
  EXPECT_EQ(names, (std::vector<CString>{u"ALPHA", u"BETA"}));
  search.Stop();
}

TEST(NetworkSearch, StoppedSearchNeverDelivers) {
  auto e = std::make_shared<GatedEnumerator>();
  bool delivered = false;
  {
    CWEXANetworkSearch search;
    search.Start(e, [&](std::vector<CString>) { delivered = true; });
    e->entered.get_future().wait();
    search.Stop();  // the dialog closes while the search runs
  }
  EXPECT_FALSE(delivered);
  // The default enumerator finds nothing and the dialog keeps typed names.
  std::vector<CString> none{u"x"};
  std::atomic<bool> stop{false};
  EXPECT_TRUE(wexaNetworkEnumerator()->Enumerate(none, stop));
  EXPECT_TRUE(none.empty());
}

}  // namespace
