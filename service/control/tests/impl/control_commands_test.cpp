// The panel commands every generation shares: value ranges, address checks,
// index 254, record updates and the cached getters.
#include <gtest/gtest.h>

#include "control_rig.h"

namespace control {
namespace {

using test::Cell;
using test::ControlRig;
using test::kFirmwareQuery;
using test::kStatusBlockQuery;
using test::kTrackingQuery;

// One panel at address 1 on COM1.
ControlRig<1>* OnePanel() { return new ControlRig<1>({{0, 0, u"COM1", 0, 1}}); }

// A command with a value range: what it sends for a value.
struct RangeCase {
  const char* name;
  LONG first, last;
  std::function<HRESULT(CVQControlImplementation1&, LONG value)> call;
};

HRESULT Picture(CVQControlImplementation1& c, LONG v, LONG first) {
  // Each setter has its own range; the value lands in the block of the
  // current source when it is in range.
  switch (first) {
    case 30: return c.setPictureControlGraphicsUserMode(0, 1, v, 0x21);
    case 35: return c.setPictureControlGraphicsWhiteBalance(0, 1, v, 0x21);
    case 45: return c.setPictureControlGraphicsRGBYUV(0, 1, v, 0x21);
    case 51: return c.setPictureControlVideoUserMode(0, 1, v, 0x21);
    case 56: return c.setPictureControlVideoWhiteBalance(0, 1, v, 0x21);
    default: return c.setPictureControlVideoComponentCompositeData(0, 1, v, 0x21);
  }
}

const std::vector<RangeCase>& RangeCases() {
  static const std::vector<RangeCase> cases = {
      {"TestPattern", 4, 14, [](auto& c, LONG v) { return c.TestPattern(0, 1, v); }},
      {"setMode", 15, 18, [](auto& c, LONG v) { return c.setMode(0, 1, v); }},
      {"setFactoryMode", 19, 22, [](auto& c, LONG v) { return c.setFactoryMode(0, 1, v); }},
      {"GraphicsUserMode", 30, 34, [](auto& c, LONG v) { return Picture(c, v, 30); }},
      {"GraphicsWhiteBalance", 35, 44, [](auto& c, LONG v) { return Picture(c, v, 35); }},
      {"GraphicsRGBYUV", 45, 50, [](auto& c, LONG v) { return Picture(c, v, 45); }},
      {"VideoUserMode", 51, 55, [](auto& c, LONG v) { return Picture(c, v, 51); }},
      {"VideoWhiteBalance", 56, 65, [](auto& c, LONG v) { return Picture(c, v, 56); }},
      {"VideoComponentCompositeData", 66, 73, [](auto& c, LONG v) { return Picture(c, v, 66); }},
      {"setTrackingManual", 74, 77, [](auto& c, LONG v) { return c.setTrackingManual(0, 1, v, -5); }},
      {"setMultiScale", 24, 29, [](auto& c, LONG v) { return c.setMultiScale(0, 1, 2, 2, 1, 0, v); }},
  };
  return cases;
}

TEST(ControlCommands, AValueOutsideItsRangeSendsNothingAndOneInsideIsSent) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  for (const RangeCase& c : RangeCases()) {
    SCOPED_TRACE(c.name);
    for (LONG outside : {c.first - 1, c.last + 1}) {
      EXPECT_EQ(c.call(*rig->impl, outside), E_INVALIDARG) << outside;
      EXPECT_TRUE(rig->frames().empty()) << outside;
    }
    for (LONG inside : {c.first, c.last}) {
      rig->clearFrames();
      EXPECT_EQ(c.call(*rig->impl, inside), S_OK) << inside;
      EXPECT_EQ(rig->frames().size(), 1u) << inside;
    }
    rig->clearFrames();
  }
}

TEST(ControlCommands, SuccessfulCommandsUpdateTheRecord) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  auto& c = *rig->impl;
  ASSERT_EQ(c.TestPattern(0, 1, 6), S_OK);
  ASSERT_EQ(c.setMode(0, 1, 17), S_OK);
  ASSERT_EQ(c.setPictureControlGraphicsWhiteBalance(0, 1, 36, 0x44), S_OK);
  ASSERT_EQ(c.setTrackingManual(0, 1, 76, -9), S_OK);
  ASSERT_EQ(c.setMultiScale(0, 1, 3, 2, 5, 7, 24), S_OK);
  _OnePanelInfo1 r = rig->record(0, 1);
  EXPECT_EQ(r.pattern, 6);
  EXPECT_EQ(r.mode, 17);
  EXPECT_EQ(r.tracking[2], -9);
  EXPECT_EQ(r.source, 24);
  EXPECT_EQ(r.multiscaleCols, 3);
  EXPECT_EQ(r.multiscaleRows, 2);
  EXPECT_EQ(r.multiscaleIndex, 5);
  EXPECT_EQ(r.multiscaleGroup, 7);
  // The white balance went into the PC block, where the source was then.
  BYTE v = 0;
  r.source = kSourcePc;
  ASSERT_EQ(r.GetSetting(36, v), S_OK);
  EXPECT_EQ(v, 0x44);
  // The panel got the values.
  panelsim::PanelState p = rig->sim().panel(1);
  EXPECT_EQ(p.mode, 17);
}

