// The colour chooser's windows: the grid, the in-place edit and the combo.
#include "wexa/colourpicker.h"

#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "extras_internal.h"
#include "wexa/images.h"
#include "wexa/data.h"
#include "wexa/profile.h"

namespace {
// Lets the user choose a colour from a grid, from the system colour dialog or by typing, and hands
// the choice to the window that hosts it. The grid and the edit report through SendCommand, with
// kOk or kCancel as the command id, and the combo listens for both. On kOk the combo reads the
// colour from the grid or parses the edit's text, closes what is open, then sends its own notice
// to its parent. The grid sits in a popup owned by the combo and holds the mouse while shown, so
// hiding it goes through ShowHidePlace, which ends the capture first.
constexpr int kOk = 1, kCancel = 2;

// Sends a result as a command (the code as id) to `target`.
void SendCommand(wxWindow* from, wxWindow* target, int code) {
  if (!target) return;
  wxCommandEvent ev(wxEVT_BUTTON, code);
  ev.SetEventObject(from);
  // ProcessEvent runs the handlers before it returns, so the sender may already be hidden when
  // SendCommand comes back. Senders set their own state first and do nothing after it that relies
  // on being open.
  target->GetEventHandler()->ProcessEvent(ev);
}

bool MouseInside(const wxWindow* w) {
  // Both sides are in screen coordinates, so the test works from a timer tick, when there is no
  // mouse event to take a position from.
  return wxRect(w->GetScreenPosition(), w->GetSize()).Contains(wxGetMousePosition());
}

void DrawRaised(wxDC& dc, const WEXA_RECT& r) {
  wexaDraw3dRect(dc, wexaWxRect(r), wexaData.clr[WEXA_CLR_BTNHIGHLIGHT], wexaData.clr[WEXA_CLR_3DDKSHADOW]);
  wexaDraw3dRect(dc, wexaWxRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}), wexaData.clr[WEXA_CLR_3DLIGHT],
                       wexaData.clr[WEXA_CLR_BTNSHADOW]);
}
}  // namespace

// ---- the grid ----

CWEXAColourPlace::CWEXAColourPlace() : table_(wexaDefaultColourTable()), timer_(this, 1) {
  // The navigation state keeps its own row and column counts, which must match table_: hotRow and
  // hotCol index the table's arrays. SetColourTable replaces both together for the same reason.
  nav_.rows = table_.rows;
  nav_.cols = table_.cols;
}

CWEXAColourPlace::~CWEXAColourPlace() { timer_.Stop(); }

WexaColourPlaceGeometry CWEXAColourPlace::Geometry() const {
  WexaColourPlaceGeometry g;
  // The metrics are read from the library data on each call and nothing is cached, so drawing, hit
  // testing and sizing follow a change in them together.
  g.m = WexaColourMetrics::FromData();
  g.rows = table_.rows;
  g.cols = table_.cols;
  return g;
}

bool CWEXAColourPlace::Create(wxWindow* parent, UINT nID, const wxPoint& pos) {
  // The caller gives only a position. The size comes from the rows and columns of the current
  // table, so a table set before Create is taken into account here.
  const WEXA_SIZE s = Geometry().ClientSize();
  if (!CWEXADoubleBufferWnd::Create(wxWANTS_CHARS, wxRect(pos, wxSize(s.cx, s.cy)), parent, nID)) return false;
  Bind(wxEVT_MOTION, &CWEXAColourPlace::OnMotion, this);
  // A second press soon after the first is a press too (the toolkit reports
  // it as a double click).
  Bind(wxEVT_LEFT_DOWN, &CWEXAColourPlace::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CWEXAColourPlace::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CWEXAColourPlace::OnLeftUp, this);
  Bind(wxEVT_KEY_DOWN, &CWEXAColourPlace::OnKeyDown, this);
  Bind(wxEVT_TIMER, &CWEXAColourPlace::OnTimer, this, 1);
  // wxWidgets requires a window that captures the mouse to handle losing it; the combo captures
  // the mouse for this grid.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAColourPlace::OnCaptureLost, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &CWEXAColourPlace::OnSysColour, this);
  UpdateText();
  return true;
}

