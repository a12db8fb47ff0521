#pragma once
// The main-window bases: CWEXAFrameWnd (on wxFrame) and its twin
// CWEXAMDIFrameWnd (on wxMDIParentFrame).  They remember the window's
// placement and the bars' state in the application's profile, give derived
// frames hooks to create and delete their bars, show menu texts in status
// panes, and dock bars beside or below one another in four dock areas
// around the client window.
#include <vector>

#include <wx/containr.h>
#include <wx/frame.h>
#include <wx/mdi.h>


#include "wexa/app.h"
#include "wexa/dockmodel.h"
#include "wexa/export.h"
#include "wexa/placement.h"
#include "wexa/schema.h"

// A bar that a dock area can hold (toolbars, fix and fly bars).
// wx window ids stop below 32767, while bar and dock ids live above it:
// bars keep their control id beside the window id.
WEXA_API int wexaWindowId(UINT controlId);
// The control id of a bar, dock area or status bar; the window id otherwise.
WEXA_API UINT wexaGetControlID(const wxWindow* w);
// The control id of the window's parent (a bar's side); -1 without one.
WEXA_API int wexaGetParentID(const wxWindow* w);

class WEXA_API IWEXADockable {
 public:
  virtual ~IWEXADockable() = default;
  virtual UINT GetBarID() const = 0;
  // The bar's size when docked horizontally (bHorz) or vertically.
  virtual WEXA_SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) = 0;
  virtual wxWindow* GetBarWindow() = 0;
  // Told when the bar is docked along a horizontal side (or floats) or along
  // a vertical one; a toolbar turns its buttons to run along the side.
  virtual void SetDockOrientation(bool bHorz) {}
  // A docked bar with a gripper is dragged by it (toolbars); the others by
  // their caption strip.
  virtual bool HasGripper() const { return false; }
};

// What the dock areas and floating windows need of their frame: dragging a
// bar with the mouse.
class WEXA_API IWEXADockHost {
 public:
  virtual ~IWEXADockHost() = default;
  // The button went down on the bar's gripper or caption at the screen
  // point: the bar follows the mouse until the button comes up, floating
  // when it leaves the dock areas and docking where it is let go over one.
  // `holder` keeps the mouse for the drag.
  virtual void BeginBarDrag(IWEXADockable* bar, wxWindow* holder, const wxPoint& screenPt) = 0;
  // The bar's window `barWindow` is being destroyed: the host forgets the
  // bar.  Only addresses may be compared; the bar is half gone.
  virtual void BarDestroyed(const IWEXADockable* bar, const wxWindow* barWindow) {}
};

// The small window that holds a floating bar under a caption strip of its
// own (the bar's title and a close box); dragging the caption moves the
// window and docks the bar where it is let go over a dock area.  Its control
// id is the floating dock id, so a floating bar's side is "float"; it goes
// away when its bar is docked again.
class WEXA_API CWEXAFloatFrame : public wxFrame {
 public:
  CWEXAFloatFrame(wxWindow* owner, IWEXADockable* bar, const wxPoint& screenPos);
  IWEXADockable* GetBar() const { return bar_; }
  void RemoveChild(wxWindowBase* child) override;
  // The caption strip's height above the bar.
  static int CaptionHeight();
  // Sizes the window around a bar of this size.
  void FitBar(const wxSize& barSize);
  wxWindow* GetCaption() const { return caption_; }

 private:
  void PlaceChildren(const wxSize& barSize);
  IWEXADockable* bar_;
  wxWindow* barWindow_;  // compared by address only: it may be half destroyed
  wxWindow* caption_ = nullptr;
};

