// wallsvc: the control service (see service_module.h for its command line).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "service_module.h"

namespace {

// The service moves wall texts of up to half a GiB through its buffers; on
// 4 KiB pages the first touch of each page of a fresh buffer costs more than
// copying the text.  glibc backs its heap and large blocks with transparent
// huge pages when its "hugetlb" tunable is set, which it reads only at
// start: the program starts itself once more with it set (and runs on as it
// is when that fails).
void RestartWithHugePages(char** argv) {
  constexpr const char* kTunable = "glibc.malloc.hugetlb=1";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
  std::string value = tunables && *tunables ? std::string(tunables) + ":" + kTunable : kTunable;
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: runs without.
  if (tunables)
    ::setenv("GLIBC_TUNABLES", tunables, 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace

int main(int argc, char** argv) {
  RestartWithHugePages(argv);
  return wallsvc::ServiceMain(argc, argv);
}
