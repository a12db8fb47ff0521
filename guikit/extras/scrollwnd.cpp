// The double-buffered, drag-and-drop and scaled scroll windows.
#include "wexa/scrollwnd.h"

#include <algorithm>
#include <cmath>

#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/settings.h>
#include <wx/time.h>

#include "extras_internal.h"
#include "wexa/data.h"

// ---- the scale model ----

LONG CWEXAScaleModel::GetScale() const { return LONG(std::floor(scale * 100.0 + 0.5)); }

// Takes percentages and stores factors: 25 and 400 become 0.25 and 4.0. The minimum must not
// exceed the maximum, because WheelZoom passes both to std::clamp. The current scale is not
// adjusted here.
void CWEXAScaleModel::SetScaleRange(LONG minPercent, LONG maxPercent) {
  scaleMin = minPercent / 100.0;
  scaleMax = maxPercent / 100.0;
}

WEXA_SIZE CWEXAScaleModel::ScaledTotal() const {
  // Rounds to the nearest pixel: 333 units at a scale of 0.5 give 166.5, hence 167.
  return {LONG(std::floor(total.cx * scale + 0.5)), LONG(std::floor(total.cy * scale + 0.5))};
}

WEXA_POINT CWEXAScaleModel::OriginFor(WEXA_SIZE client) const {
  const WEXA_SIZE doc = ScaledTotal();
  auto axis = [](LONG docExtent, LONG clientExtent, bool toStart, bool toEnd) -> LONG {
    // Only a document smaller than the window gets an offset. At 300 in a window of 500 the spare
    // 200 gives 0 at the start, 200 at the end and 100 when centred. If both flags are set, the
    // end wins.
    if (docExtent >= clientExtent) return 0;
    const LONG diff = clientExtent - docExtent;
    return toEnd ? diff : toStart ? 0 : diff / 2;
  };
  return {axis(doc.cx, client.cx, align & WEXA_ALIGN_LEFT, align & WEXA_ALIGN_RIGHT),
          axis(doc.cy, client.cy, align & WEXA_ALIGN_TOP, align & WEXA_ALIGN_BOTTOM)};
}

void CWEXAScaleModel::UpdateScrollDim() {
  const WEXA_SIZE doc = ScaledTotal();
  // A page is a tenth of the scaled document and a line a tenth of a page, so both must be derived
  // again when the scale changes. An extent of 1000 gives 100 and 10; one of 50 gives 5 and,
  // through the lower limit, 1 instead of 0.
  page = {std::max<LONG>(1, doc.cx / 10), std::max<LONG>(1, doc.cy / 10)};
  line = {std::max<LONG>(1, page.cx / 10), std::max<LONG>(1, page.cy / 10)};
}

double CWEXAScaleModel::FitScale(int forMode, WEXA_SIZE c, int barWidth, int barHeight) const {
  // An empty document or window has no ratio to fit, so the present scale is kept and nothing is
  // divided by zero.
  if (total.cx <= 0 || total.cy <= 0 || c.cx <= 0 || c.cy <= 0) return scale;
  const double sw = double(c.cx) / total.cx, sh = double(c.cy) / total.cy;
  switch (forMode) {
    case WEXA_SCALE_FIT:
      return std::min(sw, sh);
    case WEXA_SCALE_WIDTH:  // a taller document keeps the vertical bar, which takes its width
      // For a document of 1000 by 2000 in a window of 500 by 400, sw is 0.5 and the height becomes
      // 1000, more than 400. With a bar 20 wide the result is (500 - 20) / 1000 = 0.48.
      return total.cy * sw > c.cy ? double(std::max(1, int(c.cx) - barWidth)) / total.cx : sw;
    case WEXA_SCALE_HEIGHT:
      return total.cx * sh > c.cx ? double(std::max(1, int(c.cy) - barHeight)) / total.cy : sh;
    default:
      return scale;
  }
}

double CWEXAScaleModel::WheelZoom(short zDelta) const {
  LONG percent = GetScale() + (zDelta > 0 ? 5 : zDelta < 0 ? -5 : 0);
  // At least 1 percent: a zero scale would show nothing and could not grow back.
  percent = std::clamp(percent, std::max<LONG>(1, GetScaleRangeMin()), std::max<LONG>(1, GetScaleRangeMax()));
  return percent / 100.0;
}

