#pragma once
// Two small logs: reports to the system log (the Windows event log's place),
// and the dated trace log, a text file per module and per day in a "logs"
// folder beside the module, one tab-separated line per entry.
#include <ctime>
#include <string>
#include <string_view>

#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "vcore/export.h"

// A module of the process: any address inside the program or one of its
// shared libraries (a function or object of it, or its load address).
using HINSTANCE = void*;

// Reports `text` as one error entry to the system log (syslog facility user,
// priority error), under the running program's file name as its identifier.
// The second argument has no effect.  S_OK when the log took the entry;
// E_FAIL when the log cannot be reached or refuses it.
VCORE_API LONG writeToWinEventLog(const WCHAR* text, unsigned short type);
// Where reports go: the system log's socket, "/dev/log", unless set here
// (tests listen on a socket of their own); the same setting as the
// platform's event log (platform/event_log.h).  Empty restores the default.
VCORE_API void setEventLogSocketPath(const std::string& path);

// Points the trace log at "<module dir>/logs/<YYYY-MM-DD>/<module name>.log",
// with today's local date, creating the two directories; lines then carry
// the process id.  1 when done, also for a null module (which changes
// nothing); 0 when the module's path is unknown or a directory cannot be
// made (the log stays as it was).
VCORE_API int vcFTLogOpen(HINSTANCE module);
// Points the trace log at `path` (UTF-16, no disk access); lines then carry
// `number`.  Returns 1.
VCORE_API int vcFTLogOpen(const WCHAR* path, DWORD number);
// Formats the text printf-style (wide formatting: %s takes a wide string),
// then appends "<hh:mm:ss>\t<tick count>\t<number>\t<text>" and a line end
// to the log file in the ANSI code page with CR LF line ends, opening and
// closing the file for this one line.  Every line also goes to the debug
// output, the file copy only when the log was opened and the file can be
// written.  Returns 1.
VCORE_API int vcFTLogAddLine(const WCHAR* format, ...);

// What the trace log takes from its surroundings.  The default reads the
// local time and the milliseconds since boot and writes debug output to
// standard error; tests put in their own clock and capture the output.
class VCORE_API TraceLogHost {
 public:
  virtual ~TraceLogHost();
  virtual std::tm local_time();
  virtual DWORD tick_count();
  // One line, line end included.
  virtual void debug_output(std::u16string_view line);
};
// Puts `host` in use (null: the default one).  The host must outlive its use.
VCORE_API void vcFTLogSetHost(TraceLogHost* host);
