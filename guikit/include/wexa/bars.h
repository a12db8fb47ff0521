#pragma once
// The library's bars on wx: the toolbar with text labels and drop-down
// buttons, the status bar with pane ids, the fix and fly bars that host
// child windows in docked panes, and the flat button.  Their rules live in
// barmodel.h; these classes adapt them to wx windows.
#include <map>
#include <memory>
#include <vector>

#include <wx/containr.h>
#include <wx/imaglist.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include "wexa/barmodel.h"
#include "wexa/cmdids.h"
#include "wexa/export.h"
#include "wexa/frame.h"

class WEXA_API CWEXAToolBarIE : public wxToolBar, public IWEXADockable {
 public:
  CWEXAToolBarIE();
  ~CWEXAToolBarIE() override;
  // A flat horizontal bar; `parent` is as a rule a dock area of the frame.
  bool Create(wxWindow* parent, UINT nID, long style = 0);
  UINT GetBarID() const override { return barId_; }

  // The buttons from a table of command ids, 0 standing for a separator;
  // replaces any buttons there were.  Images come later from
  // SetImageList_TrueColor.
  BOOL SetButtons(const UINT* pIDs, int nCount);
  // Adds one button for a command (its tooltip: the command string's tip).
  void AddButton(UINT nCmdID, wxItemKind kind = wxITEM_NORMAL);
  // The command of the button at a position (0 for a separator).
  UINT GetItemID(int nIndex) const;
  int CommandToIndex(UINT nCmdID) const;

  // Labels from the commands' strings (the text after the first newline), to
  // the right of the images; without ids, every button's command.
  void LoadButtonText(const UINT* pIDs = nullptr, UINT nCount = 0);
  void UnloadButtonText();
  void SetDropDownButtons(const UINT* pIDs, UINT nCount);
  // The command ids of the drop-down buttons in bar order.
  void GetDropDownButtons(UINT* pIDs, UINT& nCount) const;
  std::vector<UINT> GetDropDownButtons() const;
  // Cuts the bitmap resource into one image per command button, with clrMask
  // transparent; nType 1 normal, 2 hot, 3 disabled images.  FALSE for
  // another type, a missing bitmap or a bar without command buttons.
  BOOL SetImageList_TrueColor(UINT nBitmapID, int nType, COLORREF clrMask);
  void StoreImageList4Delete_n(wxImageList* list);
  void StoreImageList4Delete_d(wxImageList* list);
  static void DeleteImageList(wxImageList* list) { delete list; }
  void SetUpdateCmdUIByOwner(BOOL b) { byOwner_ = b; }
  // The window that receives the bar's command-UI updates when they go by owner.
  void SetOwner(wxWindow* owner) { owner_ = owner; }

  BOOL IsTopDocked() const;
  BOOL IsBottomDocked() const;
  BOOL IsLeftDocked() const;
  BOOL IsRightDocked() const;
  BOOL IsHorzDocked() const { return IsTopDocked() || IsBottomDocked(); }
  BOOL IsVertDocked() const { return IsLeftDocked() || IsRightDocked(); }

  // The command whose button shows its hot image (under the mouse), or 0.
  UINT GetHotButton() const;
  // The label a button shows (empty for none).
  CString GetButtonText(UINT nID) const;
  wxImageList* GetImageList(int nType) const;

  // IWEXADockable
  WEXA_SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  wxWindow* GetBarWindow() override { return this; }
  // Buttons in a row along a top or bottom side (and floating), in a column
  // along a left or right one.
  void SetDockOrientation(bool bHorz) override;
  // Docked, the bar is dragged by a gripper before its first button.
  bool HasGripper() const override { return true; }

  void UpdateWindowUI(long flags = wxUPDATE_UI_NONE) override;

 private:
  WexaDockSide Side() const;
  void OnToolEnter(wxCommandEvent& event);
  std::unique_ptr<wxImageList> normal_, hot_, disabled_;
  // Each button's normal and hot image by its wx id, and the button that
  // shows its hot image now.
  std::map<int, wxBitmap> normalImages_, hotImages_;
  int hotTool_ = wxID_ANY;
  UINT barId_ = 0;
  BOOL byOwner_ = FALSE;
  wxWindow* owner_ = nullptr;
};

