// What generations 2 and 3 change against the shared commands: the extra
// operations, the panel-status cache, test patterns, the transmitter around
// generation-3 queries, the reset sequence, the operations generation 3 does
// not offer, and the action log.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "control_rig.h"

namespace control {
namespace {

using test::ControlRig;

using namespace test;  // the rig and its code indexes

// The rig makes one simulator per distinct port and, by default, a wall of one row as wide as the
// cell list. This gives group 0 the addresses 1 and 2 and group 1 the address 1. Address 1 exists
// in both groups, so a test can tell a command meant for one group from one that spilled over into
// the other.
template <int G>
std::unique_ptr<ControlRig<G>> Wall() {
  // Two panels on COM1 and one on COM2.
  return std::make_unique<ControlRig<G>>(
      std::vector<test::Cell>{{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}, {0, 2, u"COM2", 1, 1}});
}

// The defaults describe the shape the setters accept, a one-dimensional array of unsigned bytes.
// Tests override `type` or `dims` to build an argument that has the right bytes but the wrong
// description.
ByteArrayArgument Bytes(std::vector<BYTE> b, VARTYPE type = VT_ARRAY | VT_UI1,
                        UINT dims = 1) {
  return {type, dims, std::move(b)};
}

// ---- generation 2 ----

TEST(ControlGeneration2, PanelStatusIsAskedOnceAndAgainAfterCommandsThatChangeThePanel) {
  auto rig = Wall<2>();
  rig->load();
  auto& c = *rig->impl;
  std::vector<BYTE> ps;
  // The lambdas capture `c` by reference, so the rig must outlive this list. A new command that
  // alters what the panel status reports belongs here too.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> changes = {
      {"setPower", [&] { return c.setPower(0, 1, 1); }},
      {"setAutoPower", [&] { return c.setAutoPower(0, 1, 1); }},
      {"setAlwaysPower", [&] { return c.setAlwaysPower(0, 1, 0); }},
      {"setGlobalOffset", [&] { return c.setGlobalOffset(0, 1, 1); }},
      {"Reset", [&] { return c.Reset(0, 1); }},
      {"setMode", [&] { return c.setMode(0, 1, 16); }},
      {"setFactoryMode", [&] { return c.setFactoryMode(0, 1, 19); }},
      {"setMultiScale", [&] { return c.setMultiScale(0, 1, 1, 1, 1, 0, 24); }},
  };
  // The two reads must leave a single query on the line: the first asks the panel, the second is
  // answered from the record.
  ASSERT_EQ(c.getPanelStatus(0, 1, ps), S_OK);
  ASSERT_EQ(c.getPanelStatus(0, 1, ps), S_OK);
  EXPECT_EQ(rig->codes(), std::vector<LONG>{kPanelStatusQuery});
  ASSERT_EQ(ps.size(), 9u);
  EXPECT_EQ(ps[0], 1);  // on
  // Every round starts with the status cached by the read that ended the round before. A change
  // that did not drop the cache would therefore leave the code list empty and fail under its own
  // name.
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(change(), S_OK);
    // The change sends frames of its own; they are dropped here so that only the query of the next
    // read can be counted.
    rig->clearFrames();
    ASSERT_EQ(c.getPanelStatus(0, 1, ps), S_OK);
    EXPECT_EQ(rig->codes(), std::vector<LONG>{kPanelStatusQuery});
  }
}

TEST(ControlGeneration2, TestPatterns) {
  auto rig = Wall<2>();
  rig->load();
  auto& c = *rig->impl;
  // These four are accepted and kept in the record but send nothing, so the frame list must still
  // be empty after the loop.
  for (LONG stored : {10, 12, 14, 95}) {
    EXPECT_EQ(c.TestPattern(0, 1, stored), S_OK);
    EXPECT_EQ(rig->record(0, 1).pattern, stored);
  }
  EXPECT_TRUE(rig->frames().empty());
  // Refused values lie just below the sent range (3), between the stored ones (9, 11, 13), just
  // above 14, and just below 95.
  for (LONG refused : {3, 9, 11, 13, 15, 94})
    EXPECT_EQ(c.TestPattern(0, 1, refused), E_INVALIDARG) << refused;
  EXPECT_TRUE(rig->frames().empty());
  // Both ends of the sent range are tried. The pattern number is itself the code index, so 4 and 8
  // appear unchanged in the frames.
  EXPECT_EQ(c.TestPattern(0, 1, 4), S_OK);
  EXPECT_EQ(c.TestPattern(0, 1, 8), S_OK);
  EXPECT_EQ(rig->codes(), (std::vector<LONG>{4, 8}));
}

