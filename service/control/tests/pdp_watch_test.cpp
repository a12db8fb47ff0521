// Panel monitoring in virtual time: groups, active and passive rates, fail
// counting, busy panels, panels never polled, the generation polls and the
// anti-burn shift.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "control/panel_state.h"
#include "control/pdp_watch.h"
#include "control_test_util.h"
#include "platform/sync.h"
#include "vwtest.h"

namespace control {
namespace {

using test::Cell;
using test::Gaps;

constexpr LONG kFirmwareQuery = 80;
constexpr LONG kStatusBlockQuery = 79;
constexpr LONG kPanelStatusQuery = 81;
constexpr LONG kTransmitterOn = 99;
constexpr LONG kTransmitterOff = 100;
const std::u16string kMutexName = u"Watching Dog Mutex test";

// Fields other than the two rates keep the defaults of MonitoringSettings. Tests that pass the
// same value twice do so to make poll times independent of the switch from active to passive.
MonitoringSettings Rates(DWORD active, DWORD passive) {
  MonitoringSettings s;
  s.activeModeFrequency = active;
  s.passiveModeFrequency = passive;
  return s;
}

// A manual clock that counts the timed waits made on it.
class CountingClock : public platform::ManualClock {
 public:
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t deadline,
                  const std::function<bool()>& pred) override {
    // Counted on entry, before the thread parks, so a wait that returns at once counts as well.
    ++waits_;
    return ManualClock::wait_until(lk, cv, deadline, pred);
  }
  std::size_t waits() const { return waits_; }

 private:
  // Atomic because the monitor's threads raise it while the test thread reads it.
  std::atomic<std::size_t> waits_{0};
};

template <class Gen>
struct Rig {
  // The clock comes first because the members below take a reference to it, and members are
  // destroyed in reverse order.
  CountingClock clock;
  // Created without an owner and under the name start() is given, so a test can take it and hold
  // the monitor back.
  std::shared_ptr<platform::Mutex> watchMutex = platform::CreateMutex(false, kMutexName);
  test::FakePanels panels{clock};
  test::FakeOwner<typename Gen::Model> owner{clock, Gen::kGeneration};
  std::vector<ApiSpec> specs;
  VQPdpWatch<Gen> monitor{clock, test::FakeFactory<Gen>(panels, &specs)};
  test::Stepper stepper{clock, 1};

  Rig(DWORD rows, DWORD cols, const std::vector<Cell>& cells) {
    test::BuildWall(owner.model, rows, cols, cells);
    owner.boost = [this](LONG g, LONG i, LONG ms) { return monitor.pollBoost(g, i, ms); };
  }
  // Runs before any member is destroyed, so the monitor's threads end while the clock, panels and
  // owner they use still exist. Some tests have already called stop() and some never started, so
  // stop() must accept both.
  ~Rig() { monitor.stop(); }

