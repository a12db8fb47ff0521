// A panel switched off, as the monitor of each generation meets it on a
// simulated line: the panel in standby answers no poll (generation 2 reports
// its standby in the panel status), so its state goes to off and stays there.
#include <gtest/gtest.h>

#include <memory>

#include "control/panel_state.h"
#include "control/pdp_watch.h"
#include "control_test_util.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

namespace control {
namespace {

template <class Generation, class Watch>
void SwitchedOffPanelShowsOff() {
  constexpr int G = Generation::kGeneration;
  SCOPED_TRACE(G);
  auto sim = std::make_shared<panelsim::PanelSimulator>(G, std::vector<int>{1});
  panelsim::PtyPanelLine line(sim);
  if (!line.start()) GTEST_SKIP() << "no pseudo-terminal";
  const std::u16string port = platform::utf8_to_utf16(line.devicePath());

  platform::ManualClock clock;
  auto watchMutex = platform::CreateMutex(false, u"standby poll mutex");
  test::FakeOwner<typename Generation::Model> owner{clock, G};
  test::BuildWall(owner.model, 1, 1, {{0, 0, port.c_str(), 0, 1}});
  // The port keeps real time; the monitor runs in virtual time.
  Watch monitor{clock, [](ApiSpec spec) {
                  spec.clock = nullptr;
                  return Generation::createApi(spec);
                }};
  owner.boost = [&](LONG g, LONG i, LONG ms) { return monitor.pollBoost(g, i, ms); };
  MonitoringSettings s;
  s.activeModeFrequency = 1000;
  s.passiveModeFrequency = 1000;
  monitor.setMonitoringSettings(s);
  PortSettings settings;
  settings.responseWaitingTimeout = 300;
  settings.readingTimeout = 20;
  settings.maximumReadingTimeout = 100;
  ASSERT_EQ(monitor.start(u"standby poll mutex", settings, 1, owner), 0);
  ASSERT_EQ(platform::WaitForSingleObject(monitor.watchingEvent(), 10000), platform::WAIT_OBJECT_0);
  // The watch thread and the notify thread park on the clock between steps.
  auto runUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      if (!clock.wait_for_blocked(2)) return false;
      if (done()) return true;
      clock.advance(50);
    }
    return done();
  };
  ASSERT_TRUE(runUntil([&] { return owner.state(0, 1) == kStateOn; }));

  // Switched off.  Generations 1 and 3 cannot tell standby from silence: the
  // console and the wall power worker reset the state after switching a
  // panel off, and the first unanswered poll of a panel of unknown state
  // makes it off.  Generation 2 reports its standby.
  panelsim::PanelState p = sim->panel(1);
  p.power = false;
  sim->setPanel(1, p);
  if (G != 2) {
    ASSERT_EQ(owner.setState(0, 1, kRequestReset), S_OK);
  }
  ASSERT_TRUE(runUntil([&] { return owner.state(0, 1) == kStateOff; }));
  // Off is not polled any more: several poll periods later it is still off.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(clock.wait_for_blocked(2));
    clock.advance(50);
  }
  EXPECT_EQ(owner.state(0, 1), kStateOff);
  monitor.stop();
  std::vector<LONG> codes;
  for (const auto& e : owner.events()) codes.push_back(e.code);
  const std::vector<LONG> expected = G == 2 ? std::vector<LONG>{kResultOn, kResultOff}
                                            : std::vector<LONG>{kResultOn, kResultUnknown, kResultOff};
  EXPECT_EQ(codes, expected);
}

TEST(StandbyPoll, Generation1) { SwitchedOffPanelShowsOff<WatchGeneration1, VQPdpWatch1>(); }
TEST(StandbyPoll, Generation2) { SwitchedOffPanelShowsOff<WatchGeneration2, VQPdpWatch2>(); }
TEST(StandbyPoll, Generation3) { SwitchedOffPanelShowsOff<WatchGeneration3, VQPdpWatch3>(); }

}  // namespace
}  // namespace control
