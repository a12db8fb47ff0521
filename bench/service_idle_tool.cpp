// Idle cost of wallsvc: the CPU time (the time its threads ran,
// /proc/PID/task/*/schedstat) that the service process uses per minute while
// it monitors a 16 x 16 wall of generation-3 panels on 16 simulated serial
// lines (one line per column, the rows its addresses 1 to 16), with no client
// calling.  A timed tool, not a benchmark: each mode is watched for one window
// of wall-clock time.
//
// Modes, side by side in one run:
//   empty    the service with a client attached but no configuration loaded
//   quiet    the wall loaded, its monitor running but never due for a round:
//            the cost of the monitor's threads waking every 50 ms alone
//   passive  the monitor polls every 15000 ms (the default passive period)
//   active   the monitor polls every 5000 ms (the default active period),
//            kept active by a long deactivation time
// Besides the CPU time it prints how many frames the panels received in the
// window (the protocol's own polling: three commands per panel and round) and
// how often the service's threads were woken (voluntary context switches),
// per minute and per frame: on a loaded machine the CPU time of a wake-up
// grows, their number does not.
// A polling mode is watched over whole rounds: the window starts when a
// round's first frame arrives and lasts a whole number of periods (at least
// one), so that every round in it is counted once and whole.
//
//   service_idle_tool [window seconds, default 30] [mode ...]
// Runs on a private machine root.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/program_options.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;
using namespace std::chrono;

constexpr DWORD kSide = 16;
constexpr LONG kLongDeactivation = 100000;  // minutes of active mode
constexpr LONG kNever = 0x7FFFFFFF;          // a period no round reaches

struct Mode {
  const char* name;
  bool load;
  LONG activeMs, passiveMs;  // polling periods
  LONG deactivationMinutes;  // 0: passive after the first round
  seconds settle;            // before the window: start-up and, passive, the first round
};

size_t FramesSeen(SimulatedLines& lines) {
  size_t n = 0;
  for (int l = 0; l < lines.size(); ++l) n += lines.sim(l).frames().size();
  return n;
}

bool Watch(const Mode& mode, SimulatedLines& lines, seconds window) {
  CComPtr<IVQConfMan3> manager;
  if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p)))) {
    std::fprintf(stderr, "the service did not start\n");
    return false;
  }
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  if (mode.load &&
      (FAILED(manager->addConfig(&control)) || FAILED(control->getID(&id)) ||
       FAILED(control->setMonitoringSettings(mode.activeMs, mode.passiveMs, mode.deactivationMinutes, 3, 60)) ||
       FAILED(control->loadConfiguration(WallXml(kSide, kSide, lines.devices()))))) {
    std::fprintf(stderr, "the wall did not load\n");
    return false;
  }
  const pid_t pid = FindServicePid();
  if (pid < 0) {
    std::fprintf(stderr, "no service process\n");
    return false;
  }
  std::this_thread::sleep_for(mode.settle);
  const LONG period = mode.deactivationMinutes ? mode.activeMs : mode.passiveMs;
  const bool polling = mode.load && period != kNever;
  if (polling) {
    // Rounds come every period: wait for the next one to begin.
    for (int l = 0; l < lines.size(); ++l) lines.sim(l).clearFrames();
    const auto limit = steady_clock::now() + milliseconds(2 * period);
    while (FramesSeen(lines) == 0 && steady_clock::now() < limit) std::this_thread::sleep_for(milliseconds(1));
    const long rounds = std::max<long>(1, long(duration_cast<milliseconds>(window).count() / period));
    window = duration_cast<seconds>(milliseconds(rounds * period));
  }
  if (!polling)
    for (int l = 0; l < lines.size(); ++l) lines.sim(l).clearFrames();
  const ThreadTotals threads0 = ThreadTotalsOf(pid);
  const auto t0 = steady_clock::now();
  std::this_thread::sleep_for(window);
  const ThreadTotals threads1 = ThreadTotalsOf(pid);
  const long long wakeUps = threads1.wakeUps - threads0.wakeUps;
  const double wall = duration<double>(steady_clock::now() - t0).count();
  const double cpuMs = double(threads1.cpuNs - threads0.cpuNs) / 1e6;
  const double perMinute = cpuMs * 60 / wall;
  const double frames = double(FramesSeen(lines));
  std::printf("%-8s %8.1f s %10.1f ms %12.1f ms/min %8.3f %% %10.0f frames/min %10.0f wake-ups/min", mode.name, wall,
              cpuMs, perMinute, perMinute / 600, frames * 60 / wall, double(wakeUps) * 60 / wall);
  if (frames > 0)
    std::printf(" %6.1f per frame, cpu %5.1f us per frame", double(wakeUps) / frames, cpuMs * 1000 / frames);
  std::printf("\n");
  std::fflush(stdout);
  if (id) manager->closeConfig(id);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "service_idle_tool", "usage: service_idle_tool [WINDOW_SECONDS [MODE...]]",
      "Watches wallsvc's CPU time and wake-ups while it monitors a 16 x 16 wall of simulated panels\n"
      "with no client calling, on a private machine root, for a window of WINDOW_SECONDS (default\n"
      "30) per mode.  MODEs (default: all): empty, quiet, passive, active."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  long windowSeconds = 30;
  if (argc > 1 && !platform::parse_whole_number(argv[1], 1, 86400, windowSeconds))
    return platform::usage_error(program, std::string("WINDOW_SECONDS is a number from 1 to 86400, not ") + argv[1]);
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "empty") && std::strcmp(argv[i], "quiet") && std::strcmp(argv[i], "passive") &&
        std::strcmp(argv[i], "active"))
      return platform::usage_error(program, std::string("no mode ") + argv[i]);
  const seconds window(windowSeconds);
  // Further arguments name the modes to watch (default: all of them).
  auto wanted = [&](const char* name) {
    if (argc <= 2) return true;
    for (int i = 2; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  SimulatedLines lines(kSide, 3, kSide);
  if (RegisterWallService() != S_OK || !lines.start()) {
    std::fprintf(stderr, "cannot set up the service or the lines\n");
    return 1;
  }
  std::printf("wallsvc idle, %ux%u generation-3 wall on %u lines\n", kSide, kSide, kSide);
  std::printf("%-8s %10s %13s %19s %10s %21s %21s\n", "mode", "window", "cpu", "cpu per minute", "one core",
              "panel frames", "thread wake-ups");
  const Mode modes[] = {
      {"empty", false, 5000, 15000, 0, seconds(1)},
      {"quiet", true, kNever, kNever, kLongDeactivation, seconds(2)},
      {"passive", true, 5000, 15000, 0, seconds(7)},
      {"active", true, 5000, 15000, kLongDeactivation, seconds(2)},
  };
  bool ok = true;
  for (const Mode& m : modes)
    if (wanted(m.name)) ok &= Watch(m, lines, window);
  return ok ? 0 : 1;
}
