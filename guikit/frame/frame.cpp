// Frame windows: saved placement, bar hooks, status-pane texts, dock areas.
#include "wexa/frame.h"

#include <algorithm>

#include <wx/display.h>

#include "wexa/bars.h"
#include "wexa/data.h"
#include "wexa/menu.h"
#include "wexa/wxconv.h"

// ---- dock areas ----

int wexaWindowId(UINT id) { return id > 0 && id < 32767 ? int(id) : wxID_ANY; }

UINT wexaGetControlID(const wxWindow* w) {
  if (!w) return 0;
  if (dynamic_cast<const CWEXAFloatFrame*>(w)) return AFX_IDW_DOCKBAR_FLOAT;
  if (auto* d = dynamic_cast<const CWEXADockBar*>(w)) return d->GetDockBarID();
  if (auto* b = dynamic_cast<const IWEXADockable*>(w)) return b->GetBarID();
  if (auto* s = dynamic_cast<const CWEXAStatusBar*>(w)) return s->GetBarID();
  return UINT(w->GetId());
}

int wexaGetParentID(const wxWindow* w) { return w && w->GetParent() ? int(wexaGetControlID(w->GetParent())) : -1; }

CWEXADockBar::CWEXADockBar(wxWindow* parent, UINT id) : wxWindow(parent, wxID_ANY), id_(id) {
  SetBackgroundColour(wexaColour(wexaData.clr[WEXA_CLR_BTNFACE]));
}

bool CWEXADockBar::Holds(const IWEXADockable* bar) const { return RowOf(bar) >= 0; }

int CWEXADockBar::RowOf(const IWEXADockable* bar) const {
  for (size_t r = 0; r < rows_.size(); ++r)
    for (const Slot& s : rows_[r])
      if (s.bar == bar) return int(r);
  return -1;
}

int CWEXADockBar::PosOf(const IWEXADockable* bar) const {
  for (const auto& row : rows_)
    for (const Slot& s : row)
      if (s.bar == bar) return s.pos;
  return -1;
}

std::vector<IWEXADockable*> CWEXADockBar::Bars() const {
  std::vector<IWEXADockable*> out;
  for (const auto& row : rows_)
    for (const Slot& s : row) out.push_back(s.bar);
  return out;
}

void CWEXADockBar::RemoveBar(IWEXADockable* bar) {
  for (auto& row : rows_) std::erase_if(row, [bar](const Slot& s) { return s.bar == bar; });
  std::erase_if(rows_, [](const auto& row) { return row.empty(); });
}

void CWEXADockBar::DockBarAt(IWEXADockable* bar, int row, int pos) {
  wxWindow* w = bar->GetBarWindow();
  if (w->GetParent() != this) {
    if (auto* old = dynamic_cast<CWEXADockBar*>(w->GetParent())) old->RemoveBar(bar);
    w->Reparent(this);
  }
  RemoveBar(bar);
  bar->SetDockOrientation(IsHorz());
  row = std::clamp(row, 0, int(rows_.size()));
  if (row == int(rows_.size())) rows_.emplace_back();
  auto& slots = rows_[size_t(row)];
  auto at = std::find_if(slots.begin(), slots.end(), [pos](const Slot& s) { return s.pos > pos; });
  slots.insert(at, Slot{bar, std::max(pos, 0)});
}

void CWEXADockBar::DockBar(IWEXADockable* bar, const WEXA_RECT* rect) {
  if (!rect) {
    DockBarAt(bar, int(rows_.size()), 0);
    return;
  }
  // Rows by their extent across the area, in the frame's client coordinates.
  const wxPoint origin = GetPosition();
  const int across = IsHorz() ? rect->top - origin.y : rect->left - origin.x;
  const int along = IsHorz() ? rect->left - origin.x : rect->top - origin.y;
  int start = 0, row = int(rows_.size());
  for (size_t r = 0; r < rows_.size(); ++r) {
    int thick = 0;
    for (const Slot& s : rows_[r]) {
      if (!s.bar->GetBarWindow()->IsShown() && s.bar != bar) continue;
      const WEXA_SIZE sz = s.bar->CalcFixedLayout(FALSE, IsHorz());
      thick = std::max(thick, int(IsHorz() ? sz.cy : sz.cx));
    }
    if (across >= start && across < start + std::max(thick, 1)) {
      row = int(r);
      break;
    }
    if (across < start) {
      // Above the first row: a new row at the front.
      rows_.insert(rows_.begin() + long(r), std::vector<Slot>{});
      row = int(r);
      break;
    }
    start += thick;
  }
  DockBarAt(bar, row, along);
}

