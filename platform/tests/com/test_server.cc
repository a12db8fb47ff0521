// The local server of the two-process tests and of the benchmark: serves the
// test type library's classes.
//   vwcom_test_server /RegServer | /UnregServer   registers or removes them
//   vwcom_test_server -Embedding                  serves until idle
// VWTEST_DENY=launch refuses every activation, VWTEST_DENY=access refuses
// calls of anonymous (remote) callers: the access check hook's refusal path.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "testobj.h"

namespace {

HRESULT deny_hook(vw::com::AccessKind kind, const vw::com::CallerIdentity& caller, REFGUID, REFCLSID) {
  const char* deny = std::getenv("VWTEST_DENY");
  if (!deny) return S_OK;
  if (kind == vw::com::AccessKind::Launch && std::strcmp(deny, "launch") == 0) return E_ACCESSDENIED;
  if (kind == vw::com::AccessKind::Access && std::strcmp(deny, "access") == 0 && caller.anonymous)
    return E_ACCESSDENIED;
  return S_OK;
}

vw::com::ServerRegistration registration() {
  char path[4096] = {};
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  vw::com::ServerRegistration r;
  r.command = u"\"" + platform::utf8_to_utf16(std::string(path, n > 0 ? std::size_t(n) : 0)) + u"\"";
  r.appid = &comtest::APPID_ComTest;
  r.app_name = u"vwcomtest";
  r.exe_name = u"vwcom_test_server.EXE";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/RegServer" || a == "-RegServer")
      return FAILED(vw::com::register_type_library(comtest::library(), registration())) ? 1 : 0;
    if (a == "/UnregServer" || a == "-UnregServer")
      return FAILED(vw::com::unregister_type_library(comtest::library(), registration())) ? 1 : 0;
  }
  if (!vw::com::is_embedding_start(argc, argv)) return 2;
  vw::com::set_access_check_hook(deny_hook);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  DWORD multi = 0, single = 0;
  CComPtr<IClassFactory> f1, f2;
  f1.Attach(new vw::com::ClassFactory<comtest::TestObject>());
  f2.Attach(new vw::com::ClassFactory<comtest::TestObject>());
  if (FAILED(CoRegisterClassObject(comtest::CLSID_ComTest, f1, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &multi)) ||
      FAILED(CoRegisterClassObject(comtest::CLSID_ComTestSingle, f2, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &single)))
    return 3;
  vw::com::run_server(vw::com::default_idle_ms());
  CoRevokeClassObject(multi);
  CoRevokeClassObject(single);
  CoUninitialize();
  return 0;
}