TEST(ControlCommands, AddressChecks) {
  ControlRig<1> rig({{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}, {0, 2, u"COM1", 0, 3}});
  rig.load();
  // (A disabled panel of the configuration text is not addressable at all;
  // one disabled while loaded is.)
  rig.edit(0, 2, [](_OnePanelInfo1& r) { r.flags = 0; });
  rig.edit(0, 3, [](_OnePanelInfo1& r) { r.state = kStateOff; });
  auto& c = *rig.impl;
  EXPECT_EQ(c.setMode(1, 1, 16), E_INVALIDARG);   // no such group
  EXPECT_EQ(c.setMode(-1, 1, 16), E_INVALIDARG);
  EXPECT_EQ(c.setMode(0, 9, 16), E_INVALIDARG);   // no such panel
  EXPECT_EQ(c.setMode(0, 2, 16), S_FALSE);        // disabled
  EXPECT_EQ(c.setMode(0, 3, 16), S_FALSE);        // off
  EXPECT_EQ(c.setMode(0, 2, 99), S_FALSE);        // the panel is checked before the value
  EXPECT_EQ(c.setPower(0, 2, 1), S_FALSE);        // disabled: nothing sent
  EXPECT_EQ(c.setPower(0, 9, 1), E_INVALIDARG);
  EXPECT_TRUE(rig.frames().empty());
  EXPECT_EQ(c.setPower(0, 3, 1), S_OK);           // power goes to a panel that is off
  EXPECT_EQ(rig.frames().size(), 1u);
}

TEST(ControlCommands, WithoutAConfigurationEveryPanelCommandIsRefused) {
  ControlRig<1> rig({{0, 0, u"COM1", 0, 1}});
  std::vector<BYTE> out;
  EXPECT_EQ(rig.impl->setMode(0, 1, 16), E_INVALIDARG);
  EXPECT_EQ(rig.impl->Reset(0, kAllPanels), E_INVALIDARG);
  EXPECT_EQ(rig.impl->getTotalData(0, 1, out), E_INVALIDARG);
  EXPECT_EQ(rig.impl->setPower(0, 1, 1), E_INVALIDARG);
}

