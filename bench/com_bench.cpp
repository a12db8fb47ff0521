// Round trip of a no-op call and of an event, in process, over a Unix-domain
// socket to a local server and over TCP with TLS on loopback.  Each remote
// case reports its time as a ratio to the in-process case ("x_inproc").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "../platform/tests/com/testobj.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sink final : vw::com::ComObject<Sink, vw::com::DispatchImpl<_IComTestEvents>> {
  std::mutex mutex;
  std::condition_variable cv;
  LONG last = 0;
  HRESULT onTick(LONG n) override {
    std::lock_guard lock(mutex);
    last = n;
    cv.notify_all();
    return S_OK;
  }
  HRESULT onText(BSTR) override { return S_OK; }
  void wait_for(LONG n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return last == n; });
  }
};

// A private machine with the test server registered (loopback TCP on a free port).
struct Machine {
  Machine() {
    root = (std::filesystem::temp_directory_path() / ("vw-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(root);
    ::setenv("VW_MACHINE_ROOT", root.c_str(), 1);
    auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vwcom_test_server";
    comtest::register_test_server(exe.string(), comtest::free_loopback_port());
  }
  ~Machine() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

Machine& machine() {
  static Machine m;
  return m;
}

enum Where { InProcess, UnixSocket, Tcp };

CComPtr<IComTest> object(Where where) {
  machine();
  static CComPtr<IComTest> objects[3];
  CComPtr<IComTest>& obj = objects[where];
  if (obj) return obj;
  if (where == InProcess) {
    obj = vw::com::make_object<comtest::TestObject>();
  } else if (where == UnixSocket) {
    CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                     reinterpret_cast<void**>(&obj.p));
  } else {
    object(UnixSocket);  // the server runs, now reach it over TCP
    ::setenv("VW_COM_LOOPBACK_TCP", "1", 1);  // this machine's name over TCP all the same
    COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
    MULTI_QI qi{&IComTest::iid, nullptr, S_OK};
    CoCreateInstanceEx(comtest::CLSID_ComTest, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
    obj.Attach(static_cast<IComTest*>(qi.pItf));
  }
  return obj;
}

double g_inproc_call_ns = 0, g_inproc_event_ns = 0;

void report(benchmark::State& state, double ns_per_op, double& baseline, Where where) {
  if (where == InProcess) baseline = ns_per_op;
  if (baseline > 0) state.counters["x_inproc"] = ns_per_op / baseline;
}

void BM_NoOpCall(benchmark::State& state) {
  Where where = static_cast<Where>(state.range(0));
  CComPtr<IComTest> obj = object(where);
  if (!obj) {
    state.SkipWithError("object not created");
    return;
  }
  auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(obj->ReturnHr(S_OK));
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(state.iterations());
  report(state, ns, g_inproc_call_ns, where);
}

// An event raised by a call and seen by the client's sink.
void BM_EventRoundTrip(benchmark::State& state) {
  Where where = static_cast<Where>(state.range(0));
  CComPtr<IComTest> obj = object(where);
  if (!obj) {
    state.SkipWithError("object not created");
    return;
  }
  auto container = com_query<IConnectionPointContainer>(obj.p);
  CComPtr<IConnectionPoint> cp;
  container->FindConnectionPoint(_IComTestEvents::iid, &cp);
  auto sink = vw::com::make_object<Sink>();
  DWORD cookie = 0;
  cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie);
  auto start = Clock::now();
  for (auto _ : state) {
    obj->Fire(1, nullptr);
    sink->wait_for(1);
    sink->last = 0;
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(state.iterations());
  cp->Unadvise(cookie);
  report(state, ns, g_inproc_event_ns, where);
}

}  // namespace

BENCHMARK(BM_NoOpCall)->Arg(InProcess)->Arg(UnixSocket)->Arg(Tcp)->ArgName("inproc0_unix1_tcp2");
BENCHMARK(BM_EventRoundTrip)->Arg(InProcess)->Arg(UnixSocket)->Arg(Tcp)->ArgName("inproc0_unix1_tcp2");
BENCHMARK_MAIN();
