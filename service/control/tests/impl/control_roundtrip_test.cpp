// Each generation's control object over a real serial port to the panel
// simulator on a pseudo-terminal: a configuration loaded and saved gives the
// same text, commands reach the panels and their answers come back.
#include <gtest/gtest.h>

#include "control_rig.h"

namespace control {
namespace {

template <class T>
class ControlRoundTrip : public testing::Test {};

struct Gen1 : std::integral_constant<int, 1> {};
struct Gen2 : std::integral_constant<int, 2> {};
struct Gen3 : std::integral_constant<int, 3> {};
using Generations = testing::Types<Gen1, Gen2, Gen3>;
TYPED_TEST_SUITE(ControlRoundTrip, Generations);

TYPED_TEST(ControlRoundTrip, LoadSaveAndCommandsOverTheLine) {
  constexpr int G = TypeParam::value;
  using Impl = typename test::Generation<G>::Impl;
  using Model = typename test::Generation<G>::Model;

  auto sim = std::make_shared<panelsim::PanelSimulator>(G, std::vector<int>{1, 2});
  panelsim::PtyPanelLine line(sim);
  if (!line.start()) GTEST_SKIP() << "no pseudo-terminal";
  const std::u16string port = platform::utf8_to_utf16(line.devicePath());

  Model wall;
  test::BuildWall(wall, 1, 2, {{0, 0, port.c_str(), 0, 1}, {0, 1, port.c_str(), 0, 2}});
  wall.name = CComBSTR(u"Lobby");
  wall.description = CComBSTR(u"two panels");
  wall.GetPanel(0, 1)->pattern = 5;
  wall.GetPanel(0, 1)->tracking[1] = -3;
  std::u16string text;
  wall.AppendMapXml(text);

  CCLRegMan store = test::TestStore();
  typename Impl::Environment env;
  env.store = &store;
  auto impl = std::make_unique<Impl>(env, nullptr);
  ASSERT_EQ(impl->setPortSettings(500, 20, 500), S_OK);
  ASSERT_EQ(impl->loadConfiguration(text), S_OK);
  CComBSTR saved;
  ASSERT_EQ(impl->saveConfiguration(saved), S_OK);
  EXPECT_EQ(saved.view(), text);
  CComBSTR name, descr, date;
  impl->getConfigInfo(name, descr, date);
  EXPECT_EQ(name, u"Lobby");
  EXPECT_EQ(descr, u"two panels");

  ASSERT_EQ(impl->setState(0, 2, kRequestAnswered), S_OK);
  ASSERT_EQ(impl->TestPattern(0, 2, 6), S_OK);
  // The command is written without awaiting an answer: wait until the panel
  // has taken it.
  for (int i = 0; i < 50 && sim->panel(2).testPattern != 6; ++i) sim->waitForFrames(sim->frames().size() + 1, 100);
  EXPECT_EQ(sim->panel(2).testPattern, 6);
  std::vector<BYTE> tracking;
  ASSERT_EQ(impl->getTrackingManual(0, 2, tracking), S_OK);
  EXPECT_EQ(tracking, std::vector<BYTE>(4, 0));  // the simulated panel's tracking is all 0

  // What was saved after the command loads into a second object unchanged.
  ASSERT_EQ(impl->saveConfiguration(saved), S_OK);
  EXPECT_NE(saved.view(), text);
  impl.reset();
  auto second = std::make_unique<Impl>(env, nullptr);
  ASSERT_EQ(second->loadConfiguration(saved.view()), S_OK);
  CComBSTR again;
  second->saveConfiguration(again);
  EXPECT_EQ(again, saved);
}

}  // namespace
}  // namespace control

namespace control {
namespace {

TEST(ControlPorts, QueryComPortsListsThePortsOfThePortTable) {
  auto sim = std::make_shared<panelsim::PanelSimulator>(1, std::vector<int>{1});
  panelsim::PtyPanelLine line(sim);
  if (!line.start()) GTEST_SKIP() << "no pseudo-terminal";
  if (line.registerPort(u"COM7") != 0) GTEST_SKIP() << "the port table cannot be written here";
  CCLRegMan store = test::TestStore();
  CVQControlImplementation1::Environment env;
  env.store = &store;
  CVQControlImplementation1 impl(env, nullptr);
  std::vector<CComBSTR> ports;
  ASSERT_EQ(impl.queryComPorts(ports), S_OK);
  EXPECT_NE(std::find(ports.begin(), ports.end(), CComBSTR(u"COM7")), ports.end());
}

}  // namespace
}  // namespace control