TEST(ControlGeneration2, PositionMoveRangeAndPowerToTheWholeGroup) {
  auto rig = Wall<2>();
  rig->load();
  auto& c = *rig->impl;
  // 87 and 93 are the neighbours of the accepted range 88 to 92. They must be refused before
  // anything is written, which the empty frame list shows.
  EXPECT_EQ(c.setPositionMove(0, 1, 87), E_INVALIDARG);
  EXPECT_EQ(c.setPositionMove(0, 1, 93), E_INVALIDARG);
  EXPECT_TRUE(rig->frames().empty());
  EXPECT_EQ(c.setPositionMove(0, 1, 88), S_OK);
  EXPECT_EQ(c.setPositionMove(0, 1, 92), S_OK);
  EXPECT_EQ(rig->codes(), (std::vector<LONG>{88, 92}));
  // Plain power cannot be addressed to a whole group, unlike setAutoPower, which takes kAllPanels.
  EXPECT_EQ(c.setPower(0, kAllPanels, 1), E_INVALIDARG);
}

TEST(ControlGeneration2, AutoPowerTo254SetsTheFlagOnEveryRecordOfTheGroupAfterOneSend) {
  auto rig = Wall<2>();
  rig->load();
  // All three records are marked as holding a cached panel status. Without this the mask would be
  // 0 from the start, and the checks below could not show that the command cleared it in group 0
  // alone.
  for (auto [g, i] : {std::pair{0, 1}, {0, 2}, {1, 1}})
    rig->edit(g, i, [](_OnePanelInfo2& r) { r.sourceMask = kMaskPanelStatus; });
  ASSERT_EQ(rig->impl->setAutoPower(0, kAllPanels, 1), S_OK);
  // The group command goes out as a single frame with the group address, not as one frame per
  // panel; the records of the group are then updated locally.
  ASSERT_EQ(rig->frames().size(), 1u);
  EXPECT_EQ(rig->frames()[0].address, kAllPanels);
  EXPECT_EQ(rig->frames()[0].code, 84);
  for (LONG i : {1, 2}) {
    EXPECT_TRUE(rig->record(0, i).flags & kFlagAutoPower);
    EXPECT_EQ(rig->record(0, i).sourceMask, 0);
  }
  // Group 1 is on the other port and must keep both its flag and its cached status, although it
  // also has a panel at address 1.
  EXPECT_FALSE(rig->record(1, 1).flags & kFlagAutoPower);
  EXPECT_EQ(rig->record(1, 1).sourceMask, kMaskPanelStatus);
  // Switching off for one panel uses a different code index, 85 instead of 84, and clears the flag
  // in that panel's record.
  ASSERT_EQ(rig->impl->setAutoPower(0, 1, 0), S_OK);
  EXPECT_FALSE(rig->record(0, 1).flags & kFlagAutoPower);
  EXPECT_EQ(rig->frames().back().code, 85);
}