TEST(ControlCommands, Index254ReachesEveryRecordOfItsGroupOnly) {
  ControlRig<1> rig({{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}, {0, 2, u"COM2", 1, 1}});
  rig.load();
  for (auto [g, i] : {std::pair{0, 1}, {0, 2}, {1, 1}})
    rig.edit(g, i, [](_OnePanelInfo1& r) { r.sourceMask = 0x013F; });

  ASSERT_EQ(rig.impl->Reset(0, kAllPanels), S_OK);
  ASSERT_EQ(rig.impl->setMode(0, kAllPanels, 16), S_OK);
  EXPECT_EQ(rig.frames().size(), 2u);
  EXPECT_EQ(rig.frames()[0].address, kAllPanels);
  EXPECT_TRUE(rig.frames(u"COM2").empty());
  for (LONG i : {1, 2}) {
    EXPECT_EQ(rig.record(0, i).sourceMask, 0x0100) << i;
    EXPECT_EQ(rig.record(0, i).mode, 16) << i;
  }
  EXPECT_EQ(rig.record(1, 1).sourceMask, 0x013F);
  EXPECT_EQ(rig.record(1, 1).mode, 15);

  // Getters and multi-screen take one panel only.
  std::vector<BYTE> out;
  EXPECT_EQ(rig.impl->getTrackingManual(0, kAllPanels, out), E_INVALIDARG);
  EXPECT_EQ(rig.impl->setMultiScale(0, kAllPanels, 1, 1, 1, 0, 25), E_INVALIDARG);
}

TEST(ControlCommands, CachedGettersAskOnceAndAgainAfterTheCommandsThatInvalidateThem) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  auto& c = *rig->impl;
  std::vector<BYTE> out;
  struct Case {
    const char* name;
    LONG query;
    std::function<HRESULT()> get;
    std::function<HRESULT()> invalidate;
  };
  const std::vector<Case> cases = {
      {"tracking", kTrackingQuery, [&] { return c.getTrackingManual(0, 1, out); }, [&] { return c.TrackingAuto(0, 1); }},
      {"tracking after factory mode", kTrackingQuery, [&] { return c.getTrackingManual(0, 1, out); },
       [&] { return c.setFactoryMode(0, 1, 20); }},
      {"total data", kStatusBlockQuery, [&] { return c.getTotalData(0, 1, out); }, [&] { return c.Reset(0, 1); }},
      {"total data after a source switch", kStatusBlockQuery, [&] { return c.getTotalData(0, 1, out); },
       [&] { return c.setMultiScale(0, 1, 1, 1, 1, 0, 25); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rig->edit(0, 1, [](_OnePanelInfo1& r) { r.sourceMask = 0; });
    rig->clearFrames();
    ASSERT_EQ(k.get(), S_OK);
    ASSERT_EQ(k.get(), S_OK);
    EXPECT_EQ(rig->codes(), std::vector<LONG>{k.query});
    ASSERT_EQ(k.invalidate(), S_OK);
    rig->clearFrames();
    ASSERT_EQ(k.get(), S_OK);
    EXPECT_EQ(rig->codes(), std::vector<LONG>{k.query});
  }

  rig->clearFrames();
  ASSERT_EQ(c.getFirmWareVersion(0, 1, out), S_OK);
  ASSERT_EQ(c.getFirmWareVersion(0, 1, out), S_OK);
  EXPECT_EQ(rig->codes(), std::vector<LONG>{kFirmwareQuery});
  // The simulator's firmware: 1.0, year 0x0203 (low byte first), month 4, day 5.
  EXPECT_EQ(out, (std::vector<BYTE>{1, 0, 3, 2, 4, 5}));
}

TEST(ControlCommands, GettersHandOutWhatThePanelSaid) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  panelsim::PanelState p = rig->sim().panel(1);
  p.tracking[0] = 127 + 3;
  p.tracking[3] = 127 - 4;
  p.graphics[0] = 0x33;
  rig->sim().setPanel(1, p);
  rig->load();
  std::vector<BYTE> tm, td;
  ASSERT_EQ(rig->impl->getTrackingManual(0, 1, tm), S_OK);
  ASSERT_EQ(tm.size(), 4u);
  EXPECT_EQ(static_cast<signed char>(tm[0]), 3);
  EXPECT_EQ(static_cast<signed char>(tm[3]), -4);
  ASSERT_EQ(rig->impl->getTotalData(0, 1, td), S_OK);
  ASSERT_EQ(td.size(), 29u);
  EXPECT_EQ(td[0], 0x33);
}

