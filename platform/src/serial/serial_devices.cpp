// What sysfs says about character devices.
#include "serial_devices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::serial_devices {

namespace {

// Follows one link only and returns its text as stored, which may be relative. readlink adds no
// terminator, so the returned length bounds the string; a missing path, or one that is not a link,
// gives "".
std::string link_target(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool has_char_map(const std::string& sys) {
  struct stat st;
  return ::stat((sys + "/dev/char").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Two links answer this: the device's subsystem link must end in tty, and the last component of
// the node link is then the name. For 4:64, a target ending in /tty/ttyS0 gives ttyS0.
std::string tty_name(const std::string& sys, unsigned maj, unsigned min) {
  const std::string node = sys + "/dev/char/" + std::to_string(maj) + ":" + std::to_string(min);
  if (base_name(link_target(node + "/subsystem")) != "tty") return {};
  return base_name(link_target(node));
}

std::vector<std::string> console_names(const std::string& sys) {
  std::ifstream in(sys + "/class/tty/console/active");
  std::vector<std::string> names;
  std::string word;
  // A short file of names; anything longer is not sysfs's.
  for (int i = 0; i < 64 && in >> word; ++i) names.push_back(word);
  return names;
}

// A missing or unreadable list reads as empty, so no name counts as a console then.
bool is_console(const std::string& sys, const std::string& tty_name) {
  const auto names = console_names(sys);
  return std::find(names.begin(), names.end(), tty_name) != names.end();
}

int session_using(unsigned long rdev) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  int found = 0;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not whole positive numbers: "self" parses as 0, and "12x" leaves end
    // on the x.
    if (pid <= 0 || *end) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // After the command name in parentheses (which may hold anything):
    // state, parent, process group, session, controlling terminal.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    unsigned long tty = 0;
    // A terminal field of 0 means the process has no controlling terminal.
    if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) continue;
    // The kernel's encoding of a device number in this field.
    const unsigned maj = (tty >> 8) & 0xfff, min = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    // A field of 34817 is 0x8801: major 0x88 = 136, minor 1. The minor's higher bits sit above the
    // major, hence its two masks.
    if (makedev(maj, min) == rdev) {
      found = static_cast<int>(pid);
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace platform::serial_devices