COLORREF CWEXAColourPlace::GetColour(int row, int col) const {
  // A cell outside the table gives 0, which is also the value of black, so the result alone does
  // not tell the two apart. Cells are stored row by row: with 8 columns, row 2 and column 3 is
  // entry 2 * 8 + 3 = 19.
  if (row < 0 || col < 0 || row >= table_.rows || col >= table_.cols) return 0;
  return table_.colours[row * table_.cols + col];
}

CString CWEXAColourPlace::GetColourText(int row, int col) const {
  if (row < 0 || col < 0 || row >= table_.rows || col >= table_.cols) return CString();
  return CString(table_.names[row * table_.cols + col]);
}

// The type of the parent decides this, and with it where Send delivers results: a grid in a popup
// reports to popupParent_, any other to its parent.
BOOL CWEXAColourPlace::IsPopup() const { return dynamic_cast<wxPopupWindow*>(GetParent()) != nullptr; }

void CWEXAColourPlace::SetColour(COLORREF c) {
  colour_ = c;
  Refresh(false);
}

void CWEXAColourPlace::SetColourTable(int rows, int cols, const COLORREF* colours, const WCHAR* const* names) {
  table_ = {rows, cols, colours, names};
  nav_ = CWEXAColourPlaceNav{rows, cols};
  // Before Create there is no window to resize, and Create measures the new table itself. The grid
  // resizes only itself here; a popup around it has to be fitted by its owner, as the combo's
  // SetColourTable does.
  if (GetHandle()) {
    const WEXA_SIZE s = Geometry().ClientSize();
    SetClientSize(s.cx, s.cy);
    UpdateText();
  }
}

void CWEXAColourPlace::GetPlaceRect(WEXA_RECT& rect) const {
  const WEXA_SIZE s = Geometry().ClientSize();
  rect = {0, 0, s.cx, s.cy};
}

void CWEXAColourPlace::UpdateText() {
  tips_.clear();
  // The table must hold a name for each of its rows * cols cells, since the tips share the index
  // of the colours.
  for (int i = 0; i < table_.Count(); ++i) tips_.push_back(CString(table_.names[i]));
  // wx keeps one tip per window: it follows the hot cell.
  UnsetToolTip();
  if (nav_.HasHotCell()) SetToolTip(wexaToWx(tips_[size_t(nav_.hotRow * table_.cols + nav_.hotCol)]));
  Refresh(false);
}

CString CWEXAColourPlace::GetToolText(int tool) const {
  // Tool numbers start at 1, so tool 1 is tips_[0]. Zero, negative and too large numbers give an
  // empty string.
  return tool >= 1 && tool <= int(tips_.size()) ? tips_[size_t(tool - 1)] : CString();
}

void CWEXAColourPlace::Draw(wxDC& dc, const wxRect& rect, LONG, UINT) {
  const WexaColourPlaceGeometry g = Geometry();
  wexaExtrasFillRect(dc, wexaRect(rect), wexaData.clr[WEXA_CLR_BTNFACE]);
  for (int r = 0; r < table_.rows; ++r)
    for (int c = 0; c < table_.cols; ++c) {
      const COLORREF colour = table_.colours[r * table_.cols + c];
      const bool hot = !nav_.customHot && r == nav_.hotRow && c == nav_.hotCol;
      // The raised frame goes down before the swatch, which is then painted over it. The chosen
      // cell is found by its colour and not by position, so a colour that occurs twice in the
      // table is raised in both places.
      if (hot || colour == colour_) DrawRaised(dc, g.CellRect(r, c));
      wexaExtrasFillRect(dc, g.SwatchRect(r, c), colour, wexaData.clr[WEXA_CLR_BTNSHADOW]);
    }
  const WEXA_RECT custom = g.CustomRect();
  if (nav_.customHot)
    DrawRaised(dc, custom);
  else
    wexaDraw3dRect(dc, wexaWxRect(custom), wexaData.clr[WEXA_CLR_BTNHIGHLIGHT], wexaData.clr[WEXA_CLR_BTNSHADOW]);
  dc.SetTextForeground(wexaColour(wexaData.clr[WEXA_CLR_BTNTEXT]));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawLabel("Custom color", wexaWxRect(custom), wxALIGN_CENTER);
}