WEXA_POINT CWEXAScaleModel::ClampScroll(WEXA_POINT pos, WEXA_SIZE client) const {
  const WEXA_SIZE doc = ScaledTotal();
  // The largest position is the part of the document that does not fit. When all of it fits, the
  // inner maximum turns a negative difference into 0, so the position can only be 0.
  return {std::clamp<LONG>(pos.x, 0, std::max<LONG>(0, doc.cx - client.cx)),
          std::clamp<LONG>(pos.y, 0, std::max<LONG>(0, doc.cy - client.cy))};
}

WEXA_SIZE CWEXAScaleModel::ScrollDelta(UINT code, WEXA_POINT pos, UINT thumbPos) const {
  const WEXA_SIZE doc = ScaledTotal();
  auto delta = [thumbPos](UINT c, LONG at, LONG lineAmount, LONG pageAmount, LONG extent) -> LONG {
    switch (c) {
      case WEXA_SB_LINEUP: return -lineAmount;
      case WEXA_SB_LINEDOWN: return lineAmount;
      case WEXA_SB_PAGEUP: return -pageAmount;
      case WEXA_SB_PAGEDOWN: return pageAmount;
      case WEXA_SB_TOP: return -at;
      // This goes further than the last valid position, which is the extent less the window.
      // OnScrollBy clamps the sum, so the end is reached exactly.
      case WEXA_SB_BOTTOM: return extent - at;
      case WEXA_SB_THUMBTRACK: return LONG(thumbPos) - at;
      default: return 0;
    }
  };
  // The low byte of the code is the horizontal action and the next byte the vertical one. An axis
  // with WEXA_SB_NONE falls to the default and stays put, so thumbPos can be passed to both.
  return {delta(code & 0xFF, pos.x, line.cx, page.cx, doc.cx), delta((code >> 8) & 0xFF, pos.y, line.cy, page.cy, doc.cy)};
}

WEXA_SIZE CWEXAScaleModel::WheelScroll(short zDelta, WEXA_SIZE client) const {
  // One wheel notch of 120 is three lines, and turning it forward scrolls back: -120 * 3 / 120 =
  // -3. The wheel moves sideways when the document's height fits the window.
  const LONG steps = -LONG(zDelta) * 3 / 120;
  if (ScaledTotal().cy > client.cy) return {0, steps * line.cy};
  return {steps * line.cx, 0};
}

UINT wexaDragScrollCode(WEXA_SIZE client, WEXA_POINT pt, int inset) {
  UINT h = WEXA_SB_NONE, v = WEXA_SB_NONE;
  // Points outside the window scroll nothing. Inside, the axes are tested separately, so a corner
  // scrolls both ways at once; where the strips overlap in a narrow window, the left or top one
  // wins.
  if (pt.x >= 0 && pt.y >= 0 && pt.x < client.cx && pt.y < client.cy) {
    if (pt.x < inset) h = WEXA_SB_LINEUP;
    else if (pt.x >= client.cx - inset) h = WEXA_SB_LINEDOWN;
    if (pt.y < inset) v = WEXA_SB_LINEUP;
    else if (pt.y >= client.cy - inset) v = WEXA_SB_LINEDOWN;
  }
  return h | (v << 8);
}

// Answers whether a scroll step is due now. The first call in the strip only starts the delay,
// later steps follow at the interval, and leaving the strip starts the wait afresh.
bool CWEXADragScrollPacer::Step(DWORD now, bool inStrip) {
  if (!inStrip) {
    active_ = false;
    return false;
  }
  if (!active_) {
    active_ = true;
    next_ = now + WEXA_DRAG_SCROLL_DELAY;
    return false;
  }
  // The difference is taken first and then read as signed, so the comparison still holds when the
  // tick count wraps round to zero.
  if (LONG(now - next_) < 0) return false;
  next_ = now + WEXA_DRAG_SCROLL_INTERVAL;
  return true;
}

// ---- double-buffered window ----

CWEXADoubleBufferWnd::CWEXADoubleBufferWnd() : bkColor_(wexaData.clr[WEXA_CLR_BTNFACE]) {}

bool CWEXADoubleBufferWnd::Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID) {
  return Create(0, dwStyle, rect, pParent, nID);
}

