// VARIANT and SAFEARRAY: ownership, copies and the coercions between the
// automation types.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/com/oaidl.h"
#include "variant_size.h"
#include "platform/huge_pages.h"
#include "platform/text.h"

namespace {

using vw::com::value_size;

// Releases what one stored value owns and nulls the slot, so clearing it twice is harmless. Plain
// numbers own nothing and keep their bytes.
void clear_element(VARTYPE vt, void* p) {
  switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(p)); *static_cast<BSTR*>(p) = nullptr; break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
      *static_cast<IUnknown**>(p) = nullptr;
      break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(p)); break;
    default: break;
  }
}

// Treats dst as raw storage: the old content is overwritten without being released, so callers
// clear it first or pass fresh memory.
HRESULT copy_element(VARTYPE vt, void* dst, const void* src) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<BSTR const*>(src);
      BSTR c = nullptr;
      // Copying by stored length keeps embedded zero characters. A null string stays null and is
      // not an error.
      if (s && !(c = SysAllocStringLen(s, SysStringLen(s)))) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(dst) = c;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* u = *static_cast<IUnknown* const*>(src);
      if (u) u->AddRef();
      *static_cast<IUnknown**>(dst) = u;
      return S_OK;
    }
    case VT_VARIANT:
      VariantInit(static_cast<VARIANT*>(dst));
      return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
    default: std::memcpy(dst, src, value_size(vt)); return S_OK;
  }
}

// The value of a numeric or boolean variant as a double and as an exact
// 64-bit integer where it is one.
struct Number {
  // When integral is true, sign and magnitude hold the exact value; when false, only real is
  // meaningful. The split covers the full signed and unsigned 64-bit ranges, which a double cannot
  // hold exactly.
  bool integral = true;
  bool negative = false;
  ULONGLONG magnitude = 0;
  double real = 0;
};

bool number_of(const VARIANT& v, Number& n) {
  auto set_signed = [&](LONGLONG x) {
    n.negative = x < 0;
    // Negating in unsigned arithmetic avoids signed overflow: -5 gives 5, and the lowest LONGLONG
    // gives 2^63.
    n.magnitude = x < 0 ? ULONGLONG(0) - ULONGLONG(x) : ULONGLONG(x);
    n.real = double(x);
  };
  auto set_unsigned = [&](ULONGLONG x) {
    n.magnitude = x;
    n.real = double(x);
  };
  switch (v.vt) {
    case VT_EMPTY: set_signed(0); return true;
    case VT_I1: set_signed(v.cVal); return true;
    case VT_UI1: set_unsigned(v.bVal); return true;
    case VT_I2: set_signed(v.iVal); return true;
    case VT_UI2: set_unsigned(v.uiVal); return true;
    case VT_I4: case VT_INT: set_signed(v.lVal); return true;
    case VT_UI4: case VT_UINT: set_unsigned(v.ulVal); return true;
    case VT_I8: set_signed(v.llVal); return true;
    case VT_UI8: set_unsigned(v.ullVal); return true;
    // True counts as -1, the automation convention, so converting it to VT_I4 gives -1 and not 1.
    case VT_BOOL: set_signed(v.boolVal ? -1 : 0); return true;
    case VT_ERROR: set_signed(v.scode); return true;
    case VT_R4:
    case VT_R8: {
      double d = v.vt == VT_R4 ? double(v.fltVal) : v.dblVal;
      // NaN has no numeric value to convert, so VariantChangeType reports a type mismatch.
      // Infinity passes here and is turned away later by the integer targets.
      if (std::isnan(d)) return false;
      n.integral = false;
      n.real = d;
      return true;
    }
    default: return false;
  }
}

