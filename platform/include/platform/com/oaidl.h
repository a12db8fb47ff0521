#pragma once
// Automation types: VARIANT, one-dimensional SAFEARRAY, DISPPARAMS and
// IDispatch, with the Variant* and SafeArray* functions the system uses.
// Wide text in a VARIANT is a BSTR (platform/bstr.h).
#include "platform/bstr.h"
#include "platform/com/unknown.h"

using VARTYPE = USHORT;
using DISPID = LONG;
using MEMBERID = DISPID;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_HRESULT = 25,  // type descriptions only: a method that returns its HRESULT
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

// VariantChangeType flags (accepted and ignored: coercion is locale-neutral).
constexpr USHORT VARIANT_NOVALUEPROP = 1;
constexpr USHORT VARIANT_ALPHABOOL = 2;

struct IDispatch;
struct SAFEARRAY;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    BYTE bVal;
    CHAR cVal;
    SHORT iVal;
    USHORT uiVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    CHAR* pcVal;
    SHORT* piVal;
    USHORT* puiVal;
    LONG* plVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    LONGLONG* pllVal;
    ULONGLONG* pullVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// A one-dimensional array of elements of one VARTYPE (numbers, BSTR,
// VARIANT, DISPATCH, UNKNOWN) with a lower bound.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
  VARTYPE vt;
};

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // arguments in reverse order
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};

// Type information of one interface: what a caller needs to call it by
// dispatch id or, for a dual interface, by vtable slot.
enum TYPEKIND : int { TKIND_INTERFACE = 3, TKIND_DISPATCH = 4 };
enum FUNCKIND : int { FUNC_PUREVIRTUAL = 1, FUNC_DISPATCH = 4 };
enum INVOKEKIND : int { INVOKE_FUNC = 1 };
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

struct TYPEDESC {
  VARTYPE vt;  // with VT_BYREF for [out] and [in, out]
};
struct PARAMDESC {
  USHORT wParamFlags;  // PARAMFLAG_FIN 1, PARAMFLAG_FOUT 2
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cbSizeVft;  // bytes of the vtable: 7 slots of IDispatch, then one per method of a dual interface
  WORD wTypeFlags;
};
struct FUNCDESC {
  MEMBERID memid;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  SHORT cParams;
  SHORT oVft;  // byte offset of the method's vtable slot (dual interfaces; 0 otherwise)
  ELEMDESC elemdescFunc;  // the result: VT_HRESULT, or the type of a value returned as the result
  WORD wFuncFlags;
};

struct ITypeInfo : IUnknown {
  static constexpr IID iid = vw::com::guid("00020401-0000-0000-C000-000000000046");
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  // The member's name, then its parameters' names.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // MEMBERID_NIL (-1) describes the interface itself.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
};
constexpr MEMBERID MEMBERID_NIL = -1;

inline constexpr IID IID_IDispatch = vw::com::guid("00020400-0000-0000-C000-000000000046");

struct IDispatch : IUnknown {
  static constexpr IID iid = IID_IDispatch;
  static constexpr IID dispatch_iid = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

PLATFORM_API void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface reference, array) and makes it
// VT_EMPTY.  By-reference variants own nothing.
PLATFORM_API HRESULT VariantClear(VARIANT* v);
// Deep copy: strings and arrays are copied, interfaces gain a reference.
PLATFORM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a by-reference source is copied as its value.
PLATFORM_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Coerces `src` (dereferenced when by reference) to `vt`: numbers, VT_BOOL
// (0 / -1), BSTR (decimal text both ways, "True"/"False" and "-1"/"0" for
// BOOL), DISPATCH <-> UNKNOWN by QueryInterface, VT_EMPTY as 0 or "".
// DISP_E_OVERFLOW when a number does not fit, DISP_E_TYPEMISMATCH when the
// value cannot be expressed.  `dest` may be `src`.
PLATFORM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* bounds);
PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);
PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* psa);
PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* lbound);
PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* ubound);
// Elements are copied in and out (BSTR copied, interfaces AddRef'd, VARIANT
// deep-copied).  DISP_E_BADINDEX outside the bounds.
PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* out);
PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value);
PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* psa);
PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Changes the element count of a one-dimensional array (new elements zeroed).
PLATFORM_API HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* bound);

// A VARIANT that clears itself.
class PLATFORM_API CComVariant : public VARIANT {
 public:
  CComVariant() { VariantInit(this); }
  CComVariant(const VARIANT& v) {
    VariantInit(this);
    VariantCopy(this, &v);
  }
  CComVariant(const CComVariant& v) : CComVariant(static_cast<const VARIANT&>(v)) {}
  CComVariant(CComVariant&& v) noexcept : VARIANT(v) { VariantInit(&v); }
  CComVariant(LONG l) : CComVariant() { vt = VT_I4, lVal = l; }
  CComVariant(BYTE b) : CComVariant() { vt = VT_UI1, bVal = b; }
  CComVariant(SHORT s) : CComVariant() { vt = VT_I2, iVal = s; }
  CComVariant(ULONG u) : CComVariant() { vt = VT_UI4, ulVal = u; }
  CComVariant(DOUBLE d) : CComVariant() { vt = VT_R8, dblVal = d; }
  CComVariant(FLOAT f) : CComVariant() { vt = VT_R4, fltVal = f; }
  CComVariant(bool b) : CComVariant() { vt = VT_BOOL, boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  CComVariant(const OLECHAR* s) : CComVariant() { vt = VT_BSTR, bstrVal = SysAllocString(s); }
  CComVariant(IDispatch* d) : CComVariant() {
    vt = VT_DISPATCH, pdispVal = d;
    if (d) reinterpret_cast<IUnknown*>(d)->AddRef();
  }
  ~CComVariant() { VariantClear(this); }
  CComVariant& operator=(const CComVariant& v) {
    if (this != &v) VariantCopy(this, &v);
    return *this;
  }
  CComVariant& operator=(CComVariant&& v) noexcept {
    if (this != &v) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = v;
      VariantInit(&v);
    }
    return *this;
  }
  HRESULT Clear() { return VariantClear(this); }
  HRESULT ChangeType(VARTYPE t) { return VariantChangeType(this, this, 0, t); }
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
};
