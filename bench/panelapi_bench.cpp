// A tracking query's round trip through the panel command API (builders, the
// generation's port layer and its threads, the parser) against a bare write
// and read of the same frame on the same pseudo-terminal, per generation.
// Counters: api_us and bare_us per round trip, and their ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "panelio/pdp_api.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Writes the frame and reads until the answer's last carriage return (the
// second one: generation 1/2 answers start with one, generation 3 panels echo
// the frame before they answer).  False on a stalled line.
bool BareRoundTrip(int fd, const std::string& frame) {
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
  int crs = 0;
  char buf[512];
  while (crs < 2) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    crs += static_cast<int>(std::count(buf, buf + n, '\r'));
  }
  return true;
}

// Mean bare round trip in microseconds over `rounds`, or a negative value when
// the terminal could not be used.
double MeanBareMicros(const std::string& device, const std::string& frame, int rounds) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  Clock::time_point start = Clock::now();
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) ok = BareRoundTrip(fd, frame);
  double mean = Micros(Clock::now() - start) / rounds;
  close(fd);
  return ok ? mean : -1;
}

std::unique_ptr<panelio::VXPdpApi> MakeApi(int generation, const panelio::PortOptions& o) {
  if (generation == 3) return std::make_unique<panelio::VXPdpApi3>(o, 0, 0, 1);
  return std::make_unique<panelio::VXPdpApi2>(o, 0, 1);
}

void BM_TrackingQueryRoundTrip(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  auto sim = std::make_shared<panelsim::PanelSimulator>(generation, std::vector<int>{1});
  panelsim::PtyPanelLine line(sim);
  if (!line.start()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  double bare = MeanBareMicros(line.devicePath(), "6;4=015241\r", 200);
  if (bare < 0) {
    state.SkipWithError("bare round trip failed");
    return;
  }

  panelio::PortOptions o;
  o.portName = CString(platform::utf8_to_utf16(line.devicePath()));  // default time-outs
  std::unique_ptr<panelio::VXPdpApi> api = MakeApi(generation, o);
  signed char tracking[4];
  if (api->queryTracking(1, tracking) != 0) {  // also waits until the port is open
    state.SkipWithError("query through the API failed");
    return;
  }
  Clock::duration spent{};
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    LONG r = api->queryTracking(1, tracking);
    spent += Clock::now() - start;
    if (r != 0) {
      state.SkipWithError("query through the API failed");
      break;
    }
  }
  double viaApi = Micros(spent) / std::max<benchmark::IterationCount>(state.iterations(), 1);
  state.counters["api_us"] = viaApi;
  state.counters["bare_us"] = bare;
  state.counters["ratio"] = viaApi / bare;
}
BENCHMARK(BM_TrackingQueryRoundTrip)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
