// The multi-tab window and the drawing and image lists of its strips.  The
// handheld console compiles this file with advtab.cpp, bufferedwnd.cpp and
// images.cpp; the library's own look and resources are in multitab_look.cpp.
#include "wexa/multitab.h"

#include <wx/dcbuffer.h>

#include "wexa/bufferedwnd.h"
#include "wexa/images.h"
#include "wexa/wxconv.h"

namespace {
// Paints the tab strips, turns mouse and timer events into calls on them and places the page
// windows. A layout pass measures with the look's font, lays out the strips, moves the page
// windows and asks for a repaint; painting then reads the rectangles left in the items. A left
// press scrolls nothing by timer at first: a one-shot delay starts a repeating timer, which runs
// until scrolling reports no movement or the button comes up. Layout does nothing until Create has
// made the window.
constexpr int kHoverTimer = 1, kDelayTimer = 2, kRepeatTimer = 3;
// A held button waits half a second and then scrolls about ten times a second.
constexpr int kHoverMs = 40, kDelayMs = 500, kRepeatMs = 100;
constexpr int kImageGap = 3;
// Red and blue are both full, so the value reads the same with red in the low byte or in the high
// one.
const COLORREF kMagenta = 0xFF00FF;

wxColour Colour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Weighted brightness with the limit at 128: pure red gives 0.299 * 255 = 76 and counts as dark,
// pure green gives 150 and does not.
bool IsDark(COLORREF c) { return 0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c) <= 128; }
}  // namespace

// --- strips: image lists and drawing ----------------------------------------------

WEXA_SIZE CWEXATabImageList::ImageSize() const {
  int w = 0, h = 0;
  // GetSize needs an existing image, so an empty or absent list reports 0 x 0.
  if (list_ && list_->GetImageCount() > 0) list_->GetSize(0, w, h);
  return {w, h};
}

BOOL CWEXAAdvancedTab::LoadList(ImageKind kind, LPCWSTR file, LONG count) {
  wxImageList* list = LoadImageList(file, UINT(count), kMagenta);
  // A failed load leaves the list of this kind as it was.
  if (!list) return FALSE;
  images_[kind] = std::make_unique<CWEXATabImageList>(list);
  return TRUE;
}

BOOL CWEXAAdvancedTab::LoadImageList_n(LPCWSTR f, LONG n) { return LoadList(kNormal, f, n); }
BOOL CWEXAAdvancedTab::LoadImageList_h(LPCWSTR f, LONG n) { return LoadList(kHot, f, n); }
BOOL CWEXAAdvancedTab::LoadImageList_d(LPCWSTR f, LONG n) { return LoadList(kDisabled, f, n); }

