/*
 * Tests the wall model, a grid of panel records with an index from panel address to cell and a
 * separate selection list. Grid edits move whole records, rewrite their row and col, and rebuild
 * the index; writing to a record directly does not, so tests that change addresses call Resize
 * with the same size afterwards. The selection lives in two places, the list and a flag bit in
 * each record, and ApplySelection and CollectSelection carry it from one to the other. Most tests
 * tag the records and compare the grid of tags after an edit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/winerror.h"
#include "wallmodel/panels_info.h"

namespace {

using Grid = std::vector<std::vector<int>>;  // tags row by row; 0 = a new default record

// A rows x cols model whose records carry tags 1, 2, ... in aux32 and
// distinct addresses (group = tag, index = tag + 100).
_PanelsInfo3 Tagged(DWORD rows, DWORD cols) {
  _PanelsInfo3 m;
  EXPECT_EQ(m.Resize(rows, cols), S_OK);
  int tag = 0;
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) {
      _OnePanelInfo3* p = m.GetPanel(r, c);
      // The tag travels with the record, which shows where each cell went. A tag of 0 is left to
      // mean a record created by the edit.
      p->aux32 = ++tag;
      // Group and index are single bytes, so addresses stay distinct only for small grids; the
      // largest used here has six cells.
      p->group = static_cast<BYTE>(tag);
      p->index = static_cast<BYTE>(tag + 100);
    }
  m.Resize(rows, cols);  // rebuild the index over the new addresses
  return m;
}

Grid Tags(_PanelsInfo3& m) {
  Grid g(m.GetRows(), std::vector<int>(m.GetCols()));
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) g[r][c] = m.GetPanel(r, c)->aux32;
  return g;
}

// Every record sits where its row/col say, and the index maps each address
// to the last cell (row by row) that holds it.
void ExpectInvariants(_PanelsInfo3& m) {
  // Builds the expected index by the same walk, so a later cell with an equal address overwrites
  // an earlier one. New records all share group 255 and index 1, which makes this case common
  // after an insert.
  std::map<DWORD, DWORD> want;
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) {
      const _OnePanelInfo3* p = m.GetPanel(r, c);
      EXPECT_EQ(p->row, r);
      EXPECT_EQ(p->col, c);
      // The key holds the index above the group, the value holds the column above the row. Tag 6
      // at (1, 2) gives the key (106 << 16) | 6 and the value (2 << 16) | 1.
      want[(DWORD(p->index) << 16) | p->group] = (c << 16) | r;
    }
  EXPECT_EQ(m.index, want);
}

TEST(WallModel, NewModel) {
  _PanelsInfo3 m;
  EXPECT_EQ(m.name, u"Unnamed");
  EXPECT_EQ(m.description, u"...");
  EXPECT_EQ(m.GetRows(), 0u);
  EXPECT_EQ(m.GetCols(), 0u);
  EXPECT_EQ(m.GetPanel(0, 0), nullptr);
  EXPECT_EQ(m.GetSelectionCount(), 0u);
}

TEST(WallModel, ResizeKeepsCellsInsideTheNewSize) {
  _PanelsInfo3 m = Tagged(2, 3);
  ASSERT_EQ(m.Resize(3, 2), S_OK);
  // Tags 3 and 6 go with the third column, and 4 stays at (1, 0). Keeping the first six records in
  // storage order would have put 3 there instead.
  EXPECT_EQ(Tags(m), (Grid{{1, 2}, {4, 5}, {0, 0}}));
  EXPECT_EQ(m.GetPanel(2, 1)->port, u"COM1");
  EXPECT_EQ(m.GetPanel(2, 1)->group, 255);
  ExpectInvariants(m);
}

TEST(WallModel, GridEditsMoveCellsAndKeepRowColAndIndex) {
  // The steps build on each other: each expected grid is the starting point of the next edit, so
  // their order matters.
  struct Step {
    const char* what;
    std::function<HRESULT(_PanelsInfo3&)> edit;
    Grid after;
  } steps[] = {
      {"insert row 1", [](auto& m) { return m.InsertRow(1); }, {{1, 2, 3}, {0, 0, 0}, {4, 5, 6}}},
      {"delete row 0", [](auto& m) { return m.DeleteRow(0); }, {{0, 0, 0}, {4, 5, 6}}},
      {"insert column 0", [](auto& m) { return m.InsertColumn(0); }, {{0, 0, 0, 0}, {0, 4, 5, 6}}},
      {"delete column 2", [](auto& m) { return m.DeleteColumn(2); }, {{0, 0, 0}, {0, 4, 6}}},
      {"add row", [](auto& m) { return m.AddRow(); }, {{0, 0, 0}, {0, 4, 6}, {0, 0, 0}}},
      {"add column", [](auto& m) { return m.AddColumn(); }, {{0, 0, 0, 0}, {0, 4, 6, 0}, {0, 0, 0, 0}}},
      {"delete column 3", [](auto& m) { return m.DeleteColumn(3); }, {{0, 0, 0}, {0, 4, 6}, {0, 0, 0}}},
  };
  _PanelsInfo3 m = Tagged(2, 3);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.edit(m), S_OK);
    EXPECT_EQ(Tags(m), s.after);
    ExpectInvariants(m);
  }
  // Tag 6 has been moved by several edits and must still be found under its original address.
  ASSERT_NE(m.FindPanel(6, 106), nullptr);
  EXPECT_EQ(m.FindPanel(6, 106)->aux32, 6);
}

TEST(WallModel, EditsAtOrBeyondTheGridDoNothing) {
  _PanelsInfo3 m = Tagged(2, 3);
  // Inserting at the row count is not an append; that is what AddRow is for. S_FALSE is a success
  // code, so callers that test only for failure will not notice that nothing happened.
  EXPECT_EQ(m.InsertRow(2), S_FALSE);
  EXPECT_EQ(m.DeleteRow(2), S_FALSE);
  EXPECT_EQ(m.InsertColumn(3), S_FALSE);
  EXPECT_EQ(m.DeleteColumn(3), S_FALSE);
  EXPECT_EQ(Tags(m), (Grid{{1, 2, 3}, {4, 5, 6}}));
}

TEST(WallModel, GridIsAtMost256BySide) {
  _PanelsInfo3 m = Tagged(2, 2);
  // Row and col are stored in bytes, so 256 is the largest side whose positions, 0 to 255, still
  // fit.
  EXPECT_EQ(m.Resize(257, 1), E_INVALIDARG);
  EXPECT_EQ(m.Resize(1, 0x80000000u), E_INVALIDARG);
  EXPECT_EQ(Tags(m), (Grid{{1, 2}, {3, 4}}));
  ASSERT_EQ(m.Resize(256, 2), S_OK);
  // Growth by one row is held to the same limit as Resize.
  EXPECT_EQ(m.AddRow(), E_INVALIDARG);
  EXPECT_EQ(m.InsertRow(0), E_INVALIDARG);
  EXPECT_EQ(m.GetRows(), 256u);
  EXPECT_EQ(m.GetPanel(255, 1)->row, 255);
}

TEST(WallModel, FindPanelByAddress) {
  _PanelsInfo3 m = Tagged(2, 2);
  m.GetPanel(0, 0)->group = 9;
  m.GetPanel(0, 0)->index = 1;
  m.GetPanel(1, 1)->group = 9;
  m.GetPanel(1, 1)->index = 1;
  // The new addresses are not in the index until this rebuild.
  m.Resize(2, 2);
  ASSERT_NE(m.FindPanel(9, 1), nullptr);
  EXPECT_EQ(m.FindPanel(9, 1)->aux32, 4);  // the later one row by row
  EXPECT_EQ(m.FindPanel(9, 2), nullptr);
  EXPECT_EQ(m.FindPanel(2, 102)->aux32, 2);
  // Shifted left by 16 bits, the extra 0x10000 would fall out of a 32-bit key and leave the key of
  // panel 102, so the range has to be checked before the shift.
  EXPECT_EQ(m.FindPanel(2, 102 + 0x10000), nullptr);  // not panel 102 after the shift
  EXPECT_EQ(m.FindPanel(2, -1), nullptr);
  // An index entry that points outside the grid finds nothing.
  m.index[(DWORD(50) << 16) | 5] = (DWORD(7) << 16) | 0;
  // The entry names column 7 of row 0, so the lookup must check the position it reads from the
  // index as well.
  EXPECT_EQ(m.FindPanel(5, 50), nullptr);
}

TEST(WallModel, PositionsOutsideTheGridFindNothing) {
  _PanelsInfo3 m = Tagged(2, 3);
  EXPECT_EQ(m.GetPanel(0, 3), nullptr);  // would be (1, 0) row-major
  EXPECT_EQ(m.GetPanel(2, 0), nullptr);
  CComBSTR text(u"old");
  // The old text is cleared even though the call fails.
  EXPECT_EQ(m.WritePanelXml(&text, 0, 3), E_INVALIDARG);
  EXPECT_EQ(text.Length(), 0u);
}

TEST(WallModel, ApplyThenCollectSelection) {
  _PanelsInfo3 m = Tagged(2, 3);
  // Holds duplicates, an unsorted order and two positions outside the grid. Applying must skip the
  // last two, and collecting must give each marked cell once, row by row.
  m.selection = {{1, 2}, {0, 1}, {1, 2}, {0, 1}, {5, 0}, {0, 7}};
  m.ApplySelection();
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 3; ++c)
      EXPECT_EQ((m.GetPanel(r, c)->flags & 2) != 0, (r == 1 && c == 2) || (r == 0 && c == 1)) << r << "," << c;
  EXPECT_EQ(m.GetPanel(0, 1)->flags & 1, 1);  // the enabled bit is left alone
  m.CollectSelection();
  ASSERT_EQ(m.GetSelectionCount(), 2u);
  EXPECT_EQ(m.GetSelectionItem(0)->row, 0u);
  EXPECT_EQ(m.GetSelectionItem(0)->col, 1u);
  EXPECT_EQ(m.GetSelectionItem(1)->row, 1u);
  EXPECT_EQ(m.GetSelectionItem(1)->col, 2u);
  EXPECT_EQ(m.GetSelectionItem(2), nullptr);

  m.selection = {{0, 0}};
  m.ApplySelection();  // replaces, never adds to, the marks
  m.CollectSelection();
  ASSERT_EQ(m.GetSelectionCount(), 1u);
  EXPECT_EQ(m.GetSelectionItem(0)->col, 0u);

  // Clears the marks in the records as well as the list; the enabled bit remains.
  m.ClearSelection();
  EXPECT_EQ(m.GetSelectionCount(), 0u);
  EXPECT_EQ(m.GetPanel(0, 0)->flags, 1);
}

TEST(WallModel, SelectionCountAndEditsLeaveTheList) {
  _PanelsInfo3 m = Tagged(2, 2);
  // New entries start at (0, 0).
  ASSERT_EQ(m.SetSelectionCount(3), S_OK);
  EXPECT_EQ(m.GetSelectionItem(2)->row, 0u);
  EXPECT_EQ(m.GetSelectionItem(2)->col, 0u);
  m.GetSelectionItem(1)->row = 1;
  m.DeleteRow(1);
  EXPECT_EQ(m.GetSelectionItem(1)->row, 1u);  // stale until collected again
  // A refused count leaves the existing list as it was.
  EXPECT_EQ(m.SetSelectionCount(0xFFFFFFFFu), E_INVALIDARG);
  EXPECT_EQ(m.GetSelectionCount(), 3u);
}

TEST(WallModel, ClearKeepsNameDescriptionAndSelection) {
  _PanelsInfo3 m = Tagged(2, 2);
  m.SetSelectionCount(1);
  // Only the grid and its index go. A model that must lose its selection too has to clear it
  // separately.
  m.Clear();
  EXPECT_EQ(m.GetRows(), 0u);
  EXPECT_TRUE(m.index.empty());
  EXPECT_EQ(m.name, u"Unnamed");
  EXPECT_EQ(m.description, u"...");
  EXPECT_EQ(m.GetSelectionCount(), 1u);
}

TEST(WallModel, TemplateLoadIsNotImplemented) {
  _PanelsInfo<_OnePanelInfo3> m;
  m.Resize(1, 1);
  // The unspecialised template has no reader, yet the call still empties the grid that was set up
  // before it.
  EXPECT_EQ(m.LoadXml(u"<map rows=\"1\" cols=\"1\"/>"), E_NOTIMPL);
  EXPECT_EQ(m.GetRows(), 0u);
}

}  // namespace
