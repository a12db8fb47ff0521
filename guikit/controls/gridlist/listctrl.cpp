// The grid list window: painting, scroll bars, keys, mouse and the pop-up mode.
#include "wexa/listctrl.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/popupwin.h>

#include "wexa/data.h"
#include "wexa/images.h"
#include "wexa/profile.h"

namespace {
// Milliseconds between auto-scroll ticks. One tick moves at most one row and one column, so a drag
// held outside the window scrolls about ten records a second.
constexpr int kAutoScrollMs = 100;

// One menu line plus four border widths. A metric that is zero or negative gives way to 19 or 1,
// so an unfilled table yields 19 + 4 * 1 = 23 pixels.
LONG DefaultTitleHeight() {
  const int menu = wexaData.metric[WEXA_SM_CYMENU] > 0 ? wexaData.metric[WEXA_SM_CYMENU] : 19;
  const int border = wexaData.metric[WEXA_SM_CXBORDER] > 0 ? wexaData.metric[WEXA_SM_CXBORDER] : 1;
  return menu + 4 * border;
}

// Reads the colour table at each call, so a changed table shows at the next paint.
wxColour Sys(WexaColor c) { return wexaColour(wexaData.clr[c]); }

// Nested loops of open pop-up grids, innermost last.
wxGUIEventLoop* g_popupLoop = nullptr;
}  // namespace

// No window exists yet. Rows and columns may be added at this stage, but pages and scroll bars are
// worked out when Create calls SetWindow.
CWEXAListControl::CWEXAListControl() : CWEXAListModel(DefaultTitleHeight()), autoScroll_(this) {
  // A table entry of 0 counts as not filled in and gives white.
  SetBkColor(wexaData.clr[WEXA_CLR_WINDOW] ? wexaData.clr[WEXA_CLR_WINDOW] : 0xFFFFFF);
}

CWEXAListControl::~CWEXAListControl() {
  autoScroll_.Stop();
  // Tells the model that the window is gone, so later calls to PageEnd and UpdateBar return early
  // instead of asking for scroll bars or repaints.
  SetWindow(false, 0, 0);
  // The pop-up frame goes at idle time, after this window has left it.
  if (popupWin_ && wxTheApp) wxTheApp->ScheduleForDestruction(popupWin_);
}

bool CWEXAListControl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
  // wxWANTS_CHARS makes arrow keys and Enter reach OnKeyDown even inside a dialog, which would
  // otherwise use them for its own navigation.
  if (!CWEXADoubleBufferWnd::Create(DWORD(style | wxHSCROLL | wxVSCROLL | wxWANTS_CHARS), wxRect(pos, size), parent,
                                    UINT(id)))
    return false;
  SetName("VLWEXAListControl");
  // The handlers are bound after the window exists, so size events sent during creation miss
  // OnSize. The client size is therefore passed to the model by hand at the end.
  Bind(wxEVT_SIZE, &CWEXAListControl::OnSize, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CWEXAListControl::OnScroll, this);
  Bind(wxEVT_KEY_DOWN, &CWEXAListControl::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &CWEXAListControl::OnKeyUp, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION})
    Bind(t, &CWEXAListControl::OnMouse, this);
  Bind(wxEVT_TIMER, &CWEXAListControl::OnTimer, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAListControl::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &CWEXAListControl::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CWEXAListControl::OnFocus, this);
  const wxSize c = wxWindow::GetClientSize();
  // First layout: records added before Create get their page and scroll bars here.
  SetWindow(true, c.x, c.y);
  return true;
}

// --- window work the model asks for -----------------------------------------------

void CWEXAListControl::WndInvalidate() {
  // The model also calls this while no window exists, and then it does nothing. The repaint is
  // asked for without erasing the background.
  if (GetHandle()) Refresh(false);
}

// Turns the model's inclusive pixel range into the length the toolkit expects: ten rows of 30
// pixels come as min 0, max 299 and give a range of 300. When max is not above min, as in an empty
// list with max -1, range and page become 0, which hides the bar.
void CWEXAListControl::WndScrollBar(bool vertical) {
  if (!GetHandle()) return;
  const WexaScrollInfo& s = vertical ? GetVScrollInfo() : GetHScrollInfo();
  const int range = s.max > s.min ? s.max - s.min + 1 : 0;
  SetScrollbar(vertical ? wxVERTICAL : wxHORIZONTAL, s.pos, range ? s.page : 0, range);
}

