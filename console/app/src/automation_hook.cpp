// The automation server's host until the automation library joins the
// program: a start for automation is accepted and ends at once.
#include <cstdio>

#include "app.h"

bool HostAutomationDocument(CWEXAApp&) {
  std::fprintf(stderr, "wallconsole: this build serves no automation clients\n");
  return false;
}
