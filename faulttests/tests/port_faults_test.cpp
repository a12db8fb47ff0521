// Ports under failure: a device that vanishes while a command waits for its
// answer, and panels that send garbage.  Two ports run side by side: the
// failure of one is reported with its name and never stops the other.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "panelio/pdp_port3.h"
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

// Generation 3: tracking query of panel 5 and its answer after the echo.
const std::string kGen3Query = "\n\r6;4=055241\r";
const std::string kGen3Answer = "6;4>0552417?7?7?7?\r";
// Generations 1/2: firmware query of panel 7 and its answer.
const std::string kGen12Query = "6;4=07524=\r";
const std::string kGen12Answer = "\r6;4>07524=010002030405\r";

// Simulated panels on a terminal, with the port options that reach them and
// a record of the port failures reported for them.
struct Line {
  std::shared_ptr<panelsim::PanelSimulator> sim;
  panelsim::PtyPanelLine pty;
  std::promise<CString> failure;
  bool started;
  Line(int generation, int address)
      : sim(std::make_shared<panelsim::PanelSimulator>(generation, std::vector<int>{address})),
        pty(sim),
        started(pty.start()) {}
  PortOptions options(DWORD responseTimeout = 1000) {
    PortOptions o;
    o.portName = CString(platform::utf8_to_utf16(pty.devicePath()));
    o.responseTimeout = responseTimeout;
    o.onPortFailure = [this](const CString& name) { failure.set_value(name); };
    return o;
  }
  // Waits up to 10 s for the failure report; its port name, empty when none came.
  CString reportedFailure() {
    auto f = failure.get_future();
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : CString();
  }
};

