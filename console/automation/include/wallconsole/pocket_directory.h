#pragma once
// The "Pocket configs directory": the walls the handheld is offered, and the
// only files the automation opens for it.  Every file is opened beneath the
// directory's descriptor, each step of its name resolved inside the
// directory by the kernel (a link or ".." that leads out is refused), and
// what was opened is what is then read: a link swapped between a check and
// an open cannot lead anywhere else, since there is no second open by name.
#include <string>
#include <vector>

namespace wallconsole {

// An open file of the directory; closed with the object.
class PocketFile {
 public:
  PocketFile() = default;
  explicit PocketFile(int fd) : fd_(fd) {}
  ~PocketFile();
  PocketFile(PocketFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PocketFile& operator=(PocketFile&& other) noexcept;
  PocketFile(const PocketFile&) = delete;
  PocketFile& operator=(const PocketFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // A name that opens this very file again, for readers that take a path
  // (/proc/self/fd/N: the kernel hands out the same file, not a new lookup
  // of a name).
  std::string ReadPath() const;
  // The file's path as the kernel has it (its real location).
  std::string RealPath() const;

 private:
  int fd_ = -1;
};

class PocketDirectory {
 public:
  // Opens the directory `dir` (the setting as stored; a relative one is
  // taken from the working directory).
  explicit PocketDirectory(const std::string& dir);
  ~PocketDirectory();
  PocketDirectory(const PocketDirectory&) = delete;
  PocketDirectory& operator=(const PocketDirectory&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // Why Open gave no file.
  enum class Refusal { kNone, kOutside, kCannotOpen };
  // Opens `relative` beneath the directory for reading: a regular file whose
  // every step lies inside.  kOutside for a name, link or ".." that leads out
  // of the directory; kCannotOpen for a file that is missing, unreadable or
  // not a regular file.  Never waits on the file (a pipe opens at once).
  PocketFile Open(const std::string& relative, Refusal& why) const;

  // The names in the directory, in the order the file system gives them
  // ("." and ".." left out); empty when it cannot be read.
  std::vector<std::string> Names() const;

  // The name of `file` relative to `dir` when it lies inside it by its
  // spelling: a relative name as it stands, an absolute one below `dir` as
  // written or below its real path.  Empty for the directory itself and for
  // an absolute name elsewhere.  (What the name then leads to is decided by
  // Open.)
  static std::string RelativeName(const std::string& dir, const std::string& file);

 private:
  int fd_ = -1;
};

// The open of a name beneath a directory descriptor by a walk of its own,
// one step at a time, following no link and no "..": what Open does where
// the kernel offers no resolution beneath a directory.  A descriptor or -1
// with errno set (EXDEV for a step that would lead out).
int OpenBeneathByWalk(int dirfd, const std::string& relative, int flags);

}  // namespace wallconsole
