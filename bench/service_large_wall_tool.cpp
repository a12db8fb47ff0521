// Large walls through the service: loadConfiguration and saveConfiguration
// of 64 x 64, 128 x 128 and 256 x 256 generation-3 walls from this process
// to wallsvc over its Unix socket and over TCP (TLS, loopback).  A timed tool,
// not a benchmark: each operation runs once per transport and size.
//
// For each operation it prints the wall-clock time of the call and the
// service's peak resident set during it (VmHWM of /proc/PID/status, reset
// through /proc/PID/clear_refs before the call), as MiB and as a multiple of
// the configuration's UTF-16 text; "added" is the peak less the resident set
// before the call.  The wall's panels hang on 16 simulated lines; its monitor
// polls nothing while the tool runs.
//
// Each size runs `rounds` times, the transports taking turns in going first
// (the first large call of a process finds its memory fresh).
//
// Then, at the largest size, `rounds` times each over the Unix socket, loads
// whose clients give up ("giveup": the client's deadline is 10 s, and the
// service is stopped (SIGSTOP, as a machine under heavy load may leave it
// without a processor) once a quarter of the text has come, so the load is
// given up on; the client loads again at once and the service goes on) and
// loads whose clients are killed ("killed": a client in a process of its own,
// wall_load_client, loads; this process loads too once that text has begun
// to arrive, and the other client is killed once the service has its whole
// text).  For these the peak is over the whole scene and the time is that of
// this process's second load (from the kill, for "killed").
//
//   service_large_wall_tool [largest side, default 256] [rounds, default 1]
// Runs on a private machine root.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <type_traits>

#include "platform/program_options.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;
using Clock = std::chrono::steady_clock;

struct Figures {
  double seconds = 0;
  double peakMib = 0, addedMib = 0;
};

// `op` returns the call's result; one that takes a double& sets the time to
// report itself (the time of the whole op otherwise).
template <class Op>
bool Measure(pid_t pid, Op&& op, Figures& f) {
  if (!ResetPeakResidentSet(pid)) return false;
  const long before = ProcessStatusKib(pid, "VmRSS");
  const auto t0 = Clock::now();
  double own = -1;
  HRESULT hr;
  if constexpr (std::is_invocable_v<Op, double&>)
    hr = op(own);
  else
    hr = op();
  f.seconds = own >= 0 ? own : std::chrono::duration<double>(Clock::now() - t0).count();
  const long peak = ProcessStatusKib(pid, "VmHWM");
  f.peakMib = peak / 1024.0;
  f.addedMib = (peak - before) / 1024.0;
  if (hr != S_OK) std::fprintf(stderr, "call failed: 0x%08X\n", unsigned(hr));
  return hr == S_OK;
}

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The service's resident set grown by `bytes` since `base` (KiB).
bool Grown(pid_t pid, const char* field, long base, double bytes) {
  return (ProcessStatusKib(pid, field) - base) * 1024.0 >= bytes;
}

// A load given up on at a deadline of 10 s, the service stopped once a
// quarter of the text has come, and the same load at once (the service goes
// on once it is on its way).  The result and time of the second load.
HRESULT GiveUpAndLoadAgain(pid_t pid, IVXPdpControl3* control, const CComBSTR& text, double& seconds) {
  const DWORD deadline = CoGetCallTimeout();
  CoSetCallTimeout(10000);
  const long base = ProcessStatusKib(pid, "VmRSS");
  auto first = std::async(std::launch::async, [&] { return control->loadConfiguration(text); });
  const bool stopped = Eventually([&] { return Grown(pid, "VmRSS", base, text.Length() * 2.0 / 4); },
                                  std::chrono::minutes(5)) &&
                       ::kill(pid, SIGSTOP) == 0;
  const HRESULT givenUp = first.get();
  const auto t0 = Clock::now();
  auto again = std::async(std::launch::async, [&] { return control->loadConfiguration(text); });
  if (stopped) ::kill(pid, SIGCONT);
  const HRESULT hr = again.get();
  seconds = Since(t0);
  CoSetCallTimeout(deadline);
  if (givenUp != RPC_E_TIMEOUT) std::fprintf(stderr, "the first load was not given up on: 0x%08X\n", unsigned(givenUp));
  return hr;
}