  // Makes a change of mode that wakes the watch and the notify thread, and
  // waits until both have started a new wait: a thread still counted as parked
  // in its old wait would let the stepper move time past its steps.
  void wakeBoth(const std::function<void()>& change) {
    // Read before the change; read afterwards, it could already include the new waits and the loop
    // would wait for two more.
    const std::size_t waits = clock.waits();
    change();
    // The limit is in real time, because virtual time stands still here. The + 2 below fits a rig
    // with one group, which has two threads.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clock.waits() < waits + 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void start(const MonitoringSettings& s = {}) {
    monitor.setMonitoringSettings(s);
    // The 7 comes back as configId in every ApiSpec the factory records.
    ASSERT_EQ(monitor.start(kMutexName, {}, 7, owner), 0);
    // Virtual time stands still until every thread is on the 50 ms grid.
    ASSERT_EQ(platform::WaitForSingleObject(monitor.watchingEvent(), 10000), platform::WAIT_OBJECT_0);
    // Must follow a successful start, since the groups do not exist before it. One group gives two
    // threads to step, four groups give five.
    stepper.setThreads(1 + monitor.groupCount());
  }
  std::vector<std::uint64_t> polls(int address, LONG code = kFirmwareQuery) { return panels.timesOf(address, code); }
};

using Rig1 = Rig<WatchGeneration1>;

TEST(PdpWatch, CellsWithoutAPanelGetNoPortAndAreNeverPolled) {
  // A 16 x 16 grid with one panel: the other cells keep new records (port
  // "COM1", enabled, on no group).
  Rig1 rig(16, 16, {{3, 4, u"COM7", 0, 9}});
  rig.start();
  ASSERT_EQ(rig.monitor.groupCount(), 1);
  ASSERT_EQ(rig.specs.size(), 1u);
  EXPECT_EQ(rig.specs[0].portName.str(), u"COM7");
  ASSERT_EQ(rig.monitor.groupEntries(0).size(), 1u);
  EXPECT_EQ(rig.monitor.groupEntries(0)[0].index, 9);
  rig.monitor.stop();
}

// Groups are numbered in the order their ports first appear, row by row, and port names are
// compared with case, so COM1 and com1 are two groups. The creator number is the row of the first
// panel on the port: COM1 gets 0 although panel 4 sits in row 1, and COM3 gets 1.
TEST(PdpWatch, GroupsFollowThePortsRowByRowAndAreCompleteWhenStartReturns) {
  Rig1 rig(2, 3,
           {{0, 0, u"COM2", 0, 1}, {0, 1, u"COM1", 1, 2}, {0, 2, u"com1", 2, 3},
            {1, 0, u"COM1", 1, 4}, {1, 1, u"COM2", 0, 5, false}, {1, 2, u"COM3", 3, 6}});
  // Stored before the start, so that the check for kStateUnknown below proves that start() resets
  // the records.
  rig.owner.setStoredState(0, 1, kStateOn);
  rig.start();

  ASSERT_EQ(rig.monitor.groupCount(), 4);
  ASSERT_EQ(rig.specs.size(), 4u);
  const char16_t* ports[] = {u"COM2", u"COM1", u"com1", u"COM3"};
  const LONG firstRows[] = {0, 0, 0, 1};
  const std::vector<BYTE> members[] = {{1, 5}, {2, 4}, {3}, {6}};
  for (LONG g = 0; g < 4; ++g) {
    EXPECT_EQ(rig.specs[g].portName.str(), ports[g]);
    EXPECT_EQ(rig.specs[g].creatorNumber, firstRows[g]);
    EXPECT_EQ(rig.specs[g].configId, 7);
    EXPECT_EQ(rig.monitor.groupApi(g)->portName().str(), ports[g]);
    EXPECT_TRUE(rig.monitor.applyIdleEvent(g)->IsSet());
    std::vector<BYTE> indexes;
    for (const WatchEntry& e : rig.monitor.groupEntries(g)) indexes.push_back(e.index);
    EXPECT_EQ(indexes, members[g]) << "group " << g;  // disabled panels are listed too
  }
  EXPECT_EQ(rig.owner.state(0, 1), kStateUnknown);  // every record starts unknown
  EXPECT_EQ(rig.monitor.groupApi(4), nullptr);

  // Made passive first, so that activeMode() can be true below only because of a boost. The
  // stepper never runs in this test, so the countdown still shows its full 60000.
  rig.monitor.setActiveMode(false);
  EXPECT_EQ(rig.monitor.pollBoost(4, 6, 100), E_INVALIDARG);
  EXPECT_EQ(rig.monitor.pollBoost(-1, 6, 100), E_INVALIDARG);
  EXPECT_EQ(rig.monitor.pollBoost(1, 4, 6000), S_OK);
  EXPECT_EQ(rig.monitor.pollBoost(1, 99, 6000), S_OK);  // no such entry: nothing
  EXPECT_TRUE(rig.monitor.activeMode());
  EXPECT_EQ(rig.monitor.deactivationCountdown(), 60000);
  // The delay belongs to one panel: group 1 lists panels 2 and 4, and only the second entry, panel
  // 4, gets the 6000.
  EXPECT_EQ(rig.monitor.groupEntries(1)[1].pollDelay, 6000);
  EXPECT_EQ(rig.monitor.groupEntries(1)[0].pollDelay, 0);

  EXPECT_EQ(rig.monitor.start(kMutexName, {}, 7, rig.owner), 1);  // runs already
  rig.monitor.stop();
  EXPECT_FALSE(rig.monitor.running());
  EXPECT_TRUE(rig.monitor.stoppedEvent().IsSet());
  EXPECT_EQ(rig.monitor.groupApi(0), nullptr);  // the APIs went with the threads
}

// The refusal returns 1, the same value as a start while already running, and leaves no groups
// behind.
TEST(PdpWatch, RefusesToStartWithoutAWatchMutexName) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  EXPECT_EQ(rig.monitor.start(u"", {}, 7, rig.owner), 1);
  EXPECT_FALSE(rig.monitor.running());
  EXPECT_EQ(rig.monitor.groupCount(), 0);
}

