// Frame windows: saved placement, bar hooks, status-pane texts, dock areas.
#include "wexa/frame.h"
#include "wexa/modal.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/display.h>

#include "wexa/bars.h"
#include "wexa/bufferedwnd.h"
#include "wexa/data.h"
#include "wexa/images.h"
#include "wexa/menu.h"
#include "wexa/wxconv.h"

// ---- dock areas ----

int wexaWindowId(UINT id) { return id > 0 && id < 32767 ? int(id) : wxID_ANY; }

// The bar objects are asked first because their ids may not fit the window ids wxWidgets takes;
// wexaWindowId replaces those by wxID_ANY. Only a window that is none of these kinds answers with
// its own wx id, and null gives 0.
UINT wexaGetControlID(const wxWindow* w) {
  if (!w) return 0;
  if (dynamic_cast<const CWEXAFloatFrame*>(w)) return AFX_IDW_DOCKBAR_FLOAT;
  if (auto* d = dynamic_cast<const CWEXADockBar*>(w)) return d->GetDockBarID();
  if (auto* b = dynamic_cast<const IWEXADockable*>(w)) return b->GetBarID();
  if (auto* s = dynamic_cast<const CWEXAStatusBar*>(w)) return s->GetBarID();
  return UINT(w->GetId());
}

int wexaGetParentID(const wxWindow* w) { return w && w->GetParent() ? int(wexaGetControlID(w->GetParent())) : -1; }

// The dock id is kept in id_ because the window itself is created with wxID_ANY. It also fixes the
// orientation of the rows for good: top and bottom areas are horizontal.
CWEXADockBar::CWEXADockBar(wxWindow* parent, UINT id)
    : id_(id),
      rows_(id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_BOTTOM) {
  Create(parent, wxID_ANY);
  // A dock area only holds bars, so it should not take the keyboard focus for itself.
  m_container.DisableSelfFocus();
  SetBackgroundColour(wexaColour(wexaData.clr[WEXA_CLR_BTNFACE]));
  Bind(wxEVT_PAINT, &CWEXADockBar::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CWEXADockBar::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CWEXADockBar::OnMotion, this);
}

// The keys in rows_ are IWEXADockable pointers stored as plain addresses. They must go in as
// exactly that type, since a pointer to a derived class can have another address and the cast back
// here would then be wrong.
CWEXADockRows::InfoOf CWEXADockBar::Info() const {
  const bool horz = IsHorz();
  return [horz](CWEXADockRows::Key key) {
    auto* bar = const_cast<IWEXADockable*>(static_cast<const IWEXADockable*>(key));
    // Asks the bar afresh at each call, so a change in its size or visibility shows up at the next
    // layout without being passed on to rows_.
    return CWEXADockRows::BarInfo{bar->CalcFixedLayout(FALSE, horz), bar->GetBarWindow()->IsShown(), bar->HasGripper()};
  };
}

bool CWEXADockBar::Holds(const IWEXADockable* bar) const { return rows_.Holds(bar); }
int CWEXADockBar::RowOf(const IWEXADockable* bar) const { return rows_.RowOf(bar); }
int CWEXADockBar::PosOf(const IWEXADockable* bar) const { return int(rows_.PosOf(bar)); }

std::vector<IWEXADockable*> CWEXADockBar::Bars() const {
  std::vector<IWEXADockable*> out;
  for (CWEXADockRows::Key k : rows_.Bars()) out.push_back(const_cast<IWEXADockable*>(static_cast<const IWEXADockable*>(k)));
  return out;
}

// Forgets the bar in all three lists but leaves its window where it is. The pointer is only
// compared, which RemoveChild depends on when the bar is being destroyed. The caller does the new
// layout.
void CWEXADockBar::RemoveBar(IWEXADockable* bar) {
  rows_.Remove(bar);
  std::erase_if(placed_, [bar](const CWEXADockRows::Placed& p) { return p.bar == bar; });
  std::erase_if(windows_, [bar](const auto& held) { return held.first == bar; });
}

// wxWidgets calls this when a child is destroyed and also when it is reparented. Adopt and
// FloatControlBar call RemoveBar before they reparent, so a bar moved by them is no longer in
// windows_ and is not reported as destroyed.
void CWEXADockBar::RemoveChild(wxWindowBase* child) {
  wxNavigationEnabled<wxWindow>::RemoveChild(child);
  // The bars whose window this was; compared by address only.
  std::vector<const IWEXADockable*> gone;
  for (const auto& [bar, window] : windows_)
    if (window == child) gone.push_back(bar);
  // The matches were gathered first because RemoveBar erases from windows_, which would break the
  // loop over it.
  for (const IWEXADockable* bar : gone) {
    RemoveBar(const_cast<IWEXADockable*>(bar));
    if (auto* host = dynamic_cast<IWEXADockHost*>(GetParent())) host->BarDestroyed(bar, static_cast<wxWindow*>(child));
  }
}

namespace {
// Takes the bar's window into the dock area, out of the area that held it.
void Adopt(CWEXADockBar* dock, IWEXADockable* bar) {
  wxWindow* w = bar->GetBarWindow();
  if (w->GetParent() != dock) {
    // Must come before Reparent, or the old area's RemoveChild would take the move for the end of
    // the bar. A floating window needs no such call: its own RemoveChild notices that the bar has
    // left and closes it.
    if (auto* old = dynamic_cast<CWEXADockBar*>(w->GetParent())) old->RemoveBar(bar);
    w->Reparent(dock);
  }
  // Set even when the bar already stands in this area, and before any size is asked, because the
  // callers measure the bar afterwards.
  bar->SetDockOrientation(dock->IsHorz());
}
}  // namespace

void CWEXADockBar::Keep(IWEXADockable* bar) {
  // The window is stored next to the bar because RemoveChild can no longer ask a bar under
  // destruction for it. The test keeps one entry per bar when it is docked again in the same area.
  if (std::none_of(windows_.begin(), windows_.end(), [bar](const auto& held) { return held.first == bar; }))
    windows_.emplace_back(bar, bar->GetBarWindow());
}

