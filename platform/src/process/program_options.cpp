/*
 * Answers the standard command-line options, reports usage errors and parses whole numbers,
 * leaving it to the caller to end the process.
 */
#include "platform/program_options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

const char* system_version() { return VW_SYSTEM_VERSION; }

// The first standard option found is answered and gives exit code 0; -1 means the program should
// go on.
int answer_standard_options(int argc, char** argv, const ProgramInfo& program) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--")) break;
    if (!std::strcmp(a, "--version")) {
      std::printf("%s %s\n", program.name, system_version());
      return 0;
    }
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::printf("%s\n", program.usage);
      if (program.summary && *program.summary) std::printf("\n%s\n", program.summary);
      std::printf("\n  --help     show this text\n  --version  show the version\n");
      return 0;
    }
  }
  return -1;
}

int usage_error(const ProgramInfo& program, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%s\n", program.name, problem.c_str(), program.usage);
  return kUsageErrorExit;
}

bool parse_whole_number(const char* text, long min, long max, long& out) {
  // strtol would skip leading blanks and take a plus sign, so the first character is checked here.
  if (!text || !*text || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return false;
  char* end = nullptr;
  // LONG_MAX can be a real value or an overflow; only errno tells them apart, and strtol does not
  // clear it.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end || value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace platform
