// One invoke request carried out on an automation object.
#include <cstring>

#include "relay/relay_server.h"

namespace relay {

using relayproto::Argument;
using relayproto::kByteArrayIn;
using relayproto::kByteArrayOut;

namespace {

// Where one argument lives during the call.  The VARIANT handed to Invoke
// points into it for the by-reference kinds.
struct Slot {
  VARIANT inner;  // a byte array's VARIANT
  LONG l = 0;
  ULONG ul = 0;
  BYTE b = 0;
  BSTR s = nullptr;
  Slot() { VariantInit(&inner); }
  ~Slot() { Free(); }
  void Free() {
    VariantClear(&inner);
    SysFreeString(s);
    s = nullptr;
  }
};

SAFEARRAY* ByteArray(const std::vector<BYTE>& bytes) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  if (!sa) return nullptr;
  void* data = nullptr;
  if (!bytes.empty() && SUCCEEDED(SafeArrayAccessData(sa, &data))) {
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(sa);
  }
  return sa;
}

// The bytes of a one-dimensional VT_UI1 array (an empty VARIANT gives none).
HRESULT BytesOf(const VARIANT& v, std::vector<BYTE>& out) {
  out.clear();
  if (v.vt == VT_EMPTY) return S_OK;
  if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray || SafeArrayGetDim(v.parray) != 1) return DISP_E_TYPEMISMATCH;
  const ULONG n = v.parray->rgsabound[0].cElements;
  if (n > relayproto::kMaxBlobBytes) return DISP_E_OVERFLOW;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(v.parray, &data))) return E_UNEXPECTED;
  out.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + n);
  SafeArrayUnaccessData(v.parray);
  return S_OK;
}

// The VARIANT of one request argument (by reference into `slot` for the out
// kinds and byte arrays).  False when memory ran out.
bool Prepare(const Argument& a, Slot& slot, VARIANT& v) {
  VariantInit(&v);
  switch (a.vt) {
    case VT_I2: v.vt = VT_I2, v.iVal = SHORT(WORD(a.bits)); return true;
    case VT_I4: v.vt = VT_I4, v.lVal = LONG(DWORD(a.bits)); return true;
    case VT_R4: {
      const DWORD bits = DWORD(a.bits);
      v.vt = VT_R4;
      std::memcpy(&v.fltVal, &bits, sizeof bits);
      return true;
    }
    case VT_R8: v.vt = VT_R8, std::memcpy(&v.dblVal, &a.bits, sizeof a.bits); return true;
    // The client sends its byte; any value but 0 is true.
    case VT_BOOL: v.vt = VT_BOOL, v.boolVal = a.bits ? VARIANT_TRUE : VARIANT_FALSE; return true;
    case VT_I1: v.vt = VT_I1, v.cVal = CHAR(BYTE(a.bits)); return true;
    case VT_UI1: v.vt = VT_UI1, v.bVal = BYTE(a.bits); return true;
    case VT_UI2: v.vt = VT_UI2, v.uiVal = USHORT(WORD(a.bits)); return true;
    case VT_UI4: v.vt = VT_UI4, v.ulVal = ULONG(DWORD(a.bits)); return true;
    case VT_BSTR:
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(a.text.GetString(), UINT(a.text.GetLength()));
      return v.bstrVal != nullptr;
    case kByteArrayIn:
    case kByteArrayOut:
      slot.inner.vt = VT_ARRAY | VT_UI1;
      slot.inner.parray = ByteArray(a.bytes);
      v.vt = VT_BYREF | VT_VARIANT, v.pvarVal = &slot.inner;
      return slot.inner.parray != nullptr;
    case VT_BYREF | VT_I4: v.vt = a.vt, v.plVal = &slot.l; return true;
    case VT_BYREF | VT_UI4: v.vt = a.vt, v.pulVal = &slot.ul; return true;
    case VT_BYREF | VT_UI1: v.vt = a.vt, v.pbVal = &slot.b; return true;
    case VT_BYREF | VT_BSTR: v.vt = a.vt, v.pbstrVal = &slot.s; return true;
    default: return false;  // the reader lets no other kind through
  }
}

// The reply's value of an out argument; a failure code when the method left
// something that cannot travel.
HRESULT Collect(const Slot& slot, Argument& out) {
  switch (out.vt) {
    case VT_BYREF | VT_I4: out.bits = DWORD(slot.l); return S_OK;
    case VT_BYREF | VT_UI4: out.bits = slot.ul; return S_OK;
    case VT_BYREF | VT_UI1: out.bits = slot.b; return S_OK;
    case VT_BYREF | VT_BSTR: {
      const UINT n = SysStringLen(slot.s);
      if (n > relayproto::kMaxStringChars) return DISP_E_OVERFLOW;
      out.text = CString(std::u16string_view(slot.s ? slot.s : u"", n));
      return S_OK;
    }
    case kByteArrayOut: return BytesOf(slot.inner, out.bytes);
    default: return S_OK;
  }
}

}  // namespace

HRESULT InvokeByDispatchId(IDispatch* object, const relayproto::InvokeRequest& request, DWORD& returnValue,
                           std::vector<Argument>& replyArgs, std::string* exception) {
  const size_t n = request.args.size();
  returnValue = 0;
  replyArgs.assign(n, Argument{});
  for (size_t i = 0; i < n; ++i) replyArgs[i].vt = request.args[i].vt;
  if (!object) return E_FAIL;  // no object created on this connection

  std::vector<Slot> slots(n);
  std::vector<VARIANT> rgvarg(n);
  HRESULT hr = S_OK;
  // DISPPARAMS holds the arguments last first.
  for (size_t i = 0; i < n; ++i)
    if (!Prepare(request.args[i], slots[i], rgvarg[n - 1 - i])) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    DISPPARAMS dp{rgvarg.data(), nullptr, UINT(n), 0};
    CComVariant result;
    EXCEPINFO ei{};
    UINT argErr = 0;
    hr = object->Invoke(request.dispid, GUID_NULL, 0, DISPATCH_METHOD, &dp, &result, &ei, &argErr);
    if (hr == DISP_E_EXCEPTION && exception)
      *exception = CString(std::u16string_view(ei.bstrDescription ? ei.bstrDescription : u"",
                                               SysStringLen(ei.bstrDescription)))
                       .utf8();
    if (hr == DISP_E_EXCEPTION && FAILED(ei.scode)) hr = ei.scode;
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    if (result.vt != VT_EMPTY && SUCCEEDED(result.ChangeType(VT_I4))) returnValue = DWORD(result.lVal);
    for (size_t i = 0; i < n; ++i) {
      const HRESULT got = Collect(slots[i], replyArgs[i]);
      if (FAILED(got) && SUCCEEDED(hr)) hr = got;
      slots[i].Free();  // the copy in the reply is all that is needed now
    }
    // A reply the client would refuse as too large carries no values.
    if (relayproto::ReplyBodyBytes(replyArgs) > relayproto::kMaxReplyBody) {
      for (size_t i = 0; i < n; ++i) replyArgs[i] = Argument{replyArgs[i].vt, 0, {}, {}};
      if (SUCCEEDED(hr)) hr = DISP_E_OVERFLOW;
    }
  }
  for (VARIANT& v : rgvarg) VariantClear(&v);  // by-reference ones own nothing
  return hr;
}

}  // namespace relay
