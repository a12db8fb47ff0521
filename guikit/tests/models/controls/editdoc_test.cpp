// Edit document: archive form, selection words, undo snapshots; line ends.
#include <gtest/gtest.h>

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

TEST(EditDocument, CaretReturns) {
  EXPECT_EQ(wexaCaretReturns(u"a\r\nb\nc", FALSE), u"a\nb\nc");
  EXPECT_EQ(wexaCaretReturns(u"a\r\nb\nc", TRUE), u"a\r\nb\r\nc");
}

}  // namespace
