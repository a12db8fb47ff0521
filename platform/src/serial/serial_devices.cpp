// What sysfs says about character devices.
#include "serial_devices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform::serial_devices {

namespace {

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

bool is_console(const std::string& sys, const std::string& tty_name) {
  const auto names = console_names(sys);
  return std::find(names.begin(), names.end(), tty_name) != names.end();
}

}  // namespace platform::serial_devices