TEST(ControlCommands, AFailedQueryIsReturnedAndLeavesTheCacheEmpty) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  panelsim::Knobs silent;
  silent.noAnswer = true;
  rig->sim().setKnobs(silent);
  std::vector<BYTE> out{9};
  EXPECT_NE(rig->impl->getTrackingManual(0, 1, out), S_OK);
  EXPECT_EQ(out, std::vector<BYTE>{9});
  EXPECT_EQ(rig->record(0, 1).sourceMask & kMaskTracking, 0);
  rig->sim().setKnobs({});
  rig->clearFrames();
  EXPECT_EQ(rig->impl->getTrackingManual(0, 1, out), S_OK);
  EXPECT_EQ(rig->codes(), std::vector<LONG>{kTrackingQuery});
}

TEST(ControlCommands, ASourceWithoutPictureBlockIsRefusedBeforeAnythingIsSent) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  rig->edit(0, 1, [](_OnePanelInfo1& r) { r.source = 40; });
  std::vector<BYTE> out;
  EXPECT_EQ(rig->impl->getTotalData(0, 1, out), E_INVALIDARG);
  EXPECT_EQ(rig->impl->setPictureControlGraphicsUserMode(0, 1, 30, 1), E_INVALIDARG);
  EXPECT_TRUE(rig->frames().empty());
}

TEST(ControlCommands, MultiScaleInSourceSwitchingMode1ResendsTheStoredSettings) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  ASSERT_EQ(rig->impl->setServerMode(1), S_OK);
  EXPECT_EQ(rig->impl->setMultiScale(0, 1, 1, 1, 1, 0, 27), S_OK);
  // The apply worker goes on alone: multi-screen again, a pause, then test
  // pattern, the 23 picture values of the DVD block and the mode.
  ASSERT_TRUE(rig->clock.wait_for_blocked(3));  // the monitor's two threads and the worker
  rig->clock.advance(1500);
  ASSERT_TRUE(rig->sim().waitForFrames(27, 5000));
  std::vector<LONG> codes = rig->codes();
  EXPECT_EQ(codes[0], codes[1]);
  EXPECT_EQ(codes[26], 15);
  // Without a source change nothing is re-sent.
  rig->clearFrames();
  EXPECT_EQ(rig->impl->setMultiScale(0, 1, 1, 1, 1, 0, 27), S_OK);
  EXPECT_EQ(rig->frames().size(), 1u);
}

TEST(ControlCommands, StateRequestsRaiseTheirEvents) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  ASSERT_EQ(rig->impl->loadConfiguration(rig->wallText()), S_OK);
  ASSERT_EQ(rig->impl->setState(0, 1, kRequestAnswered), S_OK);  // unknown -> on
  ASSERT_EQ(rig->impl->setState(0, 1, kRequestAnswered), S_OK);  // unchanged
  ASSERT_EQ(rig->impl->setState(0, 1, kRequestNoAnswer), S_OK);  // on -> busy
  LONG code = -1;
  ASSERT_EQ(rig->impl->setState(0, 1, kRequestReset, &code), S_OK);  // busy -> off, raised by the caller
  EXPECT_EQ(code, kResultOff);
  EXPECT_EQ(rig->impl->setState(0, 7, kRequestAnswered), E_INVALIDARG);
  EXPECT_EQ(rig->events.raised, (std::vector<std::string>{"onSetPower 0 1 1", "onPanelBusy 0 1"}));
  ASSERT_EQ(rig->impl->failOpenPort(CString(u"COM9")), S_OK);
  EXPECT_EQ(rig->events.raised.back(), "onOpenPortFail COM9");
}

