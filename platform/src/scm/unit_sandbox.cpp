#include "unit_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

namespace platform::scm {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool mount_root(const std::string& path) {
  struct statx stx {};
  return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0 &&
         (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// "/proc/self/fd/<fd>" into `out` without the C library's formatting (no
// locks in a process just forked).
void fd_path(int fd, char (&out)[32]) {
  const char prefix[] = "/proc/self/fd/";
  std::size_t n = 0;
  for (const char* p = prefix; *p; ++p) out[n++] = *p;
  char digits[12];
  std::size_t d = 0;
  do digits[d++] = char('0' + fd % 10);
  while ((fd /= 10) > 0 && d < sizeof digits);
  while (d > 0) out[n++] = digits[--d];
  out[n] = '\0';
}

bool is_char_device(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The serial lines a unit's DeviceAllow= names (char-ttyS, char-ttyUSB,
// char-ttyACM): "ttyS0", "ttyUSB3", ...
bool serial_line_name(const std::string& name) {
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    const std::size_t n = std::strlen(prefix);
    if (name.size() > n && name.compare(0, n, prefix) == 0 &&
        name.find_first_not_of("0123456789", n) == std::string::npos)
      return true;
  }
  return false;
}

bool below(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

// The system calls a unit of this system may not make (see the header).
std::vector<sock_filter> system_call_filter() {
#if (defined(__x86_64__) || defined(__aarch64__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#else
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  constexpr std::uint32_t kNr = offsetof(seccomp_data, nr);
  constexpr std::uint32_t kArchAt = offsetof(seccomp_data, arch);
  constexpr std::uint32_t kArg0 = offsetof(seccomp_data, args);  // its low half
  constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
  constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
  constexpr std::uint32_t kNewNamespaces =
      CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWCGROUP;
  auto ld = [](std::uint32_t at) { return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at); };
  auto ret = [](std::uint32_t what) { return sock_filter BPF_STMT(BPF_RET | BPF_K, what); };
  auto jeq = [](std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
    return sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, yes, no);
  };
  std::vector<sock_filter> f = {
      // Another architecture's calls.
      ld(kArchAt), jeq(kArch, 1, 0), ret(kRefuse), ld(kNr),
#if defined(__x86_64__)
      // The x32 calls of this architecture.
      sock_filter BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1), ret(kRefuse),
#endif
      // socket(): local, IP and netlink sockets only.
      jeq(__NR_socket, 0, 7), ld(kArg0), jeq(AF_UNIX, 4, 0), jeq(AF_INET, 3, 0), jeq(AF_INET6, 2, 0),
      jeq(AF_NETLINK, 1, 0), ret(SECCOMP_RET_ERRNO | EAFNOSUPPORT), ret(kAllow),
      // personality(): asked, or left as Linux.
      jeq(__NR_personality, 0, 5), ld(kArg0), jeq(0xFFFFFFFFu, 2, 0), jeq(0, 1, 0), ret(kRefuse), ret(kAllow),
      // No new namespaces: unshare() and setns() refused, clone() without
      // their flags, clone3() (flags out of reach) reported missing, so
      // that the C library falls back to clone().
      jeq(__NR_unshare, 1, 0), jeq(__NR_setns, 0, 1), ret(kRefuse),
      jeq(__NR_clone3, 0, 1), ret(SECCOMP_RET_ERRNO | ENOSYS),
      jeq(__NR_clone, 0, 3), ld(kArg0), sock_filter BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kNewNamespaces, 0, 1),
      ret(kRefuse), ret(kAllow)};
  return f;
#else
  return {};
#endif
}

}  // namespace

