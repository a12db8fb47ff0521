// Property tab: dialog pages in a tab control with veto and Ctrl+Tab.
#include "wexa/proptab.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/utils.h>
#include <wx/weakref.h>

namespace {

// A page that does not fit shows its scroll bar for good, not one that the
// toolkit lays over the page only while the mouse moves over it.
void ShowScrollBarForGood(wxWindow* page) {
  using IsA = int (*)(void*, unsigned long);
  using TypeOf = unsigned long (*)();
  using SetOverlay = void (*)(void*, int);
  static const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  static const auto scrolledType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type"));
  static const auto setOverlay =
      reinterpret_cast<SetOverlay>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
  void* widget = page->GetHandle();
  if (widget && isA && scrolledType && setOverlay && isA(widget, scrolledType())) setOverlay(widget, 0);
}

}  // namespace

bool CWEXAPropertyPage::CreatePage(UINT, wxWindow* parent) {
  if (!wxScrolled<wxPanel>::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL))
    return false;
  // The page's sizer gives its virtual size; only the vertical direction scrolls.
  SetScrollRate(0, 10);
  ShowScrollBarForGood(this);
  return true;
}

CWEXAPropertyTab::~CWEXAPropertyTab() { DelAllPages(TRUE); }

bool CWEXAPropertyTab::Create(wxWindow* parent, UINT id, const wxRect& rect, long style) {
  if (!wxNotebook::Create(parent, wxWindowID(id), rect.GetPosition(), rect.GetSize(), style)) return false;
  Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CWEXAPropertyTab::OnChanging, this);
  Bind(wxEVT_CHAR_HOOK, &CWEXAPropertyTab::OnCharHook, this);
  Bind(wxEVT_SET_FOCUS, &CWEXAPropertyTab::OnSetFocus, this);
  return CreatePages(0) != 0;
}

BOOL CWEXAPropertyTab::AddPage(CWEXAPropertyPage* page, UINT id) {
  if (!page || id == 0) return 0;
  pages_.push_back(page);
  ids_.push_back(id);
  return 1;
}

BOOL CWEXAPropertyTab::CreatePages(UINT select) {
  if (GetPageCount() > 0) return FALSE;
  for (size_t i = 0; i < pages_.size(); ++i) {
    CWEXAPropertyPage* p = pages_[i];
    if (!p->GetHandle() && !p->CreatePage(ids_[i], this)) return FALSE;
    if (wholeArea_) p->SetWindowStyleFlag(p->GetWindowStyleFlag() | wxBORDER_SIMPLE);
    switching_ = true;
    InsertPage(i, p, p->GetCaption(), false);
    switching_ = false;
  }
  ResetSelection();
  SelectPageNo(select);
  return TRUE;
}

void CWEXAPropertyTab::DelAllPages(BOOL keepObjects) {
  switching_ = true;
  if (GetHandle()) {
    while (GetPageCount() > 0) RemovePage(0);  // the page windows are destroyed below
  }
  switching_ = false;
  for (CWEXAPropertyPage* p : pages_) {
    if (keepObjects) {
      if (p->GetHandle()) p->Hide();
    } else {
      p->Destroy();
    }
  }
  pages_.clear();
  ids_.clear();
  ResetSelection();
}

CWEXAPropertyPage* CWEXAPropertyTab::GetSelectedPage() const { return GetPageEx(UINT(GetSelectedPageNo())); }

void CWEXAPropertyTab::SelectPage(CWEXAPropertyPage* page) {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == page) SelectPageNo(UINT(i));
}

BOOL CWEXAPropertyTab::HidePage(UINT n) {
  CWEXAPropertyPage* p = GetPageEx(n);
  return p ? p->OnKillActive() : TRUE;
}

BOOL CWEXAPropertyTab::ShowPage(UINT n) {
  CWEXAPropertyPage* p = GetPageEx(n);
  return p ? p->OnSetActive() : TRUE;
}

void CWEXAPropertyTab::SelectionShown(LONG n) {
  if (toolkitSwitch_ || n < 0 || LONG(GetSelection()) == n) return;
  switching_ = true;
  ChangeSelection(size_t(n));
  switching_ = false;
}

BOOL CWEXAPropertyTab::PageChosen(UINT n) {
  SelectPageNo(n);
  return GetSelectedPageNo() == LONG(n);
}

void CWEXAPropertyTab::OnChanging(wxBookCtrlEvent& e) {
  if (switching_) return;
  // The operator chose a tab.  The page rules decide first; when they let
  // the page go, the toolkit's own switch goes on (and announces the new
  // page), otherwise it is vetoed.  Setting the selection from inside this
  // event instead does not switch the page under GTK.
  const int n = e.GetSelection();
  if (n < 0 || size_t(n) >= GetPageCount()) return e.Veto();
  toolkitSwitch_ = true;
  const BOOL shown = PageChosen(UINT(n));
  toolkitSwitch_ = false;
  if (!shown) e.Veto();
}

