#pragma once
// Runs a piece of a test in a forked child, for checks that need another
// process or another uid (tests run as root; the child can drop privileges).
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace vwtest {

// Runs a program with this process's environment and waits for it: its exit
// status, or -1 when it could not start or did not exit.
inline int run_program(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The uid and gid an unprivileged child runs as.
inline constexpr unsigned kUnprivilegedId = 65534;

// In a forked child: becomes account `uid`, with the group of the same
// number and `groups` as its only supplementary groups; true when done.
inline bool become_account(unsigned uid, const std::vector<gid_t>& groups = {}) {
  return ::setresgid(uid, uid, uid) == 0 && ::setgroups(groups.size(), groups.data()) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// In a forked child, as root: the system log cannot be reached from it and
// from what it starts (a mount namespace of its own, /dev/null bound over
// /dev/log where there is one), as on a machine without one.  True when done.
inline bool hide_system_log() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) return false;
  return ::access("/dev/log", F_OK) != 0 || ::mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr) == 0;
}

// Runs `body` in a forked child; returns what it returned (its failures),
// plus a note when the child did not exit cleanly.
inline std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = body();
    const ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " child did not exit cleanly";
  return out;
}

// Runs `body` in a child that first dropped to the unprivileged uid and gid.
inline std::string as_unprivileged(const std::function<std::string()>& body) {
  return in_child([&body]() -> std::string {
    if (::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
        ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)
      return "could not drop privileges";
    return body();
  });
}

// Runs a program as the unprivileged uid and gid (no supplementary groups)
// and gives its standard output, without a final newline.
inline std::string exec_unprivileged(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (become_account(kUnprivilegedId)) ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace vwtest

namespace vwtest {

// A value as a check inside a child shows it.
inline std::string shown(const std::string& s) { return "\"" + s + "\""; }
template <typename T>
std::string shown(T v) {
  return std::to_string(v);
}

}  // namespace vwtest

// A check inside a child (no gtest there): a failure is added to `out`, the
// text the child hands back.
#define CHILD_EXPECT_EQ(out, a, b) \
  if ((a) != (b)) (out) += std::string(#a) + " = " + vwtest::shown(a) + "; "