void CWEXAColourPlace::UpdatePos(UINT flags, const WEXA_POINT& pt) {
  bool newCell = false;
  // Track moves the hot cell and tells whether anything changed, so moving within one cell causes
  // no repaint and no new tip.
  if (!nav_.Track(Geometry(), pt, newCell)) return;
  if (newCell) {
    // With the button held, the choice follows the pointer from cell to cell, so colour_ changes
    // before the release and before any result is sent.
    if (flags & MK_LBUTTON) colour_ = GetColour(nav_.hotRow, nav_.hotCol);
    SetToolTip(wexaToWx(GetColourText(nav_.hotRow, nav_.hotCol)));
  }
  Refresh(false);
}

void CWEXAColourPlace::Apply(WexaColourPick pick) {
  switch (pick) {
    case WexaColourPick::Nothing: break;
    // The dialog is modal, so the result goes out only after it has closed, with colour_ already
    // updated if the user accepted.
    case WexaColourPick::Custom: Send(RunCustomDialog()); break;
    case WexaColourPick::Cell:
      colour_ = GetColour(nav_.hotRow, nav_.hotCol);
      Send(kOk);
      break;
    // Ok sends colour_ as it stands, whereas Cell first copies the hot cell's colour into it.
    case WexaColourPick::Ok: Send(kOk); break;
    case WexaColourPick::Cancel: Send(kCancel); break;
  }
}

void CWEXAColourPlace::Send(int code) { SendCommand(this, IsPopup() ? popupParent_ : GetParent(), code); }

int CWEXAColourPlace::RunCustomDialog() {
  wxColourData data;
  data.SetChooseFull(true);
  data.SetColour(wexaColour(colour_));
  wxColourDialog dlg(wxGetTopLevelParent(this), &data);
  // colour_ is written only after wxID_OK, so leaving the dialog any other way keeps the earlier
  // colour and reports a cancel.
  if (dlg.ShowModal() != wxID_OK) return kCancel;
  colour_ = wexaColorRef(dlg.GetColourData().GetColour());
  return kOk;
}

void CWEXAColourPlace::EndCapture() {
  // ReleaseMouse may be called only by the window that has the capture, so the test lets
  // EndCapture be called at any time, also after the capture was lost.
  if (HasCapture()) ReleaseMouse();
  nav_.buttonDown = 0;
}

void CWEXAColourPlace::OnMotion(wxMouseEvent& event) {
  UpdatePos(event.LeftIsDown() ? MK_LBUTTON : 0, {event.GetX(), event.GetY()});
  // The timer stands in for a leave event and is started only when idle. Restarting it on each
  // motion would keep pushing the next tick away.
  if (!timer_.IsRunning()) timer_.Start(40);
}

void CWEXAColourPlace::OnTimer(wxTimerEvent&) {
  // While the pointer is inside, the timer keeps ticking. The first tick outside clears the hot
  // state, repaints once and stops the timer until the next motion.
  if (MouseInside(this)) return;
  nav_.LeaveHot();
  Refresh(false);
  timer_.Stop();
}

void CWEXAColourPlace::OnLeftDown(wxMouseEvent& event) {
  // The position is tracked first, so the hot cell is the one under the press even if no motion
  // event came before it.
  UpdatePos(MK_LBUTTON, {event.GetX(), event.GetY()});
  nav_.buttonDown = 1;
}

void CWEXAColourPlace::OnLeftUp(wxMouseEvent& event) {
  // With the mouse captured, a release can arrive from outside the window, for example at x = -3.
  // Release is told whether it fell inside and decides what, if anything, was picked.
  Apply(nav_.Release(wxRect(GetClientSize()).Contains(event.GetPosition())));
}

