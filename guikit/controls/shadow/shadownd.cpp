// Shadow window: placement behind the master and the cached painting.
#include "wexa/shadownd.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include "wexa/bufferedwnd.h"
#include "wexa/data.h"
#include "wexa/images.h"

namespace {
// Keeps a window behind its master, sized to the master plus border and shade, and paints the
// frame from a cached bitmap. Create stacks the master in front and places the window; later
// placement goes through safeRecalculate. OnPaint rebuilds the cache when the client size changes
// or a redraw is flagged, taking each shade pixel from the model and drawing the border over it.
// Other paints just copy the cache.
wxColour C(COLORREF c) { return wexaColour(c); }
}  // namespace

// A zero table entry falls back to mid grey, so a black entry becomes grey as well. The table is
// read once, at construction.
CShadoWnd::CShadoWnd() : CWEXAShadeModel(wexaData.clr[WEXA_CLR_BTNSHADOW] ? wexaData.clr[WEXA_CLR_BTNSHADOW] : 0x808080) {}

BOOL CShadoWnd::Create(wxWindow* master, long style, wxWindow* parent) {
  if (!master) return FALSE;
  // Defaulting to the master's parent makes the two windows siblings, which KeepMasterInFront
  // needs in order to have any effect.
  if (!parent) parent = master->GetParent();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxWindow::Create(parent, wxID_ANY, wxDefaultPosition, wxSize(0, 0), style, "VLWEXAShadoWnd")) return FALSE;
  // master_ has to be set before the two calls below, since both reach code that uses it without a
  // null check.
  master_ = master;
  Bind(wxEVT_PAINT, &CShadoWnd::OnPaint, this);
  KeepMasterInFront();
  safeRecalculate();
  return TRUE;
}

// Child windows stack in the order they joined their parent, so the master
// joins again after this window to stand in front of it.
void CShadoWnd::KeepMasterInFront() {
  wxWindow* parent = master_->GetParent();
  if (!parent || parent != GetParent()) return;
  // wxWidgets ignores a Reparent to the current parent, so the master passes through this window
  // for a moment to be added again at the end of the list.
  master_->Reparent(this);
  master_->Reparent(parent);
}

wxRect CShadoWnd::MasterRect() const {
  // The master in this window's parent's client coordinates.
  const wxPoint screen = master_->GetScreenPosition();
  const wxPoint local = GetParent() ? GetParent()->ScreenToClient(screen) : screen;
  return wxRect(local, master_->GetSize());
}

void CShadoWnd::safeRecalculate() {
  if (!Ready()) return;
  SetSize(wexaWxRect(ShadowRect(wexaRect(MasterRect()))));
  // Placement also shows the window, so a recalculation ends an earlier safeShow(FALSE).
  Show();
  safeInvalidate();
}

void CShadoWnd::safeShow(BOOL show) {
  if (!Ready()) return;
  Show(show != 0);
  safeInvalidate();
}

void CShadoWnd::safeInvalidate() {
  if (Ready()) Refresh(false);
}

void CShadoWnd::setBorderValueImage(LPCWSTR path) {
  setBorderValue(path ? CString(path) : CString());
  wxBitmap bmp;
  // Zero means the image was loaded. Any other result leaves the previous image in place.
  if (LoadImageW(path, &bmp) == 0) borderImage_ = bmp;
  Repaint();
}

void CShadoWnd::ShadeTranslucency() {
  wxWindow* top = wxGetTopLevelParent(this);
  if (!top || top != this) return;  // a child window cannot be translucent on its own
  if (getTransparentType() == 2 && top->CanSetTransparent()) top->SetTransparent(getTransparentAlpha());
}

void CShadoWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC screen(this);
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  // The bitmap is 32 pixels larger than the client area each way. The size must match exactly, so
  // any resize replaces it, and the new bitmap needs a full redraw.
  const wxSize want(size.x + 32, size.y + 32);
  if (!cache_.IsOk() || cache_.GetSize() != want) {
    cache_ = wxBitmap(want);
    Repaint();
  }
  if (isRedrawDb()) {
    wxMemoryDC dc(cache_);
    dc.SetBackground(wxBrush(C(getBackgroundColor())));
    dc.Clear();
    // The master's rectangle inside this window.
    const wxRect m(MasterRect().GetPosition() - GetPosition(), master_ ? master_->GetSize() : wxSize());
    const double scale = getScale();
    const LONG b = EffectiveBorder();
    const wxRect inner = wxRect(m).Inflate(b);
    // The shade, pixel by pixel, around the border.
    const LONG l = std::max<LONG>(0, LONG(getShadeLeft() * scale)), t = std::max<LONG>(0, LONG(getShadeTop() * scale));
    const LONG r = std::max<LONG>(0, LONG(getShadeRight() * scale)), bo = std::max<LONG>(0, LONG(getShadeBottom() * scale));
    const WEXA_RECT in = wexaRect(inner);
    // Each shade width is truncated by itself as in ShadowRect, so out fills the window. With
    // border 4 and left shade 7, the master starts at x = 11, inner at 7 and out at 0.
    const WEXA_RECT out{in.left - l, in.top - t, in.right + r, in.bottom + bo};
    if (out.Width() > 0 && out.Height() > 0 && (l || t || r || bo)) {
      wxImage shade(out.Width(), out.Height());
      shade.InitAlpha();
      for (LONG y = out.top; y < out.bottom; ++y)
        for (LONG x = out.left; x < out.right; ++x) {
          COLORREF col;
          const bool on = ShownColorAt(out, in, {x, y}, col);
          shade.SetRGB(x - out.left, y - out.top, GetRValue(col), GetGValue(col), GetBValue(col));
          // ShownColorAt has already mixed the shade alpha into the background, so a shade pixel
          // is fully opaque here. Points outside the shade stay clear and show the background
          // filled in above.
          shade.SetAlpha(x - out.left, y - out.top, on ? 255 : 0);
        }
      dc.DrawBitmap(wxBitmap(shade), out.left, out.top, true);
    }
    // The tiled border below uses b as its loop step and tile size, so it must be positive.
    if (b > 0) {
      switch (getBorderType()) {
        case 0: {
          // A bevelled frame: the border colour, with the shade colour on
          // the inner half of the right and bottom bands.
          dc.SetPen(*wxTRANSPARENT_PEN);
          dc.SetBrush(wxBrush(C(getBorderColor())));
          dc.DrawRectangle(inner);
          dc.SetBrush(wxBrush(C(getBorderColorShade())));
          // At least one pixel, so that a border of 1 still shows its shaded edge; a border of 5
          // gives 2.
          const int half = std::max<LONG>(1, b / 2);
          // GetRight is the last column inside the rectangle, so + 1 starts just outside the
          // master. The extra half in height fills the corner.
          dc.DrawRectangle(m.GetRight() + 1, m.y, half, m.height + half);
          dc.DrawRectangle(m.x, m.GetBottom() + 1, m.width + half, half);
          break;
        }
        case 1:
        case 2:
          if (borderImage_.IsOk()) {
            const wxImage img = borderImage_.ConvertToImage();
            if (getBorderType() == 2) {
              dc.DrawBitmap(wxBitmap(img.Scale(inner.width, inner.height)), inner.GetPosition());
            } else {
              const wxBitmap tile(img.Scale(b, b));
              // The side columns cover the master's height only. For a height of 10 and b = 4,
              // tiles start at 0, 4 and 8, and the last runs 2 pixels into the bottom band, which
              // the row drawn afterwards covers.
              for (int y = m.y; y < m.GetBottom() + 1; y += b) {
                dc.DrawBitmap(tile, inner.x, y);
                dc.DrawBitmap(tile, m.GetRight() + 1, y);
              }
              for (int x = inner.x; x < inner.GetRight() + 1; x += b) {
                dc.DrawBitmap(tile, x, inner.y);
                dc.DrawBitmap(tile, x, m.GetBottom() + 1);
              }
            }
          }
          break;
        default:
          break;
      }
    }
    clearRedrawDb();
  }
  // The memory DC has gone out of scope by now, which releases the bitmap; wxWidgets wants a
  // bitmap deselected before it is drawn through another DC.
  screen.DrawBitmap(cache_, 0, 0);
}
