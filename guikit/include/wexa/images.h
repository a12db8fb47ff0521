#pragma once
// Picture and drawing helpers: loading pictures (BMP, GIF, JPEG, PNG) into
// bitmaps and image lists, saving by file extension, resizing, rotated text
// through an off-screen bitmap, the tab strips' scroll arrows, and copying a
// window's picture into a device context.  Functions return 0 on success and
// -1 (or null) for missing arguments and unreadable files, leaving the
// caller's bitmap or list unchanged.
#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/dc.h>
#include <wx/imaglist.h>
#include <wx/window.h>

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wexa/export.h"

// The picture codecs are registered while the count is above zero.
WEXA_API void StartUpGdiPlus();
WEXA_API void ShutDownGdiPlus();
WEXA_API LONG wexaPictureCodecUsers();

WEXA_API int LoadImageW(LPCWSTR path, wxBitmap* bmp);
WEXA_API int LoadImageW(wxBitmap* bmp);  // asks for the file
WEXA_API int SaveImage(LPCWSTR path, wxBitmap* bmp);
WEXA_API int SaveImage(wxBitmap* bmp);  // asks for the file
WEXA_API int ResizeImage(wxBitmap* bmp, LONG cx, LONG cy);
WEXA_API int ResizeImage_GdiPlus(LPCWSTR src, LPCWSTR dst, LONG cx, LONG cy);
// Appends a picture (alpha kept) or, with `mask`, a picture whose pixels of
// that colour are transparent; the list is created at the picture's size.
WEXA_API int AddImage2ImageList(LPCWSTR path, wxImageList* list);
WEXA_API int AddImage2ImageList(LPCWSTR path, wxImageList* list, COLORREF mask);
// A strip of `count` pictures side by side as a new list (the caller owns it).
WEXA_API wxImageList* LoadImageList(LPCWSTR path, UINT count);
WEXA_API wxImageList* LoadImageList(LPCWSTR path, UINT count, COLORREF mask);

// MIME type chosen by the text after the last "." of the path (the whole path
// without one), compared exactly: bmp, gif, jpg, png; anything else is BMP.
WEXA_API const char* wexaImageMimeType(const CString& path);

// The colours the helpers draw with: the embossed text of DrawState and the
// frame of a bordered window in DrawWindow2DC.  The library gives its shared
// GUI values (images_colours.cpp); a program building the helpers on their
// own gives its own.
struct WexaImageColours {
  COLORREF highlight = 0xFFFFFF, shadow = 0x808080, windowFrame = 0x000000;
};
WEXA_API WexaImageColours wexaImageColours();

// State flags of DrawState.
constexpr LONG WEXA_DSS_NORMAL = 0x0000, WEXA_DSS_DISABLED = 0x0020;
// Text through an off-screen bitmap of `size` (filled with the DC's brush, in
// its font and colours), turned by `rotation` (0 none, 1 90° clockwise,
// 2 180°, 3 90° counter-clockwise) and copied to `pt`.
WEXA_API void DrawState(wxDC& dc, const wxPoint& pt, const wxSize& size, LPCWSTR text, LONG flags, LONG rotation);
// Arrow triangles in the DC's pen and brush: direction 0 left, 1 up, 2 right,
// 3 down; other values draw nothing.  The page form draws two.
WEXA_API void DrawScrollImage(wxDC& dc, const wxRect& r, LONG direction);
WEXA_API void DrawScrollPageImage(wxDC& dc, const wxRect& r, LONG direction);
// A one-pixel 3-D frame on the edge of `r`: `topLeft` on the top and left
// edges, `bottomRight` on the bottom and right ones (light then dark looks
// raised, dark then light sunken).  Every 3-D frame of the library is drawn
// with it.
WEXA_API void wexaDraw3dRect(wxDC& dc, const wxRect& r, COLORREF topLeft, COLORREF bottomRight);
// The window's picture as the screen shows it (children included), with its
// border, at `r` of `dc`; the point form copies it whole to `pt`.
WEXA_API void DrawWindow2DC(wxWindow* wnd, wxDC& dc, const wxRect& r);
WEXA_API void DrawWindow2DC(wxWindow* wnd, wxDC& dc, const wxPoint& pt);

// Drawn pictures for toolbars and buttons.  A picture of side x side
// pixels, transparent where `draw` paints nothing, drawn anti-aliased on a
// grid of 16 x 16 units.
WEXA_API wxImage wexaDrawnPicture(int side, const std::function<void(wxGraphicsContext&)>& draw);
// The power sign: a ring open at the top with a stroke through the gap,
// centred at (cx, cy) with radius r, in `colour`.
WEXA_API void wexaDrawPowerSign(wxGraphicsContext& gc, double cx, double cy, double r, const wxColour& colour);
// Pictures side by side in one strip for a toolbar's image list, each scaled
// to side x side; transparent pixels carry the mask colour as well, so that
// a mask and the alpha channel agree.
WEXA_API wxBitmap wexaPictureStrip(const std::vector<wxImage>& pictures, int side, const wxColour& mask);

// The picture file dialogs: the chosen filter index and path, or -1.
WEXA_API int wexaPictureFileDialog(bool save, wxString& path);
