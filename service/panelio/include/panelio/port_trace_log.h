#pragma once
// The trace log of one generation-3 port: a text file per port below the
// machine root, logs/wallsvc_<port>.log, one entry per event:
//   "\n" "HH:MM:SS.mmm" " : " message " " then "0x%2.2x " per data byte
// (at most 2048 bytes).  The file is opened for each entry and closed after
// it; an entry that cannot be written is dropped and never reaches the caller.
#include <functional>
#include <mutex>
#include <string>

#include "platform/cstring.h"
#include "platform/wintypes.h"

namespace panelio {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Local time of day; tests give a fixed one.
using TimeOfDaySource = std::function<TimeOfDay()>;
TimeOfDay localTimeOfDay();

class PortTraceLog {
 public:
  explicit PortTraceLog(const CString& portName, TimeOfDaySource clock = {});
  void write(const char* message, const BYTE* data = nullptr, size_t size = 0);
  const std::string& path() const { return path_; }
  // The text of one entry (what write appends).
  static std::string formatEntry(const TimeOfDay& t, const char* message, const BYTE* data, size_t size);

 private:
  std::string path_;
  TimeOfDaySource clock_;
  std::mutex lock_;
  bool private_ = false;  // the file was found to be a regular file only the service reads
};

}  // namespace panelio
