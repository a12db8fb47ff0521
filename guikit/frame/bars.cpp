// Status bar with pane ids, fix and fly bars, flat button.
#include <algorithm>
#include <vector>

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "wexa/bars.h"
#include "wexa/data.h"
#include "wexa/resources.h"

// ---- status bar ----

CWEXAStatusBar::CWEXAStatusBar(wxWindow* parent, UINT nID)
    : wxStatusBar(parent, wexaWindowId(nID), wxSTB_DEFAULT_STYLE), barId_(nID) {
  Bind(wxEVT_LEFT_DCLICK, &CWEXAStatusBar::OnDoubleClick, this);
  Bind(wxEVT_MOTION, &CWEXAStatusBar::OnMotion, this);
  // FitPanes runs first, against the new client width; Skip then lets wxStatusBar handle the size
  // event itself. The deferred call repeats the placing that ends FitPanes, because the field
  // rectangles read there can still be those of the old size.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    FitPanes();
    e.Skip();
    // The panes' places follow once the bar has taken its new size.
    CallAfter([this] { PlacePaneWindows(); });
  });
}

wxSize CWEXAStatusBar::DoGetBestSize() const {
  const wxSize base = wxStatusBar::DoGetBestSize();
  // Room for the frame's edge below the panes.
  const WEXA_SIZE s = wexaStatusBarSize({base.x, base.y}, true, wexaData.metric[WEXA_SM_CXFIXEDFRAME],
                                        wexaData.metric[WEXA_SM_CYFIXEDFRAME], wexaData.metric[WEXA_SM_CXBORDER],
                                        wexaData.metric[WEXA_SM_CYBORDER]);
  return wxSize(s.cx, s.cy);
}

// Panes are addressed by position, and ids_, tips_ and templateWidths_ are parallel arrays indexed
// by it. A null or empty list returns FALSE and leaves the current panes alone. A successful call
// clears the tips, so SetTipText has to come after it.
BOOL CWEXAStatusBar::SetIndicators(const UINT* pIDs, int nCount) {
  if (nCount < 1 || !pIDs) return FALSE;
  ids_.assign(pIDs, pIDs + nCount);
  tips_.assign(size_t(nCount), CString());
  SetFieldsCount(nCount);
  templateWidths_.assign(size_t(nCount), -1);
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  for (int i = 0; i < nCount; ++i) {
    const CString text = wexaLoadString(pIDs[i]);
    // The template width is the string's width plus 12 pixels of padding, so a 30 pixel string
    // gives 42. FitPanes adds the same 12 to the current text; the two must stay equal for the
    // comparison there to hold. Pane 0 keeps -1, which wx reads as a stretching field.
    if (i > 0) templateWidths_[size_t(i)] = dc.GetTextExtent(wexaToWx(text)).x + 12;  // the first pane stretches
    // Set directly rather than through SetPaneText, which would refit the panes at each step; one
    // FitPanes after the loop is enough.
    wxStatusBar::SetStatusText(wexaToWx(text), i);
  }
  FitPanes();
  return TRUE;
}

