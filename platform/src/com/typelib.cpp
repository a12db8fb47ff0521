// Interface descriptions: lookup by IID and by name, typed proxies.
#include "platform/com/typelib.h"

#include <map>
#include <mutex>

#include "platform/text.h"

namespace vw::com {

namespace {
// Function-local statics are built on first use, so a registration that runs during another file's
// static initialization still finds a live mutex and map.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<IID, const InterfaceDesc*>& registry() {
  static std::map<IID, const InterfaceDesc*> r;
  return r;
}
}  // namespace

// Stores the pointer, not a copy, so the description must outlive later lookups. Registering the
// same IID again replaces the earlier entry.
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

// Resolves names[0] as a method and the rest as its parameters: for a method Move(x, y), the names
// {Move, y} give {id of Move, 1}. An unknown name gets DISPID_UNKNOWN in its own slot while the
// others are still resolved, so the caller can see which one failed.
HRESULT InterfaceDesc::ids_of_names(LPOLESTR* names, UINT count, DISPID* ids) const {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  const MethodDesc* found = nullptr;
  // There is no early exit, so if two methods match, the later one in the list wins.
  for (const MethodDesc& m : methods)
    if (names[0] && platform::wcsicmp16(m.name, names[0]) == 0) found = &m;
  HRESULT hr = S_OK;
  ids[0] = found ? found->id : DISPID_UNKNOWN;
  if (!found) hr = DISP_E_UNKNOWNNAME;
  // Further names are the method's parameters, numbered by position.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // Without a method there are no parameters to search, but the loop goes on so that the
    // remaining ids are still set.
    if (!found) continue;
    for (std::size_t k = 0; k < found->params.size(); ++k)
      if (names[i] && platform::wcsicmp16(found->params[k].name, names[i]) == 0) ids[i] = DISPID(k);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// A library Lib at major version 2 with a class Thing gives Lib.Thing, or Lib.Thing.2 when
// versioned.
std::u16string TypeLibDesc::progid(const CoClassDesc& c, bool versioned) const {
  std::u16string s = std::u16string(name) + u"." + c.name;
  if (versioned) s += u"." + platform::utf8_to_utf16(std::to_string(major));
  return s;
}

HRESULT proxy_for(IDispatch* target, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!target) return E_POINTER;
  // The target itself answers for these two, with a reference added for the caller. Testing them
  // before the lookup means neither IID has to be registered.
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

// Maps a vtable slot to a DISPID by comparing byte offsets. With 8-byte pointers slot 9 is offset
// 72, which DescTypeInfo reports for the method at index 2, since (7 + 2) * 8 = 72.
HRESULT dispid_of_slot(IDispatch* obj, UINT slot, DISPID* id) {
  if (!obj || !id) return E_POINTER;
  *id = DISPID_UNKNOWN;
  if (slot < 7) return E_INVALIDARG;  // IUnknown and IDispatch
  CComPtr<ITypeInfo> info;
  HRESULT hr = obj->GetTypeInfo(0, 0, &info.p);
  if (FAILED(hr)) return hr;
  if (!info) return DISP_E_MEMBERNOTFOUND;
  TYPEATTR* attr = nullptr;
  if (FAILED(hr = info->GetTypeAttr(&attr))) return hr;
  // The fields are copied out first because attr may not be read after ReleaseTypeAttr. Non-dual
  // interfaces are turned away, as their functions have no vtable offset to match.
  const bool dual = attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & TYPEFLAG_FDUAL);
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  if (!dual) return DISP_E_MEMBERNOTFOUND;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    // One unreadable function is skipped here, whereas description_of gives up on the whole
    // interface.
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    const bool match = UINT(f->oVft) == slot * sizeof(void*);
    const DISPID memid = f->memid;
    info->ReleaseFuncDesc(f);
    if (match) {
      *id = memid;
      return S_OK;
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace vw::com

namespace vw::com {

namespace {

// Type information over one description; `keep` holds an owned one alive.
class DescTypeInfo final : public ComObject<DescTypeInfo, ITypeInfo> {
 public:
  DescTypeInfo(const InterfaceDesc& desc, std::shared_ptr<const OwnedInterfaceDesc> keep)
      : desc_(desc), keep_(std::move(keep)) {}

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    // A dispinterface exposes just the seven inherited slots; a dual interface adds one per
    // method, so three methods make ten slots.
    const WORD slots = static_cast<WORD>(7 + (desc_.dispinterface ? 0 : desc_.methods.size()));
    *attr = new TYPEATTR{desc_.iid,
                         0,
                         desc_.dispinterface ? TKIND_DISPATCH : TKIND_INTERFACE,
                         static_cast<WORD>(desc_.methods.size()),
                         static_cast<WORD>(slots * sizeof(void*)),
                         static_cast<WORD>(desc_.dispinterface ? TYPEFLAG_FDISPATCHABLE
                                                               : TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE)};
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

  HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= desc_.methods.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MethodDesc& m = desc_.methods[index];
    auto* f = new FUNCDESC{};
    f->memid = m.id;
    f->funckind = desc_.dispinterface ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    f->invkind = INVOKE_FUNC;
    f->cParams = static_cast<SHORT>(m.params.size());
    // IUnknown's three slots and IDispatch's four come first.
    f->oVft = desc_.dispinterface ? 0 : static_cast<SHORT>((7 + index) * sizeof(void*));
    // VT_EMPTY in a description means the method has no result value, and is reported as
    // VT_HRESULT. description_of maps it back, so a round trip keeps the type.
    f->elemdescFunc.tdesc.vt = m.result_vt == VT_EMPTY ? VARTYPE(VT_HRESULT) : m.result_vt;
    // At least one element is allocated, so the pointer is non-null even for a method without
    // parameters. ReleaseFuncDesc must free it with delete[].
    f->lprgelemdescParam = new ELEMDESC[m.params.size() ? m.params.size() : 1]{};
    for (std::size_t i = 0; i < m.params.size(); ++i)
      f->lprgelemdescParam[i] = ELEMDESC{{m.params[i].vt}, {m.params[i].flags}};
    *out = f;
    return S_OK;
  }
  void ReleaseFuncDesc(FUNCDESC* f) override {
    if (!f) return;
    delete[] f->lprgelemdescParam;
    delete f;
  }

  // Writes the method name first, then the parameter names in order, stopping at maxNames. The
  // strings are allocated here and the caller frees them.
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    const MethodDesc* m = desc_.find(id);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    if (maxNames > 0) names[(*count)++] = SysAllocString(m->name);
    for (std::size_t i = 0; i < m->params.size() && *count < maxNames; ++i)
      names[(*count)++] = SysAllocString(m->params[i].name);
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return desc_.ids_of_names(names, count, ids);
  }
  // MEMBERID_NIL asks about the interface itself, other ids about one method. Each output is
  // optional, and none is written when the id is unknown.
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    const char16_t* n = desc_.name;
    const char16_t* h = desc_.help;
    if (id != MEMBERID_NIL) {
      const MethodDesc* m = desc_.find(id);
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
      h = m->help;
    }
    if (name) *name = SysAllocString(n);
    if (doc) *doc = SysAllocString(h);
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }

 private:
  // This is a reference into storage owned elsewhere: either the caller keeps the description
  // alive, or keep_ does.
  const InterfaceDesc& desc_;
  std::shared_ptr<const OwnedInterfaceDesc> keep_;
};

// Takes ownership of the BSTR: copies it by its stored length, then frees it. Null becomes an
// empty string.
std::u16string take(BSTR s) {
  std::u16string out = s ? std::u16string(s, SysStringLen(s)) : std::u16string();
  SysFreeString(s);
  return out;
}

}  // namespace