// Integer target ranges.
template <class T>
HRESULT to_integer(const Number& n, T& out) {
  // Bounds come from T itself, so one body serves all the integer widths; lo is 0 for unsigned
  // types, which the negative branch relies on.
  LONGLONG lo = static_cast<LONGLONG>(std::numeric_limits<T>::min());
  ULONGLONG hi = static_cast<ULONGLONG>(std::numeric_limits<T>::max());
  if (!n.integral) {
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. For VT_UI1, 254.5 becomes
    // 254, but 255.5 becomes 256 and overflows.
    double r = std::nearbyint(n.real);  // banker's rounding, as automation rounds
    if (!(r >= double(lo) - 0.5 && r <= double(hi) + 0.5) || std::isinf(r)) return DISP_E_OVERFLOW;
    if (r < 0) {
      out = static_cast<T>(static_cast<LONGLONG>(r));
    } else {
      // The literal rounds to 2^64 as a double, and so does the upper bound for VT_UI8, so the
      // range check above lets 2^64 through. It must be stopped before the cast, which is
      // undefined for values out of range.
      if (r >= 18446744073709551615.0) return DISP_E_OVERFLOW;
      ULONGLONG u = static_cast<ULONGLONG>(r);
      // Catches 2^63 for VT_I8, whose upper bound also rounds up when turned into a double.
      if (u > hi) return DISP_E_OVERFLOW;
      out = static_cast<T>(u);
    }
    return S_OK;
  }
  if (n.negative) {
    // The magnitude of lo is formed in unsigned arithmetic: for VT_I1 it is 128, so -128 fits and
    // -129 overflows. Unsigned targets take no negative value.
    if (lo == 0 || n.magnitude > ULONGLONG(0) - ULONGLONG(lo)) return DISP_E_OVERFLOW;
    out = static_cast<T>(static_cast<LONGLONG>(ULONGLONG(0) - n.magnitude));
  } else {
    if (n.magnitude > hi) return DISP_E_OVERFLOW;
    out = static_cast<T>(n.magnitude);
  }
  return S_OK;
}

// Accepts decimal text with spaces or tabs around it. Text without a point or exponent is parsed
// as an integer to stay exact, so 18446744073709551615 survives where a double would round it.
bool parse_text_number(std::u16string_view text, Number& n) {
  std::string s = platform::utf16_to_utf8(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = s.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  s = s.substr(start);
  const char* b = s.c_str();
  char* end = nullptr;
  // strtoll and strtoull report overflow through errno but do not reset it, so a stale value would
  // make good input fail.
  errno = 0;
  if (s.find_first_of(".eE") == std::string::npos) {
    if (s[0] == '-') {
      long long x = std::strtoll(b, &end, 10);
      // A non-zero *end means characters were left over, as in 12abc, or that nothing was parsed.
      if (*end || errno) return false;
      n.negative = x < 0;
      n.magnitude = x < 0 ? ULONGLONG(0) - ULONGLONG(x) : ULONGLONG(x);
      n.real = double(x);
    } else {
      unsigned long long x = std::strtoull(b, &end, 10);
      if (*end || errno) return false;
      n.magnitude = x;
      n.real = double(x);
    }
    return true;
  }
  double d = std::strtod(b, &end);
  if (*end || std::isnan(d)) return false;
  n.integral = false;
  n.real = d;
  return true;
}

// Callers pass numeric types only, since the result of number_of is not checked here.
std::u16string number_text(const VARIANT& v) {
  char buf[64];
  switch (v.vt) {
    // Seven significant digits hide the noise of widening a float, so 0.1f prints as 0.1. Doubles
    // get fifteen for the same reason.
    case VT_R4: std::snprintf(buf, sizeof buf, "%.7g", double(v.fltVal)); break;
    case VT_R8: std::snprintf(buf, sizeof buf, "%.15g", v.dblVal); break;
    case VT_BOOL: return v.boolVal ? u"True" : u"False";
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8: {
      Number n;
      number_of(v, n);
      std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n.magnitude));
      break;
    }
    default: {
      Number n;
      number_of(v, n);
      // Printing sign and magnitude separately also handles the lowest 64-bit value, which has no
      // positive signed counterpart.
      std::snprintf(buf, sizeof buf, "%s%llu", n.negative ? "-" : "", static_cast<unsigned long long>(n.magnitude));
    }
  }
  return platform::utf8_to_utf16(buf);
}

