// wallsvc killed while a client is attached: the call it was serving fails
// with RPC_S_CALL_FAILED, later calls on the client's proxies fail with
// RPC_S_SERVER_UNAVAILABLE, and a new activation starts a new service that
// drives the same line.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "../com/tests/com_test_util.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;

constexpr LONG kNever = 0x7FFFFFFF;  // no polling round while the test runs

// A loaded 1 x 1 wall on `lines`, its panel answering after `responseMs` at most.
HRESULT LoadWall(IVQConfMan3* manager, SimulatedLines& lines, CComPtr<IVXPdpControl3>& control, LONG& id) {
  HRESULT hr = manager->addConfig(&control);
  if (SUCCEEDED(hr)) hr = control->getID(&id);
  if (SUCCEEDED(hr)) hr = control->setMonitoringSettings(kNever, kNever, 1, 3, 60);
  if (SUCCEEDED(hr)) hr = control->setPortSettings(10000, 15, 1000);  // a mute panel keeps a call running
  if (SUCCEEDED(hr)) hr = control->loadConfiguration(WallXml(1, 1, lines.devices()));
  if (SUCCEEDED(hr)) hr = control->setState(0, 1, 2);  // on: commands go to panels that are
  return hr;
}

TEST(ServiceKilled, ClientsSeeConnectionErrorsAndANewActivationWorks) {
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  ASSERT_EQ(RegisterWallService(), S_OK);
  SimulatedLines lines(1, 3, 1);
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";

  // The panel is mute from the start.  (Muted only after the monitor's start
  // command had arrived, its echo could still be on its way and complete the
  // command below, mode 1 taking the first answer, before the kill.)
  panelsim::Knobs mute;
  mute.noAnswer = true;
  lines.sim(0).setKnobs(mute);
  CComPtr<IVQConfMan3> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            S_OK);
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  ASSERT_EQ(LoadWall(manager, lines, control, id), S_OK);
  const pid_t service = FindServicePid();
  ASSERT_GT(service, 0);

  // A command to a panel that stays mute runs in the service until it is killed.
  ASSERT_TRUE(lines.sim(0).waitForFrames(1, 20000));  // the monitor's start command
  lines.sim(0).clearFrames();
  auto inFlight = std::async(std::launch::async, [&] { return control->setTrackingManual(0, 1, 77, 5); });
  ASSERT_TRUE(lines.sim(0).waitForFrames(1, 20000));
  ASSERT_EQ(::kill(service, SIGKILL), 0);

  EXPECT_EQ(inFlight.get(), RPC_S_CALL_FAILED_HR);
  LONG count = 0;
  EXPECT_EQ(manager->getConfigCount(&count), RPC_S_SERVER_UNAVAILABLE_HR);
  EXPECT_EQ(control->getID(&id), RPC_S_SERVER_UNAVAILABLE_HR);
  control.Release();
  manager.Release();

  // Reconnecting starts a new service, which drives the line again.
  lines.sim(0).setKnobs({});
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            S_OK);
  ASSERT_EQ(manager->getConfigCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(LoadWall(manager, lines, control, id), S_OK);
  const pid_t restarted = FindServicePid();
  EXPECT_GT(restarted, 0);
  EXPECT_NE(restarted, service);
  EXPECT_EQ(control->setTrackingManual(0, 1, 77, 5), S_OK);
  EXPECT_EQ(manager->closeConfig(id), S_OK);  // the new service may end when idle
}

}  // namespace
}  // namespace wallsvc::test
