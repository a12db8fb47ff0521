// A command's round trip from a remote client through wallsvc to a simulated
// generation-3 panel on a pseudo-terminal and back, over the service's Unix
// socket and over TCP (TLS, loopback), against a bare write and read of the
// same frame on a pseudo-terminal pair.
//
// The command is setTrackingManual: the service waits 'Delay beetween
// commands' (the registry value of the section "Configuration", 50 ms by
// default) before it writes a frame, then waits for the panel's echo (the
// first answer of send mode 1).  That send delay is the protocol's only fixed
// wait on this road: the echo ends the command at once, the answer time-outs
// are upper bounds that an answering panel never reaches, and the generation-3
// I/O and reading threads block on events, not on a loop period.  The cases
// run with the default delay and with the delay set to 0.
//
// Counters (microseconds per call): total_us; fixed_us, the send delay;
// overhead_us = total_us - fixed_us; bare_us, the bare terminal round trip;
// ratio = overhead_us / bare_us; call_us, a call that does not reach a panel
// (getID) on the same transport, the remoting layer's share of the overhead;
// svc_cpu_us and svc_wakeups, the service's CPU time and its threads'
// wake-ups per command (all its threads, the remoting layer's too).
// Like is compared with like: each iteration first makes a bare round trip
// after the same pause as the service takes before its write (none with the
// delay at 0), then the service's command, so both run cold or warm alike and
// under the same load of the machine.
// Runs on a private machine root.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;
using Clock = std::chrono::steady_clock;

constexpr LONG kNever = 0x7FFFFFFF;  // no polling round disturbs the calls
constexpr LONG kPixelStart = 77;
constexpr LONG kRequestAnswered = 2;  // setState: the panel is on (commands go to panels that are)

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Writes the frame and reads until `replyBytes` came back; false on a stalled line.
bool BareRoundTrip(int fd, const std::string& frame, size_t replyBytes) {
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
  char buf[512];
  for (size_t got = 0; got < replyBytes;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The same frame to a generation-3 panel simulator on a pseudo-terminal of
// its own, written and read back by this process alone.
class BareLine {
 public:
  ~BareLine() {
    if (fd_ >= 0) close(fd_);
  }
  bool open(const std::string& frame) {
    frame_ = frame;
    for (const panelsim::Chunk& c : panelsim::PanelSimulator(3, {1}).receive(
             reinterpret_cast<const BYTE*>(frame.data()), frame.size()))
      reply_ += c.bytes.size();
    if (reply_ == 0 || !line_.start()) return false;
    fd_ = ::open(line_.devicePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return false;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
    return BareRoundTrip(fd_, frame_, reply_);  // warm-up
  }
  bool roundTrip() { return BareRoundTrip(fd_, frame_, reply_); }

 private:
  panelsim::PtyPanelLine line_{std::make_shared<panelsim::PanelSimulator>(3, std::vector<int>{1})};
  std::string frame_;
  size_t reply_ = 0;
  int fd_ = -1;
};

// A 1 x 1 wall loaded in wallsvc, reached over the Unix socket and over TCP.
struct Wall {
  DWORD tcpPort = 0;
  SimulatedLines lines{1, 3, 1};
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> overSocket, overTcp;
  LONG id = 0;
  DWORD delay = ~0u;
  std::string frame;  // what the service writes for the command
  BareLine bare;
  bool bareOpen = false;
  const char* error = nullptr;

  bool setUp() {
    if (RegisterWallService(&tcpPort) != S_OK) return fail("registration failed");
    if (!lines.start()) return fail("no pseudo-terminal");
    if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                reinterpret_cast<void**>(&manager.p))))
      return fail("the service did not start");
    return true;
  }
  bool fail(const char* why) {
    error = why;
    return false;
  }

  // A new configuration whose port writes with `sendDelay`.
  bool load(DWORD sendDelay) {
    if (delay == sendDelay) return true;
    overSocket.Release();
    overTcp.Release();
    if (id) manager->closeConfig(std::exchange(id, 0));
    wallsvc::ServiceStore().SetCUParameter(u"Configuration", u"Delay beetween commands", sendDelay);
    if (FAILED(manager->addConfig(&overSocket)) || FAILED(overSocket->getID(&id)) ||
        FAILED(overSocket->setMonitoringSettings(kNever, kNever, 1, 3, 60)) ||
        FAILED(overSocket->loadConfiguration(WallXml(1, 1, lines.devices()))))
      return fail("the wall did not load");
    // The monitor switches the transmitter off first; then the line is ours.
    if (!lines.sim(0).waitForFrames(1, 20000)) return fail("the monitor sent nothing");
    ::setenv("VW_COM_LOOPBACK_TCP", "1", 1);  // this machine's name over TCP all the same
    COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
    MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
    if (FAILED(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi)))
      return fail("no TCP connection");
    CComPtr<IVQConfMan3> tcpManager;
    tcpManager.Attach(static_cast<IVQConfMan3*>(qi.pItf));
    if (FAILED(tcpManager->connectToConfig(id, &overTcp))) return fail("no configuration over TCP");
    if (overSocket->setState(0, 1, kRequestAnswered) != S_OK) return fail("the panel did not come on");
    lines.sim(0).clearFrames();
    const HRESULT hr = overSocket->setTrackingManual(0, 1, kPixelStart, 1);
    if (hr != S_OK || lines.sim(0).frames().empty()) {
      std::fprintf(stderr, "setTrackingManual: 0x%08X, %zu frames\n", unsigned(hr), lines.sim(0).frames().size());
      return fail("the command failed");
    }
    frame = lines.sim(0).frames().back();
    if (!bareOpen && !(bareOpen = bare.open(frame))) return fail("no bare line");
    delay = sendDelay;
    return true;
  }
};

