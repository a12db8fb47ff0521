#pragma once
// Window bases for derived controls: the double-buffered window (paints
// through an off-screen bitmap), the drag-and-drop window (a drop target with
// the drag and auto-scroll hooks of a view) and the scaled scroll window (a
// document of a logical size shown at a zoom factor, with four scale modes,
// scroll bars and Ctrl+wheel zoom).
#include <wx/bitmap.h>
#include <wx/dnd.h>
#include <wx/window.h>

#include "platform/wintypes.h"
#include "wexa/bufferedwnd.h"
#include "wexa/ctlgeom.h"
#include "wexa/export.h"
#include "wexa/placement.h"

// ---- the scale model (no window) ----

enum WexaScaleMode : int { WEXA_SCALE = 0, WEXA_SCALE_FIT = 1, WEXA_SCALE_WIDTH = 2, WEXA_SCALE_HEIGHT = 3 };
// Alignment of a document narrower (lower) than the client area; neither bit
// of an axis centres it.
constexpr DWORD WEXA_ALIGN_LEFT = 1, WEXA_ALIGN_RIGHT = 2, WEXA_ALIGN_TOP = 4, WEXA_ALIGN_BOTTOM = 8;

class WEXA_API CWEXAScaleModel {
 public:
  int mode = WEXA_SCALE;
  WEXA_SIZE total;               // the document's logical size
  WEXA_SIZE page, line;          // scroll amounts in pixels
  double scale = 1.0;
  double scaleMin = 0.0001, scaleMax = 1000.0;
  DWORD align = 0;

  // The scale in percent, rounded half up; setting takes percent / 100.
  LONG GetScale() const;
  void SetScale(LONG percent) { scale = percent / 100.0; }
  void SetScaleRange(LONG minPercent, LONG maxPercent);
  LONG GetScaleRangeMin() const { return LONG(scaleMin * 100); }
  LONG GetScaleRangeMax() const { return LONG(scaleMax * 100); }
  // The document's size in pixels at the scale.
  WEXA_SIZE ScaledTotal() const;
  // Where the document starts in a client area of this size.
  WEXA_POINT OriginFor(WEXA_SIZE client) const;
  // Page amount a tenth of the scaled document, line amount a tenth of that,
  // each at least 1.
  void UpdateScrollDim();
  // The scale a fit mode gives for the client area without scroll bars
  // (`barWidth`, `barHeight`: the vertical bar's width and the horizontal
  // bar's height).  Fit width keeps the vertical bar when the document would
  // be taller than the client; fit height likewise.  The scale mode and a
  // document without extent keep the scale as it is.
  double FitScale(int forMode, WEXA_SIZE clientNoBars, int barWidth, int barHeight) const;
  // Ctrl+wheel: the scale after a wheel turn (5 percent per turn, held to the
  // range).
  double WheelZoom(short zDelta) const;
  // A scroll position held inside the scaled document: from 0 to the
  // document's extent less the client's on each axis (0 when it fits).
  WEXA_POINT ClampScroll(WEXA_POINT pos, WEXA_SIZE client) const;
  // How far a scroll code moves from `pos`: the low byte the horizontal
  // code, the high byte the vertical one (WEXA_SB_*); a line, a page, to
  // either end, or to the thumb at `thumbPos`.
  WEXA_SIZE ScrollDelta(UINT code, WEXA_POINT pos, UINT thumbPos) const;
  // A plain wheel turn: three lines per notch, vertically when the document
  // is taller than the client, else horizontally.
  WEXA_SIZE WheelScroll(short zDelta, WEXA_SIZE client) const;
};

