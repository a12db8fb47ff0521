// colouranalyser: the colour analyser's stand-in, a COM local server whose
// meter looks at one panel of a wall that a control service drives.
//
//   colouranalyser /RegServer <machine> <configuration id> <group> <index> [--noise=<n>]
//   colouranalyser /UnregServer
//   colouranalyser <machine> <configuration id> <group> <index> [--noise=<n>] -Embedding
//
// Registration records the panel in the server's command line, so that the
// console's activation starts the server looking at that panel.  Each
// measurement reads the panel's record from the service (getFullPanelInfo)
// and turns its white-balance and picture values into Lv, x and y.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_options.h"
#include "colouranalyser/analyser_server.h"
#include "platform/text.h"
#include "svccom/wallsvc_tlb.h"

namespace {

struct Target {
  std::string machine;
  LONG config = 0, group = 0, index = 0;
  float noise = 0;
};

bool ParseNumber(const char* text, LONG min, LONG max, LONG& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  out = LONG(v);
  return true;
}

// The four positional arguments and the options; false with a message.
bool ParseTarget(const std::vector<std::string>& args, Target& t, std::string& error) {
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a.rfind("--noise=", 0) == 0) {
      char* end = nullptr;
      t.noise = std::strtof(a.c_str() + 8, &end);
      if (*end != '\0' || !(t.noise >= 0 && t.noise <= 0.05f)) return error = "noise must be 0 to 0.05", false;
    } else if (!a.empty() && (a[0] == '-' || a[0] == '/')) {
      continue;  // the activation switch (-Embedding)
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 4) return error = "expected: <machine> <configuration id> <group> <index>", false;
  t.machine = positional[0];
  if (t.machine.empty()) return error = "empty machine name", false;
  if (!ParseNumber(positional[1].c_str(), 0, 0x7FFFFFFF, t.config)) return error = "bad configuration id", false;
  if (!ParseNumber(positional[2].c_str(), 0, 255, t.group)) return error = "bad group", false;
  if (!ParseNumber(positional[3].c_str(), 0, 253, t.index)) return error = "bad panel index", false;
  return true;
}

vw::com::ServerRegistration Registration(const std::vector<std::string>& args) {
  return colouranalyser::AnalyserRegistration(std::filesystem::read_symlink("/proc/self/exe").string(), args);
}

// Reads the panel's record through the service; the connection is made on
// first use and made again after a failure.
class ServiceReader {
 public:
  explicit ServiceReader(Target t) : t_(std::move(t)) {}
  HRESULT operator()(_OnePanelInfo3& record) {
    std::lock_guard lock(mutex_);
    HRESULT hr = Connect();
    if (FAILED(hr)) return hr;
    CComVariant block;
    hr = control_->getFullPanelInfo(t_.group, t_.index, &block);
    if (FAILED(hr)) {
      control_.Release();
      return hr;
    }
    if (hr != S_OK || block.vt != (VT_ARRAY | VT_UI1) || !block.parray) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(SafeArrayAccessData(block.parray, reinterpret_cast<void**>(&data)))) return E_UNEXPECTED;
    hr = record.ReadPanelBlob(data, block.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(block.parray);
    return hr;
  }

 private:
  HRESULT Connect() {
    if (control_) return S_OK;
    std::u16string name = platform::utf8_to_utf16(t_.machine);
    COSERVERINFO info{0, name.data(), nullptr, 0};
    MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
    HRESULT hr = CoCreateInstanceEx(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &qi);
    if (FAILED(hr)) return hr;
    if (FAILED(qi.hr)) return qi.hr;
    CComPtr<IVQConfMan3> manager;
    manager.Attach(static_cast<IVQConfMan3*>(qi.pItf));
    CComPtr<IVXPdpControl3> control;
    hr = manager->connectToConfig(t_.config, &control.p);
    if (FAILED(hr)) return hr;
    if (!control) return E_POINTER;
    control_ = control;
    return S_OK;
  }

  Target t_;
  std::mutex mutex_;
  CComPtr<IVXPdpControl3> control_;
};

}  // namespace

const platform::ProgramInfo kProgram = {
    "colouranalyser",
    "usage: colouranalyser /RegServer <machine> <configuration id> <group> <index> [--noise=<n>]\n"
    "       colouranalyser /UnregServer",
    "The colour analyser's stand-in, a COM local server started by activation (-Embedding); its\n"
    "meter looks at the registered panel of a wall that a control service drives."};

int main(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "/UnregServer" || args[0] == "-UnregServer")) {
    return FAILED(vw::com::unregister_type_library(colouranalyser::AnalyserLibrary(), Registration({}))) ? 1 : 0;
  }
  const bool reg = !args.empty() && (args[0] == "/RegServer" || args[0] == "-RegServer");
  if (reg) args.erase(args.begin());
  Target target;
  std::string error;
  if (!ParseTarget(args, target, error)) return platform::usage_error(kProgram, error);
  if (reg) return FAILED(vw::com::register_type_library(colouranalyser::AnalyserLibrary(), Registration(args))) ? 1 : 0;
  if (!vw::com::is_embedding_start(argc, argv))
    return platform::usage_error(kProgram, "started by COM activation only (register it with /RegServer)");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The service's proxies are made from their descriptions, known before
  // the first call.
  vw::com::register_interface(&IVQConfMan3::vw_desc());
  vw::com::register_interface(&IVXPdpControl3::vw_desc());
  colouranalyser::MeterOptions options;
  options.noise = target.noise;
  options.seed = unsigned(getpid());
  auto reader = std::make_shared<ServiceReader>(target);
  CComPtr<IClassFactory> factory = colouranalyser::CreateAnalyserFactory(
      [reader](_OnePanelInfo3& r) { return (*reader)(r); }, options);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(colouranalyser::CLSID_Analyser, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie)))
    return 3;
  vw::com::run_server(vw::com::default_idle_ms());
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
