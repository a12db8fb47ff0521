/*
 * Replaces files so that readers see either the old content or the new, and checks or clears the
 * paths this depends on. A write resolves links to the real target, fills a temporary file beside
 * it, gives that the old file's owner and mode, and renames it into place. Errors travel as errno
 * values, with 0 for success, until hresult_from_errno converts them. Separate helpers test who
 * controls a folder and its ancestors, and move an existing entry out of the way.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/winerror.h"

namespace platform {

namespace {

// More links than this in a row count as a circle, as the kernel counts them.
constexpr int kMaxLinkHops = 40;

// A name without a slash yields the root, which guarantees that the walk in folder_kept_by ends.
std::string parent_of(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

}  // namespace

// lstat refuses a link in place of the folder itself. With forbidden 077, mode 0750 fails because
// 050 remains.
bool folder_kept_by(const std::string& dir, std::uint32_t owner, unsigned forbidden, std::uint32_t trusted) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner || (st.st_mode & forbidden) != 0)
    return false;
  for (std::string p = parent_of(dir);; p = parent_of(p)) {
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != owner && st.st_uid != 0 && st.st_uid != trusted) return false;
    // Whoever can write to an ancestor could swap the folder below it. The sticky bit prevents
    // that for other users' entries, so a mode like 1777 passes.
    if ((st.st_mode & 022) != 0 && !(st.st_mode & S_ISVTX)) return false;
    if (p == "/") return true;
  }
}

bool move_aside_at(int dir, const std::string& name) {
  struct stat st {};
  // Nothing there counts as success. A link is examined and moved itself, not its target.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  const std::string base = name + ".left-by-uid-" + std::to_string(st.st_uid);
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = n ? base + "." + std::to_string(n) : base;
    // Only a free name: rename would replace an empty folder or a file there.
    if (::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(dir, name.c_str(), dir, aside.c_str()) == 0) return true;
    // These errors mean the name was taken after the check, so the next number is tried.
    if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR && errno != EISDIR) return false;
  }
  return false;
}

bool move_aside(const std::string& path) { return move_aside_at(AT_FDCWD, path); }

// Returns the path to write to, which need not exist yet. An empty string is a refusal: a foreign
// link, or more than 40 hops.
std::string replacement_target(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // A link someone else planted does not lead our writes elsewhere.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return std::string();
    // readlink cuts long targets silently and adds no terminator. The spare byte reveals a cut: a
    // completely filled buffer is not used.
    std::string link(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || std::size_t(n) >= link.size()) return p;
    link.resize(std::size_t(n));
    if (link[0] != '/') {
      const std::size_t slash = p.rfind('/');
      // A relative target counts from the link's own folder: a/link pointing to b becomes a/b.
      link = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
    }
    p = link;
  }
  return std::string();
}

int take_over_attributes(int fd, const std::string& target, int mode) {
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (mode < 0) {
    mode = exists ? int(old.st_mode & 07777) : 0644;
    // Only the owner or root may hand a file over; anyone else's new file
    // stays theirs, with the old mode.
    if (exists && ::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  // The mode is set after the owner, since changing the owner can clear the set-id bits.
  return ::fchmod(fd, mode_t(mode)) == 0 ? 0 : errno;
}

int replace_file_with(const std::string& requested, const std::function<int(const FileWriter& write)>& produce,
                      int mode) {
  const std::string path = replacement_target(requested);
  if (path.empty()) return ELOOP;
  // Being in the same folder keeps the temporary on the same file system, which rename requires.
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errno;
  int err = take_over_attributes(fd, path, mode);
  const FileWriter write = [&](std::string_view bytes) {
    // err is shared with the outer function, so the first failure sticks even if produce ignores
    // what write returned.
    for (std::size_t done = 0; !err && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) err = n < 0 ? errno : ENOSPC;
      else done += std::size_t(n);
    }
    return err;
  };
  if (!err) {
    const int produced = produce(write);
    if (!err) err = produced;
  }
  // The data is flushed before the rename, or a crash could leave the new name with incomplete
  // content.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

int replace_file(const std::string& path, std::string_view bytes, int mode) {
  return replace_file_with(path, [&](const FileWriter& write) { return write(bytes); }, mode);
}

// Call this for failures only: 0 would fall into the default and come back as a write fault.
HRESULT hresult_from_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOSPC: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    default: return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
}

}  // namespace platform
