#pragma once
// Type-library descriptions.  One description per interface yields its C++
// interface, the Invoke dispatcher that serves it and the client proxy that
// calls it through any IDispatch (local or remote), so no interface is
// written three times.  Every described interface derives from IDispatch:
// dual interfaces and dispinterfaces (event interfaces) alike.
//
/* How to write one (see platform/tests/com/testlib.h for a full library):

     #define IFoo_METHODS(M, MR)                                          \
       M(0x01, setPower, "Sets the power", (in, LONG, group), (in, BYTE, state)) \
       M(0x02, getName, "", (in, LONG, index), (out, BSTR, name))          \
       MR(0x03, LONG, Count, "")      // returns LONG as the call's result
     VW_INTERFACE(IFoo, "{...iid...}", "IFoo Interface", IFoo_METHODS)
     VW_DISPINTERFACE(_IFooEvents, "{...}", "_IFooEvents Interface", _IFooEvents_METHODS)
*/
// - M(dispid, name, help, params...) declares `virtual HRESULT name(...)`;
//   MR(dispid, Result, name, help, params...) declares `virtual Result name(...)`
//   whose value travels as the call's VARIANT result (the HRESULT of Invoke
//   is then S_OK), as automation documents do.
// - A parameter is (direction, type, name); direction in, out or inout.
//   Types: CHAR (VT_I1), BYTE, SHORT, USHORT, LONG, ULONG, LONGLONG,
//   ULONGLONG, FLOAT, DOUBLE, vw::com::VBool (VARIANT_BOOL, VT_BOOL), BSTR,
//   VARIANT, and pointers to described interfaces or IUnknown/IDispatch.
//   `in` passes the value, `out`/`inout` a pointer (`BSTR*`, `IFoo**`).
//   An [out] BSTR, VARIANT or interface belongs to the caller afterwards.
// - The macro makes: struct IFoo (C++ interface, IFoo::iid), IFooProxy (calls
//   through an IDispatch), IFoo::vw_invoke (dispatcher), IFoo::vw_desc()
//   (names, dispids, parameter types, help) registered by IID, so that
//   remote callers get typed proxies by QueryInterface.
// - A class implements the interface by deriving from
//   vw::com::DispatchImpl<IFoo> (GetIDsOfNames and Invoke from the
//   description) inside a vw::com::ComObject.
// - A TypeLibDesc lists the library's interfaces and coclasses (CLSID, ProgID,
//   default and source interface) for registration (see activation.h).
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/oaidl.h"

