// Load and save of a 64 x 64 wall configuration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <string>

#include "wallmodel/panels_info.h"

namespace {

_PanelsInfo3 Wall64() {
  _PanelsInfo3 m;
  m.Resize(64, 64);
  for (DWORD r = 0; r < 64; ++r)
    for (DWORD c = 0; c < 64; ++c) {
      _OnePanelInfo3* p = m.GetPanel(r, c);
      p->port = r % 2 ? u"COM2" : u"COM1";  // eight ports
      p->port += char16_t(u'0' + r % 8);
      p->index = static_cast<BYTE>(c + 1);
    }
  m.Resize(64, 64);
  return m;
}

void BM_SaveText(benchmark::State& state) {
  _PanelsInfo3 m = Wall64();
  for (auto _ : state) {
    CComBSTR text;
    m.WriteMapXml(&text);
    benchmark::DoNotOptimize(text.m_str);
  }
}
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);

void BM_LoadText(benchmark::State& state) {
  CComBSTR text;
  Wall64().WriteMapXml(&text);
  _PanelsInfo3 m;
  for (auto _ : state) {
    HRESULT hr = m.LoadXml(text.view());
    if (hr != S_OK) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadFile(benchmark::State& state) {
  _PanelsInfo3 m = Wall64();
  std::string path = "/tmp/wallmodel_bench_" + std::to_string(::getpid()) + ".xml";
  _PanelsInfo3 back;
  for (auto _ : state) {
    if (m.SaveXmlFile(path) != S_OK || back.LoadXmlFile(path) != S_OK) state.SkipWithError("file round trip failed");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveAndLoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