// Docks by row index and position, as the saved state gives them. It does not lay anything out, so
// that LoadBarState can place many bars and lay out once at the end.
void CWEXADockBar::DockBarAt(IWEXADockable* bar, int row, int pos) {
  Adopt(this, bar);
  Keep(bar);
  rows_.Insert(bar, row, pos);
}

void CWEXADockBar::DockBar(IWEXADockable* bar, const WEXA_RECT* rect) {
  if (!rect) {
    // Without a rectangle the bar gets a new last row of its own, at its start.
    DockBarAt(bar, rows_.RowCount(), 0);
    return;
  }
  Adopt(this, bar);
  Keep(bar);
  // Rows by their extent across the area, in the frame's client coordinates.
  const wxPoint origin = GetPosition();
  // Both the rectangle and the area's position are in the frame's client coordinates, so the
  // difference counts from the area's corner. For a left area at (0, 24), a rectangle at (5, 60)
  // gives across 5 and along 36.
  const LONG across = IsHorz() ? rect->top - origin.y : rect->left - origin.x;
  const LONG along = IsHorz() ? rect->left - origin.x : rect->top - origin.y;
  rows_.Drop(bar, across, along, Info());
}

// The length offered is ignored: bars do not wrap, so the thickness depends on the rows alone.
int CWEXADockBar::CalcThickness(int) { return int(rows_.Thickness(Info())); }

void CWEXADockBar::LayoutBars() {
  // Painting, the gripper hit test and the cursor all read this snapshot, so it must be renewed
  // whenever a bar is added, hidden or resized. Hidden bars have no entry, hence no gripper to
  // paint or press.
  placed_ = rows_.Layout(Info());
  for (const CWEXADockRows::Placed& p : placed_)
    static_cast<IWEXADockable*>(const_cast<void*>(p.bar))->GetBarWindow()->SetSize(wexaWxRect(p.rect));
  Refresh();
}

// Gives an empty rectangle for a bar without a gripper, and also for one that is hidden or was not
// there at the last layout.
wxRect CWEXADockBar::GripperRect(const IWEXADockable* bar) const {
  for (const CWEXADockRows::Placed& p : placed_)
    if (p.bar == bar) return wexaWxRect(p.gripper);
  return {};
}

void CWEXADockBar::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // A gripper: two raised ridges along the bar's thickness.
  for (const CWEXADockRows::Placed& p : placed_) {
    if (p.gripper.IsRectEmpty()) continue;
    const wxRect g = wexaWxRect(p.gripper).Deflate(1, 2);
    for (int i = 0; i < 2; ++i) {
      // Each ridge is 3 wide and the second starts where the first ends: with g.x at 10 they cover
      // 11 to 13 and 14 to 16.
      const wxRect ridge = IsHorz() ? wxRect(g.x + 1 + 3 * i, g.y, 3, g.height) : wxRect(g.x, g.y + 1 + 3 * i, g.width, 3);
      wexaDraw3dRect(dc, ridge, wexaData.clr[WEXA_CLR_BTNHIGHLIGHT], wexaData.clr[WEXA_CLR_BTNSHADOW]);
    }
  }
}

void CWEXADockBar::OnLeftDown(wxMouseEvent& event) {
  for (const CWEXADockRows::Placed& p : placed_) {
    if (!wexaWxRect(p.gripper).Contains(event.GetPosition())) continue;
    // The frame runs the drag, not this area, because the bar may leave for another area or a
    // window of its own. The point goes over in screen coordinates, which stay meaningful then.
    if (auto* host = dynamic_cast<IWEXADockHost*>(GetParent()))
      host->BeginBarDrag(static_cast<IWEXADockable*>(const_cast<void*>(p.bar)), this,
                         ClientToScreen(event.GetPosition()));
    return;
  }
  event.Skip();
}

void CWEXADockBar::OnMotion(wxMouseEvent& event) {
  bool over = false;
  for (const CWEXADockRows::Placed& p : placed_) over = over || wexaWxRect(p.gripper).Contains(event.GetPosition());
  // wxNullCursor brings back the default cursor. During a drag from this area the frame's
  // OnDragMotion, bound later, runs first and does not skip, so the cursor is left alone until the
  // drag ends.
  SetCursor(over ? wexaData.cursor[WEXA_CUR_SIZEALL] : wxNullCursor);
  event.Skip();
}

// ---- floating bars ----

namespace {
// The caption strip of a floating bar's window: the title on the inactive
// caption colour and a close box on the right.  Pressing it elsewhere drags
// the bar.
class FloatCaption : public wxWindow {
 public:
  FloatCaption(CWEXAFloatFrame* frame) : wxWindow(frame, wxID_ANY), frame_(frame) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &FloatCaption::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &FloatCaption::OnLeftDown, this);
  }
  // Pressing the caption must not pull the keyboard focus away from the window the user works in.
  bool AcceptsFocus() const override { return false; }

 private:
  wxRect CloseBox() const {
    const wxSize s = GetClientSize();
    // A square as high as the strip at its right end, shrunk by 3 on each side: a 100 by 16 strip
    // gives (84, 0, 16, 16), then (87, 3, 10, 10).
    return wxRect(s.x - s.y, 0, s.y, s.y).Deflate(3);
  }
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxRect all(GetClientSize());
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wexaColour(wexaData.clr[WEXA_CLR_ACTIVECAPTION])));
    dc.DrawRectangle(all);
    const wxColour ink = wexaColour(wexaData.clr[WEXA_CLR_CAPTIONTEXT]);
    dc.SetTextForeground(ink);
    // The menu font may not have been set up yet; the window's own font stands in then.
    dc.SetFont(wexaData.fontMenu.IsOk() ? wexaData.fontMenu : GetFont());
    dc.DrawLabel(frame_->GetTitle(), wxRect(all).Deflate(3, 0), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    const wxRect x = CloseBox();
    dc.SetPen(wxPen(ink, 2));
    dc.DrawLine(x.GetTopLeft(), x.GetBottomRight());
    dc.DrawLine(x.GetBottomLeft(), x.GetTopRight());
  }
  void OnLeftDown(wxMouseEvent& event) {
    if (CloseBox().Contains(event.GetPosition())) {
      // Goes through the frame's close handler, which hides the bar instead of destroying the
      // window.
      frame_->Close();
      return;
    }
    // The bar is null once it has left the frame, while the window may live on until its deferred
    // deletion.
    if (auto* host = dynamic_cast<IWEXADockHost*>(frame_->GetParent()); host && frame_->GetBar())
      host->BeginBarDrag(frame_->GetBar(), this, ClientToScreen(event.GetPosition()));
  }
  CWEXAFloatFrame* frame_;
};
}  // namespace

