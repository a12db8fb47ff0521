// Picture loading, saving, resizing, rotated text, arrows and window pictures.
#include "wexa/images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "wexa/wxconv.h"

namespace {
// Counts StartUpGdiPlus calls not yet matched by ShutDownGdiPlus.
LONG g_codecUsers = 0;

// Registers the toolkit's picture formats once per run. Loading and saving both call it, so
// callers need no set-up of their own.
void EnsureHandlers() {
  static bool done = false;
  if (!done) {
    wxInitAllImageHandlers();
    done = true;
  }
}

bool Missing(LPCWSTR path) { return !path || !*path; }

// Decodes a picture file without the toolkit's own error boxes.
bool Decode(LPCWSTR path, wxImage& img) {
  if (Missing(path)) return false;
  EnsureHandlers();
  // Silences toolkit messages until this function returns. It stands after EnsureHandlers, so
  // messages from registering formats are still logged.
  wxLogNull quiet;
  return img.LoadFile(wexaToWx(path)) && img.IsOk();
}

// Transparent parts become black, as a device-dependent bitmap shows them.
wxImage OnBlack(wxImage img) {
  // Scales each colour by its opacity: red 200 at alpha 128 becomes 200 * 128 / 255 = 100. img is
  // the function's own copy, and the toolkit separates shared pixels on writing, so the caller's
  // picture keeps its values.
  if (img.HasAlpha()) {
    for (int y = 0; y < img.GetHeight(); ++y)
      for (int x = 0; x < img.GetWidth(); ++x) {
        const unsigned a = img.GetAlpha(x, y);
        img.SetRGB(x, y, img.GetRed(x, y) * a / 255, img.GetGreen(x, y) * a / 255, img.GetBlue(x, y) * a / 255);
      }
    if (img.HasAlpha()) img.ClearAlpha();
  }
  if (img.HasMask()) {
    // The mask colour is read before the mask is switched off. A mask works by colour, so all
    // pixels of that colour turn black.
    const unsigned char r = img.GetMaskRed(), g = img.GetMaskGreen(), b = img.GetMaskBlue();
    img.SetMask(false);
    img.Replace(r, g, b, 0, 0, 0);
  }
  return img;
}

// Counterpart of wexaImageMimeType; any other type is treated as a bitmap.
wxBitmapType TypeOfMime(const char* mime) {
  const std::string m = mime;
  if (m == "image/gif") return wxBITMAP_TYPE_GIF;
  if (m == "image/jpeg") return wxBITMAP_TYPE_JPEG;
  if (m == "image/png") return wxBITMAP_TYPE_PNG;
  return wxBITMAP_TYPE_BMP;
}

// The caller owns the list. The third argument asks for masks, and grow is the initial capacity.
wxImageList* NewList(int cx, int cy, int grow) {
  auto* list = new wxImageList(cx, cy, true, grow);
  return list;
}

// Pixels that match the mask colour exactly become transparent; near matches stay visible.
void AddMasked(wxImageList* list, const wxImage& img, COLORREF mask) {
  wxBitmap bmp(img);
  list->Add(bmp, wexaColour(mask));
}

// Directions 0 to 3 point left, up, right and down; others draw nothing. For a 30 by 30 rectangle
// at the origin, direction 0 puts the tip at (10,15) and the base at x 20 from y 5 to 25. shift
// moves the arrow along its own axis. Pen and brush are those already set in dc.
void Triangle(wxDC& dc, const wxRect& r, LONG dir, int shift) {
  // Tip one third into r from the side it points to, base two thirds across.
  const int w = r.width, h = r.height;
  const int cx = r.x + w / 2, cy = r.y + h / 2;
  const int halfBase = std::min(w, h) / 3;
  wxPoint p[3];
  switch (dir) {
    case 0: p[0] = {r.x + w / 3 + shift, cy}; p[1] = {r.x + 2 * w / 3 + shift, cy - halfBase}; p[2] = {r.x + 2 * w / 3 + shift, cy + halfBase}; break;
    case 1: p[0] = {cx, r.y + h / 3 + shift}; p[1] = {cx - halfBase, r.y + 2 * h / 3 + shift}; p[2] = {cx + halfBase, r.y + 2 * h / 3 + shift}; break;
    case 2: p[0] = {r.x + 2 * w / 3 + shift, cy}; p[1] = {r.x + w / 3 + shift, cy - halfBase}; p[2] = {r.x + w / 3 + shift, cy + halfBase}; break;
    case 3: p[0] = {cx, r.y + 2 * h / 3 + shift}; p[1] = {cx - halfBase, r.y + h / 3 + shift}; p[2] = {cx + halfBase, r.y + h / 3 + shift}; break;
    default: return;
  }
  dc.DrawPolygon(3, p);
}

void SystemErrorBox(const wxString& text) {
  wxMessageBox(text, wxEmptyString, wxOK | wxICON_ERROR);
}
}  // namespace