// Nothing is kept alive here, so desc must outlive the returned object.
HRESULT type_info_of(const InterfaceDesc& desc, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = new DescTypeInfo(desc, nullptr);
  return S_OK;
}

HRESULT type_info_of(std::shared_ptr<const OwnedInterfaceDesc> desc, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc) return E_INVALIDARG;
  // The reference is bound before desc is moved from; reading desc inside the constructor call
  // could find it already empty.
  const InterfaceDesc& d = desc->desc;
  *out = new DescTypeInfo(d, std::move(desc));
  return S_OK;
}

// Rebuilds an owned description by reading type information back, the reverse of DescTypeInfo. out
// is assigned only on success, so a failure halfway leaves the caller's pointer as it was.
HRESULT description_of(ITypeInfo* info, std::shared_ptr<OwnedInterfaceDesc>& out) {
  if (!info) return E_POINTER;
  auto owned = std::make_shared<OwnedInterfaceDesc>();
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  InterfaceDesc& d = owned->desc;
  d.iid = attr->guid;
  d.dispinterface = attr->typekind == TKIND_DISPATCH;
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr))) {
    // The description holds raw character pointers and take returns a temporary, so the text has
    // to be stored through keep.
    d.name = owned->keep(take(name));
    d.help = owned->keep(take(doc));
  }
  for (UINT i = 0; i < count && SUCCEEDED(hr); ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(hr = info->GetFuncDesc(i, &f))) break;
    MethodDesc m{f->memid, u"", u"", {}, f->elemdescFunc.tdesc.vt == VT_HRESULT ? VARTYPE(VT_EMPTY)
                                                                                 : f->elemdescFunc.tdesc.vt};
    // One entry for the method name plus one per parameter, null at first so that names not
    // delivered can still be passed to SysFreeString.
    std::vector<BSTR> names(static_cast<std::size_t>(f->cParams) + 1, nullptr);
    UINT got = 0;
    info->GetNames(f->memid, names.data(), static_cast<UINT>(names.size()), &got);
    for (SHORT k = 0; k < f->cParams; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) + 1;
      // The exchange nulls the entry that take frees, so the cleanup loop below does not free it
      // twice. A parameter without a name gets an empty one.
      m.params.push_back(ParamDesc{owned->keep(at < got ? take(std::exchange(names[at], nullptr)) : u""),
                                   f->lprgelemdescParam[k].tdesc.vt, f->lprgelemdescParam[k].paramdesc.wParamFlags});
    }
    if (got > 0) m.name = owned->keep(take(std::exchange(names[0], nullptr)));
    for (BSTR b : names) SysFreeString(b);
    BSTR help = nullptr;
    if (SUCCEEDED(info->GetDocumentation(f->memid, nullptr, &help, nullptr, nullptr))) m.help = owned->keep(take(help));
    info->ReleaseFuncDesc(f);
    d.methods.push_back(std::move(m));
  }
  if (FAILED(hr)) return hr;
  // Reached with null when the documentation call failed; an empty string spares readers a null
  // check.
  if (!d.name) d.name = owned->keep(u"");
  if (!d.help) d.help = owned->keep(u"");
  out = std::move(owned);
  return S_OK;
}

}  // namespace vw::com
