#pragma once
// BSTR: a length-prefixed UTF-16 string.  The 32-bit byte count stands just
// before the characters, which are followed by a NUL character; a null BSTR is
// the empty string.  CComBSTR owns one.
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

PLATFORM_API BSTR SysAllocString(const OLECHAR* s);
// `s` may be null: the string then holds `len` zero characters.
PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
// A BSTR of `len` bytes copied from `s` (may be null), plus a NUL character.
PLATFORM_API BSTR SysAllocStringByteLen(const char* s, UINT len);
PLATFORM_API INT SysReAllocString(BSTR* b, const OLECHAR* s);
PLATFORM_API INT SysReAllocStringLen(BSTR* b, const OLECHAR* s, UINT len);
PLATFORM_API void SysFreeString(BSTR b);
PLATFORM_API UINT SysStringLen(BSTR b);
PLATFORM_API UINT SysStringByteLen(BSTR b);

class PLATFORM_API CComBSTR {
 public:
  BSTR m_str = nullptr;

  CComBSTR() = default;
  CComBSTR(const OLECHAR* s) : m_str(s ? SysAllocString(s) : nullptr) {}
  CComBSTR(int len, const OLECHAR* s) : m_str(SysAllocStringLen(s, static_cast<UINT>(len))) {}
  explicit CComBSTR(int len) : m_str(SysAllocStringLen(nullptr, static_cast<UINT>(len))) {}
  CComBSTR(std::u16string_view s) : m_str(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  // Narrow text is taken in the ANSI code page.
  explicit CComBSTR(const char* ansi);
  CComBSTR(const CComBSTR& o) : m_str(o.Copy()) {}
  CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& o);
  CComBSTR& operator=(CComBSTR&& o) noexcept;
  CComBSTR& operator=(const OLECHAR* s);

  operator BSTR() const { return m_str; }
  BSTR* operator&() { return &m_str; }
  bool operator!() const { return m_str == nullptr; }

  UINT Length() const { return SysStringLen(m_str); }
  UINT ByteLength() const { return SysStringByteLen(m_str); }
  std::u16string_view view() const { return std::u16string_view(m_str ? m_str : u"", Length()); }
  std::string utf8() const;

  BSTR Copy() const;
  HRESULT CopyTo(BSTR* out) const;
  void Attach(BSTR b);
  BSTR Detach();
  void Empty();
  HRESULT Append(const OLECHAR* s);
  HRESULT Append(const OLECHAR* s, int len);
  HRESULT Append(const CComBSTR& o);
  HRESULT AppendBSTR(BSTR b);
  CComBSTR& operator+=(const CComBSTR& o) {
    Append(o);
    return *this;
  }
  CComBSTR& operator+=(const OLECHAR* s) {
    Append(s);
    return *this;
  }
  HRESULT ToUpper();
  HRESULT ToLower();

  // Equality compares the characters of both strings; a null BSTR equals the
  // empty string.
  bool operator==(const CComBSTR& o) const { return view() == o.view(); }
  bool operator==(const OLECHAR* s) const { return view() == std::u16string_view(s ? s : u""); }
  bool operator!=(const CComBSTR& o) const { return !(*this == o); }
  bool operator!=(const OLECHAR* s) const { return !(*this == s); }
  bool operator<(const CComBSTR& o) const { return view() < o.view(); }
};
