#pragma once
// The animated progress control (bitmap frames cycled on a timer, drawn with
// a magenta transparency key over an optional background) and the wait
// window that holds one above an ordinary progress bar.
#include <memory>
#include <optional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "platform/wintypes.h"
#include "wexa/export.h"
#include "wexa/placement.h"

// The frame cycle without the window: how many frames, which one shows.
class WEXA_API CWEXAAnimCycle {
 public:
  void SetCount(UINT count) {
    count_ = count;
    if (position_ >= count_) position_ = 0;
  }
  UINT GetCount() const { return count_; }
  UINT GetPosition() const { return position_; }
  void SetPosition(UINT position) { position_ = position; }
  // One timer tick: the next frame, wrapping to 0; false (nothing changed)
  // without frames.
  bool Tick() {
    if (count_ == 0) return false;
    position_ = position_ + 1 >= count_ ? 0 : position_ + 1;
    return true;
  }

 private:
  UINT count_ = 0;
  UINT position_ = 0;
};

// The colour key of frames and background: RGB(255, 0, 255).
constexpr COLORREF WEXA_ANIM_KEY = 0x00FF00FFu;

class WEXA_API CAnimProgressCtrl : public wxWindow {
 public:
  CAnimProgressCtrl();
  ~CAnimProgressCtrl() override;
  bool Create(wxWindow* parent, UINT nID, const wxRect& rect, long style = 0);

  // Frames from bitmap resources; id 0 appends an empty frame.
  BOOL AddProgressImage(UINT nBitmapID);
  // A frame from a bitmap the caller made (an invalid bitmap: an empty frame).
  void AddProgressImage(const wxBitmap& bitmap);
  void DelProgressImages();
  BOOL SetBackgroundImage(UINT nBitmapID);
  void DelBackgroundImage();
  // Frame i; null beyond the count and for an empty frame.
  const wxBitmap* GetProgressImage(UINT i) const;

  WEXA_POINT GetOriginPoint() const { return origin_; }
  void GetOriginPoint(const WEXA_POINT& pt) { origin_ = pt; }  // sets it, as it always has
  void SetOriginPoint(const WEXA_POINT& pt) { origin_ = pt; }
  UINT GetImagePosition() const { return cycle_.GetPosition(); }
  void SetImagePosition(UINT n) { cycle_.SetPosition(n); }
  UINT GetTimerElapse() const { return elapse_; }
  // Milliseconds between frames; a running animation takes it at once.
  void SetTimerElapse(UINT ms);
  BOOL IsRunning() const { return timer_.IsRunning(); }

  void Start();
  void Stop();
  // One tick of the timer (what the timer calls).
  void OnTick();

  // Draws the control's image (button face, background, current frame).
  void Draw(wxDC& dc);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnKey(wxKeyEvent& event) {}

  WEXA_POINT origin_;
  UINT elapse_ = 200;
  CWEXAAnimCycle cycle_;
  std::vector<std::optional<wxBitmap>> frames_;
  std::optional<wxBitmap> background_;
  wxTimer timer_;
};

// The height the wait window loses when it shows no progress bar: from the
// animation's bottom to the progress bar's bottom.
constexpr int WEXA_WAIT_NO_PROGRESS_SHRINK = 156 - 124;

class WEXA_API CWEXAWaitDlg : public wxFrame {
 public:
  CWEXAWaitDlg();
  ~CWEXAWaitDlg() override;
  BOOL Create(LPCWSTR pszTitle, wxWindow* pParent);
  BOOL SetAnimProgressParams(UINT nBackgroundID, UINT nImages, const UINT* pImageIDs, const WEXA_POINT& ptOrigin,
                             UINT nElapse);
  BOOL Show();
  BOOL Hide();
  void RefreshLayout();
  void SetProgressRange(LONG nLower, LONG nUpper);
  void SetProgressValue(LONG nValue);
  BOOL IsShowProgress() const { return showProgress_; }
  void SetShowProgress(BOOL b) { showProgress_ = b; }
  BOOL IsShownNow() const { return shown_; }
  CAnimProgressCtrl& GetAnimation() { return *anim_; }
  wxGauge& GetProgress() { return *progress_; }

 private:
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event) {}
  void Release();

  BOOL shown_ = FALSE;
  BOOL showProgress_ = TRUE;
  bool shrunk_ = false;
  LONG lower_ = 0;
  CAnimProgressCtrl* anim_ = nullptr;
  wxGauge* progress_ = nullptr;
};
