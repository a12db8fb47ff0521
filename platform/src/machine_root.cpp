/*
 * Finds the folder that serves as the machine's root, from the environment or a default, and
 * builds and creates paths below it. The variable is read anew on each call, so a change moves the
 * paths made afterwards.
 */
#include "platform/machine_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string machine_root() {
  const char* env = std::getenv(kMachineRootEnv);
  std::string root = (env && *env) ? env : kDefaultMachineRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

unsigned machine_root_owner() {
  struct stat st {};
  return ::stat(machine_root().c_str(), &st) == 0 ? st.st_uid : 0;
}

std::string machine_path(const std::string& relative) {
  std::string root = machine_root();
  if (relative.empty()) return root;
  if (relative.front() == '/') return root + relative;
  return root + "/" + relative;
}

bool make_directories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    std::size_t next = path.find('/', pos + 1);
    // For /a/b the prefixes are /a, then /a/b.
    cur = path.substr(0, next);
    if (!cur.empty() && cur != "/") {
      // EEXIST also comes for a plain file, hence the stat of the whole path at the end.
      if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    pos = next;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
