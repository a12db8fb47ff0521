// gpiwatch: stands in for the component that watches the wall's GPI pins.
// It creates a GPI object of the control service (CPdpGpi2 or CPdpGpi3) and
// calls IGpiNotify on it:
//   gpiwatch [--gen 2|3] [--server HOST] PIN STATE   one pin change
//   gpiwatch [--gen 2|3] [--server HOST] --describe PIN
//                                         what the pin's changes would do
//   gpiwatch [--gen 2|3] [--server HOST] --watch
//                                         prints "ready", then one pin change
//                                         per input line "PIN STATE" until
//                                         end of input
// Pins and states are the numbers the GPI map's rules use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/program_options.h"
#include "platform/text.h"
#include "svccom/wallsvc_tlb.h"

namespace {

const char kUsage[] =
    "usage: gpiwatch [--gen 2|3] [--server HOST] PIN STATE\n"
    "       gpiwatch [--gen 2|3] [--server HOST] --describe PIN\n"
    "       gpiwatch [--gen 2|3] [--server HOST] --watch";

const platform::ProgramInfo kProgram = {"gpiwatch", kUsage,
                                        "Stands in for the GPI pin watcher: raises pin changes at the control service."};

int usage(const char* problem) { return platform::usage_error(kProgram, problem); }

bool number(const char* text, LONG& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -2147483647L || v > 2147483647L) return false;
  out = LONG(v);
  return true;
}

CComPtr<IGpiNotify> connect(int generation, const std::string& server, HRESULT& hr) {
  const CLSID& clsid = generation == 2 ? wallsvc::CLSID_PdpGpi2 : wallsvc::CLSID_PdpGpi3;
  CComPtr<IGpiNotify> gpi;
  if (server.empty()) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IGpiNotify::iid, reinterpret_cast<void**>(&gpi.p));
    return gpi;
  }
  std::u16string name = platform::utf8_to_utf16(server);
  COSERVERINFO info{0, name.data(), nullptr, 0};
  MULTI_QI qi{&IGpiNotify::iid, nullptr, S_OK};
  hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &qi);
  if (SUCCEEDED(hr)) gpi.Attach(static_cast<IGpiNotify*>(qi.pItf));
  return gpi;
}

int report(const char* what, HRESULT hr) {
  if (SUCCEEDED(hr)) return 0;
  std::fprintf(stderr, "gpiwatch: %s failed (0x%08X)\n", what, unsigned(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  int generation = 3;
  std::string server;
  enum { kEvent, kDescribe, kWatch } mode = kEvent;
  LONG values[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--gen" && i + 1 < argc) {
      std::string g = argv[++i];
      if (g != "2" && g != "3") return usage("--gen takes 2 or 3");
      generation = g[0] - '0';
    } else if (a == "--server" && i + 1 < argc) {
      server = argv[++i];
    } else if (a == "--describe") {
      mode = kDescribe;
    } else if (a == "--watch") {
      mode = kWatch;
    } else if (count < 2 && number(argv[i], values[count])) {
      ++count;
    } else {
      return usage(("unexpected argument " + a).c_str());
    }
  }
  if ((mode == kEvent && count != 2) || (mode == kDescribe && count != 1) || (mode == kWatch && count != 0))
    return usage("wrong number of arguments");

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = S_OK;
  CComPtr<IGpiNotify> gpi = connect(generation, server, hr);
  if (!gpi) return report("creating the GPI object", FAILED(hr) ? hr : E_NOINTERFACE);

  if (mode == kEvent) return report("gpiEvent", gpi->gpiEvent(values[0], values[1]));
  if (mode == kDescribe) {
    CComBSTR on, off;
    if (int r = report("getPinDescription", gpi->getPinDescription(values[0], &on, &off))) return r;
    std::printf("on:\n%s", platform::utf16_to_utf8(on.view()).c_str());
    std::printf("off:\n%s", platform::utf16_to_utf8(off.view()).c_str());
    return 0;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    LONG pin = 0, state = 0;
    char extra = 0;
    if (std::sscanf(line.c_str(), "%d %d %c", &pin, &state, &extra) != 2) {
      std::fprintf(stderr, "gpiwatch: expected \"PIN STATE\", got \"%s\"\n", line.c_str());
      continue;
    }
    hr = gpi->gpiEvent(pin, state);
    std::printf("pin %d state %d: 0x%08X\n", pin, state, unsigned(hr));
    std::fflush(stdout);
  }
  return 0;
}
