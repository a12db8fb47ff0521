// The panel simulator: protocol of each generation, knobs, its lines and the program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/panelsim.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "vwtest.h"

using panelsim::Chunk;
using panelsim::Knobs;
using panelsim::PanelSimulator;

namespace {

std::string replyTo(PanelSimulator& sim, const std::string& frame) {
  std::string out;
  for (const Chunk& c : sim.receive(reinterpret_cast<const BYTE*>(frame.data()), frame.size())) out += c.bytes;
  return out;
}

// Writes a query to the open port and reads the answer up to its final 0x0D.
std::string ask(platform::SerialPort& port, const std::string& query) {
  port.setTimeouts({50, 0, 5000, 0, 0});
  DWORD n = 0;
  if (port.write(query.data(), DWORD(query.size()), n) != 0) return "write failed";
  std::string answer;
  char buf[64];
  while (answer.size() < 2 || answer.back() != '\r') {
    if (port.read(buf, sizeof buf, n) != 0 || n == 0) return answer + " (cut short)";
    answer.append(buf, n);
  }
  return answer;
}

}  // namespace

TEST(PanelSimulator, Generation12IsSilentOnSetsAndAnswersQueriesAfterOneCR) {
  PanelSimulator sim(2, {1, 5});
  EXPECT_EQ(replyTo(sim, "\r6;4=055266\r"), "");  // power off, with the 0x0D lead
  EXPECT_FALSE(sim.panel(5).power);
  EXPECT_TRUE(sim.panel(1).power);
  EXPECT_EQ(replyTo(sim, "6;4=055278\r"), "\r6;4>055278000000000000000000\r");  // status: off
  EXPECT_EQ(replyTo(sim, "\r6;4=05526>\r"), "");  // power on
  EXPECT_EQ(replyTo(sim, "6;4=054761?0\r"), "");  // graphics brightness 0xF0
  EXPECT_EQ(sim.panel(5).graphics[0], 0xF0);
  EXPECT_EQ(replyTo(sim, "6;4=055246;?\r"), "");  // tracking Frequency as sent
  EXPECT_EQ(replyTo(sim, "6;4=055241\r"), "\r6;4>055241;?7?7?7?\r");
  EXPECT_EQ(replyTo(sim, "6;4=05524=\r"), "\r6;4>05524=010002030405\r");  // firmware a,b,c,d,e
  EXPECT_EQ(replyTo(sim, "6;4=055278\r"), "\r6;4>055278010000000000000000\r");  // status: on
  EXPECT_EQ(replyTo(sim, "6;4=057473\r"), "\r6;4>05747353494=30303030303035\r");  // serial "SIM0000005"
  EXPECT_EQ(replyTo(sim, "6;4=09524=\r"), "");  // no panel at 9
  // Multi-screen: a, b, c, then the source sub-code.
  EXPECT_EQ(replyTo(sim, "\r6;4=054=7301020374\r"), "");
  EXPECT_EQ(sim.panel(5).source, "74");
  EXPECT_EQ(sim.panel(5).screen[2], 3);
  // The status block follows the source: a video source gives the video block.
  EXPECT_EQ(replyTo(sim, "6;4=055661\x30\x37\r"), "");
  EXPECT_EQ(replyTo(sim, "6;4=054754\r").substr(11, 2), "07");
  EXPECT_EQ(sim.frames().size(), 13u);
  EXPECT_EQ(sim.frames()[0], "\r6;4=055266\r");
}

TEST(PanelSimulator, Generation3EchoesEveryFrameAndAnswersQueriesAfterTheEcho) {
  PanelSimulator sim(3, {5, 6});
  EXPECT_EQ(replyTo(sim, "\n\r6;4=05526>\r"), "\n\r6;4=05526>\r");
  EXPECT_EQ(replyTo(sim, "6;4=055256\r"), "6;4=055256\r6;4>05525620081103\r");  // firmware 2008-11-03
  EXPECT_EQ(replyTo(sim, "6;4=055248\r"), "6;4=055248\r");  // transmitter on
  EXPECT_TRUE(sim.panel(5).transmitter);
  std::string status = replyTo(sim, "6;4=054754\r");
  EXPECT_EQ(status.size(), 11u + 10 + 58 + 1);  // echo, then 29 pairs
  // Address 254 reaches every panel; multi-screen source comes first on generation 3.
  EXPECT_EQ(replyTo(sim, "\n\r6;4=?>4=7369010203\r"), "\n\r6;4=?>4=7369010203\r");
  EXPECT_EQ(sim.panel(5).source, "69");
  EXPECT_EQ(sim.panel(6).source, "69");
  EXPECT_EQ(replyTo(sim, "6;4=?>5256\r"), "6;4=?>5256\r");  // no query answer for everyone
}