class WEXA_API CWEXAStatusBar : public wxStatusBar {
 public:
  CWEXAStatusBar(wxWindow* parent, UINT nID = 0xE801);
  UINT GetBarID() const { return barId_; }
  // One pane per id, each showing its id's string; the first pane stretches.
  BOOL SetIndicators(const UINT* pIDs, int nCount);
  // Tooltip of a pane (empty for none).
  void SetTipText(int nPane, const CString& text);
  int CommandToIndex(UINT nID) const;
  UINT GetItemID(int nIndex) const;
  void SetPaneText(int nIndex, const CString& text);
  CString GetPaneText(int nIndex) const;
  CString GetTipText(int nIndex) const;
  // A window shown over the pane with this id (an icon; a child of the bar,
  // or null for none): the bar keeps it in the middle of the pane, and the
  // pane at least as wide as the window however little room the bar has, so
  // that it never lies over another pane's text.  Hidden while no pane has
  // that id.
  void SetPaneWindow(UINT nID, wxWindow* window);

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void OnDoubleClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  int PaneAt(const wxPoint& pt) const;
  // The panes' widths from their strings, shared out when the bar is too
  // narrow for them, never narrower than a pane's text.
  void FitPanes();
  UINT barId_;
  std::vector<int> templateWidths_;
  std::vector<UINT> ids_;
  std::vector<CString> tips_;
  // The windows over the panes, by pane id.
  std::map<UINT, wxWindow*> paneWindows_;
  int MinWidth(int pane) const;
  void PlacePaneWindows();
};

// A bar that hosts one child window in a docked pane, with an optional
// caption strip.
// Like a dialog, the bar never takes the focus itself: Tab goes through the
// controls it holds.
class WEXA_API CWEXAControlBar : public wxNavigationEnabled<wxWindow>, public IWEXADockable {
 public:
  bool Create(wxWindow* pParent, DWORD dwStyle, UINT nID);
  void ShowTitle(BOOL b) { showTitle_ = b; }
  BOOL IsShowTitle() const { return showTitle_; }
  BOOL IsTop() const { return Side() == WexaBarSide::Top; }
  BOOL IsBottom() const { return Side() == WexaBarSide::Bottom; }
  BOOL IsLeft() const { return Side() == WexaBarSide::Left; }
  BOOL IsRight() const { return Side() == WexaBarSide::Right; }
  BOOL IsFloat() const { return Side() == WexaBarSide::Float; }
  int GetParentID() const { return wexaGetParentID(this); }
  UINT GetBarID() const override { return barId_; }
  WEXA_RECT CalcInsideRect(WEXA_RECT rect, BOOL bHorz) const;
  virtual BOOL LoadAdvBarState(CWEXAProfile* pApp) = 0;
  virtual BOOL SaveAdvBarState(CWEXAProfile* pApp) = 0;
  wxWindow* GetBarWindow() override { return this; }

 protected:
  WexaBarSide Side() const { return wexaBarSideOf(UINT(GetParentID())); }
  // The caption strip of a docked bar that shows its title (empty otherwise).
  wxRect CaptionRect() const;
  // A press on the caption strip starts dragging the bar; TRUE when it did.
  bool StartDragAt(const wxPoint& pt);
  void OnCaptionDown(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  BOOL showTitle_ = TRUE;
  UINT barId_ = 0;
};

class WEXA_API CWEXAFixBar : public CWEXAControlBar {
 public:
  CWEXAFixBar();
  WEXA_SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override { return model_.CalcFixedLayout(); }
  WEXA_SIZE CalcDynamicLayout(int, DWORD) { return model_.CalcFixedLayout(); }
  BOOL LoadAdvBarState(CWEXAProfile* pApp) override;
  BOOL SaveAdvBarState(CWEXAProfile* pApp) override;
  CWEXAFixBarModel& Model() { return model_; }

 private:
  CWEXAFixBarModel model_;
};

class WEXA_API CWEXAFlyBar : public CWEXAControlBar {
 public:
  CWEXAFlyBar();
  WEXA_SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  WEXA_SIZE CalcDynamicLayout(int nLength, DWORD dwMode);
  BOOL LoadAdvBarState(CWEXAProfile* pApp) override;
  BOOL SaveAdvBarState(CWEXAProfile* pApp) override;
  CWEXAFlyBarModel& Model() { return model_; }

 private:
  WEXA_SIZE DockClient() const;
  wxRect Splitter() const;
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void EndTracking();
  CWEXAFlyBarModel model_;
  wxPoint last_;
};

// A window that acts as a push button and draws nothing itself; clicking it
// sends wxEVT_BUTTON with its id to its parent and does not activate the frame.
class WEXA_API CWEXAFlatButton : public wxWindow {
 public:
  CWEXAFlatButton();
  bool Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID);
  const CWEXAFlatButtonState& State() const { return state_; }
  UINT GetControlID() const { return id_; }
  bool AcceptsFocus() const override { return false; }

 private:
  void Apply(const CWEXAFlatButtonState::Effect& e);
  bool CursorInside() const;
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnPaint(wxPaintEvent& event);
  CWEXAFlatButtonState state_;
  wxTimer timer_;
  UINT id_ = 0;
};
