// The GPI mapping editor's presenter over a real event map.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "vwtest.h"
#include "gpi_sample_map.h"
#include "wexa/gpimapper.h"

namespace {

using wexatest::GpiSampleMap;

// Drives the mapping editor's presenter with no window, from a sample map of three rules. SetUp
// loads the map before it fills rows and boxes, since both are built from it. A test then plays
// the user: it sets the mark or a box's selection, calls the matching handler and compares rows,
// boxes and event map, which have to stay in step. The later tests use presenters of their own for
// files, and a separate model for the pin range.
class GpiPresenter : public ::testing::Test {
 protected:
  void SetUp() override {
    p.Load(GpiSampleMap());
    p.FillList();
    p.FillCombos();
  }
  // `c` is 0 to 3 (event, event parameter, action, action parameter) and is not checked.
  std::vector<CString> Column(int c) const {
    std::vector<CString> out;
    for (const auto& row : p.rows) out.push_back(row[size_t(c)]);
    return out;
  }
  // Marks the first rule and types `text` into the action-parameter box.
  WexaGpiCombo& Type(const char16_t* text) {
    // ShowRule sets the boxes from the marked rule, so the typed text has to follow it. A
    // selection of -1 makes the handler look at the text. The returned reference points into
    // p.combos, so it also shows what later calls do.
    p.mark = 0;
    p.ShowRule();
    WexaGpiCombo& box = p.combos[WEXA_GPI_ACTIONPARAM];
    box.sel = -1;
    box.text = text;
    p.ActionParamChanged();
    return box;
  }
  // Sets the selection only; the rule changes when the test calls the handler.
  void Select(int box, const char16_t* name) { p.combos[size_t(box)].sel = p.combos[size_t(box)].FindExact(name); }
  CGPIMapperPresenter p;
};

TEST_F(GpiPresenter, FillsRowsAndBoxesInListOrder) {
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.rows[1], (std::array<CString, 4>{u"GPI 2", u"Fall", u"Power", u"Off"}));
  ASSERT_EQ(p.combos[WEXA_GPI_EVENT].items.size(), 4u);
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].items[3].name, CString(u"GPI 4"));
  // Indexes count from 0 while pins start at 1, so GPI 4 has index 3.
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].items[3].index, 3);
  EXPECT_EQ(p.mark, -1);
}

TEST_F(GpiPresenter, ClickShowsTheRuleAndASelectionChangeEditsIt) {
  p.mark = 2;
  p.ShowRule();
  // Rule 2 of the sample is (3, 0, 1, 0): GPI 4, Rise, Source, On.
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].SelData(), 3);
  EXPECT_EQ(p.combos[WEXA_GPI_ACTION].SelData(), 1);
  Select(WEXA_GPI_ACTIONPARAM, u"Off");
  p.ActionParamChanged();
  EXPECT_EQ(p.rows[2][3], CString(u"Off"));
  // The map stores the index, not the name: Off is 1.
  EXPECT_EQ(p.eventMap.getActionList()[2].actionParam, 1);
  Select(WEXA_GPI_EVENT, u"GPI 3");
  p.ChangeRule();
  EXPECT_EQ(p.rows[2][0], CString(u"GPI 3"));
  // No selection in one box: nothing changes.
  p.combos[WEXA_GPI_ACTION].sel = -1;
  // The event box holds a valid choice here, yet the empty action box blocks the whole change, not
  // just its own column.
  Select(WEXA_GPI_EVENT, u"GPI 1");
  p.ChangeRule();
  EXPECT_EQ(p.rows[2][0], CString(u"GPI 3"));
}

TEST_F(GpiPresenter, CancelledEditsStillComeBackInTheText) {
  p.mark = 0;
  // Delete changes the map at once, so Result() holds two rules without any confirming step.
  p.Delete();
  CEventMap back;
  ASSERT_EQ(back.loadFromString(p.Result()), 0);
  EXPECT_EQ(back.getActionList().size(), 2u);
}