bool CWEXADoubleBufferWnd::Create(DWORD, DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // nothing erased: the bitmap covers the whole client area
  if (!wxWindow::Create(pParent, int(nID), rect.GetPosition(), rect.GetSize(),
                        long(dwStyle) | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE, "VLWEXADoubleBufferWnd"))
    return false;
  Bind(wxEVT_PAINT, &CWEXADoubleBufferWnd::OnPaint, this);
  return true;
}

void CWEXADoubleBufferWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC window(this);
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  // A new bitmap is made for each paint and copied over in one go, so half-drawn content does not
  // show. Draw works in client coordinates starting at 0, 0.
  wxBitmap bitmap(size.x, size.y);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wexaColour(bkColor_)));
  dc.Clear();
  Draw(dc, wxRect(size));
  window.Blit(0, 0, size.x, size.y, &dc, 0, 0);
}

void CWEXADoubleBufferWnd::Draw(wxDC& dc, const wxRect& area) {
  dc.SetFont(wexaData.fontDefaultGui.IsOk() ? wexaData.fontDefaultGui : GetFont());
  DrawContent(dc, area);
}

// ---- drop target and drag-and-drop window ----

namespace {
wxDataObject* MakeDropData() {
  auto* data = new wxDataObjectComposite;
  // The composite owns the objects added to it. Files are marked as the preferred format, with
  // text as the alternative.
  data->Add(new wxFileDataObject, true);
  data->Add(new wxTextDataObject);
  return data;
}
}  // namespace

CWEXAOleDropTarget::CWEXAOleDropTarget(CWEXADragDropWindow* window) : wxDropTarget(MakeDropData()), window_(window) {}

wxDragResult CWEXAOleDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) {
  pacer_.Reset();
  return window_->OnDragEnter(*GetDataObject(), x, y, def);
}

wxDragResult CWEXAOleDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def) {
  // Scrolling comes first, so the window's own OnDragOver sees the position after any step. The
  // scroll result does not affect the drag result returned.
  OnDragScroll(x, y, DWORD(wxGetLocalTimeMillis().GetValue()));
  return window_->OnDragOver(*GetDataObject(), x, y, def);
}

void CWEXAOleDropTarget::OnLeave() {
  pacer_.Reset();
  window_->OnDragLeave();
}

bool CWEXAOleDropTarget::OnDrop(wxCoord, wxCoord) { return true; }  // the data decides, in OnData

wxDragResult CWEXAOleDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def) {
  // GetData fills the data object from the drop, so the window's handlers may read it only
  // afterwards. OnDropEx is asked first; a result of -1 means it did not handle the drop, and then
  // OnDrop decides between def and nothing.
  if (!GetData()) return wxDragNone;
  const int ex = window_->OnDropEx(*GetDataObject(), x, y, def);
  if (ex != -1) return wxDragResult(ex);
  return window_->OnDrop(*GetDataObject(), x, y) ? def : wxDragNone;
}

bool CWEXAOleDropTarget::OnDragScroll(wxCoord x, wxCoord y, DWORD now) {
  // A window that does its own drag scrolling answers with anything but
  // WEXA_DRAG_SCROLL_NOT_HANDLED. The pacer is then reset, so the delay starts from the beginning
  // if the default scrolling takes over later.
  if (window_->OnDragScroll(x, y) != WEXA_DRAG_SCROLL_NOT_HANDLED) {
    pacer_.Reset();
    return false;
  }
  const wxSize client = window_->GetClientSize();
  const UINT code = wexaDragScrollCode({client.x, client.y}, {x, y});
  if (!pacer_.Step(now, code != (WEXA_SB_NONE | WEXA_SB_NONE << 8))) return false;
  return window_->OnScroll(code, 0, TRUE) != FALSE;
}

CWEXADragDropWindow::CWEXADragDropWindow() = default;

bool CWEXADragDropWindow::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
  if (!wxWindow::Create(parent, id, pos, size, style)) return false;
  target_ = new CWEXAOleDropTarget(this);
  SetDropTarget(target_);  // the window owns and revokes it
  return true;
}

// ---- scaled scroll window ----

CWEXAScrollWindow::CWEXAScrollWindow() : bkColor_(wexaData.clr[WEXA_CLR_WINDOW]) {}