TEST(PdpWatch, WaitsForTheWatchMutexBeforeItPolls) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  ASSERT_EQ(platform::WaitForSingleObject(*rig.watchMutex, 0), platform::WAIT_OBJECT_0);  // a previous watch thread
  // Calls the monitor directly, because rig.start() would also wait for watchingEvent while this
  // test still holds the mutex.
  ASSERT_EQ(rig.monitor.start(kMutexName, {}, 7, rig.owner), 0);
  // Time may move only once a thread is parked with a deadline. The 6000 that follow are past the
  // usual first poll at 5000, so the missing poll is due to the mutex.
  ASSERT_TRUE(rig.clock.wait_for_deadline(10000));
  rig.clock.advance(6000);
  EXPECT_TRUE(rig.polls(1).empty());

  ASSERT_TRUE(platform::ReleaseMutex(*rig.watchMutex));
  // Set by hand since rig.start() was not used: one group, so two threads. The run to 12000 then
  // leaves 6000 after the release, more than one active interval.
  rig.stepper.setThreads(2);
  rig.stepper.runTo(12000);
  EXPECT_FALSE(rig.polls(1).empty());
}

TEST(PdpWatch, PollsFastWhileActiveAndSlowOnceTheCountdownRunsOut) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  rig.start();
  rig.stepper.runTo(150000);

  std::vector<std::uint64_t> t = rig.polls(1);
  ASSERT_GE(t.size(), 15u);
  EXPECT_EQ(t[0], 5000u);
  EXPECT_EQ(rig.owner.state(0, 1), kStateOn);
  ASSERT_EQ(rig.owner.events().size(), 1u);
  EXPECT_EQ(rig.owner.events()[0].code, kResultOn);
  EXPECT_EQ(rig.owner.calls("setState").size(), 1u);  // an answer from a panel that is on reports nothing
  // Twelve polls fall in the first 60000, 5000 apart. Gaps around the end of the countdown are
  // left unchecked, as the change of rate falls there; those starting at 80000 or later must be
  // the passive 15000.
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i] <= 60000) {
      EXPECT_EQ(t[i] - t[i - 1], 5000u) << "poll at " << t[i];
    }
    if (t[i - 1] >= 80000) {
      EXPECT_EQ(t[i] - t[i - 1], 15000u) << "poll at " << t[i];
    }
  }
  EXPECT_FALSE(rig.monitor.activeMode());

  // A command makes it active again.
  rig.wakeBoth([&] { rig.monitor.pollBoost(0, 1, 0); });
  rig.stepper.runFor(30000);
  t = rig.polls(1);
  std::vector<std::uint64_t> gaps = Gaps(t);
  // Only the last two gaps are compared, because the one that spans the command mixes both rates.
  ASSERT_GE(gaps.size(), 3u);
  EXPECT_EQ(gaps.back(), 5000u);
  EXPECT_EQ(gaps[gaps.size() - 2], 5000u);
}

TEST(PdpWatch, ThreadsSleepUntilTheirRoundIsDue) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  rig.start();
  // Taken after the start, so waits made while the threads came up are not counted.
  const std::size_t before = rig.clock.waits();
  rig.stepper.runTo(30000);
  EXPECT_EQ(rig.polls(1).size(), 6u);
  // Waking at every 50 ms step would be 1200 waits of the two threads.
  EXPECT_LT(rig.clock.waits() - before, 100u);

  // Passive, then a command: the rate changes at once, not at the end of the long sleep.
  rig.wakeBoth([&] { rig.monitor.setActiveMode(false); });
  rig.stepper.runFor(16000);
  const std::size_t passivePolls = rig.polls(1).size();
  rig.wakeBoth([&] { rig.monitor.pollBoost(0, 1, 0); });
  rig.stepper.runFor(10000);
  // The 10000 after the command hold exactly two active polls. Were the old passive sleep still
  // running, there would be fewer.
  EXPECT_EQ(rig.polls(1).size(), passivePolls + 2);
}

