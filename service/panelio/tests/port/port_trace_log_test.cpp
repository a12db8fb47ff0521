// The per-port trace log: entry format and file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "panelio/port_trace_log.h"
#include "platform/machine_root.h"
#include "vwtest.h"

using panelio::PortTraceLog;
using panelio::TimeOfDay;

namespace {
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(PortTraceLog, EntriesHaveTheFixedLineFormat) {
  const BYTE frame[] = {0x0A, 0x0D, '6', 0xFF};
  EXPECT_EQ(PortTraceLog::formatEntry({9, 5, 7, 42}, ">>>port", frame, 4),
            "\n09:05:07.042 : >>>port 0x0a 0x0d 0x36 0xff ");
  EXPECT_EQ(PortTraceLog::formatEntry({23, 59, 59, 999}, " Port opened", nullptr, 0), "\n23:59:59.999 :  Port opened ");
  std::string big(3000, 'A');
  std::string entry = PortTraceLog::formatEntry({}, "<<<port", reinterpret_cast<const BYTE*>(big.data()), big.size());
  EXPECT_EQ(entry.size(), std::string("\n00:00:00.000 : <<<port ").size() + 2048 * 5);  // at most 2048 bytes
}

TEST(PortTraceLog, AppendsToOneFilePerPortBelowTheMachineRoot) {
  vwtest::TempMachineRoot machine;
  PortTraceLog log(CString(u"COM4"), [] { return TimeOfDay{12, 0, 1, 5}; });
  EXPECT_EQ(log.path(), platform::machine_path("logs/wallsvc_COM4.log"));
  log.write(" Port opened");
  const BYTE b[] = {0x0D};
  log.write("<<<port", b, 1);
  EXPECT_EQ(fileText(log.path()), "\n12:00:01.005 :  Port opened \n12:00:01.005 : <<<port 0x0d ");
  // A log folder removed while the port is open comes back with the next entry.
  std::filesystem::remove_all(platform::machine_path("logs"));
  log.write(" Port closed");
  EXPECT_EQ(fileText(log.path()), "\n12:00:01.005 :  Port closed ");
  PortTraceLog byPath(CString(u"/dev/pts/7"));
  EXPECT_EQ(byPath.path(), platform::machine_path("logs/wallsvc__dev_pts_7.log"));
}
