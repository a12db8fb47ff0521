/*
 * Allocates, frees and edits length-prefixed UTF-16 strings, both through the Sys* functions and
 * through the owning wrapper CComBSTR. A BSTR points just past a 32-bit byte count, so each
 * function that reads a length or frees a block steps back over that count. The allocating
 * functions all end in alloc_bytes. The wrapper owns the one string in m_str, and where it
 * replaces that string with a copy it builds the copy before freeing the old one.
 */
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/huge_pages.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

// The block holds the 32-bit byte count, the bytes and a two-byte NUL.
BSTR alloc_bytes(const void* src, UINT bytes) {
  // The last extra byte makes room for a whole aligned NUL after an odd count: with 3 bytes,
  // offsets 3 to 5 are zeroed and the unit at offset 4 reads as NUL.
  auto* block = static_cast<char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  // A long text (a large wall's configuration) on huge pages, before the
  // first touch of its pages.
  platform::advise_huge_pages(block, sizeof(DWORD) + bytes);
  const DWORD n = bytes;
  std::memcpy(block, &n, sizeof n);
  char* data = block + sizeof(DWORD);
  // A null source gives a zero-filled string of the asked length, which Append relies on to get a
  // buffer.
  if (src)
    std::memcpy(data, src, bytes);
  else
    std::memset(data, 0, bytes);
  // Terminate with a whole NUL character even for an odd byte count.
  data[bytes] = 0;
  data[bytes + 1] = 0;
  data[bytes + 2] = 0;
  return reinterpret_cast<BSTR>(data);
}

DWORD byte_count(BSTR b) {
  DWORD n;
  // memcpy reads the count without relying on the pointer's alignment or type.
  std::memcpy(&n, reinterpret_cast<const char*>(b) - sizeof(DWORD), sizeof n);
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  return SysAllocStringLen(s, static_cast<UINT>(platform::wcslen16(s)));
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) { return alloc_bytes(s, len * sizeof(OLECHAR)); }

BSTR SysAllocStringByteLen(const char* s, UINT len) { return alloc_bytes(s, len); }

// A null `s` measures as length 0, so the result is an empty string, not a null one.
INT SysReAllocString(BSTR* b, const OLECHAR* s) {
  return SysReAllocStringLen(b, s, static_cast<UINT>(platform::wcslen16(s)));
}

INT SysReAllocStringLen(BSTR* b, const OLECHAR* s, UINT len) {
  if (!b) return FALSE;
  BSTR n = SysAllocStringLen(s, len);
  if (!n) return FALSE;
  // Freed only after the copy exists, so `s` may point into the old string, and a failed
  // allocation leaves *b as it was.
  SysFreeString(*b);
  *b = n;
  return TRUE;
}

void SysFreeString(BSTR b) {
  if (b) std::free(reinterpret_cast<char*>(b) - sizeof(DWORD));
}

// An odd byte count rounds down: 5 bytes are 2 characters.
UINT SysStringLen(BSTR b) { return b ? byte_count(b) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR b) { return b ? byte_count(b) : 0; }

CComBSTR::CComBSTR(const char* ansi) {
  if (ansi) {
    const std::u16string w = platform::ansi_to_utf16(ansi);
    m_str = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  }
}

CComBSTR& CComBSTR::operator=(const CComBSTR& o) {
  if (this != std::addressof(o)) {
    // If the allocation fails, this object ends up null; the failure is not reported otherwise.
    BSTR c = o.Copy();
    SysFreeString(m_str);
    m_str = c;
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& o) noexcept {
  if (this != std::addressof(o)) {
    SysFreeString(m_str);
    m_str = o.m_str;
    o.m_str = nullptr;
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(const OLECHAR* s) {
  // Assigning the object's own pointer changes nothing. A pointer into the middle of its text also
  // works, because the copy is made before the free.
  if (s != m_str) {
    BSTR c = s ? SysAllocString(s) : nullptr;
    SysFreeString(m_str);
    m_str = c;
  }
  return *this;
}

std::string CComBSTR::utf8() const { return platform::utf16_to_utf8(view()); }

// Copies by byte count, so embedded NULs and an odd last byte survive. The caller owns the result.
BSTR CComBSTR::Copy() const {
  if (!m_str) return nullptr;
  return SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), SysStringByteLen(m_str));
}

HRESULT CComBSTR::CopyTo(BSTR* out) const {
  if (!out) return E_POINTER;
  *out = Copy();
  // A null result is an error only if there was a string to copy.
  return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
}

void CComBSTR::Attach(BSTR b) {
  // Attaching the string already held must not free it.
  if (b != m_str) {
    SysFreeString(m_str);
    m_str = b;
  }
}

BSTR CComBSTR::Detach() {
  BSTR b = m_str;
  m_str = nullptr;
  return b;
}

void CComBSTR::Empty() {
  SysFreeString(m_str);
  m_str = nullptr;
}

HRESULT CComBSTR::Append(const OLECHAR* s, int len) {
  if (len < 0) return E_INVALIDARG;
  // With no string held, a zero length goes on and leaves an allocated empty string in place of
  // null.
  if (len == 0 && m_str) return S_OK;
  const UINT old = Length();
  BSTR n = SysAllocStringLen(nullptr, old + static_cast<UINT>(len));
  if (!n) return E_OUTOFMEMORY;
  if (old) std::memcpy(n, m_str, old * sizeof(OLECHAR));
  // A null `s` with a positive length appends that many NULs. `s` may be this object's own text,
  // as the old block is freed last.
  if (len && s) std::memcpy(n + old, s, static_cast<std::size_t>(len) * sizeof(OLECHAR));
  SysFreeString(m_str);
  m_str = n;
  return S_OK;
}

HRESULT CComBSTR::Append(const OLECHAR* s) { return Append(s, static_cast<int>(platform::wcslen16(s))); }

// Uses the stored length, so text after an embedded NUL is appended too, unlike the overload that
// measures up to the first NUL.
HRESULT CComBSTR::Append(const CComBSTR& o) { return Append(o.m_str, static_cast<int>(o.Length())); }

HRESULT CComBSTR::AppendBSTR(BSTR b) { return Append(b, static_cast<int>(SysStringLen(b))); }

HRESULT CComBSTR::ToUpper() {
  for (UINT i = 0; i < Length(); ++i) m_str[i] = platform::to_upper16(m_str[i]);
  return S_OK;
}

HRESULT CComBSTR::ToLower() {
  for (UINT i = 0; i < Length(); ++i) m_str[i] = platform::to_lower16(m_str[i]);
  return S_OK;
}