// One dock area; its window id is the side's dock-bar id, so a bar's side is
// its parent's id.  Bars stand in rows (columns for the left and right
// areas), each at least at its position hint (CWEXADockRows), a toolbar
// behind a gripper that drags it.
// The area never takes the focus itself: Tab goes through its bars' controls.
class WEXA_API CWEXADockBar : public wxNavigationEnabled<wxWindow> {
 public:
  CWEXADockBar(wxWindow* parent, UINT dockBarId);
  UINT GetDockBarID() const { return id_; }
  bool IsHorz() const { return id_ == AFX_IDW_DOCKBAR_TOP || id_ == AFX_IDW_DOCKBAR_BOTTOM; }
  // Takes the bar into the row that `rect` (frame client coordinates) falls
  // in, or a new row.
  void DockBar(IWEXADockable* bar, const WEXA_RECT* rect);
  void DockBarAt(IWEXADockable* bar, int row, int pos);
  void RemoveBar(IWEXADockable* bar);
  bool Holds(const IWEXADockable* bar) const;
  // Row and position hint of a bar (-1 when not held).
  int RowOf(const IWEXADockable* bar) const;
  int PosOf(const IWEXADockable* bar) const;
  // Thickness needed for `length` (width of a horizontal area) and lays the
  // bars out in a rectangle of that size.
  int CalcThickness(int length);
  void LayoutBars();
  std::vector<IWEXADockable*> Bars() const;
  // The gripper of a bar in this area's coordinates (empty without one).
  wxRect GripperRect(const IWEXADockable* bar) const;
  // A bar whose window is destroyed or moves to another parent leaves the
  // area's rows at once, so the area never reaches a bar that is gone.
  void RemoveChild(wxWindowBase* child) override;

 private:
  CWEXADockRows::InfoOf Info() const;
  void Keep(IWEXADockable* bar);
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  UINT id_;
  CWEXADockRows rows_;
  std::vector<CWEXADockRows::Placed> placed_;  // as last laid out
  // Each held bar's window, kept when the bar came in: a window being
  // destroyed can no longer name its bar.
  std::vector<std::pair<const IWEXADockable*, const wxWindow*>> windows_;
};

// The frame logic shared by both bases; `Base` is wxFrame or
// wxMDIParentFrame.  Instantiated in the library for these two only.
template <class Base>
class WEXA_API CWEXAFrameT : public Base, public IWEXABarHost, public IWEXADockHost {
 public:
  ~CWEXAFrameT() override;

  // Creates the window, then: reads the saved placement, creates the bars
  // (CreateControlBars), loads their state (LoadPlacement).  FALSE when the
  // window or the bars could not be made.
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

  virtual BOOL CreateControlBars(wxWindow* pParent) { return TRUE; }
  virtual void DeleteControlBars() {}
  // Bar state under the application's profile name.
  virtual BOOL LoadPlacement(CWEXAProfile* pApp);
  virtual BOOL SavePlacement(CWEXAProfile* pApp);

  BOOL GetIndicatorText(UINT nCmdID, CString& text);
  void UpdateIndicator(UINT nCmdID, UINT nPaneID);
  void UpdateIndicator(const CString& text, UINT nPaneID);

  // Docking.  A bar is created with a dock area (GetDockBar) as parent;
  // rectangles are in the frame's client coordinates.
  CWEXADockBar* GetDockBar(UINT dockBarId) const;
  void DockControlBar(IWEXADockable* pBar, UINT dockBarId = 0, const WEXA_RECT* rect = nullptr);
  void DockControlBarLeftOf(IWEXADockable* pBar, IWEXADockable* pLeftOf);
  void DockControlBarRightOf(IWEXADockable* pBar, IWEXADockable* pRightOf);
  void DockControlBarBottomOf(IWEXADockable* pBar, IWEXADockable* pBottomOf);
  // Takes the bar out of its dock area into a floating window whose top-left
  // corner is at the screen point (a floating bar just moves there).
  void FloatControlBar(IWEXADockable* pBar, const wxPoint& screenPos);
  // The floating window that holds the bar, or null when it is docked.
  static CWEXAFloatFrame* GetFloatFrame(IWEXADockable* pBar);
  // The bar with this id (dock areas and status bar), or null.
  wxWindow* GetControlBar(UINT nID) const;
  void ShowControlBar(wxWindow* pBar, BOOL bShow, BOOL bDelay);
  // Bars' visibility, side, row and position (a floating bar: its window's
  // screen position): sections "<prefix>-Summary" and "<prefix>-Bar<n>".
  void SaveBarState(LPCWSTR prefix);
  void LoadBarState(LPCWSTR prefix);

