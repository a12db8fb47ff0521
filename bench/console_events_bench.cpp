// Events applied by the console's core against the service's rate of raising
// them, side by side in one run.
//
// BM_ServiceRaisesEvents: the service's fastest road to an event: one client
// calls setState back to back on wallsvc (alternately standby, to off, and
// init, from off), each call changing a panel's state and raising one event;
// a sink of the same process counts arrivals.  events_per_s is the count over
// the time from the first call to the last arrival.  Runs on a private
// machine root with one simulated panel, not polled.
//
// BM_ConsoleAppliesEvents/side: the same two events (power off, initialising)
// on panels picked at random across a side x side wall, each one through the
// console's sink (the service's call with its arguments becomes a record) and
// applied to the document at once: the frame's own delays per kind are left
// out.  events_per_s, and x_service, the ratio to the service's rate measured
// before it in this run (the goal: at least 10).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "svccom/event_sink.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallconsole/client_doc.h"
#include "wallconsole/panel_control.h"
#include "wallconsole/service_events.h"
#include "wallconsole/service_refresh.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using Clock = std::chrono::steady_clock;

constexpr LONG kRequestInit = 0, kRequestStandby = 4;
constexpr LONG kStateOff = 0;
constexpr DISPID kOnSetPower = 12, kOnInit = 16;

double g_serviceRate = 0;  // events per second, from BM_ServiceRaisesEvents

class CountingSink final : public wallsvc::EventSinkBase {
 public:
  HRESULT onEvent(DISPID, const DISPPARAMS*) override {
    std::lock_guard lock(mutex_);
    ++count_;
    last_ = Clock::now();
    changed_.notify_all();
    return S_OK;
  }
  // False when `n` events have not all come within 20 s.
  bool WaitFor(long n, Clock::time_point& last) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; })) return false;
    last = last_;
    return true;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    count_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long count_ = 0;
  Clock::time_point last_;
};

void BM_ServiceRaisesEvents(benchmark::State& state) {
  if (RegisterWallService() != S_OK) return state.SkipWithError("registration failed");
  SimulatedLines lines{1, 3, 1};
  if (!lines.start()) return state.SkipWithError("no pseudo-terminal");
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  if (FAILED(AddQuietConfig(manager, control, id)) ||
      FAILED(control->loadConfiguration(WallXml(1, 1, lines.devices()))))
    return state.SkipWithError("the service or the wall did not start");
  CComPtr<CountingSink> sink;
  sink.Attach(new CountingSink());
  CComPtr<IConnectionPoint> cp;
  DWORD cookie = 0;
  auto container = com_query<IConnectionPointContainer>(control.p);
  if (!container || FAILED(container->FindConnectionPoint(_IVXPdpControl3Events::iid, &cp)) ||
      FAILED(cp->Advise(sink, &cookie)))
    return state.SkipWithError("could not advise");
  const long perBatch = state.range(0);
  LONG now = kStateOff;
  control->getState(0, 1, &now);
  bool standby = now != kStateOff;
  double seconds = 0;
  long events = 0;
  for (auto _ : state) {
    sink->Reset();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < perBatch; ++i) {
      if (control->setState(0, 1, standby ? kRequestStandby : kRequestInit) != S_OK)
        return state.SkipWithError("setState failed");
      standby = !standby;
    }
    Clock::time_point last;
    if (!sink->WaitFor(perBatch, last)) return state.SkipWithError("events were not delivered");
    seconds += std::chrono::duration<double>(last - start).count();
    events += perBatch;
  }
  cp->Unadvise(cookie);
  manager->closeConfig(id);
  g_serviceRate = events / seconds;
  state.counters["events_per_s"] = g_serviceRate;
}
BENCHMARK(BM_ServiceRaisesEvents)->Arg(200)->ArgName("calls")->Unit(benchmark::kMillisecond)->UseRealTime();

// The console's document with a frame that applies every record at once.
struct Console : IServiceEventPoster, IServiceEventHost {
  CCLRegMan registry{u"Velmora", u"Tarnview", u"2.0", u"WallConsole"};
  CClientDoc doc{registry};
  IPanelControl control;  // every call E_NOTIMPL: nothing here asks the service
  CControlEventSink sink{this};
  long posted = 0;
  bool PostServiceEvent(ServiceEventPtr record) override {
    ++posted;
    ApplyServiceEvent(doc, &control, *this, std::move(record));
    return true;
  }
};

// A panel's address: 253 ids (1..253) per group, groups 0..255; the last 768
// panels of a 256 x 256 wall share the addresses of the first (a later cell
// with the same address wins), since a wall holds at most 256 x 253 distinct
// ones.
LONG GroupOf(DWORD k) { return LONG((k / 253) % 256); }
LONG IdOf(DWORD k) { return LONG(k % 253 + 1); }

// A side x side wall, panel k in row-major order at its address.
void MakeWall(_ClientPanelsInfo& m, DWORD side) {
  m.Resize(side, side);
  for (DWORD r = 0; r < side; ++r)
    for (DWORD c = 0; c < side; ++c) {
      const DWORD k = r * side + c;
      _OnePanelInfo3* p = m.GetPanel(r, c);
      p->group = WORD(GroupOf(k));
      p->index = BYTE(IdOf(k));
      p->flags |= wallmodel::kFlagEnabled;
    }
  m.RebuildIndexMap();
}

void BM_ConsoleAppliesEvents(benchmark::State& state) {
  const DWORD side = DWORD(state.range(0));
  auto console = std::make_unique<Console>();
  MakeWall(console->doc.m_panels, side);
  std::mt19937 random(7);
  std::uniform_int_distribution<DWORD> pick(0, side * side - 1);
  VARIANT args[3];
  for (VARIANT& v : args) VariantInit(&v);
  long events = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    const DWORD k = pick(random);
    const bool off = (events & 1) == 0;
    // DISPPARAMS hold their arguments last first.
    args[2].vt = VT_I4, args[2].lVal = GroupOf(k);
    args[1].vt = VT_I4, args[1].lVal = IdOf(k);
    args[0].vt = VT_UI1, args[0].bVal = 0;
    DISPPARAMS power{args, nullptr, 3, 0}, init{args + 1, nullptr, 2, 0};
    if (console->sink.Invoke(off ? kOnSetPower : kOnInit, off ? &power : &init) != S_OK)
      return state.SkipWithError("the sink refused the event");
    ++events;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The events must have reached the records, or this measured nothing.
  DWORD changed = 0;
  for (const _OnePanelInfo3& r : console->doc.m_panels.panels.items()) changed += r.state != 0;
  if ((events >= 2 && changed == 0) || console->posted != events) return state.SkipWithError("no event changed a panel");
  const double rate = events / seconds;
  state.counters["events_per_s"] = rate;
  if (g_serviceRate > 0) state.counters["x_service"] = rate / g_serviceRate;
}
BENCHMARK(BM_ConsoleAppliesEvents)->Arg(64)->Arg(256)->ArgName("side")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // --help is answered before anything is set up.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  wallsvc::library();  // describes the event interfaces, so the sink answers for them
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
