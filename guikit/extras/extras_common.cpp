// Drawing helpers and the library resources of the extra windows.
#include <mutex>

#include <wx/dcmemory.h>

#include "extras_internal.h"
#include "wexa/data.h"
#include "wexa/profile.h"
#include "wexa/resources.h"

// Supplies drawing helpers, and the strings and toolbar images the extra windows look up by
// number. The fill helpers leave their pen and brush selected in the device context, so a caller
// sets its own before drawing more. The images are drawn in code: wexaExtrasResources registers
// one function per tone, and each calls GpiToolStrip to paint the whole strip.
wxFont wexaExtrasFont(const char16_t* face, int pixelHeight, bool bold) {
  wxFontInfo info(wxSize(0, pixelHeight));
  info.FaceName(wexaToWx(face)).Family(wxFONTFAMILY_ROMAN);
  if (bold) info.Bold();
  return wxFont(info);
}

void wexaExtrasFillRect(wxDC& dc, const WEXA_RECT& r, COLORREF fill) {
  if (r.IsRectEmpty()) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wexaColour(fill)));
  dc.DrawRectangle(wexaWxRect(r));
}

void wexaExtrasFillRect(wxDC& dc, const WEXA_RECT& r, COLORREF fill, COLORREF outline) {
  if (r.IsRectEmpty()) return;
  dc.SetPen(wxPen(wexaColour(outline)));
  dc.SetBrush(wxBrush(wexaColour(fill)));
  dc.DrawRectangle(wexaWxRect(r));
}

namespace {

// The GPI editor's command images, 24 x 24 each on magenta: reset, load,
// save, add, move down, move up, delete.  `tone` 0 normal, 1 hot, 2 disabled.
wxBitmap GpiToolStrip(int tone) {
  wxBitmap strip(7 * 24, 24, 24);
  wxMemoryDC dc(strip);
  dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
  dc.Clear();
  auto ink = [tone](unsigned char r, unsigned char g, unsigned char b) {
    // Disabled turns every ink into the same grey, so shapes drawn over each other merge. Hot adds
    // 60 to each channel and stops at 255: (230, 190, 60) becomes (255, 250, 120).
    if (tone == 2) return wxColour(128, 128, 128);
    if (tone == 1) return wxColour(std::min(255, r + 60), std::min(255, g + 60), std::min(255, b + 60));
    return wxColour(r, g, b);
  };
  auto arrow = [&dc](int x, bool down, const wxColour& c) {
    dc.SetPen(wxPen(c));
    dc.SetBrush(wxBrush(c));
    dc.DrawRectangle(x + 9, down ? 4 : 10, 6, 10);
    // Both arrows share the shaft's width and differ in height: pointing down, the shaft runs from
    // y = 4 and the tip is at 21; pointing up, it starts at 10 and the tip is at 3.
    const wxPoint tip[3] = {{x + 4, down ? 13 : 11}, {x + 20, down ? 13 : 11}, {x + 12, down ? 21 : 3}};
    dc.DrawPolygon(3, tip);
  };
  // Reset: a ring with an arrow head.
  dc.SetPen(wxPen(ink(0, 110, 0), 3));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // wxDC draws arcs counter-clockwise, so this one runs from the upper right round the left side
  // to the lower right and leaves the ring open on the right.
  dc.DrawArc(16, 6, 16, 18, 12, 12);
  dc.SetBrush(wxBrush(ink(0, 110, 0)));
  const wxPoint head[3] = {{13, 2}, {19, 6}, {13, 10}};
  dc.DrawPolygon(3, head);
  // Load: an open folder.
  dc.SetPen(wxPen(ink(120, 80, 0)));
  dc.SetBrush(wxBrush(ink(230, 190, 60)));
  dc.DrawRectangle(24 + 3, 6, 18, 14);
  dc.DrawRectangle(24 + 3, 4, 7, 3);
  // Save: a diskette.
  dc.SetPen(wxPen(ink(0, 0, 90)));
  dc.SetBrush(wxBrush(ink(40, 70, 170)));
  dc.DrawRectangle(48 + 3, 3, 18, 18);
  dc.SetBrush(wxBrush(ink(235, 235, 235)));
  dc.DrawRectangle(48 + 7, 4, 10, 7);
  // Add: a plus.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(ink(0, 140, 0)));
  dc.DrawRectangle(72 + 10, 4, 4, 16);
  dc.DrawRectangle(72 + 4, 10, 16, 4);
  arrow(96, true, ink(30, 90, 200));
  arrow(120, false, ink(30, 90, 200));
  // Delete: a cross.
  dc.SetPen(wxPen(ink(200, 0, 0), 4));
  dc.DrawLine(144 + 5, 5, 144 + 19, 19);
  dc.DrawLine(144 + 19, 5, 144 + 5, 19);
  // The bitmap is released from the device context before it is returned, since it must not be
  // used elsewhere while still selected.
  dc.SelectObject(wxNullBitmap);
  return strip;
}

}  // namespace

void wexaExtrasResources() {
  static std::once_flag once;
  // Each window may call this function freely: the first call registers, and later ones find the
  // work done.
  std::call_once(once, [] {
    CWEXAResourceModule& lib = CWEXAResourceModule::Library();
    lib.AddString(107, u"Did you know...");
    lib.AddString(108, u"Tips file does not exist in the prescribed directory");
    lib.AddString(200, u"Event");
    lib.AddString(201, u"EventParam");
    lib.AddString(202, u"Action");
    lib.AddString(203, u"ActionParam");
    lib.AddString(204,
                  u"Some GPI pins are using in configuration. Do you want to drop rules that contains deselected pins?");
    lib.AddBitmap(304, [] { return GpiToolStrip(0); });
    lib.AddBitmap(303, [] { return GpiToolStrip(1); });
    lib.AddBitmap(302, [] { return GpiToolStrip(2); });
  });
}
