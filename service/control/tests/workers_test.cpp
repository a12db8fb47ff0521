// The wall power worker's order and pauses, the stored-settings sequence per
// source, generation 1's apply-settings worker and the start handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "control/apply_settings.h"
#include "control/panel_state.h"
#include "control/wall_power.h"
#include "control/workers.h"
#include "control_test_util.h"

namespace control {
namespace {

using test::Cell;

struct PowerRig {
  platform::ManualClock clock;
  test::FakeOwner<_PanelsInfo2> owner{clock, 2};
  WorkerThreads workers{clock};

  PowerRig() {
    // Three enabled panels, one of them initialising, and a disabled one.
    test::BuildWall(owner.model, 2, 2,
                    {{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}, {1, 0, u"COM2", 1, 3}, {1, 1, u"COM2", 1, 4, false}});
    owner.setStoredState(0, 1, kStateOn);
    owner.setStoredState(0, 2, kStateInitialising);
    owner.setStoredState(1, 3, kStateBusy);
  }
  // Runs virtual time until the owner saw `n` calls; the worker is the one
  // thread on the clock.
  void runUntilCalls(std::size_t n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (owner.calls().size() < n) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the worker made " << owner.calls().size() << " calls";
      if (clock.blocked() >= 1)
        clock.advance(50);
      else
        std::this_thread::yield();
    }
    ASSERT_EQ(owner.calls().size(), n);
  }
  std::vector<std::string> trace() {
    std::vector<std::string> t;
    for (const auto& c : owner.calls())
      t.push_back(c.what + " " + std::to_string(c.index) + "," + std::to_string(c.value) + " @" + std::to_string(c.at));
    return t;
  }
};

TEST(WallPower, OffSwitchesEachPanelAndResetsItsStateOneSecondApart) {
  PowerRig rig;
  ASSERT_EQ(StartWallPower(rig.workers, rig.owner, false), S_OK);
  rig.runUntilCalls(4);
  EXPECT_EQ(rig.trace(), (std::vector<std::string>{"setPower 1,0 @0", "setState 1,1 @0", "setPower 3,0 @1000",
                                                   "setState 3,1 @1000"}));
  // The last pause runs out and the worker ends.
  ASSERT_TRUE(rig.clock.wait_for_blocked(1));
  rig.clock.advance(1000);
  rig.workers.stopAll();
  EXPECT_EQ(rig.owner.calls().size(), 4u);
  EXPECT_EQ(rig.owner.state(0, 1), kStateUnknown);
  EXPECT_EQ(rig.owner.state(1, 3), kStateOff);
}

TEST(WallPower, OnInitialisesThePanels6500MsAfterTheLastPause) {
  PowerRig rig;
  ASSERT_EQ(StartWallPower(rig.workers, rig.owner, true), S_OK);
  rig.runUntilCalls(4);
  EXPECT_EQ(rig.trace(), (std::vector<std::string>{"setPower 1,1 @0", "setPower 3,1 @1000", "setState 1,0 @8500",
                                                   "setState 3,0 @8500"}));
  EXPECT_EQ(rig.owner.state(0, 1), kStateOn);  // on stays on
  EXPECT_EQ(rig.owner.state(1, 3), kStateInitialising);
}

TEST(WallPower, StoppingTheWorkersEndsTheSequenceInItsPause) {
  PowerRig rig;
  ASSERT_EQ(StartWallPower(rig.workers, rig.owner, true), S_OK);
  rig.runUntilCalls(1);
  rig.workers.stopAll();  // wakes the pause and joins
  EXPECT_EQ(rig.owner.calls().size(), 1u);
  EXPECT_EQ(StartWallPower(rig.workers, rig.owner, true), E_FAIL);
}

TEST(StartHandshake, AStarterThatGaveUpGetsAFailureAndTheWorkerDoesNothing) {
  platform::ManualClock clock;
  StartHandshake late;
  std::thread waiter([&] { EXPECT_FALSE(late.await(3000, clock)); });
  ASSERT_TRUE(clock.wait_for_blocked(1));
  clock.advance(3000);
  waiter.join();
  EXPECT_FALSE(late.begin());

  StartHandshake prompt;
  EXPECT_TRUE(prompt.begin());
  EXPECT_TRUE(prompt.await(3000, clock));
}

// The stored settings of one panel sent to the fake panels.
class ApplyTest : public testing::Test {
 protected:
  void SetUp() override {
    test::BuildWall(owner.model, 1, 2, {{0, 0, u"COM1", 0, 5}, {0, 1, u"COM1", 0, 6}});
    owner.boost = [this](LONG g, LONG i, LONG ms) { return monitor.pollBoost(g, i, ms); };
    ASSERT_EQ(monitor.start(u"apply test mutex", {}, 1, owner), 0);
    ASSERT_EQ(platform::WaitForSingleObject(monitor.watchingEvent(), 10000), platform::WAIT_OBJECT_0);
    monitor.pollBoost(0, 5, 1000000);  // keep the monitor's polls out of the way
    monitor.pollBoost(0, 6, 1000000);
  }
  void TearDown() override {
    workers.stopAll();
    monitor.stop();
  }
  // Code indices sent to panel 5, in order, with their virtual times.
  std::vector<LONG> codesSent() {
    std::vector<LONG> codes;
    for (const test::SentFrame& f : panels.frames())
      if (f.address == 5) codes.push_back(f.code);
    return codes;
  }
  void setRecord(LONG source) {
    owner.withModel([&](_PanelsInfo1& m) {
      _OnePanelInfo1* r = m.FindPanel(0, 5);
      r->source = static_cast<WORD>(source);
      r->pattern = 9;
      r->mode = 16;
      if (BYTE* block = r->SourceBlock(source))
        for (int i = 0; i < wallmodel::kPictureBytes; ++i) block[i] = static_cast<BYTE>(100 + i);
    });
  }
  // Applies to panel 5 and lets the worker through its pause.
  void apply() {
    ASSERT_EQ(ApplySettings1(workers, owner, monitor, 0, 5), S_OK);
    ASSERT_TRUE(clock.wait_for_deadline(clock.now_ms() + kApplyMultiScalePauseMs));
    clock.advance(kApplyMultiScalePauseMs);
    ASSERT_EQ(platform::WaitForSingleObject(*monitor.applyIdleEvent(0), 10000), platform::WAIT_OBJECT_0);
  }