int CWEXADockBar::CalcThickness(int) {
  int total = 0;
  for (const auto& row : rows_) {
    int thick = 0;
    for (const Slot& s : row) {
      if (!s.bar->GetBarWindow()->IsShown()) continue;
      const WEXA_SIZE sz = s.bar->CalcFixedLayout(FALSE, IsHorz());
      thick = std::max(thick, int(IsHorz() ? sz.cy : sz.cx));
    }
    total += thick;
  }
  return total;
}

void CWEXADockBar::LayoutBars() {
  int start = 0;
  for (const auto& row : rows_) {
    int thick = 0, next = 0;
    for (const Slot& s : row) {
      wxWindow* w = s.bar->GetBarWindow();
      if (!w->IsShown()) continue;
      const WEXA_SIZE sz = s.bar->CalcFixedLayout(FALSE, IsHorz());
      const int at = std::max(s.pos, next);
      if (IsHorz()) {
        w->SetSize(at, start, sz.cx, sz.cy);
        next = at + sz.cx;
        thick = std::max(thick, int(sz.cy));
      } else {
        w->SetSize(start, at, sz.cx, sz.cy);
        next = at + sz.cy;
        thick = std::max(thick, int(sz.cx));
      }
    }
    start += thick;
  }
}

// ---- floating bars ----

CWEXAFloatFrame::CWEXAFloatFrame(wxWindow* owner, IWEXADockable* bar, const wxPoint& screenPos)
    : wxMiniFrame(owner, wxID_ANY, bar->GetBarWindow()->GetLabel(), screenPos, wxDefaultSize,
                  wxCAPTION | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR),
      bar_(bar),
      barWindow_(bar->GetBarWindow()) {
  // Closing the window hides the bar, as the bar's command would.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    if (!e.CanVeto()) return e.Skip();
    bar_->GetBarWindow()->Hide();
    Hide();
  });
}

void CWEXAFloatFrame::RemoveChild(wxWindowBase* child) {
  wxMiniFrame::RemoveChild(child);
  // The bar docked again: the empty window goes.
  if (bar_ && child == barWindow_) {
    bar_ = nullptr;
    Hide();
    Destroy();
  }
}

// ---- frames ----

namespace {
constexpr UINT kDockIds[4] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT,
                              AFX_IDW_DOCKBAR_RIGHT};

CWEXAProfile* CurrentProfile() { return CWEXAApp::GetCurrent(); }

WEXA_RECT ToRect(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
}  // namespace

template <class Base>
CWEXAFrameT<Base>::CWEXAFrameT() = default;

template <class Base>
CWEXAFrameT<Base>::~CWEXAFrameT() {
  if (!destroyed_) OnDestroyFrame();
}

template <class Base>
bool CWEXAFrameT<Base>::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style) {
  if (!Base::Create(parent, id, title, pos, size, style)) return false;
  for (int i = 0; i < 4; ++i) docks_[i] = new CWEXADockBar(this, kDockIds[i]);
  this->Bind(wxEVT_SIZE, &CWEXAFrameT::OnSize, this);
  this->Bind(wxEVT_MOVE, &CWEXAFrameT::OnMove, this);
  this->Bind(wxEVT_IDLE, &CWEXAFrameT::OnIdle, this);
  this->Bind(wxEVT_CLOSE_WINDOW, &CWEXAFrameT::OnCloseFrame, this);
  this->Bind(wxEVT_SYS_COLOUR_CHANGED, &CWEXAFrameT::OnSysColourChanged, this);
  this->Bind(wxEVT_MENU_OPEN, &CWEXAFrameT::OnMenuOpen, this);
  this->Bind(wxEVT_MENU, &CWEXAFrameT::OnBarCommand, this);
  this->Bind(wxEVT_UPDATE_UI, &CWEXAFrameT::OnUpdateBarCommand, this);
  RememberNormalRect();
  if (OnCreate() == -1) {
    this->Unbind(wxEVT_CLOSE_WINDOW, &CWEXAFrameT::OnCloseFrame, this);
    Destroy();
    return false;
  }
  return true;
}