void CWEXAAdvancedTab::Draw(wxDC& dc) const {
  // A strip whose parent is not a CWEXAMultiTab, or is null, is drawn with the default look.
  const auto* owner = dynamic_cast<const CWEXAMultiTab*>(parent_);
  const WexaTabLook look = owner ? owner->GetLook() : wexaDefaultTabLook();
  const bool horz = IsHorizontal();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(Colour(GetBackgroundColor())));
  dc.DrawRectangle(wexaWxRect(tabRect_));
  const wxPen outline(Colour(look.outline));
  // Counts quarter turns; the first style that matches wins.
  const LONG rotation = (style_ & WEXA_TS_ROT90) ? 1 : (style_ & WEXA_TS_ROT180) ? 2 : (style_ & WEXA_TS_ROT270) ? 3 : 0;
  for (const auto& it : items_) {
    const CWEXAAdvancedTabItem& item = *it;
    if (!(item.GetState() & WEXA_TIS_LAIDOUT)) continue;
    const wxRect r = wexaWxRect(item.GetItemRect());
    const COLORREF fill = ItemColor(item);
    dc.SetBrush(wxBrush(Colour(fill)));
    if (style_ & (WEXA_TS_RECT | WEXA_TS_ROUNDRECT))
      dc.SetPen(outline);
    else
      dc.SetPen(*wxTRANSPARENT_PEN);
    if (style_ & WEXA_TS_ROUNDRECT)
      dc.DrawRoundedRectangle(r, 3.5);
    else
      dc.DrawRectangle(r);
    if (style_ & WEXA_TS_EDGE) {
      wexaDraw3dRect(dc, r, look.shadow, look.highlight);
    }
    const COLORREF ink = IsDark(fill) ? look.captionText : look.windowText;
    if (item.IsScrollItem()) {
      // Back and forward arrows use directions 0 and 2 in a horizontal strip, 1 and 3 in a
      // vertical one.
      const bool back = item.GetID() == WEXA_TAB_PAGEBACK || item.GetID() == WEXA_TAB_STEPBACK;
      const LONG dir = horz ? (back ? 0 : 2) : (back ? 1 : 3);
      const COLORREF arrow = (item.GetState() & WEXA_TIS_DISABLED) ? look.shadow : ink;
      dc.SetPen(wxPen(Colour(arrow)));
      dc.SetBrush(wxBrush(Colour(arrow)));
      if (item.GetID() == WEXA_TAB_STEPBACK || item.GetID() == WEXA_TAB_STEPFWD)
        DrawScrollImage(dc, r, dir);
      else
        DrawScrollPageImage(dc, r, dir);
      continue;
    }
    // Content: image and caption inside the item borders.
    const wxRect in(r.x + itemBorders_.left, r.y + itemBorders_.top, r.width - itemBorders_.left - itemBorders_.right,
                    r.height - itemBorders_.top - itemBorders_.bottom);
    wxSize img(0, 0), txt(0, 0);
    IWEXATabImages* list = (style_ & WEXA_TS_IMAGES) ? GetImageList(&item) : nullptr;
    wxImageList* wl = list ? list->List() : nullptr;
    if (wl && item.GetImage() != UINT(-1) && int(item.GetImage()) < wl->GetImageCount()) {
      const WEXA_SIZE s = list->ImageSize();
      img = wxSize(s.cx, s.cy);
    } else {
      // From here a null wl means no picture: img stays 0 x 0 and the gap is dropped, so the
      // caption is placed as if alone.
      wl = nullptr;
    }
    if (ShowsCaption(item)) {
      txt = dc.GetTextExtent(wexaToWx(item.GetText()));
      // A quarter turn swaps the sides: a caption of 60 x 14 needs a box of 14 x 60.
      if (rotation == 1 || rotation == 3) txt = wxSize(txt.y, txt.x);
    }
    wxPoint ip = in.GetTopLeft(), tp = in.GetTopLeft();
    const int gap = (wl && txt.x > 0) ? kImageGap : 0;
    // The two parts follow each other along one axis and are centred on the other. With in.x at
    // 10, a picture 16 wide and the gap of 3, the default case starts the caption at 29.
    switch (style_ & WEXA_TS_IMAGEMASK) {
      case WEXA_TS_IMAGERIGHT: tp = {in.x, in.y + (in.height - txt.y) / 2}; ip = {in.x + txt.x + gap, in.y + (in.height - img.y) / 2}; break;
      case WEXA_TS_IMAGEABOVE: ip = {in.x + (in.width - img.x) / 2, in.y}; tp = {in.x + (in.width - txt.x) / 2, in.y + img.y + gap}; break;
      case WEXA_TS_IMAGEBELOW: tp = {in.x + (in.width - txt.x) / 2, in.y}; ip = {in.x + (in.width - img.x) / 2, in.y + txt.y + gap}; break;
      default: ip = {in.x, in.y + (in.height - img.y) / 2}; tp = {in.x + img.x + gap, in.y + (in.height - txt.y) / 2}; break;
    }
    if (wl) wl->Draw(int(item.GetImage()), dc, ip.x, ip.y, wxIMAGELIST_DRAW_TRANSPARENT);
    if (txt.x > 0) {
      // DrawState gets the unturned size along with the rotation, so the swap made for placing is
      // undone.
      const wxSize flat = (rotation == 1 || rotation == 3) ? wxSize(txt.y, txt.x) : txt;
      dc.SetBrush(wxBrush(Colour(fill)));
      dc.SetTextForeground(Colour(ink));
      DrawState(dc, tp, flat, item.GetText(), (item.GetState() & WEXA_TIS_DISABLED) ? WEXA_DSS_DISABLED : 0, rotation);
    }
  }
  // The description after the items.
  if ((style_ & (WEXA_TS_DESCRIPTION | WEXA_TS_ROT180)) && !description_.IsEmpty() && !items_.empty()) {
    // Finds the far edge of the laid-out items, or the strip's border if none is laid out. With
    // that edge at 200 and space_ at 2 the text starts at 206.
    LONG after = horz ? tabRect_.left + borders_.left : tabRect_.top + borders_.top;
    for (const auto& it : items_)
      if (it->GetState() & WEXA_TIS_LAIDOUT)
        after = std::max(after, horz ? it->GetItemRect().right : it->GetItemRect().bottom);
    dc.SetTextForeground(Colour(look.windowText));
    const wxRect rest = horz ? wxRect(after + space_ + 4, tabRect_.top, tabRect_.right - after - space_ - 4, tabRect_.Height())
                             : wxRect(tabRect_.left, after + space_ + 4, tabRect_.Width(), tabRect_.bottom - after - space_ - 4);
    // Items that fill the strip leave zero or negative room; otherwise the clipping keeps a long
    // text inside the strip.
    if (rest.width > 0 && rest.height > 0) {
      dc.SetClippingRegion(rest);
      dc.DrawLabel(wexaToWx(description_), rest, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
      dc.DestroyClippingRegion();
    }
  }
}

