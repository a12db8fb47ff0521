// Event fan-out through the real service: a client's setState changes a
// panel's state in wallsvc, which raises the event to every advised client;
// the time runs from the call until the last of 1, 10, 50 or 100 clients has
// it.
//
// Each client is a process of its own (service_event_client) with its own
// connection to the service over its Unix socket; it stamps every event with
// CLOCK_MONOTONIC on arrival and reports the stamp over a pipe, so the pipe's
// latency does not count.  setState alternates the requests standby (to off)
// and init (off to initialising), each of which changes the state and raises
// one event.  Monitoring polls nothing while this runs.
//
// Counters: fanout_us, call to the last client's arrival (mean); first_us,
// call to the first arrival; call_us, the setState call itself.
// BM_ServiceEventFanOut calls again as soon as the last client has its
// event, so its call meets the service still reading the clients' results of
// the previous event; BM_ServiceEventFanOutSettled waits 2 ms before each
// call (outside the timed span), when that traffic has settled.  Per event,
// of the service's threads: svc_cpu_us, their run time; svc_busiest_us, the
// run time of the busiest one (the event loop's); svc_wakeups, the times they
// slept and were woken.  Runs on a private machine root.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;

constexpr LONG kNever = 0x7FFFFFFF;
constexpr LONG kRequestInit = 0, kRequestStandby = 4;
constexpr LONG kStateOff = 0;

std::int64_t MonotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One service_event_client process and the pipe of its reports.
class Client : public PipedChild {
 public:
  explicit Client(LONG configId) : PipedChild("service_event_client", {std::to_string(configId)}) {}
  // The next value the client reported; -1 when none came within 10 s.
  std::int64_t next() {
    std::int64_t v = 0;
    return PipedChild::read(&v, sizeof v, 10000) ? v : -1;
  }
};

// A 1 x 1 wall loaded in the service, not polled.
struct Wall {
  SimulatedLines lines{1, 3, 1};
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  const char* error = nullptr;

  Wall() {
    if (RegisterWallService() != S_OK) error = "registration failed";
    else if (!lines.start()) error = "no pseudo-terminal";
    else if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                     reinterpret_cast<void**>(&manager.p))))
      error = "the service did not start";
    else if (FAILED(manager->addConfig(&control)) || FAILED(control->getID(&id)) ||
             FAILED(control->setMonitoringSettings(kNever, kNever, 1, 3, 60)) ||
             FAILED(control->loadConfiguration(WallXml(1, 1, lines.devices()))))
      error = "the wall did not load";
  }
  ~Wall() {
    if (id) manager->closeConfig(id);
  }
};

std::unique_ptr<Wall> g_wall;

// Raises events to state.range(0) clients, waiting `settle` before each call.
void FanOut(benchmark::State& state, std::chrono::milliseconds settle) {
  if (!g_wall) g_wall = std::make_unique<Wall>();
  Wall& wall = *g_wall;
  if (wall.error) {
    state.SkipWithError(wall.error);
    return;
  }
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < state.range(0); ++i) clients.push_back(std::make_unique<Client>(wall.id));
  for (auto& c : clients)
    if (c->next() != 0) {
      state.SkipWithError("a client could not advise");
      return;
    }
  double fanout = 0, first = 0, call = 0;
  LONG now = kStateOff;  // off: the next request (init) changes it, else standby does
  wall.control->getState(0, 1, &now);
  bool standby = now != kStateOff;
  const pid_t service = FindServicePid();
  const ThreadTotals service0 = ThreadTotalsOf(service);
  for (auto _ : state) {
    if (settle.count()) {
      state.PauseTiming();
      std::this_thread::sleep_for(settle);
      state.ResumeTiming();
    }
    const std::int64_t start = MonotonicNs();
    const HRESULT hr = wall.control->setState(0, 1, standby ? kRequestStandby : kRequestInit);
    const std::int64_t returned = MonotonicNs();
    standby = !standby;
    if (hr != S_OK) {
      state.SkipWithError("setState failed");
      return;
    }
    std::int64_t earliest = INT64_MAX, latest = 0;
    for (auto& c : clients) {
      const std::int64_t at = c->next();
      if (at < 0) {
        state.SkipWithError("an event was not delivered");
        return;
      }
      earliest = std::min(earliest, at);
      latest = std::max(latest, at);
    }
    fanout += double(latest - start) / 1000;
    first += double(earliest - start) / 1000;
    call += double(returned - start) / 1000;
  }
  const ThreadTotals service1 = ThreadTotalsOf(service);
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["fanout_us"] = fanout / n;
  state.counters["first_us"] = first / n;
  state.counters["call_us"] = call / n;
  if (service0.cpuNs >= 0 && service1.cpuNs >= 0) {
    long long busiest = 0;
    for (const auto& [tid, ns] : service1.cpuNsByThread) {
      auto before = service0.cpuNsByThread.find(tid);
      busiest = std::max(busiest, ns - (before == service0.cpuNsByThread.end() ? 0 : before->second));
    }
    state.counters["svc_cpu_us"] = double(service1.cpuNs - service0.cpuNs) / 1000 / n;
    state.counters["svc_busiest_us"] = double(busiest) / 1000 / n;
    state.counters["svc_wakeups"] = double(service1.wakeUps - service0.wakeUps) / n;
  }
}

void BM_ServiceEventFanOut(benchmark::State& state) { FanOut(state, std::chrono::milliseconds(0)); }
void BM_ServiceEventFanOutSettled(benchmark::State& state) { FanOut(state, std::chrono::milliseconds(2)); }
BENCHMARK(BM_ServiceEventFanOut)->Arg(1)->Arg(10)->Arg(50)->Arg(100)->ArgName("clients")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceEventFanOutSettled)->Arg(1)->Arg(10)->Arg(50)->Arg(100)->ArgName("clients")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // --help is answered before anything is set up.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_wall.reset();
  return 0;
}