bool CWEXAPropertyTab::HandleKey(int keyCode, bool ctrl, bool shift) {
  if (!ctrl) return false;
  bool backward = false;
  if (keyCode == WXK_TAB)
    backward = shift;
  else if (keyCode == WXK_PAGEUP)
    backward = true;
  else if (keyCode != WXK_PAGEDOWN)
    return false;
  const LONG next = NextPageNo(backward);
  const int old = GetSelection();
  if (next >= 0 && PageChosen(UINT(next)) && GetSelection() != old) {
    // The page is shown outside the toolkit's switch: announced here.
    wxBookCtrlEvent changed(wxEVT_NOTEBOOK_PAGE_CHANGED, GetId(), int(next), old);
    changed.SetEventObject(this);
    HandleWindowEvent(changed);
  }
  return true;
}

namespace {

bool TakesTab(const wxWindow* w) { return w->IsShown() && w->IsEnabled() && w->CanAcceptFocusFromKeyboard(); }

// A group box or a panel only holds controls: Tab goes into it.
bool HoldsControls(const wxWindow* w) { return dynamic_cast<const wxStaticBox*>(w) || dynamic_cast<const wxPanel*>(w); }

// In a group of radio buttons Tab stops on the checked one.
wxWindow* StopOf(wxWindow* w) {
  auto* radio = dynamic_cast<wxRadioButton*>(w);
  if (!radio) return w;
  for (wxRadioButton* r = radio->GetFirstInGroup(); r; r = r->GetNextInGroup())
    if (r->GetValue() && TakesTab(r)) return r;
  return w;
}

// The first (last) control inside `holder` where Tab stops.
wxWindow* EdgeTabItem(wxWindow* holder, bool last) {
  const wxWindowList& children = holder->GetChildren();
  std::vector<wxWindow*> order(children.begin(), children.end());
  if (last) std::reverse(order.begin(), order.end());
  for (wxWindow* w : order) {
    if (w->IsTopLevel() || !w->IsShown()) continue;
    if (HoldsControls(w)) {
      if (wxWindow* inner = EdgeTabItem(w, last)) return inner;
    } else if (TakesTab(w)) {
      return StopOf(w);
    }
  }
  return nullptr;
}

}  // namespace

wxWindow* CWEXAPropertyTab::GetFirstDlgTabItem(wxWindow* page) { return page ? EdgeTabItem(page, false) : nullptr; }

wxWindow* CWEXAPropertyTab::GetLastDlgTabItem(wxWindow* page) { return page ? EdgeTabItem(page, true) : nullptr; }

bool CWEXAPropertyTab::HandleTab(wxWindow* focus, bool shift) {
  CWEXAPropertyPage* page = GetSelectedPage();
  if (!page || !focus) return false;
  if (focus == this) {
    // Into the page; Shift+Tab leaves the tab control backward as usual.
    wxWindow* first = shift ? nullptr : GetFirstDlgTabItem(page);
    if (!first) return false;
    first->SetFocus();
    return true;
  }
  if (!page->IsDescendant(focus)) return false;
  // Only at the page's edge: elsewhere the toolkit steps inside the page.
  wxWindow* edge = shift ? GetFirstDlgTabItem(page) : GetLastDlgTabItem(page);
  if (!edge || (focus != edge && !edge->IsDescendant(focus))) return false;
  if (shift) {
    SetFocus();
  } else if (wxWindow* first = GetFirstDlgTabItem(page)) {
    first->SetFocus();  // the page's own cycle starts again
  }
  return true;
}

void CWEXAPropertyTab::FocusArrived(wxWindow* from, bool shift) {
  if (!shift || !from || from == this || IsDescendant(from)) return;
  if (wxGetTopLevelParent(from) != wxGetTopLevelParent(this)) return;  // from another window
  if (wxWindow* last = GetLastDlgTabItem(GetSelectedPage())) last->SetFocus();
}

void CWEXAPropertyTab::OnSetFocus(wxFocusEvent& e) {
  e.Skip();
  // The toolkit is still handing the focus over; move it on afterwards.
  const wxWeakRef<wxWindow> from(e.GetWindow());
  if (from && wxGetKeyState(WXK_SHIFT)) CallAfter([this, from] {
      if (from) FocusArrived(from.get(), true);
    });
}

void CWEXAPropertyTab::OnCharHook(wxKeyEvent& e) {
  if (HandleKey(e.GetKeyCode(), e.ControlDown(), e.ShiftDown())) return;
  if (e.GetKeyCode() == WXK_TAB && !e.ControlDown() && HandleTab(FindFocus(), e.ShiftDown())) return;
  e.Skip();
}