// The HasCapture tests keep captures and releases in pairs. The toolkit asserts when a window
// releases a mouse it does not hold.
void CWEXAListControl::WndCapture(bool on) {
  if (on && !HasCapture()) CaptureMouse();
  if (!on && HasCapture()) ReleaseMouse();
}

// Starting a running timer restarts its interval, so repeated calls push the next tick back.
void CWEXAListControl::WndAutoScrollTimer(bool on) {
  if (on)
    autoScroll_.Start(kAutoScrollMs);
  else
    autoScroll_.Stop();
}

// The first result wins; later calls are ignored until Popup runs again. popupDone_ is set before
// the loop is asked to exit, so a result that arrives before the loop runs still makes Popup skip
// it.
void CWEXAListControl::WndEndPopup(int result) {
  if (!popupWin_ || popupDone_) return;
  popupResult_ = result;
  popupDone_ = true;
  if (g_popupLoop) g_popupLoop->Exit(result);
}

// --- pop-up mode ------------------------------------------------------------------------

int CWEXAListControl::Popup(const wxRect& rect, wxWindow* parent, UINT id) {
  if (GetHandle()) return 2;
  auto* frame = new wxPopupWindow(parent, wxBORDER_SIMPLE);
  frame->SetSize(rect);
  if (!Create(frame, wxWindowID(id), wxPoint(0, 0), frame->GetClientSize())) {
    // popupWin_ is not set yet, so the destructor would not clean up this frame.
    frame->Destroy();
    return 2;
  }
  // The state is reset before the frame is shown, because focus or capture changes can already end
  // the pop-up. Starting from 2 means that a loop left in any other way counts as a cancel.
  popupWin_ = frame;
  popupDone_ = false;
  popupResult_ = 2;
  SetPopupMode(true);
  frame->Show();
  SetFocus();
  // With the mouse captured, a click outside the frame still arrives at ButtonUp, which compares
  // it with the client area and cancels.
  CaptureMouse();
  wxGUIEventLoop loop;
  // The enclosing loop is kept on this call's stack, so a pop-up opened from within a pop-up puts
  // it back when it closes.
  wxGUIEventLoop* outer = g_popupLoop;
  g_popupLoop = &loop;
  // Running the loop after the result is in would wait for an exit request that has already been
  // made.
  if (!popupDone_) loop.Run();
  g_popupLoop = outer;
  // The capture may have been lost while the loop ran, hence the test.
  if (HasCapture()) ReleaseMouse();
  autoScroll_.Stop();
  frame->Hide();
  SetPopupMode(false);
  return popupResult_;
}

// --- events ----------------------------------------------------------------------------------

void CWEXAListControl::OnSize(wxSizeEvent& e) {
  // The client size leaves out the scroll bars, whereas the event carries the size of the whole
  // window.
  const wxSize c = wxWindow::GetClientSize();
  Resized(c.x, c.y);
  e.Skip();
}

// Translates toolkit scroll events into the codes that Scroll switches on. The position matters
// just for the two thumb codes; an unmatched event stays WEXA_SB_ENDSCROLL, which Scroll ignores.
void CWEXAListControl::OnScroll(wxScrollWinEvent& e) {
  const wxEventType t = e.GetEventType();
  UINT code = WEXA_SB_ENDSCROLL;
  if (t == wxEVT_SCROLLWIN_TOP) code = WEXA_SB_TOP;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) code = WEXA_SB_BOTTOM;
  else if (t == wxEVT_SCROLLWIN_LINEUP) code = WEXA_SB_LINEUP;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) code = WEXA_SB_LINEDOWN;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) code = WEXA_SB_PAGEUP;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) code = WEXA_SB_PAGEDOWN;
  else if (t == wxEVT_SCROLLWIN_THUMBTRACK) code = WEXA_SB_THUMBTRACK;
  else if (t == wxEVT_SCROLLWIN_THUMBRELEASE) code = WEXA_SB_THUMBPOSITION;
  if (e.GetOrientation() == wxVERTICAL)
    VScroll(code, e.GetPosition());
  else
    HScroll(code, e.GetPosition());
}