TEST(ControlGeneration2, SerialNumberIsCheckedWrittenAndReadBack) {
  auto rig = Wall<2>();
  rig->load();
  auto& c = *rig->impl;
  const std::vector<BYTE> serial = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  // Each refused argument breaks one condition only: nine bytes instead of ten, signed elements, a
  // type without the array bit, and two dimensions. A failure thus points to the condition that is
  // no longer checked.
  EXPECT_EQ(c.setSerialNumber(0, 1, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})), E_INVALIDARG);
  EXPECT_EQ(c.setSerialNumber(0, 1, Bytes(serial, VT_ARRAY | VT_I1)), E_INVALIDARG);
  EXPECT_EQ(c.setSerialNumber(0, 1, Bytes(serial, VT_UI1)), E_INVALIDARG);
  EXPECT_EQ(c.setSerialNumber(0, 1, Bytes(serial, VT_ARRAY | VT_UI1, 2)),
            E_INVALIDARG);
  EXPECT_TRUE(rig->frames().empty());

  std::vector<BYTE> longer = serial;
  longer.push_back('Z');  // only the first ten count
  ASSERT_EQ(c.setSerialNumber(0, 1, Bytes(longer)), S_OK);
  ASSERT_EQ(rig->frames().size(), 1u);
  EXPECT_EQ(rig->frames()[0].code, kSerialWrite);
  // The eleventh byte, 'Z', must reach neither the frame nor the record.
  EXPECT_EQ(rig->frames()[0].values, serial);
  EXPECT_TRUE(std::equal(serial.begin(), serial.end(), rig->record(0, 1).ext10));

  std::vector<BYTE> sn;
  rig->clearFrames();
  // Two reads give one query. The write stored the number in the record but did not count as a
  // read, so the first read still asks the panel and only the second uses the cache.
  ASSERT_EQ(c.getSerialNumber(0, 1, sn), S_OK);
  ASSERT_EQ(c.getSerialNumber(0, 1, sn), S_OK);
  EXPECT_EQ(sn, serial);
  EXPECT_EQ(rig->codes(), std::vector<LONG>{kSerialQuery});

  // In source switching mode 1 a write forgets the cached number.
  ASSERT_EQ(c.setServerMode(1), S_OK);
  ASSERT_EQ(c.setSerialNumber(0, 1, Bytes(serial)), S_OK);
  EXPECT_EQ(rig->record(0, 1).sourceMask & kMaskSerialNumber, 0);
}

TEST(ControlGeneration2, VideoWindowSize) {
  auto rig = Wall<2>();
  rig->load();
  ASSERT_EQ(rig->impl->setVideoWindowSize(0, 1, 5), S_OK);
  EXPECT_EQ(rig->record(0, 1).extByte, 5);
  EXPECT_EQ(rig->frames().back().code, 93);
  EXPECT_EQ(rig->frames().back().values, std::vector<BYTE>{5});
  BYTE size = 0;
  // A read needs one panel to answer it, so the group address is refused here although the write
  // above went to a single panel as well.
  EXPECT_EQ(rig->impl->getVideoWindowSize(0, kAllPanels, &size), E_INVALIDARG);
  ASSERT_EQ(rig->impl->getVideoWindowSize(0, 1, &size), S_OK);
  EXPECT_EQ(size, 5);
  // The record already holds 5 from the write, yet the read still sends its query, code 94.
  EXPECT_EQ(rig->frames().back().code, 94);
}

TEST(ControlGeneration2, CustomPatternSendsItsThreeColourBytesApart) {
  auto rig = Wall<2>();
  rig->load();
  const LONG pattern = 0x00FF8040;
  const std::uint64_t start = rig->clock.now_ms();
  // The call waits on the virtual clock between its frames, and nothing else moves that clock.
  // Called directly it would block the test for good, so runPaced runs it on another thread and
  // advances 250 ms whenever it is parked.
  EXPECT_EQ(rig->runPaced([&] { return rig->impl->TestPatternCustom(0, 1, pattern); }, 250), S_OK);
  // The bound is a minimum, because time moves in whole steps of 250 ms and a wait may end partway
  // through one.
  EXPECT_GE(rig->clock.now_ms() - start, 1000u);
  std::vector<test::Frame> f = rig->frames();
  ASSERT_EQ(f.size(), 4u);
  // Code 7 comes first, then one frame per colour byte starting from the lowest. 0x00FF8040 gives
  // 0x40 with code 96, 0x80 with 97 and 0xFF with 98, while the record keeps the value whole.
  EXPECT_EQ(f[0].code, 7);
  EXPECT_EQ(f[1].code, 96);
  EXPECT_EQ(f[1].values, std::vector<BYTE>{0x40});
  EXPECT_EQ(f[2].code, 97);
  EXPECT_EQ(f[2].values, std::vector<BYTE>{0x80});
  EXPECT_EQ(f[3].code, 98);
  EXPECT_EQ(f[3].values, std::vector<BYTE>{0xFF});
  EXPECT_EQ(rig->record(0, 1).extColor, 0x00FF8040u);
}