// Builds the result in r and assigns out only on success. The old content of out is overwritten,
// not released, so it must own nothing.
HRESULT set_number(VARIANT& out, const Number& n, VARTYPE vt) {
  VARIANT r;
  VariantInit(&r);
  r.vt = vt;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = to_integer(n, r.cVal); break;
    case VT_UI1: hr = to_integer(n, r.bVal); break;
    case VT_I2: hr = to_integer(n, r.iVal); break;
    case VT_UI2: hr = to_integer(n, r.uiVal); break;
    case VT_I4: case VT_INT: hr = to_integer(n, r.lVal); break;
    case VT_UI4: case VT_UINT: hr = to_integer(n, r.ulVal); break;
    case VT_I8: hr = to_integer(n, r.llVal); break;
    case VT_UI8: hr = to_integer(n, r.ullVal); break;
    case VT_ERROR: hr = to_integer(n, r.scode); break;
    case VT_R4: {
      double d = n.integral ? (n.negative ? -double(n.magnitude) : double(n.magnitude)) : n.real;
      // A finite double beyond the float range is an overflow, while an infinite one is passed on
      // as infinity.
      if (std::fabs(d) > std::numeric_limits<float>::max() && !std::isinf(d)) return DISP_E_OVERFLOW;
      r.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: r.dblVal = n.integral ? (n.negative ? -double(n.magnitude) : double(n.magnitude)) : n.real; break;
    case VT_BOOL: r.boolVal = (n.integral ? n.magnitude != 0 : n.real != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  out = r;
  return S_OK;
}

bool is_numeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR: return true;
    default: return false;
  }
}

