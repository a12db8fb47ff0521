#include "platform/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// Reads exactly `size` bytes; false at end of file or on an error.
bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

}  // namespace

int spawn_detached(const std::vector<std::string>& argv_strings, const std::vector<std::string>* env,
                   const SpawnSetup& setup, int& error) {
  error = 0;
  if (argv_strings.empty()) {
    error = EINVAL;
    return -1;
  }
  // Everything the new process needs is made here: after the fork it may
  // only make system calls.
  std::vector<char*> argv, envp;
  for (const std::string& s : argv_strings) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  if (env) {
    for (const std::string& s : *env) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
  }
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // pid: the middle process tells the program's process id; failed: the
  // program tells why it could not start (end of file once it runs); hold:
  // the middle process waits on it until the starter has its descriptor,
  // so that the number cannot go to another process meanwhile.
  int pid[2] = {-1, -1}, failed[2] = {-1, -1}, hold[2] = {-1, -1};
  if (devnull < 0 || ::pipe2(pid, O_CLOEXEC) != 0 || ::pipe2(failed, O_CLOEXEC) != 0 ||
      ::pipe2(hold, O_CLOEXEC) != 0) {
    error = errno;
    close_all({devnull, pid[0], pid[1], failed[0], failed[1], hold[0], hold[1]});
    return -1;
  }
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(hold[1]);  // the starter's end alone ends the wait below
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      // A server outlives its starter: it must not inherit the signals the
      // starter blocked or ignored for itself (a stop signal blocked for a
      // signal-handling thread would leave the server deaf to `kill`).
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, sig == SIGPIPE ? SIG_IGN : SIG_DFL);
      int err = setup ? setup() : 0;
      if (err == 0) {
        // dup2 clears close-on-exec on the copies; the rest goes at exec.
        for (int fd = 0; fd <= 2 && err == 0; ++fd)
          if (::dup2(devnull, fd) < 0) err = errno;
        if (err == 0) {
          ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
          if (env)
            ::execve(argv[0], argv.data(), envp.data());
          else
            ::execv(argv[0], argv.data());
          err = errno;
        }
      }
      (void)!::write(failed[1], &err, sizeof err);
      ::_exit(127);
    }
    (void)!::write(pid[1], &program, sizeof program);
    char c;
    (void)!::read(hold[0], &c, 1);
    ::_exit(program < 0 ? 1 : 0);
  }
  close_all({devnull, pid[1], failed[1], hold[0]});
  int pidfd = -1;
  pid_t program = -1;
  if (middle < 0) {
    error = errno;
  } else if (!read_all(pid[0], &program, sizeof program) || program <= 0) {
    error = ECHILD;
  } else {
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (pidfd < 0) error = errno;
  }
  ::close(hold[1]);  // the middle process ends; the program's parent is now init
  if (middle > 0)
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  int err = 0;
  if (read_all(failed[0], &err, sizeof err)) error = err;  // end of file: it runs
  close_all({pid[0], failed[0]});
  if (error != 0) {
    if (pidfd >= 0) ::close(pidfd);
    return -1;
  }
  return pidfd;  // close-on-exec, as every process descriptor
}

std::vector<std::string> split_command_line(const std::string& command) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    if (i >= command.size()) break;
    std::size_t end;
    if (command[i] == '"') {
      end = command.find('"', i + 1);
      if (end == std::string::npos) end = command.size();
      out.push_back(command.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      end = command.find_first_of(" \t", i);
      if (end == std::string::npos) end = command.size();
      out.push_back(command.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

bool process_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace platform
