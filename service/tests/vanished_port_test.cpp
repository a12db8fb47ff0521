// Generation-3 lines that fail their panels while wallsvc serves them, with
// two clients (one over the local socket, one over TCP) on one configuration:
// - a line whose device vanishes: the failure is reported to the clients
//   once, later commands to that port fail at once with 1, and the other
//   port and another client are not held up;
// - a line whose panel is silent, with a response time-out longer than the
//   callers' deadline: the service tells each caller that it works on its
//   call while the call waits on the line, so the call ends with the line's
//   own answer, not RPC_E_TIMEOUT; so does another client's call queued
//   behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "../../platform/tests/com/testobj.h"  // CallDeadline
#include "../com/tests/com_test_util.h"
#include "platform/text.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;

constexpr LONG kNever = 0x7FFFFFFF;  // no polling round while the test runs
// How long a generation-3 command to a port without a port object waits at
// most; a call that would stall on the dead port takes over ten times that.
constexpr auto kCommandTimeout = std::chrono::milliseconds(6000);
constexpr LONG kLongResponseMs = 10000;  // the longest the service accepts

// The result of `call`, made on a thread of its own, or E_PENDING when it has
// not returned within the command time-out.
template <class Call>
HRESULT WithinCommandTimeout(Call call) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(kCommandTimeout) != std::future_status::ready) {
    result.wait();  // the call still ends by itself; the test fails anyway
    return E_PENDING;
  }
  return result.get();
}

// A configuration of the service over simulated lines, without polling
// rounds, with the lines' response time-out `responseMs`, every panel on,
// its events recorded; and a second client of it over TCP.
class FailingLines : public testing::Test {
 protected:
  // `silent`: the panels of the first line send nothing at all.
  void Open(SimulatedLines& lines, DWORD cols, LONG responseMs, bool silent) {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    DWORD tcp = 0;
    ASSERT_EQ(RegisterWallService(&tcp), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    if (silent) {
      panelsim::Knobs mute;
      mute.noAnswer = true;
      lines.sim(0).setKnobs(mute);
    }
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
    sink.Attach(new RecordingSink());
    ASSERT_NE(Advise(control, _IVXPdpControl3Events::iid, sink), 0u);
    ASSERT_EQ(control->setMonitoringSettings(kNever, kNever, 1, 3, 60), S_OK);
    ASSERT_EQ(control->setPortSettings(responseMs, 15, 1000), S_OK);
    ASSERT_EQ(control->loadConfiguration(WallXml(1, cols, lines.devices())), S_OK);
    for (LONG group = 0; group < LONG(cols); ++group) ASSERT_EQ(control->setState(group, 1, 2), S_OK);
    // A second client, over TCP.
    COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
    MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
    ASSERT_EQ(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi), S_OK);
    otherManager.Attach(static_cast<IVQConfMan3*>(qi.pItf));
    ASSERT_EQ(otherManager->connectToConfig(id, &other), S_OK);
  }
  void TearDown() override {
    if (manager && id) EXPECT_EQ(manager->closeConfig(id), S_OK);
  }

  CComPtr<IVQConfMan3> manager, otherManager;
  CComPtr<IVXPdpControl3> control, other;
  CComPtr<RecordingSink> sink;
  LONG id = 0;
};

class VanishedPort : public FailingLines {};
class SlowLine : public FailingLines {};

TEST_F(VanishedPort, FailsItsCommandsAtOnceAndHoldsUpNobodyElse) {
  SimulatedLines lines(2, 3, 1);  // group 0 on line 0, group 1 on line 1, panel 1 on each
  ASSERT_NO_FATAL_FAILURE(Open(lines, 2, kLongResponseMs, false));
  if (IsSkipped()) return;
  for (int line : {0, 1}) ASSERT_TRUE(lines.sim(line).waitForFrames(1, 20000));  // both ports open

  const std::string failure = "20 bstr:" + lines.devices()[0];
  auto failures = [&] {
    auto events = sink->events();
    return std::count(events.begin(), events.end(), failure);
  };
  lines.line(0).vanish();
  ASSERT_TRUE(Eventually([&] { return failures() > 0; }));

  for (int round = 0; round < 2; ++round) {
    // The command to the dead port and the other client's calls run side by side.
    auto dead = std::async(std::launch::async, [&] { return WithinCommandTimeout([&] { return control->setPower(0, 1, 0); }); });
    LONG rows = 0, cols = 0;
    EXPECT_EQ(WithinCommandTimeout([&] { return other->getMapSize(&rows, &cols); }), S_OK);
    EXPECT_EQ(rows * 10 + cols, 12);
    EXPECT_EQ(WithinCommandTimeout([&] { return other->setPower(1, 1, round); }), S_OK);
    EXPECT_EQ(dead.get(), S_FALSE);
    EXPECT_EQ(WithinCommandTimeout([&] { return control->setTrackingManual(0, 1, 77, 5); }), S_FALSE);
  }
  EXPECT_TRUE(Eventually([&] { return lines.sim(1).panel(1).power; }));
  EXPECT_EQ(failures(), 1);
}

// A query of a panel that is on waits on the line for its answer, which
// never comes: 8 s of the line's response time-out, four times the callers'
// deadline of 2 s.  The other client's query of the same panel waits behind
// it on the line.
TEST_F(SlowLine, QueriesWaitingOnASilentPanelOutlastTheirCallersDeadline) {
  SimulatedLines lines(1, 3, 1);
  ASSERT_NO_FATAL_FAILURE(Open(lines, 1, 8000, true));
  if (IsSkipped()) return;
  HRESULT first = E_PENDING, behind = E_PENDING;
  {
    comtest::CallDeadline deadline(2000);
    auto query = [](IVXPdpControl3* c) {
      CComVariant tracking;
      return c->getTrackingManual(0, 1, &tracking);
    };
    auto waiting = std::async(std::launch::async, [&] { return query(control); });
    ASSERT_TRUE(lines.sim(0).waitForFrames(1, 20000));  // the first query is on the line
    behind = query(other);
    first = waiting.get();
  }
  EXPECT_EQ(first, S_FALSE);  // the panel did not answer
  EXPECT_EQ(behind, S_FALSE);
}

}  // namespace
}  // namespace wallsvc::test
