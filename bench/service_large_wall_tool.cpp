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
//   service_large_wall_tool [largest side, default 256] [rounds, default 1]
// Runs on a private machine root.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/program_options.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;
using Clock = std::chrono::steady_clock;

constexpr LONG kNever = 0x7FFFFFFF;

// A field of /proc/PID/status in KiB, or -1.
long StatusKib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

bool ResetPeak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  return bool(out.flush());
}

struct Figures {
  double seconds = 0;
  double peakMib = 0, addedMib = 0;
};

template <class Op>
bool Measure(pid_t pid, Op&& op, Figures& f) {
  if (!ResetPeak(pid)) return false;
  const long before = StatusKib(pid, "VmRSS");
  const auto t0 = Clock::now();
  const HRESULT hr = op();
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const long peak = StatusKib(pid, "VmHWM");
  f.peakMib = peak / 1024.0;
  f.addedMib = (peak - before) / 1024.0;
  if (hr != S_OK) std::fprintf(stderr, "call failed: 0x%08X\n", unsigned(hr));
  return hr == S_OK;
}

void Print(const char* what, DWORD side, const char* transport, double textMib, const Figures& f) {
  std::printf("%-5s %3ux%-3u %-6s %9.1f MiB %8.2f s %9.1f MiB %6.2fx %9.1f MiB %6.2fx\n", what, side, side, transport,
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
  if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p))) ||
      FAILED(manager->addConfig(&overSocket)) || FAILED(overSocket->getID(&id)) ||
      FAILED(overSocket->setMonitoringSettings(kNever, kNever, 1, 3, 60))) {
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

  std::printf("%-5s %-7s %-6s %13s %10s %13s %7s %13s %7s\n", "op", "wall", "via", "UTF-16 text", "time",
              "service peak", "/text", "added", "/text");
  bool ok = true;
  for (DWORD side : {64u, 128u, 256u}) {
    if (side > largest) break;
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
  manager->closeConfig(id);
  return ok ? 0 : 1;
}
