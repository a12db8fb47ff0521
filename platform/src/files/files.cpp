#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/winerror.h"

namespace platform {

int replace_file_with(const std::string& path, const std::function<int(const FileWriter& write)>& produce, int mode) {
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errno;
  if (mode < 0) {
    struct stat old {};
    mode = ::stat(path.c_str(), &old) == 0 ? int(old.st_mode & 07777) : 0644;
  }
  int err = ::fchmod(fd, mode_t(mode)) == 0 ? 0 : errno;
  const FileWriter write = [&](std::string_view bytes) {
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
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

int replace_file(const std::string& path, std::string_view bytes, int mode) {
  return replace_file_with(path, [&](const FileWriter& write) { return write(bytes); }, mode);
}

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
