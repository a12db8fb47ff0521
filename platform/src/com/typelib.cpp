// Interface descriptions: lookup by IID and by name, typed proxies.
#include "platform/com/typelib.h"

#include <map>
#include <mutex>

#include "platform/text.h"

namespace vw::com {

namespace {
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<IID, const InterfaceDesc*>& registry() {
  static std::map<IID, const InterfaceDesc*> r;
  return r;
}
}  // namespace

bool register_interface(const InterfaceDesc* d) {
  std::lock_guard lock(registry_mutex());
  registry()[d->iid] = d;
  return true;
}

const InterfaceDesc* find_interface(REFIID iid) {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(iid);
  return it == registry().end() ? nullptr : it->second;
}

const MethodDesc* InterfaceDesc::find(DISPID id) const {
  for (const MethodDesc& m : methods)
    if (m.id == id) return &m;
  return nullptr;
}

HRESULT InterfaceDesc::ids_of_names(LPOLESTR* names, UINT count, DISPID* ids) const {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  const MethodDesc* found = nullptr;
  for (const MethodDesc& m : methods)
    if (names[0] && platform::wcsicmp16(m.name, names[0]) == 0) found = &m;
  HRESULT hr = S_OK;
  ids[0] = found ? found->id : DISPID_UNKNOWN;
  if (!found) hr = DISP_E_UNKNOWNNAME;
  // Further names are the method's parameters, numbered by position.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (!found) continue;
    for (std::size_t k = 0; k < found->params.size(); ++k)
      if (names[i] && platform::wcsicmp16(found->params[k].name, names[i]) == 0) ids[i] = DISPID(k);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

std::u16string TypeLibDesc::progid(const CoClassDesc& c, bool versioned) const {
  std::u16string s = std::u16string(name) + u"." + c.name;
  if (versioned) s += u"." + platform::utf8_to_utf16(std::to_string(major));
  return s;
}

HRESULT proxy_for(IDispatch* target, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!target) return E_POINTER;
  if (iid == IID_IDispatch || iid == IID_IUnknown) {
    target->AddRef();
    *ppv = target;
    return S_OK;
  }
  const InterfaceDesc* d = find_interface(iid);
  if (!d) return E_NOINTERFACE;
  *ppv = d->make_proxy(target);
  return *ppv ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vw::com
