/*
 * Draws the handheld's pictures in code on memory DCs. HandheldBitmap picks the drawing function
 * for a resource number and keeps the result, while ButtonPicture draws afresh at each call, since
 * its look depends on size, label, state and tint. Tab and state pictures start from a magenta
 * ground and turn smoothing off through Crisp; backgrounds and buttons are opaque and skip both.
 * Pen and brush carry over from one shape to the next, so moving a drawing step can change the
 * colours of those after it.
 */
#include "resources.h"

#include <map>

#include <wx/dcmemory.h>
#include <wx/graphics.h>

namespace palmconsole {
namespace {

const wxColour kMagenta(255, 0, 255);

// Pictures with a magenta see-through colour are drawn without smoothing:
// a smoothed edge would blend into the magenta and show as a purple fringe.
void Crisp(wxDC& dc) {
  // The context is null on a DC that does not draw through wxGraphicsContext, and nothing is
  // changed then.
  if (wxGraphicsContext* gc = dc.GetGraphicsContext()) gc->SetAntialiasMode(wxANTIALIAS_NONE);
}

// Splits 0xRRGGBB into its bytes: 0xF0C020 gives (240, 192, 32).
wxColour Rgb(uint32_t c) { return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Seven 17 x 17 images: connect, control, picture, info, source, tracking,
// advanced, in one ink.
wxBitmap TabStrip(const wxColour& ink, const wxColour& accent) {
  // The strip is 119 x 17; image i starts at x = 17 * i, so the info image covers x 51 to 67.
  wxBitmap strip(kTabImageWidth * 7, kTabImageWidth);
  wxMemoryDC dc(strip);
  Crisp(dc);
  dc.SetBackground(wxBrush(kMagenta));
  dc.Clear();
  dc.SetPen(wxPen(ink, 2));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  auto x0 = [](int i) { return i * kTabImageWidth; };
  // Connect: a plug on its cable, two prongs up.
  dc.SetPen(wxPen(ink, 1));
  dc.SetBrush(wxBrush(accent));
  dc.DrawRoundedRectangle(x0(0) + 4, 6, 9, 6, 1);
  dc.DrawLine(x0(0) + 6, 2, x0(0) + 6, 6);
  dc.DrawLine(x0(0) + 10, 2, x0(0) + 10, 6);
  dc.SetPen(wxPen(ink, 2));
  dc.DrawLine(x0(0) + 8, 12, x0(0) + 8, 16);
  // Control: a wall of four panels.
  dc.SetPen(wxPen(ink, 1));
  // The accent brush set for the plug still fills these panels. Squares of 6 at a step of 7 start
  // at 2 and 9, which leaves a one-pixel gap.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) dc.DrawRectangle(x0(1) + 2 + 7 * c, 2 + 7 * r, 6, 6);
  // Picture: a framed landscape, a hill under the sun.
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(x0(2) + 1, 2, 15, 13);
  dc.SetBrush(wxBrush(accent));
  const wxPoint hill[] = {{x0(2) + 2, 13}, {x0(2) + 7, 7}, {x0(2) + 10, 10}, {x0(2) + 12, 8}, {x0(2) + 15, 13}};
  dc.DrawPolygon(5, hill);
  dc.SetBrush(wxBrush(ink));
  dc.DrawCircle(x0(2) + 12, 5, 1);
  // Info: an "i" in a circle.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(ink, 2));
  dc.DrawCircle(x0(3) + 8, 8, 7);
  dc.DrawLine(x0(3) + 8, 7, x0(3) + 8, 12);
  dc.DrawPoint(x0(3) + 8, 4);
  // Source: an arrow into a screen.
  dc.SetPen(wxPen(ink, 1));
  dc.SetBrush(wxBrush(accent));
  dc.DrawRectangle(x0(4) + 6, 3, 10, 9);
  dc.SetPen(wxPen(ink, 2));
  dc.DrawLine(x0(4) + 1, 8, x0(4) + 9, 8);
  dc.DrawLine(x0(4) + 6, 5, x0(4) + 9, 8);
  dc.DrawLine(x0(4) + 6, 11, x0(4) + 9, 8);
  // Tracking: a cross-hair.
  dc.SetPen(wxPen(ink, 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawCircle(x0(5) + 8, 8, 5);
  dc.DrawLine(x0(5) + 8, 1, x0(5) + 8, 16);
  dc.DrawLine(x0(5) + 1, 8, x0(5) + 16, 8);
  // Advanced: three sliders.
  for (int k = 0; k < 3; ++k) {
    // Each knob is 4 high and starts 2 above its line: for k = 1 the line is at y 8 and the knob
    // at (7, 6). The knobs step 4 to the right from one slider to the next.
    dc.DrawLine(x0(6) + 2, 3 + 5 * k, x0(6) + 15, 3 + 5 * k);
    dc.SetBrush(wxBrush(accent));
    dc.DrawRectangle(x0(6) + 3 + 4 * k, 1 + 5 * k, 4, 4);
  }
  // The bitmap must leave the DC before it is used elsewhere, for wxWidgets does not allow a
  // bitmap that is still selected into one.
  dc.SelectObject(wxNullBitmap);
  return strip;
}

wxBitmap StatePicture(UINT id) {
  wxBitmap b(kStatePictureSize, kStatePictureSize);
  wxMemoryDC dc(b);
  Crisp(dc);
  dc.SetBackground(wxBrush(kMagenta));
  dc.Clear();
  struct Look {
    uint32_t fill;
    const char* mark;
  };
  // Any id other than the four named gets the grey look with the question mark. On and off have an
  // empty mark because they are drawn with the power symbol instead.
  const Look look = id == IDB_STATE_OFF     ? Look{0x303030, ""}
                    : id == IDB_STATE_INIT  ? Look{0xF0C020, "~"}
                    : id == IDB_STATE_ON    ? Look{0x20B020, ""}
                    : id == IDB_STATE_BUSY  ? Look{0xE06010, "!"}
                                            : Look{0xA0A0A0, "?"};
  dc.SetPen(wxPen(wxColour(20, 20, 20)));
  dc.SetBrush(wxBrush(Rgb(look.fill)));
  dc.DrawCircle(12, 12, 9);
  if (id == IDB_STATE_ON || id == IDB_STATE_OFF) {
    // The power symbol.
    dc.SetPen(wxPen(*wxWHITE, 2));
    // DrawArc runs anticlockwise from the first point to the second, so this goes round the bottom
    // and leaves the gap at the top for the stroke. Swapping the points would draw the short upper
    // arc instead.
    dc.DrawArc(8, 9, 16, 9, 12, 13);
    dc.DrawLine(12, 6, 12, 13);
  } else {
    dc.SetTextForeground(*wxWHITE);
    dc.SetFont(wxFont(wxFontInfo(wxSize(0, 13)).Bold()));
    const wxSize t = dc.GetTextExtent(look.mark);
    // Half the measured text size is taken off the circle's centre (12, 12), so the mark stays
    // centred whatever font is found.
    dc.DrawText(look.mark, 12 - t.x / 2, 12 - t.y / 2);
  }
  dc.SelectObject(wxNullBitmap);
  return b;
}

wxBitmap Background(int w, int h) {
  wxBitmap b(w, h);
  wxMemoryDC dc(b);
  dc.GradientFillLinear(wxRect(0, 0, w, h), wxColour(214, 228, 250), wxColour(250, 252, 255), wxSOUTH);
  dc.SelectObject(wxNullBitmap);
  return b;
}

}  // namespace

// The returned reference stays valid while other pictures are added, because std::map does not
// move its elements and nothing is erased here.
const wxBitmap& HandheldBitmap(UINT id) {
  static std::map<UINT, wxBitmap> made;
  auto it = made.find(id);
  if (it != made.end()) return it->second;
  wxBitmap b;
  switch (id) {
    case IDB_TABS_NORMAL: b = TabStrip(wxColour(20, 40, 90), wxColour(120, 170, 240)); break;
    case IDB_TABS_HOT: b = TabStrip(wxColour(150, 60, 0), wxColour(255, 170, 80)); break;
    case IDB_TABS_DISABLED: b = TabStrip(wxColour(160, 160, 160), wxColour(210, 210, 210)); break;
    case IDB_STATE_ON:
    case IDB_STATE_OFF:
    case IDB_STATE_UNKNOWN:
    case IDB_STATE_INIT:
    case IDB_STATE_BUSY: b = StatePicture(id); break;
    case IDB_BACKGROUND_PORTRAIT: b = Background(240, 320); break;
    case IDB_BACKGROUND_LANDSCAPE: b = Background(320, 240); break;
    default: break;
  }
  // An unknown id is stored too, as the invalid bitmap, so asking again takes the early return.
  return made.emplace(id, b).first->second;
}

wxBitmap ButtonPicture(const wxSize& size, const wxString& label, bool enabled, uint32_t tint, ButtonGlyph glyph) {
  // A zero or negative size, such as wxDefaultSize, becomes 1, as a bitmap needs at least one
  // pixel each way.
  const int w = std::max(size.x, 1), h = std::max(size.y, 1);
  wxBitmap b(w, h);
  wxMemoryDC dc(b);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  // The disabled look ignores the tint: face and ink are both fixed greys.
  const wxColour face = enabled ? Rgb(tint) : wxColour(200, 200, 200);
  const wxColour ink = enabled ? *wxWHITE : wxColour(130, 130, 130);
  dc.GradientFillLinear(wxRect(0, 0, w, h), face.ChangeLightness(130), face, wxSOUTH);
  dc.SetPen(wxPen(face.ChangeLightness(60)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRoundedRectangle(0, 0, w, h, 3);
  dc.SetPen(wxPen(ink));
  dc.SetBrush(wxBrush(ink));
  // The glyph's reach from the centre keeps 2 pixels clear of the shorter side, but is at least 2.
  // For 30 x 20, a = 8 around (15, 10), so the up arrow has its tip at (15, 2) and its base at y
  // 14 from x 7 to 23.
  const int cx = w / 2, cy = h / 2, a = std::max(2, std::min(w, h) / 2 - 2);
  switch (glyph) {
    case ButtonGlyph::kArrowUp: { wxPoint p[] = {{cx, cy - a}, {cx - a, cy + a / 2}, {cx + a, cy + a / 2}}; dc.DrawPolygon(3, p); break; }
    case ButtonGlyph::kArrowDown: { wxPoint p[] = {{cx, cy + a}, {cx - a, cy - a / 2}, {cx + a, cy - a / 2}}; dc.DrawPolygon(3, p); break; }
    case ButtonGlyph::kArrowLeft: { wxPoint p[] = {{cx - a, cy}, {cx + a / 2, cy - a}, {cx + a / 2, cy + a}}; dc.DrawPolygon(3, p); break; }
    case ButtonGlyph::kArrowRight: { wxPoint p[] = {{cx + a, cy}, {cx - a / 2, cy - a}, {cx - a / 2, cy + a}}; dc.DrawPolygon(3, p); break; }
    case ButtonGlyph::kCentre: dc.DrawRectangle(cx - a / 2, cy - a / 2, std::max(a, 2), std::max(a, 2)); break;
    case ButtonGlyph::kText: {
      dc.SetFont(wxFont(wxFontInfo(wxSize(0, 11)).FaceName("Verdana").Bold()));
      dc.SetTextForeground(ink);
      const wxSize t = dc.GetTextExtent(label);
      // A label wider than the button gets a negative x and is cut equally at both ends: 50 pixels
      // of text on a width of 40 starts at -5.
      dc.DrawText(label, (w - t.x) / 2, (h - t.y) / 2);
      break;
    }
  }
  dc.SelectObject(wxNullBitmap);
  return b;
}

}  // namespace palmconsole
