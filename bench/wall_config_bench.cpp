// Wall configuration load and save for walls of 16 x 16, 64 x 64 and
// 256 x 256 panels: time per load and per save of the file, and the peak
// memory each adds, measured side by side in one run.
//
// Time: Google Benchmark loops over LoadXmlFile / SaveXmlFile.  Memory: for
// each size a child process (fork) builds the wall, gives the heap memory it
// inherited unused back to the system, resets its peak resident set to what
// it holds now (the peak it inherits from the benchmark process
// would hide a smaller one), then does one save or one load; its peak
// resident set (VmHWM) less its resident set before the operation is the peak
// the operation adds, reported as the counter "peak_MiB".  The counter
// "file_MiB" is the size of the file.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_walls.h"

namespace {

// A side x side wall on 16 ports, every cell a panel of its own.
_PanelsInfo3 Wall(DWORD side) { return BenchWall(side, 16); }

std::string PathFor(DWORD side) {
  return "/tmp/wall_config_bench_" + std::to_string(::getpid()) + "_" + std::to_string(side) + ".xml";
}

double FileMiB(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

// Resident set now, in KiB.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Peak resident set since the last reset, in KiB.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  return -1;
}

enum class Op { Load, Save };

// Peak memory in MiB that one operation adds, measured in a child process;
// negative when the child failed.
double PeakMiB(Op op, DWORD side, const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long added = -1;
    {
      _PanelsInfo3 model;
      if (op == Op::Save) model = Wall(side);
      // Free memory the benchmark process kept goes back to the system, so
      // that what the operation allocates shows as resident.
      ::malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";  // peak resident set := resident set
      const long before = ResidentKiB();
      HRESULT hr = op == Op::Save ? model.SaveXmlFile(path + ".child") : model.LoadXmlFile(path);
      const long peak = PeakKiB();
      if (hr == S_OK && peak >= 0) added = peak - before;
      std::remove((path + ".child").c_str());
    }
    (void)!::write(fds[1], &added, sizeof added);
    ::_exit(0);
  }
  ::close(fds[1]);
  long added = -1;
  if (pid < 0 || ::read(fds[0], &added, sizeof added) != sizeof added) added = -1;
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return added < 0 ? -1.0 : double(added) / 1024.0;
}

void BM_SaveFile(benchmark::State& state) {
  const DWORD side = DWORD(state.range(0));
  const std::string path = PathFor(side);
  _PanelsInfo3 m = Wall(side);
  for (auto _ : state)
    if (m.SaveXmlFile(path) != S_OK) state.SkipWithError("save failed");
  state.counters["file_MiB"] = FileMiB(path);
  state.counters["peak_MiB"] = PeakMiB(Op::Save, side, path);
  state.counters["panels"] = double(side) * side;
  std::remove(path.c_str());
}

void BM_LoadFile(benchmark::State& state) {
  const DWORD side = DWORD(state.range(0));
  const std::string path = PathFor(side);
  if (Wall(side).SaveXmlFile(path) != S_OK) {
    state.SkipWithError("could not write the file");
    return;
  }
  for (auto _ : state) {
    _PanelsInfo3 m;
    if (m.LoadXmlFile(path) != S_OK || m.GetRows() != side) state.SkipWithError("load failed");
  }
  state.counters["file_MiB"] = FileMiB(path);
  state.counters["peak_MiB"] = PeakMiB(Op::Load, side, path);
  state.counters["panels"] = double(side) * side;
  std::remove(path.c_str());
}

BENCHMARK(BM_SaveFile)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LoadFile)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