void StartUpGdiPlus() {
  if (g_codecUsers == 0) EnsureHandlers();
  ++g_codecUsers;
}

// Lowers the count, but not below 0. The registered formats stay, so pictures can still be loaded
// afterwards.
void ShutDownGdiPlus() {
  if (g_codecUsers > 0) --g_codecUsers;
}

LONG wexaPictureCodecUsers() { return g_codecUsers; }

int LoadImageW(LPCWSTR path, wxBitmap* bmp) {
  wxImage img;
  // On failure the target bitmap keeps its old content.
  if (!bmp || !Decode(path, img)) return -1;
  *bmp = wxBitmap(OnBlack(img));
  return 0;
}

const char* wexaImageMimeType(const CString& path) {
  const int dot = path.ReverseFind(u'.');
  // Without a dot the whole string counts as the extension, so plain "png" also works. Anything
  // unlisted, "jpeg" included, gives the bitmap type.
  const CString ext = dot >= 0 ? path.Mid(dot + 1) : path;
  if (ext == u"gif") return "image/gif";
  if (ext == u"jpg") return "image/jpeg";
  if (ext == u"png") return "image/png";
  return "image/bmp";
}

int LoadImageW(wxBitmap* bmp) {
  wxString path;
  // A cancelled dialog gives the same -1 as a picture that cannot be read.
  if (!bmp || wexaPictureFileDialog(false, path) < 0) return -1;
  return LoadImageW(wexaFromWx(path), bmp);
}

// -1 stands for a missing path or an unusable bitmap. 0 means that a save was attempted or that
// the message about a missing encoder was shown.
int SaveImage(LPCWSTR path, wxBitmap* bmp) {
  if (Missing(path) || !bmp || !bmp->IsOk()) return -1;
  EnsureHandlers();
  const char* mime = wexaImageMimeType(CString(path));
  const wxBitmapType type = TypeOfMime(mime);
  if (!wxImage::FindHandler(type)) {
    SystemErrorBox(wxString::Format("No picture encoder for %s", mime));
    return 0;
  }
  wxImage img = bmp->ConvertToImage();
  // For these two formats the opacity is dropped and the plain colours are written.
  if ((type == wxBITMAP_TYPE_GIF || type == wxBITMAP_TYPE_BMP) && img.HasAlpha()) img.ClearAlpha();
  wxLogNull quiet;
  img.SaveFile(wexaToWx(path), type);
  return 0;
}

int SaveImage(wxBitmap* bmp) {
  wxString path;
  if (!bmp || wexaPictureFileDialog(true, path) < 0) return -1;
  return SaveImage(wexaFromWx(path), bmp);
}

int ResizeImage(wxBitmap* bmp, LONG cx, LONG cy) {
  // Both sizes must be given here; 0 is refused, unlike in ResizeImage_GdiPlus. The proportions
  // are not kept.
  if (!bmp || !bmp->IsOk() || bmp->GetWidth() == 0 || cx == 0 || cy == 0) return -1;
  const wxImage img = bmp->ConvertToImage().Scale(cx, cy, wxIMAGE_QUALITY_HIGH);
  *bmp = wxBitmap(img);
  return 0;
}

