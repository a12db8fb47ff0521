// The console's wall model: its overrides, the panel information block and
// the selection queries.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_util.h"
#include "wallconsole/client_panels_info.h"

using cctest::MakeWall;
using cctest::Select;

namespace {

TEST(ClientPanelsInfo, ClearEmptiesTheSelectionAndCollectingIsRowMajor) {
  _ClientPanelsInfo m;
  MakeWall(m, 2, 2);
  // The lower row is marked first on purpose: the order checked below has to come from the
  // position in the wall, not from the order of marking.
  m.GetPanel(1, 0)->flags |= wallmodel::kFlagSelected;
  m.GetPanel(0, 1)->flags |= wallmodel::kFlagSelected;
  m.GetPanel(1, 0)->port = CString(u"COM2");
  int told = 0;
  // The callback is set before collecting and must run once for the whole pass, not once per
  // selected panel.
  m.onSelectionCollected = [&] { ++told; };
  m.CollectSelection();
  EXPECT_EQ(told, 1);
  ASSERT_EQ(m.GetSelectionCount(), 2u);
  EXPECT_EQ(m.GetSelectionItem(0)->col, 1u);
  EXPECT_EQ(m.GetSelectionItem(1)->row, 1u);
  ASSERT_EQ(m.PortTally.size(), 2u);
  EXPECT_EQ(m.PortTally[0].port, CString(u"COM1"));
  // Moving (1, 0) to COM2 leaves three panels on COM1, of which only (0, 1) is selected. COM2 has
  // the other selected one.
  EXPECT_EQ(m.PortTally[0].panels, 3u);
  EXPECT_EQ(m.PortTally[0].selected, 1u);
  EXPECT_EQ(m.PortTally[1].selected, 1u);
  m.Clear();
  EXPECT_EQ(m.GetSelectionCount(), 0u);
  EXPECT_EQ(m.GetRows(), 0u);
}

// A panel information block: version, 8 place bytes, source high byte
// first, mode, pattern, readFlags, flags, aux, tracking, pictures, port
// length in bytes, port, and for version 2 the tail.
std::vector<BYTE> InfoBlock(BYTE version, bool tail = true) {
  std::vector<BYTE> b = {version, 3, 7, 1, 2, 0, 1, 1, 1, 0, 25, 16, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 0};
  b.insert(b.end(), 6, 0);
  b.insert(b.end(), {0, 7, 1, 0xE1});
  // Six picture blocks of 29 bytes make 174. Up to here the block has 33 bytes, so the port length
  // is at offset 207 and the port name starts at 208.
  b.insert(b.end(), 174, 33);
  b.insert(b.end(), {8, 'C', 0, 'O', 0, 'M', 0, '9', 0});
  // The tail adds 10 + 9 + 1 + 4 = 24 bytes, so a version 2 block has 240 bytes and a version 1
  // block ends at 216.
  if (tail) {
    b.insert(b.end(), 10, 0x51);  // serial number
    b.insert(b.end(), 9, 0x52);   // status
    b.push_back(4);               // window size
    b.insert(b.end(), {0x11, 0x22, 0x33, 0x00});
  }
  return b;
}

TEST(ClientPanelsInfo, UnpackPanelInfo) {
  _OnePanelInfo3 r;
  const std::vector<BYTE> v2 = InfoBlock(2);
  ASSERT_EQ(_ClientPanelsInfo::UnpackPanelInfo(v2.data(), v2.size(), r), 0);
  EXPECT_EQ(r.port, CString(u"COM9"));
  EXPECT_EQ(r.source, 25);
  EXPECT_EQ(r.mode, 16);
  EXPECT_EQ(r.group, 3);
  EXPECT_EQ(r.index, 7);
  EXPECT_EQ(r.extByte, 4);
  EXPECT_EQ(r.ext10[0], 0x51);
  // The four colour bytes are read lowest first: 11 22 33 00 gives 0x00332211.
  EXPECT_EQ(r.extColor, 0x00332211u);

  _OnePanelInfo3 keep;
  // A version 1 block has no window size, so the value already in the record must survive the
  // unpacking.
  keep.extByte = 9;
  const std::vector<BYTE> v1 = InfoBlock(1, false);
  ASSERT_EQ(_ClientPanelsInfo::UnpackPanelInfo(v1.data(), v1.size(), keep), 0);
  EXPECT_EQ(keep.extByte, 9);
  EXPECT_EQ(keep.extColor, 0x00FFFFFFu);

  // 99 bytes, and blocks cut inside the port name and inside the tail: the
  // record stays as it was.
  const struct {
    // A block of 99 bytes is refused with 1, a longer one that breaks off with E_INVALIDARG. Size
    // 210 ends two bytes into the port name, and 239 lacks just the last colour byte.
    size_t size;
    LONG result;
  } cuts[] = {{99, 1}, {210, E_INVALIDARG}, {v2.size() - 1, E_INVALIDARG}};
  for (const auto& c : cuts) {
    _OnePanelInfo3 untouched;
    EXPECT_EQ(_ClientPanelsInfo::UnpackPanelInfo(v2.data(), c.size, untouched), c.result) << c.size;
    // COM1 and 1 are what a fresh record holds. The block carries COM9 and 7, so a partly filled
    // record would show here.
    EXPECT_EQ(untouched.port, CString(u"COM1")) << c.size;
    EXPECT_EQ(untouched.index, 1) << c.size;
  }
}

TEST(ClientPanelsInfo, FindDuplicateAddressLooksAtEnabledPanelsOnly) {
  _ClientPanelsInfo m;
  CString port;
  BYTE id = 0;
  // The result 1 means no duplicate, which includes a wall without panels; 0 means one was found
  // and port and id are filled in.
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 1);
  MakeWall(m, 2, 2);
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 1);
  // MakeWall numbers the panels 1 to 4 on one port, so id 2 here repeats the address of (0, 1).
  m.GetPanel(1, 1)->index = 2;
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 0);
  EXPECT_EQ(port, CString(u"COM1"));
  EXPECT_EQ(id, 2);
  m.GetPanel(1, 1)->port = CString(u"COM2");
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 1);
  m.GetPanel(1, 1)->port = CString(u"COM1");
  // Disabling one panel of the pair is enough to end the conflict, even though both records keep
  // the same address.
  m.GetPanel(0, 1)->flags = 0;
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 1);
  EXPECT_EQ(m.CountEnabledPanels(), 3u);
}