// Scroll codes of the scroll hooks (WEXA_SB_*): low byte horizontal, high
// byte vertical; WEXA_SB_NONE for an axis that does not scroll.
constexpr UINT WEXA_SB_NONE = 0xFF;
constexpr int WEXA_DRAG_SCROLL_INSET = 11;       // pixels of the border strip
constexpr DWORD WEXA_DRAG_SCROLL_DELAY = 50;     // ms before scrolling starts
constexpr DWORD WEXA_DRAG_SCROLL_INTERVAL = 50;  // ms between scroll steps
// The scroll code for a point of a drag over a client area of this size, or
// WEXA_SB_NONE | WEXA_SB_NONE << 8 outside the border strip (and outside the
// client area).
WEXA_API UINT wexaDragScrollCode(WEXA_SIZE client, WEXA_POINT pt, int inset = WEXA_DRAG_SCROLL_INSET);

// When a drag in the border strip scrolls: after the delay from entering the
// strip, then once per interval.  Times in milliseconds from any clock.
class WEXA_API CWEXADragScrollPacer {
 public:
  // `inStrip`: the point lies in the strip now.  True when it is time to scroll.
  bool Step(DWORD now, bool inStrip);
  void Reset() { active_ = false; }

 private:
  bool active_ = false;
  DWORD next_ = 0;
};

// ---- the windows ----

// The owner-drawn base of the controls with the interface derived controls
// of this library know: Create by style and rectangle, the background colour
// (the button face at construction) and the default GUI font while drawing.
class WEXA_API CWEXADoubleBufferWnd : public wxWindow {
 public:
  CWEXADoubleBufferWnd();
  virtual bool Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID);
  virtual bool Create(DWORD dwExStyle, DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID);
  COLORREF GetBkColor() const { return bkColor_; }
  void SetBkColor(COLORREF c) { bkColor_ = c; }

 protected:
  // Paints `area` of the off-screen bitmap, whose background is already
  // filled: selects the default GUI font and draws the content.
  virtual void Draw(wxDC& dc, const wxRect& area);
  // Draws the content into `dc` (the off-screen bitmap) within `rect`.
  virtual void DrawContent(wxDC& dc, const wxRect& rect) {}

 private:
  void OnPaint(wxPaintEvent&);
  COLORREF bkColor_;
};

class CWEXADragDropWindow;

// Passes a drag over the window to its hooks, and scrolls the window when the
// drag rests on its border strip.
class WEXA_API CWEXAOleDropTarget : public wxDropTarget {
 public:
  explicit CWEXAOleDropTarget(CWEXADragDropWindow* window);
  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  void OnLeave() override;
  bool OnDrop(wxCoord x, wxCoord y) override;
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;
  // The auto-scroll step at `now` (ms) for a drag at (x, y); true when it scrolled.
  bool OnDragScroll(wxCoord x, wxCoord y, DWORD now);

 private:
  CWEXADragDropWindow* window_;
  CWEXADragScrollPacer pacer_;
};

// What OnDragScroll returns when the window leaves auto-scroll to the target.
constexpr int WEXA_DRAG_SCROLL_NOT_HANDLED = int(0x80000000u);

class WEXA_API CWEXADragDropWindow : public wxWindow {
 public:
  CWEXADragDropWindow();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

  // Drag hooks: by default they refuse.
  virtual wxDragResult OnDragEnter(const wxDataObject& data, wxCoord x, wxCoord y, wxDragResult def) {
    return wxDragNone;
  }
  virtual wxDragResult OnDragOver(const wxDataObject& data, wxCoord x, wxCoord y, wxDragResult def) {
    return wxDragNone;
  }
  virtual void OnDragLeave() {}
  virtual bool OnDrop(const wxDataObject& data, wxCoord x, wxCoord y) { return false; }
  // -1: not handled (then OnDrop is asked).
  virtual int OnDropEx(const wxDataObject& data, wxCoord x, wxCoord y, wxDragResult def) { return -1; }
  // The drag's result when the window scrolls itself, else
  // WEXA_DRAG_SCROLL_NOT_HANDLED (the target then scrolls by the border strip).
  virtual int OnDragScroll(wxCoord x, wxCoord y) { return WEXA_DRAG_SCROLL_NOT_HANDLED; }
  // Scroll hooks: by default nothing scrolls.
  virtual BOOL OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll = TRUE) { return FALSE; }
  virtual BOOL OnScrollBy(WEXA_SIZE sizeScroll, BOOL bDoScroll = TRUE) { return FALSE; }

  CWEXAOleDropTarget* GetOleDropTarget() const { return target_; }

 private:
  CWEXAOleDropTarget* target_ = nullptr;  // owned by the window once set
};

