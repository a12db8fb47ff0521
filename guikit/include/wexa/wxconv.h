#pragma once
// Text and colours at the toolkit's edge: wxString <-> UTF-16 and wx colour
// <-> COLORREF.  Kept apart from the rest of the library so that a program
// building only the tab window's sources has them too.
#include <wx/colour.h>
#include <wx/string.h>

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wexa/export.h"

WEXA_API wxString wexaToWx(const CString& s);
WEXA_API wxString wexaToWx(LPCWSTR s);
WEXA_API CString wexaFromWx(const wxString& s);

WEXA_API wxColour wexaColour(COLORREF c);
WEXA_API COLORREF wexaColorRef(const wxColour& c);
