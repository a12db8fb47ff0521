// Operations on the selected panels against a fake control object: the
// power operation's order of calls and pauses on a manual clock, the
// whole-port rule, counting and stopping.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_test_util.h"
#include "wallconsole/panel_operations.h"

namespace {

// Runs power operations and the panelops commands against a control that logs each call, stamped
// with a manual clock's time, and returns scripted results. The Ops fixture attaches that control
// to a document and also lends it through an attachment, which is where a power operation takes
// its lease. Time moves only when a test runs the timer queue, so the log shows both the order of
// calls and the pauses between them. The tests then compare the log, the document's success and
// failure counts and the panels' fields. The last two tests stand apart: one checks id numbering
// on a bare wall, the other how timers are destroyed.
struct CallLog : IPanelControl {
  const ManualConsoleClock* clock = nullptr;
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> answers;  // "setPower 0 2" -> result
  int stops = 0;
  // The time is added to the log entry only, not to the lookup key, so a scripted answer matches
  // at whatever moment the call comes. The key needs all three numbers, as in "setPower 0 2 0"; a
  // call without an entry succeeds.
  HRESULT Answer(const std::string& call) {
    calls.push_back(call + (clock ? " @" + std::to_string(clock->NowMs()) : ""));
    auto it = answers.find(call);
    return it == answers.end() ? S_OK : it->second;
  }
  static std::string A(const char* name, LONG g, LONG i, LONG v) {
    return std::string(name) + " " + std::to_string(g) + " " + std::to_string(i) + " " + std::to_string(v);
  }
  HRESULT setPower(LONG g, LONG i, BYTE s) override { return Answer(A("setPower", g, i, s)); }
  HRESULT setState(LONG g, LONG i, LONG s) override { return Answer(A("setState", g, i, s)); }
  HRESULT TestPattern(LONG g, LONG i, LONG p) override { return Answer(A("TestPattern", g, i, p)); }
  HRESULT setTx(LONG g, LONG i, BYTE s) override { return Answer(A("setTx", g, i, s)); }
  // The log keeps the command number but drops the value byte, so a test that cares about the
  // value has to read it back from the panel.
  HRESULT setPictureControlVideoUserMode(LONG g, LONG i, LONG c, BYTE) override {
    return Answer(A("videoUserMode", g, i, c));
  }
  HRESULT setPictureControlGraphicsUserMode(LONG g, LONG i, LONG c, BYTE) override {
    return Answer(A("graphicsUserMode", g, i, c));
  }
  // TRUE means carry on. Access denied and an unreachable server end the work, while another
  // failure such as E_FAIL lets the next panel have its turn.
  BOOL CheckServiceResult(HRESULT hr) override {
    const bool stop = hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    stops += stop;
    return !stop;
  }
};

struct Ops : ::testing::Test {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  CallLog control;
  // The attachment the power operations are lent the control by.
  ControlAttachment attachment{cctest::Unowned(control)};
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  void SetUp() override {
    control.clock = &clock;
    doc.m_sendFlag = 1;
    doc.SetControl(cctest::Unowned(control));
  }
  // The document is declared before the control and so outlives it. Letting go here keeps it from
  // holding a pointer to a destroyed control.
  void TearDown() override { doc.SetControl(nullptr); }
  // A 1 x n wall, every panel powered, on group 0 with ids 1..n, all selected.
  void Row(DWORD n) {
    cctest::MakeWall(doc.m_panels, 1, n);
    for (auto& r : doc.m_panels.panels.items()) r.state = 2;
    for (auto& r : doc.m_panels.panels.items()) r.flags |= wallmodel::kFlagSelected;
    // Collected after the flags are set, in the same order as cctest::Select.
    doc.m_panels.CollectSelection();
  }
};

TEST_F(Ops, PowerOnEightPanelsPausesAfterEachBlockThenSetsStates) {
  Row(8);
  doc.m_settings.powerOnBlock = 3;
  doc.m_settings.powerOnBlockFrequency = 500;
  doc.m_settings.powerOnInterval = 6500;
  // Starts at a value the operation should not report, so S_OK at the end shows that the callback
  // ran.
  HRESULT done = E_PENDING;
  PowerOperation op(doc, attachment.Lease(), timers, 1, [&](HRESULT hr) { done = hr; });
  op.Start();
  EXPECT_TRUE(op.Running());
  timers.RunFor(clock, 20000);
  // Blocks of three start at 0, 500 and 1000 ms. The state pass begins one interval after the last
  // block, at 1000 + 6500 = 7500 ms, and runs without pauses.
  const std::vector<std::string> expected = {
      "setPower 0 1 1 @0",    "setPower 0 2 1 @0",    "setPower 0 3 1 @0",    "setPower 0 4 1 @500",
      "setPower 0 5 1 @500",  "setPower 0 6 1 @500",  "setPower 0 7 1 @1000", "setPower 0 8 1 @1000",
      "setState 0 1 0 @7500", "setState 0 2 0 @7500", "setState 0 3 0 @7500", "setState 0 4 0 @7500",
      "setState 0 5 0 @7500", "setState 0 6 0 @7500", "setState 0 7 0 @7500", "setState 0 8 0 @7500",
  };
  EXPECT_EQ(control.calls, expected);
  // Both passes count: 8 setPower and 8 setState calls.
  EXPECT_EQ(doc.m_succeeded, 16);
  EXPECT_EQ(done, S_OK);
  EXPECT_FALSE(op.Running());
}

TEST_F(Ops, PowerOffSetsStateRightAfterEachSuccessfulSetPower) {
  Row(3);
  doc.m_settings.powerOnBlock = 0;  // taken as 1
  doc.m_settings.powerOnBlockFrequency = 100;
  control.answers["setPower 0 2 0"] = E_FAIL;
  doc.m_panels.GetPanel(0, 0)->state = 1;  // initialising: skipped
  PowerOperation op(doc, attachment.Lease(), timers, 0);
  op.Start();
  timers.RunFor(clock, 5000);
  // The skipped panel 1 uses no time, so panel 2 goes at 0 ms. Its failure brings no setState but
  // still fills a block of one, so panel 3 waits until 100 ms and gets its setState at once.
  const std::vector<std::string> expected = {"setPower 0 2 0 @0", "setPower 0 3 0 @100", "setState 0 3 1 @100"};
  EXPECT_EQ(control.calls, expected);
  EXPECT_EQ(doc.m_succeeded, 2);
  EXPECT_EQ(doc.m_failed, 1);
}

TEST_F(Ops, StoppedOrDisconnectedPowerSkipsItsSecondPass) {
  Row(2);
  doc.m_settings.powerOnBlock = 1;
  PowerOperation op(doc, attachment.Lease(), timers, 1);
  op.Start();
  // At 600 ms both setPower calls are out and the operation is waiting for its second pass, which
  // is the moment the stop has to cover.
  timers.RunFor(clock, 600);
  op.Stop();
  timers.RunFor(clock, 20000);
  EXPECT_EQ(control.calls, (std::vector<std::string>{"setPower 0 1 1 @0", "setPower 0 2 1 @500"}));

  control.calls.clear();
  PowerOperation again(doc, attachment.Lease(), timers, 1);
  again.Start();
  attachment.End();  // the document let go of the configuration
  doc.SetControl(nullptr);
  timers.RunFor(clock, 20000);
  // Only the count is compared, because the clock has already run on from the first half. The one
  // call was sent by Start itself; the next step found the lease ended.
  EXPECT_EQ(control.calls.size(), 1u);
  EXPECT_FALSE(again.Running());
  EXPECT_EQ(again.Result(), RPC_E_DISCONNECTED);
}

TEST_F(Ops, AccessDeniedOnTheFirstOfThreeStopsTheSwitchOff) {
  Row(3);
  control.answers["setPower 0 1 0"] = E_ACCESSDENIED;
  PowerOperation op(doc, attachment.Lease(), timers, 0);
  op.Start();
  timers.RunFor(clock, 10000);
  EXPECT_EQ(control.calls.size(), 1u);
  // The refused call is counted as failed before the operation ends, and panels 2 and 3 are never
  // tried.
  EXPECT_EQ(doc.m_failed, 1);
  EXPECT_EQ(control.stops, 1);
  EXPECT_EQ(op.Result(), E_ACCESSDENIED);
}

TEST_F(Ops, OfflinePowerChangesEverySelectedPanel) {
  Row(2);
  doc.m_panels.GetPanel(0, 1)->flags &= ~wallmodel::kFlagEnabled;
  doc.SetControl(nullptr);
  // A default lease has no control behind it, so the operation changes the wall directly and is
  // finished when Start returns. Even the panel without the enabled flag goes from state 2 to 0.
  PowerOperation op(doc, ControlLease(), timers, 0);
  op.Start();
  EXPECT_FALSE(op.Running());
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->state, 0);
  EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->state, 0);
  EXPECT_TRUE(control.calls.empty());
}