namespace {
// The dark outline of a floating bar's window, drawn by leaving its edge
// uncovered.
constexpr int kFloatEdge = 1;
}  // namespace

// Takes its title from the bar window's label at this moment. The bar itself is not moved in here:
// FloatControlBar reparents it next and then calls FitBar.
CWEXAFloatFrame::CWEXAFloatFrame(wxWindow* owner, IWEXADockable* bar, const wxPoint& screenPos)
    : wxFrame(owner, wxID_ANY, bar->GetBarWindow()->GetLabel(), screenPos, wxDefaultSize,
              wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR),
      bar_(bar),
      barWindow_(bar->GetBarWindow()) {
  SetBackgroundColour(wexaColour(wexaData.clr[WEXA_CLR_BTNSHADOW]));
  caption_ = new FloatCaption(this);
  // Closing the window hides the bar, as the bar's command would.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that cannot be refused goes on to the default handling, which destroys the window.
    if (!e.CanVeto()) return e.Skip();
    // Both are hidden because the bar window's own state decides the menu check mark and what
    // SaveBarState writes. ShowControlBar shows both again.
    bar_->GetBarWindow()->Hide();
    Hide();
  });
  // The frame lays its children out itself: the caption over the bar.
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
    const wxSize c = GetClientSize();
    // The reverse of FitBar: a client area of 102 by 68 with a caption of 16 leaves 100 by 50 for
    // the bar.
    PlaceChildren(wxSize(c.x - 2 * kFloatEdge, c.y - 2 * kFloatEdge - CaptionHeight()));
  });
}

int CWEXAFloatFrame::CaptionHeight() { return std::max(wexaData.metric[WEXA_SM_CYSMCAPTION], 16); }

void CWEXAFloatFrame::PlaceChildren(const wxSize& barSize) {
  // A window smaller than its edges and caption would give negative sizes, and wxWidgets reads -1
  // as a request for a default.
  const wxSize bar(std::max(barSize.x, 0), std::max(barSize.y, 0));
  caption_->SetSize(kFloatEdge, kFloatEdge, bar.x, CaptionHeight());
  // Once bar_ is cleared, barWindow_ belongs to another parent or no longer exists, so it must not
  // be touched.
  if (bar_) barWindow_->SetSize(kFloatEdge, kFloatEdge + CaptionHeight(), bar.x, bar.y);
}

void CWEXAFloatFrame::FitBar(const wxSize& barSize) {
  SetClientSize(barSize.x + 2 * kFloatEdge, barSize.y + CaptionHeight() + 2 * kFloatEdge);
  // Placed here as well, since setting a client size the window already has need not bring a size
  // event.
  PlaceChildren(barSize);
}

void CWEXAFloatFrame::RemoveChild(wxWindowBase* child) {
  wxFrame::RemoveChild(child);
  // The bar docked again or was destroyed: the empty window goes.
  if (bar_ && child == barWindow_) {
    const IWEXADockable* bar = bar_;
    // Cleared before anyone is told, so that FloatFrames, which skips frames without a bar, no
    // longer lists this one while the host reacts.
    bar_ = nullptr;
    // Tells destruction from reparenting: only a bar that is really going away is reported to the
    // host.
    if (child->IsBeingDeleted())
      if (auto* host = dynamic_cast<IWEXADockHost*>(GetParent())) host->BarDestroyed(bar, barWindow_);
    // Destroy deletes a top-level window later, at idle time; hiding it first takes it off the
    // screen at once.
    Hide();
    Destroy();
  }
}

// ---- frames ----

namespace {
// The order matters: docks_ is filled from it, RecalcLayoutNow takes entries 0 to 3 as top,
// bottom, left and right, and DockControlBar falls back on entry 0.
constexpr UINT kDockIds[4] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT,
                              AFX_IDW_DOCKBAR_RIGHT};

CWEXAProfile* CurrentProfile() { return CWEXAApp::GetCurrent(); }

WEXA_RECT ToRect(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
}  // namespace

template <class Base>
CWEXAFrameT<Base>::CWEXAFrameT() = default;

template <class Base>
CWEXAFrameT<Base>::~CWEXAFrameT() {
  // For a frame deleted without a call to Destroy. The flag keeps the cleanup from running twice.
  if (!destroyed_) OnDestroyFrame();
}

template <class Base>
bool CWEXAFrameT<Base>::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style) {
  if (!Base::Create(parent, id, title, pos, size, style)) return false;
  // The frame's dialogs and message boxes stay over it, also without a
  // window manager.
  wexaKeepModalOnTop();
  // The areas need the created frame as their parent and must exist before OnCreate, where the
  // control bars are made and docked into them.
  for (int i = 0; i < 4; ++i) docks_[i] = new CWEXADockBar(this, kDockIds[i]);
  this->Bind(wxEVT_SIZE, &CWEXAFrameT::OnSize, this);
  this->Bind(wxEVT_MOVE, &CWEXAFrameT::OnMove, this);
  this->Bind(wxEVT_IDLE, &CWEXAFrameT::OnIdle, this);
  this->Bind(wxEVT_CLOSE_WINDOW, &CWEXAFrameT::OnCloseFrame, this);
  this->Bind(wxEVT_SYS_COLOUR_CHANGED, &CWEXAFrameT::OnSysColourChanged, this);
  this->Bind(wxEVT_MENU_OPEN, &CWEXAFrameT::OnMenuOpen, this);
  this->Bind(wxEVT_MENU, &CWEXAFrameT::OnBarCommand, this);
  this->Bind(wxEVT_UPDATE_UI, &CWEXAFrameT::OnUpdateBarCommand, this);
  // Sets a first normal rectangle, since the handlers that track it were bound only just now and
  // have seen no event.
  RememberNormalRect();
  if (OnCreate() == -1) {
    // A frame that failed to start must not write its placement over the saved one, should a close
    // event still reach it.
    this->Unbind(wxEVT_CLOSE_WINDOW, &CWEXAFrameT::OnCloseFrame, this);
    Destroy();
    return false;
  }
  return true;
}

