// The anti-burn schedule on the console's timers with a manual clock.
#include "wizard_test_util.h"
#include "wizards/ab_wizard.h"

namespace {

using wiztest::FakeControl;

struct Ui : IABWizardUi {
  std::vector<CString> titles;
  int range = -1;
  bool finished = false, next = false;
  void StepTitle(const CString& t) override { titles.push_back(t); }
  void ProgressRange(int max) override { range = max; }
  void EnableNext(bool on) override { next = on; }
  void ToFinishPage() override { finished = true; }
  int gone = 0;
  void WallGone() override { ++gone; }
};

struct AntiBurn : ::testing::Test {
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  CClientDoc doc{cctest::Registry()};
  FakeControl control;
  ControlAttachment attachment{cctest::Unowned(control)};
  Ui ui;

  void SetUp() override {
    const DWORD none[2] = {0, 0};
    doc.Registry().SetCUParameter(kSettingsSection, u"AntiBurn Custom Duration", none, 0);
    wiztest::PoweredWall(doc);
    doc.SetControl(cctest::Unowned(control));
  }
  void TearDown() override { doc.SetControl(nullptr); }
  std::unique_ptr<CABWizardManager> Make() {
    return std::make_unique<CABWizardManager>(doc, attachment.Lease(), timers, &ui);
  }
  void Seconds(uint64_t s) { timers.RunFor(clock, s * 1000); }
  LONG LastPattern() const { return control.Patterns().empty() ? -1 : control.Patterns().back(); }
};

TEST_F(AntiBurn, AutomaticRunsFourStepsOfFiveMinutes) {
  auto m = Make();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m->Duration(c), 300);
  m->OnProgressActive();
  Seconds(1);
  EXPECT_EQ(m->Step(), 1);
  EXPECT_EQ(LastPattern(), 4);
  EXPECT_EQ(ui.range, 300);
  Seconds(298);
  EXPECT_EQ(m->Step(), 1);
  Seconds(1);  // 300 s
  EXPECT_EQ(m->Step(), 2);
  EXPECT_EQ(LastPattern(), 5);
  Seconds(300);
  EXPECT_EQ(m->Step(), 3);
  Seconds(300);
  EXPECT_EQ(m->Step(), 4);
  EXPECT_EQ(LastPattern(), 7);
  Seconds(300);
  EXPECT_EQ(m->Step(), 5);
  EXPECT_EQ(LastPattern(), 8);
  EXPECT_FALSE(ui.finished);
  Seconds(1);
  EXPECT_TRUE(ui.finished);
  EXPECT_FALSE(m->TimerRunning());
  EXPECT_EQ(ui.titles, (std::vector<CString>{u"Step 1", u"Step 2", u"Step 3", u"Step 4"}));
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
}

TEST_F(AntiBurn, ManualWhiteOnlyIsStoredAndUsedNextTime) {
  auto m = Make();
  const DWORD minutes[4] = {5, 5, 5, 2};
  const bool checked[4] = {false, false, false, true};
  m->SetManual(minutes, checked);
  DWORD stored[4] = {9, 9, 9, 9};
  ASSERT_TRUE(ReadCustomAntiBurnDuration(doc.Registry(), stored));
  EXPECT_EQ((std::vector<DWORD>(stored, stored + 4)), (std::vector<DWORD>{0, 0, 0, 2}));
  m->OnProgressActive();
  Seconds(4);  // red, green and blue a second each
  EXPECT_EQ(m->Step(), 4);
  Seconds(119);
  EXPECT_EQ(m->Step(), 4);
  Seconds(1);
  EXPECT_EQ(m->Step(), 5);
  auto again = Make();
  EXPECT_TRUE(again->Automatic());
  EXPECT_EQ(again->Duration(0), 0);
  EXPECT_EQ(again->Duration(3), 120);
}

TEST_F(AntiBurn, StoredMinutesAreClampedAndAMalformedValueIgnored) {
  const DWORD big[4] = {9999, 1, 600, 601};
  doc.Registry().SetCUParameter(kSettingsSection, u"AntiBurn Custom Duration", big, sizeof big);
  auto m = Make();
  EXPECT_EQ(m->Duration(0), 600 * 60);
  EXPECT_EQ(m->Duration(1), 60);
  EXPECT_EQ(m->Duration(3), 600 * 60);
  const DWORD shortValue[2] = {1, 1};
  doc.Registry().SetCUParameter(kSettingsSection, u"AntiBurn Custom Duration", shortValue, sizeof shortValue);
  EXPECT_EQ(Make()->Duration(0), 300);
}

TEST_F(AntiBurn, NextEndsTheRunningStepAtOnce) {
  auto m = Make();
  m->OnProgressActive();
  Seconds(301);
  ASSERT_EQ(m->Step(), 2);
  Seconds(10);
  EXPECT_EQ(m->OnProgressNext(), -1);
  EXPECT_EQ(m->Step(), 3);
  EXPECT_EQ(m->Elapsed(), 0);
  EXPECT_EQ(ui.range, 300);
  Seconds(299);
  EXPECT_EQ(m->Step(), 3);
  Seconds(1);
  EXPECT_EQ(m->Step(), 4);
  // Ending white restores the normal screen and moves on to the finish
  // page; the procedure ends with the next tick.
  EXPECT_EQ(m->OnProgressNext(), 0);
  EXPECT_EQ(m->Step(), 5);
  EXPECT_EQ(LastPattern(), 8);
  EXPECT_FALSE(ui.finished);
  EXPECT_TRUE(m->TimerRunning());
  Seconds(1);
  EXPECT_TRUE(ui.finished);
  EXPECT_FALSE(m->TimerRunning());
}