TEST(ControlGeneration2, FullPanelInfoReadsWhatTheRecordLacksThenHandsOutTheBlob) {
  auto rig = Wall<2>();
  rig->load();
  std::vector<BYTE> blob;
  ASSERT_EQ(rig->impl->getFullPanelInfo(0, 1, blob), S_OK);
  // A freshly loaded record has nothing cached, so all five queries are sent, in this order. The
  // second call below finds everything in the record and sends none.
  EXPECT_EQ(rig->codes(),
            (std::vector<LONG>{kSerialQuery, kPanelStatusQuery, kStatusBlockQuery, kTrackingQuery, kFirmwareQuery}));
  EXPECT_EQ(blob, rig->blob(0, 1));
  EXPECT_EQ(blob[0], 2);
  rig->clearFrames();
  ASSERT_EQ(rig->impl->getFullPanelInfo(0, 1, blob), S_OK);
  EXPECT_TRUE(rig->frames().empty());
  EXPECT_EQ(rig->impl->getFullPanelInfo(0, kAllPanels, blob), E_INVALIDARG);
}

TEST(ControlGeneration2, ApplySettingsAddsPowerOffsetAndWindowSize) {
  auto rig = Wall<2>();
  rig->load();
  // The record is edited directly, which sends nothing, so all the frames counted below come from
  // the resend.
  rig->edit(0, 1, [](_OnePanelInfo2& r) {
    r.flags |= kFlagAutoPower | kFlagGlobalOffset;
    r.source = 28;
    r.extByte = 3;
  });
  // The call only starts the work and returns; the frames are written by a worker that pauses on
  // the virtual clock.
  ASSERT_EQ(rig->impl->resendSettings(0, 1), S_OK);
  // Time may move only once the worker is parked too. Advancing earlier would be lost on a wait
  // that has not begun, and the frames would not all arrive.
  ASSERT_TRUE(rig->clock.wait_for_blocked(4));  // the monitor's three threads and the worker
  rig->clock.advance(1500);
  // Multi-screen, pattern, 23 picture values, mode, then the four.
  ASSERT_TRUE(rig->sim().waitForFrames(30, 5000));
  // 1 multi-screen, 1 pattern, 23 picture values and 1 mode make 26 frames, at indexes 0 to 25.
  // The four added ones are therefore at 26 to 29, and the last carries the window size 3 set
  // above.
  std::vector<test::Frame> f = rig->frames();
  const std::vector<LONG> last4 = {f[26].code, f[27].code, f[28].code, f[29].code};
  EXPECT_EQ(last4, (std::vector<LONG>{84, 22, 86, 93}));
  EXPECT_EQ(f[29].values, std::vector<BYTE>{3});
  EXPECT_EQ(rig->impl->resendSettings(0, kAllPanels), E_INVALIDARG);
}

// ---- generation 3 ----

