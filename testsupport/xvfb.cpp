// Private Xvfb with pinned fonts and theme for window tests.
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "vwtest.h"

extern char** environ;

namespace vwtest {
namespace {

// Runs a program with arguments (no shell) and waits for it; true on exit 0.
bool RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string RandomHex(size_t bytes) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    const int c = in.get();
    out += digits[(c >> 4) & 15];
    out += digits[c & 15];
  }
  return out;
}

// Every family a program may ask for resolves to DejaVu Sans.
std::string SansAliases() {
  std::string out;
  for (const char* family : {"sans-serif", "Sans", "serif", "Serif", "Verdana"})
    out += std::string("  <alias><family>") + family + "</family><prefer><family>DejaVu Sans</family></prefer></alias>\n";
  return out;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

}  // namespace

XvfbServer::XvfbServer(int start_timeout_ms) : dir_(make_temp_dir("vw-xvfb-")) {
  if (!Start(start_timeout_ms) && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void XvfbServer::SetEnv(const char* name, const std::string& value) {
  if (!saved_env_.count(name)) {
    const char* old = std::getenv(name);
    saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv(name, value.c_str(), 1);
}

bool XvfbServer::Start(int timeout_ms) {
  // The server reads its cookie from its own authority file; the client
  // entry is added once the display number is known.
  const std::string cookie = RandomHex(16);
  const std::string server_auth = dir_ + "/server.auth";
  const std::string client_auth = dir_ + "/client.auth";
  WriteFile(server_auth, "");  // xauth then has no missing file to report
  WriteFile(client_auth, "");
  if (!RunProgram({"xauth", "-q", "-f", server_auth, "add", ":0", ".", cookie})) {
    error_ = "xauth failed";
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  // The write end becomes fd 3 of the child only (copied above 3 first, so
  // that the dup2 always happens and clears close-on-exec).
  const int write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  close(fds[1]);
  fds[1] = write_end;
  const std::string log = dir_ + "/xvfb.log";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-auth", server_auth, "-nolisten", "tcp",
                                   "-screen", "0", "1280x1024x24", "-dpi", "96", "-noreset"};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The server ends with the test process, even when that one crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int devnull = open("/dev/null", O_RDONLY);
    const int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (devnull < 0 || logfd < 0 || dup2(devnull, 0) < 0 || dup2(logfd, 1) < 0 || dup2(logfd, 2) < 0 ||
        dup2(fds[1], 3) < 0)
      _exit(127);
    execvp("Xvfb", args.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "cannot start Xvfb";
    return false;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the server ended
    number.append(buf, size_t(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not start in time (see " + log + ")";
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  if (!RunProgram({"xauth", "-q", "-f", client_auth, "add", display_, ".", cookie})) {
    error_ = "xauth failed";
    display_.clear();
    return false;
  }

  // Fonts: DejaVu only, with a private cache.
  WriteFile(dir_ + "/fonts.conf",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>" + dir_ + "/fc-cache</cachedir>\n"
            + SansAliases() +
            "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
            "  <config><rescan><int>0</int></rescan></config>\n</fontconfig>\n");
  // Theme: Adwaita, a fixed font size, no animations, no desktop settings.
  WriteFile(dir_ + "/config/gtk-3.0/settings.ini",
            "[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Adwaita\ngtk-font-name=DejaVu Sans 9\n"
            "gtk-enable-animations=false\ngtk-xft-dpi=98304\n");
  SetEnv("DISPLAY", display_);
  SetEnv("XAUTHORITY", client_auth);
  SetEnv("FONTCONFIG_FILE", dir_ + "/fonts.conf");
  SetEnv("XDG_CONFIG_HOME", dir_ + "/config");
  SetEnv("XDG_CACHE_HOME", dir_ + "/cache");
  SetEnv("XDG_DATA_HOME", dir_ + "/data");
  SetEnv("GTK_THEME", "Adwaita");
  SetEnv("GDK_BACKEND", "x11");
  SetEnv("GDK_SCALE", "1");
  SetEnv("GDK_DPI_SCALE", "1");
  SetEnv("GSETTINGS_BACKEND", "memory");
  SetEnv("NO_AT_BRIDGE", "1");
  return true;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Bounded wait for the server to end; then it is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  for (const auto& [name, value] : saved_env_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace vwtest
