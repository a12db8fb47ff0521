// The animated progress control and the wait window.
#include "wexa/animprogress.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include "extras_internal.h"
#include "wexa/data.h"
#include "wexa/profile.h"
#include "wexa/resources.h"

namespace {
// The bitmap with the colour key as its mask.
wxBitmap Keyed(wxBitmap b) {
  // The bitmap takes ownership of the mask.
  if (b.IsOk()) b.SetMask(new wxMask(b, wexaColour(WEXA_ANIM_KEY)));
  return b;
}
constexpr int kAnimId = 1181;
constexpr int kProgressId = 1179;
}  // namespace

CAnimProgressCtrl::CAnimProgressCtrl() : timer_(this, 1) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); }, 1);
}

CAnimProgressCtrl::~CAnimProgressCtrl() { timer_.Stop(); }

bool CAnimProgressCtrl::Create(wxWindow* parent, UINT nID, const wxRect& rect, long style) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // nothing erased: painting covers all
  if (!wxWindow::Create(parent, int(nID), rect.GetPosition(), rect.GetSize(), style | wxBORDER_NONE)) return false;
  Bind(wxEVT_PAINT, &CAnimProgressCtrl::OnPaint, this);
  // Keys are swallowed: the control takes no keyboard input.
  Bind(wxEVT_KEY_DOWN, &CAnimProgressCtrl::OnKey, this);
  Bind(wxEVT_CHAR, &CAnimProgressCtrl::OnKey, this);
  return true;
}

BOOL CAnimProgressCtrl::AddProgressImage(UINT nBitmapID) {
  // Id 0 adds an empty frame on purpose, which takes its turn in the cycle and shows only the
  // background. An id that fails to load adds nothing.
  if (nBitmapID == 0) {
    AddProgressImage(wxBitmap());
    return TRUE;
  }
  const wxBitmap b = wexaLoadBitmap(nBitmapID);
  if (!b.IsOk()) return FALSE;
  AddProgressImage(b);
  return TRUE;
}

void CAnimProgressCtrl::AddProgressImage(const wxBitmap& bitmap) {
  frames_.push_back(bitmap.IsOk() ? std::optional<wxBitmap>(Keyed(bitmap)) : std::nullopt);
  // The cycle must know the new count whenever frames_ changes, or its position would not match
  // the list.
  cycle_.SetCount(UINT(frames_.size()));
}

void CAnimProgressCtrl::DelProgressImages() {
  frames_.clear();
  cycle_.SetCount(0);
}

// Id 0 is refused and keeps the present background, whereas a bitmap that does not load removes
// it.
BOOL CAnimProgressCtrl::SetBackgroundImage(UINT nBitmapID) {
  if (nBitmapID == 0) return FALSE;
  const wxBitmap b = wexaLoadBitmap(nBitmapID);
  if (!b.IsOk()) {
    background_.reset();
    return FALSE;
  }
  background_ = Keyed(b);
  return TRUE;
}

void CAnimProgressCtrl::DelBackgroundImage() { background_.reset(); }

// Null stands for an empty frame as well as for an index past the end, such as 0 in an empty list;
// Draw then leaves the frame out.
const wxBitmap* CAnimProgressCtrl::GetProgressImage(UINT i) const {
  if (i >= frames_.size() || !frames_[i]) return nullptr;
  return &*frames_[i];
}

void CAnimProgressCtrl::SetTimerElapse(UINT ms) {
  elapse_ = ms;
  // Starting a running timer again applies the new interval at once; a stopped one stays stopped
  // until Start.
  if (timer_.IsRunning()) timer_.Start(int(elapse_));
}

void CAnimProgressCtrl::Start() {
  if (GetHandle()) timer_.Start(int(elapse_));
}

void CAnimProgressCtrl::Stop() {
  if (GetHandle()) timer_.Stop();
}

void CAnimProgressCtrl::OnTick() {
  if (cycle_.Tick()) Refresh(false);
}

void CAnimProgressCtrl::Draw(wxDC& dc) {
  const wxSize size = GetClientSize();
  // The fill comes first because nothing else clears the area; the background and the frame have
  // transparent pixels that let it show through.
  wexaExtrasFillRect(dc, {0, 0, size.x, size.y}, wexaData.clr[WEXA_CLR_BTNFACE]);
  if (background_) dc.DrawBitmap(*background_, 0, 0, true);
  if (const wxBitmap* frame = GetProgressImage(cycle_.GetPosition())) dc.DrawBitmap(*frame, origin_.x, origin_.y, true);
}

void CAnimProgressCtrl::OnPaint(wxPaintEvent&) {
  // Drawn off screen, then copied at once, so the control does not flicker.
  wxBufferedPaintDC dc(this);
  Draw(dc);
}

CWEXAWaitDlg::CWEXAWaitDlg() = default;

CWEXAWaitDlg::~CWEXAWaitDlg() { Release(); }