// Works in three stages: find what each fixed pane needs, share the room by template widths while
// pinning panes that need more than their share, then cut if the total is still too wide. For
// example, with room 300, templates 100, 200, 100 and needs 20, 180, 20, the scale is 0.75 and the
// middle pane's share of 150 is too small. It is pinned at 180, the scale becomes 120 / 200 = 0.6,
// and the result is 60, 180, 60.
void CWEXAStatusBar::FitPanes() {
  const int n = GetFieldsCount();
  // Size events can arrive before SetIndicators has filled the template widths; indexing them by
  // field number would then run past the end.
  if (templateWidths_.size() != size_t(n)) return;
  // Each fixed pane is as wide as its string; when they do not all fit, they
  // share the room by their strings' widths, each still as wide as its text.
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  std::vector<int> widths = templateWidths_, need(size_t(n), 0);
  for (int i = 1; i < n; ++i) {
    need[size_t(i)] = GetStatusText(i).empty() ? 0 : dc.GetTextExtent(GetStatusText(i)).x + 12;
    need[size_t(i)] = std::max(need[size_t(i)], MinWidth(i));
  }
  // The last pane also holds the size grip.
  if (n > 1 && HasFlag(wxSTB_SIZEGRIP) && need[size_t(n - 1)] > 0) need[size_t(n - 1)] += GetClientSize().y + 4;
  // This goes below zero on a bar narrower than 60 pixels, which is why the scale and the cut
  // below both clamp at 0.
  const long room = GetClientSize().x - 60;  // the first pane keeps a little
  // Panes whose text needs more than their share keep their text's width;
  // the others share what is left by their strings' widths.
  std::vector<bool> pinned(size_t(n), false);
  double scale = 1.0;
  // Pinning a pane takes room from the others, so the scale has to be worked out again. The loop
  // ends because a repeated pass has pinned at least one more pane and none is ever unpinned.
  for (bool changed = true; changed;) {
    changed = false;
    long left = room, total = 0;
    for (int i = 1; i < n; ++i) {
      if (pinned[size_t(i)])
        left -= need[size_t(i)];
      else
        total += templateWidths_[size_t(i)];
    }
    // The scale stays at or below 1, so spare room goes to pane 0. The test on total avoids a
    // division by zero once the fixed panes are all pinned. A text longer than its template is
    // pinned even at scale 1, which is how a pane grows past its template width.
    scale = total > left && total > 0 ? std::max(0.0, double(left) / double(total)) : 1.0;
    for (int i = 1; i < n; ++i)
      if (!pinned[size_t(i)] && need[size_t(i)] > templateWidths_[size_t(i)] * scale) changed = pinned[size_t(i)] = true;
  }
  for (int i = 1; i < n; ++i)
    widths[size_t(i)] = pinned[size_t(i)] ? need[size_t(i)] : int(templateWidths_[size_t(i)] * scale);
  // Texts wider than the whole bar are cut rather than the first pane,
  // which would otherwise get a width below nothing and vanish.
  // A pane with a window over it keeps the window's width.
  long fixed = 0, shrinkable = 0;
  std::vector<int> floor(size_t(n), 0);
  for (int i = 1; i < n; ++i) {
    // The floor is the part of a pane that may not be cut: the width its window needs, or 0
    // without a window.
    floor[size_t(i)] = std::min(widths[size_t(i)], MinWidth(i));
    fixed += widths[size_t(i)];
    shrinkable += widths[size_t(i)] - floor[size_t(i)];
  }
  if (fixed > room && shrinkable > 0) {
    // The excess is spread in proportion to what each pane can give up. With room 100, widths 90
    // and 60 and floors 0 and 40, the excess is 50 of 110 shrinkable pixels; the panes lose 41 and
    // 9 and end at 49 and 51. The limit of 1 keeps a pane from going below its floor.
    const double cut = std::min(1.0, double(fixed - std::max(0L, room)) / double(shrinkable));
    for (int i = 1; i < n; ++i)
      widths[size_t(i)] -= int((widths[size_t(i)] - floor[size_t(i)]) * cut + 0.5);
  }
  bool same = true;
  // FitPanes runs on each text change and size event, so unchanged widths are not set again.
  for (int i = 0; i < n && same; ++i) same = GetStatusWidth(i) == widths[size_t(i)];
  if (!same) SetStatusWidths(n, widths.data());
  // Needed even when the widths are unchanged, since the bar's size or the pane's window may have
  // changed.
  PlacePaneWindows();
}

// The extra 8 pixels leave a margin of about 4 on either side once PlacePaneWindows centres the
// window.
int CWEXAStatusBar::MinWidth(int pane) const {
  const auto it = paneWindows_.find(GetItemID(pane));
  return it == paneWindows_.end() || !it->second ? 0 : it->second->GetSize().x + 8;
}

// Windows are kept by pane id rather than position, so the link outlasts a new SetIndicators call.
// A second call for the same id replaces the entry; null leaves one that takes no width and is
// skipped when placing.
void CWEXAStatusBar::SetPaneWindow(UINT nID, wxWindow* window) {
  paneWindows_[nID] = window;
  FitPanes();
}

void CWEXAStatusBar::PlacePaneWindows() {
  for (const auto& [id, window] : paneWindows_) {
    if (!window) continue;
    const int index = CommandToIndex(id);
    wxRect field;
    // A window whose id is not among the current panes is hidden, and comes back when a later
    // layout finds its pane again.
    if (index < 0 || !GetFieldRect(index, field)) {
      window->Hide();
      continue;
    }
    const wxSize size = window->GetSize();
    window->Move(field.x + (field.width - size.x) / 2, field.y + (field.height - size.y) / 2);
    window->Show();
  }
}

void CWEXAStatusBar::SetTipText(int nPane, const CString& text) {
  if (nPane >= 0 && size_t(nPane) < tips_.size()) tips_[size_t(nPane)] = text;
}

// With duplicate ids the first pane wins; -1 means that no pane has the id.
int CWEXAStatusBar::CommandToIndex(UINT nID) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == nID) return int(i);
  return -1;
}