void CWEXAListControl::OnKeyDown(wxKeyEvent& e) {
  if (!IsEnabled()) return;
  const UINT key = wexaVirtualKey(e.GetKeyCode());
  // Tab and keys with code 0 pass on to default handling, so Tab can still move the focus. Keys
  // given to the model are consumed.
  if (key == 0 || key == WEXA_VK_TAB) {
    e.Skip();
    return;
  }
  KeyDown(key);
}

void CWEXAListControl::OnKeyUp(wxKeyEvent& e) {
  // Runs even when the window is disabled, unlike OnKeyDown. Otherwise a Shift released in that
  // state would stay set in the model.
  KeyUp(wexaVirtualKey(e.GetKeyCode()));
  e.Skip();
}

void CWEXAListControl::OnMouse(wxMouseEvent& e) {
  const WEXA_POINT pt{e.GetX(), e.GetY()};
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_LEFT_DOWN) {
    if (!HasFocus()) SetFocus();
    ButtonDown(pt, e.ControlDown(), e.ShiftDown());
  } else if (t == wxEVT_LEFT_UP) {
    ButtonUp(pt);
  } else if (t == wxEVT_LEFT_DCLICK) {
    // The toolkit sends the second press of a double click as this event in place of another
    // LEFT_DOWN, so the model sees one ButtonDown but two ButtonUp calls.
    DoubleClick(pt, e.ControlDown(), e.ShiftDown());
  } else {
    MouseMove(pt, e.LeftIsDown());
    // While a separator is dragged the zone is -1 and the cursor stays as it is, even when the
    // pointer runs ahead of the edge. Zone 0 restores the default cursor.
    const int zone = IsResizing() ? -1 : SeparatorAt(pt);
    if (zone == 1)
      SetCursor(wexaData.cursor[WEXA_CUR_LIB_VSPLIT]);
    else if (zone == 2)
      SetCursor(wexaData.cursor[WEXA_CUR_LIB_HSPLIT]);
    else if (zone == 0)
      SetCursor(wxNullCursor);
  }
}

void CWEXAListControl::OnTimer(wxTimerEvent&) {
  // A pointer resting outside the window sends no motion events, so its position is read here.
  // Left of or above the client area the coordinates are negative, which AutoScrollTick relies on.
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  AutoScrollTick({p.x, p.y});
}

void CWEXAListControl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The model's CaptureLost does not stop the timer, so it is stopped here. Capture is already
  // gone and must not be released again.
  autoScroll_.Stop();
  CaptureLost();
}

void CWEXAListControl::OnFocus(wxFocusEvent& e) {
  // Cells are drawn with a focus argument, so gaining and losing focus both need a repaint.
  Refresh(false);
  e.Skip();
}

// --- painting -----------------------------------------------------------------------------------

void CWEXAListControl::DrawTitles(wxDC& dc, bool rows) {
  const LONG count = rows ? GetRowCount() : GetColCount();
  const LONG first = rows ? GetTop_() : GetLeft_();
  const LONG end = rows ? GetBottom_() : GetRight_();
  dc.SetTextForeground(Sys(WEXA_CLR_BTNTEXT));
  // The page end is also checked against the count, so a page end beyond the list reads no absent
  // record.
  for (LONG i = first; i < end && i < count; ++i) {
    const LONG style = rows ? GetRowStyle(i) : GetColStyle(i);
    if (!(style & WEXA_LHS_VISIBLE)) continue;
    const LONG size = rows ? GetRowHeight(i) : GetColWidth(i);
    const wxRect cell = rows ? wxRect(0, RowEdge(i), GetRowWidth(), size) : wxRect(ColEdge(i), 0, size, GetColHeight());
    const wxRect text = cell.Deflate(GetMarginX(), GetMarginY());
    // A title with none of the three alignment bits keeps -1: its text is left out, but its frame
    // is still drawn. If several bits are set, left wins over right and right over centre.
    int align = -1;
    if (style & WEXA_LHS_LEFT) align = wxALIGN_LEFT;
    else if (style & WEXA_LHS_RIGHT) align = wxALIGN_RIGHT;
    else if (style & WEXA_LHS_CENTER) align = wxALIGN_CENTER_HORIZONTAL;
    if (align >= 0) {
      dc.SetClippingRegion(text);
      dc.DrawLabel(wexaToWx(rows ? GetRowText(i) : GetColText(i)), text, align | wxALIGN_CENTER_VERTICAL);
      dc.DestroyClippingRegion();
    }
    // Raised frame.
    wexaDraw3dRect(dc, cell, wexaData.clr[WEXA_CLR_BTNHIGHLIGHT], wexaData.clr[WEXA_CLR_BTNSHADOW]);
  }
}

