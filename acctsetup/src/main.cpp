// acctprep: creates or removes the built-in account and local groups, grants
// or revokes their DCOM rights, sets the run-as identity of a COM application
// or reconfigures a service.  A run exits with 1 and prints nothing (what the
// libraries would print is dropped, as for a program without a console).  A
// command line that is not UTF-8, or that names accounts the tool may not
// create or remove, changes nothing: the reasons go to standard error and the
// exit code is 2.
#include <cstdio>
#include <cstring>

#include "acctsetup/command_line.h"
#include "acctsetup/setup.h"
#include "platform/program_options.h"

namespace {

constexpr int kDone = 1;
constexpr int kRefused = 2;

int refuse(const std::vector<std::string>& reasons) {
  for (const std::string& r : reasons) std::fprintf(stderr, "acctprep: %s\n", r.c_str());
  std::fprintf(stderr, "acctprep: nothing was changed\n");
  return kRefused;
}

const platform::ProgramInfo kProgram = {
    "acctprep", "usage: acctprep /SWITCH[/SWITCH...] ...",
    "Creates or removes the built-in account and local groups, grants or revokes their DCOM\n"
    "rights, sets the run-as identity of a COM application or reconfigures a service (as root).\n"
    "A run exits with 1; a command line it refuses changes nothing and exits with 2."};

}  // namespace

int main(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  for (int i = 1; i < argc; ++i)
    if (!std::strncmp(argv[i], "--", 2)) return platform::usage_error(kProgram, std::string("unknown option ") + argv[i]);
  if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
  if (!acctsetup::ArgumentsAreUtf8(argc, argv)) return refuse({"the command line is not valid UTF-8"});
  const acctsetup::SetupRequest request = acctsetup::ParseCommandLine(acctsetup::JoinArguments(argc, argv));
  const acctsetup::AccountEntry builtIn = acctsetup::BuiltInAccountEntry();
  const std::vector<std::string> problems = acctsetup::RequestProblems(request, builtIn);
  if (!problems.empty()) return refuse(problems);
  acctsetup::RunSetup(request, builtIn);
  return kDone;
}