template <class Base>
void CWEXAFrameT<Base>::SetFocus() {
  // The frame passes the focus on to the view, so keys go there; only without a visible view does
  // the frame take it itself.
  wxWindow* client = GetClientWindowForLayout();
  if (client && client->IsShown())
    client->SetFocus();
  else
    Base::SetFocus();
}

template <class Base>
int CWEXAFrameT<Base>::OnCreate() {
  CWEXAApp* app = CWEXAApp::GetCurrent();
  CWEXAProfile* profile = CurrentProfile();
  if (profile) {
    const UINT showMax = profile->GetProfileInt(u"Settings", u"ShowMax", 1);
    const CString pos = profile->GetProfileString(u"Settings", u"WindowPos", u"");
    // With nothing saved the plan is made from ShowMax 1 and an empty position. The frame is not
    // shown here: the show command goes back into the application object for whoever shows the
    // window.
    const WexaFrameOpenPlan plan = wexaPlanFrameOpen(showMax, pos, app ? app->m_nCmdShow : SW_SHOWNORMAL);
    if (plan.placement) SetWindowPlacement(*plan.placement);
    if (app) app->m_nCmdShow = plan.appCmdShow;
  }
  // The bars have to be created before LoadPlacement, because LoadBarState looks each saved bar up
  // by its id among those already docked or floating.
  if (!CreateControlBars(this)) return -1;
  LoadPlacement(profile);
  wexaMenu.AppendImages2Storage(static_cast<wxFrame*>(this));
  if (this->GetMenuBar()) wexaMenu.SetOwnerDrawMenu(this->GetMenuBar(), FALSE);
  RecalcLayoutNow();
  return 0;
}

template <class Base>
BOOL CWEXAFrameT<Base>::LoadPlacement(CWEXAProfile* pApp) {
  // The argument supplies only the name used as section prefix; LoadBarState reads the values
  // through the current application's profile. A null argument loads nothing and still counts as
  // success.
  if (pApp) LoadBarState(pApp->GetProfileName());
  return TRUE;
}

template <class Base>
BOOL CWEXAFrameT<Base>::SavePlacement(CWEXAProfile* pApp) {
  if (pApp) SaveBarState(pApp->GetProfileName());
  return TRUE;
}

template <class Base>
void CWEXAFrameT<Base>::OnCloseFrame(wxCloseEvent& event) {
  CWEXAProfile* profile = CurrentProfile();
  WINDOWPLACEMENT wp;
  // The saved rectangle is the last normal one, not the current size, so a frame closed while
  // maximized can still open with its former size.
  if (profile && GetWindowPlacement(wp)) {
    const WexaFrameClosePlan plan = wexaPlanFrameClose(wp);
    profile->WriteProfileInt(u"Settings", u"ShowMax", int(plan.showMax));
    profile->WriteProfileString(u"Settings", u"WindowPos", plan.windowPos);
  }
  // Has to happen at closing, while the bars still exist: OnDestroyFrame deletes them, and nothing
  // could then be listed.
  SavePlacement(profile);
  event.Skip();  // the frame's usual closing
}

template <class Base>
void CWEXAFrameT<Base>::OnDestroyFrame() {
  // Set first, because deleting the bars reports back through BarDestroyed, which must not ask for
  // a new layout of a frame that is going away.
  destroyed_ = true;
  WEXA_MENU::ClearImageStorage();
  DeleteControlBars();
}

template <class Base>
bool CWEXAFrameT<Base>::Destroy() {
  // The cleanup runs now, although wxWidgets deletes the frame object itself later.
  if (!destroyed_) OnDestroyFrame();
  return Base::Destroy();
}

template <class Base>
void CWEXAFrameT<Base>::OnSysColourChanged(wxSysColourChangedEvent& event) {
  wexaData.UpdateColors();
  wexaData.UpdateBrushes();
  wexaData.UpdateCustomUI();
  event.Skip();
}

template <class Base>
void CWEXAFrameT<Base>::OnMenuOpen(wxMenuEvent& event) {
  if (wxMenu* m = event.GetMenu()) wexaMenu.SetOwnerDrawMenu(m, TRUE);
  event.Skip();
}

// A bar's id used as a command shows or hides that bar, and its menu item
// carries a check mark while the bar is shown.  Handlers a program binds
// later run first and take such a command over.
template <class Base>
wxWindow* CWEXAFrameT<Base>::BarOfCommand(int wxId) const {
  const UINT cmd = wexaCommandFromWx(wxId);
  // A command of 0 means there is none, so it is never looked up among the bars.
  return cmd ? GetControlBar(cmd) : nullptr;
}

template <class Base>
void CWEXAFrameT<Base>::OnBarCommand(wxCommandEvent& event) {
  wxWindow* bar = BarOfCommand(event.GetId());
  if (!bar) {
    // Not a bar's id: the event is passed on so that other handlers can take the command.
    event.Skip();
    return;
  }
  ShowControlBar(bar, !bar->IsShown(), FALSE);
}