TEST(ClientPanelsInfo, FindDuplicateAddressNamesTheFirstRecordThatALaterOneRepeats) {
  // Addresses in storage order A, B, B, A: A is named, although the two Bs
  // meet first.  Port names compare exactly.
  _ClientPanelsInfo m;
  MakeWall(m, 2, 2);
  const struct {
    DWORD row, col;
    const char16_t* port;
    BYTE index;
  } places[] = {{0, 0, u"COM1", 5}, {0, 1, u"COM1", 6}, {1, 0, u"COM1", 6}, {1, 1, u"COM1", 5}};
  for (const auto& p : places) {
    m.GetPanel(p.row, p.col)->port = CString(p.port);
    m.GetPanel(p.row, p.col)->index = p.index;
  }
  CString port;
  BYTE id = 0;
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 0);
  EXPECT_EQ(port, CString(u"COM1"));
  EXPECT_EQ(id, 5);
  // The changed case takes the last panel out of the pair with id 5, so the pair with id 6 is now
  // the first. The trailing space below breaks that one as well.
  m.GetPanel(1, 1)->port = CString(u"com1");
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 0);
  EXPECT_EQ(id, 6);
  m.GetPanel(1, 0)->port = CString(u"COM1 ");
  EXPECT_EQ(m.FindDuplicateAddress(port, id), 1);
}

TEST(ClientPanelsInfo, SetPictureSetting) {
  _OnePanelInfo3 r;
  EXPECT_EQ(_ClientPanelsInfo::SetPictureSetting(r, 26, 35, 99), S_OK);  // DTV, WB_GainR
  // Source 26 uses the second block, which starts at 29, and command 35 has offset 5 in each
  // block.
  EXPECT_EQ(r.picture[29 + 5], 99);
  EXPECT_EQ(_ClientPanelsInfo::SetPictureSetting(r, 30, 35, 1), E_INVALIDARG);  // no such source
  EXPECT_EQ(_ClientPanelsInfo::SetPictureSetting(r, 24, 74, 1), E_INVALIDARG);  // tracking has no block place
  EXPECT_EQ(_ClientPanelsInfo::SetPictureSetting(r, 24, 99, 1), E_INVALIDARG);
  // Offset 5 of the first block still has its initial 76, so neither the write for source 26 nor
  // the refused calls touched it.
  EXPECT_EQ(r.picture[5], 76);
}

