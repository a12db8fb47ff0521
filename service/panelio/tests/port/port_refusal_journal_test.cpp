// A port that is not opened leaves one journal line that names the port,
// its device and why, for generation 3 and for generations 1 and 2 alike.
#include <future>

#include <gtest/gtest.h>
#include <unistd.h>

#include "child_process.h"
#include "fake_system_log.h"
#include "panelio/pdp_port3.h"
#include "panelio/queue_manager.h"
#include "port_test_util.h"
#include "platform/serial.h"
#include "platform/text.h"

using namespace panelio;

namespace {

// Opens the port through the driver of a generation and returns the journal
// entry written by the time its failure was reported ("" when none was).
std::string JournalOfRefusal(int generation, const std::string& portName, vwtest::FakeSystemLog& log) {
  std::promise<void> reported;
  PortOptions o;
  o.portName = CString(platform::utf8_to_utf16(portName));
  o.onPortFailure = [&](const CString&) { reported.set_value(); };
  auto failed = reported.get_future();
  if (generation == 3) {
    Gen3PortDriver driver(o);
    driver.start();
    if (failed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "<not reported>";
  } else {
    Gen12PortDriver driver(o);
    driver.start();
    if (failed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "<not reported>";
  }
  return log.next(1000);
}

// The text of a journal entry after its "<priority>date source[pid]: " head.
std::string TextOf(const std::string& entry) {
  const std::string head = "]: ";
  const std::size_t at = entry.find(head);
  return at == std::string::npos ? entry : entry.substr(at + head.size());
}

}  // namespace

TEST(PortRefusalJournal, OneWarningNamesThePortTheDeviceAndWhy) {
  vwtest::FakeSystemLog log;
  ASSERT_TRUE(log.bound());
  porttest::PtyPanels inUse(3, {1});
  ASSERT_TRUE(inUse.started);
  platform::SerialPort holder;  // a terminal program has the line
  ASSERT_EQ(holder.open(platform::utf8_to_utf16(inUse.line.devicePath())), 0u);
  struct Case {
    std::string port;
    std::string line;
  };
  std::vector<Case> cases = {
      {"COM7", "port COM7 not opened: not in the port table"},
      {"/dev/null", "port /dev/null not opened: not a serial device"},
      {inUse.line.devicePath(), "port " + inUse.line.devicePath() + " not opened: in use"},
  };
  porttest::PtyPanels someoneElses(3, {1});
  if (::geteuid() == 0) {
    // An entry left behind that now names another account's terminal.
    ASSERT_TRUE(someoneElses.started);
    const std::string device = someoneElses.line.devicePath();
    ASSERT_EQ(::chown(device.c_str(), vwtest::kUnprivilegedId, vwtest::kUnprivilegedId), 0);
    ASSERT_EQ(someoneElses.line.registerPort(u"COM4"), 0u);
    cases.push_back({"COM4", "port COM4 (" + device + ") not opened: a terminal of another account (uid " +
                                 std::to_string(vwtest::kUnprivilegedId) + ")"});
  }
  for (const Case& c : cases)
    for (int generation : {3, 1}) {
      SCOPED_TRACE(c.port + ", generation " + std::to_string(generation));
      const std::string entry = JournalOfRefusal(generation, c.port, log);
      EXPECT_EQ(entry.substr(0, 4), "<28>") << entry;  // daemon facility, warning
      EXPECT_EQ(TextOf(entry), c.line);
      EXPECT_EQ(log.next(), "") << "one line per refusal";
    }
}