template <class Base>
void CWEXAFrameT<Base>::OnUpdateBarCommand(wxUpdateUIEvent& event) {
  wxWindow* bar = BarOfCommand(event.GetId());
  if (!bar) {
    event.Skip();
    return;
  }
  event.Enable(true);
  // Only a check item of a menu can carry the mark; a tool or a plain item
  // is just enabled.
  bool checkable = true;
  if (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject())) {
    wxMenuItem* item = menu->FindItem(event.GetId());
    checkable = item && item->IsCheckable();
  }
  if (checkable) event.Check(bar->IsShown());
}

template <class Base>
void CWEXAFrameT<Base>::RememberNormalRect() {
  // While the frame is maximized, minimized or full screen the last rectangle is kept. A frame at
  // (100, 100) of 800 by 600 stays remembered as 100, 100, 900, 700 after it is maximized.
  if (!this->IsMaximized() && !this->IsIconized() && !this->IsFullScreen())
    normalRect_ = ToRect(wxRect(this->GetPosition(), this->GetSize()));
}

template <class Base>
void CWEXAFrameT<Base>::OnSize(wxSizeEvent& event) {
  RememberNormalRect();
  // The event is not skipped, so the base class's own size handling does not arrange the children
  // again after this layout.
  RecalcLayoutNow();
}

template <class Base>
void CWEXAFrameT<Base>::OnMove(wxMoveEvent& event) {
  RememberNormalRect();
  event.Skip();
}

template <class Base>
void CWEXAFrameT<Base>::OnIdle(wxIdleEvent& event) {
  // Serves the requests RecalcLayout has gathered since the last idle time, with one layout for
  // all of them.
  if (layoutPending_) RecalcLayoutNow();
  event.Skip();
}

template <class Base>
BOOL CWEXAFrameT<Base>::GetWindowPlacement(WINDOWPLACEMENT& wp) const {
  wp = WINDOWPLACEMENT{};
  // The maximized state is asked first, so a frame reporting both states is saved as maximized.
  wp.showCmd = this->IsMaximized() ? SW_SHOWMAXIMIZED : this->IsIconized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  wp.rcNormalPosition = normalRect_;
  return TRUE;
}

template <class Base>
void CWEXAFrameT<Base>::SetWindowPlacement(const WINDOWPLACEMENT& wp) {
  const WEXA_RECT& r = wp.rcNormalPosition;
  // An empty or reversed rectangle is ignored and the frame keeps its size. The show command in wp
  // is not applied here; ShowWindow does that.
  if (r.Width() > 0 && r.Height() > 0) {
    this->SetSize(r.left, r.top, r.Width(), r.Height());
    // Stored directly, so a placement read before the move and size events arrive is already
    // right.
    normalRect_ = r;
  }
}

template <class Base>
void CWEXAFrameT<Base>::ShowWindow(int cmd) {
  switch (cmd) {
    // Returns at once, because the Show at the end would undo the hiding. The other commands set
    // the state first and then show the frame.
    case SW_HIDE: this->Hide(); return;
    case SW_SHOWMAXIMIZED: this->Maximize(true); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: this->Iconize(true); break;
    case SW_RESTORE: this->Maximize(false); break;
    default: break;
  }
  this->Show(true);
}

template <class Base>
void CWEXAFrameT<Base>::RecalcLayout(BOOL) {
  // Only marks the layout as due, so several requests in a row cost one pass. Code that needs the
  // new positions at once must call RecalcLayoutNow.
  layoutPending_ = true;  // done at the next idle time
}

template <class Base>
void CWEXAFrameT<Base>::RecalcLayoutNow() {
  // This pass covers any request still waiting, so the idle handler need not repeat it.
  layoutPending_ = false;
  // Calls that come before Create has made the areas have nothing to lay out.
  if (!docks_[0]) return;
  const wxSize client = this->GetClientSize();
  CWEXADockBar* top = docks_[0];
  CWEXADockBar* bottom = docks_[1];
  CWEXADockBar* left = docks_[2];
  CWEXADockBar* right = docks_[3];
  const int th = top->CalcThickness(client.x);
  const int bh = bottom->CalcThickness(client.x);
  // Top and bottom span the whole width; left and right share what lies between. In 800 by 600
  // with 30 on top, 20 below and 40 at the left, middle is 550 and the view gets 760 by 550 at
  // (40, 30).
  const int middle = std::max(client.y - th - bh, 0);
  const int lw = left->CalcThickness(middle);
  const int rw = right->CalcThickness(middle);
  top->SetSize(0, 0, client.x, th);
  bottom->SetSize(0, client.y - bh, client.x, bh);
  left->SetSize(0, th, lw, middle);
  right->SetSize(client.x - rw, th, rw, middle);
  // Each area places its bars only after all areas have their new size.
  for (CWEXADockBar* d : docks_) d->LayoutBars();
  if (wxWindow* view = GetClientWindowForLayout())
    view->SetSize(lw, th, std::max(client.x - lw - rw, 0), middle);
}

template <class Base>
CWEXADockBar* CWEXAFrameT<Base>::GetDockBar(UINT id) const {
  // Only the four sides are searched, so the floating id gives null and callers have to treat it
  // separately.
  for (CWEXADockBar* d : docks_)
    if (d && d->GetDockBarID() == id) return d;
  return nullptr;
}

template <class Base>
wxWindow* CWEXAFrameT<Base>::GetControlBar(UINT id) const {
  // The status bar comes first, then docked bars, then floating ones, and the first match wins.
  // Hidden bars are found too, but a bar that was never docked or floated is not.
  if (wxStatusBar* sb = this->GetStatusBar())
    if (wexaGetControlID(sb) == id) return sb;
  for (CWEXADockBar* d : docks_) {
    if (!d) continue;
    for (IWEXADockable* b : d->Bars())
      if (b->GetBarID() == id) return b->GetBarWindow();
  }
  for (CWEXAFloatFrame* f : FloatFrames())
    if (f->GetBar()->GetBarID() == id) return f->GetBar()->GetBarWindow();
  return nullptr;
}

