// The white-balance adjustment against a model meter, on the console's
// timers with a manual clock.
#include <cmath>

#include "wizard_test_util.h"
#include "wizards/wb_wizard.h"

namespace {

using wiztest::FakeControl;
using wiztest::ModelMeter;

struct Progress : IWBWizardUi {
  int steps = 0, pos = -1, messages = 0;
  bool warmDone = false;
  void AdjustProgressStep() override { ++steps; }
  void AdjustProgressPos(int p) override { pos = p; }
  void Message(UINT) override { ++messages; }
  void WarmUpDone() override { warmDone = true; }
  int gone = 0;
  void WallGone() override { ++gone; }
};

struct WhiteBalance : ::testing::Test {
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  CClientDoc doc{cctest::Registry()};
  FakeControl control;
  ControlAttachment attachment{cctest::Unowned(control)};
  Progress ui;
  std::unique_ptr<CWBWizardManager> m;
  std::unique_ptr<ModelMeter> meter;
  _OnePanelInfo3* panel = nullptr;
  BYTE original[3] = {};

  void SetUp() override {
    wiztest::PoweredWall(doc);
    panel = doc.m_panels.GetPanel(0, 0);
    ReadWhiteBalance(*panel, 24, 35, original);
    m = std::make_unique<CWBWizardManager>(doc, attachment.Lease(), timers, &ui);
    meter = std::make_unique<ModelMeter>(panel);
    m->SetMeter(meter.get());
  }
  // Runs the adjustment of the first panel to its end; its result.
  HRESULT Adjust(uint64_t limitMs = 3600 * 1000) {
    HRESULT result = S_FALSE;
    m->AdjustPanel([&](HRESULT hr) { result = hr; });
    for (uint64_t t = 0; result == S_FALSE && t < limitMs; t += 1000) timers.RunFor(clock, 1000);
    return result;
  }
  colouranalyser::LightReading Now() const { return colouranalyser::ModelReading(*panel); }
  bool HoldsOriginal() const {
    BYTE now[3];
    ReadWhiteBalance(*panel, 24, 35, now);
    return std::equal(now, now + 3, original);
  }
  // The document holds, for each of the three commands from `first`, the
  // last value the service accepted (the original where none was), and no
  // value was written again after the adjustment's own writes.
  bool KeepsWhatWasWritten(LONG source = 24, LONG first = 35, const BYTE* before = nullptr) const {
    BYTE now[3];
    ReadWhiteBalance(*panel, source, first, now);
    for (int k = 0; k < 3; ++k) {
      LONG last = before ? before[k] : original[k];
      for (const wiztest::Call& c : control.calls)
        if (std::string(c.what) == "picture" && c.command == first + k && !control.refused.count(c.command))
          last = c.data;
      if (now[k] != last) return false;
    }
    return true;
  }
  size_t PictureWrites() const { return control.Count("picture"); }
};

TEST_F(WhiteBalance, CoordinatesConvergeWithinTheFineTolerances) {
  WBAdjustSettings& s = m->Settings();
  s.targetLv = 89.0f, s.targetX = 0.285f, s.targetY = 0.300f;
  EXPECT_EQ(Adjust(), 0);
  EXPECT_EQ(m->LastResult(), WBResult::Converged);
  const auto r = Now();
  EXPECT_NEAR(r.x, 0.285, 0.0005);
  EXPECT_NEAR(r.y, 0.300, 0.0005);
  EXPECT_NEAR(r.Lv, 89.0, 0.5);
  EXPECT_EQ(ui.pos, kAdjustProgressEnd);
  EXPECT_GT(ui.steps, 0);
  EXPECT_EQ(m->PanelIndex(), 1u);
  // What the document holds is what the service was last sent.
  BYTE now[3];
  ReadWhiteBalance(*panel, 24, 35, now);
  for (const wiztest::Call& c : control.calls)
    if (std::string(c.what) == "picture") {
      EXPECT_GE(c.command, 35);
      EXPECT_LE(c.command, 37);
    }
  for (int k = 0; k < 3; ++k) {
    LONG last = -1;
    for (const wiztest::Call& c : control.calls)
      if (std::string(c.what) == "picture" && c.command == 35 + k) last = c.data;
    EXPECT_EQ(last, now[k]);
  }
}

TEST_F(WhiteBalance, ColourTemperatureLeavesTheLuminanceFree) {
  m->SelectTemperature(5);  // 6500 K
  EXPECT_EQ(Adjust(), 0);
  const auto r = Now();
  EXPECT_NEAR(r.x, 0.3138, 0.0005);
  EXPECT_NEAR(r.y, 0.331, 0.0005);
}

TEST_F(WhiteBalance, AnUnreachableTargetGivesUpAndKeepsTheValuesWritten) {
  m->SelectTemperature(1);  // 4500 K: beyond the red this panel has
  EXPECT_EQ(Adjust(), E_FAIL);
  EXPECT_EQ(m->LastResult(), WBResult::NotReached);
  EXPECT_FALSE(HoldsOriginal());
  EXPECT_TRUE(KeepsWhatWasWritten());
  EXPECT_EQ(timers.Pending(), 0u);
  EXPECT_EQ(m->PanelIndex(), 1u);  // passed over
}

TEST_F(WhiteBalance, AnUnreachableLuminanceNeverDrivesAComponentToItsEnds) {
  WBAdjustSettings& s = m->Settings();
  s.targetLv = 999.0f, s.targetX = 0.295f, s.targetY = 0.31f;
  EXPECT_EQ(Adjust(), E_FAIL);
  for (const wiztest::Call& c : control.calls)
    if (std::string(c.what) == "picture") {
      EXPECT_GE(c.data, 0);
      EXPECT_LE(c.data, 255);
    }
  EXPECT_TRUE(KeepsWhatWasWritten());
}

TEST_F(WhiteBalance, ARefusedValueNeverReachesTheDocument) {
  control.refused = {36};
  m->Settings().targetLv = 89.0f;
  EXPECT_EQ(Adjust(), E_FAIL);
  EXPECT_EQ(m->LastResult(), WBResult::Failed);
  BYTE now[3];
  ReadWhiteBalance(*panel, 24, 35, now);
  EXPECT_EQ(now[1], original[1]);
  EXPECT_TRUE(KeepsWhatWasWritten());
}

TEST_F(WhiteBalance, AFailingMeterFailsThePanel) {
  meter->failAfter = 3;
  m->Settings().targetLv = 89.0f;
  EXPECT_EQ(Adjust(), E_FAIL);
  EXPECT_EQ(m->LastResult(), WBResult::Failed);
  EXPECT_GT(PictureWrites(), 0u);
  EXPECT_TRUE(KeepsWhatWasWritten());
}

TEST_F(WhiteBalance, CancelStopsAtOnceAndKeepsTheValuesWritten) {
  m->Settings().targetLv = 89.0f;
  bool done = false;
  m->AdjustPanel([&](HRESULT) { done = true; });
  timers.RunFor(clock, 5000);
  ASSERT_TRUE(m->Adjusting());
  const int measured = meter->measurements;
  const size_t written = PictureWrites();
  ASSERT_GT(written, 0u);
  const size_t patterns = control.Patterns().size();
  m->Cancel();
  EXPECT_FALSE(m->Adjusting());
  EXPECT_EQ(m->LastResult(), WBResult::Cancelled);
  EXPECT_EQ(timers.Pending(), 0u);
  timers.RunFor(clock, 60000);
  EXPECT_EQ(meter->measurements, measured);
  EXPECT_FALSE(done);
  // Nothing is sent on Cancel: neither earlier values nor a pattern.
  EXPECT_EQ(PictureWrites(), written);
  EXPECT_EQ(control.Patterns().size(), patterns);
  EXPECT_FALSE(HoldsOriginal());
  EXPECT_TRUE(KeepsWhatWasWritten());
}

TEST_F(WhiteBalance, WaitsAreTimersNotSleeps) {
  m->Settings().targetLv = 89.0f;
  m->AdjustPanel([](HRESULT) {});
  EXPECT_EQ(meter->measurements, 0);  // the first measurement waits its settle time
  timers.RunFor(clock, 399);
  EXPECT_EQ(meter->measurements, 0);
  timers.RunFor(clock, 1);
  EXPECT_EQ(meter->measurements, 1);
  m->Cancel();
}

TEST_F(WhiteBalance, IdentifyShowsRedGreenBlueThenThePatternAgain) {
  panel->pattern = 9;
  ASSERT_EQ(m->IdentifyPanel(), 0);
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{4}));
  timers.RunFor(clock, 1000);
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{4, 5}));
  timers.RunFor(clock, 2000);
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{4, 5, 6, 9}));
  EXPECT_EQ(panel->pattern, 9);
  EXPECT_FALSE(m->Identifying());
}