TEST(ControlGeneration3, OperationsItDoesNotOfferSendNothing) {
  auto rig = Wall<3>();
  rig->load();
  auto& c = *rig->impl;
  std::vector<BYTE> out;
  BYTE size = 0;
  // Patterns 9 to 14 and 95 are all E_NOTIMPL here, whereas generation 2 stores 10, 12, 14 and 95
  // and answers E_INVALIDARG for 9, 11 and 13. Values outside the known patterns, such as 3 and
  // 15, stay E_INVALIDARG in both.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> notOffered = {
      {"setSerialNumber", [&] { return c.setSerialNumber(0, 1, Bytes(std::vector<BYTE>(10, '1'))); }},
      {"getSerialNumber", [&] { return c.getSerialNumber(0, 1, out); }},
      {"setAlwaysPower", [&] { return c.setAlwaysPower(0, 1, 1); }},
      {"getPanelStatus", [&] { return c.getPanelStatus(0, 1, out); }},
      {"setGlobalOffset", [&] { return c.setGlobalOffset(0, 1, 1); }},
      {"setVideoWindowSize", [&] { return c.setVideoWindowSize(0, 1, 2); }},
      {"getVideoWindowSize", [&] { return c.getVideoWindowSize(0, 1, &size); }},
      {"setPositionMove", [&] { return c.setPositionMove(0, 1, 90); }},
      {"TestPatternCustom", [&] { return c.TestPatternCustom(0, 1, 0x123456); }},
      {"resendSettings", [&] { return c.resendSettings(0, 1); }},
      {"TestPattern 9", [&] { return c.TestPattern(0, 1, 9); }},
      {"TestPattern 10", [&] { return c.TestPattern(0, 1, 10); }},
      {"TestPattern 11", [&] { return c.TestPattern(0, 1, 11); }},
      {"TestPattern 12", [&] { return c.TestPattern(0, 1, 12); }},
      {"TestPattern 13", [&] { return c.TestPattern(0, 1, 13); }},
      {"TestPattern 14", [&] { return c.TestPattern(0, 1, 14); }},
      {"TestPattern 95", [&] { return c.TestPattern(0, 1, 95); }},
  };
  for (const auto& [name, call] : notOffered) EXPECT_EQ(call(), E_NOTIMPL) << name;
  EXPECT_EQ(c.TestPattern(0, 1, 3), E_INVALIDARG);
  EXPECT_EQ(c.TestPattern(0, 1, 15), E_INVALIDARG);
  EXPECT_TRUE(rig->frames().empty());
  // A refused call must not touch the record either: pattern and mode still have the values they
  // were loaded with.
  EXPECT_EQ(rig->record(0, 1).pattern, 8);
  EXPECT_EQ(rig->record(0, 1).mode, 15);
  // Commands whose code its table leaves empty go out with four zero bytes
  // as their code.
  const std::string noCode("6;4=01\0\0\0\0", 10);
  // The length 10 given to `noCode` is needed because the text contains zero bytes and would
  // otherwise end at the first: 4 for "6;4=", 2 for address "01" and 4 for the code. Value pairs
  // and the closing carriage return follow, so the value 1 adds "01".
  const std::vector<std::tuple<const char*, std::function<HRESULT()>, std::string>> emptyCode = {
      {"setMode", [&] { return c.setMode(0, 1, 16); }, noCode + "\r"},
      {"setFactoryMode", [&] { return c.setFactoryMode(0, 1, 19); }, noCode + "\r"},
      {"setPictureControlVideoUserMode", [&] { return c.setPictureControlVideoUserMode(0, 1, 52, 1); },
       noCode + "01\r"},
  };
  for (const auto& [name, call, bytes] : emptyCode) {
    rig->clearFrames();
    EXPECT_EQ(call(), S_OK) << name;
    // A frame with no code draws no answer, so the call ends once it is
    // written; the simulator may read it a moment later.
    rig->sim().waitForFrames(1, 5000);
    // Raw bytes are compared because ParseFrame reports a zero code as -1 and would not show what
    // was sent.
    EXPECT_EQ(rig->sim().frames(), std::vector<std::string>{bytes}) << name;
  }
  // The mode is kept in the record even though its frame had no code. It is still 16 after
  // setFactoryMode was called with 19, so that command leaves this field alone.
  EXPECT_EQ(rig->record(0, 1).mode, 16);
  // What it has codes for is sent.
  EXPECT_EQ(c.setPictureControlGraphicsUserMode(0, 1, 30, 1), S_OK);
  EXPECT_EQ(c.TestPattern(0, 1, 5), S_OK);
  rig->clearFrames();

  EXPECT_EQ(c.setAutoPower(0, 1, 1), S_OK);
  EXPECT_TRUE(rig->record(0, 1).flags & kFlagAutoPower);
  EXPECT_EQ(rig->codes(), std::vector<LONG>{84});
  EXPECT_EQ(c.setPower(0, kAllPanels, 1), E_INVALIDARG);
}

TEST(ControlGeneration3, SwitchesSetTheirFlagsAndAplAndStudioModeSendTheLead) {
  auto rig = Wall<3>();
  rig->load();
  auto& c = *rig->impl;
  // `on` and `off` are the expected code indexes, `flag` is the bit in the record, and `lead`
  // tells whether the frame begins with 0x0A 0x0D.
  struct Case {
    const char* name;
    std::function<HRESULT(BYTE)> call;
    LONG on, off;
    SHORT flag;
    bool lead;
  };
  const std::vector<Case> cases = {
      {"setTx", [&](BYTE s) { return c.setTx(0, 1, s); }, 99, 100, kFlagTransmitter, false},
      {"setAPL", [&](BYTE s) { return c.setAPL(0, 1, s); }, 101, 102, kFlagApl, true},
      {"setStudioMode", [&](BYTE s) { return c.setStudioMode(0, 1, s); }, 103, 104, kFlagStudioMode, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Frames of the previous case are dropped so that the size check below sees exactly one frame
    // for on and one for off.
    rig->clearFrames();
    ASSERT_EQ(k.call(1), S_OK);
    EXPECT_TRUE(rig->record(0, 1).flags & k.flag);
    ASSERT_EQ(k.call(0), S_OK);
    EXPECT_FALSE(rig->record(0, 1).flags & k.flag);
    std::vector<test::Frame> f = rig->frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].code, k.on);
    EXPECT_EQ(f[1].code, k.off);
    EXPECT_EQ(f[0].lead3, k.lead);
  }
  rig->clearFrames();
  EXPECT_EQ(c.osdInfo(0, 1), S_OK);
  EXPECT_EQ(rig->codes(), std::vector<LONG>{107});
}

