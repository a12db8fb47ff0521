// console_client: connects to the control service the way the desktop
// console does, with nothing of the test rig: the class and interface
// identities written out here, CoCreateInstanceEx in the remote-server
// context with a machine name (also "localhost"), one interface asked for.
//
//   console_client MACHINE            prints "create HR", "count HR N"
//   console_client MACHINE --attach   also attaches to the first
//                                     configuration's events, prints
//                                     "attached HR", then "event DISPID" for
//                                     every event until its input ends
// HR is the call's HRESULT in hex (8 digits).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/com/connpt.h"
#include "platform/program_options.h"
#include "platform/text.h"
#include "svccom/wallsvc_tlb.h"

namespace {

constexpr CLSID kConfigManagerClass = vw::com::guid("{1644b7df-efb1-4a6a-9683-4cd7aad2bd21}");
constexpr IID kConfigManager = vw::com::guid("{f27cc1c4-4fd0-4a4d-8795-257f7438a92d}");
constexpr IID kControlEvents = vw::com::guid("{5eb340eb-adfe-4b12-ad88-ccc4fbe4e118}");

void print(const char* what, HRESULT hr, const std::string& more = "") {
  std::printf("%s %08X%s%s\n", what, unsigned(hr), more.empty() ? "" : " ", more.c_str());
  std::fflush(stdout);
}

// Prints the dispatch id of every event it gets.
class EventPrinter final : public vw::com::ComObject<EventPrinter, IDispatch> {
 public:
  void* QueryExtra(REFIID riid) { return riid == kControlEvents ? static_cast<IDispatch*>(this) : nullptr; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    std::printf("event %d\n", int(id));
    std::fflush(stdout);
    return S_OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "console_client", "usage: console_client MACHINE [--attach]",
      "Connects to the control service on MACHINE (also \"localhost\") as the desktop console does and\n"
      "prints \"create HR\" and \"count HR N\" (HR: the call's HRESULT in hex).  With --attach it also\n"
      "attaches to the first configuration's events, prints \"attached HR\", then \"event DISPID\" for\n"
      "every event until its standard input ends."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--attach") != 0) || argv[1][0] == '-')
    return platform::usage_error(program, argc < 2 ? "MACHINE missing" : "unexpected arguments");
  const bool attach = argc == 3;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY, nullptr,
                       EOAC_NONE, nullptr);

  std::u16string machine = platform::utf8_to_utf16(argv[1]);
  COSERVERINFO server{0, machine.data(), nullptr, 0};
  MULTI_QI qi{&kConfigManager, nullptr, S_OK};
  HRESULT hr = CoCreateInstanceEx(kConfigManagerClass, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  print("create", hr);
  if (FAILED(hr)) return 1;
  CComPtr<IVQConfMan3> manager;
  manager.Attach(static_cast<IVQConfMan3*>(qi.pItf));

  LONG count = 0;
  hr = manager->getConfigCount(&count);
  print("count", hr, std::to_string(count));
  if (FAILED(hr) || !attach) return FAILED(hr) ? 1 : 0;

  CComBSTR name, descr, date;
  LONG id = 0;
  CComPtr<IVXPdpControl3> control;
  CComPtr<IConnectionPointContainer> container;
  CComPtr<IConnectionPoint> point;
  CComPtr<EventPrinter> sink;
  sink.Attach(new EventPrinter());
  DWORD cookie = 0;
  if (count < 1) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = manager->getConfigDescription(0, &name, &descr, &date, &id);
  if (SUCCEEDED(hr)) hr = manager->connectToConfig(id, &control);
  if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container.p));
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(kControlEvents, &point);
  if (SUCCEEDED(hr)) hr = point->Advise(static_cast<IDispatch*>(sink.p), &cookie);
  print("attached", hr);
  if (FAILED(hr)) return 1;
  for (std::string line; std::getline(std::cin, line);) {
  }
  point->Unadvise(cookie);
  return 0;
}
