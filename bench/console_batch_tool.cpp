// The console's batch `wallconsole /connect:localhost /get:NAME /power:on`
// on a 16 x 16 generation-3 wall (16 simulated lines, one per column, the
// rows its addresses 1 to 16), against what it cannot avoid: the power
// operation's own pauses and the service's time for the same calls.  A timed
// tool, not a benchmark: each run is one batch of many seconds.
//
// Side by side in each run:
//   service  the calls the switch-on makes (setPower(1) for every panel, then
//            setState(0) for every panel), made directly by this process
//            over the service's Unix socket, timed
//   batch    the wallconsole program started without a display, timed from
//            fork to its exit: start-up, connection, the configuration
//            taken by name, the power operation, shutdown
//   pauses   the console's fixed pauses of that operation: with "PowerOn
//            block" 1, "PowerOn block frequency" after each panel but the
//            last, then "PowerOn interval" before the second pass
//   overhead batch - pauses - service, and its share of pauses + service
// The service's monitor is set never to poll, so that its rounds do not
// share the lines with the calls.
//
//   console_batch_tool [runs, default 3] [block frequency ms] [interval ms]
// Without the last two the console's defaults (500 ms, 6500 ms: about 134 s
// of pauses a run) are used; given, they are written to the console's
// settings on the private machine root first.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/com/objbase.h"
#include "platform/cstring.h"
#include "platform/program_options.h"
#include "svccom/wallsvc_tlb.h"
#include "vcore/regman.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using namespace std::chrono;

constexpr DWORD kSide = 16;
constexpr LONG kNever = 0x7FFFFFFF;  // a polling period no round reaches
constexpr DWORD kDefaultBlockFrequencyMs = 500, kDefaultIntervalMs = 6500;

double Seconds(steady_clock::duration d) { return duration<double>(d).count(); }

// The calls a switch made by the console makes, directly: on, setPower(1)
// for every panel, then setState(0) for every panel; off, setPower(0) and
// setState(1) for each panel.  S_OK or the first failure.
HRESULT SwitchDirectly(IVXPdpControl3* control, bool on) {
  for (LONG g = 0; g < LONG(kSide); ++g)
    for (LONG i = 1; i <= LONG(kSide); ++i) {
      if (const HRESULT hr = control->setPower(g, i, BYTE(on ? 1 : 0)); FAILED(hr)) return hr;
      if (!on)
        if (const HRESULT hr = control->setState(g, i, 1); FAILED(hr)) return hr;
    }
  if (on)
    for (LONG g = 0; g < LONG(kSide); ++g)
      for (LONG i = 1; i <= LONG(kSide); ++i)
        if (const HRESULT hr = control->setState(g, i, 0); FAILED(hr)) return hr;
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "console_batch_tool", "usage: console_batch_tool [RUNS [BLOCK_FREQUENCY_MS INTERVAL_MS]]",
      "Times the console's batch switch-on of a 16 x 16 wall of simulated panels (wallconsole\n"
      "/connect:localhost /get:NAME /power:on) against the power operation's own pauses and the\n"
      "service's time for the same calls, on a private machine root.  RUNS batches (default 3);\n"
      "the console's pauses are its defaults (500 ms and 6500 ms, about 134 s a run) unless both\n"
      "BLOCK_FREQUENCY_MS and INTERVAL_MS are given."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  long runs = 3, blockFrequency = kDefaultBlockFrequencyMs, interval = kDefaultIntervalMs;
  if (argc == 3 || argc > 4) return platform::usage_error(program, "give RUNS, or RUNS and both pauses");
  if (argc > 1 && !platform::parse_whole_number(argv[1], 1, 1000, runs))
    return platform::usage_error(program, std::string("RUNS is a number from 1 to 1000, not ") + argv[1]);
  if (argc == 4 && (!platform::parse_whole_number(argv[2], 0, 600000, blockFrequency) ||
                    !platform::parse_whole_number(argv[3], 0, 600000, interval)))
    return platform::usage_error(program, "the pauses are milliseconds from 0 to 600000");
  const bool custom = argc == 4;
  const DWORD blockFrequencyMs = DWORD(blockFrequency);
  const DWORD intervalMs = DWORD(interval);
  vwtest::TempMachineRoot root;  // never the host's registry or files
  // The batch runs without a display, as a scheduled job would.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  if (custom) {
    const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
    reg.SetCUParameter(u"Settings", u"PowerOn block", DWORD(1));
    reg.SetCUParameter(u"Settings", u"PowerOn block frequency", blockFrequencyMs);
    reg.SetCUParameter(u"Settings", u"PowerOn interval", intervalMs);
  }
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
  SimulatedLines lines(kSide, 3, kSide);
  if (RegisterWallService() != S_OK || !lines.start()) {
    std::fprintf(stderr, "cannot set up the service or the lines\n");
    return 1;
  }
  int exitCode = 0;
  {
    CComPtr<IVQConfMan3> manager;
    CComPtr<IVXPdpControl3> control;
    LONG id = 0;
    if (FAILED(CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                reinterpret_cast<void**>(&manager.p))) ||
        FAILED(manager->addConfig(&control)) || FAILED(control->getID(&id)) ||
        FAILED(control->setMonitoringSettings(kNever, kNever, 0, 3, 60)) ||
        FAILED(control->loadConfiguration(WallXml(kSide, kSide, lines.devices())))) {
      std::fprintf(stderr, "the wall did not load\n");
      return 1;
    }
    CComBSTR n, d, t;
    LONG got = 0;
    if (FAILED(manager->getConfigDescription(0, &n, &d, &t, &got))) return 1;
    const std::string name = CString(n.view()).utf8();

    const double pauses = ((kSide * kSide - 1) * double(blockFrequencyMs) + intervalMs) / 1000;
    std::printf("wallconsole batch power:on, %ux%u wall on %u simulated lines; pauses %.2f s "
                "(block frequency %u ms, interval %u ms)\n",
                kSide, kSide, kSide, pauses, blockFrequencyMs, intervalMs);
    std::printf("%-4s %10s %10s %10s %10s %18s\n", "run", "service", "batch", "pauses", "overhead",
                "of pauses+service");
    for (int run = 1; run <= runs; ++run) {
      // Each switch-on starts from a wall switched off (the console skips
      // panels still coming up).
      HRESULT hr = SwitchDirectly(control, false);
      const auto s0 = steady_clock::now();
      if (SUCCEEDED(hr)) hr = SwitchDirectly(control, true);
      const double service = Seconds(steady_clock::now() - s0);
      if (SUCCEEDED(hr)) hr = SwitchDirectly(control, false);
      if (FAILED(hr)) {
        std::fprintf(stderr, "a direct call failed: 0x%08X\n", unsigned(hr));
        exitCode = 1;
        break;
      }
      const auto b0 = steady_clock::now();
      const int status = vwtest::run_program(ProgramPath("wallconsole"), {"/connect:localhost", "/get:" + name, "/power:on"});
      const double batch = Seconds(steady_clock::now() - b0);
      if (status != 0) {
        std::fprintf(stderr, "the batch failed: exit status %d\n", status);
        exitCode = 1;
        break;
      }
      const double overhead = batch - pauses - service;
      std::printf("%-4d %9.2fs %9.2fs %9.2fs %9.2fs %17.1f%%\n", run, service, batch, pauses, overhead,
                  100 * overhead / (pauses + service));
      std::fflush(stdout);
    }
    control.Release();
    if (id) manager->closeConfig(id);
  }
  CoUninitialize();
  return exitCode;
}