// Returns 0 for an index out of range, which OnDoubleClick treats as a pane without a command.
UINT CWEXAStatusBar::GetItemID(int i) const { return i >= 0 && size_t(i) < ids_.size() ? ids_[size_t(i)] : 0; }

void CWEXAStatusBar::SetPaneText(int i, const CString& text) {
  if (i < 0 || i >= GetFieldsCount()) return;
  SetStatusText(wexaToWx(text), i);
  // A pane never cuts its text.
  FitPanes();
}

CString CWEXAStatusBar::GetPaneText(int i) const {
  return i >= 0 && i < GetFieldsCount() ? wexaFromWx(GetStatusText(i)) : CString();
}

CString CWEXAStatusBar::GetTipText(int i) const {
  return i >= 0 && size_t(i) < tips_.size() ? tips_[size_t(i)] : CString();
}

int CWEXAStatusBar::PaneAt(const wxPoint& pt) const {
  for (int i = 0; i < GetFieldsCount(); ++i) {
    wxRect r;
    if (GetFieldRect(i, r) && r.Contains(pt)) return i;
  }
  return -1;
}

void CWEXAStatusBar::OnDoubleClick(wxMouseEvent& event) {
  const int pane = PaneAt(event.GetPosition());
  if (pane < 0 || GetItemID(pane) == 0) return;
  // A double click is sent as a menu command under the mapped wx id, so a handler bound with
  // wexaOnCommand on the parent receives it like a menu choice.
  wxCommandEvent cmd(wxEVT_MENU, wexaCommandToWx(GetItemID(pane)));
  cmd.SetEventObject(this);
  if (wxWindow* target = GetParent()) target->GetEventHandler()->ProcessEvent(cmd);
}

void CWEXAStatusBar::OnMotion(wxMouseEvent& event) {
  const int pane = PaneAt(event.GetPosition());
  const wxString tip = pane >= 0 ? wexaToWx(GetTipText(pane)) : wxString();
  // Motion events come in a stream, so the tooltip is touched only when the text differs. Outside
  // the panes the text is empty.
  if (GetToolTipText() != tip) SetToolTip(tip);
  event.Skip();
}

// ---- fix and fly bars ----

bool CWEXAControlBar::Create(wxWindow* pParent, DWORD dwStyle, UINT nID) {
  // LoadAdvBarState and SaveAdvBarState use this id for the profile, so they belong after Create.
  barId_ = nID;
  if (!wxWindow::Create(pParent, wexaWindowId(nID), wxDefaultPosition, wxDefaultSize,
                        long(dwStyle) | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE))
    return false;
  m_container.DisableSelfFocus();
  SetBackgroundColour(wexaColour(wexaData.clr[WEXA_CLR_BTNFACE]));
  Bind(wxEVT_PAINT, &CWEXAControlBar::OnPaint, this);
  Bind(wxEVT_SIZE, &CWEXAControlBar::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CWEXAControlBar::OnCaptionDown, this);
  return true;
}

wxRect CWEXAControlBar::CaptionRect() const {
  // The empty rectangle contains no point, so a bar that floats or has no title cannot start a
  // drag from its caption.
  if (!showTitle_ || IsFloat()) return {};
  return wxRect(0, 0, GetClientSize().x, wexaData.metric[WEXA_SM_CYSMCAPTION]);
}

bool CWEXAControlBar::StartDragAt(const wxPoint& pt) {
  if (!CaptionRect().Contains(pt)) return false;
  // The dock area holds the mouse: the bar itself may move to a floating
  // window during the drag.
  wxWindow* dock = GetParent();
  // The host is looked up two levels above: the bar's parent is the dock area, and that area's
  // parent must implement IWEXADockHost. Otherwise the click is passed on as an ordinary one.
  auto* host = dock ? dynamic_cast<IWEXADockHost*>(dock->GetParent()) : nullptr;
  if (!host) return false;
  host->BeginBarDrag(this, dock, ClientToScreen(pt));
  return true;
}

void CWEXAControlBar::OnCaptionDown(wxMouseEvent& event) {
  if (!StartDragAt(event.GetPosition())) event.Skip();
}

WEXA_RECT CWEXAControlBar::CalcInsideRect(WEXA_RECT rect, BOOL bHorz) const {
  return wexaBarInsideRect(rect, bHorz, IsFloat(), showTitle_, wexaData.metric[WEXA_SM_CXBORDER],
                           wexaData.metric[WEXA_SM_CYBORDER], wexaData.metric[WEXA_SM_CYSMCAPTION]);
}