TEST_F(WhiteBalance, CancelDuringIdentificationRestoresACustomColour) {
  panel->pattern = 95;
  panel->extColor = 0x123456;
  ASSERT_EQ(m->IdentifyPanel(), 0);
  timers.RunFor(clock, 1000);
  m->Cancel();
  ASSERT_FALSE(control.calls.empty());
  EXPECT_STREQ(control.calls.back().what, "TestPatternCustom");
  EXPECT_EQ(control.calls.back().command, 0x123456);
  EXPECT_EQ(panel->pattern, 95);
  EXPECT_EQ(timers.Pending(), 0u);
}

TEST_F(WhiteBalance, CheckSelection) {
  m->SetSignalType(25);
  EXPECT_EQ(m->CheckSelection(), 0);
  EXPECT_EQ(control.Count("setMultiScale"), 2u);
  EXPECT_EQ(control.calls.front().command, 25);
  doc.m_panels.GetPanel(0, 1)->state = 0;
  EXPECT_EQ(m->CheckSelection(), 1);
  doc.m_panels.GetPanel(0, 1)->state = 3;
  doc.m_panels.GetPanel(0, 1)->flags &= ~1;
  EXPECT_EQ(m->CheckSelection(), 1);
  doc.m_panels.ClearSelection();
  EXPECT_EQ(m->CheckSelection(), E_FAIL);
  EXPECT_EQ(m->IdentifyPanel(), E_FAIL);
}

