// Two processes: the test is a client of wallsvc, which activation starts as
// a local server on the test's private machine root.  The wall is 2 x 2
// generation-3 panels on two simulated serial lines (pseudo-terminals).
#include <gtest/gtest.h>

#include "../com/tests/com_test_util.h"
#include "service_module.h"
#include "vcore/eventmap.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;

// Another client: gpiwatch holding a GPI object of the service.
class OtherClient : public PipedChild {
 public:
  explicit OtherClient(const std::vector<std::string>& args = {"--watch"}) : PipedChild("gpiwatch", args) {
    EXPECT_TRUE(started());
  }
};

class WallService : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    ASSERT_EQ(RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  }

  // A configuration left open would keep the server running.
  void TearDown() override {
    if (manager && id) manager->closeConfig(id);
  }

  // A new configuration on the service (started on demand); its id is kept
  // for the tear-down.
  void addConfiguration(CComPtr<IVXPdpControl3>& control) {
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
  }

  SimulatedLines lines{2, 3, 2};  // line 0 the left column, line 1 the right one
  CComPtr<IVQConfMan3> manager;
  LONG id = 0;
};

bool Has(const RecordingSink& sink, const std::string& event) {
  for (const auto& e : sink.events())
    if (e == event) return true;
  return false;
}

TEST_F(WallService, ClientsDriveASimulatedWallOverTheLocalSocketAndTcp) {
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(addConfiguration(control));
  CComPtr<RecordingSink> sink;
  sink.Attach(new RecordingSink());
  ASSERT_NE(Advise(control, _IVXPdpControl3Events::iid, sink), 0u);

  ASSERT_EQ(control->loadConfiguration(WallXml(2, 2, lines.devices())), S_OK);
  EXPECT_TRUE(Eventually([&] { return Has(*sink, "18"); }));
  LONG rows = 0, cols = 0;
  ASSERT_EQ(control->getMapSize(&rows, &cols), S_OK);
  EXPECT_EQ(rows * 10 + cols, 22);

  // The power command reaches the panel behind line 1, address 2.
  ASSERT_EQ(control->setPower(1, 2, 0), S_OK);
  EXPECT_TRUE(Eventually([&] { return !lines.sim(1).panel(2).power; }));
  EXPECT_TRUE(lines.sim(0).panel(2).power);
  ASSERT_EQ(control->setPower(1, 2, 1), S_OK);
  EXPECT_TRUE(Eventually([&] { return lines.sim(1).panel(2).power; }));

  // From any state, requests 1, 0 and 2 end "on" and report it.
  sink->clear();
  for (LONG request : {1, 0, 2}) {
    HRESULT hr = control->setState(1, 2, request);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
  }
  EXPECT_TRUE(Eventually([&] { return Has(*sink, "12 i4:1 i4:2 ui1:1"); }));

  // Over TCP the same server lists the same configuration.
  COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  ::setenv("VW_COM_LOOPBACK_TCP", "1", 1);  // this machine's name over TCP all the same
  ASSERT_EQ(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi), S_OK);
  ::unsetenv("VW_COM_LOOPBACK_TCP");
  CComPtr<IVQConfMan3> overTcp;
  overTcp.Attach(static_cast<IVQConfMan3*>(qi.pItf));
  LONG count = 0;
  ASSERT_EQ(overTcp->getConfigCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  CComPtr<IVXPdpControl3> sameWall;
  ASSERT_EQ(overTcp->connectToConfig(id, &sameWall), S_OK);
  ASSERT_EQ(sameWall->getMapSize(&rows, &cols), S_OK);
  EXPECT_EQ(rows * 10 + cols, 22);

  // A client that is killed leaves the service serving the others.
  {
    OtherClient other;
    ASSERT_EQ(other.readLine(), "ready");
    other.kill();
  }
  ASSERT_EQ(control->setPower(0, 1, 0), S_OK);
  EXPECT_TRUE(Eventually([&] { return !lines.sim(0).panel(1).power; }));
  ASSERT_EQ(overTcp->getConfigCount(&count), S_OK);
  EXPECT_EQ(count, 1);

  sink->clear();
  ASSERT_EQ(manager->closeConfig(std::exchange(id, 0)), S_OK);
  EXPECT_TRUE(Eventually([&] { return Has(*sink, "23"); }));
  EXPECT_EQ(sameWall->getMapSize(&rows, &cols), RPC_E_DISCONNECTED);
}

// The GPI map of one rule: event 1 (GPI 2) going on turns the wall off.
CComBSTR WallOffOnPin1() {
  CEventMap map;
  map.setGPIEventRange(1, 4, 1);
  map.addEventParam(CComBSTR(u"Off"));
  map.addEventParam(CComBSTR(u"On"));
  map.addAction(CComBSTR(u"Turn videowall"));
  map.addActionParam(CComBSTR(u"On"));
  map.addActionParam(CComBSTR(u"Off"));
  map.addEventAction(1, 1, 0, 1);
  CComBSTR text;
  map.saveToString(text);
  return text;
}

// The pin watcher in another process reaches the GPI class through
// IGpiNotify (not its default interface): the pin event switches the
// panels, and the pin's description comes back.
TEST_F(WallService, APinEventThroughIGpiNotifyFromAnotherProcessReachesThePanels) {
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(addConfiguration(control));
  ASSERT_EQ(control->loadConfiguration(WallXml(2, 2, lines.devices())), S_OK);
  ASSERT_EQ(control->setGpiEventMap(WallOffOnPin1()), S_OK);
  auto powered = [&](bool on) {
    for (int line = 0; line < 2; ++line)
      for (int address = 1; address <= 2; ++address)
        if (lines.sim(line).panel(address).power != on) return false;
    return true;
  };
  ASSERT_TRUE(powered(true));

  {
    OtherClient describe({"--describe", "1"});
    EXPECT_EQ(describe.readLine(), "on:");
    EXPECT_EQ(describe.readLine(), "Turn videowall( Off )\r");
    EXPECT_EQ(describe.readLine(), "off:");
  }
  OtherClient watcher;
  ASSERT_EQ(watcher.readLine(), "ready");
  ASSERT_TRUE(watcher.write("1 1\n"));
  EXPECT_EQ(watcher.readLine(), "pin 1 state 1: 0x00000000");
  EXPECT_TRUE(Eventually([&] { return powered(false); }));
}

}  // namespace
}  // namespace wallsvc::test