void CWEXAColourPlace::OnKeyDown(wxKeyEvent& event) {
  using K = WexaColourKey;
  K key;
  // Space is given its code directly, while other keys go through wexaVirtualKey. Keys the grid
  // does not use are skipped, so that others can handle them.
  switch (event.GetKeyCode() == WXK_SPACE ? UINT(0x20) : wexaVirtualKey(event.GetKeyCode())) {
    case WEXA_VK_RETURN: key = K::Return; break;
    case 0x20: key = K::Space; break;
    case WEXA_VK_ESCAPE: key = K::Escape; break;
    case WEXA_VK_PRIOR: key = K::PageUp; break;
    case WEXA_VK_NEXT: key = K::PageDown; break;
    case WEXA_VK_HOME: key = K::Home; break;
    case WEXA_VK_END: key = K::End; break;
    case WEXA_VK_LEFT: key = K::Left; break;
    case WEXA_VK_UP: key = K::Up; break;
    case WEXA_VK_RIGHT: key = K::Right; break;
    case WEXA_VK_DOWN: key = K::Down; break;
    default: event.Skip(); return;
  }
  switch (nav_.Key(key)) {
    case WexaColourKeyResult::Cancel: Send(kCancel); break;
    case WexaColourKeyResult::Pick: Apply(nav_.Picked()); break;
    case WexaColourKeyResult::Moved: Refresh(false); break;
  }
}

void CWEXAColourPlace::OnSysColour(wxSysColourChangedEvent& event) {
  event.Skip();
  UpdateText();
}

// ---- the in-place edit ----

CWEXAColourEdit::CWEXAColourEdit() = default;

bool CWEXAColourEdit::Create(wxWindow* parent, UINT nID, const wxRect& rect, long style) {
  if (!wxTextCtrl::Create(parent, int(nID), wxString(), rect.GetPosition(), rect.GetSize(),
                          style | wxTE_PROCESS_ENTER | wxWANTS_CHARS))
    return false;
  SetMargins(5, 5);
  Bind(wxEVT_SET_FOCUS, &CWEXAColourEdit::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CWEXAColourEdit::OnKillFocus, this);
  Bind(wxEVT_KEY_DOWN, &CWEXAColourEdit::OnKeyDown, this);
  Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
    // Enter may be reported both as a key press and as this event. The test on done_ keeps one
    // turn from sending two results.
    if (!done_) Finish(kOk);
  });
  return true;
}

