// A 2 x 2 wall of generation-1 panels on two simulated serial lines, watched
// by the real monitor over the real port layers: a line that stops answering
// makes its panels busy, and they come back once it answers again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "control/panel_state.h"
#include "control/pdp_watch.h"
#include "control_test_util.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

namespace control {
namespace {

class WallOnTwoLines : public testing::Test {
 protected:
  void SetUp() override {
    for (int l = 0; l < 2; ++l) {
      sims[l] = std::make_shared<panelsim::PanelSimulator>(1, std::vector<int>{1, 2});
      lines[l] = std::make_unique<panelsim::PtyPanelLine>(sims[l]);
      if (!lines[l]->start()) GTEST_SKIP() << "no pseudo-terminal";
      ports[l] = platform::utf8_to_utf16(lines[l]->devicePath());
    }
    // Line 0 serves the left column, line 1 the right one.
    _PanelsInfo1& m = owner.model;
    m.Resize(2, 2);
    for (DWORD r = 0; r < 2; ++r)
      for (DWORD c = 0; c < 2; ++c) {
        _OnePanelInfo1* p = m.GetPanel(r, c);
        p->port = ports[c].c_str();
        p->group = static_cast<BYTE>(c);
        p->index = static_cast<BYTE>(r + 1);
        p->flags = wallmodel::kFlagEnabled;
      }
    m.Resize(2, 2);
    owner.boost = [this](LONG g, LONG i, LONG ms) { return monitor.pollBoost(g, i, ms); };
  }
  void TearDown() override { monitor.stop(); }

  // Steps virtual time until `done` holds; the watch thread and the two
  // notify threads park on the clock between steps, the ports run in real
  // time.
  bool runUntil(const std::function<bool()>& done, int maxSteps = 400) {
    for (int i = 0; i < maxSteps; ++i) {
      if (!clock.wait_for_blocked(3)) return false;
      if (done()) return true;
      clock.advance(50);
    }
    return done();
  }
  bool lineIs(int line, LONG state) { return owner.state(line, 1) == state && owner.state(line, 2) == state; }

  platform::ManualClock clock;
  std::shared_ptr<platform::Mutex> watchMutex = platform::CreateMutex(false, u"wall integration mutex");
  std::shared_ptr<panelsim::PanelSimulator> sims[2];
  std::unique_ptr<panelsim::PtyPanelLine> lines[2];
  std::u16string ports[2];
  test::FakeOwner<_PanelsInfo1> owner{clock, 1};
  // The ports keep real time; the monitor runs in virtual time.
  VQPdpWatch1 monitor{clock, [](ApiSpec spec) {
                        spec.clock = nullptr;
                        return WatchGeneration1::createApi(spec);
                      }};
};

TEST_F(WallOnTwoLines, APanelThatStopsAnsweringIsBusyUntilItAnswersAgain) {
  MonitoringSettings s;
  s.activeModeFrequency = 1000;
  s.passiveModeFrequency = 1000;
  s.requestInterval4BusyPanel = 1;
  monitor.setMonitoringSettings(s);
  PortSettings port;
  port.responseWaitingTimeout = 300;
  port.readingTimeout = 20;
  port.maximumReadingTimeout = 100;
  ASSERT_EQ(monitor.start(u"wall integration mutex", port, 1, owner), 0);
  ASSERT_EQ(monitor.groupCount(), 2);
  ASSERT_EQ(platform::WaitForSingleObject(monitor.watchingEvent(), 10000), platform::WAIT_OBJECT_0);

  ASSERT_TRUE(runUntil([&] { return lineIs(0, kStateOn) && lineIs(1, kStateOn); }));

  panelsim::Knobs silent;
  silent.noAnswer = true;
  sims[1]->setKnobs(silent);
  ASSERT_TRUE(runUntil([&] { return lineIs(1, kStateBusy); }));
  EXPECT_TRUE(lineIs(0, kStateOn));

  sims[1]->setKnobs({});
  ASSERT_TRUE(runUntil([&] { return lineIs(1, kStateOn); }));
  EXPECT_TRUE(lineIs(0, kStateOn));

  std::vector<LONG> line1Codes;
  for (const auto& e : owner.events())
    if (e.group == 1 && e.index == 1) line1Codes.push_back(e.code);
  EXPECT_EQ(line1Codes, (std::vector<LONG>{kResultOn, kResultBusy, kResultOn}));
}

TEST(WallPortFailure, APortThatCannotBeOpenedIsReportedToTheControlObject) {
  platform::ManualClock clock;
  auto watchMutex = platform::CreateMutex(false, u"port failure mutex");
  test::FakeOwner<_PanelsInfo1> owner{clock, 1};
  test::BuildWall(owner.model, 1, 1, {{0, 0, u"/nonexistent/tty-of-no-panel", 0, 1}});
  VQPdpWatch1 monitor{clock};
  ASSERT_EQ(monitor.start(u"port failure mutex", {}, 1, owner), 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (owner.failedPorts().empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  monitor.stop();
  ASSERT_FALSE(owner.failedPorts().empty());
  EXPECT_EQ(owner.failedPorts()[0], u"/nonexistent/tty-of-no-panel");
}

}  // namespace
}  // namespace control
