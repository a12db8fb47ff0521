#pragma once
// HTML colour names (17 named colours, compared without regard to case) and
// the 40-colour palette of the colour pickers.  A COLORREF holds
// red | green << 8 | blue << 16.
#include "platform/wintypes.h"
#include "vcore/export.h"

// Found: sets the three values and returns 0; else returns -1 and leaves them.
VCORE_API int html_color_name2rgb(const WCHAR* name, USHORT& red, USHORT& green, USHORT& blue);
// The name of the first named colour with exactly these values, or null.
VCORE_API const WCHAR* html_rgb2color_name(USHORT& red, USHORT& green, USHORT& blue);
// Found: sets the COLORREF and returns 0; else sets 0 and returns -1.
VCORE_API int html_color_name2colorref(const WCHAR* name, DWORD& colorref);
// The name of the named colour with the value's red, green and blue, or null.
VCORE_API const WCHAR* html_colorref2color_name(DWORD& colorref);

// The palette: 40 COLORREF values and their 40 names (a colour name, or "#"
// and the lower-case hex of red, green and blue), in the same order.  Static
// tables that live as long as the library.
VCORE_API DWORD* get_htmlColorValue_Ex();
VCORE_API WCHAR** get_hk_htmlColorName_Ex();

inline constexpr int kHtmlNamedColorCount = 17;
inline constexpr int kHtmlPaletteSize = 40;
