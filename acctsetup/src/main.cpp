// acctprep: creates or removes the built-in account and local groups, grants
// or revokes their DCOM rights, sets the run-as identity of a COM application
// or reconfigures a service.  It prints nothing (what the libraries would
// print is dropped, as for a program without a console) and always exits
// with 1.
#include <cstdio>

#include "acctsetup/command_line.h"
#include "acctsetup/setup.h"

int main(int argc, char** argv) {
  if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
  const acctsetup::SetupRequest request = acctsetup::ParseCommandLine(acctsetup::JoinArguments(argc, argv));
  acctsetup::RunSetup(request, acctsetup::BuiltInAccountEntry());
  return 1;
}