  platform::ManualClock clock;
  std::shared_ptr<platform::Mutex> watchMutex = platform::CreateMutex(false, u"apply test mutex");
  test::FakePanels panels{clock};
  test::FakeOwner<_PanelsInfo1> owner{clock, 1};
  VQPdpWatch1 monitor{clock, test::FakeFactory<WatchGeneration1>(panels)};
  WorkerThreads workers{clock};
};

std::vector<LONG> Range(LONG first, LONG last) {
  std::vector<LONG> v;
  for (LONG c = first; c <= last; ++c) v.push_back(c);
  return v;
}
std::vector<LONG> Cat(std::initializer_list<std::vector<LONG>> parts) {
  std::vector<LONG> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_F(ApplyTest, SendsTheSequenceOfEachSource) {
  const LONG kMultiScale = 23, kPattern = 9, kMode = 16;
  const struct {
    LONG source;
    std::vector<LONG> picture;
  } cases[] = {
      {24, Cat({Range(30, 34), Range(35, 44)})},
      {25, Cat({Range(74, 77), {45}, Range(45, 50), Range(30, 44)})},  // tracking for PC only
      {26, Cat({{45}, Range(45, 50), Range(30, 44)})},
      {27, Cat({Range(51, 55), Range(56, 65), Range(66, 73)})},
      {29, Cat({Range(51, 73)})},
      {30, {}},  // no picture block: multi-screen, pattern and mode only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source);
    panels.clearFrames();
    setRecord(c.source);
    apply();
    EXPECT_EQ(codesSent(), Cat({{kMultiScale, kPattern}, c.picture, {kMode}}));
  }
}

TEST_F(ApplyTest, PausesAfterMultiScreenSendsBlockBytesAndMarksTheRecord) {
  setRecord(27);
  apply();
  std::vector<test::SentFrame> sent;
  for (const test::SentFrame& f : panels.frames())
    if (f.address == 5) sent.push_back(f);
  ASSERT_EQ(sent.size(), 26u);
  EXPECT_EQ(sent[1].at - sent[0].at, 1500u);
  EXPECT_EQ(sent.back().at, sent[1].at);  // the rest goes at once
  EXPECT_EQ(sent[2].values, std::vector<BYTE>{100});      // code 51: byte 0
  EXPECT_EQ(sent[17].values, std::vector<BYTE>{100 + 21});  // code 66: byte 21
  WORD mask = 0;
  owner.withModel([&](_PanelsInfo1& m) { mask = m.FindPanel(0, 5)->sourceMask; });
  EXPECT_EQ(mask, 0x100 | (1 << DA_CMD_NameTable::SourceIndex(27)));
  ASSERT_EQ(owner.calls("pollBoost").size(), 1u);
  EXPECT_EQ(owner.calls("pollBoost")[0].value, 2500);
}

TEST_F(ApplyTest, ChecksGroupAndPanel) {
  EXPECT_EQ(ApplySettings1(workers, owner, monitor, 1, 5), E_INVALIDARG);
  EXPECT_EQ(ApplySettings1(workers, owner, monitor, -1, 5), E_INVALIDARG);
  EXPECT_EQ(ApplySettings1(workers, owner, monitor, 0, 7), E_INVALIDARG);
  EXPECT_TRUE(panels.frames().empty());
}

TEST_F(ApplyTest, TheGroupIsBusyWhileTheWorkerRuns) {
  setRecord(24);
  ASSERT_EQ(ApplySettings1(workers, owner, monitor, 0, 5), S_OK);
  EXPECT_FALSE(monitor.applyIdleEvent(0)->IsSet());
  // Stopping the workers ends the sequence in its pause: nothing after the
  // multi-screen command, the record is not marked, the group is free again.
  workers.stopAll();
  EXPECT_TRUE(monitor.applyIdleEvent(0)->IsSet());
  EXPECT_EQ(codesSent(), std::vector<LONG>{23});
  WORD mask = 0;
  owner.withModel([&](_PanelsInfo1& m) { mask = m.FindPanel(0, 5)->sourceMask; });
  EXPECT_EQ(mask, 0);
}

TEST_F(ApplyTest, StoppingTheMonitorLetsARunningApplyFinishFirst) {
  setRecord(24);
  ASSERT_EQ(ApplySettings1(workers, owner, monitor, 0, 5), S_OK);
  const std::uint64_t t0 = clock.now_ms();
  std::thread stopper([&] { monitor.stop(); });
  // Time moves only once both have parked: the worker in its pause and the
  // watch thread waiting for the group.
  ASSERT_TRUE(clock.wait_for_deadline(t0 + kApplyMultiScalePauseMs));
  ASSERT_TRUE(clock.wait_for_deadline(t0 + 10000));
  EXPECT_FALSE(monitor.stoppedEvent().IsSet());
  clock.advance(kApplyMultiScalePauseMs);
  stopper.join();
  EXPECT_TRUE(monitor.stoppedEvent().IsSet());
  EXPECT_EQ(codesSent(), Cat({{23, 9}, Range(30, 44), {16}}));
}

}  // namespace
}  // namespace control
