#pragma once
// CWEXAListControl: the owner-drawn grid list.  Rows, columns, selection,
// keys and mouse follow CWEXAListModel; this window paints the titles and
// grid lines, asks OnDrawItem for every cell, keeps its own scroll bars and
// can pop up as a modal drop-down grid.
#include <wx/timer.h>

#include "wexa/bufferedwnd.h"
#include "wexa/scrollwnd.h"
#include "wexa/listmodel.h"

class WEXA_API CWEXAListControl : public CWEXADoubleBufferWnd, public CWEXAListModel {
 public:
  CWEXAListControl();
  ~CWEXAListControl() override;
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0);

  // Modal drop-down over `rect` (screen coordinates): 1 accepted, 2 cancelled.
  int Popup(const wxRect& rect, wxWindow* parent, UINT id);
  bool IsPopup() const { return InPopupMode() && popupWin_ != nullptr; }

  // Cell painting; empty here.  `focused` is 1 while the grid has the focus.
  virtual void OnDrawItem(wxDC& dc, const WEXA_RECT& cell, LONG row, LONG col, int focused, LONG drawArg,
                          UINT reserved) {}

 protected:
  void DrawContent(wxDC& dc, const wxRect& area) override;
  void WndInvalidate() override;
  void WndScrollBar(bool vertical) override;
  void WndCapture(bool on) override;
  void WndAutoScrollTimer(bool on) override;
  void WndEndPopup(int result) override;

 private:
  void DrawTitles(wxDC& dc, bool rows);
  void OnSize(wxSizeEvent&);
  void OnScroll(wxScrollWinEvent&);
  void OnKeyDown(wxKeyEvent&);
  void OnKeyUp(wxKeyEvent&);
  void OnMouse(wxMouseEvent&);
  void OnTimer(wxTimerEvent&);
  void OnCaptureLost(wxMouseCaptureLostEvent&);
  void OnFocus(wxFocusEvent&);

  wxTimer autoScroll_;
  wxWindow* popupWin_ = nullptr;  // the pop-up frame while Popup runs
  int popupResult_ = 0;
  bool popupDone_ = false;
};
