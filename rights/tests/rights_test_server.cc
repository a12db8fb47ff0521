// The COM server of the rights manager's two-process tests.
//   vguard_test_server -Embedding     serves RightsProbe until idle: each Probe
//       loads the test object into the process-wide rights manager (once) and
//       answers checkAccess for the caller
//   vguard_test_server --probe-all    a client: creates RightsProbe on this
//       machine and prints the results of Probe for rights 0 to 3 in
//       hexadecimal on one line
#include <unistd.h>

#include <cstdio>
#include <string>

#include "rights_probe.h"
#include "vguard/rightman.h"
#include "local_test_server.h"

namespace {

class RightsProbe final : public vw::com::ComObject<RightsProbe, vw::com::DispatchImpl<IRightsProbe>> {
 public:
  HRESULT Probe(LONG right, LONG* result) override {
    getVCRightMan().Create(u"Vw Test", u"Rights", u"2.0", u"Probe");
    *result = checkAccess(right);
    return S_OK;
  }
  HRESULT GetPid(LONG* pid) override {
    *pid = LONG(::getpid());
    return S_OK;
  }
};

int probe_all() {
  CComPtr<IRightsProbe> probe;
  const HRESULT created = CoCreateInstance(vguardtest::CLSID_RightsProbe, nullptr, CLSCTX_LOCAL_SERVER,
                                           IRightsProbe::iid, reinterpret_cast<void**>(&probe.p));
  if (FAILED(created)) {
    std::printf("create %08X\n", unsigned(created));
    return 0;
  }
  std::string line;
  for (LONG r = 0; r < 4; ++r) {
    LONG result = 0;
    const HRESULT hr = probe->Probe(r, &result);
    char text[16];
    std::snprintf(text, sizeof text, "%s%08X", r ? " " : "", unsigned(FAILED(hr) ? hr : result));
    line += text;
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--probe-all") return probe_all();
  if (!vw::com::is_embedding_start(argc, argv)) return 2;
  return vwtest::serve_class_until_idle<RightsProbe>(vguardtest::CLSID_RightsProbe);
}