TEST(ControlGeneration3, ResetSendsTwoCommandsThreeSecondsApart) {
  auto rig = Wall<3>();
  rig->load();
  const std::uint64_t start = rig->clock.now_ms();
  // Reset pauses between its two commands on the virtual clock, so it needs a thread of its own
  // while the test moves the time.
  auto reset = std::async(std::launch::async, [&] { return rig->impl->Reset(0, 1); });
  // This wait puts the test inside the pause: the first command is out and the second is not. If
  // time moved before the pause began, Reset would wait for another 3000 ms that nobody supplies,
  // and get() would never return.
  ASSERT_TRUE(rig->clock.wait_for_blocked(4));  // the monitor's three threads and the pause
  EXPECT_EQ(rig->codes(), std::vector<LONG>{106});
  rig->clock.advance(3000);
  EXPECT_EQ(reset.get(), S_OK);
  EXPECT_EQ(rig->codes(), (std::vector<LONG>{106, 105}));
  EXPECT_EQ(rig->clock.now_ms() - start, 3000u);
}

TEST(ControlGeneration3, QueriesAreFramedByTheTransmitter) {
  auto rig = Wall<3>();
  rig->load();
  std::vector<BYTE> out;
  ASSERT_EQ(rig->impl->getTrackingManual(0, 1, out), S_OK);
  ASSERT_EQ(rig->impl->getTrackingManual(0, 1, out), S_OK);
  ASSERT_EQ(rig->impl->getFirmWareVersion(0, 1, out), S_OK);
  // Three calls give two framed queries. The repeated tracking read comes from the record and does
  // not switch the transmitter at all; each query that does go out has its own on and off.
  EXPECT_EQ(rig->codes(), (std::vector<LONG>{kTxOn, kTrackingQuery, kTxOff, kTxOn, kFirmwareQuery, kTxOff}));
  EXPECT_EQ(out.size(), static_cast<std::size_t>(kFirmwareValues));

  rig->clearFrames();
  // Clearing the mask forgets every cached value, so the full read must ask again.
  rig->edit(0, 1, [](_OnePanelInfo3& r) { r.sourceMask = 0; });
  std::vector<BYTE> blob;
  ASSERT_EQ(rig->impl->getFullPanelInfo(0, 1, blob), S_OK);
  // The three queries share one on/off pair instead of having one each. Serial number and panel
  // status, which generation 2 also reads, are missing because this generation does not offer
  // them.
  EXPECT_EQ(rig->codes(), (std::vector<LONG>{kTxOn, kStatusBlockQuery, kTrackingQuery, kFirmwareQuery, kTxOff}));
  EXPECT_EQ(blob[0], 2);

  // Failed reads are passed over.
  panelsim::Knobs silent;
  silent.noAnswer = true;
  rig->sim().setKnobs(silent);
  // The mask is cleared once more; otherwise the call would be answered from the record and the
  // silent panel would never be asked.
  rig->edit(0, 1, [](_OnePanelInfo3& r) { r.sourceMask = 0; });
  EXPECT_EQ(rig->impl->getFullPanelInfo(0, 1, blob), S_OK);
}

TEST(ControlGeneration3, MultiScaleInSourceSwitchingMode1SucceedsWithoutAResend) {
  auto rig = Wall<3>();
  rig->load();
  ASSERT_EQ(rig->impl->setServerMode(1), S_OK);
  // Marks the six low source bits and the tracking bit as cached, so that the check at the end can
  // see bits being cleared.
  rig->edit(0, 1, [](_OnePanelInfo3& r) { r.sourceMask = 0x3F | kMaskTracking; });
  EXPECT_EQ(rig->impl->setMultiScale(0, 1, 2, 2, 1, 0, 27), S_OK);
  EXPECT_EQ(rig->record(0, 1).source, 27);
  // The single frame is the multi-scale command itself; a resend of settings would add more.
  EXPECT_EQ(rig->codes().size(), 1u);
  // The new source's values are read again when asked for.
  const int dvd = DA_CMD_NameTable::SourceIndex(27);
  // SourceIndex turns source 27 into its bit position in the mask. That bit and the tracking bit
  // must both be gone.
  EXPECT_EQ(rig->record(0, 1).sourceMask & ((1 << dvd) | kMaskTracking), 0);
}

