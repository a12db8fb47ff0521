#pragma once
// The event log is the system log: one datagram in the BSD syslog form on the
// log's local socket, /dev/log, where journald and the syslog daemons listen.
// Each entry keeps its priority (error, warning, information), so the journal
// shows it as what it is.  A report that does not arrive is seen: the sender
// learns it, and report_event then writes the entry to standard error
// (where a service's output still reaches the journal), and to the file set
// for entries the log cannot take, when there is one.
#include <string>

#include "platform/export.h"

namespace platform {

// Syslog priorities and facilities (their numeric values).
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Information = 6 };
enum class LogFacility { User = 1, Daemon = 3 };

// The priority of a Windows event type: error 1, warning 2, information 4,
// audit success 8, audit failure 16.
PLATFORM_API LogPriority priority_of_event_type(unsigned short type);

// Sends one entry under `source` (empty: the running program's file name);
// true when the log took it.
PLATFORM_API bool send_to_system_log(LogFacility facility, LogPriority priority, const std::string& text,
                                     const std::string& source = {});
// As send_to_system_log, and when the log cannot be reached the entry goes
// to standard error as "<source>: <text>".  True when the system log took it.
PLATFORM_API bool report_event(LogFacility facility, LogPriority priority, const std::string& text,
                               const std::string& source = {});

// The log's socket: "/dev/log" unless set here (tests listen on a socket of
// their own).  Empty restores the default.
PLATFORM_API void set_system_log_socket(const std::string& path);

// The folder of this process's log files: logs/ below the machine root for
// root and for the owner of the machine root; for another account, which
// may not write there, logs/ beside its own settings (the folder of its
// current-user hive).  Nothing is made.
PLATFORM_API std::string log_folder();

// A file for the entries the system log cannot take (no /dev/log: a
// container, a minimal machine; a service started by activation has no
// terminal either): once set, send_to_system_log appends each of them to it
// as "YYYY-MM-DD HH:MM:SS <source>[<pid>] <priority>: <text>", making its
// folder when missing.  A file past 1 MiB moves to <file>.1 first.  Empty:
// none (the default).
PLATFORM_API void set_unsent_entries_file(const std::string& path);

}  // namespace platform
