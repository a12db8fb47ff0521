// Edit document: archive form, selection words, undo snapshots; line ends.
#include <gtest/gtest.h>

#include "wexa/advtab.h"
#include "wexa/archive.h"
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
  CWEXAMemFile file;
  {
    CWEXAArchive out(&file, CWEXAArchive::store);
    doc.Serialize(out);
  }
  file.SeekToBegin();
  Buffer back;
  CWEXAEditDocument again(&back);
  {
    CWEXAArchive in(&file, CWEXAArchive::load);
    again.Serialize(in);
  }
  EXPECT_EQ(back.text, u"x");
  EXPECT_EQ(back.start, 70000 & 0xFFFF);
  EXPECT_EQ(back.end, 2);
}

class TenPixels : public IWEXATextMeasure {
 public:
  WEXA_SIZE TextExtent(const CString& t) const override { return {10 * t.GetLength(), 12}; }
};

TEST(EditPrinting, PagesEndAtTheBottomAndLinesWrap) {
  const CString text = u"first line\r\nsecond\nthird\r\nfourth";
  std::vector<WexaPrintLine> lines;
  const TenPixels m;
  // Two lines of 12 pixels fit in 30.
  EXPECT_EQ(wexaPrintPage(text, 0, text.GetLength(), 1000, 30, 12, false, m, &lines), 19);
  EXPECT_EQ(lines, (std::vector<WexaPrintLine>{{0, 10}, {12, 6}}));
  lines.clear();
  EXPECT_EQ(wexaPrintPage(text, 19, text.GetLength(), 1000, 30, 12, false, m, &lines), text.GetLength());
  EXPECT_EQ(lines, (std::vector<WexaPrintLine>{{19, 5}, {26, 6}}));
  lines.clear();
  // 40 pixels wide: four characters a line.
  EXPECT_EQ(wexaPrintPage(text, 0, text.GetLength(), 40, 36, 12, true, m, &lines), 12);
  EXPECT_EQ(lines, (std::vector<WexaPrintLine>{{0, 4}, {4, 4}, {8, 2}}));
  EXPECT_EQ(wexaPrintPage(text, 0, text.GetLength(), 40, 5, 12, true, m, nullptr), 0);  // not even one line
}

TEST(EditDocument, CaretReturns) {
  EXPECT_EQ(wexaCaretReturns(u"a\r\nb\nc", FALSE), u"a\nb\nc");
  EXPECT_EQ(wexaCaretReturns(u"a\r\nb\nc", TRUE), u"a\r\nb\r\nc");
}

}  // namespace