TEST(ControlCommands, PanelInfoStateAndRecordBlob) {
  ControlRig<1> rig({{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}});
  rig.load();
  rig.edit(0, 2, [](_OnePanelInfo1& r) { r.flags = 0; });
  LONG mode = 0, source = 0, powered = 0, pattern = 0, state = 0;
  ASSERT_EQ(rig.impl->getPanelInfo(0, 1, &mode, &source, &powered, &pattern), S_OK);
  EXPECT_EQ(std::vector<LONG>({mode, source, powered, pattern}), std::vector<LONG>({15, 25, kStateOn, 8}));
  EXPECT_EQ(rig.impl->getPanelInfo(0, 2, &mode, &source, &powered, &pattern), S_FALSE);
  EXPECT_EQ(rig.impl->getState(0, 2, &state), S_FALSE);
  EXPECT_EQ(rig.impl->isPanelEnable(0, 2), S_FALSE);
  EXPECT_EQ(rig.impl->isPanelEnable(0, 1), S_OK);
  EXPECT_EQ(rig.impl->isPanelEnable(0, 3), E_INVALIDARG);

  std::vector<BYTE> blob, expected;
  ASSERT_EQ(rig.impl->getPanel(0, 1, blob), S_OK);
  ASSERT_EQ(rig.record(0, 1).WritePanelBlob(expected), S_OK);
  EXPECT_EQ(blob, expected);
  EXPECT_EQ(blob[0], 1);  // generation 1: version 1, no extension
  EXPECT_EQ(rig.impl->getPanel(0, 2, blob), S_FALSE);
}

// Comments in the map text shift no group: the model and the monitor number
// the ports alike, and commands reach the port of their group.
TEST(ControlGroups, CommentsInTheMapShiftNoGroup) {
  ControlRig<1> rig({{0, 0, u"COM1", 0, 1}, {0, 1, u"COM2", 1, 1}});
  std::u16string text = rig.wallText();
  for (std::size_t at = text.find(u"\n\t<group"); at != std::u16string::npos; at = text.find(u"\n\t<group", at + 30))
    text.insert(at, u"\n<!-- a group follows -->");
  ASSERT_NO_FATAL_FAILURE(rig.load(text));  // switches both panels on through their groups
  EXPECT_EQ(rig.impl->setPower(1, 1, 0), S_OK);
  EXPECT_EQ(rig.codes(u"COM2"), std::vector<LONG>{1});
  EXPECT_TRUE(rig.codes(u"COM1").empty());
}

// Each step of the anti-burn shift reaches the clients as the COM method's
// event, with the value the panel was sent.
TEST(ControlAntiBurn, EveryShiftIsRaisedAsOnSetTrackingManual) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  ASSERT_EQ(rig->impl->setAntiBurnEnable(1), S_OK);  // a shift a minute, after two minutes
  // Time moves a second at a time, each time once the monitor's threads have
  // all parked, for up to ten minutes of it.
  const std::size_t parked = 1 + rig->groupCount();
  const std::uint64_t end = rig->clock.now_ms() + 600000;
  while (rig->clock.now_ms() < end && rig->events.startingWith("onSetTrackingManual").size() < 2) {
    ASSERT_TRUE(rig->clock.wait_for_blocked(parked));
    rig->clock.advance(1000);
  }
  const std::vector<std::string> raised = rig->events.startingWith("onSetTrackingManual");
  ASSERT_GE(raised.size(), 2u);
  std::vector<int> sent;  // the first value sent for PixelStart, then for LineStart
  for (LONG code : {77, 76})
    for (const test::Frame& f : rig->frames())
      if (f.code == code) {
        sent.push_back(static_cast<int>(f.values.at(0)) - 127);
        break;
      }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(raised[0], "onSetTrackingManual 0 1 77 " + std::to_string(sent[0]));
  EXPECT_EQ(raised[1], "onSetTrackingManual 0 1 76 " + std::to_string(sent[1]));
}

}  // namespace
}  // namespace control