bool CWEXAScrollWindow::Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!CWEXADragDropWindow::Create(pParent, int(nID), rect.GetPosition(), rect.GetSize(),
                                   long(dwStyle) | wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE))
    return false;
  SetCursor(wexaData.cursor[WEXA_CUR_ARROW]);
  Bind(wxEVT_PAINT, &CWEXAScrollWindow::OnPaint, this);
  Bind(wxEVT_SIZE, &CWEXAScrollWindow::OnSize, this);
  Bind(wxEVT_MOUSEWHEEL, &CWEXAScrollWindow::OnWheel, this);
  for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                    wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                    wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CWEXAScrollWindow::OnScrollWin, this);
  UpdateBars();
  return true;
}

void CWEXAScrollWindow::SetScrollSizes(int, WEXA_SIZE sizeTotal, const WEXA_SIZE& sizePage, const WEXA_SIZE& sizeLine) {
  model_.total = sizeTotal;
  // Page and line are derived first, so an argument with a zero or negative side leaves usable
  // steps in place.
  model_.UpdateScrollDim();
  if (sizePage.cx > 0 && sizePage.cy > 0) model_.page = sizePage;
  if (sizeLine.cx > 0 && sizeLine.cy > 0) model_.line = sizeLine;
  ApplyMode();
  Refresh();
}

// Goes through OnScrollBy as a difference, so a target outside the document is clamped and one
// equal to the present position does nothing.
void CWEXAScrollWindow::ScrollToPosition(WEXA_POINT pt) { OnScrollBy({pt.x - scrollPos_.x, pt.y - scrollPos_.y}, TRUE); }

void CWEXAScrollWindow::SetScaleDouble(double scale) {
  model_.scale = scale;
  model_.UpdateScrollDim();
  UpdateBars();
  Refresh();
}

void CWEXAScrollWindow::SetAlignment(DWORD flags) {
  model_.align = flags;
  UpdateBars();
  Refresh();
}

void CWEXAScrollWindow::SetScaleMode(int nMode) {
  if (inModeChange_) return;
  // Changing the bars can resize the client area and send a size event in the middle of this work.
  // The flag makes OnSize, and a nested SetScaleMode, return at once.
  inModeChange_ = true;
  Freeze();  // no drawing until the mode is in place
  model_.mode = nMode;
  ApplyMode();
  Thaw();
  Refresh();
  inModeChange_ = false;
}

void CWEXAScrollWindow::ApplyMode() {
  if (model_.mode != WEXA_SCALE) {
    // Fitting to the outer size keeps the result independent of which bars happen to be showing.
    // Fitting to the client area could switch a bar on and off in turn, as each changes the space
    // the other result was based on.
    const wxSize outer = GetSize();  // the client area without scroll bars (the window has no border)
    const int barW = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
    const int barH = std::max(0, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this));
    model_.scale = model_.FitScale(model_.mode, {outer.x, outer.y}, barW, barH);
    model_.UpdateScrollDim();
  }
  UpdateBars();
}

void CWEXAScrollWindow::UpdateBars() {
  if (!GetHandle()) return;
  const wxSize client = GetClientSize();
  const WEXA_SIZE doc = model_.ScaledTotal();
  // The position is clamped before the bars are set, since a smaller scale or a larger window can
  // leave it past the end. Code that changes the scale, alignment or position calls UpdateBars so
  // that scrollPos_ and origin_ fit the model again.
  scrollPos_ = model_.ClampScroll(scrollPos_, {client.x, client.y});
  origin_ = model_.OriginFor({client.x, client.y});
  // A range within the page hides the bar.
  SetScrollbar(wxHORIZONTAL, scrollPos_.x, client.x, doc.cx > client.x ? doc.cx : 0);
  SetScrollbar(wxVERTICAL, scrollPos_.y, client.y, doc.cy > client.y ? doc.cy : 0);
}

void CWEXAScrollWindow::OnPrepareDC(wxDC& dc) {
  if (wxDynamicCast(&dc, wxPrinterDC)) {
    // On paper the scale also carries the printer's resolution over the screen's.
    const wxSize printer = dc.GetPPI(), screen = wxGetDisplayPPI();
    // A printer of 600 dots per inch and a screen of 96 give a factor of 6.25 at scale 1. The
    // return skips the device origin, so the scroll position does not shift the printed page.
    dc.SetUserScale(model_.scale * printer.x / std::max(1, screen.x), model_.scale * printer.y / std::max(1, screen.y));
    return;
  }
  dc.SetUserScale(model_.scale, model_.scale);
  // On each axis at most one of the two is not zero: there is an origin only when the document is
  // smaller than the window, and then the scroll position is clamped to 0.
  dc.SetDeviceOrigin(origin_.x - scrollPos_.x, origin_.y - scrollPos_.y);
}

void CWEXAScrollWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC window(this);
  const wxSize client = GetClientSize();
  if (client.x <= 0 || client.y <= 0) return;
  // The off-screen bitmap grows by 32 pixels beyond the client area, only when outgrown.
  if (!buffer_.IsOk() || buffer_.GetWidth() < client.x || buffer_.GetHeight() < client.y)
    buffer_ = wxBitmap(client.x + 32, client.y + 32);
  wxMemoryDC dc(buffer_);
  dc.SetBackground(wxBrush(wexaColour(bkColor_)));
  dc.Clear();
  OnPrepareDC(dc);
  OnDraw(dc);
  // Blit reads its source position and size through the mapping of the source, so the scale and
  // origin must be back to plain pixels before the copy.
  dc.SetUserScale(1, 1);
  dc.SetDeviceOrigin(0, 0);
  window.Blit(0, 0, client.x, client.y, &dc, 0, 0);
}

void CWEXAScrollWindow::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (inModeChange_) return;
  // ApplyMode can show or hide a bar, which may send another size event. The flag lets that one
  // pass without starting the work again.
  inModeChange_ = true;
  ApplyMode();
  inModeChange_ = false;
  Refresh();
}

void CWEXAScrollWindow::OnWheel(wxMouseEvent& event) {
  UINT flags = 0;
  if (event.ShiftDown()) flags |= MK_SHIFT;
  if (event.ControlDown()) flags |= MK_CONTROL;
  DoMouseWheel(flags, short(event.GetWheelRotation()), {event.GetX(), event.GetY()});
}

BOOL CWEXAScrollWindow::DoMouseWheel(UINT nFlags, short zDelta, WEXA_POINT) {
  if (nFlags & MK_SHIFT) return FALSE;
  if (nFlags & MK_CONTROL) {
    const double scale = model_.WheelZoom(zDelta);
    // A fitting mode would compute its own scale at the next resize and discard the zoom, so
    // zooming with the wheel switches to the free mode first.
    if (model_.mode != WEXA_SCALE) SetScaleMode(WEXA_SCALE);
    SetScaleDouble(scale);
    return TRUE;
  }
  const wxSize client = GetClientSize();
  OnScrollBy(model_.WheelScroll(zDelta, {client.x, client.y}), TRUE);
  return TRUE;
}

BOOL CWEXAScrollWindow::OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll) {
  return OnScrollBy(model_.ScrollDelta(nScrollCode, scrollPos_, nPos), bDoScroll);
}

// Returns TRUE if the clamped position differs from the present one. With bDoScroll FALSE nothing
// moves, so a caller can ask whether there is room to scroll.
BOOL CWEXAScrollWindow::OnScrollBy(WEXA_SIZE sizeScroll, BOOL bDoScroll) {
  const wxSize client = GetClientSize();
  const WEXA_POINT to =
      model_.ClampScroll({scrollPos_.x + sizeScroll.cx, scrollPos_.y + sizeScroll.cy}, {client.x, client.y});
  if (to == scrollPos_) return FALSE;
  if (bDoScroll) {
    scrollPos_ = to;
    UpdateBars();
    Refresh();
  }
  return TRUE;
}

void CWEXAScrollWindow::OnScrollWin(wxScrollWinEvent& event) {
  const wxEventType t = event.GetEventType();
  UINT code = WEXA_SB_NONE;
  if (t == wxEVT_SCROLLWIN_LINEUP) code = WEXA_SB_LINEUP;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) code = WEXA_SB_LINEDOWN;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) code = WEXA_SB_PAGEUP;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) code = WEXA_SB_PAGEDOWN;
  else if (t == wxEVT_SCROLLWIN_TOP) code = WEXA_SB_TOP;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) code = WEXA_SB_BOTTOM;
  else code = WEXA_SB_THUMBTRACK;
  // The axis that did not scroll gets WEXA_SB_NONE, so the position in the event counts only for
  // the bar that was used. The thumb's release is treated like tracking and settles on the final
  // position.
  const UINT full = event.GetOrientation() == wxHORIZONTAL ? (code | WEXA_SB_NONE << 8) : (WEXA_SB_NONE | code << 8);
  OnScroll(full, UINT(event.GetPosition()), TRUE);
}
