#pragma once
// The machine root: every file the system keeps (registry hives, the GPI map,
// logs, secrets, special folders) lives below one directory.  A real install
// uses /var/lib/velmora; the environment variable VW_MACHINE_ROOT overrides it
// so that tests and demos run on a private machine.
#include <string>
#include "platform/export.h"

namespace platform {

inline constexpr const char* kMachineRootEnv = "VW_MACHINE_ROOT";
inline constexpr const char* kDefaultMachineRoot = "/var/lib/velmora";

// The root directory (no trailing slash).  Read from the environment on every
// call, so a test that changes the variable takes effect at once.
PLATFORM_API std::string machine_root();
// The account that owns the root directory (root, 0, when it cannot be
// read): the account the machine's own files and folders are kept by.
PLATFORM_API unsigned machine_root_owner();
// A path below the root, made of slash-separated components; creates nothing.
PLATFORM_API std::string machine_path(const std::string& relative);
// Creates a directory and its missing parents (mode 0755 unless given); true
// when it exists afterwards.
PLATFORM_API bool make_directories(const std::string& path, unsigned mode = 0755);

}  // namespace platform