  // The window in the middle (the view); the MDI frame uses its client area.
  void SetClientWindow(wxWindow* client) { client_ = client; }
  // The frame passes the focus it is given on to the window in the middle,
  // where the operator sees it (left to the toolkit, it would go on to the
  // next control as if Tab had been pressed).
  void SetFocus() override;
  virtual wxWindow* GetClientWindowForLayout() const { return client_; }
  void RecalcLayoutNow();

  // Placement as the saved text carries it.
  BOOL GetWindowPlacement(WINDOWPLACEMENT& wp) const;
  void SetWindowPlacement(const WINDOWPLACEMENT& wp);
  // Shows the window as the show command says (maximised for 3).
  void ShowWindow(int nCmdShow);

  // IWEXABarHost
  bool HasBar(UINT nBarID) const override { return GetControlBar(nBarID) != nullptr; }
  bool IsBarVisible(UINT nBarID) const override;
  void ShowControlBar(UINT nBarID, BOOL bShow, BOOL bDelay) override;
  void SetIndicators(const UINT* pIDs, const UINT* pTips, UINT nCount) override;
  void DelayUpdateFrameMenu(const WexaMenu* menu) override;
  void RecalcLayout(BOOL bNotify = TRUE) override;

  // IWEXADockHost
  void BeginBarDrag(IWEXADockable* bar, wxWindow* holder, const wxPoint& screenPt) override;
  void BarDestroyed(const IWEXADockable* bar, const wxWindow* barWindow) override;
  // The dock areas' screen rectangles, as a drag sees them.
  std::vector<WexaDockZone> DockZones() const;

  // Deletes the bars (DeleteControlBars), then the window.
  bool Destroy() override;

  // The plain menu last given to the frame by DelayUpdateFrameMenu.
  const WexaMenu* GetCurrentSchemaMenu() const { return menu_; }

 protected:
  CWEXAFrameT();
  // The creation steps after the window exists; derived frames call the base
  // first.  -1 fails the creation.
  virtual int OnCreate();
  // Saves placement and bar state; then the window closes.
  virtual void OnCloseFrame(wxCloseEvent& event);
  virtual void OnDestroyFrame();

 private:
  void OnSize(wxSizeEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  // The bar whose id the command (a wx id) is, or null.
  wxWindow* BarOfCommand(int wxId) const;
  void OnBarCommand(wxCommandEvent& event);
  void OnUpdateBarCommand(wxUpdateUIEvent& event);
  void RememberNormalRect();
  WEXA_RECT FrameRectOf(IWEXADockable* bar) const;
  std::vector<CWEXAFloatFrame*> FloatFrames() const;
  void DockBeside(IWEXADockable* pBar, IWEXADockable* ref, WexaDockBeside where);
  void OnDragMotion(wxMouseEvent& event);
  void OnDragUp(wxMouseEvent& event);
  void OnDragLost(wxMouseCaptureLostEvent& event);
  void EndBarDrag();
  void ApplyDragStep(const CWEXABarDragModel::Step& step);

  CWEXADockBar* docks_[4] = {};
  wxWindow* client_ = nullptr;
  const WexaMenu* menu_ = nullptr;
  std::vector<UINT> paneIds_;  // the status panes' ids, in order
  WEXA_RECT normalRect_;
  bool layoutPending_ = false;
  bool destroyed_ = false;
  // The bar being dragged with the mouse, and the window that holds the mouse.
  IWEXADockable* dragBar_ = nullptr;
  wxWindow* dragHolder_ = nullptr;
  CWEXABarDragModel drag_;
};

extern template class WEXA_API CWEXAFrameT<wxFrame>;
extern template class WEXA_API CWEXAFrameT<wxMDIParentFrame>;

class WEXA_API CWEXAFrameWnd : public CWEXAFrameT<wxFrame> {
 protected:
  CWEXAFrameWnd() = default;
};

class WEXA_API CWEXAMDIFrameWnd : public CWEXAFrameT<wxMDIParentFrame> {
 public:
  wxWindow* GetClientWindowForLayout() const override { return GetClientWindow(); }

 protected:
  CWEXAMDIFrameWnd() = default;
};