// ---- the action log ----

struct LogEntry {
  // The source argument is not kept, since LogSink checks it on arrival.
  LONG action, group, index, result;
  std::string text;
};

class LogSink : public ActionLogSink {
 public:
  std::vector<LogEntry> entries;
  bool fail = false;
  void logAction(LONG source, LONG action, LONG group, LONG index, LONG result) override {
    EXPECT_EQ(source, 2);
    // The entry is stored before the throw, so it can still be seen when the caller swallows the
    // exception.
    entries.push_back({action, group, index, result, ""});
    if (fail) throw std::runtime_error("sink gone");
  }
  void logActionText(LONG, LONG action, LONG group, LONG index, LONG result, const CComBSTR& text) override {
    entries.push_back({action, group, index, result, platform::utf16_to_utf8(text.view())});
  }
};

// A generation-2 object whose log is attached (the service never attaches one).
class LoggedControl : public CVQControlImplementation2 {
 public:
  using CVQControlImplementation2::CVQControlImplementation2;
  // The sink is shared, so the test keeps its own pointer and can read the entries while the
  // control object is still using it.
  void attach(std::shared_ptr<ActionLogSink> sink) {
    actionSink = std::move(sink);
    loggingOn = 1;
  }
};

TEST(ControlGeneration2, TheActionLogIsSilentUnlessASinkIsAttached) {
  auto rig = Wall<2>();  // its simulators, registry and clock; its own object stays empty
  auto sink = std::make_shared<LogSink>();
  // The logged object uses the rig's registry section, clock and simulators, but has its own model
  // and monitor.
  CVQControlImplementation2::Environment env;
  env.store = &rig->store;
  env.clock = &rig->clock;
  env.apiFactory = rig->apiFactory();
  {
    LoggedControl silent(env, nullptr);  // as built: nothing reported
  }
  LoggedControl logged(env, nullptr);
  logged.attach(sink);
  ASSERT_EQ(logged.loadConfiguration(rig->wallText()), S_OK);
  ASSERT_EQ(logged.setState(0, 1, kRequestAnswered), S_OK);  // unknown -> on: 5
  EXPECT_EQ(logged.setPower(0, 1, 0), S_OK);
  sink->fail = true;
  EXPECT_EQ(logged.failOpenPort(CString(u"COM7")), S_OK);    // a throwing sink is passed over
  std::vector<LONG> actions;
  for (const LogEntry& e : sink->entries) actions.push_back(e.action);
  // Loading the configuration adds no entry. The three are setState (5), setPower (4) and
  // failOpenPort (13), in call order, so entry 1 checked below belongs to the power command.
  EXPECT_EQ(actions, (std::vector<LONG>{5, 4, 13}));
  EXPECT_EQ(sink->entries[1].group, 0);
  EXPECT_EQ(sink->entries[1].index, 1);
}

}  // namespace
}  // namespace control

namespace control {
namespace {

TEST(ControlGeneration2, WallPowerOffSwitchesEveryPanelThroughTheObjectAndRaisesTheStateEvents) {
  auto rig = Wall<2>();
  rig->load();
  // Returns before any panel is switched; a worker then goes through the panels.
  ASSERT_EQ(rig->impl->setVideoWallPower(0), S_OK);
  // One panel a second: move time whenever the worker pauses.
  for (int i = 0; i < 3; ++i) {
    // Four parked threads are the monitor's three and the worker. Waiting for them before each
    // step makes sure that the second is spent on the worker's pause.
    ASSERT_TRUE(rig->clock.wait_for_blocked(4));
    rig->clock.advance(1000);
  }
  const std::vector<std::string> expected = {"onPanelUncknown 0 1", "onPanelUncknown 0 2", "onPanelUncknown 1 1"};
  // The panels are taken group by group and by index within the group, with one event each.
  EXPECT_EQ(rig->events.raised, expected);
  // One command per panel, not one per group: two frames on COM1 and one on COM2.
  EXPECT_EQ(rig->codes(u"COM1").size(), 2u);
  EXPECT_EQ(rig->codes(u"COM2").size(), 1u);
}

}  // namespace
}  // namespace control
