// wallsvc under load, faults and hostile callers, with a second client in a
// process of its own: a configuration waiting on dead panels is closed while
// the other client keeps calling; a second configuration is served while the
// first waits on a mute panel; half-open TCP connections on a service short of
// descriptors lock nobody out; a terminal of another user and a plain file are
// no serial ports; an activated service does not keep its starter's output
// open.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../service/com/tests/com_test_util.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "fresh_process.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc;
using namespace wallsvc::testsupport;

constexpr LONG kNever = 0x7FFFFFFF;  // no polling round while a test runs

// A client in a process of its own, forked before this process makes any COM
// thread.  It runs `serve` on each command byte the test sends and answers
// with the HRESULT it returns; a closed command pipe ends it.
class ForkedClient {
 public:
  using Serve = std::function<HRESULT(char command)>;
  explicit ForkedClient(Serve serve) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (char c; ::read(toChild[0], &c, 1) == 1;) {
        const HRESULT hr = serve(c);
        if (::write(fromChild[1], &hr, sizeof hr) != sizeof hr) break;
      }
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~ForkedClient() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void send(char command) { ASSERT_EQ(::write(in_, &command, 1), 1); }
  // The answer to a command sent; E_ABORT when none came within 60 s.
  HRESULT answer() {
    pollfd p{out_, POLLIN, 0};
    HRESULT hr = E_ABORT;
    if (::poll(&p, 1, 60000) == 1 && ::read(out_, &hr, sizeof hr) == sizeof hr) return hr;
    return E_ABORT;
  }
  HRESULT call(char command) {
    send(command);
    return answer();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

HRESULT NewManager(CComPtr<IVQConfMan3>& manager) {
  manager.Release();
  return CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                          reinterpret_cast<void**>(&manager.p));
}

// The manager of the service over loopback TCP, as a remote console reaches it.
HRESULT NewRemoteManager(CComPtr<IVQConfMan3>& manager) {
  manager.Release();
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  COSERVERINFO server{0, const_cast<LPWSTR>(u"127.0.0.1"), nullptr, 0};
  HRESULT hr = CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  if (SUCCEEDED(hr)) manager.p = static_cast<IVQConfMan3*>(qi.pItf);
  return hr;
}

// A generation-3 map of rows x cols with panels only where `panels` says
// (row, col, address), all on `device`.
CComBSTR SparseWallXml(int rows, int cols, const std::string& device, const std::vector<std::vector<int>>& panels) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<map rows=\"" << rows << "\" cols=\"" << cols
    << "\" name=\"sparse\" description=\"d\">\n<group port=\"" << device << "\">\n";
  for (const auto& p : panels)
    x << "<panel id=\"" << p[2] << "\" row=\"" << p[0] << "\" col=\"" << p[1] << "\" config_flag=\"1\"/>\n";
  x << "</group>\n</map>";
  return CComBSTR(platform::utf8_to_utf16(x.str()).c_str());
}

// A configuration of the test's own, closed when the test ends.
struct Config {
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  HRESULT add(IVQConfMan3* manager, LONG period, BSTR xml) {
    HRESULT hr = manager->addConfig(&control);
    if (SUCCEEDED(hr)) hr = control->getID(&id);
    if (SUCCEEDED(hr)) hr = control->setMonitoringSettings(period, period, 1, 3, 60);
    if (SUCCEEDED(hr)) hr = control->setPortSettings(10000, 15, 1000);
    if (SUCCEEDED(hr)) hr = control->loadConfiguration(xml);
    return hr;
  }
};

class ServiceLoad : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterWallService(&tcpPort), S_OK); }
  void TearDown() override {
    // The service of this test's machine root goes with the test.
    if (pid_t pid = FindServicePid(); pid > 0) ::kill(pid, SIGKILL);
  }
  DWORD tcpPort = 0;
};

// The other client: lists the configurations ('c'); loads a configuration of
// its own on `device` ('l'); asks it for its size, drives its panel and lists
// the configurations ('w'); closes it ('x').
HRESULT OtherClientCall(char command, CComPtr<IVQConfMan3>& manager, Config& own, const std::string& device) {
  if (!manager && FAILED(NewManager(manager))) return E_UNEXPECTED;
  LONG n = 0;
  switch (command) {
    case 'c':
      return manager->getConfigCount(&n);
    case 'l': {
      HRESULT hr = own.add(manager, kNever, WallXml(1, 1, {device}));
      return SUCCEEDED(hr) ? own.control->setState(0, 1, 2) : hr;
    }
    case 'w': {
      LONG rows = 0, cols = 0;
      HRESULT hr = own.control->getMapSize(&rows, &cols);
      if (hr == S_OK) hr = own.control->setTrackingManual(0, 1, 77, 3);
      if (hr == S_OK) hr = manager->getConfigCount(&n);
      return hr;
    }
    case 'x':
      return manager->closeConfig(own.id);
    default:
      return E_INVALIDARG;
  }
}