TEST(PdpWatch, ABoostDelaysThePanelsNextPoll) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  rig.start(Rates(5000, 5000));
  rig.monitor.pollBoost(0, 1, 6000);
  rig.stepper.runTo(20000);
  // The delay of 6000 is set at time 0, yet the rounds at 5000 and 10000 are both skipped: the
  // first poll comes at 15000, and the normal rate follows from there.
  EXPECT_EQ(rig.polls(1), (std::vector<std::uint64_t>{15000, 20000}));
}

TEST(PdpWatch, TheFourthFailureMakesAPanelBusyWhichIsPolledAboutOnceAMinute) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  rig.start(Rates(5000, 5000));
  rig.stepper.runTo(5000);
  ASSERT_EQ(rig.owner.state(0, 1), kStateOn);

  // The panel answered at 5000, so the failures fall at 10000, 15000, 20000 and 25000. It has to
  // be on first: an unknown panel would go off at its first failure instead of busy.
  rig.panels.setSilent(1, true);
  rig.stepper.runTo(20000);  // three failures: still on
  EXPECT_EQ(rig.owner.state(0, 1), kStateOn);
  rig.stepper.runTo(25000);  // the fourth
  EXPECT_EQ(rig.owner.state(0, 1), kStateBusy);
  EXPECT_EQ(rig.owner.events().back().code, kResultBusy);

  rig.stepper.runTo(200000);
  std::vector<std::uint64_t> busyPolls;
  for (std::uint64_t at : rig.polls(1))
    if (at > 25000) busyPolls.push_back(at);
  EXPECT_EQ(busyPolls.size(), 3u);
  for (std::uint64_t gap : Gaps(busyPolls)) EXPECT_GE(gap, 60000u);
  EXPECT_EQ(rig.owner.state(0, 1), kStateBusy);

  // One answer brings it back.
  rig.panels.setSilent(1, false);
  rig.stepper.runTo(265000);
  EXPECT_EQ(rig.owner.state(0, 1), kStateOn);
  EXPECT_EQ(rig.owner.events().back().code, kResultOn);
}

TEST(PdpWatch, OffAndDisabledPanelsAreNeverPolled) {
  Rig1 rig(1, 3, {{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2, false}, {0, 2, u"COM1", 0, 3}});
  rig.panels.setSilent(1, true);
  rig.start(Rates(5000, 5000));
  rig.stepper.runTo(60000);

  // Unknown and failing its first poll: off at once, and left alone after.
  EXPECT_EQ(rig.polls(1).size(), 1u);
  EXPECT_EQ(rig.owner.state(0, 1), kStateOff);
  EXPECT_TRUE(rig.polls(2).empty());
  // Panel 3 shares the port with the off and the disabled panel and still gets all its polls:
  // 60000 / 5000 = 12.
  EXPECT_EQ(rig.polls(3).size(), 12u);
  ASSERT_EQ(rig.owner.events().size(), 2u);
  EXPECT_EQ(rig.owner.events()[0].code, kResultOff);
  EXPECT_EQ(rig.owner.events()[1].code, kResultOn);
}

TEST(PdpWatch, GroupsArePolledByTheirOwnThreadsInListOrder) {
  Rig1 rig(2, 2, {{0, 0, u"COM2", 0, 4}, {0, 1, u"COM1", 1, 3}, {1, 0, u"COM2", 0, 2}, {1, 1, u"COM1", 1, 1}});
  rig.start(Rates(5000, 5000));
  rig.stepper.runTo(5000);
  std::map<std::u16string, std::vector<int>> order;
  // Sorted by port because the frames of the two threads may interleave; only the order within a
  // port is fixed. It follows the wall's rows, not the panel numbers, hence 4 before 2.
  for (const test::SentFrame& f : rig.panels.frames()) order[f.port].push_back(f.address);
  EXPECT_EQ(order[u"COM2"], (std::vector<int>{4, 2}));
  EXPECT_EQ(order[u"COM1"], (std::vector<int>{3, 1}));
}