// The queries over a 1 x 3 wall in various states.
TEST(ClientPanelsInfo, SelectionQueries) {
  struct Panel {
    SHORT flags;
    LONG state;
    LONG mode;
    LONG pattern;
    signed char tracking0;
  };
  struct Case {
    const char* name;
    std::vector<Panel> selected;  // panels (0, 0), (0, 1), ... all selected
    LONG enabled, powered, commonMode, commonTracking, busy, normal;
    WORD source;
    LONG userMode;
  };
  const LONG kMixed = _ClientPanelsInfo::kMixedPicture;
  // In the second case the disabled panel's mode 15 is ignored and 17 counts as common, while
  // enabled and powered both give 2 for a mixed selection. State 3 makes a panel busy, and a
  // pattern other than 8 ends the normal screen.
  const Case cases[] = {
      {"nothing selected", {}, -1, -1, -1, -1, 0, 1, 0xFFFF, -1},
      {"enabled on and disabled", {{1, 2, 17, 8, 0}, {0, 2, 15, 8, 0}}, 2, 2, 17, 0, 0, 1, 25, 15},
      {"all switched off", {{1, 0, 15, 8, 0}, {1, 0, 15, 8, 0}}, 1, 0, -1, kMixed, 0, 1, 0xFFFF, kMixed},
      {"two powered differ", {{1, 2, 15, 8, -3}, {1, 3, 16, 4, -3}}, 1, 1, -1, -3, 1, 0, 25, 15},
      {"one busy, red pattern", {{1, 3, 18, 4, 5}}, 1, 1, 18, 5, 1, 0, 25, 15},
  };
  for (const Case& c : cases) {
    _ClientPanelsInfo m;
    MakeWall(m, 1, 3);
    for (size_t i = 0; i < c.selected.size(); ++i) {
      _OnePanelInfo3* p = m.GetPanel(0, DWORD(i));
      // Only the listed panels get the selection flag; the rest of the three stay out of every
      // query.
      p->flags = SHORT(c.selected[i].flags | wallmodel::kFlagSelected);
      p->state = c.selected[i].state;
      p->mode = c.selected[i].mode;
      p->pattern = c.selected[i].pattern;
      p->tracking[0] = c.selected[i].tracking0;
    }
    m.CollectSelection();
    EXPECT_EQ(m.selEnabledState(), c.enabled) << c.name;
    EXPECT_EQ(m.selPoweredState(), c.powered) << c.name;
    EXPECT_EQ(m.selCommonMode(), c.commonMode) << c.name;
    EXPECT_EQ(m.selCommonTracking(0), c.commonTracking) << c.name;
    EXPECT_EQ(m.anySelectedBusy(), c.busy) << c.name;
    EXPECT_EQ(m.selAllNormalScreen(), c.normal) << c.name;
    EXPECT_EQ(m.selCommonSource(), c.source) << c.name;
    EXPECT_EQ(m.selCommonUserMode(0), c.userMode) << c.name;
    EXPECT_EQ(m.selCommonWindowSize(), c.selected.empty() ? 0xFF : (c.powered == 0 ? 0xFF : 0)) << c.name;
    EXPECT_EQ(m.selAutoPowerState(), c.selected.empty() ? -1 : 0) << c.name;
  }
}

TEST(ClientPanelsInfo, PictureQueriesCompareEachPanelsOwnSource) {
  _ClientPanelsInfo m;
  MakeWall(m, 1, 2);
  for (DWORD c = 0; c < 2; ++c) {
    _OnePanelInfo3* p = m.GetPanel(0, c);
    p->state = 2;
    p->flags |= wallmodel::kFlagSelected;
  }
  m.GetPanel(0, 1)->source = 24;                // DVI, block 0
  // The same setting is at 2 * 29 + 6 = 64 for the PC source and at 6 for DVI. The query must find
  // 10 in both places and report it as common.
  m.GetPanel(0, 0)->picture[2 * 29 + 6] = 10;   // PC block, WB_GainG
  m.GetPanel(0, 1)->picture[6] = 10;            // DVI block, WB_GainG
  m.CollectSelection();
  EXPECT_EQ(m.selCommonWhiteBalance(1), 10);
  EXPECT_EQ(m.selCommonWhiteBalance(0), 76);
  // Such a panel is not skipped: it makes the result mixed, even though the other panel has a
  // valid value.
  m.GetPanel(0, 1)->source = 99;  // a source without a block counts as different
  EXPECT_EQ(m.selCommonWhiteBalance(0), _ClientPanelsInfo::kMixedPicture);
  EXPECT_EQ(m.selCommonRgbYuv(0), _ClientPanelsInfo::kMixedPicture);
}

}  // namespace