// Scales a file into another one. A size of 0 keeps that side of the source: 200 by 100 with cx 50
// and cy 0 becomes 50 by 100. The result is written as a bitmap whatever the extension of dst
// says.
int ResizeImage_GdiPlus(LPCWSTR src, LPCWSTR dst, LONG cx, LONG cy) {
  if (Missing(src) || Missing(dst)) return -1;
  // Matched by the call at the end on every path from here, so an early return added in between
  // would leave the count too high.
  StartUpGdiPlus();
  wxImage img;
  int result = -1;
  if (Decode(src, img)) {
    if (cx == 0) cx = img.GetWidth();
    if (cy == 0) cy = img.GetHeight();
    if (cx != img.GetWidth() || cy != img.GetHeight()) img = img.Scale(cx, cy, wxIMAGE_QUALITY_HIGH);
    if (img.HasAlpha()) img.ClearAlpha();
    wxLogNull quiet;
    result = img.SaveFile(wexaToWx(dst), wxBITMAP_TYPE_BMP) ? 0 : -1;
  }
  ShutDownGdiPlus();
  return result;
}

int AddImage2ImageList(LPCWSTR path, wxImageList* list) {
  wxImage img;
  if (!list || !Decode(path, img)) return -1;
  // A list without a size takes that of its first picture.
  if (list->GetSize() == wxSize(0, 0)) list->Create(img.GetWidth(), img.GetHeight(), true, 8);
  // Gives an opaque picture full opacity and turns a mask into alpha, so every entry added here
  // carries transparency in the same way.
  if (!img.HasAlpha()) img.InitAlpha();
  list->Add(wxBitmap(img));
  return 0;
}

int AddImage2ImageList(LPCWSTR path, wxImageList* list, COLORREF mask) {
  wxImage img;
  if (!list || !Decode(path, img)) return -1;
  if (list->GetSize() == wxSize(0, 0)) list->Create(img.GetWidth(), img.GetHeight(), true, 8);
  // Transparency is flattened to black before the colour comparison. With a black mask the fully
  // transparent parts therefore become transparent again.
  AddMasked(list, OnBlack(img), mask);
  return 0;
}

// Cuts the picture into count equal tiles side by side; the caller owns the list. A width of 100
// with count 3 gives tiles of 33, and the last pixel column is unused. A count of 0 or a picture
// narrower than count gives nullptr, so a tile is at least one pixel wide.
wxImageList* LoadImageList(LPCWSTR path, UINT count) {
  wxImage img;
  if (count == 0 || !Decode(path, img) || img.GetWidth() < int(count)) return nullptr;
  const int w = img.GetWidth() / int(count);
  wxImageList* list = NewList(w, img.GetHeight(), int(count));
  if (!img.HasAlpha()) img.InitAlpha();
  for (UINT i = 0; i < count; ++i) list->Add(wxBitmap(img.GetSubImage(wxRect(int(i) * w, 0, w, img.GetHeight()))));
  return list;
}

wxImageList* LoadImageList(LPCWSTR path, UINT count, COLORREF mask) {
  wxImage img;
  if (count == 0 || !Decode(path, img) || img.GetWidth() < int(count)) return nullptr;
  const int w = img.GetWidth() / int(count);
  wxImageList* list = NewList(w, img.GetHeight(), int(count));
  // Flattened once for the whole strip, before the tiles are cut from it.
  const wxImage solid = OnBlack(img);
  for (UINT i = 0; i < count; ++i) AddMasked(list, solid.GetSubImage(wxRect(int(i) * w, 0, w, img.GetHeight())), mask);
  return list;
}

// Draws the text into a bitmap, turns that and copies it to pt. size applies before turning: 80 by
// 20 covers 20 by 80 after a quarter turn. Rotation 1 is clockwise, 2 upside down, 3
// anticlockwise; other values leave the text level.
void DrawState(wxDC& dc, const wxPoint& pt, const wxSize& size, LPCWSTR text, LONG flags, LONG rotation) {
  if (size.x <= 0 || size.y <= 0) return;
  wxBitmap bmp(size);
  {
    // The inner block ends the memory context before the bitmap is converted or drawn, as a bitmap
    // should not be used while selected into one.
    wxMemoryDC mem(bmp);
    // The copy covers what lies beneath, so the background takes the target's brush, or white if
    // there is none.
    mem.SetBackground(dc.GetBrush().IsOk() ? dc.GetBrush() : *wxWHITE_BRUSH);
    mem.Clear();
    mem.SetFont(dc.GetFont());
    mem.SetBackgroundMode(wxTRANSPARENT);
    const wxString s = wexaToWx(text ? text : u"");
    if (flags & WEXA_DSS_DISABLED) {
      // Embossed: a light copy one pixel down and right under a shadowed one.
      const WexaImageColours colours = wexaImageColours();
      mem.SetTextForeground(wexaColour(colours.highlight));
      mem.DrawText(s, 1, 1);
      mem.SetTextForeground(wexaColour(colours.shadow));
    } else {
      mem.SetTextForeground(dc.GetTextForeground());
    }
    mem.DrawText(s, 0, 0);
  }
  if (rotation >= 1 && rotation <= 3) {
    wxImage img = bmp.ConvertToImage();
    if (rotation == 1) img = img.Rotate90(true);
    if (rotation == 2) img = img.Rotate180();
    if (rotation == 3) img = img.Rotate90(false);
    bmp = wxBitmap(img);
  }
  dc.DrawBitmap(bmp, pt);
}

