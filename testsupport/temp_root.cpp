// A private machine root in a fresh temporary directory, for tests and
// benchmarks alike.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine_root.h"
#include "vwtest.h"

namespace vwtest {

std::string make_temp_dir(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  char* p = ::mkdtemp(tmpl.data());
  if (!p) std::abort();
  return tmpl;
}

TempMachineRoot::TempMachineRoot() : path_(make_temp_dir("vw-root-")) {
  const char* old = std::getenv(platform::kMachineRootEnv);
  had_old_ = old != nullptr;
  if (old) old_ = old;
  ::setenv(platform::kMachineRootEnv, path_.c_str(), 1);
}

TempMachineRoot::~TempMachineRoot() {
  if (had_old_)
    ::setenv(platform::kMachineRootEnv, old_.c_str(), 1);
  else
    ::unsetenv(platform::kMachineRootEnv);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vwtest
