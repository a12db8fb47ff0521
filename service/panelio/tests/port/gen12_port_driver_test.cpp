// The port thread and watchdog of generations 1 and 2.
#include <future>

#include <gtest/gtest.h>

#include "panelio/queue_manager.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

using namespace panelio;

namespace {

PanelFrame frameOf(const std::string& s) {
  PanelFrame f;
  f.assign(reinterpret_cast<const BYTE*>(s.data()), s.size());
  return f;
}
std::string text(const PanelFrame& f) { return std::string(reinterpret_cast<const char*>(f.data), f.length); }

}  // namespace

TEST(Gen12PortDriver, PortThreadServesSendersOverATerminal) {
  auto sim = std::make_shared<panelsim::PanelSimulator>(1, std::vector<int>{7});
  panelsim::PtyPanelLine line(sim);
  ASSERT_TRUE(line.start());
  PortOptions o;
  o.portName = CString(platform::utf8_to_utf16(line.devicePath()));
  Gen12PortDriver driver(o);
  driver.start();
  ASSERT_TRUE(driver.waitReady(10000));
  auto manager = driver.manager();
  ASSERT_TRUE(manager);
  auto power = std::make_shared<PortCommand>(frameOf("\r6;4=07526>\r"), 1);
  auto firmware = std::make_shared<PortCommand>(frameOf("6;4=07524=\r"), 2);
  manager->push(power);
  manager->push(firmware);
  ASSERT_TRUE(firmware->wait(10000));
  EXPECT_TRUE(power->completed());
  EXPECT_EQ(text(firmware->frame()), "\r6;4>07524=010002030405\r");
  EXPECT_EQ(sim->frames(), (std::vector<std::string>{"\r6;4=07526>\r", "6;4=07524=\r"}));
  driver.stop();
  EXPECT_FALSE(driver.ready());
  EXPECT_FALSE(driver.manager());
}

TEST(Gen12PortDriver, PortThatCannotOpenIsReported) {
  std::promise<CString> reported;
  PortOptions o;
  o.portName = CString(u"COM97");
  o.onPortFailure = [&](const CString& name) { reported.set_value(name); };
  Gen12PortDriver driver(o);
  driver.start();
  auto name = reported.get_future();
  ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(name.get(), CString(u"COM97"));
  EXPECT_FALSE(driver.ready());
  EXPECT_FALSE(driver.manager());
  driver.stop();
}
