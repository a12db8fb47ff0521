// The command-id map: any 16-bit command id in, a wx id below 32767 out, and
// back again.
#include <gtest/gtest.h>

#include <set>

#include "wexa/cmdids.h"

namespace {

TEST(CommandIdMap, EveryCommandGetsItsOwnUsableIdAndComesBack) {
  CWEXACommandIdMap map;
  // Commands as programs number them: the desktop console's own (32840,
  // 32913), the framework's edit and bar commands (57643, 59392), the largest
  // 16-bit value, small ones, and one inside wx's stock range.
  const UINT commands[] = {32840, 32913, 57643, 59392, 0xFFFF, 32767, 32766, 1001, 1, 5006, 24875};
  std::set<int> seen;
  for (UINT cmd : commands) {
    const int id = map.ToWx(cmd);
    EXPECT_GT(id, 0) << cmd;
    EXPECT_LT(id, 32767) << cmd;
    EXPECT_FALSE(id >= wxID_LOWEST && id <= wxID_HIGHEST) << cmd << " got a stock id";
    EXPECT_TRUE(seen.insert(id).second) << cmd << " shares wx id " << id;
    EXPECT_EQ(map.FromWx(id), cmd);
    EXPECT_EQ(map.ToWx(cmd), id) << "a second lookup gives the same id";
  }
}

TEST(CommandIdMap, SmallCommandsKeepTheirValueUnlessTaken) {
  CWEXACommandIdMap map;
  EXPECT_EQ(map.ToWx(1001), 1001);
  EXPECT_EQ(map.ToWx(32766), 32766);
  // 57643 cannot keep its value; it takes a free one, and a small command
  // that would have wanted that value gets another.
  const int high = map.ToWx(57643);
  EXPECT_NE(high, 32766);
  const int clash = map.ToWx(UINT(high));
  EXPECT_NE(clash, high);
  EXPECT_EQ(map.FromWx(clash), UINT(high));
  EXPECT_EQ(map.FromWx(high), 57643u);
}

TEST(CommandIdMap, NoCommandAndUnknownIds) {
  CWEXACommandIdMap map;
  EXPECT_EQ(map.ToWx(0), CWEXACommandIdMap::kNone);
  EXPECT_EQ(map.ToWx(0x10000), CWEXACommandIdMap::kNone);
  EXPECT_EQ(map.ToWx(0xFFFFFFFFu), CWEXACommandIdMap::kNone);
  EXPECT_EQ(map.Find(32840), CWEXACommandIdMap::kNone);
  EXPECT_EQ(map.Size(), 0u);
  // Ids the map never handed out (window ids, wx's own) pass through.
  EXPECT_EQ(map.FromWx(wxID_OK), UINT(wxID_OK));
  EXPECT_EQ(map.FromWx(wxID_ANY), 0u);
}

TEST(CommandIdMap, EveryValueOfSixteenBitsFitsUntilTheWxRangeIsFull) {
  CWEXACommandIdMap map;
  std::set<int> seen;
  int failed = 0;
  for (UINT cmd = 1; cmd <= 0xFFFF; ++cmd) {
    const int id = map.ToWx(cmd);
    if (id == CWEXACommandIdMap::kNone) {
      ++failed;
      continue;
    }
    ASSERT_TRUE(seen.insert(id).second) << cmd;
  }
  // 32766 usable values less wx's 1001 stock ids; the rest cannot be mapped.
  EXPECT_EQ(seen.size(), size_t(32766 - 1001));
  EXPECT_EQ(failed, 0xFFFF - (32766 - 1001));
}

}  // namespace