TEST_F(WhiteBalance, WarmUpRunsTwentyMinutesOnWhite) {
  EXPECT_EQ(m->StartWarmUp(), 0);
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>(2, 7)));
  timers.RunFor(clock, 1199 * 1000);
  EXPECT_FALSE(ui.warmDone);
  EXPECT_EQ(m->WarmUpSecondsLeft(), 1);
  timers.RunFor(clock, 1000);
  EXPECT_TRUE(ui.warmDone);
  EXPECT_FALSE(m->WarmUpRunning());
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{7, 7, 8, 8}));
}

TEST_F(WhiteBalance, OtherSignalsDoNothing) {
  m->SetSignalType(27);
  EXPECT_EQ(Adjust(), 0);
  EXPECT_EQ(meter->measurements, 0);
}

}  // namespace

namespace {

// A meter for the pattern method: the bright pattern shows the panel's
// light; the dark one a dim light whose colour the offsets set (a larger
// offset gives less light, as the gains do).
class PatternMeter : public IColorMeter {
 public:
  PatternMeter(const _OnePanelInfo3* record, const WBAdjustSettings& s) : record_(record), s_(s) {}
  HRESULT calibrate() override { return S_OK; }
  HRESULT measure(float& Lv, float& x, float& y) override {
    _OnePanelInfo3 seen = *record_;
    BYTE* block = seen.SourceBlock(seen.source);
    if (s_.stage == 1)
      for (int c = 0; c < 3; ++c) block[15 + c] = block[18 + c];
    const colouranalyser::LightReading r = colouranalyser::ModelReading(seen);
    Lv = s_.stage == 1 ? r.Lv * 0.17f : r.Lv, x = r.x, y = r.y;
    return S_OK;
  }