template <class Base>
int CWEXAFrameT<Base>::OnCreate() {
  CWEXAApp* app = CWEXAApp::GetCurrent();
  CWEXAProfile* profile = CurrentProfile();
  if (profile) {
    const UINT showMax = profile->GetProfileInt(u"Settings", u"ShowMax", 1);
    const CString pos = profile->GetProfileString(u"Settings", u"WindowPos", u"");
    const WexaFrameOpenPlan plan = wexaPlanFrameOpen(showMax, pos, app ? app->m_nCmdShow : SW_SHOWNORMAL);
    if (plan.placement) SetWindowPlacement(*plan.placement);
    if (app) app->m_nCmdShow = plan.appCmdShow;
  }
  if (!CreateControlBars(this)) return -1;
  LoadPlacement(profile);
  wexaMenu.AppendImages2Storage(static_cast<wxFrame*>(this));
  if (this->GetMenuBar()) wexaMenu.SetOwnerDrawMenu(this->GetMenuBar(), FALSE);
  RecalcLayoutNow();
  return 0;
}

template <class Base>
BOOL CWEXAFrameT<Base>::LoadPlacement(CWEXAProfile* pApp) {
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
  if (profile && GetWindowPlacement(wp)) {
    const WexaFrameClosePlan plan = wexaPlanFrameClose(wp);
    profile->WriteProfileInt(u"Settings", u"ShowMax", int(plan.showMax));
    profile->WriteProfileString(u"Settings", u"WindowPos", plan.windowPos);
  }
  SavePlacement(profile);
  event.Skip();  // the frame's usual closing
}

template <class Base>
void CWEXAFrameT<Base>::OnDestroyFrame() {
  destroyed_ = true;
  WEXA_MENU::ClearImageStorage();
  DeleteControlBars();
}

template <class Base>
bool CWEXAFrameT<Base>::Destroy() {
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
  return cmd ? GetControlBar(cmd) : nullptr;
}

