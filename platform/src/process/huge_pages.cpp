// Restarting a program once with glibc's huge-page tunable set.
#include "platform/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {
constexpr std::string_view kHugeTlb = "glibc.malloc.hugetlb";
}  // namespace

std::optional<std::string> huge_pages_tunables(const char* current) {
  const std::string_view value = current ? current : "";
  // Tunables are "name=value" items separated by colons.
  for (size_t start = 0; start <= value.size();) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = value.substr(start, end - start);
    if (item.substr(0, item.find('=')) == kHugeTlb) return std::nullopt;
    start = end + 1;
  }
  std::string out(value);
  if (!out.empty()) out += ':';
  out += kHugeTlb;
  out += "=1";
  return out;
}

void restart_with_huge_pages(char** argv) {
  const char* current = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> value = huge_pages_tunables(current);
  if (!value) return;
  const std::optional<std::string> before = current ? std::optional<std::string>(current) : std::nullopt;
  if (::setenv("GLIBC_TUNABLES", value->c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: runs without.
  if (before)
    ::setenv("GLIBC_TUNABLES", before->c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace platform