// Paints the text on the combo's behalf while the edit itself is hidden, in the edit's own font so
// the text looks alike in both states.
void CWEXAColourEdit::Draw(wxDC& dc, const wxRect& rect, const wxString& text) {
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const wxRect inner = rect.Deflate(wexaData.metric[WEXA_SM_CXBORDER] + 2, 0);
  dc.DrawLabel(text, inner, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

void CWEXAColourEdit::Finish(int code) {
  // done_ is set before the command goes out, because the combo hides the edit in answer. The loss
  // of focus that follows would otherwise count as a cancel and finish the turn a second time.
  done_ = 1;
  if (code == kCancel) ChangeValue(before_);  // the typing is undone
  before_ = GetValue();
  SendCommand(this, GetParent(), code);
}

// Starts a turn: the present text becomes the one a cancel restores, so the value must be set
// before this call.
void CWEXAColourEdit::Begin() {
  done_ = 0;
  before_ = GetValue();
  // The caret goes to the end with the selection, which keeps it in view;
  // moving it again would drop the selection.
  SelectAll();
}

void CWEXAColourEdit::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  if (done_) Begin();  // a turn the combo began already keeps its text to go back to
}

void CWEXAColourEdit::OnKillFocus(wxFocusEvent& event) {
  event.Skip();
  // Leaving the edit in the middle of a turn, for instance by clicking another window, cancels it
  // and does not accept the typed text.
  if (!done_) Finish(kCancel);
}

void CWEXAColourEdit::OnKeyDown(wxKeyEvent& event) {
  if (done_) {
    event.Skip();
    return;
  }
  switch (event.GetKeyCode()) {
    case WXK_RETURN: case WXK_NUMPAD_ENTER: Finish(kOk); return;
    case WXK_ESCAPE: Finish(kCancel); return;
    default: event.Skip();
  }
}

// ---- the combo ----

CWEXAColourComboBox::CWEXAColourComboBox() : timer_(this, 1) {}

CWEXAColourComboBox::~CWEXAColourComboBox() {
  timer_.Stop();
  // Destroying the popup also destroys the grid, its child. popup_ is still null if Create was not
  // called or failed early.
  if (popup_) popup_->Destroy();
}

bool CWEXAColourComboBox::Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID) {
  if (!CWEXADoubleBufferWnd::Create(dwStyle | wxWANTS_CHARS | wxCLIP_SIBLINGS, rect, pParent, nID)) return false;
  SetBkColor(wexaData.clr[WEXA_CLR_WINDOW]);
  popup_ = new wxPopupWindow(this, wxBORDER_RAISED);
  place_ = new CWEXAColourPlace;
  if (!place_->Create(popup_, 1, wxPoint(0, 0))) return false;
  place_->SetPopupParent(this);
  popup_->SetClientSize(place_->GetSize());
  edit_ = new CWEXAColourEdit;
  // The 10 by 10 size is only a placeholder: ShowHideEdit places the edit anew each time it is
  // shown.
  if (!edit_->Create(this, 2, wxRect(0, 0, 10, 10), wxBORDER_NONE)) return false;
  edit_->Hide();
  const int margin = 2 * wexaData.metric[WEXA_SM_CXBORDER];
  edit_->SetMargins(margin, margin);
  if (wexaData.fontDefaultGui.IsOk()) edit_->SetFont(wexaData.fontDefaultGui);
  Bind(wxEVT_BUTTON, &CWEXAColourComboBox::OnResult, this, kOk);
  Bind(wxEVT_BUTTON, &CWEXAColourComboBox::OnResult, this, kCancel);
  Bind(wxEVT_LEFT_DOWN, &CWEXAColourComboBox::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CWEXAColourComboBox::OnLeftDown, this);
  Bind(wxEVT_KEY_DOWN, &CWEXAColourComboBox::OnKeyDown, this);
  Bind(wxEVT_MOTION, &CWEXAColourComboBox::OnMotion, this);
  Bind(wxEVT_TIMER, &CWEXAColourComboBox::OnTimer, this, 1);
  const auto showFocus = [this](wxFocusEvent& e) {
    Refresh(false);
    e.Skip();
  };
  Bind(wxEVT_SET_FOCUS, showFocus);
  Bind(wxEVT_KILL_FOCUS, showFocus);
  // Called again now that the grid exists, because the text for a colour can be looked up only
  // through place_.
  SetColour(colour_);
  return true;
}

void CWEXAColourComboBox::SetColour(COLORREF c) {
  colour_ = c;
  if (place_) text_ = place_->Colour2Text(c);
  Refresh(false);
}

// Accepts text only if the colour it parses to survives the way back to text and to a colour
// again. On failure FALSE is returned and the colour and text shown stay as they were. On success
// text_ takes the text passed in, not the wording in back.
BOOL CWEXAColourComboBox::SetColour(CString& text) {
  const WexaColourTable& table = place_ ? place_->GetColourTable() : wexaDefaultColourTable();
  COLORREF c = 0;
  if (!wexaParseColourText(table, text, c)) return FALSE;
  CString back = wexaColour2Text(table, c);
  if (wexaText2Colour(table, back) != c) return FALSE;
  colour_ = c;
  text_ = text;
  Refresh(false);
  return TRUE;
}

void CWEXAColourComboBox::SetColourTable(int rows, int cols, const COLORREF* colours, const WCHAR* const* names) {
  if (!place_) return;
  place_->SetColourTable(rows, cols, colours, names);
  popup_->SetClientSize(place_->GetSize());
}