template <class Base>
void CWEXAFrameT<Base>::OnBarCommand(wxCommandEvent& event) {
  wxWindow* bar = BarOfCommand(event.GetId());
  if (!bar) {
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
  if (!this->IsMaximized() && !this->IsIconized() && !this->IsFullScreen())
    normalRect_ = ToRect(wxRect(this->GetPosition(), this->GetSize()));
}

template <class Base>
void CWEXAFrameT<Base>::OnSize(wxSizeEvent& event) {
  RememberNormalRect();
  RecalcLayoutNow();
}

template <class Base>
void CWEXAFrameT<Base>::OnMove(wxMoveEvent& event) {
  RememberNormalRect();
  event.Skip();
}

template <class Base>
void CWEXAFrameT<Base>::OnIdle(wxIdleEvent& event) {
  if (layoutPending_) RecalcLayoutNow();
  event.Skip();
}

template <class Base>
BOOL CWEXAFrameT<Base>::GetWindowPlacement(WINDOWPLACEMENT& wp) const {
  wp = WINDOWPLACEMENT{};
  wp.showCmd = this->IsMaximized() ? SW_SHOWMAXIMIZED : this->IsIconized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  wp.rcNormalPosition = normalRect_;
  return TRUE;
}

template <class Base>
void CWEXAFrameT<Base>::SetWindowPlacement(const WINDOWPLACEMENT& wp) {
  const WEXA_RECT& r = wp.rcNormalPosition;
  if (r.Width() > 0 && r.Height() > 0) {
    this->SetSize(r.left, r.top, r.Width(), r.Height());
    normalRect_ = r;
  }
}

template <class Base>
void CWEXAFrameT<Base>::ShowWindow(int cmd) {
  switch (cmd) {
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
  layoutPending_ = true;  // done at the next idle time
}

template <class Base>
void CWEXAFrameT<Base>::RecalcLayoutNow() {
  layoutPending_ = false;
  if (!docks_[0]) return;
  const wxSize client = this->GetClientSize();
  CWEXADockBar* top = docks_[0];
  CWEXADockBar* bottom = docks_[1];
  CWEXADockBar* left = docks_[2];
  CWEXADockBar* right = docks_[3];
  const int th = top->CalcThickness(client.x);
  const int bh = bottom->CalcThickness(client.x);
  const int middle = std::max(client.y - th - bh, 0);
  const int lw = left->CalcThickness(middle);
  const int rw = right->CalcThickness(middle);
  top->SetSize(0, 0, client.x, th);
  bottom->SetSize(0, client.y - bh, client.x, bh);
  left->SetSize(0, th, lw, middle);
  right->SetSize(client.x - rw, th, rw, middle);
  for (CWEXADockBar* d : docks_) d->LayoutBars();
  if (wxWindow* view = GetClientWindowForLayout())
    view->SetSize(lw, th, std::max(client.x - lw - rw, 0), middle);
}

template <class Base>
CWEXADockBar* CWEXAFrameT<Base>::GetDockBar(UINT id) const {
  for (CWEXADockBar* d : docks_)
    if (d && d->GetDockBarID() == id) return d;
  return nullptr;
}

template <class Base>
wxWindow* CWEXAFrameT<Base>::GetControlBar(UINT id) const {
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
  for (wxWindow* w : this->GetChildren())
    if (auto* f = dynamic_cast<CWEXAFloatFrame*>(w); f && f->GetBar() && !f->IsBeingDeleted()) out.push_back(f);
  return out;
}

template <class Base>
CWEXAFloatFrame* CWEXAFrameT<Base>::GetFloatFrame(IWEXADockable* bar) {
  return bar ? dynamic_cast<CWEXAFloatFrame*>(bar->GetBarWindow()->GetParent()) : nullptr;
}

template <class Base>
void CWEXAFrameT<Base>::FloatControlBar(IWEXADockable* bar, const wxPoint& screenPos) {
  if (!bar) return;
  if (CWEXAFloatFrame* f = GetFloatFrame(bar)) {
    f->Move(screenPos);
    return;
  }
  wxWindow* w = bar->GetBarWindow();
  if (auto* dock = dynamic_cast<CWEXADockBar*>(w->GetParent())) dock->RemoveBar(bar);
  bar->SetDockOrientation(true);
  auto* f = new CWEXAFloatFrame(this, bar, screenPos);
  w->Reparent(f);
  w->Move(0, 0);
  const WEXA_SIZE size = bar->CalcFixedLayout(FALSE, TRUE);
  f->SetClientSize(int(size.cx), int(size.cy));
  w->SetSize(0, 0, int(size.cx), int(size.cy));
  f->Move(screenPos);
  f->Show(w->IsShown());
  RecalcLayoutNow();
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
  if (!menu || menu == menu_) return;
  menu_ = menu;
  wxMenuBar* old = this->GetMenuBar();
  // Items that show or hide a bar become check items.
  this->SetMenuBar(wexaCreateMenuBar(*menu, [this](UINT id) { return GetControlBar(id) != nullptr; }));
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
  if (sb && it != paneIds_.end() && it - paneIds_.begin() < sb->GetFieldsCount())
    sb->SetStatusText(wexaToWx(paneText), int(it - paneIds_.begin()));
}

template <class Base>
void CWEXAFrameT<Base>::DockControlBar(IWEXADockable* bar, UINT dockBarId, const WEXA_RECT* rect) {
  if (!bar) return;
  CWEXADockBar* dock = dockBarId ? GetDockBar(dockBarId) : nullptr;
  if (!dock && rect) {
    // The area the rectangle's corner falls in or touches.
    const wxPoint corner(rect->left, rect->top);
    for (CWEXADockBar* d : docks_) {
      wxRect area = d->GetRect();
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
    refRect = FrameRectOf(bar);
  }
  const WEXA_RECT rect = wexaDockRect(where, refRect, refFixed, size);
  CWEXADockBar* refDock = ref ? dynamic_cast<CWEXADockBar*>(ref->GetBarWindow()->GetParent()) : nullptr;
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
  int n = 0;
  for (CWEXADockBar* d : docks_) {
    for (IWEXADockable* b : d->Bars()) {
      CString section;
      section.Format(u"%s-Bar%d", prefix, n++);
      profile->WriteProfileInt(section, u"BarID", int(b->GetBarID()));
      profile->WriteProfileInt(section, u"Visible", b->GetBarWindow()->IsShown() ? 1 : 0);
      profile->WriteProfileInt(section, u"DockBarID", int(d->GetDockBarID()));
      profile->WriteProfileInt(section, u"Row", d->RowOf(b));
      profile->WriteProfileInt(section, u"Pos", d->PosOf(b));
    }
  }
  for (CWEXAFloatFrame* f : FloatFrames()) {
    CString section;
    section.Format(u"%s-Bar%d", prefix, n++);
    const wxPoint at = f->GetScreenPosition();
    profile->WriteProfileInt(section, u"BarID", int(f->GetBar()->GetBarID()));
    profile->WriteProfileInt(section, u"Visible", f->GetBar()->GetBarWindow()->IsShown() ? 1 : 0);
    profile->WriteProfileInt(section, u"DockBarID", int(AFX_IDW_DOCKBAR_FLOAT));
    profile->WriteProfileInt(section, u"FloatX", at.x);
    profile->WriteProfileInt(section, u"FloatY", at.y);
  }
  CString summary;
  summary.Format(u"%s-Summary", prefix);
  profile->WriteProfileInt(summary, u"Bars", n);
}

template <class Base>
void CWEXAFrameT<Base>::LoadBarState(LPCWSTR prefix) {
  CWEXAProfile* profile = CurrentProfile();
  if (!profile) return;
  CString summary;
  summary.Format(u"%s-Summary", prefix);
  const int n = int(profile->GetProfileInt(summary, u"Bars", 0));
  for (int i = 0; i < n && i < 256; ++i) {
    CString section;
    section.Format(u"%s-Bar%d", prefix, i);
    const UINT id = profile->GetProfileInt(section, u"BarID", 0);
    auto* bar = dynamic_cast<IWEXADockable*>(GetControlBar(id));
    const UINT dockId = profile->GetProfileInt(section, u"DockBarID", 0);
    CWEXADockBar* dock = GetDockBar(dockId);
    if (!bar || (!dock && dockId != AFX_IDW_DOCKBAR_FLOAT)) continue;  // bars that no longer exist, damaged values
    bar->GetBarWindow()->Show(profile->GetProfileInt(section, u"Visible", 1) != 0);
    if (!dock) {
      // Back on the screen where it floated; a position off every display
      // puts the window beside the frame instead.
      wxPoint at(int(profile->GetProfileInt(section, u"FloatX", 0)), int(profile->GetProfileInt(section, u"FloatY", 0)));
      if (wxDisplay::GetFromPoint(at) == wxNOT_FOUND) at = this->GetScreenPosition() + wxPoint(40, 40);
      FloatControlBar(bar, at);
      continue;
    }
    dock->DockBarAt(bar, int(profile->GetProfileInt(section, u"Row", 0)),
                    int(profile->GetProfileInt(section, u"Pos", 0)));
  }
  RecalcLayoutNow();
}

template class CWEXAFrameT<wxFrame>;
template class CWEXAFrameT<wxMDIParentFrame>;