namespace vw::com {

// ---- Parameter and type traits ----

struct VBool {};  // marks a VARIANT_BOOL parameter (a 16-bit integer type like SHORT)
struct dir_in {};
struct dir_out {};
struct dir_inout {};

constexpr USHORT PARAMFLAG_FIN = 1;
constexpr USHORT PARAMFLAG_FOUT = 2;

template <class T, VARTYPE VT, T VARIANT::*Member>
struct ScalarTraits {
  using type = T;
  static constexpr VARTYPE vt = VT;
  static T& slot(VARIANT& v) { return v.*Member; }
  // An owned value of the argument, coerced to this type.
  static HRESULT from_variant(const VARIANT& a, T& out) {
    VARIANT t;
    VariantInit(&t);
    HRESULT hr = VariantChangeType(&t, &a, 0, VT);
    if (FAILED(hr)) return hr;
    out = slot(t);  // takes over what `t` owned
    return S_OK;
  }
  // `v` takes the value (ownership passes with it).
  static void to_variant(VARIANT& v, const T& value) {
    VariantInit(&v);
    v.vt = VT;
    slot(v) = value;
  }
  static void release(T& value) {
    if constexpr (VT == VT_BSTR) SysFreeString(value);
    value = T{};
  }
  static bool byref_ok(VARTYPE t) { return t == (VT_BYREF | VT) || t == (VT_BYREF | VT_VARIANT); }
};

template <class T, class = void>
struct VarTraits;
template <> struct VarTraits<CHAR> : ScalarTraits<CHAR, VT_I1, &VARIANT::cVal> {};
template <> struct VarTraits<BYTE> : ScalarTraits<BYTE, VT_UI1, &VARIANT::bVal> {};
template <> struct VarTraits<SHORT> : ScalarTraits<SHORT, VT_I2, &VARIANT::iVal> {};
template <> struct VarTraits<USHORT> : ScalarTraits<USHORT, VT_UI2, &VARIANT::uiVal> {};
template <> struct VarTraits<LONG> : ScalarTraits<LONG, VT_I4, &VARIANT::lVal> {};
template <> struct VarTraits<ULONG> : ScalarTraits<ULONG, VT_UI4, &VARIANT::ulVal> {};
template <> struct VarTraits<LONGLONG> : ScalarTraits<LONGLONG, VT_I8, &VARIANT::llVal> {};
template <> struct VarTraits<ULONGLONG> : ScalarTraits<ULONGLONG, VT_UI8, &VARIANT::ullVal> {};
template <> struct VarTraits<FLOAT> : ScalarTraits<FLOAT, VT_R4, &VARIANT::fltVal> {};
template <> struct VarTraits<DOUBLE> : ScalarTraits<DOUBLE, VT_R8, &VARIANT::dblVal> {};
template <> struct VarTraits<VBool> : ScalarTraits<VARIANT_BOOL, VT_BOOL, &VARIANT::boolVal> {};
template <> struct VarTraits<BSTR> : ScalarTraits<BSTR, VT_BSTR, &VARIANT::bstrVal> {};

template <>
struct VarTraits<VARIANT> {
  using type = VARIANT;
  static constexpr VARTYPE vt = VT_VARIANT;
  static HRESULT from_variant(const VARIANT& a, VARIANT& out) {
    VariantInit(&out);
    return VariantCopyInd(&out, &a);
  }
  static void to_variant(VARIANT& v, const VARIANT& value) { v = value; }
  static void release(VARIANT& value) { VariantClear(&value); }
  static bool byref_ok(VARTYPE t) { return t == (VT_BYREF | VT_VARIANT); }
};

// Interface pointers travel as VT_DISPATCH or VT_UNKNOWN and are turned into
// the parameter's interface by QueryInterface.
template <class I>
struct VarTraits<I*, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
  using type = I*;
  static constexpr VARTYPE vt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
  static HRESULT from_variant(const VARIANT& a, I*& out) {
    out = nullptr;
    VARIANT t;
    VariantInit(&t);
    HRESULT hr = VariantCopyInd(&t, &a);
    if (FAILED(hr)) return hr;
    if (t.vt == VT_EMPTY) return S_OK;
    if (t.vt != VT_DISPATCH && t.vt != VT_UNKNOWN) {
      VariantClear(&t);
      return DISP_E_TYPEMISMATCH;
    }
    if (t.punkVal) hr = t.punkVal->QueryInterface(I::iid, reinterpret_cast<void**>(&out));
    VariantClear(&t);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
  }
  static void to_variant(VARIANT& v, I* value) {
    VariantInit(&v);
    v.vt = vt;
    if constexpr (std::is_base_of_v<IDispatch, I>)
      v.pdispVal = static_cast<IDispatch*>(value);
    else
      v.punkVal = static_cast<IUnknown*>(value);
  }
  static void release(I*& value) {
    if (value) value->Release();
    value = nullptr;
  }
  static bool byref_ok(VARTYPE t) {
    return t == (VT_BYREF | vt) || t == (VT_BYREF | VT_UNKNOWN) || t == (VT_BYREF | VT_VARIANT);
  }
};

template <class Dir, class T>
struct Param {
  using Tr = VarTraits<T>;
  using value_type = typename Tr::type;
  using decl_type = std::conditional_t<std::is_same_v<Dir, dir_in>, value_type, value_type*>;
  static constexpr bool by_ref = !std::is_same_v<Dir, dir_in>;
  static constexpr USHORT flags = std::is_same_v<Dir, dir_in>    ? PARAMFLAG_FIN
                                  : std::is_same_v<Dir, dir_out> ? PARAMFLAG_FOUT
                                                                 : USHORT(PARAMFLAG_FIN | PARAMFLAG_FOUT);
};