BOOL CWEXAWaitDlg::Create(LPCWSTR pszTitle, wxWindow* pParent) {
  SetBackgroundColour(wexaColour(wexaData.clr[WEXA_CLR_BTNFACE]));
  // Floating on the parent is asked for only when there is one, as wxWidgets requires.
  if (!wxFrame::Create(pParent, wxID_ANY, wexaToWx(pszTitle), wxPoint(0, 0), wxSize(260, 194),
                       wxCAPTION | wxFRAME_NO_TASKBAR | (pParent ? wxFRAME_FLOAT_ON_PARENT : 0)))
    return FALSE;
  SetCursor(wexaData.cursor[WEXA_CUR_ARROW]);
  anim_ = new CAnimProgressCtrl;
  // A wxRect made from two points includes both corners, hence the -1: 11 to 244 is 234 wide and
  // 11 to 123 is 113 high.
  if (!anim_->Create(this, kAnimId, wxRect(wxPoint(11, 11), wxPoint(245 - 1, 124 - 1)))) return FALSE;
  progress_ = new wxGauge(this, kProgressId, 100, wxPoint(26, 139), wxSize(228 - 26, 156 - 139), wxGA_SMOOTH);
  Bind(wxEVT_SET_FOCUS, &CWEXAWaitDlg::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CWEXAWaitDlg::OnKillFocus, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAWaitDlg::OnCaptureLost, this);
  return TRUE;
}

// Background id 0 keeps the present picture. If another id fails, no frame is added and the timing
// stays as it was. New frames go after those already there.
BOOL CWEXAWaitDlg::SetAnimProgressParams(UINT nBackgroundID, UINT nImages, const UINT* pImageIDs,
                                         const WEXA_POINT& ptOrigin, UINT nElapse) {
  if (!anim_ || (nImages != 0 && pImageIDs == nullptr)) return FALSE;
  if (nBackgroundID != 0 && !anim_->SetBackgroundImage(nBackgroundID)) return FALSE;
  for (UINT i = 0; i < nImages; ++i) anim_->AddProgressImage(pImageIDs[i]);  // a frame that fails is skipped
  anim_->SetOriginPoint(ptOrigin);
  anim_->SetTimerElapse(nElapse);
  return TRUE;
}

void CWEXAWaitDlg::RefreshLayout() {
  // The shrunk_ flag lets the height be reduced once only; without it each Show would make the
  // window smaller again.
  if (!progress_ || showProgress_ || shrunk_) return;
  progress_->Hide();
  const wxSize s = GetSize();
  SetSize(s.x, s.y - WEXA_WAIT_NO_PROGRESS_SHRINK);
  shrunk_ = true;
}

BOOL CWEXAWaitDlg::Show() {
  if (!GetHandle()) return FALSE;
  shown_ = TRUE;
  // The size must be final before the window is centred.
  RefreshLayout();
  CentreOnParent();
  wxFrame::Show(true);
  // Holding the capture keeps mouse clicks from the application's other windows during the wait.
  if (!HasCapture()) CaptureMouse();
  if (anim_->IsShown()) anim_->Start();
  if (progress_->IsShown()) progress_->SetValue(0);
  return TRUE;
}

BOOL CWEXAWaitDlg::Hide() {
  if (!GetHandle()) return FALSE;
  // Cleared before the window is hidden, because OnSetFocus would show it again while the flag is
  // set.
  shown_ = FALSE;
  Release();
  wxFrame::Show(false);
  if (anim_->IsShown()) anim_->Stop();
  return TRUE;
}

void CWEXAWaitDlg::Release() {
  // ReleaseMouse may be called only by the window that has the capture. The test lets the
  // destructor, Hide and the focus handlers call this in any state.
  if (HasCapture()) ReleaseMouse();
}

// Needs the gauge made by Create. A gauge starts at 0, so 50 to 250 becomes a range of 200; an
// empty or reversed range becomes 0.
void CWEXAWaitDlg::SetProgressRange(LONG nLower, LONG nUpper) {
  lower_ = nLower;
  progress_->SetRange(nUpper > nLower ? int(nUpper - nLower) : 0);
}

void CWEXAWaitDlg::SetProgressValue(LONG nValue) {
  const LONG v = nValue - lower_;
  // With a range of 50 to 250, the value 100 shows as 50, 300 stops at 200 and 20 stops at 0.
  progress_->SetValue(int(std::clamp<LONG>(v, 0, progress_->GetRange())));
}

void CWEXAWaitDlg::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  if (shown_) {
    wxFrame::Show(true);
    // OnKillFocus gave the capture up, so it is taken back when focus returns.
    if (!HasCapture()) CaptureMouse();
  } else {
    wxFrame::Show(false);
    Release();
  }
}

void CWEXAWaitDlg::OnKillFocus(wxFocusEvent& event) {
  event.Skip();
  // The window that gets the focus needs its own mouse input.
  Release();
}