std::shared_ptr<PdpPort3> openedPort(const Gen3PortDriver& driver) {
  std::shared_ptr<PdpPort3> port;
  for (int i = 0; i < 1000 && !(port = driver.port()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return port;
}

// Queues a command on a generation-3 port and waits (bounded) for it.
std::shared_ptr<PortCommand> send3(PdpPort3& port, const std::string& frame, LONG mode) {
  auto cmd = std::make_shared<PortCommand>(frameOf(frame), mode, CString(u"t"));
  port.enqueue(cmd);
  cmd->wait(10000);
  return cmd;
}

std::shared_ptr<PortCommand> send12(Gen12PortDriver& driver, const std::string& frame, LONG mode,
                                    DWORD wait_ms = 10000) {
  auto cmd = std::make_shared<PortCommand>(frameOf(frame), mode);
  if (auto manager = driver.manager()) {
    manager->push(cmd);
    cmd->wait(wait_ms);
  }
  return cmd;
}

}  // namespace

TEST(PortFaults, Gen3DeviceVanishingMidCommandFailsOnlyItsPort) {
  Line a(3, 5), b(3, 5);
  ASSERT_TRUE(a.started && b.started);
  a.sim->setKnobs([] { panelsim::Knobs k; k.noAnswer = true; return k; }());
  Gen3PortDriver driverA(a.options(2000)), driverB(b.options());
  ASSERT_TRUE(driverA.start() && driverB.start());
  auto portA = openedPort(driverA), portB = openedPort(driverB);
  ASSERT_TRUE(portA && portB);

  // The command on A is written and waits for an answer when the device goes.
  auto pending = std::make_shared<PortCommand>(frameOf(kGen3Query), 4, CString(u"a"));
  portA->enqueue(pending);
  ASSERT_TRUE(a.sim->waitForFrames(1, 10000));
  a.pty.vanish();

  EXPECT_EQ(a.reportedFailure(), CString(platform::utf8_to_utf16(a.pty.devicePath())));
  ASSERT_TRUE(pending->wait(10000));  // completed, never left hanging
  EXPECT_EQ(pending->result(), E_FAIL);
  EXPECT_TRUE(portA->failed());
  // Later commands to A complete at once with 1: nothing is left to serve them.
  auto later = std::make_shared<PortCommand>(frameOf(kGen3Query), 4, CString(u"a2"));
  portA->enqueue(later);
  EXPECT_TRUE(later->completed());
  EXPECT_EQ(later->result(), 1);

  // B goes on serving.
  auto query = send3(*portB, kGen3Query, 4);
  EXPECT_EQ(query->result(), 0);
  EXPECT_EQ(text(query->frame()), kGen3Answer);
  EXPECT_EQ(driverA.stop(), 0);
  EXPECT_EQ(driverB.stop(), 0);
}

TEST(PortFaults, Gen12DeviceVanishingMidCommandFailsOnlyItsPort) {
  Line a(2, 7), b(2, 7);
  ASSERT_TRUE(a.started && b.started);
  a.sim->setKnobs([] { panelsim::Knobs k; k.noAnswer = true; return k; }());
  Gen12PortDriver driverA(a.options()), driverB(b.options());
  driverA.start();
  driverB.start();
  ASSERT_TRUE(driverA.waitReady(10000) && driverB.waitReady(10000));

  auto managerA = driverA.manager();
  ASSERT_TRUE(managerA);
  auto pending = std::make_shared<PortCommand>(frameOf(kGen12Query), 2);
  managerA->push(pending);
  ASSERT_TRUE(a.sim->waitForFrames(1, 10000));
  a.pty.vanish();

  EXPECT_EQ(a.reportedFailure(), CString(platform::utf8_to_utf16(a.pty.devicePath())));
  EXPECT_FALSE(pending->wait(0) && pending->result() == 0);  // no answer was made up
  auto query = send12(driverB, kGen12Query, 2);
  EXPECT_TRUE(query->completed());
  EXPECT_EQ(text(query->frame()), kGen12Answer);
  driverA.stop();
  driverB.stop();
}

// Garbage before every reply, and a burst of noise with no answer in it,
// never cost the answers that follow.
TEST(PortFaults, Gen3GarbageFromThePanelsLeavesTheAnswersIntact) {
  Line line(3, 5);
  ASSERT_TRUE(line.started);
  Gen3PortDriver driver(line.options());
  ASSERT_TRUE(driver.start());
  auto port = openedPort(driver);
  ASSERT_TRUE(port);

  struct Case {
    const char* name;
    std::string garbage;
  };
  const Case cases[] = {
      {"bytes above ASCII", std::string("\x80\xfe\xff\x7f", 4)},
      {"text without line end", "ZZZZ;;;;"},
      {"NUL bytes", std::string(16, '\0')},
      {"noise longer than the buffer", std::string(1500, '\xA5')},
  };
  for (const Case& c : cases) {
    panelsim::Knobs k;
    k.garbage = c.garbage;
    line.sim->setKnobs(k);
    auto query = send3(*port, kGen3Query, 4);
    EXPECT_EQ(query->result(), 0) << c.name;
    EXPECT_EQ(text(query->frame()), kGen3Answer) << c.name;
  }
  line.sim->setKnobs({});
  EXPECT_EQ(text(send3(*port, kGen3Query, 4)->frame()), kGen3Answer);
  EXPECT_FALSE(port->failed());
  EXPECT_EQ(driver.stop(), 0);
}

TEST(PortFaults, Gen12GarbageAnswerFailsThatCommandOnly) {
  Line line(1, 7);
  ASSERT_TRUE(line.started);
  Gen12PortDriver driver(line.options());
  driver.start();
  ASSERT_TRUE(driver.waitReady(10000));

  panelsim::Knobs k;
  k.garbage = std::string("\xff\xfeXX", 4);
  line.sim->setKnobs(k);
  // The sender gives up after its response time; whether or not the port
  // completed the command by then, the garbage is never passed off as the answer.
  auto spoiled = send12(driver, kGen12Query, 2, 1000);
  EXPECT_NE(text(spoiled->frame()), kGen12Answer);

  line.sim->setKnobs({});
  auto query = send12(driver, kGen12Query, 2);
  ASSERT_TRUE(query->completed());
  EXPECT_EQ(text(query->frame()), kGen12Answer);
  EXPECT_TRUE(driver.ready());
  driver.stop();
}
