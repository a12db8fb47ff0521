/*
 * Checks the two logging routes: the trace log, which writes tab-separated lines to a file and to
 * the debug output, and the event log, which sends a datagram to a local socket. The trace tests
 * install a fake host for clock, tick count and debug output, so whole lines can be compared byte
 * for byte. The event log test binds its own socket and reads the report from it. Log target, host
 * and socket path outlast a single call, so the tests put them back at the end.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/machine_root.h"
#include "platform/special_folders.h"
#include "platform/text.h"
#include "vcore/logs.h"

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fixed clock and a capture of the debug output.
class FakeHost : public TraceLogHost {
 public:
  std::tm now{};
  DWORD ticks = 0;
  std::u16string debug;

  // Takes calendar numbers and turns them into tm fields, which count years from 1900 and months
  // from 0: 2026-03-05 becomes 126, 2, 5.
  FakeHost(int year, int month, int day, int h, int m, int s) {
    now.tm_year = year - 1900;
    now.tm_mon = month - 1;
    now.tm_mday = day;
    now.tm_hour = h;
    now.tm_min = m;
    now.tm_sec = s;
  }
  std::tm local_time() override { return now; }
  DWORD tick_count() override { return ticks; }
  void debug_output(std::u16string_view line) override { debug += line; }
};

class TraceLog : public ::testing::Test {
 protected:
  FakeHost host{2026, 3, 5, 23, 59, 58};
  void SetUp() override { vcFTLogSetHost(&host); }
  // The log is reopened with no name and process id 0 while the host is still set; the host is
  // then unhooked because it dies with the fixture.
  void TearDown() override {
    vcFTLogOpen(u"", 0);
    vcFTLogSetHost(nullptr);
  }
};

}  // namespace

TEST_F(TraceLog, LineBytesInTheFile) {
  std::string path = platform::machine_path("trace.log");
  std::filesystem::remove(path);
  vcFTLogOpen(platform::utf8_to_utf16(path).c_str(), 42);
  host.ticks = 123456;
  EXPECT_EQ(vcFTLogAddLine(u"%s=%d %%", u"x", 5), 1);
  // All 32 bits set read as a signed number are -1.
  host.ticks = 0xFFFFFFFFu;  // the tick count is printed signed
  host.now.tm_hour = 7;
  // Text given as an argument is data: its '%' signs are not formats.
  vcFTLogAddLine(u"Порт %s\nend", u"COM3 %s %n");
  // Fields are time, ticks, the id given on opening, and text. The file holds one Windows-1251
  // byte per Cyrillic letter and turns each \n into \r\n; the debug output keeps UTF-16 and plain
  // \n.
  const std::string expected =
      "23:59:58\t123456\t42\tx=5 %\r\n"
      "07:59:58\t-1\t42\t\xCF\xEE\xF0\xF2 COM3 %s %n\r\nend\r\n";
  EXPECT_EQ(read_bytes(path), expected);
  EXPECT_EQ(host.debug, u"23:59:58\t123456\t42\tx=5 %\n07:59:58\t-1\t42\tПорт COM3 %s %n\nend\n");
}

TEST_F(TraceLog, UnopenedLogOnlyReachesTheDebugOutput) {
  EXPECT_EQ(vcFTLogAddLine(u"alone"), 1);
  // With no log opened, the id field is 0.
  EXPECT_EQ(host.debug, u"23:59:58\t0\t0\talone\n");
}

TEST_F(TraceLog, ModuleLogIsDatedBesideTheModuleAndKeepsItsDay) {
  const std::filesystem::path exe = platform::module_file_path();
  const std::filesystem::path logs = exe.parent_path() / "logs";
  const std::filesystem::path dated = logs / "2026-03-05";
  const std::filesystem::path file = dated / (exe.stem().string() + ".log");
  std::filesystem::remove_all(dated);

  // A null module changes nothing.
  EXPECT_EQ(vcFTLogOpen(static_cast<HINSTANCE>(nullptr)), 1);
  EXPECT_FALSE(std::filesystem::exists(dated));

  // The address of a function in this program serves as the module handle: it only has to lie
  // inside the module.
  EXPECT_EQ(vcFTLogOpen(reinterpret_cast<HINSTANCE>(&read_bytes)), 1);
  vcFTLogAddLine(u"before midnight");
  // The clock passes midnight while the log is open. The dated folder was chosen on opening, so
  // later lines must still land under 2026-03-05.
  host.now = FakeHost(2026, 3, 6, 0, 0, 1).now;
  vcFTLogAddLine(u"after midnight");
  // An address in no module leaves the log where it was.
  EXPECT_EQ(vcFTLogOpen(reinterpret_cast<HINSTANCE>(1)), 0);
  vcFTLogAddLine(u"still here");

  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(read_bytes(file.string()), "23:59:58\t0\t" + pid + "\tbefore midnight\r\n00:00:01\t0\t" + pid +
                                           "\tafter midnight\r\n00:00:01\t0\t" + pid + "\tstill here\r\n");
  EXPECT_FALSE(std::filesystem::exists(logs / "2026-03-06"));
  std::filesystem::remove_all(dated);
  std::error_code ec;
  // The error_code overload does not throw when other logs keep the folder from being removed.
  std::filesystem::remove(logs, ec);  // only when empty
}

TEST(EventLog, ReportsOneErrorEntryUnderTheProgramName) {
  std::string path = platform::machine_path("log.sock");
  // A socket file left by an earlier run would make bind fail.
  std::filesystem::remove(path);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  setEventLogSocketPath(path);

  EXPECT_EQ(writeToWinEventLog(u"Служба запущена", 4), S_OK);
  char buffer[512] = {};
  // MSG_DONTWAIT makes a missing report fail the test instead of hanging it; the datagram must
  // already be queued when the call returns.
  ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  std::string program = std::filesystem::path(platform::module_file_path()).filename().string();
  // In syslog terms 11 is facility 1 (user) times 8 plus severity 3 (error). The day is padded
  // with a space, hence [ 0-9].
  std::regex form("<11>[A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d " + program + "\\[" +
                  std::to_string(::getpid()) + "\\]: Служба запущена");
  EXPECT_TRUE(std::regex_match(std::string(buffer, n), form)) << buffer;
  ::close(fd);

  // Nobody listening: the report fails.
  EXPECT_EQ(writeToWinEventLog(u"lost", 0), E_FAIL);
  setEventLogSocketPath("");
}
