#pragma once
// The relay as the end-to-end tests drive it: started on a free loopback
// port, stopped by SIGTERM; and a client that speaks the protocol
// from its bytes (not through the codec): requests as given, replies read
// whole from the socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/wintypes.h"
#include "wire_bytes.h"

extern char** environ;

namespace relaytestutil {

using vwtest::Bytes;
using vwtest::Cat;
using vwtest::Dword;
using vwtest::Wide;

inline std::string Beside(const char* program) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
}

// A short archive string (below 255 characters).
inline Bytes Str(const std::string& s) { return Cat({{0xFF, 0xFE, 0xFF, BYTE(s.size())}, Wide(s)}); }

// An invoke reply as the client reads it: body length, body, result code.
inline Bytes Reply(const Bytes& body, DWORD code) { return Cat({Dword(DWORD(body.size())), body, Dword(code)}); }

inline DWORD DwordAt(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | DWORD(b[at + 3]) << 24;
}

// Waits until `done` holds, looking again every 20 ms: for what another
// process does in its own time (a relay letting an object go, a console
// ending, a panel switched).  It is not a guess of how fast a loaded machine
// runs that process: the only limit, four minutes, lies just inside the
// test's own time limit, so that a condition that never holds fails at its
// line instead of as a bare timeout.  True once it holds.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Client {
 public:
  // Connects from `from` (a loopback address) when one is given.
  explicit Client(unsigned short port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Client() { ::close(fd_); }
  void Send(const Bytes& b) { EXPECT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // Exactly `n` bytes, or what came before the relay closed.  The relay
  // answers every request or closes (its own bounds end a message that
  // stalls, and the console's calls have their deadline), so the wait is
  // bounded by the relay.
  Bytes Receive(size_t n) {
    Bytes b(n);
    size_t have = 0;
    while (have < n) {
      const ssize_t got = ::recv(fd_, b.data() + have, n - have, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += size_t(got);
    }
    b.resize(have);
    return b;
  }
  Bytes ReceiveReply() {
    Bytes length = Receive(4);
    if (length.size() != 4) return length;
    return Cat({length, Receive(DwordAt(length, 0) + 4)});
  }
  Bytes Exchange(const Bytes& request, size_t replySize) {
    Send(request);
    return Receive(replySize);
  }
  Bytes Call(const Bytes& request) {
    Send(request);
    return ReceiveReply();
  }
  // True when the relay has closed the connection (false when it sent a
  // byte instead).
  bool Closed() {
    char c;
    ssize_t got;
    do got = ::recv(fd_, &c, 1, 0);
    while (got < 0 && errno == EINTR);
    return got <= 0;
  }

 private:
  int fd_ = -1;
};

// A client in a process of its own that `start` drives up to the middle of
// a call (it sends a request and returns without reading the reply); the
// process is then killed.  What `start` returned.
inline bool KillClientMidCall(unsigned short port, const std::function<bool(Client&)>& start) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    Client c(port);
    const char ok = start(c) ? 1 : 0;
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char got = 0;
  const bool reported = ::read(ready[0], &got, 1) == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return reported && got == 1;
}

// The relay on a free port of the loopback address: the tests' rig (the
// relay program without its refusal of root, for tests whose console runs
// as root) unless told to start the program itself, which then runs as `uid`.
class RelayProcess {
 public:
  // Starts it with `args` added; false (with a test failure) when it did not
  // say where it listens.
  bool Start(const std::vector<std::string>& args = {}, const char* program = "relay_rig", uid_t uid = 0) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string path = Beside(program);
    std::vector<std::string> words = {path, "--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      if (uid != 0 && !vwtest::become_account(uid)) ::_exit(126);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      ADD_FAILURE() << "the relay cannot be started";
      return false;
    }
    // "listening on 127.0.0.1:PORT", or the end of its output when it ends.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("listening on 127.0.0.1:", 0) != 0) {
      ADD_FAILURE() << "the relay did not start: " << line;
      return false;
    }
    port_ = static_cast<unsigned short>(std::stoi(line.substr(line.rfind(':') + 1)));
    return true;
  }
  // A stop request ends it cleanly, joining every connection; the wait is
  // the relay's own stop.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a paused relay takes the stop request too
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the relay did not stop cleanly on SIGTERM";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    pid_ = -1;
  }
  // Ends it at once (SIGKILL), as a crash would, and reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Stops it (SIGSTOP) as a hung program: the kernel still answers for its
  // connections, TCP keep-alive included, but it reads and sends nothing
  // until Resume (SIGCONT).
  void Pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  bool Alive() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

}  // namespace relaytestutil