class WEXA_API CWEXAScrollWindow : public CWEXADragDropWindow {
 public:
  CWEXAScrollWindow();
  // A child window with no text.
  bool Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID);

  void SetScrollSizes(int nMapMode, WEXA_SIZE sizeTotal, const WEXA_SIZE& sizePage, const WEXA_SIZE& sizeLine);
  void SetScrollSizes(int nMapMode, WEXA_SIZE sizeTotal) { SetScrollSizes(nMapMode, sizeTotal, {}, {}); }
  WEXA_SIZE GetTotalSize() const { return model_.total; }
  WEXA_POINT GetScrollPosition() const { return scrollPos_; }
  WEXA_SIZE GetScrollPage() const { return model_.page; }
  void ScrollToPosition(WEXA_POINT pt);
  WEXA_POINT GetOriginPos() const { return origin_; }

  virtual double GetScaleDouble() const { return model_.scale; }
  virtual void SetScaleDouble(double scale);
  LONG GetScale() const { return model_.GetScale(); }
  void SetScale(LONG nPercent) { SetScaleDouble(nPercent / 100.0); }
  void SetScaleRange(LONG nMinPercent, LONG nMaxPercent) { model_.SetScaleRange(nMinPercent, nMaxPercent); }
  void SetScaleRangeDouble(double lo, double hi) {
    model_.scaleMin = lo;
    model_.scaleMax = hi;
  }
  LONG GetScaleRangeMin() const { return model_.GetScaleRangeMin(); }
  LONG GetScaleRangeMax() const { return model_.GetScaleRangeMax(); }

  void SetScaleMode(int nMode);
  void SetScaleModeToScale() { SetScaleMode(WEXA_SCALE); }
  void SetScaleModeToFit() { SetScaleMode(WEXA_SCALE_FIT); }
  void SetScaleModeToWidth() { SetScaleMode(WEXA_SCALE_WIDTH); }
  void SetScaleModeToHeight() { SetScaleMode(WEXA_SCALE_HEIGHT); }
  int GetScaleMode() const { return model_.mode; }
  void SetAlignment(DWORD flags);
  DWORD GetAlignment() const { return model_.align; }

  void SetBkMode(LONG mode) { bkMode_ = mode; }
  COLORREF GetBkColor() const { return bkColor_; }
  COLORREF SetBkColor(COLORREF c) {
    const COLORREF old = bkColor_;
    bkColor_ = c;
    return old;
  }

  // Prepares `dc` so that the derived class draws in document coordinates.
  virtual void OnPrepareDC(wxDC& dc);
  virtual BOOL DoMouseWheel(UINT nFlags, short zDelta, WEXA_POINT pt);
  BOOL OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll = TRUE) override;
  BOOL OnScrollBy(WEXA_SIZE sizeScroll, BOOL bDoScroll = TRUE) override;
  const CWEXAScaleModel& Model() const { return model_; }

  // Modifier flags of DoMouseWheel.
  static constexpr UINT MK_SHIFT = 0x4, MK_CONTROL = 0x8;

 protected:
  // Draws the document (in document coordinates).
  virtual void OnDraw(wxDC& dc) {}

 private:
  void ApplyMode();
  void UpdateBars();
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnScrollWin(wxScrollWinEvent& event);

  CWEXAScaleModel model_;
  WEXA_POINT scrollPos_;
  WEXA_POINT origin_;
  LONG bkMode_ = 1;
  COLORREF bkColor_;
  bool inModeChange_ = false;
  wxBitmap buffer_;
};
