// The answer parsers of the panel command API of every generation: each query
// gets the payload as its panel's answer.  A query that succeeds wrote its
// output; one that fails left it as it was.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "panelio/pdp_api.h"

using namespace panelio;

namespace {

// Port layers that are never reached: sendFrame is answered directly.
struct NoQueue : QueuePortLink {
  bool waitReady(DWORD) override { return true; }
  std::optional<DWORD> push(const std::shared_ptr<PortCommand>&) override { return std::nullopt; }
  void withdraw(const std::shared_ptr<PortCommand>&) override {}
  void countNotReady() override {}
  void countTimeout() override {}
  void applyTimeouts(DWORD, DWORD, DWORD) override {}
};
struct NoPort3 : Port3Link {
  std::optional<DWORD> enqueue(const std::shared_ptr<PortCommand>&) override { return std::nullopt; }
  void removeByTag(const CString&) override {}
  void applyTimeouts(DWORD, DWORD, DWORD) override {}
};

PortOptions Options() {
  PortOptions o;
  o.portName = CString(u"COM1");
  return o;
}

// Every frame sent is answered with the fuzzer's bytes.
template <class Api>
struct Answering : Api {
  template <class... Args>
  explicit Answering(Args&&... args) : Api(std::forward<Args>(args)...) {}
  PanelFrame answer;
  LONG sendFrame(PanelFrame& frame, LONG) override {
    frame = answer;
    return 0;
  }
};

// Output filled with a marker: a failed parse must leave it untouched.
template <size_t N, class T>
bool Untouched(const T (&out)[N]) {
  for (T v : out)
    if (static_cast<BYTE>(v) != 0xA5) return false;
  return true;
}

template <class Api>
void QueryAll(Api& api) {
  signed char tracking[kTrackingValues];
  std::memset(tracking, 0xA5, sizeof tracking);
  if (api.queryTracking(1, tracking) != 0) FUZZ_CHECK(Untouched(tracking));
  BYTE block[kStatusBlockBytes];
  std::memset(block, 0xA5, sizeof block);
  if (api.queryStatusBlock(1, block) != 0) FUZZ_CHECK(Untouched(block));
  PanelFirmware firmware;
  api.queryFirmware(1, firmware);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  PanelFrame answer;
  answer.assign(reinterpret_cast<const BYTE*>(in.payload.data()), in.payload.size());
  if (in.selector & 1) {
    static Answering<VXPdpApi3> api3(Options(), 0, DWORD(0), 0, std::make_unique<NoPort3>());
    api3.answer = answer;
    QueryAll(api3);
    DWORD length = 0;
    if (api3.queryStatusLength(1, length) == 0) FUZZ_CHECK(length == answer.length);
  } else {
    static Answering<VXPdpApi2> api2(Options(), 0, 0, std::make_unique<NoQueue>());
    api2.answer = answer;
    QueryAll(api2);
    BYTE status[kPanelStatusBytes];
    std::memset(status, 0xA5, sizeof status);
    if (api2.queryPanelStatus(1, status) != 0) FUZZ_CHECK(Untouched(status));
    BYTE serial[kSerialNumberBytes];
    std::memset(serial, 0xA5, sizeof serial);
    if (api2.querySerialNumber(1, serial) != 0) FUZZ_CHECK(Untouched(serial));
    BYTE window = 0xA5;
    api2.queryWindowSize(1, window);
  }
  return 0;
}