// --- the window ------------------------------------------------------------------------------------

CWEXAMultiTab::CWEXAMultiTab()
    : hover_(this, kHoverTimer), scrollDelay_(this, kDelayTimer), scrollRepeat_(this, kRepeatTimer) {}

CWEXAMultiTab::~CWEXAMultiTab() {
  // The timers stop first, so none is running once the strips are gone.
  hover_.Stop();
  scrollDelay_.Stop();
  scrollRepeat_.Stop();
  strips_.clear();  // page windows stay with their owners
  active_ = nullptr;
}

bool CWEXAMultiTab::Create(long style, const wxRect& rect, wxWindow* parent, UINT id) {
  look_ = wexaDefaultTabLook();
  // wxAutoBufferedPaintDC in OnPaint requires this style, which also prevents a separate erase
  // that would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxWindow::Create(parent, wxWindowID(id), rect.GetPosition(), rect.GetSize(),
                        style | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE, "VLWEXAMultiTab"))
    return false;
  SetCursor(look_.cursor);
  Bind(wxEVT_PAINT, &CWEXAMultiTab::OnPaint, this);
  Bind(wxEVT_SIZE, &CWEXAMultiTab::OnSize, this);
  for (auto t : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP})
    Bind(t, &CWEXAMultiTab::OnMouse, this);
  Bind(wxEVT_TIMER, &CWEXAMultiTab::OnTimer, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAMultiTab::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &CWEXAMultiTab::OnSetFocus, this);
  // Size events sent during creation came before the handler was bound, so the first layout is
  // made here.
  RecalcLayout();
  return true;
}

// Call this after Create, which puts the default look in place and would replace an earlier one.
void CWEXAMultiTab::SetLook(const WexaTabLook& look) {
  look_ = look;
  if (GetHandle()) {
    SetCursor(look_.cursor);
    RecalcLayout();
  }
}

void CWEXAMultiTab::RecalcLayout() {
  if (!GetHandle()) return;
  // Measures with the font that OnPaint selects, so the laid-out sizes fit the drawn captions.
  const CWEXAWindowMeasure measure(this, &look_.font);
  LayoutStrips(measure, wexaRect(wxRect(GetClientSize())));
  UpdateWndPos();
  Refresh(false);
}