// Writes an [out] value into the caller's by-reference argument; `value`
// gives up what it owned.
template <class Tr>
void store_byref(VARIANT& arg, typename Tr::type& value, bool free_old) {
  using T = typename Tr::type;
  if ((arg.vt & ~VT_BYREF) == VT_VARIANT) {
    if (free_old) VariantClear(arg.pvarVal);
    Tr::to_variant(*arg.pvarVal, value);
  } else if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR>) {
    IUnknown** slot = static_cast<IUnknown**>(arg.byref);
    if (free_old && *slot) (*slot)->Release();
    if ((arg.vt & ~VT_BYREF) == VT_DISPATCH && Tr::vt != VT_DISPATCH) {
      *slot = nullptr;
      if (value) value->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(slot));
      Tr::release(value);
      return;
    }
    if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>)
      *reinterpret_cast<IDispatch**>(slot) = static_cast<IDispatch*>(value);
    else
      *slot = static_cast<IUnknown*>(value);
  } else {
    T* slot = static_cast<T*>(arg.byref);
    if (free_old) Tr::release(*slot);
    *slot = value;
  }
  value = T{};
}

// ---- Server side: arguments of one Invoke call ----

template <class P>
struct ServerArg;

template <class T>
struct ServerArg<Param<dir_in, T>> {
  using Tr = VarTraits<T>;
  typename Tr::type v{};
  HRESULT load(VARIANT& a) { return Tr::from_variant(a, v); }
  typename Tr::type get() { return v; }
  void finish() {}
  ~ServerArg() { Tr::release(v); }
};

template <class Dir, class T>
struct ServerByRef {
  using Tr = VarTraits<T>;
  typename Tr::type v{};
  VARIANT* target = nullptr;
  HRESULT load(VARIANT& a) {
    if (!Tr::byref_ok(a.vt) || !a.byref) return DISP_E_TYPEMISMATCH;
    target = &a;
    if constexpr (std::is_same_v<Dir, dir_inout>) return Tr::from_variant(a, v);
    return S_OK;
  }
  typename Tr::type* get() { return &v; }
  // The method never saw what the caller left in an [out] slot (a remote
  // client may send a value there): storing the result frees it, whatever
  // the direction, so it cannot leak.
  void finish() { store_byref<Tr>(*target, v, true); }
  ~ServerByRef() { Tr::release(v); }
};
template <class T> struct ServerArg<Param<dir_out, T>> : ServerByRef<dir_out, T> {};
template <class T> struct ServerArg<Param<dir_inout, T>> : ServerByRef<dir_inout, T> {};

template <class... P, class F>
HRESULT invoke_args(DISPPARAMS* dp, UINT* argErr, F&& call) {
  constexpr UINT n = sizeof...(P);
  if (dp && dp->cNamedArgs) return DISP_E_NONAMEDARGS;
  if ((dp ? dp->cArgs : 0) != n) return DISP_E_BADPARAMCOUNT;
  std::tuple<ServerArg<P>...> args;
  HRESULT hr = S_OK;
  UINT bad = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((SUCCEEDED(hr) ? (hr = std::get<I>(args).load(dp->rgvarg[n - 1 - I]), bad = n - 1 - UINT(I)) : 0), ...);
  }(std::make_index_sequence<n>{});
  if (FAILED(hr)) {
    if (argErr) *argErr = bad;
    return hr;
  }
  auto result = std::apply([&](auto&... a) { return call(a.get()...); }, args);
  std::apply([](auto&... a) { (a.finish(), ...); }, args);
  return result;
}

template <class... P, class F>
HRESULT invoke_method(DISPPARAMS* dp, UINT* argErr, F&& call) {
  return invoke_args<P...>(dp, argErr, std::forward<F>(call));
}

template <class R, class... P, class F>
HRESULT invoke_method_ret(DISPPARAMS* dp, VARIANT* result, UINT* argErr, F&& call) {
  typename VarTraits<R>::type r{};
  bool called = false;
  HRESULT hr = invoke_args<P...>(dp, argErr, [&](auto&&... a) {
    r = call(a...);
    called = true;
    return S_OK;
  });
  if (called && result) {
    VariantClear(result);
    VarTraits<R>::to_variant(*result, r);
  } else if (called) {
    VarTraits<R>::release(r);
  }
  return hr;
}

// ---- Client side: arguments of one proxy call ----

template <class P>
struct ProxyArg;

template <class T>
struct ProxyArg<Param<dir_in, T>> {
  using Tr = VarTraits<T>;
  typename Tr::type v;
  explicit ProxyArg(typename Tr::type x) : v(x) {}
  void prepare(VARIANT& a) { Tr::to_variant(a, v); }  // borrowed: the caller keeps ownership
  void finish() {}
};

