// The per-port trace log: entry format and file.
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "panelio/port_trace_log.h"
#include "platform/machine_root.h"
#include "vwtest.h"

using panelio::PortTraceLog;
using panelio::TimeOfDay;

namespace {
// Reads the file in binary so that the comparison sees every byte as written. A file that cannot
// be opened gives "", the same as an empty one, so a wrong path shows up only as missing text.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(PortTraceLog, EntriesHaveTheFixedLineFormatWithTheDate) {
  // The newline leads each entry and a space ends it, so entries can be joined without a
  // separator. Date and time fields are padded with zeros: month 3 becomes 03 and 42 ms becomes
  // 042.
  const BYTE frame[] = {0x0A, 0x0D, '6', 0xFF};
  EXPECT_EQ(PortTraceLog::formatEntry({2026, 3, 5, 9, 5, 7, 42}, ">>>port", frame, 4),
            "\n2026-03-05 09:05:07.042 : >>>port 0x0a 0x0d 0x36 0xff ");
  // With no bytes the entry stops after its text. The two spaces before "Port" are the separator's
  // and the text's own.
  EXPECT_EQ(PortTraceLog::formatEntry({2025, 12, 31, 23, 59, 59, 999}, " Port opened", nullptr, 0),
            "\n2025-12-31 23:59:59.999 :  Port opened ");
  std::string big(3000, 'A');
  std::string entry = PortTraceLog::formatEntry({2026, 1, 1}, "<<<port", reinterpret_cast<const BYTE*>(big.data()),
                                                big.size());
  // Each byte takes five characters ("0x41 "), so the 3000 bytes given are cut to 2048 * 5 = 10240
  // characters after the head.
  EXPECT_EQ(entry.size(), std::string("\n2026-01-01 00:00:00.000 : <<<port ").size() + 2048 * 5);  // at most 2048 bytes
}

TEST(PortTraceLog, AppendsToOneFilePerPortBelowTheMachineRoot) {
  vwtest::TempMachineRoot machine;
  // A fixed clock makes the whole file text predictable, date included.
  PortTraceLog log(CString(u"COM4"), [] { return TimeOfDay{2026, 3, 5, 12, 0, 1, 5}; });
  EXPECT_EQ(log.path(), platform::machine_path("logs/wallsvc_COM4.log"));
  log.write(" Port opened");
  const BYTE b[] = {0x0D};
  log.write("<<<port", b, 1);
  EXPECT_EQ(fileText(log.path()), "\n2026-03-05 12:00:01.005 :  Port opened \n2026-03-05 12:00:01.005 : <<<port 0x0d ");
  // A log folder removed while the port is open comes back with the next entry.
  std::filesystem::remove_all(platform::machine_path("logs"));
  log.write(" Port closed");
  // Only the new entry is expected, since the earlier two went with the folder.
  EXPECT_EQ(fileText(log.path()), "\n2026-03-05 12:00:01.005 :  Port closed ");
  PortTraceLog byPath(CString(u"/dev/pts/7"));
  // Each slash of a device path becomes an underscore, which keeps the log a single file in the
  // folder; the leading slash gives the double underscore.
  EXPECT_EQ(byPath.path(), platform::machine_path("logs/wallsvc__dev_pts_7.log"));
}

TEST(PortTraceLog, GoesOnInTheFileAtItsPathAfterItWasRemovedRotatedOrTruncated) {
  vwtest::TempMachineRoot machine;
  PortTraceLog log(CString(u"COM6"), [] { return TimeOfDay{2026, 3, 5, 1, 2, 3, 4}; });
  const std::string rotated = log.path() + ".1";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string before;  // what the file at the path then holds
  };
  const Case cases[] = {
      {"removed", [&] { std::filesystem::remove(log.path()); }, ""},
      {"moved away", [&] { std::filesystem::rename(log.path(), rotated); }, ""},
      {"moved away and a new file made",
       [&] {
         // The rename must come first: opening the path for output before it would truncate the
         // log's current file instead of making a second one.
         std::filesystem::rename(log.path(), rotated);
         std::ofstream(log.path()) << "new";
       },
       "new"},
      {"truncated in place", [&] { std::filesystem::resize_file(log.path(), 0); }, ""},
  };
  for (const Case& c : cases) {
    // This entry puts the log to work on the file before the change, so the next write has to cope
    // with a file that changed under it.
    log.write(" Port opened");
    c.change();
    log.write(" Port closed");
    EXPECT_EQ(fileText(log.path()), c.before + "\n2026-03-05 01:02:03.004 :  Port closed ") << c.name;
    std::filesystem::remove(log.path());
    // Removing a file that is not there is no error, so this also serves the cases that never made
    // the rotated file.
    std::filesystem::remove(rotated);
  }
  // What went to the file before it was moved stays in the moved file.
  log.write(" Port opened");
  std::filesystem::rename(log.path(), rotated);
  log.write(" Port closed");
  EXPECT_EQ(fileText(rotated), "\n2026-03-05 01:02:03.004 :  Port opened ");
}

TEST(PortTraceLog, SeveralEntriesGoInOneWriteWithTheirOwnText) {
  vwtest::TempMachineRoot machine;
  PortTraceLog log(CString(u"COM7"), [] { return TimeOfDay{2026, 3, 5, 1, 2, 3, 4}; });
  const BYTE read[] = {0x0A, 0x0D};
  std::string entries;
  log.appendEntry(entries, "<<<port", read, 2);
  log.appendEntry(entries, "command recognized", read, 2);
  // The entries reach the file here; until then they only collect in the caller's string.
  log.writeEntries(entries);
  EXPECT_EQ(fileText(log.path()), "\n2026-03-05 01:02:03.004 : <<<port 0x0a 0x0d \n2026-03-05 01:02:03.004 : command recognized 0x0a 0x0d ");
}

TEST(PortTraceLog, RotatesAtItsSizeLimitAndKeepsABoundedNumberOfFiles) {
  vwtest::TempMachineRoot machine;
  // An entry "\n2026-03-05 01:02:03.004 : eN " is 30 bytes (e10: 31): three
  // fit a 100-byte file, the fourth starts the next one.
  PortTraceLog log(CString(u"COM8"), [] { return TimeOfDay{2026, 3, 5, 1, 2, 3, 4}; }, {100, 2});
  auto entry = [](int n) { return "\n2026-03-05 01:02:03.004 : e" + std::to_string(n) + " "; };
  for (int n = 1; n <= 10; ++n) log.write(("e" + std::to_string(n)).c_str());
  // e1 to e3 take 90 bytes and e4 would make 120, so files start at e4, e7 and e10. The third
  // rotation pushes e1 to e3 out.
  EXPECT_EQ(fileText(log.path()), entry(10));
  EXPECT_EQ(fileText(log.path() + ".1"), entry(7) + entry(8) + entry(9));
  EXPECT_EQ(fileText(log.path() + ".2"), entry(4) + entry(5) + entry(6));
  EXPECT_FALSE(std::filesystem::exists(log.path() + ".3")) << "only two rotated files are kept";
  // An entry larger than the limit goes whole into a file of its own.
  const std::string big(200, 'x');
  log.write("big", reinterpret_cast<const BYTE*>(big.data()), big.size());
  EXPECT_EQ(fileText(log.path() + ".1"), entry(10));
  // The head and 200 * 5 characters exceed the 100-byte limit tenfold, yet the entry is neither
  // split nor shortened.
  EXPECT_EQ(fileText(log.path()).size(), std::string("\n2026-03-05 01:02:03.004 : big ").size() + 200 * 5);
}