TEST_F(Ops, WholePortOnlyWhenEveryPanelOfThePortIsSelectedAndQualifies) {
  control.clock = nullptr;
  // Two rows of two: row 0 on COM1 (group 0), row 1 on COM2 (group 1).
  cctest::MakeWall(doc.m_panels, 2, 2);
  for (DWORD c = 0; c < 2; ++c) {
    auto* p = doc.m_panels.GetPanel(1, c);
    p->port = u"COM2";
    p->group = 1;
  }
  for (auto& r : doc.m_panels.panels.items()) r.state = 2;
  // MakeWall built the map while all panels were still on group 0, so it must be rebuilt after the
  // move to group 1.
  doc.m_panels.RebuildIndexMap();
  doc.m_broadcast = TRUE;
  cctest::Select(doc.m_panels, {{0, 0}, {0, 1}, {1, 0}});
  EXPECT_EQ(panelops::testPatternSelected(doc, &control, 4), S_OK);
  // Group 0 is fully selected and gets one call to index 254. Group 1 has one of its two panels
  // selected, so that one is called by its own id, 1 * 2 + 0 + 1 = 3.
  EXPECT_EQ(control.calls, (std::vector<std::string>{"TestPattern 0 254 4", "TestPattern 1 3 4"}));
  EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->pattern, 4);
  // Counts calls, not panels: three panels were reached with two calls.
  EXPECT_EQ(doc.m_succeeded, 2);

  // A panel of the port that does not qualify (off) keeps every panel on
  // its own address.
  control.calls.clear();
  doc.m_panels.GetPanel(1, 1)->state = 0;
  cctest::Select(doc.m_panels, {{1, 0}, {1, 1}});
  panelops::setTxSelected(doc, &control, 1);
  EXPECT_EQ(control.calls, (std::vector<std::string>{"setTx 1 3 1"}));

  // Broadcast off: every panel by its own id.
  control.calls.clear();
  doc.m_broadcast = FALSE;
  cctest::Select(doc.m_panels, {{0, 0}, {0, 1}});
  panelops::testPatternSelected(doc, &control, 5);
  EXPECT_EQ(control.calls, (std::vector<std::string>{"TestPattern 0 1 5", "TestPattern 0 2 5"}));
}