template <class Dir, class T>
struct ProxyByRef {
  using Tr = VarTraits<T>;
  using V = typename Tr::type;
  V* out;
  V tmp{};  // interfaces come back as IDispatch/IUnknown and are queried for T
  static constexpr bool is_itf = std::is_pointer_v<V> && !std::is_same_v<V, BSTR>;
  explicit ProxyByRef(V* p) : out(p) {
    if (!p) return;
    if constexpr (std::is_same_v<Dir, dir_out>) {
      if constexpr (std::is_same_v<V, VARIANT>)
        VariantInit(p);
      else
        *p = V{};
    }
  }
  void prepare(VARIANT& a) {
    VariantInit(&a);
    a.vt = VT_BYREF | Tr::vt;
    if constexpr (is_itf) {
      tmp = out ? *out : nullptr;
      if (tmp) tmp->AddRef();
      a.byref = &tmp;
    } else {
      a.byref = out;
    }
  }
  void finish() {
    if constexpr (is_itf) {
      if (!out) return;
      IUnknown* got = static_cast<IUnknown*>(tmp);
      V old = *out;
      *out = nullptr;
      if (got) got->QueryInterface(std::remove_pointer_t<V>::iid, reinterpret_cast<void**>(out));
      if (got) got->Release();
      if (old && std::is_same_v<Dir, dir_inout>) old->Release();
    }
  }
};
template <class T> struct ProxyArg<Param<dir_out, T>> : ProxyByRef<dir_out, T> { using ProxyByRef<dir_out, T>::ProxyByRef; };
template <class T> struct ProxyArg<Param<dir_inout, T>> : ProxyByRef<dir_inout, T> { using ProxyByRef<dir_inout, T>::ProxyByRef; };

template <class... P, class... A>
HRESULT proxy_call(IDispatch* target, DISPID id, VARIANT* result, A... a) {
  if (!target) return E_POINTER;
  constexpr UINT n = sizeof...(P);
  std::tuple<ProxyArg<P>...> args{ProxyArg<P>(a)...};
  VARIANT v[n ? n : 1];
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (std::get<I>(args).prepare(v[n - 1 - I]), ...);
  }(std::make_index_sequence<n>{});
  DISPPARAMS dp{v, nullptr, n, 0};
  HRESULT hr = target->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &dp, result, nullptr, nullptr);
  std::apply([](auto&... x) { (x.finish(), ...); }, args);
  return hr;
}

template <class... P, class... A>
HRESULT proxy_invoke(IDispatch* target, DISPID id, A... a) {
  return proxy_call<P...>(target, id, nullptr, a...);
}

// A call whose result travels in the VARIANT result; a failed call gives its
// HRESULT converted to the result type.
template <class R, class... P, class... A>
typename VarTraits<R>::type proxy_invoke_ret(IDispatch* target, DISPID id, A... a) {
  CComVariant result;
  HRESULT hr = proxy_call<P...>(target, id, &result, a...);
  typename VarTraits<R>::type r{};
  if (FAILED(hr)) {
    if constexpr (std::is_arithmetic_v<typename VarTraits<R>::type>) r = static_cast<typename VarTraits<R>::type>(hr);
    return r;
  }
  if (FAILED(VarTraits<R>::from_variant(result, r))) return typename VarTraits<R>::type{};
  return r;
}

// ---- Descriptions ----

struct ParamDesc {
  const char16_t* name;
  VARTYPE vt;  // with VT_BYREF for [out] and [in, out]
  USHORT flags;
};

struct MethodDesc {
  DISPID id;
  const char16_t* name;
  const char16_t* help;
  std::vector<ParamDesc> params;
  VARTYPE result_vt;  // VT_EMPTY: the method returns its HRESULT only
};