TEST_F(ServiceLoad, ADeadPortConfigurationClosesWhileAnotherClientKeepsCalling) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  SimulatedLines lines(2, 3, 8);
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  panelsim::Knobs mute;
  mute.noAnswer = true;
  lines.sim(0).setKnobs(mute);
  lines.sim(1).setKnobs(mute);
  CComPtr<IVQConfMan3> theirs;
  Config none;
  ForkedClient other([&](char c) { return OtherClientCall(c, theirs, none, ""); });
  ASSERT_TRUE(other.started());

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IVQConfMan3> manager;
  ASSERT_EQ(NewManager(manager), S_OK);
  // Eight panels of a 4 x 4 wall on a line where nobody answers, and a
  // 256 x 256 map holding one panel on another such line, both polled ten
  // times a second.
  Config dead, big;
  ASSERT_EQ(dead.add(manager, 100, SparseWallXml(4, 4, lines.devices()[0],
                                                 {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4},
                                                  {1, 0, 5}, {1, 1, 6}, {1, 2, 7}, {1, 3, 8}})),
            S_OK);
  ASSERT_EQ(big.add(manager, 100, SparseWallXml(256, 256, lines.devices()[1], {{0, 0, 1}})), S_OK);
  // The monitors wait on the mute lines: past the start commands (one per
  // panel), polls have gone out.
  ASSERT_TRUE(lines.sim(0).waitForFrames(9, 20000));
  ASSERT_TRUE(lines.sim(1).waitForFrames(2, 20000));

  ASSERT_EQ(other.call('c'), S_OK);
  other.send('c');  // the other client calls while the configurations close
  EXPECT_EQ(manager->closeConfig(dead.id), S_OK);
  EXPECT_EQ(manager->closeConfig(big.id), S_OK);
  EXPECT_EQ(other.answer(), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(other.call('c'), S_OK);
  LONG count = -1;
  EXPECT_EQ(manager->getConfigCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  // The large map's empty cells made no port: nothing tried to open "COM1"
  // (a new record's port).
  EXPECT_FALSE(std::ifstream(platform::machine_path("logs/wallsvc_COM1.log")).good());
  manager.Release();
  CoUninitialize();
}

TEST_F(ServiceLoad, ASecondConfigurationIsServedWhileTheFirstWaitsOnAMutePanel) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  SimulatedLines lines(2, 3, 1);
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  panelsim::Knobs mute;
  mute.noAnswer = true;
  lines.sim(0).setKnobs(mute);
  // The other client's configuration is on line 1, whose panel answers.
  const std::string liveDevice = lines.devices()[1];
  CComPtr<IVQConfMan3> theirs;
  Config own;
  ForkedClient other([&](char c) { return OtherClientCall(c, theirs, own, liveDevice); });
  ASSERT_TRUE(other.started());

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IVQConfMan3> manager;
  ASSERT_EQ(NewManager(manager), S_OK);
  Config slow;
  ASSERT_EQ(slow.add(manager, kNever, WallXml(1, 1, {lines.devices()[0]})), S_OK);
  ASSERT_EQ(slow.control->setState(0, 1, 2), S_OK);
  ASSERT_EQ(other.call('l'), S_OK);
  ASSERT_TRUE(lines.sim(0).waitForFrames(1, 20000));  // the monitor's start command
  lines.sim(0).clearFrames();

  // A command to the mute panel waits in the service for its answer...
  auto waiting = std::async(std::launch::async, [&] { return slow.control->setTrackingManual(0, 1, 77, 5); });
  ASSERT_TRUE(lines.sim(0).waitForFrames(1, 20000));
  // ...while the other client lists the configurations and drives the panel
  // of its own configuration, which answers.
  EXPECT_EQ(other.call('w'), S_OK);
  EXPECT_EQ(lines.sim(1).panel(1).tracking[3], 3 + 127);  // pixel start, as sent
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still waiting
  EXPECT_EQ(waiting.get(), S_FALSE);  // no answer came
  EXPECT_EQ(other.call('x'), S_OK);
  EXPECT_EQ(manager->closeConfig(slow.id), S_OK);
  manager.Release();
  CoUninitialize();
}

