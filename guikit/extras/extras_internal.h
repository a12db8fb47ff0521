#pragma once
// Drawing helpers and library resources shared by the splash, tip, progress,
// scroll and colour windows and the GPI editor (not exported).
#include <wx/dc.h>
#include <wx/font.h>

#include "platform/wintypes.h"
#include "wexa/bufferedwnd.h"  // wexaWxRect, wexaRect
#include "wexa/placement.h"


// A font by face and pixel height, bold or normal weight.
wxFont wexaExtrasFont(const char16_t* face, int pixelHeight, bool bold);
// Fills the rectangle (right and bottom edges excluded) with `fill`.
void wexaExtrasFillRect(wxDC& dc, const WEXA_RECT& r, COLORREF fill);
// The same with a one-pixel outline in `outline`.
void wexaExtrasFillRect(wxDC& dc, const WEXA_RECT& r, COLORREF fill, COLORREF outline);

// Sends what the program has drawn to the X server at once (nothing on
// other displays).
void wexaFlushDisplay();

// Registers the library's strings and bitmaps of these windows (once).
void wexaExtrasResources();