struct InterfaceDesc;
using Dispatcher = HRESULT (*)(IDispatch* itf, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
using ProxyMaker = IDispatch* (*)(IDispatch* target);

struct InterfaceDesc {
  IID iid;
  const char16_t* name;
  const char16_t* help;
  bool dispinterface;  // an outgoing (event) interface: no vtable contract
  std::vector<MethodDesc> methods;
  Dispatcher invoke;    // calls the C++ method of the interface pointer
  ProxyMaker make_proxy;  // a typed proxy (count 1) over an IDispatch

  PLATFORM_API const MethodDesc* find(DISPID id) const;
  PLATFORM_API HRESULT ids_of_names(LPOLESTR* names, UINT count, DISPID* ids) const;
};

template <class P>
ParamDesc param_desc(const char16_t* name) {
  return {name, VARTYPE(P::Tr::vt | (P::by_ref ? VT_BYREF : 0)), P::flags};
}

struct CoClassDesc {
  CLSID clsid;
  const char16_t* name;       // class name without the leading C
  const char16_t* help;       // "<name> Class"
  const InterfaceDesc* default_interface;
  const InterfaceDesc* source_interface;  // null when the class raises no events
  const char16_t* threading;  // "Apartment", "Free" or "Both"
};

struct TypeLibDesc {
  GUID libid;
  const char16_t* name;
  const char16_t* help;
  WORD major, minor;
  std::vector<const InterfaceDesc*> interfaces;
  std::vector<CoClassDesc> coclasses;
  // ProgIDs: "<library>.<class>.<major>" and "<library>.<class>".
  PLATFORM_API std::u16string progid(const CoClassDesc& c, bool versioned) const;
};

// A description that came from elsewhere (a remote object's type
// information): it keeps its own texts; it has no dispatcher and no proxy.
struct OwnedInterfaceDesc {
  std::deque<std::u16string> texts;
  InterfaceDesc desc{};
  const char16_t* keep(std::u16string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

// Type information of a description: attributes, one function description
// per method (dispatch id, parameter types and directions, the result, and
// for a dual interface its vtable slot), names and documentation.
PLATFORM_API HRESULT type_info_of(const InterfaceDesc& desc, ITypeInfo** out);
PLATFORM_API HRESULT type_info_of(std::shared_ptr<const OwnedInterfaceDesc> desc, ITypeInfo** out);
// The description behind any type information (an owned copy).
PLATFORM_API HRESULT description_of(ITypeInfo* info, std::shared_ptr<OwnedInterfaceDesc>& out);

// Interfaces known to this process, by IID: remote callers get typed proxies
// from it.
PLATFORM_API bool register_interface(const InterfaceDesc* d);
PLATFORM_API const InterfaceDesc* find_interface(REFIID iid);

template <class P>
IDispatch* make_proxy(IDispatch* target) {
  return new P(target);
}

template <class I>
HRESULT dispatch_erased(IDispatch* itf, DISPID id, WORD flags, DISPPARAMS* dp, VARIANT* r, EXCEPINFO* e, UINT* a) {
  return I::vw_invoke(static_cast<I*>(itf), id, flags, dp, r, e, a);
}

// Base of every generated proxy: reference counting, QueryInterface (its own
// IID here, others asked of the target) and IDispatch forwarded to the target.
template <class I>
class ProxyRoot : public I {
 public:
  explicit ProxyRoot(IDispatch* target) : target_(target) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == I::iid || riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    return target_->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override { return target_->GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return target_->GetTypeInfo(i, l, t); }
  HRESULT GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return target_->GetIDsOfNames(r, n, c, l, d);
  }
  HRESULT Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a) override {
    return target_->Invoke(id, r, l, f, p, v, e, a);
  }
  IDispatch* target() const { return target_; }

 protected:
  virtual ~ProxyRoot() = default;

 private:
  CComPtr<IDispatch> target_;
  std::atomic<ULONG> refs_{1};
};

// IDispatch of an object implementing the described interface I.
template <class I>
class DispatchImpl : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return type_info_of(I::vw_desc(), info);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return I::vw_desc().ids_of_names(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                 UINT* argErr) override {
    return I::vw_invoke(this, id, flags, dp, result, ei, argErr);
  }
};

// A typed proxy for interface `iid` over any IDispatch (null when the IID is
// not described in this process).
PLATFORM_API HRESULT proxy_for(IDispatch* target, REFIID iid, void** ppv);

// ---- Calls by vtable slot ----
// A client that knows a dual interface only by the slots of its methods
// (slot 7 is the first method after IUnknown's and IDispatch's) calls them
// through IDispatch: the slot is looked up in the object's type description.

// The dispatch id of the method in `slot`; E_INVALIDARG for slots 0 to 6,
// DISP_E_MEMBERNOTFOUND when the interface has no method there or is not dual.
PLATFORM_API HRESULT dispid_of_slot(IDispatch* obj, UINT slot, DISPID* id);

