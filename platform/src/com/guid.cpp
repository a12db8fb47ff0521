// GUID text in the registry's braced upper-case form.
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/text.h"
#include "platform/winerror.h"

namespace vw::com {

// The text is 38 characters: two braces, 32 hex digits and four dashes. With its terminator it
// takes 39 of the 40 bytes.
std::string guid_to_utf8(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::u16string guid_to_text(REFGUID g) { return platform::utf8_to_utf16(guid_to_utf8(g)); }

// Text outside ASCII is refused before it is narrowed, since a cast would cut 0x0141 down to 0x41,
// an "A" that could pass as a hex digit. `g` is written only after a successful parse and keeps
// its value on failure.
bool guid_from_text(std::u16string_view text, GUID& g) {
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  GUID parsed{};
  if (!parse_guid(narrow, parsed)) return false;
  g = parsed;
  return true;
}

}  // namespace vw::com

INT StringFromGUID2(REFGUID g, LPOLESTR buf, INT cch) {
  std::u16string t = vw::com::guid_to_text(g);
  // The terminator counts, so 39 units are needed; with 38 nothing is written and 0 is returned.
  if (!buf || cch < static_cast<INT>(t.size() + 1)) return 0;
  std::copy(t.begin(), t.end(), buf);
  buf[t.size()] = 0;
  return static_cast<INT>(t.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  // The null test must come first: the call below builds a string view from `text`, which reads up
  // to its terminator.
  if (!text || !clsid) return E_INVALIDARG;
  return vw::com::guid_from_text(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  return vw::com::guid_from_text(text, *iid) ? S_OK : E_INVALIDARG;
}
