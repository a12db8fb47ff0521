// A generation-3 line whose device vanishes while wallsvc serves it: the
// failure is reported to the clients once, later commands to that port fail
// at once with 1, and the other port and another client are not held up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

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
constexpr LONG kLongResponseMs = 30000;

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

TEST(VanishedPort, FailsItsCommandsAtOnceAndHoldsUpNobodyElse) {
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  DWORD tcp = 0;
  ASSERT_EQ(RegisterWallService(&tcp), S_OK);
  SimulatedLines lines(2, 3, 1);  // group 0 on line 0, group 1 on line 1, panel 1 on each
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";

  CComPtr<IVQConfMan3> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            S_OK);
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  ASSERT_EQ(manager->addConfig(&control), S_OK);
  ASSERT_EQ(control->getID(&id), S_OK);
  CComPtr<RecordingSink> sink;
  sink.Attach(new RecordingSink());
  ASSERT_NE(Advise(control, _IVXPdpControl3Events::iid, sink), 0u);
  ASSERT_EQ(control->setMonitoringSettings(kNever, kNever, 1, 3, 60), S_OK);
  ASSERT_EQ(control->setPortSettings(kLongResponseMs, 15, 1000), S_OK);
  ASSERT_EQ(control->loadConfiguration(WallXml(1, 2, lines.devices())), S_OK);
  for (LONG group : {0, 1}) ASSERT_EQ(control->setState(group, 1, 2), S_OK);
  for (int line : {0, 1}) ASSERT_TRUE(lines.sim(line).waitForFrames(1, 20000));  // both ports open

  // A second client, over TCP.
  COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  ASSERT_EQ(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi), S_OK);
  CComPtr<IVQConfMan3> otherManager;
  otherManager.Attach(static_cast<IVQConfMan3*>(qi.pItf));
  CComPtr<IVXPdpControl3> other;
  ASSERT_EQ(otherManager->connectToConfig(id, &other), S_OK);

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

  ASSERT_EQ(manager->closeConfig(id), S_OK);
}

}  // namespace
}  // namespace wallsvc::test