SelfSandbox::SelfSandbox(const std::string& machineRoot, const std::string& program, bool change, uid_t uid,
                         gid_t gid, std::vector<gid_t> groups)
    : change_(change), uid_(uid), gid_(gid), groups_(std::move(groups)), filter_(system_call_filter()) {
  for (const char* d : {"/tmp", "/var/tmp"})
    if (is_folder(d)) private_.push_back(d);
  for (const char* d : {"/home", "/root", "/run/user"})
    if (is_folder(d)) hidden_.push_back(d);
  // The program's installation: the folder above its bin/, where its
  // libraries are too.
  const std::string bin = program.substr(0, program.rfind('/'));
  const std::string installation = bin.rfind('/') == std::string::npos || bin.rfind('/') == 0 ? "/" : bin.substr(0, bin.rfind('/'));
  for (const auto& [folder, writable] : {std::pair{machineRoot, true}, {installation, false}}) {
    Kept k;
    char* real = ::realpath(folder.c_str(), nullptr);
    k.path = real ? real : folder;
    std::free(real);
    k.writable = writable;
    ready_ = ready_ && is_folder(k.path);
    for (std::size_t slash = k.path.find('/', 1);; slash = k.path.find('/', slash + 1)) {
      k.parents.push_back(k.path.substr(0, slash));
      if (slash == std::string::npos) break;
    }
    for (const auto* list : {&private_, &hidden_})
      for (const std::string& d : *list) k.hidden = k.hidden || below(k.path, d);
    // Nothing to keep when the folder is not hidden and need not be written.
    if (k.writable || k.hidden) kept_.push_back(std::move(k));
  }
  if (mount_root("/proc")) writable_.push_back("/proc");
  find_devices();
  for (const char* t : {"/proc/sys", "/proc/sysrq-trigger"})
    if (exists(t)) tunables_.push_back(t);
  std::ifstream("/proc/sys/kernel/cap_last_cap") >> last_capability_;
}

void SelfSandbox::find_devices() {
  if (!is_folder("/dev")) return;
  private_dev_ = true;
  auto add = [this](const std::string& name, std::string link, bool folder) {
    devices_.push_back({name, "/dev/" + name, std::move(link), folder});
  };
  // The host's entries as they are: a device is bound, a link made again
  // (a container's /dev/ptmx may lead to pts/ptmx, /dev/log to journald's
  // socket in /run).
  auto keep = [&](const std::string& name) {
    const std::string path = "/dev/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      if (n > 0 && std::size_t(n) < sizeof target) add(name, std::string(target, std::size_t(n)), false);
    } else if (S_ISDIR(st.st_mode)) {
      add(name, {}, true);
    } else if (S_ISCHR(st.st_mode) || (name == "log" && S_ISSOCK(st.st_mode))) {
      add(name, {}, false);
    }
  };
  for (const char* name : {"null", "zero", "full", "random", "urandom", "tty", "ptmx", "pts", "serial", "log"})
    keep(name);
  if (DIR* d = ::opendir("/dev")) {
    while (const dirent* e = ::readdir(d))
      if (serial_line_name(e->d_name) && is_char_device(std::string("/dev/") + e->d_name)) keep(e->d_name);
    ::closedir(d);
  }
  add("fd", "/proc/self/fd", false);
  add("stdin", "/proc/self/fd/0", false);
  add("stdout", "/proc/self/fd/1", false);
  add("stderr", "/proc/self/fd/2", false);
}

int SelfSandbox::make_private_dev() const {
  // The host's /dev, opened before the new one hides it: what is kept is
  // bound from there.
  const int host = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (host < 0) return errno;
  int err = 0;
  if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) err = errno;
  for (std::size_t i = 0; err == 0 && i < devices_.size(); ++i) {
    const DeviceEntry& d = devices_[i];
    if (!d.link.empty()) {
      if (::symlink(d.link.c_str(), d.path.c_str()) != 0) err = errno;
      continue;
    }
    // The mount point, then the host's entry bound onto it.
    if (d.folder ? ::mkdir(d.path.c_str(), 0755) != 0 : ::mknodat(AT_FDCWD, d.path.c_str(), S_IFREG | 0600, 0) != 0) {
      err = errno;
      break;
    }
    const int source = ::openat(host, d.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0 && errno == ENOENT) {  // a line unplugged since it was listed
      ::unlink(d.path.c_str());
      continue;
    }
    if (source < 0) {
      err = errno;
      break;
    }
    char from[32];
    fd_path(source, from);
    if (::mount(from, d.path.c_str(), nullptr, d.folder ? MS_BIND | MS_REC : MS_BIND, nullptr) != 0) err = errno;
    ::close(source);
  }
  if (err == 0 && (::mkdir("/dev/shm", 01777) != 0 ||
                   ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0))
    err = errno;
  ::close(host);
  return err;
}

