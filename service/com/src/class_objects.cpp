/*
 * Makes the nine service classes available to COM for as long as a ClassObjects lives. The
 * constructor registers a factory per class and keeps the cookies; revoke() hands them back. It is
 * all or nothing: one failure withdraws the rest.
 */
#include "svccom/class_objects.h"

#include "svccom/conf_man.h"
#include "svccom/device_attrib.h"
#include "svccom/gpi.h"
#include "svccom/pdp_control.h"

namespace wallsvc {

namespace {

template <class Factory>
HRESULT add(std::vector<DWORD>& cookies, REFCLSID clsid, DWORD context) {
  CComPtr<IClassFactory> factory;
  // Attach takes over the new factory's reference without adding another.
  factory.Attach(new Factory());
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(clsid, factory, context, REGCLS_MULTIPLEUSE, &cookie);
  if (SUCCEEDED(hr)) cookies.push_back(cookie);
  return hr;
}

}  // namespace

ClassObjects::ClassObjects(DWORD context) {
  using vw::com::ClassFactory;
  using vw::com::SingletonFactory;
  // Braced initializers run in order, so all nine registrations are tried before any result is
  // checked.
  const HRESULT results[] = {
      add<SingletonFactory<CVQConfMan>>(cookies_, CLSID_VQConfMan, context),
      add<SingletonFactory<CVQConfMan2>>(cookies_, CLSID_VQConfMan2, context),
      add<SingletonFactory<CVQConfMan3>>(cookies_, CLSID_VQConfMan3, context),
      add<ClassFactory<CVXPdpControl>>(cookies_, CLSID_VXPdpControl, context),
      add<ClassFactory<CVXPdpControl2>>(cookies_, CLSID_VXPdpControl2, context),
      add<ClassFactory<CVXPdpControl3>>(cookies_, CLSID_VXPdpControl3, context),
      add<ClassFactory<CVQDeviceAttrib>>(cookies_, CLSID_VQDeviceAttrib, context),
      add<ClassFactory<CPdpGpi2>>(cookies_, CLSID_PdpGpi2, context),
      add<ClassFactory<CPdpGpi3>>(cookies_, CLSID_PdpGpi3, context),
  };
  for (HRESULT hr : results)
    if (FAILED(hr)) {
      // The first failure in list order is the one reported.
      result_ = hr;
      revoke();
      return;
    }
}

ClassObjects::~ClassObjects() { revoke(); }

void ClassObjects::revoke() {
  for (DWORD c : cookies_) CoRevokeClassObject(c);
  // Makes a second call harmless, as when the destructor follows a failed constructor.
  cookies_.clear();
}

}  // namespace wallsvc