TEST_F(GpiPresenter, TypedActionParameterIsAddedOnceAndCaseSensitively) {
  // Has to be set before Type(), or the typed text is ignored.
  p.useFreeActionParam = 1;
  // The same name (same case): the entry is selected, nothing is added.
  WexaGpiCombo& box = Type(u" Off ");
  // The blanks around " Off " are trimmed before the comparison, so it matches the existing entry
  // 1.
  EXPECT_EQ(box.items.size(), 2u);
  EXPECT_EQ(box.SelData(), 1);
  EXPECT_EQ(p.rows[0][3], CString(u"Off"));
  // Another case: a new parameter with the next index, used by the rule.
  Type(u"OFF");
  ASSERT_EQ(box.items.size(), 3u);
  EXPECT_EQ(box.items[2].name, CString(u"OFF"));
  EXPECT_EQ(box.items[2].index, 2);
  EXPECT_EQ(p.eventMap.getActionParams().size(), 3u);
  EXPECT_EQ(p.rows[0][3], CString(u"OFF"));
  // Blank text adds nothing.
  box.sel = -1;
  box.text = u"   ";
  p.CommitTypedActionParam();
  EXPECT_EQ(box.items.size(), 3u);
}

TEST_F(GpiPresenter, WithoutFreeParameterNothingCanBeTyped) {
  // The flag keeps its initial value here, so "Dim" reaches neither box nor map and rule 0 keeps
  // On.
  const WexaGpiCombo& box = Type(u"Dim");
  EXPECT_EQ(box.items.size(), 2u);
  EXPECT_EQ(p.eventMap.getActionParams().size(), 2u);
  EXPECT_EQ(p.rows[0][3], CString(u"On"));
}

TEST_F(GpiPresenter, AddAppendsARowAndClearsTheBoxes) {
  Select(WEXA_GPI_EVENT, u"GPI 3");
  Select(WEXA_GPI_EVENTPARAM, u"Fall");
  Select(WEXA_GPI_ACTION, u"Source");
  Select(WEXA_GPI_ACTIONPARAM, u"Off");
  p.Add();
  ASSERT_EQ(p.rows.size(), 4u);
  EXPECT_EQ(p.rows[3], (std::array<CString, 4>{u"GPI 3", u"Fall", u"Source", u"Off"}));
  // Cleared boxes also mean that a second Add needs four new selections; the one made below is not
  // enough.
  for (const auto& box : p.combos) EXPECT_EQ(box.sel, -1);
  // A box without a selection: nothing is added.
  Select(WEXA_GPI_EVENT, u"GPI 1");
  p.Add();
  EXPECT_EQ(p.rows.size(), 4u);
  EXPECT_EQ(p.eventMap.getActionList().size(), 4u);
}

TEST_F(GpiPresenter, DeleteKeepsTheMarkOnTheNewLastRow) {
  p.mark = 2;
  p.Delete();
  EXPECT_EQ(p.rows.size(), 2u);
  // Row 2 of three goes, so the mark falls back to 1, the new last row. The next two deletes take
  // it to 0 and then to -1.
  EXPECT_EQ(p.mark, 1);
  p.Delete();
  p.Delete();
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.mark, -1);
  p.Delete();  // nothing marked: nothing happens
  EXPECT_EQ(p.mark, -1);
}

TEST_F(GpiPresenter, MovesAtTheEndsChangeNothing) {
  const std::vector<CString> before = Column(0);
  p.mark = 0;
  p.MoveUp();
  EXPECT_EQ(p.mark, 0);
  p.mark = 2;
  p.MoveDown();
  EXPECT_EQ(p.mark, 2);
  EXPECT_EQ(Column(0), before);
  p.MoveUp();
  // The mark follows the moved rule, so MoveDown afterwards restores the old order.
  EXPECT_EQ(p.mark, 1);
  EXPECT_EQ(Column(0), (std::vector<CString>{u"GPI 1", u"GPI 4", u"GPI 2"}));
  p.MoveDown();
  EXPECT_EQ(p.mark, 2);
  EXPECT_EQ(Column(0), before);
}