template <class Base>
std::vector<CWEXAFloatFrame*> CWEXAFrameT<Base>::FloatFrames() const {
  std::vector<CWEXAFloatFrame*> out;
  // Frames whose bar has left, or which are being deleted, are passed over. Callers rely on this
  // and use GetBar without testing it.
  for (wxWindow* w : this->GetChildren())
    if (auto* f = dynamic_cast<CWEXAFloatFrame*>(w); f && f->GetBar() && !f->IsBeingDeleted()) out.push_back(f);
  return out;
}

template <class Base>
CWEXAFloatFrame* CWEXAFrameT<Base>::GetFloatFrame(IWEXADockable* bar) {
  // The parent of the bar's window tells where the bar is; no separate floating flag has to be
  // kept in step.
  return bar ? dynamic_cast<CWEXAFloatFrame*>(bar->GetBarWindow()->GetParent()) : nullptr;
}

template <class Base>
void CWEXAFrameT<Base>::FloatControlBar(IWEXADockable* bar, const wxPoint& screenPos) {
  if (!bar) return;
  // Already floating: only the window moves, which makes this cheap enough to call for every mouse
  // movement of a drag.
  if (CWEXAFloatFrame* f = GetFloatFrame(bar)) {
    f->Move(screenPos);
    return;
  }
  wxWindow* w = bar->GetBarWindow();
  // Before Reparent, so that the area's RemoveChild does not report the bar as destroyed.
  if (auto* dock = dynamic_cast<CWEXADockBar*>(w->GetParent())) dock->RemoveBar(bar);
  // A floating bar is always laid out horizontally. This comes before its size is asked for below.
  bar->SetDockOrientation(true);
  auto* f = new CWEXAFloatFrame(this, bar, screenPos);
  w->Reparent(f);
  const WEXA_SIZE size = bar->CalcFixedLayout(FALSE, TRUE);
  f->FitBar(wxSize(int(size.cx), int(size.cy)));
  f->Move(screenPos);
  // A hidden bar gets a hidden window, as when a saved state is restored with the bar switched
  // off.
  f->Show(w->IsShown());
  RecalcLayoutNow();
}

// ---- dragging bars with the mouse ----

template <class Base>
std::vector<WexaDockZone> CWEXAFrameT<Base>::DockZones() const {
  std::vector<WexaDockZone> zones;
  for (CWEXADockBar* d : docks_) {
    if (!d) continue;
    // An area without bars is listed too, with no thickness; ZoneAt widens it, so a bar can still
    // be dropped there. Screen coordinates match the pointer the drag model is given.
    const wxRect r = d->GetRect();
    const wxPoint at = this->ClientToScreen(r.GetPosition());
    zones.push_back({d->GetDockBarID(), {at.x, at.y, at.x + r.width, at.y + r.height}});
  }
  return zones;
}

template <class Base>
void CWEXAFrameT<Base>::BeginBarDrag(IWEXADockable* bar, wxWindow* holder, const wxPoint& screenPt) {
  // One drag at a time: a second press is ignored until the first one has ended.
  if (!bar || !holder || dragBar_) return;
  const wxPoint origin = bar->GetBarWindow()->GetScreenPosition();
  drag_.Begin({screenPt.x, screenPt.y}, {origin.x, origin.y}, GetFloatFrame(bar) != nullptr,
              CWEXAFloatFrame::CaptionHeight());
  dragBar_ = bar;
  dragHolder_ = holder;
  // The events are bound on the holder, not on the bar, because the captured mouse reports there.
  // The holder stays in place when a docked bar is torn off, so the drag goes on without a break.
  holder->Bind(wxEVT_MOTION, &CWEXAFrameT::OnDragMotion, this);
  holder->Bind(wxEVT_LEFT_UP, &CWEXAFrameT::OnDragUp, this);
  holder->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAFrameT::OnDragLost, this);
  holder->CaptureMouse();
}

template <class Base>
void CWEXAFrameT<Base>::BarDestroyed(const IWEXADockable* bar, const wxWindow*) {
  // A bar destroyed while it is dragged: the drag ends (its holder is a dock
  // area or a floating caption, never the bar).
  if (bar == dragBar_) EndBarDrag();
  // The layout is put off to idle time because this call comes from the middle of a window's
  // destruction.
  if (!destroyed_) RecalcLayout(TRUE);
}

template <class Base>
void CWEXAFrameT<Base>::EndBarDrag() {
  wxWindow* holder = dragHolder_;
  // Both members are cleared before the mouse is released, so anything the release sets off finds
  // no drag running. A second call finds no holder and returns.
  dragBar_ = nullptr;
  dragHolder_ = nullptr;
  if (!holder) return;
  holder->Unbind(wxEVT_MOTION, &CWEXAFrameT::OnDragMotion, this);
  holder->Unbind(wxEVT_LEFT_UP, &CWEXAFrameT::OnDragUp, this);
  holder->Unbind(wxEVT_MOUSE_CAPTURE_LOST, &CWEXAFrameT::OnDragLost, this);
  // After a lost capture the holder no longer has the mouse, and releasing it then would be an
  // error.
  if (holder->HasCapture()) holder->ReleaseMouse();
}

template <class Base>
void CWEXAFrameT<Base>::ApplyDragStep(const CWEXABarDragModel::Step& step) {
  IWEXADockable* bar = dragBar_;
  switch (step.kind) {
    case CWEXABarDragModel::Step::Float:
    case CWEXABarDragModel::Step::MoveFloat:
      FloatControlBar(bar, wxPoint(step.at.x, step.at.y));
      break;
    case CWEXABarDragModel::Step::Dock: {
      // The bar's corner where it was let go, in the frame's client
      // coordinates, sized as the side lays it.
      CWEXADockBar* dock = GetDockBar(step.dockBarId);
      // Only the corner of the rectangle chooses the row and position; the size just completes it
      // in the target side's orientation.
      const WEXA_SIZE size = bar->CalcFixedLayout(FALSE, dock && dock->IsHorz());
      const wxPoint at = this->ScreenToClient(wxPoint(step.at.x, step.at.y));
      const WEXA_RECT rect{at.x, at.y, at.x + size.cx, at.y + size.cy};
      DockControlBar(bar, step.dockBarId, &rect);
      break;
    }
    case CWEXABarDragModel::Step::Stay:
      break;
  }
}

