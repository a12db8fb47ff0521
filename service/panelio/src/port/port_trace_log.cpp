// The per-port trace log of generation-3 ports.
#include "panelio/port_trace_log.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/machine_root.h"

namespace panelio {

TimeOfDay localTimeOfDay() {
  auto now = std::chrono::system_clock::now();
  time_t secs = std::chrono::system_clock::to_time_t(now);
  tm local{};
  localtime_r(&secs, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms)};
}

PortTraceLog::PortTraceLog(const CString& portName, TimeOfDaySource clock)
    : clock_(clock ? std::move(clock) : TimeOfDaySource(localTimeOfDay)) {
  // A device path names the file too: its separators become '_'.
  std::string name = portName.utf8();
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  path_ = platform::machine_path("logs/wallsvc_" + name + ".log");
}

std::string PortTraceLog::formatEntry(const TimeOfDay& t, const char* message, const BYTE* data,
                                      size_t size) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%2.2d:%2.2d:%2.2d.%3.3d", t.hour, t.minute, t.second, t.millisecond);
  std::string entry = "\n";
  entry += stamp;
  entry += " : ";
  entry += message;
  entry += " ";
  size = std::min<size_t>(data ? size : 0, 2048);
  for (size_t i = 0; i < size; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%2.2x ", data[i]);
    entry += hex;
  }
  return entry;
}

void PortTraceLog::write(const char* message, const BYTE* data, size_t size) {
  std::string entry = formatEntry(clock_(), message, data, size);
  std::lock_guard<std::mutex> lock(lock_);
  // The folder is made only when the file cannot be opened: a port writes
  // several entries per command, and the folder is there for all but the first
  // (or after someone removed it).
  FILE* f = std::fopen(path_.c_str(), "ab");
  if (!f) {
    platform::make_directories(path_.substr(0, path_.rfind('/')));
    f = std::fopen(path_.c_str(), "ab");
  }
  if (f) {
    if (std::fwrite(entry.data(), 1, entry.size(), f) != entry.size())
      std::fprintf(stderr, "Fail to write log\n");
    std::fclose(f);
  }
}

}  // namespace panelio