TEST_F(GpiPresenter, NarrowingTheRangeAsksBeforeDroppingRules) {
  int asked = 0;
  // No: map and rules stay.
  EXPECT_FALSE(p.SetGpiRange(1, 2, [&asked] { return ++asked, false; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].items.size(), 4u);
  // Yes: the rule on GPI 4 goes.
  EXPECT_TRUE(p.SetGpiRange(1, 2, [&asked] { return ++asked, true; }));
  EXPECT_EQ(asked, 2);
  // Pins 1 and 2 remain, so only the rule on GPI 4 falls outside the range.
  EXPECT_EQ(Column(0), (std::vector<CString>{u"GPI 1", u"GPI 2"}));
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].items.size(), 2u);
  // Widening asks nothing.
  EXPECT_TRUE(p.SetGpiRange(1, 16, [&asked] { return ++asked, false; }));
  // The callback would answer no, so success with the count still at 2 shows that it was not
  // called.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].items.size(), 16u);
}

TEST_F(GpiPresenter, ResetLoadsTheDefaultMap) {
  CEventMap d;
  // This default map has two pins but no actions or rules, so anything left from the sample would
  // show after Reset.
  d.setGPIEventRange(1, 2, 0);
  d.saveToString(p.defaultMap);
  p.Reset();
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.combos[WEXA_GPI_EVENT].items.size(), 2u);
  EXPECT_TRUE(p.combos[WEXA_GPI_ACTION].items.empty());
}

TEST(GpiPresenterFiles, SaveWritesTheWholeTextAndLoadReadsItBack) {
  vwtest::TempMachineRoot root;
  CGPIMapperPresenter p;
  p.Load(GpiSampleMap());
  // Goes straight into the map, past the boxes, and gives the file text outside ASCII.
  p.eventMap.addAction(CComBSTR(u"\u0412\u043a\u043b\u044e\u0447\u0438\u0442\u044c"));  // Cyrillic
  const CString path((root.path() + "/map.xml").c_str());
  ASSERT_EQ(p.SaveFile(path), 0);
  std::ifstream in(path.utf8(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the text in the ANSI encoding, not as UTF-16.
  EXPECT_EQ(bytes, platform::utf16_to_ansi(p.Result().view()));
  // The closing tag is 11 characters long; nothing, not even a terminating zero, may follow it.
  EXPECT_EQ(bytes.substr(bytes.size() - 11), "</eventMap>");

  CGPIMapperPresenter q;
  // LoadFile refills rows and boxes itself, so no FillList or FillCombos follows.
  ASSERT_EQ(q.LoadFile(path), 0);
  EXPECT_EQ(q.rows.size(), 3u);
  EXPECT_EQ(q.combos[WEXA_GPI_ACTION].items.size(), 3u);
  EXPECT_EQ(q.combos[WEXA_GPI_ACTION].items[2].name, CString(u"\u0412\u043a\u043b\u044e\u0447\u0438\u0442\u044c"));
  // A file that does not read leaves the edited map as it was.
  std::ofstream(root.path() + "/bad.xml") << "<eventMap><events>";
  EXPECT_NE(q.LoadFile(CString((root.path() + "/bad.xml").c_str())), 0);
  EXPECT_NE(q.LoadFile(CString(u"/no/such/map.xml")), 0);
  EXPECT_EQ(q.eventMap.getActionList().size(), 3u);
  EXPECT_EQ(q.rows.size(), 3u);
  // A file that cannot be written is reported.
  EXPECT_EQ(p.SaveFile(CString(u"/no/such/dir/map.xml")), E_FAIL);
}

TEST(GpiRange, FirstPinAboveTheLastMovesTheLastPin) {
  CGpiRangeModel m;
  m.pinFrom = 12;
  EXPECT_FALSE(m.OnChange());  // not yet initialised
  m.initialised = 1;
  EXPECT_TRUE(m.OnChange());
  // The last pin becomes the first plus one: 12 gives 13, and 255 below gives 256, which is out of
  // range.
  EXPECT_EQ(m.pinTo, 13);
  EXPECT_TRUE(m.IsValid());
  m.pinFrom = 255;
  m.OnChange();
  EXPECT_EQ(m.pinTo, 256);
  EXPECT_FALSE(m.IsValid());  // OK refuses it
  m.pinFrom = 0;
  m.pinTo = 8;
  EXPECT_FALSE(m.IsValid());
}

}  // namespace