// A load from a client in a process of its own, the same load from here
// once its text has begun to arrive, and the other client killed once the
// service has its whole text.  The result of the second load, and its time
// from the kill.
HRESULT KilledAndLoadBehind(pid_t pid, IVXPdpControl3* control, LONG id, DWORD side,
                            const std::vector<std::string>& devices, const CComBSTR& text, double& seconds) {
  const long base = ProcessStatusKib(pid, "VmRSS");
  std::vector<std::string> args{std::to_string(id), std::to_string(side), std::to_string(side)};
  args.insert(args.end(), devices.begin(), devices.end());
  PipedChild client("wall_load_client", args);
  if (client.readLine(300000) != "loading" ||
      !Eventually([&] { return Grown(pid, "VmRSS", base, text.Length() * 2.0 / 4); }, std::chrono::minutes(5)))
    return E_FAIL;
  auto loading = std::async(std::launch::async, [&] { return control->loadConfiguration(text); });
  if (Eventually([&] { return Grown(pid, "VmHWM", base, 1.8 * text.Length() * 2.0); }, std::chrono::minutes(5)))
    client.kill();
  const auto t0 = Clock::now();
  const HRESULT hr = loading.get();
  seconds = Since(t0);
  return hr;
}

void Print(const char* what, DWORD side, const char* transport, double textMib, const Figures& f) {
  std::printf("%-6s %3ux%-3u %-6s %9.1f MiB %8.2f s %9.1f MiB %6.2fx %9.1f MiB %6.2fx\n", what, side, side, transport,
              textMib, f.seconds, f.peakMib, f.peakMib / textMib, f.addedMib, f.addedMib / textMib);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "service_large_wall_tool", "usage: service_large_wall_tool [LARGEST_SIDE [ROUNDS]]",
      "Times loadConfiguration and saveConfiguration of generation-3 walls of 64 x 64 panels and up to\n"
      "LARGEST_SIDE x LARGEST_SIDE (default 256) through wallsvc over its Unix socket and over TCP, and\n"
      "the service's peak memory, ROUNDS times (default 1), on a private machine root."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  long largestSide = 256, roundCount = 1;
  if (argc > 3) return platform::usage_error(program, "too many arguments");
  if (argc > 1 && !platform::parse_whole_number(argv[1], 64, 256, largestSide))
    return platform::usage_error(program, std::string("LARGEST_SIDE is a number from 64 to 256, not ") + argv[1]);
  if (argc > 2 && !platform::parse_whole_number(argv[2], 1, 1000, roundCount))
    return platform::usage_error(program, std::string("ROUNDS is a number from 1 to 1000, not ") + argv[2]);
  const DWORD largest = DWORD(largestSide);
  const int rounds = int(roundCount);
  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  DWORD tcpPort = 0;
  SimulatedLines lines(16, 3, 16);
  if (RegisterWallService(&tcpPort) != S_OK || !lines.start()) {
    std::fprintf(stderr, "cannot set up the service or the lines\n");
    return 1;
  }
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> overSocket, overTcp;
  LONG id = 0;
  if (FAILED(AddQuietConfig(manager, overSocket, id))) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  if (FAILED(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi))) {
    std::fprintf(stderr, "no TCP connection\n");
    return 1;
  }
  CComPtr<IVQConfMan3> tcpManager;
  tcpManager.Attach(static_cast<IVQConfMan3*>(qi.pItf));
  if (FAILED(tcpManager->connectToConfig(id, &overTcp))) return 1;
  const pid_t pid = FindServicePid();
  if (pid < 0) return 1;

  std::printf("%-6s %-7s %-6s %13s %10s %13s %7s %13s %7s\n", "op", "wall", "via", "UTF-16 text", "time",
              "service peak", "/text", "added", "/text");
  bool ok = true;
  DWORD last = 0;
  for (DWORD side : {64u, 128u, 256u}) {
    if (side > largest) break;
    last = side;
    CComBSTR text = WallXml(side, side, lines.devices());
    const double textMib = text.Length() * 2.0 / (1 << 20);
    for (int round = 0; round < rounds * 2; ++round) {
      const bool tcp = (round % 2 == 0) == (round / 2 % 2 == 1);
      IVXPdpControl3* control = tcp ? overTcp.p : overSocket.p;
      const char* via = tcp ? "tcp" : "socket";
      Figures f;
      ok &= Measure(pid, [&] { return control->loadConfiguration(text); }, f);
      Print("load", side, via, textMib, f);
      CComBSTR saved;
      ok &= Measure(pid, [&] { return control->saveConfiguration(&saved); }, f);
      Print("save", side, via, textMib, f);
      if (saved.Length() != text.Length()) {
        std::fprintf(stderr, "the saved text differs in length\n");
        ok = false;
      }
    }
  }
  if (last) {
    const CComBSTR text = WallXml(last, last, lines.devices());
    const double textMib = text.Length() * 2.0 / (1 << 20);
    for (int round = 0; round < rounds; ++round) {
      Figures f;
      ok &= Measure(pid, [&](double& s) { return GiveUpAndLoadAgain(pid, overSocket, text, s); }, f);
      Print("giveup", last, "socket", textMib, f);
      ok &= Measure(
          pid, [&](double& s) { return KilledAndLoadBehind(pid, overSocket, id, last, lines.devices(), text, s); },
          f);
      Print("killed", last, "socket", textMib, f);
    }
  }
  manager->closeConfig(id);
  return ok ? 0 : 1;
}
