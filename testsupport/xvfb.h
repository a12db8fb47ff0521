#pragma once
// A private X server for window tests: Xvfb on a display number it picks
// itself (-displayfd), reachable only through a fresh auth cookie, with the
// fonts (DejaVu only) and the GTK theme (Adwaita, no animations) pinned for
// this process.  Stopping it (the destructor) terminates the server, waits
// for it and restores the environment.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace vwtest {

class XvfbServer {
 public:
  // Starts the server and points this process at it; waits at most
  // `start_timeout_ms` for it to accept connections.
  explicit XvfbServer(int start_timeout_ms = 15000);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  // ":N" once started; why it failed otherwise.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }

 private:
  void SetEnv(const char* name, const std::string& value);
  bool Start(int timeout_ms);

  std::string dir_;
  std::string display_;
  std::string error_;
  pid_t pid_ = -1;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace vwtest
