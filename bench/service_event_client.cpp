// A client process of service_event_fanout_bench: connects to the service's
// configuration given on the command line, advises a sink on its events and
// writes 8 bytes to standard output for each event: the CLOCK_MONOTONIC time
// in nanoseconds at which it arrived; 0 once advised, 1 when it cannot
// connect.  Ends when standard input closes.
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/program_options.h"
#include "svccom/event_sink.h"
#include "svccom/wallsvc_tlb.h"

namespace {

using wallsvc::CLSID_VQConfMan3;

void Report(std::int64_t value) {
  if (::write(1, &value, sizeof value) != sizeof value) ::_exit(2);
}

std::int64_t MonotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class TimingSink final : public wallsvc::EventSinkBase {
  HRESULT onEvent(DISPID, const DISPPARAMS*) override {
    Report(MonotonicNs());
    return S_OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "service_event_client", "usage: service_event_client CONFIGURATION_ID",
      "A client process of service_event_fanout_bench: advises a sink on the events of the service's\n"
      "configuration CONFIGURATION_ID and writes 8 bytes to standard output for each event (its\n"
      "CLOCK_MONOTONIC arrival time in nanoseconds); 0 once advised, 1 when it cannot connect.  Ends\n"
      "when standard input closes."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  long configId = 0;
  if (argc != 2 || !platform::parse_whole_number(argv[1], 0, 0x7FFFFFFF, configId))
    return platform::usage_error(program, "one configuration id expected");
  const LONG id = static_cast<LONG>(configId);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  wallsvc::library();  // describes the event interfaces, so the sink answers for them
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  CComPtr<IConnectionPoint> cp;
  DWORD cookie = 0;
  CComPtr<TimingSink> sink;
  sink.Attach(new TimingSink());
  if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p))) ||
      FAILED(manager->connectToConfig(id, &control))) {
    Report(1);
    return 1;
  }
  auto container = com_query<IConnectionPointContainer>(control.p);
  if (!container || FAILED(container->FindConnectionPoint(_IVXPdpControl3Events::iid, &cp)) ||
      FAILED(cp->Advise(sink, &cookie))) {
    Report(1);
    return 1;
  }
  Report(0);
  for (char c; ::read(0, &c, 1) > 0;) {
  }
  cp->Unadvise(cookie);
  return 0;
}
