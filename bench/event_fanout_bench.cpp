// Event fan-out through the remoting layer: one call raises an event, and the
// time runs until every advised sink has it, for 1, 10 and 50 sinks, in
// process and from a local server over its Unix socket, side by side.
//
// The control service's setState raises its events through the same
// connection points and per-sink queues; until the service is in this tree
// the test server's Fire(1) stands in for setState.  The sinks live in this
// process, each advised separately (its own queue on the server side), over
// one connection.  Counter "x_inproc": time over the in-process time for the
// same number of sinks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "../platform/tests/com/testobj.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the ticks every sink has seen, so one wait covers all of them.
struct Deliveries {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
  bool wait_for(long n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
  }
};

struct CountingSink final : vw::com::ComObject<CountingSink, vw::com::DispatchImpl<_IComTestEvents>> {
  Deliveries* seen = nullptr;
  HRESULT onTick(LONG) override {
    std::lock_guard lock(seen->mutex);
    ++seen->count;
    seen->cv.notify_all();
    return S_OK;
  }
  HRESULT onText(BSTR) override { return S_OK; }
};

// A private machine root with the test server registered as a local server.
CComPtr<IComTest> Object(bool remote) {
  static std::string root = [] {
    auto dir = std::filesystem::temp_directory_path() / ("vw-fanout-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("VW_MACHINE_ROOT", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::getenv("VW_MACHINE_ROOT"), ec);
    });
    auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vwcom_test_server";
    comtest::register_test_server(exe.string());
    return dir.string();
  }();
  CComPtr<IComTest> obj;
  if (remote)
    CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                     reinterpret_cast<void**>(&obj.p));
  else
    obj = vw::com::make_object<comtest::TestObject>();
  return obj;
}

std::map<long, double> g_inproc_us;

void BM_EventFanOut(benchmark::State& state) {
  const bool remote = state.range(0) != 0;
  const long sinks = long(state.range(1));
  CComPtr<IComTest> obj = Object(remote);
  auto container = obj ? com_query<IConnectionPointContainer>(obj.p) : nullptr;
  CComPtr<IConnectionPoint> cp;
  if (!container || FAILED(container->FindConnectionPoint(_IComTestEvents::iid, &cp))) {
    state.SkipWithError("no connection point");
    return;
  }
  Deliveries seen;
  std::vector<CComPtr<CountingSink>> held;
  std::vector<DWORD> cookies;
  for (long i = 0; i < sinks; ++i) {
    auto sink = vw::com::make_object<CountingSink>();
    sink->seen = &seen;
    DWORD cookie = 0;
    if (FAILED(cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie))) {
      state.SkipWithError("advise failed");
      break;
    }
    held.push_back(sink);
    cookies.push_back(cookie);
  }
  long expected = 0;
  double total_us = 0;
  for (auto _ : state) {
    expected += sinks;
    const auto start = Clock::now();
    obj->Fire(1, nullptr);
    if (!seen.wait_for(expected)) {
      state.SkipWithError("an event was not delivered");
      break;
    }
    total_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  for (DWORD c : cookies) cp->Unadvise(c);
  const double us = state.iterations() ? total_us / double(state.iterations()) : 0;
  state.counters["fanout_us"] = us;
  if (!remote) g_inproc_us[sinks] = us;
  if (remote && g_inproc_us[sinks] > 0) state.counters["x_inproc"] = us / g_inproc_us[sinks];
}

}  // namespace

BENCHMARK(BM_EventFanOut)
    ->ArgsProduct({{0, 1}, {1, 10, 50}})
    ->ArgNames({"remote", "sinks"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_MAIN();