std::unique_ptr<Wall> g_wall;  // made by the first case, dropped before the machine root goes

Wall& TheWall() {
  if (!g_wall) {
    g_wall = std::make_unique<Wall>();
    g_wall->setUp();
  }
  return *g_wall;
}

void BM_ServiceRoundTrip(benchmark::State& state) {
  const DWORD delay = static_cast<DWORD>(state.range(0));
  const bool tcp = state.range(1) != 0;
  Wall& wall = TheWall();
  if (wall.error || !wall.load(delay)) {
    state.SkipWithError(wall.error);
    return;
  }
  IVXPdpControl3* control = tcp ? wall.overTcp.p : wall.overSocket.p;
  // A call that stays in the service: the remoting layer's share.
  LONG id = 0;
  const Clock::time_point callStart = Clock::now();
  for (int i = 0; i < 200; ++i) control->getID(&id);
  const double callUs = Micros(Clock::now() - callStart) / 200;

  // The service's own cost per command: a count and a time the machine's
  // load changes less than the wall clock (the monitor never polls here).
  const pid_t service = FindServicePid();
  const ThreadTotals service0 = ThreadTotalsOf(service);
  Clock::duration spent{}, bareSpent{};
  signed char value = 0;
  for (auto _ : state) {
    value = static_cast<signed char>(value ^ 1);
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const Clock::time_point bareStart = Clock::now();
    if (!wall.bare.roundTrip()) {
      state.SkipWithError("the bare line stalled");
      return;
    }
    bareSpent += Clock::now() - bareStart;
    const Clock::time_point start = Clock::now();
    const HRESULT hr = control->setTrackingManual(0, 1, kPixelStart, value);
    spent += Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (hr != S_OK) {
      std::fprintf(stderr, "setTrackingManual: 0x%08X\n", unsigned(hr));
      state.SkipWithError("a command failed");
      return;
    }
  }
  const ThreadTotals service1 = ThreadTotalsOf(service);
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double total = Micros(spent) / iterations;
  const double bare = Micros(bareSpent) / iterations;
  const double fixed = delay * 1000.0;
  state.counters["total_us"] = total;
  state.counters["fixed_us"] = fixed;
  state.counters["overhead_us"] = total - fixed;
  state.counters["bare_us"] = bare;
  state.counters["ratio"] = (total - fixed) / bare;
  state.counters["call_us"] = callUs;
  state.counters["svc_cpu_us"] = double(service1.cpuNs - service0.cpuNs) / 1000 / iterations;
  state.counters["svc_wakeups"] = double(service1.wakeUps - service0.wakeUps) / iterations;
}
BENCHMARK(BM_ServiceRoundTrip)
    ->ArgsProduct({{50, 0}, {0, 1}})
    ->ArgNames({"send_delay_ms", "tcp"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  // --help is answered before anything is set up.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);  // the service ends soon after the run
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_wall && g_wall->id) g_wall->manager->closeConfig(g_wall->id);
  g_wall.reset();
  return 0;
}