template <class Base>
void CWEXAFrameT<Base>::OnDragMotion(wxMouseEvent& event) {
  if (!dragBar_ || !dragHolder_) return;
  // The pointer on the screen: the holder itself may be moving with the bar.
  const wxPoint p = wxGetMousePosition();
  // The areas are measured anew for each movement, since tearing off a bar changes their
  // thickness.
  ApplyDragStep(drag_.Move({p.x, p.y}, DockZones()));
}

template <class Base>
void CWEXAFrameT<Base>::OnDragUp(wxMouseEvent& event) {
  if (!dragBar_ || !dragHolder_) return;
  const wxPoint p = wxGetMousePosition();
  // The step is worked out first, while the areas and the drag are still as the user saw them.
  const CWEXABarDragModel::Step step = drag_.Release({p.x, p.y}, DockZones());
  IWEXADockable* bar = dragBar_;
  EndBarDrag();  // the mouse goes back before the holder may go away
  // ApplyDragStep takes the bar from this member, which EndBarDrag has just cleared. The holder
  // stays null: docking a floating bar closes the window whose caption was the holder.
  dragBar_ = bar;
  ApplyDragStep(step);
  dragBar_ = nullptr;
}

template <class Base>
void CWEXAFrameT<Base>::OnDragLost(wxMouseCaptureLostEvent&) {
  // Another window took the mouse: the bar stays where it is now.
  EndBarDrag();
}

template <class Base>
bool CWEXAFrameT<Base>::IsBarVisible(UINT id) const {
  wxWindow* w = GetControlBar(id);
  return w && w->IsShown();
}

template <class Base>
void CWEXAFrameT<Base>::ShowControlBar(wxWindow* bar, BOOL bShow, BOOL bDelay) {
  if (!bar) return;
  bar->Show(bShow != FALSE);
  // The window around a floating bar follows it, or an empty caption would stay on the screen.
  if (auto* f = dynamic_cast<CWEXAFloatFrame*>(bar->GetParent())) f->Show(bShow != FALSE);
  if (bDelay)
    RecalcLayout(TRUE);
  else
    RecalcLayoutNow();
}

template <class Base>
void CWEXAFrameT<Base>::ShowControlBar(UINT id, BOOL bShow, BOOL bDelay) {
  ShowControlBar(GetControlBar(id), bShow, bDelay);
}

template <class Base>
void CWEXAFrameT<Base>::SetIndicators(const UINT* ids, const UINT* tips, UINT n) {
  // Kept for UpdateIndicator, which finds a pane by its id in this list. With null ids the list
  // becomes empty.
  paneIds_.assign(ids, ids + (ids ? n : 0));
  if (auto* sb = dynamic_cast<CWEXAStatusBar*>(this->GetStatusBar())) {
    sb->SetIndicators(ids, int(n));
    for (UINT i = 0; i < n; ++i) sb->SetTipText(int(i), tips ? wexaLoadString(tips[i]) : CString());
    return;
  }
  // Any other status bar: one field per id, showing the id's string, the
  // first stretching and the others as wide as their strings.
  wxStatusBar* sb = this->GetStatusBar();
  if (!sb || n == 0) return;
  // wxWidgets takes a negative width as a share of the free room, so only the first field
  // stretches. Three ids give -1, then each text's width plus 8.
  std::vector<int> widths(n, -1);
  for (UINT i = 0; i < n; ++i) {
    const wxString text = wexaToWx(wexaLoadString(paneIds_[i]));
    if (i > 0) widths[i] = sb->GetTextExtent(text).x + 8;
  }
  sb->SetFieldsCount(int(n), widths.data());
  for (UINT i = 0; i < n; ++i) sb->SetStatusText(wexaToWx(wexaLoadString(paneIds_[i])), int(i));
}

template <class Base>
void CWEXAFrameT<Base>::DelayUpdateFrameMenu(const WexaMenu* menu) {
  // Menus are compared by address, so handing in the current one again costs nothing.
  if (!menu || menu == menu_) return;
  menu_ = menu;
  wxMenuBar* old = this->GetMenuBar();
  // Items that show or hide a bar become check items.
  this->SetMenuBar(wexaCreateMenuBar(*menu, [this](UINT id) { return GetControlBar(id) != nullptr; }));
  // SetMenuBar only detaches the former menu bar, so it is deleted here, after the new one is in
  // place.
  delete old;
  wexaMenu.SetOwnerDrawMenu(this->GetMenuBar(), FALSE);
}

template <class Base>
BOOL CWEXAFrameT<Base>::GetIndicatorText(UINT nCmdID, CString& text) {
  return wexaGetIndicatorText(this->GetMenuBar(), nCmdID, text);
}

template <class Base>
void CWEXAFrameT<Base>::UpdateIndicator(UINT nCmdID, UINT nPaneID) {
  CString text;
  // Without a text for the command the pane keeps what it shows.
  if (GetIndicatorText(nCmdID, text)) UpdateIndicator(text, nPaneID);
}

template <class Base>
void CWEXAFrameT<Base>::UpdateIndicator(const CString& text, UINT nPaneID) {
  const CString paneText = wexaIndicatorPaneText(wexaLoadString(nPaneID), text);
  if (auto* sb = dynamic_cast<CWEXAStatusBar*>(this->GetStatusBar())) {
    const int pane = sb->CommandToIndex(nPaneID);
    if (pane >= 0) sb->SetPaneText(pane, paneText);
    return;
  }
  wxStatusBar* sb = this->GetStatusBar();
  const auto it = std::find(paneIds_.begin(), paneIds_.end(), nPaneID);
  // The field count is tested too, as the status bar may have been replaced or given fewer fields
  // since SetIndicators.
  if (sb && it != paneIds_.end() && it - paneIds_.begin() < sb->GetFieldsCount())
    sb->SetStatusText(wexaToWx(paneText), int(it - paneIds_.begin()));
}

