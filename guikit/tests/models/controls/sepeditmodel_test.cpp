// Masked edit rules: the time mask, typing and deleting, values, undo, layout.
#include "wexa/sepeditmodel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TestEdit : public CSepEditModel {
 public:
  // The default mask has three separators and four fields, the last of them three digits wide.
  explicit TestEdit(const char16_t* mask = u"DD:DD:DD.DDD") { SetEditMask(mask); }
  std::vector<UINT> codes;
  void Notify(UINT code) override { codes.push_back(code); }
  void Type(const char16_t* s) {
    for (; *s; ++s) InsertChar(*s);
  }
  using CSepEditModel::SetSeparator;
};

class FixedWidth : public IWEXATextMeasure {
 public:
  WEXA_SIZE TextExtent(const CString& t) const override { return {10 * t.GetLength(), 12}; }
};

TEST(MaskedEdit, TimeMaskValues) {
  TestEdit e;
  // An empty value still shows its separators, so the text is never shorter than they are.
  EXPECT_EQ(e.GetText().utf8(), "::.");
  EXPECT_EQ(e.GetSepCount(), 3);
  EXPECT_EQ(e.GetSepWidth(0), 2u);
  EXPECT_EQ(e.GetRestLenght(), 3u);
  struct Case {
    LONG ms;
    const char16_t* text;
  };
  // 3723004 is 1 x 3600000 + 2 x 60000 + 3 x 1000 + 4. Only the milliseconds are padded with
  // zeros, since .4 would read as a different fraction than .004.
  const Case cases[] = {{3723004, u"1:2:3.004"}, {0, u"0:0:0.000"}, {45296789, u"12:34:56.789"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(e.SetValueHMSMs(c.ms));
    EXPECT_EQ(e.GetText(), CString(c.text)) << e.GetText().utf8();
    EXPECT_EQ(e.GetCaretIndex(), 0);
    LONG back = -1;
    ASSERT_TRUE(e.GetValueHMSMs(back));
    EXPECT_EQ(back, c.ms);
  }
  const LONG units[2] = {60, 1};
  LONG v;
  // The count must match the mask's fields, four here, or the call fails.
  EXPECT_FALSE(e.GetValue(v, 2, units, nullptr));  // wrong field count
  EXPECT_FALSE(e.SetValue(5, 4, units, nullptr));  // no divisors
}

TEST(MaskedEdit, TypingFollowsTheMask) {
  TestEdit e;
  e.Type(u"12");  // the caret jumps over the separator after a full field
  EXPECT_EQ(e.GetText().utf8(), "12::.");
  EXPECT_EQ(e.GetCaretIndex(), 3);
  e.PlaceCaret(0, false);
  // A full field drops further digits instead of pushing them into the next one.
  e.Type(u"9");  // field full
  e.PlaceCaret(3, false);
  e.Type(u"x5");  // a letter in a digit field
  EXPECT_EQ(e.GetText().utf8(), "12:5:.");
  // The text is 12:5:. with the caret at 4, so the jump ends at 5, behind the second colon. No
  // character is added.
  e.Type(u":");  // jumps behind the next ':'
  EXPECT_EQ(e.GetCaretIndex(), 5);
  e.Type(u".");
  e.Type(u"123x4");  // the last field takes three digits, no letter even at its end
  EXPECT_EQ(e.GetText().utf8(), "12:5:.123");
  e.Type(u"-");
  EXPECT_EQ(e.GetText().utf8(), "12:5:.123");
}

TEST(MaskedEdit, SignOnlyWhereTheMaskHasOne) {
  TestEdit e(u"SDD:DD");
  e.Type(u"-12:30");
  EXPECT_EQ(e.GetText().utf8(), "-12:30");
  const LONG units[2] = {60, 1}, divisors[2] = {1, 1};
  LONG v = 0;
  ASSERT_TRUE(e.GetValue(v, 2, units, divisors));
  // The sign covers the whole value, not just its own field: -(12 x 60 + 30) = -750. Going back,
  // -61 splits into -1 and 1, and the sign is written once.
  EXPECT_EQ(v, -750);
  ASSERT_TRUE(e.SetValue(-61, 2, units, divisors));
  EXPECT_EQ(e.GetText().utf8(), "-1:1");
}

TEST(MaskedEdit, DeletingKeepsSeparators) {
  TestEdit e;
  e.SetValueHMSMs(3723004);
  e.PlaceCaret(1, false);
  e.DeleteKey();  // on a separator
  EXPECT_EQ(e.GetText().utf8(), "1:2:3.004");
  e.BackspaceKey();  // deletes the '1'
  EXPECT_EQ(e.GetText().utf8(), ":2:3.004");
  e.PlaceCaret(1, false);
  e.BackspaceKey();  // a separator: only the caret moves
  EXPECT_EQ(e.GetText().utf8(), ":2:3.004");
  EXPECT_EQ(e.GetCaretIndex(), 0);
  e.SetSel(0, 4);
  EXPECT_EQ(e.Copy().utf8(), ":2:3");
  // Of the selected :2:3 only the digits go. The separators stay, so the fields behind the
  // selection keep their places.
  e.DeleteSelection();
  EXPECT_EQ(e.GetText().utf8(), "::.004");
  e.Clear();
  EXPECT_EQ(e.GetText().utf8(), "::.");
}

TEST(MaskedEdit, EscapeRestoresTheTextOfTheFirstChange) {
  TestEdit e;
  e.SetValueHMSMs(3723004);
  e.FocusGained();
  int b, en;
  e.GetSel(b, en);
  EXPECT_EQ(b, 0);  // focus selects the whole text
  EXPECT_EQ(en, e.GetText().GetLength());
  e.Type(u"5");  // replaces the selection
  EXPECT_EQ(e.GetText().utf8(), "5::.");
  // The second change must not replace the saved text, or Escape would bring back 5 instead of the
  // value from before the edit.
  e.Type(u"9");
  EXPECT_TRUE(e.CanUndo());
  e.EscapeKey();
  EXPECT_EQ(e.GetText().utf8(), "1:2:3.004");
  EXPECT_FALSE(e.CanUndo());
  EXPECT_EQ(e.codes, (std::vector<UINT>{0x500}));
  EXPECT_FALSE(e.IsActive());
  e.FocusGained();
  e.FocusLost();  // leaving the field ends the edit with OK
  // The edit has already ended, so a second loss of focus sends no further code.
  e.FocusLost();
  EXPECT_EQ(e.codes, (std::vector<UINT>{0x500, 0x501}));
}

TEST(MaskedEdit, UndoSwapsAndRedoes) {
  TestEdit e;
  e.Type(u"1");
  // Undo exchanges the text with the saved one, which is why calling it twice redoes the change.
  // With an emptied buffer it leaves the text alone.
  e.Undo();
  EXPECT_EQ(e.GetText().utf8(), "::.");
  e.Undo();
  EXPECT_EQ(e.GetText().utf8(), "1::.");
  e.EmptyUndoBuffer();
  e.Undo();
  EXPECT_EQ(e.GetText().utf8(), "1::.");
}

TEST(MaskedEdit, SetSeparatorChangesTheCharacter) {
  TestEdit e;
  e.SetValueHMSMs(3723004);
  e.SetSeparator(2, u',');
  EXPECT_EQ(e.GetText().utf8(), "1:2:3,004");
  EXPECT_EQ(e.GetSepChar(2), u',');
  // The mask takes the new character too, so values are still read and written correctly
  // afterwards.
  EXPECT_EQ(e.GetEditMask().utf8(), "DD:DD:DD,DDD");
  LONG ms;
  e.GetValueHMSMs(ms);
  EXPECT_EQ(ms, 3723004);
  // The mask has separators 0 to 2, so index 3 is refused with an exception.
  EXPECT_THROW(e.SetSeparator(3, u'/'), std::invalid_argument);
  // The DWORD cast picks the overload that sets the width of the field before the separator, not
  // its character.
  e.SetSeparator(0, DWORD(4));
  EXPECT_EQ(e.GetSepWidth(0), 4u);
}

TEST(MaskedEdit, LayoutPadsSeparators) {
  TestEdit e(u"D:D");
  e.Type(u"12");
  ASSERT_EQ(e.GetText().utf8(), "1:2");
  const FixedWidth m;
  EXPECT_EQ(e.PositionOf(1, m), 10);
  // 10 for the digit, then 3 + 10 + 3 for the colon.
  EXPECT_EQ(e.PositionOf(2, m), 26);  // ':' with 3 pixels on each side
  EXPECT_EQ(e.TextWidth(m), 36);
  EXPECT_EQ(e.IndexAt(4, m), 0);
  EXPECT_EQ(e.IndexAt(6, m), 1);
  // The colon spans 10 to 26 with its middle at 18, so 19 already belongs to the index behind it.
  // Points past the end give the last index.
  EXPECT_EQ(e.IndexAt(19, m), 2);
  EXPECT_EQ(e.IndexAt(100, m), 3);
  TestEdit lead(u"::D");  // separators at the start and side by side take 11
  EXPECT_EQ(lead.PositionOf(1, m), 10 + 11 + 11);
  e.PlaceCaret(3, false);
  e.ScrollToCaret(20, m);
  // The caret stands at 36 and the view is 20 wide, so the text moves by 36 - 20 = 16, just enough
  // to show it.
  EXPECT_EQ(e.GetScrollPosition(), 16);
  e.PlaceCaret(0, false);
  e.ScrollToCaret(20, m);
  EXPECT_EQ(e.GetScrollPosition(), 0);
}

TEST(MaskedEdit, ShiftArrowsExtendTheSelection) {
  TestEdit e;
  e.SetValueHMSMs(3723004);
  e.MoveCaret(WEXA_VK_RIGHT, false);
  e.MoveCaret(WEXA_VK_END, true);
  int b, en;
  e.GetSel(b, en);
  // Right leaves the caret at 1, and that becomes the fixed end when Shift+End extends to 9.
  EXPECT_EQ(b, 1);
  EXPECT_EQ(en, 9);
  e.MoveCaret(WEXA_VK_HOME, false);
  EXPECT_FALSE(e.HasSelection());
}

}  // namespace
