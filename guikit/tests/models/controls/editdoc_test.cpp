// Edit document: archive form, selection words, undo snapshots; line ends.
#include <gtest/gtest.h>

#include "wexa/advtab.h"
#include "platform/archive.h"
#include "wexa/editwnd.h"

namespace {

class Buffer : public IWEXAEditBuffer {
 public:
  CString text;
  LONG start = 0, end = 0;
  CString GetEditText() const override { return text; }
  void GetEditSel(LONG& s, LONG& e) const override {
    s = start;
    e = end;
  }
  void SetEditText(const CString& t, LONG s, LONG e) override {
    text = t;
    start = s;
    end = e;
  }
};

TEST(EditDocument, UndoNeedsTwoSnapshotsAndRestoresTextAndSelection) {
  Buffer b;
  CWEXAManualClock clock;
  CWEXAEditDocument doc(&b, clock);
  b.text = u"first";
  b.start = 1;
  b.end = 3;
  doc.Undo().Init();
  EXPECT_FALSE(doc.Undo().CanUndo());
  b.text = u"second";
  b.start = b.end = 6;
  doc.Undo().CheckPoint(TRUE);
  EXPECT_TRUE(doc.Undo().CanUndo());
  doc.Undo().Undo();
  EXPECT_EQ(b.text, u"first");
  EXPECT_EQ(b.start, 1);
  EXPECT_EQ(b.end, 3);
  doc.Undo().Redo();
  EXPECT_EQ(b.text, u"second");
}

TEST(EditDocument, SelectionTravelsInSixteenBits) {
  Buffer b;
  CWEXAEditDocument doc(&b);
  b.text = u"x";
  b.start = 70000;
  b.end = 2;
  CMemFile file;
  {
    CArchive out(&file, CArchive::store);
    doc.Serialize(out);
  }
  file.SeekToBegin();
  Buffer back;
  CWEXAEditDocument again(&back);
  {
    CArchive in(&file, CArchive::load);
    again.Serialize(in);
  }
  EXPECT_EQ(back.text, u"x");
  EXPECT_EQ(back.start, 70000 & 0xFFFF);
  EXPECT_EQ(back.end, 2);
}

// Ten pixels a character, except "i" (4) and "W" (20); tab stops every 80.
class TenPixels : public IWEXATextMeasure {
 public:
  WEXA_SIZE TextExtent(const CString& t) const override {
    int w = 0;
    for (int i = 0; i < t.GetLength(); ++i) w += t[i] == u'i' ? 4 : t[i] == u'W' ? 20 : 10;
    return {w, 12};
  }
};

// A width table that guesses ten pixels for everything, so that the real
// extent has to move the cut.
WexaPrintFont GuessingFont() {
  WexaPrintFont f;
  f.lineHeight = 12;
  f.tabWidth = 80;
  f.maxCharWidth = 10;
  f.widths.fill(10);
  return f;
}

TEST(EditPrinting, PagesEndAtTheBottomAndLinesWrap) {
  const CString text = u"first line\r\nsecond\nthird\r\nfourth";
  std::vector<WexaPrintLine> lines;
  const TenPixels m;
  const WexaPrintFont f = GuessingFont();
  // Two lines of 12 pixels fit in 30.
  EXPECT_EQ(wexaPrintPage(text, 0, text.GetLength(), 1000, 30, f, false, m, &lines), 19);
  EXPECT_EQ(lines, (std::vector<WexaPrintLine>{{0, 10}, {12, 6}}));
  lines.clear();
  EXPECT_EQ(wexaPrintPage(text, 19, text.GetLength(), 1000, 30, f, false, m, &lines), text.GetLength());
  EXPECT_EQ(lines, (std::vector<WexaPrintLine>{{19, 5}, {26, 6}}));
  lines.clear();
  // 40 pixels wide: "firs" (34) and "t li" (34); a fifth character passes 40.
  EXPECT_EQ(wexaPrintPage(text, 0, text.GetLength(), 40, 36, f, true, m, &lines), 12);
  EXPECT_EQ(lines, (std::vector<WexaPrintLine>{{0, 4}, {4, 4}, {8, 2}}));
  // Too small for one line: nothing printed, the page takes no text.
  EXPECT_EQ(wexaPrintPage(text, 0, text.GetLength(), 40, 5, f, true, m, nullptr), 0);
}

TEST(EditPrinting, WrapCutFollowsTheRealExtent) {
  struct Case {
    const char16_t* text;
    int width, firstLine;
  };
  const Case cases[] = {
      {u"iiiiiiiiii", 40, 10},  // the table guesses 4; the real extent takes all ten
      {u"WWWWW", 40, 2},        // the table guesses 4; the real extent takes two
      {u"W", 5, 1},             // at least one character a line
      {u"a\tbc", 100, 4},       // 80 after the tab, then 10 + 10
      {u"a\tbc", 85, 2},        // the tab fits (80), "b" does not
      {u"ab\U0001F600c", 25, 2},  // the pair would pass the width: not split
      {u"ab\U0001F600c", 40, 4},  // the pair fits whole
  };
  const TenPixels m;
  for (const Case& c : cases) {
    const CString text(c.text);
    std::vector<WexaPrintLine> lines;
    wexaPrintPage(text, 0, text.GetLength(), c.width, 12, GuessingFont(), true, m, &lines);
    ASSERT_EQ(lines.size(), 1u) << CString(c.text).utf8();
    EXPECT_EQ(lines[0].length, c.firstLine) << CString(c.text).utf8() << " in " << c.width;
  }
  EXPECT_EQ(wexaTabbedExtent(u"ab\tc\t", 0, 5, 80, m), 160);
  EXPECT_EQ(wexaTabbedExtent(u"ab\tc", 0, 4, 0, m), 30);  // no tab stops: tabs take no room
}

TEST(EditPrinting, PrinterFontTableAndTabStops) {
  const WexaPrintFont f = wexaPrintFontOf(TenPixels(), 14, 7, 32);
  EXPECT_EQ(f.lineHeight, 14);
  EXPECT_EQ(f.tabWidth, 56);  // 32 quarters: eight average characters
  EXPECT_EQ(f.widths[u'i'], 4);
  EXPECT_EQ(f.widths[u'a'], 10);
  EXPECT_EQ(f.maxCharWidth, 20);
}

TEST(EditPrinting, ScreenPixelsScaleToThePrinter) {
  struct Case {
    int pixels, printer, screen, scaled;
  };
  const Case cases[] = {{5, 600, 96, 31}, {10, 300, 96, 31}, {-13, 600, 96, -81}, {5, 0, 96, 5}, {5, 600, 0, 5}};
  for (const Case& c : cases) EXPECT_EQ(wexaPrinterPixels(c.pixels, c.printer, c.screen), c.scaled) << c.pixels;
  // All four margins follow the vertical resolutions.
  EXPECT_EQ(wexaPrinterMargins({10, 20, 30, 40}, 192, 96), (WEXA_RECT{20, 40, 60, 80}));
  EXPECT_TRUE(wexaPrintsInDeviceFont(u"Sans", u"sans"));
  EXPECT_FALSE(wexaPrintsInDeviceFont(u"Monospace", u"Sans"));
}

TEST(EditDocument, CaretReturns) {
  EXPECT_EQ(wexaCaretReturns(u"a\r\nb\nc", FALSE), u"a\nb\nc");
  EXPECT_EQ(wexaCaretReturns(u"a\r\nb\nc", TRUE), u"a\r\nb\r\nc");
}

}  // namespace
