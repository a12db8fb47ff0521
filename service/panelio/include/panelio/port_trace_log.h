#pragma once
// The trace log of one generation-3 port: a text file per port in the
// process's log folder (platform::log_folder: logs/ below the machine root
// for root, beside its settings for another account's own server),
// wallsvc_<port>.log, one entry per event:
//   "\n" "YYYY-MM-DD HH:MM:SS.mmm" " : " message " " then "0x%2.2x " per data
// byte (at most 2048 bytes).  The log is rotated by size: an entry that would
// take the file past its limit first moves it to <path>.1 (and .1 to .2, and
// so on; the oldest beyond the kept number is dropped), so a port's logs
// never hold more than (kept files + 1) x the limit.  Every entry is appended to the file that is at the
// path when the entry is written: the file stays open in append mode between
// entries, and before each write the log checks that the path still names it,
// so a log removed, moved away (rotated) or replaced goes on in a new file at
// the path, and one truncated in place goes on at its new end.  An entry that
// cannot be written is dropped and never reaches the caller; the file is then
// opened afresh for the next one.  A file that cannot be opened at all is
// said once in a process (to the system log).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <sys/types.h>

#include "platform/cstring.h"
#include "platform/wintypes.h"

namespace panelio {

// The local date and time of an entry.
struct TimeOfDay {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Local date and time; tests give a fixed one.
using TimeOfDaySource = std::function<TimeOfDay()>;
TimeOfDay localTimeOfDay();

// Size limit of one log file and how many rotated files are kept.
struct TraceLogLimits {
  std::uint64_t maxFileBytes = 16u << 20;
  int keptFiles = 4;
};

class PortTraceLog {
 public:
  explicit PortTraceLog(const CString& portName, TimeOfDaySource clock = {}, TraceLogLimits limits = {});
  ~PortTraceLog();
  PortTraceLog(const PortTraceLog&) = delete;
  PortTraceLog& operator=(const PortTraceLog&) = delete;
  void write(const char* message, const BYTE* data = nullptr, size_t size = 0);
  // Several entries in one write: `entries` is the text of entries made with
  // appendEntry (the reading thread's read and the answers cut from it).
  void writeEntries(const std::string& entries);

  // The log's lock, held by one thread: what it does while holding it (a
  // write to the line, completing a command) comes before any entry another
  // thread writes later, and its own entries, written through the hold, keep
  // their place.  So a port can wake a command's sender first and write the
  // entries that tell of the command after it, and the next command's entries
  // still follow them in the file.
  class Hold {
   public:
    explicit Hold(PortTraceLog& log) : log_(log), lock_(log.lock_) {}
    void writeEntries(const std::string& entries) { log_.writeHeld(entries); }

   private:
    PortTraceLog& log_;
    std::lock_guard<std::mutex> lock_;
  };

  // Appends the text of one entry, stamped now, to `out`.
  void appendEntry(std::string& out, const char* message, const BYTE* data = nullptr, size_t size = 0) const;
  const std::string& path() const { return path_; }
  // The text of one entry (what write appends).
  static std::string formatEntry(const TimeOfDay& t, const char* message, const BYTE* data, size_t size);

 private:
  static void appendFormatted(std::string& out, const TimeOfDay& t, const char* message, const BYTE* data,
                              size_t size);
  // With lock_ held: the descriptor of the file now at the path (opened, or
  // opened again when the path names another file or none); -1 when there is
  // no file the service may write to.
  // `size` is then the file's size.
  int currentFile(std::uint64_t& size);
  void closeFile();
  // Moves the file at the path to <path>.1, the older ones one further.
  void rotate();
  void writeHeld(const std::string& entries);

  std::string path_;
  TimeOfDaySource clock_;
  TraceLogLimits limits_;
  std::mutex lock_;
  int fd_ = -1;
  dev_t device_ = 0;  // of the open file, to tell it from another at the path
  ino_t inode_ = 0;
};

}  // namespace panelio