void DrawScrollImage(wxDC& dc, const wxRect& r, LONG direction) { Triangle(dc, r, direction, 0); }

void DrawScrollPageImage(wxDC& dc, const wxRect& r, LONG direction) {
  // The two arrows stand a third of the side apart: a width of 30 gives a step of 5, and for
  // direction 0 the tips lie at 5 and 15.
  const int step = (direction == 0 || direction == 2 ? r.width : r.height) / 6;
  Triangle(dc, r, direction, -step);
  Triangle(dc, r, direction, step);
}

void wexaDraw3dRect(wxDC& dc, const wxRect& r, COLORREF topLeft, COLORREF bottomRight) {
  if (r.width <= 0 || r.height <= 0) return;
  // GetRight and GetBottom name the last pixel inside: 9 for a width of 10 from 0.
  const int l = r.x, t = r.y, rr = r.GetRight(), b = r.GetBottom();
  dc.SetPen(wxPen(wexaColour(topLeft)));
  dc.DrawLine(l, t, rr, t);
  dc.DrawLine(l, t, l, b);
  dc.SetPen(wxPen(wexaColour(bottomRight)));
  // A line leaves out its end point, so one pixel more is needed to fill the lower right corner.
  // The upper right and lower left corners also take the second colour.
  dc.DrawLine(l, b, rr + 1, b);
  dc.DrawLine(rr, t, rr, b);
}