// Paints in layers: title bands, titles, cells, then grid lines over the cells. rw and ch are 0
// when a title band is switched off or has no records, and the cells then start at the window
// edge.
void CWEXAListControl::DrawContent(wxDC& dc, const wxRect& area) {
  const LONG rw = GetRowWidth(), ch = GetColHeight();
  dc.SetFont(GetFont());
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(Sys(WEXA_CLR_BTNFACE)));
  if (rw > 0) dc.DrawRectangle(0, 0, rw, area.height);
  if (ch > 0) dc.DrawRectangle(0, 0, area.width, ch);
  if (IsControlStyle(WEXA_LCS_ROWTITLES) && rw > 0) {
    dc.SetClippingRegion(0, ch, rw, area.height - ch);
    DrawTitles(dc, true);
    dc.DestroyClippingRegion();
  }
  if (IsControlStyle(WEXA_LCS_COLTITLES) && ch > 0) {
    dc.SetClippingRegion(rw, 0, area.width - rw, ch);
    DrawTitles(dc, false);
    dc.DestroyClippingRegion();
  }
  // Cells.
  const int focused = HasFocus() ? 1 : 0;
  // In pixel scrolling the first row can begin above ch; the clip is there to cut the part that
  // would reach into the titles. The max calls cover a window smaller than its title bands.
  dc.SetClippingRegion(rw, ch, std::max(0, area.width - rw), std::max(0, area.height - ch));
  for (LONG r = GetTop_(); r < GetBottom_() && r < GetRowCount(); ++r) {
    if (!IsRowStyle(r, WEXA_LHS_VISIBLE)) continue;
    for (LONG c = GetLeft_(); c < GetRight_() && c < GetColCount(); ++c) {
      if (!IsColStyle(c, WEXA_LHS_VISIBLE)) continue;
      // Right and bottom are exclusive: a row of height 20 whose edge is 23 gets top 23 and bottom
      // 43.
      const WEXA_RECT cell{ColEdge(c), RowEdge(r), ColEdge(c) + GetColWidth(c), RowEdge(r) + GetRowHeight(r)};
      OnDrawItem(dc, cell, r, c, focused, 0, 0);
    }
  }
  // Grid lines.
  dc.SetPen(wxPen(Sys(IsEnabled() ? WEXA_CLR_BTNFACE : WEXA_CLR_BTNSHADOW)));
  if (IsControlStyle(WEXA_LCS_HGRID))
    for (LONG r = GetTop_(); r < GetBottom_() && r < GetRowCount(); ++r)
      if (IsRowStyle(r, WEXA_LHS_VISIBLE)) {
        // The line takes the last pixel row of the record itself: edge 23 and height 20 give y 42,
        // and the next row starts at 43.
        const LONG y = RowEdge(r) + GetRowHeight(r) - 1;
        dc.DrawLine(rw, y, area.width, y);
      }
  if (IsControlStyle(WEXA_LCS_VGRID))
    for (LONG c = GetLeft_(); c < GetRight_() && c < GetColCount(); ++c)
      if (IsColStyle(c, WEXA_LHS_VISIBLE)) {
        const LONG x = ColEdge(c) + GetColWidth(c) - 1;
        dc.DrawLine(x, ch, x, area.height);
      }
  dc.DestroyClippingRegion();
}