 private:
  const _OnePanelInfo3* record_;
  const WBAdjustSettings& s_;
};

struct PatternMethod : WhiteBalance {
  void SetUp() override {
    WhiteBalance::SetUp();
    for (DWORD c = 0; c < 2; ++c) doc.m_panels.GetPanel(0, c)->source = 25;
    m->SetSignalType(25);
    ReadWhiteBalance(*panel, 25, 45, gains);
    ReadWhiteBalance(*panel, 25, 48, offsets);
  }
  bool Holds(LONG first, const BYTE* v) const {
    BYTE now[3];
    ReadWhiteBalance(*panel, 25, first, now);
    return std::equal(now, now + 3, v);
  }
  BYTE gains[3], offsets[3];
};

TEST_F(PatternMethod, BrightThenDarkUntilTheOffsetsHold) {
  PatternMeter pm(panel, m->Settings());
  m->SetMeter(&pm);
  m->Settings().targetX = 0.295f, m->Settings().targetY = 0.31f;
  EXPECT_EQ(Adjust(), 0);
  EXPECT_EQ(ui.messages % 2, 0);
  EXPECT_GE(ui.messages, 4);  // at least two attempts: the second finds the gains held
  EXPECT_FALSE(Holds(45, gains));
  EXPECT_EQ(ui.pos, kAdjustProgressCoarse);
}

TEST_F(PatternMethod, FiveAttemptsThenThePanelKeepsTheValuesWritten) {
  // The plain meter never sees the dark pattern: the dark stage cannot settle.
  m->Settings().targetX = 0.295f, m->Settings().targetY = 0.31f;
  EXPECT_EQ(Adjust(), E_FAIL);
  EXPECT_EQ(ui.messages, 10);  // bright and dark, five times
  EXPECT_EQ(m->LastResult(), WBResult::NotReached);
  EXPECT_FALSE(Holds(48, offsets));
  EXPECT_TRUE(KeepsWhatWasWritten(25, 45, gains));
  EXPECT_TRUE(KeepsWhatWasWritten(25, 48, offsets));
  for (const wiztest::Call& c : control.calls)
    if (std::string(c.what) == "picture") {
      EXPECT_TRUE(c.command >= 45 && c.command <= 50) << c.command;
    }
}

// The document lets go of the wall during the warm-up, or while a panel is
// being adjusted: the wizard says so once and sends nothing more (no normal
// screen, no pattern, no value); the adjustment ends as failed at its next
// step and the panel keeps what was written before.
TEST_F(WhiteBalance, AWallThatGoesGetsNothingMore) {
  cctest::Select(doc.m_panels, {{0, 0}});
  ASSERT_EQ(m->CheckSelection(), 0);
  ASSERT_EQ(m->StartWarmUp(), 0);
  timers.RunFor(clock, 3000);
  control.calls.clear();
  attachment.End();
  EXPECT_EQ(ui.gone, 1);
  EXPECT_FALSE(m->WarmUpRunning());
  timers.RunFor(clock, kWarmUpSeconds * 1000);
  EXPECT_FALSE(ui.warmDone);
  m->SkipWarmUp();
  m->SendScreenPattern();
  EXPECT_EQ(m->IdentifyPanel(), 0);
  EXPECT_EQ(m->CheckSelection(), RPC_E_DISCONNECTED);
  EXPECT_EQ(Adjust(), E_FAIL);
  EXPECT_EQ(m->LastResult(), WBResult::Failed);
  EXPECT_TRUE(control.calls.empty()) << control.calls.size() << " calls, the first " << control.calls[0].what;
  EXPECT_TRUE(HoldsOriginal());
  EXPECT_EQ(ui.gone, 1);

  // Lost in the middle of an adjustment that has written already.
  ControlAttachment own(cctest::Unowned<IPanelControl>(control));
  CWBWizardManager again(doc, own.Lease(), timers, &ui);
  again.SetMeter(meter.get());
  HRESULT result = S_FALSE;
  again.AdjustPanel([&](HRESULT hr) { result = hr; });
  while (PictureWrites() == 0 && result == S_FALSE) timers.RunFor(clock, 100);
  ASSERT_EQ(result, S_FALSE);
  BYTE before[3];
  ReadWhiteBalance(*panel, 24, 35, before);
  const size_t calls = control.calls.size();
  own.End();
  EXPECT_EQ(ui.gone, 2);
  timers.RunFor(clock, 60000);
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(control.calls.size(), calls);
  BYTE after[3];
  ReadWhiteBalance(*panel, 24, 35, after);
  EXPECT_TRUE(std::equal(before, before + 3, after));
}

// The document's records move while a panel is adjusted (a reload by the
// service's load event, a wall that grows): the adjustment goes on with the
// panel's record where it is now, never where it was.
TEST_F(WhiteBalance, AWallReloadedDuringTheAdjustmentIsFollowed) {
  m->SelectTemperature(5);
  HRESULT result = S_FALSE;
  m->AdjustPanel([&](HRESULT hr) { result = hr; });
  while (PictureWrites() == 0 && result == S_FALSE) timers.RunFor(clock, 100);
  ASSERT_EQ(result, S_FALSE);
  // The wall grows: every record moves to new storage.
  const _OnePanelInfo3* before = panel;
  doc.m_panels.Resize(4, 4);
  doc.m_panels.RebuildIndexMap();
  panel = doc.m_panels.GetPanel(0, 0);
  ASSERT_NE(panel, before);
  meter = std::make_unique<ModelMeter>(panel);
  m->SetMeter(meter.get());
  const size_t reloadedAt = control.calls.size();
  for (int s = 0; s < 3600 && result == S_FALSE; ++s) timers.RunFor(clock, 1000);
  EXPECT_EQ(result, 0);
  ASSERT_GT(control.calls.size(), reloadedAt);
  // Each value written since the reload is in the new record.
  LONG last[3] = {-1, -1, -1};
  for (size_t i = reloadedAt; i < control.calls.size(); ++i) {
    const wiztest::Call& c = control.calls[i];
    if (std::string(c.what) == "picture" && c.command >= 35 && c.command <= 37) last[c.command - 35] = c.data;
  }
  BYTE now[3];
  ReadWhiteBalance(*panel, 24, 35, now);
  ASSERT_TRUE(last[0] >= 0 || last[1] >= 0 || last[2] >= 0);
  for (int k = 0; k < 3; ++k)
    if (last[k] >= 0) {
      EXPECT_EQ(now[k], last[k]) << k;
    }
}

}  // namespace