void DrawWindow2DC(wxWindow* wnd, wxDC& dc, const wxRect& r) {
  // The pixels are read from the window on screen, so a window that is not visible has nothing to
  // copy.
  if (!wnd || !wnd->IsShownOnScreen()) return;
  const wxSize client = wnd->GetClientSize();
  wxClientDC src(wnd);
  // Copied without scaling, from the window's upper left corner, up to the smaller of the two
  // sizes.
  const int w = std::min(r.width, client.x), h = std::min(r.height, client.y);
  dc.Blit(r.x, r.y, w, h, &src, 0, 0);
  const long style = wnd->GetWindowStyleFlag();
  // The client area has no border, so one is drawn over the outermost pixels of the copy to match
  // the window's style.
  const wxRect frame(r.x, r.y, w, h);
  if (style & wxBORDER_SIMPLE) {
    dc.SetPen(wxPen(wexaColour(wexaImageColours().windowFrame)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(frame);
  } else if (style & wxBORDER_SUNKEN) {
    const WexaImageColours c = wexaImageColours();
    wexaDraw3dRect(dc, frame, c.shadow, c.highlight);
  } else if (style & wxBORDER_RAISED) {
    const WexaImageColours c = wexaImageColours();
    wexaDraw3dRect(dc, frame, c.highlight, c.shadow);
  }
}

void DrawWindow2DC(wxWindow* wnd, wxDC& dc, const wxPoint& pt) {
  if (!wnd) return;
  const wxSize size = wnd->GetSize();
  if (size.x <= 0 || size.y <= 0) return;
  // The picture is put together off screen and appears at pt in one step. The inner block frees
  // the bitmap before it is drawn.
  wxBitmap off(size);
  {
    wxMemoryDC mem(off);
    DrawWindow2DC(wnd, mem, wxRect(wxPoint(0, 0), size));
  }
  dc.DrawBitmap(off, pt);
}

// Returns the chosen filter counted from 1, or -1 with an empty path when the user cancels.
int wexaPictureFileDialog(bool save, wxString& path) {
  static const char* kOpen =
      "All Picture Files (*.bmp,*.gif,*.jpg,*png)|*.bmp;*.gif;*.jpg;*png|Windows Bitmap Format (*.bmp)|*.bmp|"
      "Graphic Interchange Format (*.gif)|*.gif;|JPEG File Interchange Format (*.jpg)|*.jpg|"
      "Portable Network Graphics Format (*.png)|*.png|All Files (*.*)|*.*";
  static const char* kSave =
      "Windows Bitmap Format (*.bmp)|*.bmp|Graphic Interchange Format (*.gif)|*.gif;|"
      "JPEG File Interchange Format (*.jpg)|*.jpg|Portable Network Graphics Format (*.png)|*.png|All Files (*.*)|*.*";
  const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  wxFileDialog dlg(nullptr, wxEmptyString, wxEmptyString, wxEmptyString, save ? kSave : kOpen, style | wxRESIZE_BORDER);
  path.clear();
  if (dlg.ShowModal() != wxID_OK) return -1;
  path = dlg.GetPath();
  // The default extension.
  if (path.AfterLast('/').Find('.') == wxNOT_FOUND) path += ".bmp";
  return dlg.GetFilterIndex() + 1;
}

// ---- drawn pictures ----

wxImage wexaDrawnPicture(int side, const std::function<void(wxGraphicsContext&)>& draw) {
  wxImage picture(side, side);
  picture.InitAlpha();
  // InitAlpha makes the picture opaque, so the alpha is cleared to start from nothing.
  std::memset(picture.GetAlpha(), 0, size_t(side) * size_t(side));
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(picture));
  if (!gc) return picture;
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  gc->Scale(side / 16.0, side / 16.0);
  draw(*gc);
  gc.reset();  // the picture holds what was drawn once the context is gone
  return picture;
}

void wexaDrawPowerSign(wxGraphicsContext& gc, double cx, double cy, double r, const wxColour& colour) {
  // The stroke grows with the sign but stays at least one unit wide: a radius of 5.5 gives 2.
  gc.SetPen(wxPen(colour, std::max(1.0, r / 2.75)));
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  wxGraphicsPath ring = gc.CreatePath();
  // With y pointing down, -M_PI / 2 is the top. The arc starts 0.7 radians after it and ends 0.7
  // before it, leaving a gap of about 80 degrees for the upright stroke.
  ring.AddArc(cx, cy, r, -M_PI / 2 + 0.7, M_PI * 1.5 - 0.7, true);
  gc.StrokePath(ring);
  gc.StrokeLine(cx, cy - r - 2, cx, cy - 0.5);
}

// Joins the pictures into one row of square tiles with both alpha and a mask colour, so a user of
// either finds the empty areas.
wxBitmap wexaPictureStrip(const std::vector<wxImage>& pictures, int side, const wxColour& mask) {
  // With no pictures the strip is still one pixel wide, since an image of width 0 is not valid.
  wxImage strip(std::max(1, side * int(pictures.size())), side);
  strip.SetRGB(wxRect(0, 0, strip.GetWidth(), side), mask.Red(), mask.Green(), mask.Blue());
  strip.InitAlpha();
  std::memset(strip.GetAlpha(), 0, size_t(strip.GetWidth()) * size_t(side));
  for (size_t i = 0; i < pictures.size(); ++i) {
    // A copy, so scaling and added alpha do not reach the caller's vector.
    wxImage picture = pictures[i];
    // An invalid picture leaves its tile empty, so the ones after it keep their index.
    if (!picture.IsOk()) continue;
    if (picture.GetWidth() != side || picture.GetHeight() != side) picture.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
    if (!picture.HasAlpha()) picture.InitAlpha();
    strip.Paste(picture, int(i) * side, 0, wxIMAGE_ALPHA_BLEND_COMPOSE);
  }
  // Done after pasting, which can alter the colour beneath transparent pixels. Partly transparent
  // pixels keep their own colour.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < strip.GetWidth(); ++x)
      if (strip.GetAlpha(x, y) == 0) strip.SetRGB(x, y, mask.Red(), mask.Green(), mask.Blue());
  return wxBitmap(strip, 32);
}
