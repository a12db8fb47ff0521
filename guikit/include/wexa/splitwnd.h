#pragma once
// CWEXASplitWnd: two client windows side by side or one above the other with
// a draggable splitter; one pane keeps a fixed size, the other takes the
// rest, and either can be shown alone.  The splitter is dragged with an
// overlay tracker (the toolkit's stand-in for an inverted one).
#include <wx/overlay.h>
#include <wx/window.h>

#include "platform/wintypes.h"
#include "wexa/ctlmodels.h"
#include "wexa/export.h"

class WEXA_API CWEXASplitWnd : public wxWindow {
 public:
  CWEXASplitWnd() = default;
  bool Create(long style, const wxRect& rect, wxWindow* parent, UINT id);

  BOOL GetVert() const { return (flags_ & WEXA_SPLIT_VERT) != 0; }
  void SetVert(BOOL v) { SetFlag(WEXA_SPLIT_VERT, v); }
  BOOL GetBinding() const { return (flags_ & WEXA_SPLIT_BINDING) != 0; }
  void SetBinding(BOOL v) { SetFlag(WEXA_SPLIT_BINDING, v); }
  void SetSplitterXY(LONG thickness);
  LONG SetWidthHeight(LONG size);
  LONG GetWidthHeight() const { return paneSize_; }
  void SetFullSplitNo(LONG n);
  BOOL SetClientWnd(DWORD index, wxWindow* wnd);
  wxWindow* GetClientWnd(DWORD index) const { return index < 2 ? panes_[index] : nullptr; }
  int GetCurrentPane() const { return current_; }
  // Rectangles of the last layout.
  const WexaSplitLayout& GetLayout() const { return layout_; }
  void RecalcLayout();
  bool IsTracking() const { return tracking_; }

 protected:
  // Commands this window leaves go to the current pane.
  bool TryAfter(wxEvent& e) override;

 private:
  void SetFlag(DWORD bit, BOOL on);
  void OnPaint(wxPaintEvent&);
  void OnSize(wxSizeEvent&);
  void OnMouse(wxMouseEvent&);
  void OnCaptureLost(wxMouseCaptureLostEvent&);
  void OnSetFocus(wxFocusEvent&);
  void OnChildFocus(wxChildFocusEvent&);
  void DrawTracker();
  void EndTracking();
  wxRect TrackerRect() const;

  DWORD flags_ = WEXA_SPLIT_VERT | WEXA_SPLIT_BINDING;
  int splitterSize_ = 5;
  int paneSize_ = 300;
  int fullSplitNo_ = -1;
  bool tracking_ = false;
  wxPoint last_;
  int trackShift_ = 0;  // tracker movement since the press
  wxOverlay overlay_;
  wxWindow* panes_[2] = {nullptr, nullptr};
  int current_ = 0;
  WexaSplitLayout layout_;
};