LONG CWEXAColourComboBox::SetColourBoxStyle(LONG style) {
  boxStyle_ = style;
  Refresh(false);
  return boxStyle_;
}

WexaColourComboLayout CWEXAColourComboBox::Layout() const {
  // Computed from the current client size on each call, so Draw, the placing of the edit and the
  // click test agree on where the parts are.
  const wxSize s = GetClientSize();
  return wexaColourComboLayout({s.x, s.y}, boxStyle_, WexaColourMetrics::FromData());
}

void CWEXAColourComboBox::Draw(wxDC& dc, const wxRect& rect) {
  const WexaColourComboLayout l = Layout();
  const WEXA_RECT all = wexaRect(rect);
  const bool enabled = IsEnabled();
  // Hot or holding the focus, the frame is drawn in the highlight colour.
  const bool lit = (hot_ || HasFocus()) && !IsPlaceVisible();
  const COLORREF frame = (enabled && lit) || (boxStyle_ & WEXA_CCB_HILITE_FRAME)
                             ? wexaData.clr[WEXA_CLR_HIGHLIGHT]
                             : wexaData.clr[WEXA_CLR_BTNSHADOW];
  wexaDraw3dRect(dc, wexaWxRect(all), frame, frame);
  wexaDraw3dRect(dc, wexaWxRect({all.left + 1, all.top + 1, all.right - 1, all.bottom - 1}), wexaData.clr[WEXA_CLR_WINDOW],
                       wexaData.clr[WEXA_CLR_WINDOW]);
  wxRendererNative::Get().DrawComboBoxDropButton(this, dc, wexaWxRect(l.button),
                                                 enabled ? 0 : int(wxCONTROL_DISABLED));
  // The halftone value marks a state and not a colour to paint, so the swatch is hatched instead
  // of filled.
  if (colour_ == WEXA_COLOUR_HALFTONE) {
    dc.SetPen(wxPen(wexaColour(wexaData.clr[WEXA_CLR_WINDOWFRAME])));
    dc.SetBrush(wxBrush(*wxBLACK, wxBRUSHSTYLE_CROSSDIAG_HATCH));
    dc.DrawRectangle(wexaWxRect(l.swatch));
  } else {
    wexaExtrasFillRect(dc, l.swatch, colour_, wexaData.clr[WEXA_CLR_WINDOWFRAME]);
  }
  if ((boxStyle_ & WEXA_CCB_SHOW_TEXT) && edit_ && !IsEditVisible()) {
    dc.SetTextForeground(wexaColour(wexaData.clr[enabled ? WEXA_CLR_WINDOWTEXT : WEXA_CLR_GRAYTEXT]));
    edit_->Draw(dc, wexaWxRect(l.name), wexaToWx(text_));
  }
}

void CWEXAColourComboBox::ShowHidePlace(BOOL show, BOOL apply) {
  if (!popup_) return;
  if (show) {
    // On opening, apply carries the combo's colour into the grid; on closing, it carries the
    // grid's colour back. A close without it drops whatever was picked.
    if (apply) place_->SetColour(colour_);
    const wxRect combo(GetScreenPosition(), GetSize());
    const wxSize size = popup_->GetSize();
    int display = wxDisplay::GetFromWindow(this);
    // If the window is on no display, the first one is used, as wxNOT_FOUND is not a valid index.
    const wxRect work = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const WEXA_POINT at = wexaColourPopupPos(wexaRect(combo), {size.x, size.y}, wexaRect(work));
    popup_->Move(at.x, at.y);
    popup_->Show();
    place_->UpdateText();
    place_->SetFocus();
    // With the capture, presses outside the popup also reach the grid. The test avoids capturing
    // twice, which would need two releases.
    if (!place_->HasCapture()) place_->CaptureMouse();
  } else {
    if (apply) SetColour(place_->GetColour());
    // The focus is looked up before the popup is hidden, since hiding it can move the focus and
    // the answer would be lost.
    const bool hadFocus = wxWindow::FindFocus() == place_;
    place_->EndCapture();
    popup_->Hide();
    // The grid had the focus: it comes back to the combo, not nowhere.
    if (hadFocus) SetFocus();
  }
  Refresh(false);
}