template <class A, class = void>
struct SlotParam {
  using type = Param<dir_in, A>;
  static A pass(A a) { return a; }
};
template <>
struct SlotParam<int> {  // a plain literal is a LONG
  using type = Param<dir_in, LONG>;
  static LONG pass(int a) { return a; }
};
template <>
struct SlotParam<const OLECHAR*> {  // plain text travels as a BSTR made for the call
  using type = Param<dir_in, BSTR>;
  static CComBSTR pass(const OLECHAR* a) { return CComBSTR(a); }
};
template <class V>
struct SlotParam<V, std::enable_if_t<std::is_base_of_v<VARIANT, V>>> {
  using type = Param<dir_in, VARIANT>;
  static VARIANT pass(const V& a) { return a; }  // borrowed
};
template <class T>
struct SlotParam<T*, std::enable_if_t<!std::is_same_v<T, OLECHAR>>> {  // an [out] value
  using type = Param<dir_out, T>;
  static T* pass(T* a) { return a; }
};

// Calls the method in `slot` of `obj`: arguments by value are [in],
// pointers (`FLOAT*`, `IDispatch**`, `BSTR*`) are [out].
template <class... A>
HRESULT invoke_slot(IDispatch* obj, UINT slot, const A&... a) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispid_of_slot(obj, slot, &id);
  if (FAILED(hr)) return hr;
  return proxy_invoke<typename SlotParam<std::decay_t<const A&>>::type...>(obj, id, SlotParam<std::decay_t<const A&>>::pass(a)...);
}

}  // namespace vw::com

// ---- The description macros ----

#define VW_PP_PARENS ()
#define VW_PP_EXPAND(...) VW_PP_EXPAND3(VW_PP_EXPAND3(VW_PP_EXPAND3(VW_PP_EXPAND3(__VA_ARGS__))))
#define VW_PP_EXPAND3(...) VW_PP_EXPAND2(VW_PP_EXPAND2(VW_PP_EXPAND2(VW_PP_EXPAND2(__VA_ARGS__))))
#define VW_PP_EXPAND2(...) VW_PP_EXPAND1(VW_PP_EXPAND1(VW_PP_EXPAND1(VW_PP_EXPAND1(__VA_ARGS__))))
#define VW_PP_EXPAND1(...) __VA_ARGS__
#define VW_FOR_EACH(F, ...) __VA_OPT__(VW_PP_EXPAND(VW_FOR_EACH_H(F, __VA_ARGS__)))
#define VW_FOR_EACH_H(F, a, ...) F(a) __VA_OPT__(, VW_FOR_EACH_A VW_PP_PARENS(F, __VA_ARGS__))
#define VW_FOR_EACH_A() VW_FOR_EACH_H

#define VW_P_TYPE_(p) VW_P_TYPE_I_ p
#define VW_P_TYPE_I_(dir, T, n) ::vw::com::Param<::vw::com::dir_##dir, T>
#define VW_P_DECL_(p) VW_P_DECL_I_ p
#define VW_P_DECL_I_(dir, T, n) typename ::vw::com::Param<::vw::com::dir_##dir, T>::decl_type n
#define VW_P_NAME_(p) VW_P_NAME_I_ p
#define VW_P_NAME_I_(dir, T, n) n
#define VW_P_DESC_(p) VW_P_DESC_I_ p
#define VW_P_DESC_I_(dir, T, n) ::vw::com::param_desc<::vw::com::Param<::vw::com::dir_##dir, T>>(u"" #n)

#define VW_DECL_M_(id, name, help, ...) virtual HRESULT name(VW_FOR_EACH(VW_P_DECL_, __VA_ARGS__)) = 0;
#define VW_DECL_MR_(id, R, name, help, ...) \
  virtual typename ::vw::com::VarTraits<R>::type name(VW_FOR_EACH(VW_P_DECL_, __VA_ARGS__)) = 0;

#define VW_CASE_M_(id, name, help, ...)                                                          \
  case id:                                                                                       \
    return ::vw::com::invoke_method<VW_FOR_EACH(VW_P_TYPE_, __VA_ARGS__)>(                       \
        dp, argErr, [self](auto&&... a) -> HRESULT { return self->name(a...); });