template <class Base>
void CWEXAFrameT<Base>::DockControlBar(IWEXADockable* bar, UINT dockBarId, const WEXA_RECT* rect) {
  if (!bar) return;
  // An id of 0 leaves the choice to the rectangle. An id that matches no side is treated the same
  // way.
  CWEXADockBar* dock = dockBarId ? GetDockBar(dockBarId) : nullptr;
  if (!dock && rect) {
    // The area the rectangle's corner falls in or touches.
    const wxPoint corner(rect->left, rect->top);
    for (CWEXADockBar* d : docks_) {
      wxRect area = d->GetRect();
      // Widening by 2 lets an empty area be hit: a left area at (0, 30) with no width and height
      // 550 then covers x from -2 to 1. Where two areas touch, the earlier one in docks_ wins.
      area.Inflate(2);
      if (area.Contains(corner)) {
        dock = d;
        break;
      }
    }
  }
  if (!dock) dock = docks_[0];  // the top area takes any other bar
  dock->DockBar(bar, rect);
  RecalcLayoutNow();
}

template <class Base>
WEXA_RECT CWEXAFrameT<Base>::FrameRectOf(IWEXADockable* bar) const {
  // In the frame's client coordinates, so that bars dock before the frame is shown.
  wxWindow* w = bar->GetBarWindow();
  wxRect r = w->GetRect();
  // The window's rectangle counts from its dock area, so the area's own position is added to reach
  // the frame's client coordinates.
  if (w->GetParent() && w->GetParent() != this) r.Offset(w->GetParent()->GetPosition());
  if (!w->IsShown()) return {r.x, r.y, r.x, r.y};  // hidden: where it would stand, no size
  return ToRect(r);
}

template <class Base>
void CWEXAFrameT<Base>::DockBeside(IWEXADockable* bar, IWEXADockable* ref, WexaDockBeside where) {
  if (!bar) return;
  const WEXA_SIZE size = bar->CalcFixedLayout(FALSE, TRUE);
  WEXA_RECT refRect;
  WEXA_SIZE refFixed{};
  if (ref) {
    refRect = FrameRectOf(ref);
    refFixed = ref->CalcFixedLayout(FALSE, TRUE);
  } else {
    // Without a reference bar the bar's present place serves as the reference.
    refRect = FrameRectOf(bar);
  }
  const WEXA_RECT rect = wexaDockRect(where, refRect, refFixed, size);
  CWEXADockBar* refDock = ref ? dynamic_cast<CWEXADockBar*>(ref->GetBarWindow()->GetParent()) : nullptr;
  // The bar goes to the same side as its reference. If that one floats or is missing, 0 is passed
  // and the rectangle's corner decides.
  DockControlBar(bar, refDock ? refDock->GetDockBarID() : 0, &rect);
}

template <class Base>
void CWEXAFrameT<Base>::DockControlBarLeftOf(IWEXADockable* bar, IWEXADockable* ref) {
  DockBeside(bar, ref, WexaDockBeside::LeftOf);
}
template <class Base>
void CWEXAFrameT<Base>::DockControlBarRightOf(IWEXADockable* bar, IWEXADockable* ref) {
  DockBeside(bar, ref, WexaDockBeside::RightOf);
}
template <class Base>
void CWEXAFrameT<Base>::DockControlBarBottomOf(IWEXADockable* bar, IWEXADockable* ref) {
  DockBeside(bar, ref, WexaDockBeside::BottomOf);
}

template <class Base>
void CWEXAFrameT<Base>::SaveBarState(LPCWSTR prefix) {
  CWEXAProfile* profile = CurrentProfile();
  if (!profile) return;
  std::vector<WexaBarState> bars;
  for (CWEXADockBar* d : docks_)
    for (IWEXADockable* b : d->Bars())
      bars.push_back({b->GetBarID(), b->GetBarWindow()->IsShown(), d->GetDockBarID(), d->RowOf(b), d->PosOf(b), {}});
  for (CWEXAFloatFrame* f : FloatFrames()) {
    const wxPoint at = f->GetScreenPosition();
    bars.push_back({f->GetBar()->GetBarID(), f->GetBar()->GetBarWindow()->IsShown(), AFX_IDW_DOCKBAR_FLOAT, 0, 0,
                    {at.x, at.y}});
  }
  wexaSaveBarState(*profile, prefix, bars);
}

template <class Base>
void CWEXAFrameT<Base>::LoadBarState(LPCWSTR prefix) {
  CWEXAProfile* profile = CurrentProfile();
  if (!profile) return;
  for (const WexaBarState& s : wexaLoadBarState(*profile, prefix)) {
    auto* bar = dynamic_cast<IWEXADockable*>(GetControlBar(s.barId));
    if (!bar) continue;  // a bar that no longer exists
    // Set before the bar is floated, because FloatControlBar shows or hides the new window after
    // the bar's own state.
    bar->GetBarWindow()->Show(s.visible);
    if (s.dockBarId == AFX_IDW_DOCKBAR_FLOAT) {
      // Back on the screen where it floated; a position off every display
      // puts the window beside the frame instead.
      wxPoint at(int(s.floatAt.x), int(s.floatAt.y));
      if (wxDisplay::GetFromPoint(at) == wxNOT_FOUND) at = this->GetScreenPosition() + wxPoint(40, 40);
      FloatControlBar(bar, at);
    } else if (CWEXADockBar* dock = GetDockBar(s.dockBarId)) {
      // Only records the place; the single layout after the loop then positions every docked bar.
      dock->DockBarAt(bar, s.row, int(s.pos));
    }
  }
  RecalcLayoutNow();
}

// The member templates are defined in this source file, so each base class in use needs its own
// instantiation here, or its users would fail to link.
template class CWEXAFrameT<wxFrame>;
template class CWEXAFrameT<wxMDIParentFrame>;