TEST_F(AntiBurn, NextDuringTheLastWaitEndsTheProcedureAtOnce) {
  auto m = Make();
  m->OnProgressActive();
  Seconds(4 * 300);  // white ends at 1200 s
  ASSERT_EQ(m->Step(), 5);
  ASSERT_FALSE(ui.finished);
  EXPECT_EQ(m->OnProgressNext(), 0);
  EXPECT_TRUE(ui.finished);
  EXPECT_FALSE(m->TimerRunning());
}

struct Shutdown : AntiBurn {
  // Runs the steps with Next up to the end of white (step 5, its tick still
  // to come).
  std::unique_ptr<CABWizardManager> ToLastWait() {
    auto m = Make();
    m->SetShutdownWhenFinished(true);
    m->OnProgressActive();
    Seconds(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->OnProgressNext(), -1);
    EXPECT_EQ(m->OnProgressNext(), 0);
    EXPECT_EQ(m->Step(), 5);
    return m;
  }
};

TEST_F(Shutdown, TheLastTickSwitchesThePanelsOffAfterTheNormalScreen) {
  auto m = ToLastWait();
  EXPECT_EQ(control.Count("setPower"), 0u);  // Next does not switch off
  Seconds(60);
  ASSERT_EQ(control.Count("setPower"), 2u);
  size_t lastPattern = 0, firstPower = control.calls.size();
  for (size_t i = 0; i < control.calls.size(); ++i) {
    if (std::string(control.calls[i].what) == "TestPattern") lastPattern = i;
    if (std::string(control.calls[i].what) == "setPower") firstPower = std::min(firstPower, i);
  }
  EXPECT_LT(lastPattern, firstPower);
  for (const wiztest::Call& c : control.calls)
    if (std::string(c.what) == "setPower") {
      EXPECT_EQ(c.command, 0);
    }
}

// Finish pressed on the finish page before the last tick came still
// switches the panels off, at once; Cancel there leaves them on.
TEST_F(Shutdown, FinishBeforeTheLastTickSwitchesThePanelsOffAndCancelDoesNot) {
  for (const bool finished : {true, false}) {
    control.calls.clear();
    auto m = ToLastWait();
    m->WizardClosed(finished);
    EXPECT_FALSE(m->TimerRunning());
    Seconds(60);
    EXPECT_EQ(control.Count("setPower"), finished ? 2u : 0u) << finished;
    EXPECT_EQ(m->ShutdownOperation() != nullptr, finished);
  }
}

TEST_F(AntiBurn, CancelLeavesThePanelsWithTheLastPatternSent) {
  doc.m_panels.GetPanel(0, 0)->pattern = 9;
  auto m = Make();
  m->OnProgressActive();
  Seconds(400);
  ASSERT_EQ(m->Step(), 2);
  ASSERT_EQ(LastPattern(), 5);
  control.calls.clear();
  m->Cancel();
  EXPECT_FALSE(m->TimerRunning());
  Seconds(600);
  EXPECT_TRUE(control.calls.empty());
}

// The document lets go of the wall the procedure runs on (its configuration
// closed, the service lost), during a step or on the last wait: the
// procedure says so once and sends nothing more, not the next colour, not
// the switch-off, not the completion; a procedure whose wall stays reports
// its completion.
TEST_F(AntiBurn, AWallThatGoesStopsTheProcedureAndNothingMoreIsSent) {
  for (const int lostAt : {2, 5}) {
    SCOPED_TRACE(lostAt);
    ControlAttachment own(cctest::Unowned<IPanelControl>(control));
    ui = Ui();
    CABWizardManager m(doc, own.Lease(), timers, &ui);
    m.SetShutdownWhenFinished(true);
    m.OnProgressActive();
    Seconds(1);
    while (m.Step() < lostAt) m.OnProgressNext();
    control.calls.clear();
    own.End();
    EXPECT_EQ(ui.gone, 1);
    EXPECT_FALSE(m.TimerRunning());
    Seconds(1200);
    EXPECT_EQ(m.OnProgressNext(), lostAt == 5 ? 0 : -1);
    m.WizardClosed(true);
    EXPECT_EQ(m.ShutdownOperation(), nullptr);
    EXPECT_EQ(m.ReportCompleted(), RPC_E_DISCONNECTED);
    Seconds(60);
    EXPECT_TRUE(control.calls.empty()) << control.calls.size() << " calls, the first " << control.calls[0].what;
    EXPECT_EQ(ui.gone, 1);
  }
  auto m = Make();
  EXPECT_EQ(m->ReportCompleted(), S_OK);
  EXPECT_EQ(control.Count("setAntiBurnWizComplete"), 1u);
}

}  // namespace