#define VW_CASE_MR_(id, R, name, help, ...)                                                      \
  case id:                                                                                       \
    return ::vw::com::invoke_method_ret<R __VA_OPT__(, ) VW_FOR_EACH(VW_P_TYPE_, __VA_ARGS__)>(  \
        dp, result, argErr, [self](auto&&... a) { return self->name(a...); });

#define VW_PROXY_M_(id, name, help, ...)                                                       \
  HRESULT name(VW_FOR_EACH(VW_P_DECL_, __VA_ARGS__)) override {                                \
    return ::vw::com::proxy_invoke<VW_FOR_EACH(VW_P_TYPE_, __VA_ARGS__)>(                      \
        this->target(), id __VA_OPT__(, ) VW_FOR_EACH(VW_P_NAME_, __VA_ARGS__));                \
  }
#define VW_PROXY_MR_(id, R, name, help, ...)                                                       \
  typename ::vw::com::VarTraits<R>::type name(VW_FOR_EACH(VW_P_DECL_, __VA_ARGS__)) override {     \
    return ::vw::com::proxy_invoke_ret<R __VA_OPT__(, ) VW_FOR_EACH(VW_P_TYPE_, __VA_ARGS__)>(     \
        this->target(), id __VA_OPT__(, ) VW_FOR_EACH(VW_P_NAME_, __VA_ARGS__));                    \
  }

#define VW_DESC_M_(id, name, help, ...) \
  ::vw::com::MethodDesc{id, u"" #name, u"" help, {VW_FOR_EACH(VW_P_DESC_, __VA_ARGS__)}, VT_EMPTY},
#define VW_DESC_MR_(id, R, name, help, ...)                                                    \
  ::vw::com::MethodDesc{id, u"" #name, u"" help, {VW_FOR_EACH(VW_P_DESC_, __VA_ARGS__)}, \
                        ::vw::com::VarTraits<R>::vt},

#define VW_INTERFACE_(Name, IidText, Help, IsDispinterface, METHODS)                                   \
  struct Name : IDispatch {                                                                            \
    static constexpr IID iid = ::vw::com::guid(IidText);                                               \
    METHODS(VW_DECL_M_, VW_DECL_MR_)                                                                   \
    static HRESULT vw_invoke(Name* self, DISPID id, WORD flags, DISPPARAMS* dp, VARIANT* result,      \
                             EXCEPINFO* ei, UINT* argErr);                                             \
    static const ::vw::com::InterfaceDesc& vw_desc();                                                  \
  };                                                                                                   \
  inline HRESULT Name::vw_invoke(Name* self, DISPID id, WORD, DISPPARAMS* dp, VARIANT* result,        \
                                 EXCEPINFO*, UINT* argErr) {                                           \
    (void)self, (void)dp, (void)result, (void)argErr;                                                  \
    switch (id) {                                                                                      \
      METHODS(VW_CASE_M_, VW_CASE_MR_)                                                                 \
      default: break;                                                                                  \
    }                                                                                                  \
    return DISP_E_MEMBERNOTFOUND;                                                                      \
  }                                                                                                    \
  class Name##Proxy final : public ::vw::com::ProxyRoot<Name> {                                        \
   public:                                                                                             \
    using ::vw::com::ProxyRoot<Name>::ProxyRoot;                                                       \
    METHODS(VW_PROXY_M_, VW_PROXY_MR_)                                                                 \
  };                                                                                                   \
  inline const ::vw::com::InterfaceDesc& Name::vw_desc() {                                             \
    static const ::vw::com::InterfaceDesc d{iid,                                                       \
                                            u"" #Name,                                                 \
                                            u"" Help,                                                  \
                                            IsDispinterface,                                           \
                                            {METHODS(VW_DESC_M_, VW_DESC_MR_)},                        \
                                            &::vw::com::dispatch_erased<Name>,                         \
                                            &::vw::com::make_proxy<Name##Proxy>};                      \
    return d;                                                                                          \
  }                                                                                                    \
  inline const bool vw_registered_##Name = ::vw::com::register_interface(&Name::vw_desc());

#define VW_INTERFACE(Name, IidText, Help, METHODS) VW_INTERFACE_(Name, IidText, Help, false, METHODS)
#define VW_DISPINTERFACE(Name, IidText, Help, METHODS) VW_INTERFACE_(Name, IidText, Help, true, METHODS)
