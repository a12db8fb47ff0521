#pragma once
// A program the demos start beside themselves (wallsvc, panelsim, the
// console): spawned with this process's environment, its standard output
// optionally read line by line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vwtools {

// The path of `name` in the folder of the running program.
inline std::string BesideMe(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

struct ChildProgram {
  pid_t pid = -1;
  int out = -1;

  bool start(const std::vector<std::string>& args, bool captureOutput = true) {
    int fds[2] = {-1, -1};
    if (captureOutput && ::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (captureOutput) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const bool ok = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (captureOutput) {
      ::close(fds[1]);
      out = fds[0];
    }
    if (!ok) pid = -1;
    return ok;
  }
  // One line of its output without the newline; what came so far when the
  // output ends or nothing arrives for `timeoutMs`.
  std::string readLine(int timeoutMs = 10000) {
    std::string line;
    for (char c;;) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1 || ::read(out, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  bool running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
  // Its exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    pid = -1;
    if (out >= 0) ::close(out);
    out = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int stop() {
    if (pid > 0) ::kill(pid, SIGTERM);
    return wait();
  }
};

}  // namespace vwtools