// The value behind a by-reference variant, as a plain (non-owning) variant.
bool deref(const VARIANT& src, VARIANT& out) {
  // The result borrows strings, interfaces and arrays from src, so it must not be cleared and is
  // valid only while src is.
  if (!(src.vt & VT_BYREF)) {
    out = src;
    return true;
  }
  VARTYPE t = src.vt & ~VT_BYREF;
  if (!src.byref) return false;
  VariantInit(&out);
  // A referenced VARIANT may itself be by reference, so this recurses until it reaches a plain
  // value.
  if (t == VT_VARIANT) return deref(*src.pvarVal, out);
  out.vt = t;
  if (t & VT_ARRAY) {
    out.parray = *src.pparray;
    return true;
  }
  // Only the value's own bytes are read, two for a VT_I2, because src.byref may point at a
  // variable no larger than that. A type without a fixed size is refused.
  ULONG size = value_size(t);
  if (!size) return false;
  std::memcpy(&out.llVal, src.byref, size);
  return true;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  // All zero bytes mean VT_EMPTY with a null payload. The old content is not released, so use
  // VariantClear on a live variant.
  std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant does not own its target and is merely reset. The array flag is tested
  // before clear_element, which expects a bare element type.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      SafeArrayDestroy(v->parray);
    } else {
      clear_element(v->vt, &v->llVal);
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Copying onto itself must stop here, before the clear below could destroy the source.
  if (dest == src) return S_OK;
  VARIANT r;
  VariantInit(&r);
  r.vt = src->vt;
  HRESULT hr = S_OK;
  if (src->vt & VT_BYREF) {
    // Only the pointer is copied, so both variants refer to the same variable. VariantCopyInd is
    // the call that follows it.
    r.byref = src->byref;
  } else if (src->vt & VT_ARRAY) {
    if (src->parray) hr = SafeArrayCopy(src->parray, &r.parray);
  } else if (src->vt == VT_BSTR || src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
    hr = copy_element(src->vt, &r.llVal, &src->llVal);
  } else if (src->vt == VT_VARIANT) {
    return DISP_E_BADVARTYPE;
  } else {
    r.ullVal = src->ullVal;
  }
  if (FAILED(hr)) return hr;
  // dest is released only once the copy has succeeded, so a failure leaves it intact.
  VariantClear(dest);
  *dest = r;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT plain;
  if (!deref(*src, plain)) return E_INVALIDARG;
  VARIANT copy;
  VariantInit(&copy);
  // plain only borrows, so it needs a real copy. Finishing that before dest is cleared also makes
  // it work when src refers to dest.
  HRESULT hr = VariantCopy(&copy, &plain);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

// Converts into a local out and swaps it into dest at the end, so dest may be the same variant as
// src and stays unchanged on failure. The order of the branches matters: equal types are copied
// first, and VT_EMPTY accepts anything, before null and arrays are refused.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT in;
  if (!deref(*src, in)) return E_INVALIDARG;
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = S_OK;
  if (in.vt == vt) {
    hr = VariantCopy(&out, &in);
  } else if (vt == VT_EMPTY) {
    // nothing
  } else if (in.vt == VT_NULL || (in.vt & VT_ARRAY) || (vt & VT_ARRAY)) {
    hr = DISP_E_TYPEMISMATCH;
  } else if (vt == VT_BSTR) {
    if (in.vt == VT_EMPTY) {
      out.vt = VT_BSTR;
      out.bstrVal = SysAllocString(u"");
    } else if (is_numeric(in.vt)) {
      std::u16string t = number_text(in);
      out.vt = VT_BSTR;
      out.bstrVal = SysAllocStringLen(t.data(), UINT(t.size()));
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if ((in.vt == VT_DISPATCH || in.vt == VT_UNKNOWN)) {
      out.vt = vt;
      if (in.punkVal) {
        // QueryInterface hands back a reference of its own, which out then owns.
        hr = in.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                        reinterpret_cast<void**>(&out.punkVal));
        if (FAILED(hr)) {
          // No interface was obtained, so the type is reset to keep the cleanup below from
          // releasing one.
          out.vt = VT_EMPTY;
          hr = DISP_E_TYPEMISMATCH;
        }
      }
    } else if (in.vt == VT_EMPTY) {
      out.vt = vt;
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else if (is_numeric(vt)) {
    Number n;
    if (in.vt == VT_BSTR) {
      std::u16string_view t(in.bstrVal ? in.bstrVal : u"", SysStringLen(in.bstrVal));
      // The two words are recognised for VT_BOOL alone; for VT_I4 the text true is a type
      // mismatch. Numeric text works for VT_BOOL as well, with 12 giving VARIANT_TRUE.
      if (vt == VT_BOOL && (platform::wcsicmp16(t, u"true") == 0 || platform::wcsicmp16(t, u"false") == 0)) {
        out.vt = VT_BOOL;
        out.boolVal = platform::wcsicmp16(t, u"true") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
      } else if (parse_text_number(t, n)) {
        hr = set_number(out, n, vt);
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
    } else if (number_of(in, n)) {
      hr = set_number(out, n, vt);
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else {
    hr = DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

// These sizes serve as element strides and memcpy lengths, so they must match the VARIANT members.
// For strings and interfaces it is the pointer that counts, not what it points to. Zero makes
// deref and SafeArrayCreateVector refuse the type.
ULONG vw::com::value_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
    case VT_R8: case VT_I8: case VT_UI8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// --- SAFEARRAY ---

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* bounds) {
  // One dimension is supported; the other functions read rgsabound[0] and nothing beyond it.
  if (cDims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  ULONG size = value_size(vt);
  if (!size || vt == VT_EMPTY) return nullptr;
  auto* sa = new (std::nothrow) SAFEARRAY{};
  if (!sa) return nullptr;
  sa->cDims = 1;
  sa->cbElements = size;
  sa->vt = vt;
  sa->rgsabound[0] = {cElements, lLbound};
  // Zeroed memory is a valid empty value for the element types: a null string or interface, or a
  // VT_EMPTY variant. A partly filled array can therefore be destroyed. An empty array still gets
  // one element's room, so pvData is non-null.
  sa->pvData = std::calloc(cElements ? cElements : 1, size);
  if (!sa->pvData) {
    delete sa;
    return nullptr;
  }
  // A large array (a wall's dump) on huge pages before it is filled.
  platform::advise_huge_pages(sa->pvData, std::size_t(cElements) * size);
  return sa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // A locked array is left untouched, since someone may still hold its data pointer.
  if (psa->cLocks) return hr_(0x8002000D);  // DISP_E_ARRAYISLOCKED
  auto* p = static_cast<BYTE*>(psa->pvData);
  for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) clear_element(psa->vt, p + i * psa->cbElements);
  std::free(psa->pvData);
  delete psa;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!psa) return S_OK;
  // The copy takes over type and bounds but starts unlocked, whatever the lock count of the
  // source.
  SAFEARRAY* c = SafeArrayCreateVector(psa->vt, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
  if (!c) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
    HRESULT hr = copy_element(psa->vt, static_cast<BYTE*>(c->pvData) + i * c->cbElements,
                              static_cast<BYTE*>(psa->pvData) + i * psa->cbElements);
    if (FAILED(hr)) {
      // Elements not yet copied are still zero, so destroying the half-filled array releases just
      // the finished ones.
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *out = c;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
  if (!psa || !vt) return E_INVALIDARG;
  *vt = psa->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* lbound) {
  if (!psa || !lbound) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *lbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* ubound) {
  if (!psa || !ubound) return E_INVALIDARG;
  // Widened so the sum is signed 64-bit: lower bound 0 with five elements gives 4, and with none
  // gives -1.
  if (nDim != 1) return DISP_E_BADINDEX;
  *ubound = static_cast<LONG>(static_cast<LONGLONG>(psa->rgsabound[0].lLbound) + psa->rgsabound[0].cElements - 1);
  return S_OK;
}

// Turns an index into an address relative to the lower bound: with lower bound 1, index 3 is the
// element at offset 2. The subtraction is 64-bit, so extreme indices cannot wrap into range.
// Returns null when out of bounds.
static void* element_at(SAFEARRAY* psa, LONG* indices) {
  if (!psa || !indices) return nullptr;
  LONGLONG off = static_cast<LONGLONG>(indices[0]) - psa->rgsabound[0].lLbound;
  if (off < 0 || off >= static_cast<LONGLONG>(psa->rgsabound[0].cElements)) return nullptr;
  return static_cast<BYTE*>(psa->pvData) + off * psa->cbElements;
}

// The caller receives a copy of its own to free. What out held before is overwritten without being
// released.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* out) {
  if (!psa || !out) return E_INVALIDARG;
  void* p = element_at(psa, indices);
  if (!p) return DISP_E_BADINDEX;
  return copy_element(psa->vt, out, p);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value) {
  if (!psa || !value) return E_INVALIDARG;
  void* p = element_at(psa, indices);
  if (!p) return DISP_E_BADINDEX;
  if (psa->vt == VT_BSTR) {
    // The value is the string itself, not a pointer to one.
    BSTR s = static_cast<BSTR>(value);
    // The copy is made before the old string is freed, so storing an element's own string back
    // works.
    BSTR c = SysAllocStringLen(s, SysStringLen(s));
    if (!c) return E_OUTOFMEMORY;
    clear_element(VT_BSTR, p);
    *static_cast<BSTR*>(p) = c;
    return S_OK;
  }
  if (psa->vt == VT_DISPATCH || psa->vt == VT_UNKNOWN) {
    auto* u = static_cast<IUnknown*>(value);
    // As with strings, value is the interface pointer itself. AddRef comes before the release, or
    // storing the object already held here could destroy it.
    u->AddRef();
    clear_element(psa->vt, p);
    *static_cast<IUnknown**>(p) = u;
    return S_OK;
  }
  if (psa->vt == VT_VARIANT) return VariantCopy(static_cast<VARIANT*>(p), static_cast<VARIANT*>(value));
  std::memcpy(p, value, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Locks nest: while the count is above zero, SafeArrayDestroy and SafeArrayRedim refuse the
  // array.
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (!psa->cLocks) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Pair with SafeArrayUnaccessData, which drops the lock taken here. The pointer is the array's own
// storage, not a copy.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  SafeArrayLock(psa);
  *data = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* bound) {
  if (!psa || !bound) return E_INVALIDARG;
  if (psa->cLocks) return hr_(0x8002000D);
  ULONG old = psa->rgsabound[0].cElements, n = bound->cElements;
  auto* p = static_cast<BYTE*>(psa->pvData);
  // Dropped elements are released while they can still be reached; after the realloc their
  // pointers would be lost.
  for (ULONG i = n; i < old; ++i) clear_element(psa->vt, p + i * psa->cbElements);
  // A size of zero is avoided because realloc may then free the block and return null.
  void* q = std::realloc(psa->pvData, std::size_t(n ? n : 1) * psa->cbElements);
  if (!q) return E_OUTOFMEMORY;
  // New elements must start as empty values: growing from 3 to 5 elements of 8 bytes zeroes 16
  // bytes at offset 24.
  if (n > old) std::memset(static_cast<BYTE*>(q) + std::size_t(old) * psa->cbElements, 0, std::size_t(n - old) * psa->cbElements);
  psa->pvData = q;
  // The new lower bound is adopted too, so the same element may answer to a different index
  // afterwards.
  psa->rgsabound[0] = *bound;
  return S_OK;
}
