#pragma once
// Programs that hold large walls (the service and the console) run with
// glibc's heap on transparent huge pages: on 4 KiB pages the first touch of
// each page of a fresh large buffer costs more than filling it.  glibc reads
// its "hugetlb" tunable only at start, so such a program starts itself once
// more with the tunable added to GLIBC_TUNABLES.
#include <optional>
#include <string>

#include "platform/export.h"

namespace platform {

// The GLIBC_TUNABLES value to restart with, given the current one (null when
// unset); nothing when the hugetlb tunable is there already, whatever its
// value, so a restarted program (or a user's own choice) is left as it is.
PLATFORM_API std::optional<std::string> huge_pages_tunables(const char* current);

// Restarts the running program with the tunable set, with the same
// arguments; returns only when no restart is needed or it failed (the
// program then runs on as it is, with its environment unchanged).
PLATFORM_API void restart_with_huge_pages(char** argv);

}  // namespace platform
