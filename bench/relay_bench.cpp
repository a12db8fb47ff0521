// The handheld's call through the relay against a bare TCP round trip on
// loopback, side by side in one run.
//
// BM_BareTcpRoundTrip: a client sends a request of the same size as the
// relay call's and a thread of this process echoes a reply of the same size
// as the relay's, over a loopback TCP connection: the network's own part.
// BM_RelayInProcessRoundTrip: palmconsole::RemoteInvoke of a method without
// arguments that answers at once (relaytest.Document's Objects) through the
// relay, running in this process on a loopback port, to an object of this
// process: the relay's own part (its reader, the call, its reply) with the
// TCP round trip.
// BM_RelayRoundTrip: the same to the object in its own server process (COM
// activation, the remoting layer's Unix socket), as the handheld reaches the
// console.
// x_bare is the time over the bare round trip's (the goal: within 3).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "palmconsole/relay_client.h"
#include "relay/relay_server.h"
#include "relaytest_document.h"
#include "loopback_io.h"
#include "vwtest.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRequestBytes = 8;  // type, dispatch id, argument count
constexpr size_t kReplyBytes = 14;   // body length, return value, count, result code
constexpr DISPID kObjects = 0x07;

double g_bareUs = 0;

void BM_BareTcpRoundTrip(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return state.SkipWithError("no listening socket");
  std::thread echo([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    NoDelay(fd);
    char request[kRequestBytes], reply[kReplyBytes] = {};
    while (Exact(fd, request, sizeof request, false) && Exact(fd, reply, sizeof reply, true)) {
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return state.SkipWithError("no connection");
  NoDelay(fd);
  char request[kRequestBytes] = {}, reply[kReplyBytes];
  long n = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!Exact(fd, request, sizeof request, true) || !Exact(fd, reply, sizeof reply, false))
      return state.SkipWithError("the echo failed");
    ++n;
  }
  g_bareUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (n ? n : 1);
  state.counters["us"] = g_bareUs;
  ::close(fd);
  echo.join();
  ::close(listener);
}
BENCHMARK(BM_BareTcpRoundTrip)->UseRealTime();

// `RemoteInvoke` of Objects through a relay in this process, to the object
// in its own server process or, with `inProcess`, to one of this process
// (its class registered here, so the relay calls it directly).
void RelayRoundTrip(benchmark::State& state, bool inProcess) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "relay_test_server";
  if (vw::com::register_type_library(relaytest::library(), relaytest::registration(exe.string())) != S_OK)
    return state.SkipWithError("registration failed");
  DWORD cookie = 0;
  CComPtr<IClassFactory> factory;
  factory.Attach(new vw::com::ClassFactory<relaytest::Document>());
  if (inProcess &&
      CoRegisterClassObject(relaytest::CLSID_Document, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) != S_OK)
    return state.SkipWithError("the class was not registered in this process");
  relay::RelayOptions options;
  options.port = 0;
  options.progids.push_back(u"relaytest.Document");
  relay::RelayServer server(options);
  std::string error;
  if (!server.Start(error)) return state.SkipWithError(error.c_str());
  palmconsole::CBlockingSocket socket;
  std::mutex lock;
  if (!socket.Connect("127.0.0.1", server.port())) return state.SkipWithError("no connection");
  socket.SetTimeout(20000);
  if (palmconsole::RemoteCreateObject(socket, 1, u"relaytest.Document") != S_OK)
    return state.SkipWithError("the object was not created");
  long n = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    CComVariant result;
    if (palmconsole::RemoteInvoke(lock, socket, kObjects, &result, {}) != S_OK || result.lVal < 1)
      return state.SkipWithError("the call failed");
    ++n;
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (n ? n : 1);
  state.counters["us"] = us;
  if (g_bareUs > 0) state.counters["x_bare"] = us / g_bareUs;
  palmconsole::RemoteCreateObject(socket, 2, u"");
  socket.Close();
  server.Stop();
  if (cookie) CoRevokeClassObject(cookie);
}

void BM_RelayInProcessRoundTrip(benchmark::State& state) { RelayRoundTrip(state, true); }
BENCHMARK(BM_RelayInProcessRoundTrip)->UseRealTime();

void BM_RelayRoundTrip(benchmark::State& state) { RelayRoundTrip(state, false); }
BENCHMARK(BM_RelayRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // --help is answered before anything is set up.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