// Connects to the loopback port and sends one byte: a TLS handshake that
// never goes on.
int HalfOpenConnection(DWORD port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};  // a listener that stopped accepting must not hang the test
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::send(fd, "\x16", 1, 0) == 1)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST_F(ServiceLoad, HalfOpenConnectionsOnAServiceShortOfDescriptorsLockNobodyOut) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  CComPtr<IVQConfMan3> theirs;
  Config none;
  ForkedClient other([&](char c) -> HRESULT {
    if (c == 't') {  // a new client over TCP, tried until the service takes it
      HRESULT hr = E_FAIL;
      Eventually([&] { return SUCCEEDED(hr = NewRemoteManager(theirs)); });
      LONG n = 0;
      return SUCCEEDED(hr) ? theirs->getConfigCount(&n) : hr;
    }
    return OtherClientCall(c, theirs, none, "");  // 'c': a new local client
  });
  ASSERT_TRUE(other.started());

  // The service starts with 128 descriptors at most.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IVQConfMan3> manager;
  const HRESULT started = NewManager(manager);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(started, S_OK);

  std::vector<int> held;
  for (int i = 0; i < 150; ++i)
    if (int fd = HalfOpenConnection(tcpPort); fd >= 0) held.push_back(fd);
  EXPECT_FALSE(held.empty());
  // While they are held, a new local client and the one already there are served.
  EXPECT_EQ(other.call('c'), S_OK);
  LONG count = -1;
  EXPECT_EQ(manager->getConfigCount(&count), S_OK);
  // Once they are gone, a remote client is served again.
  for (int fd : held) ::close(fd);
  EXPECT_EQ(other.call('t'), S_OK);
  EXPECT_EQ(other.call('c'), S_OK);
  EXPECT_EQ(manager->getConfigCount(&count), S_OK);
  manager.Release();
  CoUninitialize();
}

// A pseudo-terminal: the master kept here, the other side's path.
struct Terminal {
  int master = -1;
  std::string path;
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    if (const char* name = ::ptsname(master)) path = name;
  }
  ~Terminal() {
    if (master >= 0) ::close(master);
  }
  // Bytes that came out on the master so far (without waiting).
  std::string output() const {
    std::string got;
    char buf[256];
    for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, std::size_t(n));
    }
    return got;
  }
};

std::string TraceLogOf(const std::string& device) {
  std::string name = device;
  for (char& c : name)
    if (c == '/') c = '_';
  return platform::machine_path("logs/wallsvc_" + name + ".log");
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ServiceLoad, ATerminalOfAnotherUserAndAPlainFileAreNoSerialPorts) {
  SimulatedLines lines(1, 3, 1);
  if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  // Someone else's terminal (as root the test can give one away), and a file.
  Terminal terminal;
  ASSERT_FALSE(terminal.path.empty());
  const bool otherUsersTerminal = ::geteuid() == 0 && ::chown(terminal.path.c_str(), 65534, -1) == 0;
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal.master, &before), 0);
  const std::string file = platform::machine_path("not-a-port.txt");
  std::ofstream(file) << "keep";

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IVQConfMan3> manager;
  ASSERT_EQ(NewManager(manager), S_OK);
  Config wall;
  std::vector<std::string> devices = {file, lines.devices()[0]};
  if (otherUsersTerminal) devices.push_back(terminal.path);
  ASSERT_EQ(wall.add(manager, kNever, WallXml(1, int(devices.size()), devices)), S_OK);
  // The monitor has sent its start command to every panel it could reach:
  // the line of the simulated panel; the others were refused.
  ASSERT_TRUE(lines.sim(0).waitForFrames(1, 20000));
  for (const std::string& refused : {file, terminal.path}) {
    if (refused == terminal.path && !otherUsersTerminal) continue;
    ASSERT_TRUE(Eventually([&] { return Slurp(TraceLogOf(refused)).find("can't open port") != std::string::npos; }))
        << refused;
    EXPECT_EQ(Slurp(TraceLogOf(refused)).find("Port opened"), std::string::npos) << refused;
  }
  EXPECT_EQ(Slurp(file), "keep");
  if (otherUsersTerminal) {
    EXPECT_EQ(terminal.output(), "");  // nothing was written to it
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // still cooked: not switched to raw mode
  }
  // The trace log of the line holds what came over it: the service's alone.
  struct stat st {};
  ASSERT_EQ(::stat(TraceLogOf(lines.devices()[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(manager->closeConfig(wall.id), S_OK);
  manager.Release();
  CoUninitialize();
  if (!otherUsersTerminal) GTEST_SKIP() << "not root: the terminal of another user was not tried";
}

TEST_F(ServiceLoad, AnActivatedServiceDoesNotHoldItsStartersOutputOpen) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  // The starter writes into a pipe, activates the service, leaves a
  // configuration open (the service lives on) and ends.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IVQConfMan3> manager;
    CComPtr<IVXPdpControl3> control;
    const bool ok = SUCCEEDED(NewManager(manager)) && SUCCEEDED(manager->addConfig(&control));
    std::printf("started\n");
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  ::close(out[1]);
  int status = -1;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  EXPECT_EQ(status, 0);
  // Its output ends with the starter, although the service runs on.
  std::string text;
  char buf[256];
  bool ended = false;
  for (pollfd p{out[0], POLLIN, 0}; ::poll(&p, 1, 20000) == 1;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    text.append(buf, std::size_t(n));
  }
  ::close(out[0]);
  EXPECT_TRUE(ended);
  EXPECT_EQ(text, "started\n");
  EXPECT_GT(FindServicePid(), 0);
}

}  // namespace
