#pragma once
// The options every program of the system answers the same way, before it
// opens a display or touches the machine: --help (also -h) prints the usage
// and a short description on standard output, --version the program's name
// and the system's version; both exit 0.  A command line the program cannot
// use gets "<program>: <problem>" and the usage line on standard error and
// exit status 2.
#include <string>

#include "platform/export.h"

namespace platform {

struct ProgramInfo {
  const char* name;     // "wallsvc"
  const char* usage;    // "usage: wallsvc [RegServer | UnregServer | Service]" (one or more lines)
  const char* summary;  // what the program does and its options (may be empty)
};

// The system's version ("2.0.0").
PLATFORM_API const char* system_version();

// Exit status of a usage error.
inline constexpr int kUsageErrorExit = 2;

// Looks for --help, -h or --version among the arguments (up to a "--"):
// prints the answer and returns 0; returns -1 when there is none, and the
// program goes on.
PLATFORM_API int answer_standard_options(int argc, char** argv, const ProgramInfo& program);
// Prints the problem and the usage on standard error; returns kUsageErrorExit.
PLATFORM_API int usage_error(const ProgramInfo& program, const std::string& problem);
// A whole number in decimal digits (an optional leading '-') from `min` to
// `max`; false for anything else (empty, other characters, out of range).
PLATFORM_API bool parse_whole_number(const char* text, long min, long max, long& out);

}  // namespace platform