void CWEXAMultiTab::PageShow(wxWindow* page, const WEXA_RECT& area) {
  page->SetSize(wexaWxRect(area));
  page->Show();
}

void CWEXAMultiTab::PageHide(wxWindow* page) { page->Hide(); }

// Events left unhandled here are offered to the active page first and go on along the usual chain
// only if it does not take them.
bool CWEXAMultiTab::TryAfter(wxEvent& e) {
  if (active_ && wexaRouteCommand(e, active_->GetWnd())) return true;
  return wxWindow::TryAfter(e);
}

void CWEXAMultiTab::OnItemChanged() {
  // Focus is taken here only to be passed on: OnSetFocus hands it to the visible page.
  if (GetHandle()) SetFocus();
}

void CWEXAMultiTab::OnSetFocus(wxFocusEvent& e) {
  // The focus goes on to the page shown.
  if (active_ && active_->GetWnd() && active_->GetWnd()->IsShown()) active_->GetWnd()->SetFocus();
  e.Skip();
}

void CWEXAMultiTab::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(Colour(look_.pageArea)));
  dc.Clear();
  dc.SetFont(look_.font);
  for (const auto& s : strips_)
    if (s->GetTabStyle() & WEXA_TS_SHOWN) s->Draw(dc);
}

void CWEXAMultiTab::OnSize(wxSizeEvent& e) {
  RecalcLayout();
  e.Skip();
}

int CWEXAMultiTab::MouseMove(UINT flags, const WEXA_POINT& pt) {
  const int changed = StripsMouseMove(flags, pt);
  if (changed) Refresh(false);
  return changed;
}

int CWEXAMultiTab::MouseDown(UINT flags, const WEXA_POINT& pt) {
  StripsMouseDown(flags, pt);
  RecalcLayout();
  return 1;
}

int CWEXAMultiTab::MouseUp(UINT flags, const WEXA_POINT& pt) {
  StripsMouseUp(flags, pt);
  RecalcLayout();
  return 1;
}

// A result of 0 tells OnTimer to end the repeat.
int CWEXAMultiTab::Scroll() {
  const int scrolled = StripsScroll();
  if (scrolled) RecalcLayout();
  return scrolled;
}

void CWEXAMultiTab::OnMouse(wxMouseEvent& e) {
  const WEXA_POINT pt{e.GetX(), e.GetY()};
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_MOTION) {
    MouseMove(0, pt);
    // Motion events cease once the pointer leaves the window, so this timer keeps checking until
    // no item is hot.
    if (!hover_.IsRunning()) hover_.Start(kHoverMs);
  } else if (t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_DCLICK) {
    if (!HasCapture()) CaptureMouse();
    // Updates the hot item for the press point before the press is handled.
    MouseMove(0, pt);
    MouseDown(0, pt);
    scrollDelay_.StartOnce(kDelayMs);
  } else if (t == wxEVT_LEFT_UP && HasCapture()) {
    scrollDelay_.Stop();
    scrollRepeat_.Stop();
    ReleaseMouse();
    MouseUp(0, pt);
  }
}

void CWEXAMultiTab::CheckHover() {
  // Asks for the pointer's screen position, since it may be outside the window by now.
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  MouseMove(0, {p.x, p.y});
  if (!AnyHot()) {
    hover_.Stop();
    Refresh(false);
  }
}

void CWEXAMultiTab::OnTimer(wxTimerEvent& e) {
  switch (e.GetId()) {
    case kHoverTimer:
      CheckHover();
      break;
    case kDelayTimer:
      scrollRepeat_.Start(kRepeatMs);
      break;
    case kRepeatTimer:
      if (!Scroll()) scrollRepeat_.Stop();
      break;
  }
}

// The press ends without MouseUp, so the timers must be stopped here or scrolling would go on with
// no button held.
void CWEXAMultiTab::OnCaptureLost(wxMouseCaptureLostEvent&) {
  scrollDelay_.Stop();
  scrollRepeat_.Stop();
  CheckHover();
}
