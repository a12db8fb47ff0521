/*
 * Checks the defaults, copying and settings of a single panel record, and the name table that the
 * records share. The table exists only while at least one record is alive, so tests that look up
 * names first create a record to hold it, and tests that count instances must start with none. A
 * setting number is resolved to an offset, which leads either into the picture block of the
 * record's current source or into its tracking values. Sources are mapped to blocks by their
 * position in the table's source order, not by their code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/winerror.h"
#include "wallmodel/panel_info.h"

namespace {

constexpr BYTE kDefaultBlock[29] = {15, 20, 15, 15, 15, 76, 80, 88, 50, 50, 50, 98, 98, 98, 50,
                                    76, 71, 75, 77, 76, 72, 40, 40, 20, 197, 25, 138, 53, 125};

// A template, so that records of different generations are held to the same values.
template <class R>
void ExpectDefaults(const R& r) {
  EXPECT_EQ(r.port, u"COM1");
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(r.source, 25);
  EXPECT_EQ(r.mode, 15);
  EXPECT_EQ(r.pattern, 8);
  EXPECT_EQ(r.group, 255);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.row, 0);
  EXPECT_EQ(r.col, 0);
  EXPECT_EQ(r.multiscaleIndex, 1);
  EXPECT_EQ(r.multiscaleRows, 1);
  EXPECT_EQ(r.multiscaleCols, 1);
  EXPECT_EQ(r.multiscaleGroup, 0);
  EXPECT_EQ(r.aux32, 0);
  EXPECT_EQ(r.aux16, 0);
  // Widened to int so that the values compare as signed numbers and print as numbers, not as
  // characters.
  EXPECT_EQ(std::vector<int>(r.tracking, r.tracking + 4), (std::vector<int>{0, 7, 1, -31}));
  // The picture array is six blocks of 29 bytes in a row; block b starts at 29 * b.
  for (int b = 0; b < 6; ++b)
    EXPECT_TRUE(std::equal(kDefaultBlock, kDefaultBlock + 29, r.picture + 29 * b)) << "block " << b;
  EXPECT_EQ(r.sourceMask, 0);
  EXPECT_EQ(r.state, 0);
}

TEST(PanelRecord, DefaultsOfEveryGeneration) {
  ExpectDefaults(_OnePanelInfo1());
  _OnePanelInfo3 r3;
  ExpectDefaults(r3);
  EXPECT_TRUE(std::all_of(std::begin(r3.ext10), std::end(r3.ext10), [](BYTE b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(r3.ext9), std::end(r3.ext9), [](BYTE b) { return b == 0; }));
  EXPECT_EQ(r3.extByte, 0);
  EXPECT_EQ(r3.extColor, 0xFFFFFFu);
}

TEST(PanelRecord, CopyAndAssignmentCarryAllButExt9) {
  _OnePanelInfo2 a;
  a.port = u"COM7";
  a.aux32 = -2;
  a.state = 3;
  a.ext10[9] = 10;
  a.ext9[0] = 9;
  a.extByte = 8;
  a.extColor = 0x123456;
  _OnePanelInfo2 b(a);
  EXPECT_EQ(b.port, u"COM7");
  EXPECT_EQ(b.aux32, -2);
  EXPECT_EQ(b.state, 3);
  EXPECT_EQ(b.ext10[9], 10);
  EXPECT_EQ(b.extByte, 8);
  EXPECT_EQ(b.extColor, 0x123456u);
  EXPECT_EQ(b.ext9[0], 0);  // a copy starts with a zeroed ext9
  // The target gets its own mark first; otherwise an assignment that zeroes ext9 and one that
  // leaves it alone could not be told apart.
  _OnePanelInfo2 c;
  c.ext9[0] = 77;
  c = a;
  EXPECT_EQ(c.ext10[9], 10);
  EXPECT_EQ(c.ext9[0], 77);  // assignment leaves ext9 alone
}

TEST(NameTable, NamesAndCodes) {
  // Never read again: it only keeps the table built, because without a live record each lookup
  // below would find nothing.
  _OnePanelInfo1 keepTable;
  struct Row {
    const char16_t* name;
    LONG code;
  } rows[] = {
      {u"DA_CMD_TESTPATTERN_RED", 4},          {u"DA_CMD_TESTPATTERN_SCREEN", 8},
      {u"DA_CMD_TESTPATTERN_MDIN_OUT_OFF", 14}, {u"DA_CMD_MODE_VGA", 15},
      {u"DA_CMD_MODE_WXGA", 18},               {u"DA_CMD_MULTI_SCALE_SOURCE_DVI", 24},
      {u"DA_CMD_MULTI_SCALE_SOURCE_DTV", 26},  {u"DA_CMD_MULTI_SCALE_SOURCE_VIDEO", 29},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DA_CMD_NameTable::NameToCode(r.name), r.code);
    EXPECT_EQ(DA_CMD_NameTable::CodeToName(r.code), r.name);
  }
  // Names are matched with their case, and 0 stands for "not found", which works because no name
  // has the code 0.
  EXPECT_EQ(DA_CMD_NameTable::NameToCode(u"da_cmd_mode_wxga"), 0);
  EXPECT_EQ(DA_CMD_NameTable::NameToCode(u"PDP_SUB_MODE_WXGA"), 0);
  EXPECT_EQ(DA_CMD_NameTable::NameToCode(u""), 0);
  // Runs one past both ends and through the gap from 19 to 23, where a code must give a null name.
  for (LONG code = -1; code <= 31; ++code) {
    bool named = (code >= 4 && code <= 18) || (code >= 24 && code <= 29);
    EXPECT_EQ(!DA_CMD_NameTable::CodeToName(code), !named) << code;
  }
}

TEST(NameTable, IndexesAndSettingPlaces) {
  _OnePanelInfo1 keepTable;
  // Listed by block position: 26 comes before 25, so the order is not numeric and code - 24 would
  // pick the wrong block.
  const LONG sources[] = {24, 26, 25, 27, 28, 29};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(DA_CMD_NameTable::SourceIndex(sources[i]), i);
    EXPECT_EQ(DA_CMD_NameTable::kSourceOrder[i], sources[i]);
  }
  EXPECT_EQ(DA_CMD_NameTable::SourceIndex(23), -1);
  // Cut to 16 bits this value would be 24 and find block 0.
  EXPECT_EQ(DA_CMD_NameTable::SourceIndex(24 + 0x10000), -1);
  for (LONG m = 15; m <= 18; ++m) EXPECT_EQ(DA_CMD_NameTable::ModeIndex(m), m - 15);
  EXPECT_EQ(DA_CMD_NameTable::ModeIndex(19), -1);

  // The ends of each range: 30 to 50 give offsets 0 to 20, 51 to 65 start again at 0 and end at
  // 14, 66 to 73 give 21 to 28, and 74 to 77 are the four tracking values. Two setting numbers can
  // therefore share one byte.
  struct Place {
    LONG setting;
    bool tracking;
    int offset;
  } places[] = {{29, false, -1}, {30, false, 0},  {50, false, 20}, {51, false, 0}, {65, false, 14},
                {66, false, 21}, {73, false, 28}, {74, true, 0},   {77, true, 3},   {78, false, -1}};
  for (const Place& p : places) {
    wallmodel::SettingPlace got = DA_CMD_NameTable::SettingOffset(p.setting);
    EXPECT_EQ(got.offset, p.offset) << p.setting;
    // For a number that is no setting only the offset of -1 has a meaning, so the tracking flag is
    // not compared.
    if (p.offset >= 0) {
      EXPECT_EQ(got.tracking, p.tracking) << p.setting;
    }
  }
}

TEST(NameTable, LivesFromFirstRecordToLast) {
  // Holds only if no earlier test and no static object has left a record alive.
  ASSERT_EQ(DA_CMD_NameTable::InstanceCount(), 0);
  EXPECT_FALSE(DA_CMD_NameTable::IsBuilt());
  EXPECT_EQ(DA_CMD_NameTable::NameToCode(u"DA_CMD_MODE_XGA"), 0);  // no table, nothing found
  {
    _OnePanelInfo3 a;
    // A copy counts as a record of its own, even when it is made from a later generation.
    _OnePanelInfo1 b(a);
    EXPECT_EQ(DA_CMD_NameTable::InstanceCount(), 2);
    EXPECT_TRUE(DA_CMD_NameTable::IsBuilt());
  }
  EXPECT_EQ(DA_CMD_NameTable::InstanceCount(), 0);
  EXPECT_FALSE(DA_CMD_NameTable::IsBuilt());
  // After the last record is gone, a new one has to build the table again.
  _OnePanelInfo2 again;
  EXPECT_EQ(DA_CMD_NameTable::NameToCode(u"DA_CMD_MODE_XGA"), 17);
  EXPECT_EQ(DA_CMD_NameTable::CodeToName(17), u"DA_CMD_MODE_XGA");
}

// Eight threads create and destroy records at once, so the count can drop to zero and rise again
// many times while others are starting. Each pass holds four records, r and three copies, and as
// long as r lives its thread must find the table.
TEST(NameTable, CountsRecordsMadeOnSeveralThreads) {
  ASSERT_EQ(DA_CMD_NameTable::InstanceCount(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        _OnePanelInfo3 r;
        std::vector<_OnePanelInfo3> copies(3, r);
        if (DA_CMD_NameTable::NameToCode(u"DA_CMD_MODE_VGA") != 15) ADD_FAILURE() << "table missing";
      }
    });
  // The count is final only once all the threads have ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(DA_CMD_NameTable::InstanceCount(), 0);
  EXPECT_FALSE(DA_CMD_NameTable::IsBuilt());
}

TEST(PanelRecord, SettingsLandInTheCurrentSourceBlockOrTracking) {
  _OnePanelInfo1 r;
  // Block 1 begins at picture[29], which is the base of the three picture offsets checked below.
  r.source = 26;  // DTV: block 1
  ASSERT_EQ(r.SetSetting(30, 1), S_OK);
  ASSERT_EQ(r.SetSetting(56, 2), S_OK);   // WB_GainR, the same place as 35
  ASSERT_EQ(r.SetSetting(73, 3), S_OK);   // Luma_Color
  // The byte is stored as signed: 0xF0 is 240, and 240 - 256 gives -16.
  ASSERT_EQ(r.SetSetting(77, 0xF0), S_OK);
  EXPECT_EQ(r.picture[29 + 0], 1);
  EXPECT_EQ(r.picture[29 + 5], 2);
  EXPECT_EQ(r.picture[29 + 28], 3);
  EXPECT_EQ(r.tracking[3], -16);
  BYTE v = 0;
  EXPECT_EQ(r.GetSetting(35, v), S_OK);
  EXPECT_EQ(v, 2);

  // Taken after the valid writes, so the comparison at the end shows that the refused ones changed
  // no picture byte.
  _OnePanelInfo1 before(r);
  EXPECT_EQ(r.SetSetting(78, 9), E_INVALIDARG);
  // Setting 30 was accepted above; now it fails because the source has no block, for reading as
  // well as for writing.
  r.source = 3;  // no picture block
  EXPECT_EQ(r.SetSetting(30, 9), E_INVALIDARG);
  EXPECT_EQ(r.GetSetting(30, v), E_INVALIDARG);
  EXPECT_TRUE(std::equal(std::begin(r.picture), std::end(r.picture), before.picture));
  EXPECT_EQ(r.SourceBlock(3), nullptr);
}

}  // namespace
