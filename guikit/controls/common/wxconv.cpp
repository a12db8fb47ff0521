// Text and colour conversions at the toolkit's edge.
#include "wexa/wxconv.h"

#include "platform/text.h"

// Converts text and colours between the library's types and wx, with UTF-8 as the middle step for
// text both ways.
wxString wexaToWx(const CString& s) { return wxString::FromUTF8(s.utf8()); }
wxString wexaToWx(LPCWSTR s) { return wxString::FromUTF8(platform::utf16_to_utf8(s ? s : u"")); }
CString wexaFromWx(const wxString& s) {
  // The string view below points into this buffer, so it needs a name.
  const wxScopedCharBuffer utf8 = s.utf8_str();
  return CString(platform::utf8_to_utf16(std::string_view(utf8.data(), utf8.length())));
}

wxColour wexaColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF wexaColorRef(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
