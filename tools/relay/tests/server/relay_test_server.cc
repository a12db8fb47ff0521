// The local server of the relay tests: serves "relaytest.Document".
//   relay_test_server /RegServer | /UnregServer
//   relay_test_server -Embedding      serves until idle
#include <unistd.h>

#include "relaytest_document.h"

namespace {

std::string self_path() {
  char path[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? size_t(n) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "/RegServer" || a == "-RegServer")
      return FAILED(vw::com::register_type_library(relaytest::library(), relaytest::registration(self_path())));
    if (a == "/UnregServer" || a == "-UnregServer")
      return FAILED(vw::com::unregister_type_library(relaytest::library(), relaytest::registration(self_path())));
  }
  if (!vw::com::is_embedding_start(argc, argv)) return 2;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IClassFactory> factory;
  factory.Attach(new vw::com::ClassFactory<relaytest::Document>());
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(relaytest::CLSID_Document, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie)))
    return 3;
  vw::com::run_server(vw::com::default_idle_ms());
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