void CWEXAControlBar::OnSize(wxSizeEvent& event) {
  // The hosted window fills the inside of the bar.
  const wxSize s = GetClientSize();
  const WEXA_RECT inside = CalcInsideRect({0, 0, s.x, s.y}, IsTop() || IsBottom());
  // The sizes are clamped at 0 because a bar smaller than its borders and caption gives a negative
  // inside, and wx reads -1 as a default size.
  for (wxWindow* child : GetChildren())
    child->SetSize(inside.left, inside.top, std::max(inside.Width(), 0), std::max(inside.Height(), 0));
  Refresh();
}

void CWEXAControlBar::OnPaint(wxPaintEvent&) {
  // The paint DC is created before the early return because a wx paint handler must create one
  // even when it draws nothing.
  wxPaintDC dc(this);
  if (!showTitle_ || IsFloat()) return;
  // The caption strip: the bar's title in the inactive caption colours.
  const wxRect strip = CaptionRect();
  dc.SetBrush(wxBrush(wexaColour(wexaData.clr[WEXA_CLR_INACTIVECAPTION])));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(strip);
  dc.SetTextForeground(wexaColour(wexaData.clr[WEXA_CLR_CAPTIONTEXT]));
  dc.SetFont(wexaData.fontMenu.IsOk() ? wexaData.fontMenu : GetFont());
  dc.DrawLabel(GetLabel(), strip.Deflate(3, 0), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

CWEXAFixBar::CWEXAFixBar() = default;

namespace {
// Sizes of a bar in the profile; FALSE without a profile.
template <class Model>
BOOL LoadAdvState(CWEXAProfile* app, Model& model, UINT barId) {
  if (!app) return FALSE;
  model.Load(*app, barId);
  return TRUE;
}
template <class Model>
BOOL SaveAdvState(CWEXAProfile* app, const Model& model, UINT barId) {
  if (!app) return FALSE;
  model.Save(*app, barId);
  return TRUE;
}
}  // namespace

BOOL CWEXAFixBar::LoadAdvBarState(CWEXAProfile* pApp) { return LoadAdvState(pApp, model_, barId_); }
BOOL CWEXAFixBar::SaveAdvBarState(CWEXAProfile* pApp) { return SaveAdvState(pApp, model_, barId_); }

CWEXAFlyBar::CWEXAFlyBar() {
  // These are bound before Create binds OnCaptionDown, and wx tries the latest binding first. A
  // left click therefore reaches OnLeftDown only after the caption handler has skipped it.
  Bind(wxEVT_LEFT_DOWN, &CWEXAFlyBar::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CWEXAFlyBar::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CWEXAFlyBar::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAFlyBar::OnCaptureLost, this);
}

WEXA_SIZE CWEXAFlyBar::DockClient() const {
  const wxSize s = GetParent() ? GetParent()->GetClientSize() : wxSize();
  return {s.x, s.y};
}

WEXA_SIZE CWEXAFlyBar::CalcFixedLayout(BOOL, BOOL) {
  // Docked, the bar spans its area: the frame sizes the area before it lays
  // the bars out.
  const WexaBarSide side = Side();
  return model_.CalcFixedLayout(side, side == WexaBarSide::Top || side == WexaBarSide::Bottom, DockClient());
}

WEXA_SIZE CWEXAFlyBar::CalcDynamicLayout(int nLength, DWORD dwMode) {
  return model_.CalcDynamicLayout(nLength, dwMode, Side(), DockClient());
}

BOOL CWEXAFlyBar::LoadAdvBarState(CWEXAProfile* pApp) { return LoadAdvState(pApp, model_, barId_); }
BOOL CWEXAFlyBar::SaveAdvBarState(CWEXAProfile* pApp) { return SaveAdvState(pApp, model_, barId_); }

wxRect CWEXAFlyBar::Splitter() const {
  const wxSize s = GetClientSize();
  const WEXA_RECT r = CWEXAFlyBarModel::SplitterRect(Side(), {s.x, s.y}, wexaData.splitterWidth);
  return wxRect(r.left, r.top, r.Width(), r.Height());
}

void CWEXAFlyBar::OnLeftDown(wxMouseEvent& event) {
  if (IsFloat() || !Splitter().Contains(event.GetPosition())) {
    event.Skip();
    return;
  }
  model_.tracking = TRUE;
  // Kept in screen coordinates: the bar is resized during the drag, so client coordinates would
  // shift under a still mouse.
  last_ = ClientToScreen(event.GetPosition());
  CaptureMouse();
}

void CWEXAFlyBar::OnMotion(wxMouseEvent& event) {
  if (!model_.tracking) {
    // Over the splitter: the library's resize cursor for the bar's side.
    const bool over = !IsFloat() && Splitter().Contains(event.GetPosition());
    const bool columns = IsLeft() || IsRight();
    SetCursor(over ? wexaData.cursor[columns ? WEXA_CUR_LIB_HSPLIT : WEXA_CUR_LIB_VSPLIT] : wxNullCursor);
    event.Skip();
    return;
  }
  const wxPoint now = ClientToScreen(event.GetPosition());
  wxWindow* frame = wxGetTopLevelParent(this);
  const wxSize fc = frame ? frame->GetClientSize() : wxSize();
  // GTK 3 cannot draw an inverted tracker on the screen: the layout follows
  // the drag instead.
  if (model_.Track(Side(), now.x - last_.x, now.y - last_.y, {fc.x, fc.y})) {
    // The reference point moves only when Track accepts the step, so refused movement adds up. If
    // a drag from 100 is refused at 103, the next event at 110 offers 10 rather than 7.
    last_ = now;
    if (auto* f = dynamic_cast<CWEXAFrameWnd*>(frame)) f->RecalcLayoutNow();
  }
}

void CWEXAFlyBar::EndTracking() {
  model_.tracking = FALSE;
  if (auto* f = dynamic_cast<CWEXAFrameWnd*>(wxGetTopLevelParent(this))) f->RecalcLayout(TRUE);
}

void CWEXAFlyBar::OnLeftUp(wxMouseEvent& event) {
  if (!model_.tracking) {
    event.Skip();
    return;
  }
  // Releasing a mouse that is not captured is an error in wx, hence the test.
  if (HasCapture()) ReleaseMouse();
  EndTracking();
}

// wx requires a window that captures the mouse to handle this event. The capture is already gone,
// so only the tracking is ended.
void CWEXAFlyBar::OnCaptureLost(wxMouseCaptureLostEvent&) { EndTracking(); }

// ---- flat button ----

CWEXAFlatButton::CWEXAFlatButton() : timer_(this) {}

bool CWEXAFlatButton::Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID) {
  id_ = nID;
  if (!wxWindow::Create(pParent, wexaWindowId(nID), rect.GetPosition(), rect.GetSize(), long(dwStyle)))
    return false;
  Bind(wxEVT_LEFT_DOWN, &CWEXAFlatButton::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CWEXAFlatButton::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CWEXAFlatButton::OnLeftUp, this);
  Bind(wxEVT_TIMER, &CWEXAFlatButton::OnTimer, this);
  Bind(wxEVT_PAINT, &CWEXAFlatButton::OnPaint, this);
  // Losing the capture forgets the press and sends no command.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { state_.pressed = FALSE; });
  return true;
}

bool CWEXAFlatButton::CursorInside() const {
  // The position is read from the system because a timer event carries none.
  return GetClientRect().Contains(ScreenToClient(wxGetMousePosition()));
}

// The state object decides and this method carries out its decision. The capture is released
// before the command is sent, so a handler that opens a window does not run with the mouse still
// held by the button.
void CWEXAFlatButton::Apply(const CWEXAFlatButtonState::Effect& e) {
  if (e.capture && !HasCapture()) CaptureMouse();
  if (e.release && HasCapture()) ReleaseMouse();
  if (e.startTimer) timer_.Start(CWEXAFlatButtonState::kHoverMs);
  if (e.stopTimer) timer_.Stop();
  if (e.command) {
    wxCommandEvent cmd(wxEVT_BUTTON, int(id_));
    cmd.SetEventObject(this);
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(cmd);
  }
  if (e.redraw) Refresh();
}

void CWEXAFlatButton::OnLeftDown(wxMouseEvent& event) {
  Apply(state_.ButtonDown(GetClientRect().Contains(event.GetPosition())));
}

void CWEXAFlatButton::OnMotion(wxMouseEvent&) {
  const auto e = state_.MouseMove();
  Apply(e);
  if (e.startTimer) Apply(state_.Timer(CursorInside()));  // checked at once
}

// The timer keeps repeating until an effect stops it, so a cursor that has left is noticed without
// a leave event.
void CWEXAFlatButton::OnTimer(wxTimerEvent&) { Apply(state_.Timer(CursorInside())); }

void CWEXAFlatButton::OnLeftUp(wxMouseEvent& event) {
  Apply(state_.ButtonUp(GetClientRect().Contains(event.GetPosition())));
}

void CWEXAFlatButton::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);  // validates the area; the button draws nothing itself
}