void CWEXAColourComboBox::ShowHideEdit(BOOL show, BOOL apply) {
  if (!(boxStyle_ & WEXA_CCB_SHOW_TEXT) || !edit_) return;
  if (show) {
    if (apply) edit_->ChangeValue(wexaToWx(text_));
    const WEXA_RECT name = Layout().name;
    // The edit is as high as a text line plus four borders, centred in the name area. With a
    // character height of 13, borders of 1 and an area 20 high, h is 17 and the edit starts (20 -
    // 17) / 2 = 1 pixel down.
    const int h = edit_->GetCharHeight() + 4 * wexaData.metric[WEXA_SM_CYBORDER];
    edit_->SetSize(name.left, name.top + (name.Height() - h) / 2, name.Width(), h);
    edit_->Show();
    // Begin comes after the text is set and before the focus: it saves that text for a cancel, and
    // by clearing done_ it keeps OnSetFocus from starting the turn again.
    edit_->Begin();
    edit_->SetFocus();
  } else {
    if (apply) {
      CString text = wexaFromWx(edit_->GetValue());
      // The result is not checked: text that names no colour leaves the old colour and text in
      // place, and the edit closes all the same.
      SetColour(text);
    }
    edit_->Hide();
    SetFocus();
  }
  Refresh(false);
}

void CWEXAColourComboBox::Finish(bool ok) {
  hot_ = FALSE;
  if (IsPlaceVisible()) ShowHidePlace(FALSE, ok);
  if (IsEditVisible()) ShowHideEdit(FALSE, ok);
  // A code of zero means that the parent gets no notice. The windows are closed by then, so the
  // parent's handler sees the final colour.
  if (const UINT code = wexaColourComboNotice(ok, boxStyle_, okCode_, cancelCode_))
    SendCommand(this, GetParent(), int(code));
  Refresh(false);
}

void CWEXAColourComboBox::OnResult(wxCommandEvent& event) {
  // Results of the grid and the edit only; the combo's own notice goes to the parent.
  if (event.GetEventObject() != place_ && event.GetEventObject() != edit_) {
    event.Skip();
    return;
  }
  Finish(event.GetId() == kOk);
}

void CWEXAColourComboBox::OnLeftDown(wxMouseEvent& event) {
  switch (wexaColourComboClick(IsPlaceVisible(), IsEditVisible(), Layout(), {event.GetX(), event.GetY()})) {
    // A click that closes the grid or the edit applies nothing; only a result sent with kOk does.
    case WexaComboClick::ClosePlace: ShowHidePlace(FALSE, FALSE); break;
    case WexaComboClick::CloseEdit: ShowHideEdit(FALSE, FALSE); break;
    case WexaComboClick::OpenPlace: ShowHidePlace(TRUE, TRUE); break;
    case WexaComboClick::OpenEdit: ShowHideEdit(TRUE, TRUE); break;
    case WexaComboClick::Nothing: break;
  }
}

void CWEXAColourComboBox::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_RETURN: ShowHideEdit(TRUE, TRUE); break;
    case WXK_DOWN: ShowHidePlace(TRUE, TRUE); break;
    case WXK_LEFT: case WXK_UP: case WXK_RIGHT: break;  // swallowed
    default: event.Skip();
  }
}

void CWEXAColourComboBox::OnMotion(wxMouseEvent& event) {
  event.Skip();
  if (IsEnabled() && !timer_.IsRunning()) timer_.Start(40);
}

void CWEXAColourComboBox::OnTimer(wxTimerEvent&) {
  // Reduced to TRUE or FALSE so that it compares cleanly with hot_, and the repaint happens only
  // when the state flips. The timer runs on until the pointer has left.
  const BOOL inside = MouseInside(this) ? TRUE : FALSE;
  if (inside != hot_) {
    hot_ = inside;
    Refresh(false);
  }
  if (!inside) timer_.Stop();
}
