#pragma once
// The body of a test program that serves one COM class as a local server:
// registers a multiple-use class object for `Object`, serves until idle and
// revokes it.  Returns the program's exit status (3: the class object could
// not be registered).
#include "platform/com/objbase.h"

namespace vwtest {

template <class Object>
int serve_class_until_idle(REFCLSID clsid) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IClassFactory> factory;
  factory.Attach(new vw::com::ClassFactory<Object>());
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) return 3;
  vw::com::run_server(vw::com::default_idle_ms());
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}

}  // namespace vwtest