TEST_F(Ops, EmptySelectionSendsNothingAndPictureCommandsFollowTheSource) {
  control.clock = nullptr;
  Row(2);
  cctest::Select(doc.m_panels, {});
  EXPECT_EQ(panelops::testPatternSelected(doc, &control, 4), S_OK);
  EXPECT_TRUE(control.calls.empty());
  EXPECT_EQ(doc.m_succeeded + doc.m_failed, 0);

  cctest::Select(doc.m_panels, {{0, 0}, {0, 1}});
  doc.m_panels.GetPanel(0, 1)->source = 28;  // S-video: a video source
  panelops::setUserModeSelected(doc, &control, 2, 40);
  // The same setting goes out as command 32 to the panel on a graphics source and as command 53 to
  // the one on a video source.
  EXPECT_EQ(control.calls, (std::vector<std::string>{"graphicsUserMode 0 1 32", "videoUserMode 0 2 53"}));
  BYTE v = 0;
  EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->GetSetting(53, v), S_OK);
  EXPECT_EQ(v, 40);
}

TEST(PanelNumbering, HorizontalWrapsAfter253) {
  _ClientPanelsInfo m;
  cctest::MakeWall(m, 16, 16);
  cctest::Select(m, {{15, 13}, {15, 12}});
  panelops::autofillIdHorizontal(m);
  // Counted row by row from 1, this is cell 15 * 16 + 13 + 1 = 254, one past the highest id, so it
  // starts again at 1. That keeps 254 free as the whole-port address.
  EXPECT_EQ(m.GetPanel(15, 13)->index, 1);
  EXPECT_EQ(m.GetPanel(15, 12)->index, 253);
}

// What a pending timer holds may kill another timer as it is destroyed (a
// power operation kept until done stops its own step timer): killing the
// timer, or destroying the queue with both pending, destroys each holder
// once and leaves nothing pending.
TEST(ConsoleTimers, WhatATimerHoldsMayKillAnotherAsItGoes) {
  // Its destructor calls back into the queue, so the queue is re-entered while it is still
  // removing the timer that held this object.
  struct Holder {
    Holder(ConsoleTimerQueue& q, UINT o, int& g) : queue(q), other(o), gone(g) {}
    ConsoleTimerQueue& queue;
    UINT other;
    int& gone;
    ~Holder() {
      queue.KillTimer(other);
      ++gone;
    }
  };
  for (const bool destroyQueue : {false, true}) {
    ManualConsoleClock clock;
    auto queue = std::make_unique<ConsoleTimerQueue>(clock);
    int gone = 0;
    const UINT step = queue->SetTimer(100, [] {});
    auto held = std::make_shared<Holder>(*queue, step, gone);
    const UINT keeper = queue->SetTimer(50, [held] {});
    // Leaves the keeper's callback as the only owner, so the holder dies exactly when that
    // callback is destroyed. Neither timer fires, as the clock is never run.
    held.reset();
    if (destroyQueue) {
      queue.reset();
    } else {
      EXPECT_TRUE(queue->KillTimer(keeper));
      EXPECT_FALSE(queue->IsPending(step));
      EXPECT_EQ(queue->Pending(), 0u);
    }
    // A holder that leaked would give 0 and one destroyed twice would give 2.
    EXPECT_EQ(gone, 1) << (destroyQueue ? "queue destroyed" : "timer killed");
  }
}

}  // namespace
