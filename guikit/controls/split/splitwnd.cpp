// Split window: pane layout, splitter dragging, focus to the current pane.
#include "wexa/splitwnd.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "wexa/bufferedwnd.h"
#include "wexa/data.h"

// Divides the client area into two panes with a draggable splitter between them. Setters, resizing
// and the end of a drag all lead to RecalcLayout, which stores the computed rectangles in layout_
// and moves the panes. During a drag only paneSize_ and a hatched tracker change; the panes follow
// in EndTracking. OnChildFocus records the current pane, which then receives focus and commands.
bool CWEXASplitWnd::Create(long style, const wxRect& rect, wxWindow* parent, UINT id) {
  if (!wxWindow::Create(parent, wxWindowID(id), rect.GetPosition(), rect.GetSize(), style | wxCLIP_CHILDREN,
                        "VLWEXASplitWnd"))
    return false;
  Bind(wxEVT_PAINT, &CWEXASplitWnd::OnPaint, this);
  Bind(wxEVT_SIZE, &CWEXASplitWnd::OnSize, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION}) Bind(t, &CWEXASplitWnd::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXASplitWnd::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &CWEXASplitWnd::OnSetFocus, this);
  Bind(wxEVT_CHILD_FOCUS, &CWEXASplitWnd::OnChildFocus, this);
  RecalcLayout();
  return true;
}

void CWEXASplitWnd::SetFlag(DWORD bit, BOOL on) {
  flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
  RecalcLayout();
}

void CWEXASplitWnd::SetSplitterXY(LONG thickness) {
  splitterSize_ = std::max<LONG>(0, thickness);
  RecalcLayout();
}

LONG CWEXASplitWnd::SetWidthHeight(LONG size) {
  paneSize_ = std::max<LONG>(0, size);
  RecalcLayout();
  // Returns the size as stored, so a request for -20 returns 0.
  return paneSize_;
}

void CWEXASplitWnd::SetFullSplitNo(LONG n) {
  fullSplitNo_ = n;
  RecalcLayout();
}

BOOL CWEXASplitWnd::SetClientWnd(DWORD index, wxWindow* wnd) {
  if (index > 1) return FALSE;
  panes_[index] = wnd;
  // A null wnd just empties the slot. The window that was there before keeps its parent and its
  // visibility.
  if (wnd && GetHandle()) {
    if (wnd->GetParent() != this) wnd->Reparent(this);
    wnd->Show();
  }
  RecalcLayout();
  return TRUE;
}

void CWEXASplitWnd::RecalcLayout() {
  // Settings made before Create are kept, and Create's own call at its end applies them.
  if (!GetHandle()) return;
  layout_ = wexaSplitLayout(flags_, splitterSize_, paneSize_, fullSplitNo_, wexaRect(wxRect(GetClientSize())));
  for (int i = 0; i < 2; ++i) {
    if (!panes_[i]) continue;
    const wxRect r = wexaWxRect(layout_.pane[i]);
    panes_[i]->SetSize(r);
    // A pane left without area is hidden and comes back once it has some. This overrides a Show or
    // Hide done elsewhere.
    panes_[i]->Show(!r.IsEmpty());
  }
  Refresh();
}

void CWEXASplitWnd::OnPaint(wxPaintEvent&) {
  // The paint DC is needed even when there is no splitter to draw, because creating it validates
  // the damaged region.
  wxPaintDC dc(this);
  if (layout_.splitter.IsRectEmpty()) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wexaColour(wexaData.clr[WEXA_CLR_BTNFACE])));
  dc.DrawRectangle(wexaWxRect(layout_.splitter));
}

void CWEXASplitWnd::OnSize(wxSizeEvent& e) {
  RecalcLayout();
  e.Skip();
}

wxRect CWEXASplitWnd::TrackerRect() const {
  wxRect r = wexaWxRect(layout_.splitter);
  if (GetVert())
    r.x += trackShift_;
  else
    r.y += trackShift_;
  return r;
}

void CWEXASplitWnd::DrawTracker() {
  wxClientDC dc(this);
  wxDCOverlay over(overlay_, &dc);
  // Restores the pixels saved under the previous hatch, so the tracker moves without leaving a
  // trail.
  over.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(64, 64, 64), wxBRUSHSTYLE_CROSSDIAG_HATCH));
  dc.DrawRectangle(TrackerRect());
}

void CWEXASplitWnd::EndTracking() {
  // tracking_ is cleared first, so a second call for the same drag does nothing. After a capture
  // loss HasCapture is false and ReleaseMouse is skipped.
  if (!tracking_) return;
  tracking_ = false;
  {
    wxClientDC dc(this);
    wxDCOverlay over(overlay_, &dc);
    over.Clear();
  }
  // The overlay may be reset only after the wxDCOverlay using it is gone, hence the inner block
  // above.
  overlay_.Reset();
  if (HasCapture()) ReleaseMouse();
  trackShift_ = 0;
  RecalcLayout();
}

void CWEXASplitWnd::OnMouse(wxMouseEvent& e) {
  // The pointer counts only inside the client area, as a confined cursor would.
  const wxSize c = GetClientSize();
  // In a client area 300 wide, x = 350 counts as 299. The inner max keeps the upper bound from
  // falling below zero when the area is empty, as std::clamp requires.
  const wxPoint p(std::clamp(e.GetX(), 0, std::max(0, c.x - 1)), std::clamp(e.GetY(), 0, std::max(0, c.y - 1)));
  const bool overSplitter = wxRect(wexaWxRect(layout_.splitter)).Contains(e.GetPosition());
  if (e.LeftDown()) {
    if (!overSplitter) {
      e.Skip();
      return;
    }
    tracking_ = true;
    last_ = p;
    trackShift_ = 0;
    CaptureMouse();
    DrawTracker();
  } else if (e.Dragging() && tracking_) {
    const int delta = GetVert() ? p.x - last_.x : p.y - last_.y;
    last_ = p;
    // layout_.splitter stays where it was until the drag ends, so the tracker needs the summed
    // shift: steps of 5 and 3 draw the hatch 8 pixels away. paneSize_ takes just the latest step
    // each time.
    trackShift_ += delta;
    paneSize_ = wexaSplitDrag(flags_, paneSize_, delta);
    DrawTracker();
  } else if (e.LeftUp() && tracking_) {
    EndTracking();
  } else if (e.Moving()) {
    SetCursor(overSplitter ? wexaData.cursor[GetVert() ? WEXA_CUR_LIB_HSPLIT : WEXA_CUR_LIB_VSPLIT] : wxNullCursor);
  }
}

void CWEXASplitWnd::OnCaptureLost(wxMouseCaptureLostEvent&) { EndTracking(); }

void CWEXASplitWnd::OnSetFocus(wxFocusEvent& e) {
  // A hidden pane is passed over, and focus then stays with this window.
  if (panes_[current_] && panes_[current_]->IsShown()) panes_[current_]->SetFocus();
  e.Skip();
}

bool CWEXASplitWnd::TryAfter(wxEvent& e) {
  // The current pane gets the event before it travels on to this window's parents.
  if (wexaRouteCommand(e, panes_[current_])) return true;
  return wxWindow::TryAfter(e);
}

// Focus may sit deep inside a pane, so the search climbs the parent chain. If it meets neither
// pane, current_ stays as it was.
void CWEXASplitWnd::OnChildFocus(wxChildFocusEvent& e) {
  // The pane that holds the focused window becomes the current one.
  for (wxWindow* w = e.GetWindow(); w && w != this; w = w->GetParent())
    for (int i = 0; i < 2; ++i)
      if (w == panes_[i]) current_ = i;
  e.Skip();
}
