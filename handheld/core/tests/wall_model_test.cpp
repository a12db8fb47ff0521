// The handheld's wall model: reading the desktop console's dump and the
// values the pages show for the selected panels.
#include "palmconsole/wall_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "wallmodel/panel_forms.h"

namespace palmconsole {
namespace {

// Returns the bytes the console's writer makes of the wall. The selection travels as a list of its
// own after the panel records, so a test has to fill wall.selection, directly or through
// CollectSelection, before calling this.
std::vector<BYTE> DumpOf(_PanelsInfo3& wall) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  wallmodel::WritePanelsDataDump(ar, wall);
  return f.Data();
}

// Loads the bytes into the model through ReadDump. Nothing is caught here, so a CArchiveException
// from a dump that should be readable fails the calling test.
void Read(CHandheldWallModel& model, const std::vector<BYTE>& bytes) {
  CMemFile f(bytes.data(), bytes.size());
  CArchive ar(&f, CArchive::load);
  model.ReadDump(ar);
}

TEST(HandheldDump, ReadsWhatTheConsoleWrites) {
  _PanelsInfo3 wall;
  wall.Resize(2, 3);
  _OnePanelInfo3* p = wall.GetPanel(1, 2);
  p->port = u"COM7";
  p->flags = wallmodel::kFlagEnabled | wallmodel::kFlagSelected | kFlagGlobalOffset;
  p->source = 27;
  p->state = 3;
  p->multiscaleGroup = 4;
  p->tracking[0] = -50;
  p->extByte = 9;
  p->SourceBlock(27)[0] = 77;
  std::memcpy(p->ext10, "SN01234567", 10);
  wall.GetPanel(0, 1)->flags |= wallmodel::kFlagSelected;
  // Builds the list from the selected bits set above. The panels come out row by row, so (0, 1)
  // precedes (1, 2) although its bit was set last; the checks on model.selection below rely on
  // that order.
  wall.CollectSelection();

  CHandheldWallModel model;
  Read(model, DumpOf(wall));
  ASSERT_EQ(model.GetRows(), 2u);
  ASSERT_EQ(model.GetCols(), 3u);
  const _OnePanelInfo3* r = model.GetPanel(1, 2);
  EXPECT_EQ(r->port, CString(u"COM7"));
  EXPECT_EQ(r->flags, p->flags);
  EXPECT_EQ(r->source, 27);
  EXPECT_EQ(r->state, 3);
  EXPECT_EQ(r->multiscaleGroup, 4);
  EXPECT_EQ(r->tracking[0], -50);
  EXPECT_EQ(r->extByte, 9);
  EXPECT_EQ(r->SourceBlock(27)[0], 77);
  EXPECT_EQ(std::memcmp(r->ext10, "SN01234567", 10), 0);
  ASSERT_EQ(model.selection.size(), 2u);
  EXPECT_EQ(model.selection[0].row, 0u);
  EXPECT_EQ(model.selection[0].col, 1u);
  EXPECT_EQ(model.selection[1].row, 1u);
  EXPECT_EQ(model.selection[1].col, 2u);
}

TEST(HandheldDump, VersionOneRecordsKeepTheNewerFieldsAtTheirDefaults) {
  _PanelsInfo3 wall;
  wall.Resize(1, 1);
  wall.GetPanel(0, 0)->extByte = 9;
  wall.GetPanel(0, 0)->source = 28;
  std::vector<BYTE> bytes = DumpOf(wall);
  // Rows and cols take four bytes each, which puts the version of the first record at index 8. The
  // 9 stored in extByte is still in the bytes, but a version 1 record must not deliver it.
  bytes[8] = 1;  // the record's version, after rows and cols
  CHandheldWallModel model;
  Read(model, bytes);
  EXPECT_EQ(model.GetPanel(0, 0)->source, 28);
  EXPECT_EQ(model.GetPanel(0, 0)->extByte, 0);
}

TEST(HandheldDump, SelectionOutsideTheWallIsSkipped) {
  _PanelsInfo3 wall;
  wall.Resize(1, 2);
  // The wall has row 0 and columns 0 and 1, so (5, 0) fails on its row and (0, 2) on its column,
  // which is one past the end. The two valid entries keep the order they were sent in, (0, 1)
  // before (0, 0). CollectSelection is not called, as it would rebuild the list from the flags.
  wall.selection = {{0, 1}, {5, 0}, {0, 2}, {0, 0}};
  CHandheldWallModel model;
  Read(model, DumpOf(wall));
  ASSERT_EQ(model.selection.size(), 2u);
  EXPECT_EQ(model.selection[0].col, 1u);
  EXPECT_EQ(model.selection[1].col, 0u);
  // Kept as sent even though no record carries the selected bit.
  EXPECT_FALSE(model.GetPanel(0, 1)->flags & wallmodel::kFlagSelected);
}

TEST(HandheldDump, NoRowsGivesAnEmptyWall) {
  _PanelsInfo3 wall;
  CHandheldWallModel model;
  Read(model, DumpOf(wall));
  EXPECT_EQ(model.GetRows(), 0u);
  EXPECT_TRUE(model.selection.empty());
}

TEST(HandheldDump, DamagedDumpsLeaveTheModel) {
  _PanelsInfo3 wall;
  wall.Resize(2, 2);
  wall.selection = {{1, 1}};
  const std::vector<BYTE> good = DumpOf(wall);
  CHandheldWallModel model;
  // A good dump goes in first, so that each failed read has a wall and a selection to preserve.
  // The same model serves all the cases.
  Read(model, good);
  const std::vector<std::vector<BYTE>> bad = {
      std::vector<BYTE>(good.begin(), good.end() - 1),  // the last selection entry cut
      std::vector<BYTE>(good.begin(), good.begin() + 100),  // inside the records
      // 65535 x 65535 claimed
      {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},
      // 200 x 200 claimed over a few bytes
      {200, 0, 0, 0, 200, 0, 0, 0, 1, 2, 3}};
  for (const auto& b : bad) {
    CMemFile f(b.data(), b.size());
    CArchive ar(&f, CArchive::load);
    EXPECT_THROW(model.ReadDump(ar), CArchiveException);
    // A failed read must also leave the file at its start, not somewhere inside the dump.
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(model.GetRows(), 2u);
    ASSERT_EQ(model.selection.size(), 1u);
  }
}

TEST(HandheldModel, ClearEmptiesTheSelection) {
  CHandheldWallModel model;
  model.Resize(2, 2);
  model.selection = {{1, 1}};
  model.Clear();
  EXPECT_EQ(model.GetRows(), 0u);
  // An entry such as (1, 1) left behind would point outside the wall, which now has no rows.
  EXPECT_TRUE(model.selection.empty());
}

TEST(HandheldModel, SelectionGoesBackAsTheConsoleReadsIt) {
  CHandheldWallModel model;
  model.Resize(3, 3);
  model.selection = {{2, 1}, {0, 2}};
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  model.WriteSelection(ar);
  // The count comes first, then row and column of each entry, all as little-endian DWORDs: 4 + 2 *
  // 8 = 20 bytes. The entries go out in list order, (2, 1) before (0, 2), without sorting.
  EXPECT_EQ(f.Data(), (std::vector<BYTE>{2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
}

// One selected panel of an aggregate case.
struct Panel {
  bool enabled;
  LONG state;
  WORD source;
  BYTE brightness;
  signed char frequency;
  BYTE windowSize;
  bool globalOffset;
};

// The panels to select and the value expected from each aggregate function. PrintTo makes a
// failure message show the case's name instead of the raw bytes of the struct.
struct AggregateCase {
  const char* name;
  std::vector<Panel> selected;
  LONG activity, brightness, frequency, windowSize, globalOffset;
  friend void PrintTo(const AggregateCase& c, std::ostream* os) { *os << c.name; }
};

class SelectionAggregates : public ::testing::TestWithParam<AggregateCase> {};

TEST_P(SelectionAggregates, Table) {
  const AggregateCase& c = GetParam();
  CHandheldWallModel model;
  // With no panels this makes a wall of one row and no columns, and the loop below does not run.
  model.Resize(1, DWORD(c.selected.size()));
  for (size_t i = 0; i < c.selected.size(); ++i) {
    const Panel& p = c.selected[i];
    _OnePanelInfo3* r = model.GetPanel(0, DWORD(i));
    r->flags = SHORT((p.enabled ? wallmodel::kFlagEnabled : 0) | wallmodel::kFlagSelected |
                     (p.globalOffset ? kFlagGlobalOffset : 0));
    r->state = p.state;
    r->source = p.source;
    // SourceBlock gives null for a source that has no picture block, such as 99 in the last case,
    // so that panel's brightness is stored nowhere.
    if (BYTE* block = r->SourceBlock(p.source)) block[0] = p.brightness;
    r->tracking[0] = p.frequency;
    r->extByte = p.windowSize;
  }
  // The aggregates work on the selection list, so it has to be collected after the flags are set.
  model.CollectSelection();
  EXPECT_EQ(SelectionActivity(model), c.activity);
  EXPECT_EQ(CommonPicture(model, 0), c.brightness);
  EXPECT_EQ(CommonTracking(model, 0), c.frequency);
  EXPECT_EQ(CommonWindowSize(model), c.windowSize);
  EXPECT_EQ(CommonGlobalOffset(model), c.globalOffset);
}

// Expected activity is -1 with nothing selected, 0 when no selected panel is active, 1 when all
// are and 2 when only some are. Active takes both the enabled bit and a state such as 2 or 3: in
// OffAndDisabled one panel has state 0 and the other is not enabled, which gives 0. TwoAgree uses
// sources 25 and 24, so each brightness of 40 comes from the block of that panel's own source.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionAggregates,
    ::testing::Values(
        AggregateCase{"NothingSelected", {}, -1, -1, -1, -1, -1},
        AggregateCase{"OneOnPanel", {{true, 2, 25, 40, -5, 3, true}}, 1, 40, -5, 3, 1},
        AggregateCase{"BusyCountsAsActive", {{true, 3, 25, 40, -5, 3, false}}, 1, 40, -5, 3, 0},
        AggregateCase{"TwoAgree", {{true, 2, 25, 40, -5, 3, false}, {true, 2, 24, 40, -5, 3, false}}, 1, 40, -5, 3, 0},
        AggregateCase{"BrightnessDiffers",
                      {{true, 2, 25, 40, -5, 3, false}, {true, 2, 25, 41, -5, 3, false}}, 1, kMixed, -5, 3, 0},
        // An inactive panel with other values changes nothing but the activity.
        AggregateCase{"InactiveDoesNotCount",
                      {{true, 2, 25, 40, -5, 3, false}, {true, 2, 25, 41, -5, 3, false}, {true, 0, 25, 90, 7, 8, false}},
                      2, kMixed, -5, 3, 0},
        AggregateCase{"OffAndDisabled", {{true, 0, 25, 40, -5, 3, false}, {false, 2, 25, 40, -5, 3, true}}, 0, kMixed,
                      kMixed, kMixed, 2},
        // A source without a picture block leaves the panel out of the picture value only.
        AggregateCase{"SourceWithoutBlock", {{true, 2, 25, 40, 1, 2, false}, {true, 2, 99, 0, 1, 2, false}}, 1, 40, 1, 2,
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palmconsole