// A panel in standby, as each generation's poll meets it: generation 1's
// firmware poll and generation 3's status-block poll go unanswered (the
// generation-3 echo is the line's, not an answer); generation 2 reports the
// standby in its panel status.  Switched on, each answers again.
TEST(PanelSimulator, PanelInStandbyAnswersNoPoll) {
  struct Case {
    int generation;
    std::string off, poll, inStandby, answered;
  } cases[] = {
      {1, "\r6;4=075266\r", "6;4=07524=\r", "", "\r6;4>07524=010002030405\r"},
      {2, "\r6;4=075266\r", "6;4=075278\r", "\r6;4>075278000000000000000000\r", "\r6;4>075278010000000000000000\r"},
      {3, "\n\r6;4=075266\r", "6;4=074754\r", "6;4=074754\r",
       "6;4=074754\r6;4>074754" + std::string(58, '0') + "\r"},
  };
  for (const Case& c : cases) {
    PanelSimulator sim(c.generation, {7});
    replyTo(sim, c.off);
    EXPECT_FALSE(sim.panel(7).power);
    EXPECT_EQ(replyTo(sim, c.poll), c.inStandby) << c.generation;
    if (c.generation == 2) {
      EXPECT_EQ(replyTo(sim, "6;4=07524=\r"), "") << "no other query in standby";
    }
    replyTo(sim, c.generation == 3 ? "\n\r6;4=07526>\r" : "\r6;4=07526>\r");
    EXPECT_EQ(replyTo(sim, c.poll), c.answered) << c.generation;
  }
}

TEST(PanelSimulator, KnobsBendTheReplies) {
  PanelSimulator sim(3, {5});
  Knobs k;
  k.noEcho = true;
  sim.setKnobs(k);
  EXPECT_EQ(replyTo(sim, "6;4=055241\r"), "6;4>0552417?7?7?7?\r");
  k = {};
  k.garbage = "\xff";
  k.answerDelayMs = 30;
  k.splitBytes = 4;
  k.splitGapMs = 5;
  sim.setKnobs(k);
  std::string frame = "\n\r6;4=05526>\r";
  auto chunks = sim.receive(reinterpret_cast<const BYTE*>(frame.data()), frame.size());
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].delayMs, 30u);
  EXPECT_EQ(chunks[0].bytes, "\xff\n\r6");
  EXPECT_EQ(chunks[3].delayMs, 5u);
  k = {};
  k.noAnswer = true;
  sim.setKnobs(k);
  EXPECT_EQ(replyTo(sim, frame), "");
  // A frame split over several reads is put together before it is answered.
  sim.setKnobs({});
  EXPECT_EQ(replyTo(sim, "\n\r6;4"), "");
  EXPECT_EQ(replyTo(sim, "=055266\r"), "\n\r6;4=055266\r");
  EXPECT_EQ(sim.frames().back(), "\n\r6;4=055266\r");
}

TEST(PtyPanelLine, AnswersOnATerminalReachedByPathLinkOrPortName) {
  vwtest::TempMachineRoot machine;
  auto sim = std::make_shared<PanelSimulator>(1, std::vector<int>{3});
  panelsim::PtyPanelLine line(sim);
  ASSERT_TRUE(line.start());
  std::string link = machine.path() + "/COM1";
  ASSERT_TRUE(line.link(link));
  std::vector<std::u16string> names = {platform::utf8_to_utf16(line.devicePath()), platform::utf8_to_utf16(link)};
  if (::geteuid() == 0) {
    ASSERT_EQ(line.registerPort(u"COM1"), 0u);
    names.push_back(u"COM1");
  }
  for (const auto& name : names) {
    platform::SerialPort port;
    ASSERT_EQ(port.open(name), 0u);
    EXPECT_EQ(ask(port, "6;4=03524=\r"), "\r6;4>03524=010002030405\r");
  }
  line.stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_EQ(platform::serial_device_path(u"COM1"), "");
}

