// Hive stamps: the file's identity and SQLite's file change counter, which
// each committed write of a rollback-journal database increases (bytes 24-27
// of the database header).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/registry.h"

namespace platform {
namespace {

// The hive files stay open between calls: a stamp then costs a stat of the
// path (to see a file replaced) and one read of the header.
class HiveFiles {
 public:
  std::optional<RegHiveStamp> stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    Open& f = files_[path];
    if (f.fd < 0 || st.st_dev != f.dev || st.st_ino != f.ino) {
      reopen(path, f);
      if (f.fd < 0 || st.st_dev != f.dev || st.st_ino != f.ino) return std::nullopt;
    }
    unsigned char header[28];
    if (::pread(f.fd, header, sizeof header, 0) != ssize_t(sizeof header)) return std::nullopt;
    // Bytes 18 and 19 are 1 in rollback-journal mode; WAL mode leaves the
    // counter alone.
    if (std::memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 1 || header[19] != 1) return std::nullopt;
    RegHiveStamp stamp;
    stamp.path = path;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = std::uint64_t(st.st_size);
    stamp.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changes = std::uint32_t(header[24]) << 24 | std::uint32_t(header[25]) << 16 |
                    std::uint32_t(header[26]) << 8 | header[27];
    return stamp;
  }

 private:
  struct Open {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };

  static void reopen(const std::string& path, Open& f) {
    if (f.fd >= 0) ::close(f.fd);
    f = Open{};
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f.fd >= 0 && ::fstat(f.fd, &st) != 0) {
      ::close(f.fd);
      f.fd = -1;
    }
    f.dev = st.st_dev;
    f.ino = st.st_ino;
  }

  std::mutex mutex_;
  std::map<std::string, Open> files_;  // a few: the machine hive and users' hives
};

}  // namespace

std::optional<RegHiveStamp> reg_hive_stamp(HKEY root) {
  static auto* files = new HiveFiles();  // used by serving threads until exit
  return files->stamp(reg_hive_path(root));
}

}  // namespace platform
