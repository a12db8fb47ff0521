// Starting a server program detached from its starter.
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>

namespace {

// A started program sees none of the signals its starter blocked or ignored
// for itself: stopped with SIGTERM, it ends.  SIGPIPE stays ignored.
TEST(Spawn, TheProgramStartsWithNoSignalBlockedOrIgnoredButSigpipe) {
  int pidfd = -1, error = 0;
  // The starter's thread blocks the stop signals and ignores SIGHUP, as a
  // program with a signal-handling thread does.
  std::thread starter([&] {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &before);
    pidfd = platform::spawn_detached({"/bin/sleep", "600"}, nullptr, {}, error);
    ::sigaction(SIGHUP, &before, nullptr);
  });
  starter.join();
  ASSERT_GE(pidfd, 0) << error;
  // The program has been executed once spawn_detached returns.
  std::string pid, line;
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  while (std::getline(info, line))
    if (line.rfind("Pid:", 0) == 0) pid = line.substr(line.find_first_not_of(" \t", 4));
  std::ifstream status("/proc/" + pid + "/status");
  std::string blocked, ignored;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) blocked = line;
    if (line.rfind("SigIgn:", 0) == 0) ignored = line;
  }
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
  EXPECT_EQ(ignored, "SigIgn:\t0000000000001000") << "SIGPIPE (13) alone";
  // SIGTERM ends it.
  ASSERT_EQ(::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0), 0);
  pollfd p{pidfd, POLLIN, 0};
  const int ended = ::poll(&p, 1, 30000);
  if (ended != 1) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  EXPECT_EQ(ended, 1) << "SIGTERM did not end the program";
  ::close(pidfd);
}

}  // namespace
