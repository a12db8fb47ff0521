/*
 * Defines the 16-byte GUID value, its comparisons and its conversion from text. Both guid(), for
 * constants fixed at compile time, and run-time callers can go through parse_guid, which checks
 * the layout, then reads each hex group through hex_digit into the matching field. The comparisons
 * work on raw bytes.
 */
#pragma once
// GUIDs: 128-bit identifiers of classes (CLSID), interfaces (IID) and
// applications (AppID), with their braced text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstring>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
  // The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding, so comparing raw bytes compares
  // exactly the fields.
  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
  // A consistent order for sorted containers, not a numeric one: on a little-endian machine Data1
  // = 256 sorts before Data1 = 1.
  friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace vw::com {

constexpr int hex_digit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces; at
// compile time a malformed text is an error, at run time it gives false.
constexpr bool parse_guid(std::string_view t, GUID& g) {
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  // The length test comes first so that the fixed indexes stay in range; a single unmatched brace
  // fails here too.
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  auto hex = [&](std::size_t pos, std::size_t n, unsigned long long& v) {
    v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      int d = hex_digit(t[pos + i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  unsigned long long v = 0;
  if (!hex(0, 8, v)) return false;
  // Fields are stored as they are read, so g may be partly changed when the result is false.
  g.Data1 = static_cast<DWORD>(v);
  if (!hex(9, 4, v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!hex(14, 4, v)) return false;
  g.Data3 = static_cast<WORD>(v);
  if (!hex(19, 2, v)) return false;
  g.Data4[0] = static_cast<BYTE>(v);
  if (!hex(21, 2, v)) return false;
  g.Data4[1] = static_cast<BYTE>(v);
  for (int i = 0; i < 6; ++i) {
    // The last group starts at 24, so i = 5 reads characters 34 and 35 into Data4[7].
    if (!hex(24 + 2 * i, 2, v)) return false;
    g.Data4[2 + i] = static_cast<BYTE>(v);
  }
  return true;
}
consteval GUID guid(std::string_view t) {
  GUID g{};
  // Reaching a throw is not a constant expression, so malformed text stops compilation.
  if (!parse_guid(t, g)) throw "malformed GUID text";
  return g;
}

// "{XXXXXXXX-...}" in upper case, as the registry keeps class keys.
PLATFORM_API std::u16string guid_to_text(REFGUID g);
PLATFORM_API std::string guid_to_utf8(REFGUID g);
PLATFORM_API bool guid_from_text(std::u16string_view text, GUID& g);

}  // namespace vw::com

PLATFORM_API INT StringFromGUID2(REFGUID g, LPOLESTR buf, INT cch);
PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
PLATFORM_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);