TEST(PdpWatch, GenerationTwoStandbyTurnsThePanelOff) {
  Rig<WatchGeneration2> rig(1, 2, {{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}});
  rig.panels.setPowerStatus(2, 0);
  rig.start(Rates(5000, 5000));
  rig.stepper.runTo(15000);
  EXPECT_EQ(rig.owner.state(0, 1), kStateOn);
  EXPECT_EQ(rig.owner.state(0, 2), kStateOff);
  // Panel 1 is polled at 5000, 10000 and 15000. Panel 2 answers its first poll with power status
  // 0, is reported with kRequestStandby and, being off, is not polled again.
  EXPECT_EQ(rig.polls(1, kPanelStatusQuery).size(), 3u);
  EXPECT_EQ(rig.polls(2, kPanelStatusQuery).size(), 1u);
  ASSERT_EQ(rig.owner.calls("setState").size(), 2u);
  EXPECT_EQ(rig.owner.calls("setState")[1].value, kRequestStandby);
}

TEST(PdpWatch, GenerationThreeFramesEveryPollWithTheTransmitter) {
  Rig<WatchGeneration3> rig(1, 2, {{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}});
  rig.start(Rates(5000, 5000));
  rig.stepper.runTo(5000);
  std::vector<std::pair<int, LONG>> seen;
  for (const test::SentFrame& f : rig.panels.frames()) seen.emplace_back(f.address, f.code);
  // Compared as a whole, so an extra, missing or reordered frame fails. Each panel's transmitter
  // is off again before the next one's is switched on.
  const std::vector<std::pair<int, LONG>> expected = {
      {1, kTransmitterOff}, {2, kTransmitterOff},                      // before polling starts
      {1, kTransmitterOn},  {1, kStatusBlockQuery}, {1, kTransmitterOff},  // one poll each
      {2, kTransmitterOn},  {2, kStatusBlockQuery}, {2, kTransmitterOff}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(rig.owner.state(0, 1), kStateOn);
  EXPECT_EQ(rig.owner.state(0, 2), kStateOn);
}

TEST(PdpWatch, AntiBurnWalksTheSquareEdge) {
  AntiBurnWalk w;
  std::vector<std::pair<LONG, LONG>> path;
  // Three diagonal steps lead from the centre to the corner (3, -3), and 24 more go once round the
  // square, 6 to a side. So path[26] equals path[2], and the last two steps show the second lap
  // beginning like the first.
  for (int i = 0; i < 29; ++i) {
    w.advance();
    path.emplace_back(w.shiftX, w.shiftY);
  }
  EXPECT_EQ(path[0], std::make_pair(1, -1));
  EXPECT_EQ(path[2], std::make_pair(3, -3));
  EXPECT_EQ(path[3], std::make_pair(3, -2));
  EXPECT_EQ(path[8], std::make_pair(3, 3));
  EXPECT_EQ(path[14], std::make_pair(-3, 3));
  EXPECT_EQ(path[20], std::make_pair(-3, -3));
  EXPECT_EQ(path[26], std::make_pair(3, -3));
  EXPECT_EQ(path[27], std::make_pair(3, -2));
  // Starts at 3 because the first three steps move both axes at once; from the corner on, each
  // step moves one axis by 1.
  for (std::size_t i = 3; i < path.size(); ++i) {
    EXPECT_EQ(std::abs(path[i].first - path[i - 1].first) + std::abs(path[i].second - path[i - 1].second), 1);
    EXPECT_LE(std::max(std::abs(path[i].first), std::abs(path[i].second)), 3);
  }
}

TEST(PdpWatch, AntiBurnWaitsTwoMinutesThenShiftsEveryPanelThatIsNotOff) {
  Rig1 rig(1, 2, {{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}});
  rig.panels.setSilent(2, true);  // goes off at its first poll
  rig.monitor.setAntiBurn(true, 1000);
  rig.start(Rates(5000, 5000));
  // The last 50 ms step before the two minutes are over.
  rig.stepper.runTo(119950);
  EXPECT_TRUE(rig.owner.calls("getTrackingManual").empty());
  EXPECT_TRUE(rig.owner.calls("setTrackingManual 77").empty());

  rig.stepper.runTo(120000);
  ASSERT_EQ(rig.owner.calls("getTrackingManual").size(), 1u);
  ASSERT_EQ(rig.owner.calls("setTrackingManual 77").size(), 1u);
  // The record's PixelStart -31 and LineStart 1 move by the first step (1, -1).
  EXPECT_EQ(rig.owner.calls("setTrackingManual 77")[0].value, -30);
  EXPECT_EQ(rig.owner.calls("setTrackingManual 76")[0].value, 0);
  EXPECT_EQ(rig.owner.calls("setTrackingManual 77")[0].index, 1);
  // Then the API gets the record's new value plus the step once more.
  std::vector<std::pair<LONG, int>> sent;
  // The frame carries the value raised by 127, so -29 travels as 98 and -1 as 126.
  for (const test::SentFrame& f : rig.panels.frames())
    if (f.code == 77 || f.code == 76) sent.emplace_back(f.code, f.values.at(0) - 127);
  EXPECT_EQ(sent, (std::vector<std::pair<LONG, int>>{{77, -29}, {76, -1}}));

  rig.stepper.runTo(200000);
  const AntiBurnWalk w = rig.monitor.antiBurnWalk();
  const std::size_t shifts = rig.owner.calls("setTrackingManual 77").size();
  EXPECT_GE(shifts, 15u);
  EXPECT_EQ(rig.owner.calls("getTrackingManual").size(), 1u);  // read once, then known
  signed char pixel = 0, line = 0;
  rig.owner.withModel([&](_PanelsInfo1& m) {
    pixel = m.FindPanel(0, 1)->tracking[3];
    line = m.FindPanel(0, 1)->tracking[2];
  });
  // The record holds the starting value plus the walk's current position, not a growing sum. With
  // shifts within 3, the pixel value stays between -34 and -28 and the line value between -2 and
  // 4.
  EXPECT_EQ(pixel, -31 + w.shiftX);
  EXPECT_EQ(line, 1 + w.shiftY);
  for (const auto& c : rig.owner.calls("setTrackingManual 77")) EXPECT_EQ(c.index, 1) << "the off panel was shifted";
}

TEST(PdpWatch, AnInitialisingPanelGivesUpTheShiftRound) {
  Rig1 rig(1, 1, {{0, 0, u"COM1", 0, 1}});
  rig.monitor.setAntiBurn(true, 1000);
  rig.start(Rates(5000, 5000));
  // The delay reaches far beyond the 140000 run, so no answer can switch the panel on.
  rig.monitor.pollBoost(0, 1, 1000000);  // not polled, so it stays as set
  // Stored after the start, which sets every record to unknown. The run then goes 20000 past the
  // two minutes, so shifts would have been due.
  rig.owner.setStoredState(0, 1, kStateInitialising);
  rig.stepper.runTo(140000);
  EXPECT_TRUE(rig.owner.calls("getTrackingManual").empty());
  EXPECT_TRUE(rig.owner.calls("setTrackingManual 77").empty());
}

}  // namespace
}  // namespace control

namespace control {
namespace {

TEST(PdpWatch3, ReadsItsDelayBetweenCommandsAndWritesItBack) {
  vwtest::TempMachineRoot machine;
  CCLRegMan store(u"Company", u"Product", u"2.0", u"WallCtlService");
  VQPdpWatch3 fresh(store);
  EXPECT_EQ(fresh.delayBetweenCommands(), 50u);
  // Read with a default of 0, so a result of 50 shows that the constructor stored its own default.
  // The key's spelling is part of the stored name and has to match exactly.
  EXPECT_EQ(store.GetCUParameter(u"Configuration", u"Delay beetween commands", DWORD{0}), 50u);

  store.SetCUParameter(u"Configuration", u"Delay beetween commands", DWORD{20});
  // A new object, since the test is about what the constructor picks up from the store.
  VQPdpWatch3 configured(store);
  EXPECT_EQ(configured.delayBetweenCommands(), 20u);
}

}  // namespace
}  // namespace control
