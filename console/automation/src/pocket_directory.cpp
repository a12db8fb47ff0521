#include "wallconsole/pocket_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace wallconsole {

namespace {

// Read only, and never waiting on the file: a pipe or a device put in the
// directory opens at once (and is then refused as no regular file).
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// The kernel asks for a retry when a rename elsewhere raced a ".." of the
// name; a directory renamed over and over gets no more than these.
constexpr int kRenameRetries = 64;

std::vector<std::string> Steps(const std::string& relative) {
  std::vector<std::string> steps;
  size_t at = 0;
  while (at <= relative.size()) {
    const size_t end = std::min(relative.find('/', at), relative.size());
    const std::string step = relative.substr(at, end - at);
    if (!step.empty() && step != ".") steps.push_back(step);
    at = end + 1;
  }
  return steps;
}

int OpenBeneath(int dirfd, const std::string& relative) {
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  for (int tries = 0; tries < kRenameRetries; ++tries) {
    fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  // A kernel (or a sandbox) without openat2: the walk of our own.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) return OpenBeneathByWalk(dirfd, relative, kReadFlags);
  return int(fd);
}

}  // namespace

PocketFile::~PocketFile() {
  if (fd_ >= 0) ::close(fd_);
}

PocketFile& PocketFile::operator=(PocketFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::string PocketFile::ReadPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string PocketFile::RealPath() const {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink(ReadPath().c_str(), path.data(), path.size());
  path.resize(n > 0 ? size_t(n) : 0);
  return path;
}

PocketDirectory::PocketDirectory(const std::string& dir) {
  if (!dir.empty()) fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

PocketDirectory::~PocketDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

PocketFile PocketDirectory::Open(const std::string& relative, Refusal& why) const {
  why = Refusal::kCannotOpen;
  if (fd_ < 0 || relative.empty()) return PocketFile();
  const int fd = OpenBeneath(fd_, relative);
  if (fd < 0) {
    if (errno == EXDEV || errno == ELOOP) why = Refusal::kOutside;
    return PocketFile();
  }
  PocketFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return PocketFile();
  why = Refusal::kNone;
  return file;
}

std::vector<std::string> PocketDirectory::Names() const {
  std::vector<std::string> names;
  if (fd_ < 0) return names;
  // A descriptor of its own, so that the listing starts at the beginning.
  const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  std::unique_ptr<DIR, decltype(&::closedir)> d(::fdopendir(listing), &::closedir);
  if (!d) {
    ::close(listing);
    return names;
  }
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

std::string PocketDirectory::RelativeName(const std::string& dir, const std::string& file) {
  std::string rest;
  if (!file.empty() && file.front() != '/') {
    rest = file;
  } else if (!file.empty()) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
    bool inside = false;
    for (std::string prefix : {dir, std::string(real ? real.get() : "")}) {
      while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
      if (prefix.empty()) continue;
      if (prefix != "/") prefix += '/';
      if (file.compare(0, prefix.size(), prefix) == 0) {
        const size_t start = file.find_first_not_of('/', prefix.size());
        rest = start == std::string::npos ? std::string() : file.substr(start);
        inside = true;
        break;
      }
    }
    if (!inside) return std::string();
  }
  // The directory itself is no file of it.
  return Steps(rest).empty() ? std::string() : rest;
}

int OpenBeneathByWalk(int dirfd, const std::string& relative, int flags) {
  if (!relative.empty() && relative.front() == '/') {
    errno = EXDEV;
    return -1;
  }
  const std::vector<std::string> steps = Steps(relative);
  if (steps.empty()) {
    errno = ENOENT;
    return -1;
  }
  for (const std::string& s : steps)
    if (s == "..") {
      errno = EXDEV;
      return -1;
    }
  int at = dirfd, owned = -1;
  const auto step = [&](const std::string& name, int stepFlags) {
    const int next = ::openat(at, name.c_str(), stepFlags | O_NOFOLLOW);
    const int error = errno;
    if (next < 0) {
      // A link, which the walk does not follow, counts as leading out.
      struct stat st {};
      errno = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? EXDEV : error;
    }
    return next;
  };
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const int next = step(steps[i], O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    if (owned >= 0) ::close(owned);
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = owned = next;
  }
  const int fd = step(steps.back(), flags);
  const int error = errno;
  if (owned >= 0) ::close(owned);
  errno = error;
  return fd;
}

}  // namespace wallconsole
