// Load and save of wall configurations of 32 x 32 and 64 x 64 panels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <string>

#include "bench_walls.h"

namespace {

// A side x side wall on eight ports.
_PanelsInfo3 Wall(DWORD side) { return BenchWall(side, 8); }

// The wall is built once outside the timed loop; the string is new in each pass, so its allocation
// and release count towards the time.
void BM_SaveText(benchmark::State& state) {
  _PanelsInfo3 m = Wall(DWORD(state.range(0)));
  for (auto _ : state) {
    CComBSTR text;
    m.WriteMapXml(&text);
    benchmark::DoNotOptimize(text.m_str);
  }
}
BENCHMARK(BM_SaveText)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The text is written once before timing starts. The same model takes every load, so each pass
// after the first loads over a wall that is already filled.
void BM_LoadText(benchmark::State& state) {
  CComBSTR text;
  Wall(DWORD(state.range(0))).WriteMapXml(&text);
  _PanelsInfo3 m;
  for (auto _ : state) {
    HRESULT hr = m.LoadXml(text.view());
    if (hr != S_OK) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadText)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Times save and load as one figure. The process id keeps concurrent runs off each other's file,
// and a failed save skips the load.
void BM_SaveAndLoadFile(benchmark::State& state) {
  _PanelsInfo3 m = Wall(DWORD(state.range(0)));
  std::string path = "/tmp/wallmodel_bench_" + std::to_string(::getpid()) + ".xml";
  _PanelsInfo3 back;
  for (auto _ : state) {
    if (m.SaveXmlFile(path) != S_OK || back.LoadXmlFile(path) != S_OK) state.SkipWithError("file round trip failed");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveAndLoadFile)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
