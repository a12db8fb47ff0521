// VARIANT forms of the arrays the control objects hand out and take in.
#include <cstring>

#include "svccom/pdp_control.h"

namespace wallsvc {

// out must already be an initialized VARIANT, because VariantClear reads its type. It is cleared
// only once the array exists, so a failure leaves the old value intact.
HRESULT ByteArrayVariant(const std::vector<BYTE>& bytes, VARIANT* out) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  if (!sa) return E_OUTOFMEMORY;
  if (!bytes.empty()) std::memcpy(sa->pvData, bytes.data(), bytes.size());
  VariantClear(out);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = sa;
  return S_OK;
}

HRESULT StringArrayVariant(const std::vector<CComBSTR>& texts, VARIANT* out) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, ULONG(texts.size()));
  if (!sa) return E_OUTOFMEMORY;
  for (LONG i = 0; i < LONG(texts.size()); ++i) {
    // SafeArrayPutElement copies the BSTR, so texts keeps its own strings and destroying the array
    // frees only the copies.
    HRESULT hr = SafeArrayPutElement(sa, &i, static_cast<BSTR>(texts[i]));
    if (FAILED(hr)) {
      SafeArrayDestroy(sa);
      return hr;
    }
  }
  VariantClear(out);
  out->vt = VT_ARRAY | VT_BSTR;
  out->parray = sa;
  return S_OK;
}

control::ByteArrayArgument ByteArrayOf(const VARIANT& v) {
  control::ByteArrayArgument a;
  // Some callers wrap the argument in a by-reference VARIANT; one such level is unwrapped.
  const VARIANT* value = (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) ? v.pvarVal : &v;
  a.variantType = value->vt;
  SAFEARRAY* sa = (value->vt & VT_ARRAY) ? value->parray : nullptr;
  if (!sa) return a;
  a.dimensions = SafeArrayGetDim(sa);
  VARTYPE et = VT_EMPTY;
  SafeArrayGetVartype(sa, &et);
  LONG lo = 0, hi = -1;
  // On a mismatch the type and dimension count are still returned, with no elements.
  if (a.dimensions != 1 || et != VT_UI1 || FAILED(SafeArrayGetLBound(sa, 1, &lo)) ||
      FAILED(SafeArrayGetUBound(sa, 1, &hi)))
    return a;
  // Bounds need not start at 0: 1 to 3 gives three bytes, and an empty array, 0 to -1, none.
  for (LONG i = lo; i <= hi; ++i) {
    BYTE b = 0;
    SafeArrayGetElement(sa, &i, &b);
    a.elements.push_back(b);
  }
  return a;
}

}  // namespace wallsvc