int SelfSandbox::apply_mounts() const {
  // Without a mount namespace of its own (a container that keeps it from
  // root) the service runs with what follows only.
  if (::unshare(CLONE_NEWNS) != 0) return 0;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) return errno;
  // The kept folders, opened in this namespace before anything hides them.
  int kept[2] = {-1, -1};
  for (std::size_t i = 0; i < kept_.size() && i < 2; ++i)
    if ((kept[i] = ::open(kept_[i].path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) return errno;
  for (const std::string& d : private_)
    if (::mount("tmpfs", d.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return errno;
  for (const std::string& d : hidden_) {
    bool passage = false;  // a kept folder lies below it
    for (const Kept& k : kept_) passage = passage || below(k.path, d);
    if (::mount("tmpfs", d.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, passage ? "mode=0755" : "mode=0000") !=
        0)
      return errno;
  }
  if (private_dev_)
    if (int err = make_private_dev()) return err;
  // The kept folders, where they were: made again below a hidden folder.
  for (std::size_t i = 0; i < kept_.size() && i < 2; ++i) {
    const Kept& k = kept_[i];
    if (k.hidden)
      for (const std::string& p : k.parents) ::mkdir(p.c_str(), 0755);
    char source[32];
    fd_path(kept[i], source);
    if (::mount(source, k.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return errno;
  }
  // Everything read-only and without devices; then the devices of the
  // private /dev, and what is written, each again.
  mount_attr readOnly{};
  readOnly.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV;
  mount_attr writable{};
  writable.attr_clr = MOUNT_ATTR_RDONLY;
  mount_attr devices{};
  devices.attr_clr = MOUNT_ATTR_NODEV;
  mount_attr scratch{};
  scratch.attr_set = MOUNT_ATTR_NODEV;
  scratch.attr_clr = MOUNT_ATTR_RDONLY;
  if (::mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &readOnly, sizeof readOnly) != 0) return errno;
  if (private_dev_ && (::mount_setattr(AT_FDCWD, "/dev", AT_RECURSIVE, &devices, sizeof devices) != 0 ||
                       ::mount_setattr(AT_FDCWD, "/dev/shm", 0, &scratch, sizeof scratch) != 0))
    return errno;
  for (const std::string& d : writable_)
    if (::mount_setattr(AT_FDCWD, d.c_str(), 0, &writable, sizeof writable) != 0) return errno;
  for (const std::string& d : private_)
    if (::mount_setattr(AT_FDCWD, d.c_str(), 0, &writable, sizeof writable) != 0) return errno;
  for (const Kept& k : kept_)
    if (k.writable && ::mount_setattr(AT_FDCWD, k.path.c_str(), AT_RECURSIVE, &writable, sizeof writable) != 0)
      return errno;
  for (const std::string& t : tunables_)
    if (::mount(t.c_str(), t.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount_setattr(AT_FDCWD, t.c_str(), 0, &readOnly, sizeof readOnly) != 0)
      return errno;
  return 0;
}

int SelfSandbox::apply() const {
  ::umask(022);
  if (!ready_) return ENOENT;
  if (::chdir("/") != 0) return errno;
  if (int err = apply_mounts()) return err;
  // Root's capabilities: none now, none after exec.
  for (int c = 0; c <= last_capability_; ++c)
    if (::prctl(PR_CAPBSET_DROP, c, 0, 0, 0) != 0 && errno != EINVAL) return errno;
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (change_) {
    if (::setgroups(groups_.size(), groups_.data()) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) return errno;
  } else {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0) return errno;
  }
  ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  ::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0);  // kernels before 6.3 lack it
  if (!filter_.empty()) {
    sock_fprog program{static_cast<unsigned short>(filter_.size()), const_cast<sock_filter*>(filter_.data())};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0 && errno != EINVAL) return errno;
  }
  return 0;
}

}  // namespace platform::scm