TEST(PtyPanelLine, VanishFailsTheOpenPort) {
  auto sim = std::make_shared<PanelSimulator>(3, std::vector<int>{1});
  panelsim::PtyPanelLine line(sim);
  ASSERT_TRUE(line.start());
  platform::SerialPort port;
  ASSERT_EQ(port.open(platform::utf8_to_utf16(line.devicePath())), 0u);
  line.vanish();
  EXPECT_EQ(port.waitReadable(INFINITE), ERROR_GEN_FAILURE);
}

TEST(PanelSimProgram, RunsOnALinkAndStopsOnSignal) {
  vwtest::TempMachineRoot machine;
  std::string link = machine.path() + "/wall-COM2";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(PANELSIM_PROGRAM, PANELSIM_PROGRAM, "--gen", "2", "--panels", "4", "--link", link.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::string(line).rfind("panelsim: /dev/pts/", 0), 0u) << line;
  {
    platform::SerialPort port;
    ASSERT_EQ(port.open(platform::utf8_to_utf16(link)), 0u);
    EXPECT_EQ(ask(port, "6;4=045278\r"), "\r6;4>045278010000000000000000\r");
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::fclose(f);
}

namespace {

// The panel simulator program with its output on a pipe; its first line.
struct SimProgram {
  pid_t pid = -1;
  FILE* out = nullptr;
  std::string first;
  explicit SimProgram(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<char*> argv{const_cast<char*>(PANELSIM_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::execv(PANELSIM_PROGRAM, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out = ::fdopen(fds[0], "r");
    char line[256] = {};
    if (std::fgets(line, sizeof line, out)) first = line;
    if (!first.empty() && first.back() == '\n') first.pop_back();
  }
  // Its exit status (-1 when it did not exit by itself).
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~SimProgram() {
    if (out) std::fclose(out);
  }
};

}  // namespace

// Run by root with --register, the simulator takes its entry out of the port
// table however it is stopped from outside (a name left behind would lead to
// whichever terminal gets that number next), takes over a name that an
// earlier simulator's terminal left, and never a serial line's name.
TEST(PanelSimProgram, ItsPortLeavesTheTableOnEveryStopSignal) {
  if (::geteuid() != 0) GTEST_SKIP() << "the port table is in the machine hive, which only root writes";
  vwtest::TempMachineRoot machine;
  ASSERT_EQ(platform::serial_register_port(u"COM5", "/dev/pts/4095"), 0u);  // an earlier simulator's, gone
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    SimProgram sim({"--gen", "3", "--panels", "1", "--register", "COM5"});
    ASSERT_EQ(sim.first.rfind("panelsim: /dev/pts/", 0), 0u) << sim.first;
    EXPECT_EQ(platform::serial_device_path(u"COM5"), sim.first.substr(10));
    ::kill(sim.pid, sig);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_EQ(platform::serial_device_path(u"COM5"), "");
  }
  const std::string adapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0";  // unplugged
  ASSERT_EQ(platform::serial_register_port(u"COM5", adapter), 0u);
  SimProgram refused({"--gen", "3", "--panels", "1", "--register", "COM5"});
  EXPECT_EQ(refused.first, "");
  EXPECT_EQ(refused.wait(), 1);
  EXPECT_EQ(platform::serial_device_path(u"COM5"), adapter);
}

TEST(PanelSimProgram, RejectsBadArguments) {
  for (std::string args : {"", "--gen 4 --panels 1", "--gen 3", "--gen 3 --panels 1,x", "--gen 3 --panels 1 --split 4",
                           "--gen 3 --panels 1 --garbage zz", "--gen 1 --panels 1 --bogus",
                           "--gen 1 --panels 1 --vanish-after 0"}) {
    std::string cmd = std::string(PANELSIM_PROGRAM) + " " + args + " 2>/dev/null";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}
