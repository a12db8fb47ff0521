// Property tab: dialog pages in a tab control with veto and Ctrl+Tab.
#include "wexa/proptab.h"

bool CWEXAPropertyPage::CreatePage(UINT, wxWindow* parent) { return wxPanel::Create(parent, wxID_ANY); }

CWEXAPropertyTab::~CWEXAPropertyTab() { DelAllPages(TRUE); }

bool CWEXAPropertyTab::Create(wxWindow* parent, UINT id, const wxRect& rect, long style) {
  if (!wxNotebook::Create(parent, wxWindowID(id), rect.GetPosition(), rect.GetSize(), style)) return false;
  Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CWEXAPropertyTab::OnChanging, this);
  Bind(wxEVT_CHAR_HOOK, &CWEXAPropertyTab::OnCharHook, this);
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
  if (n < 0 || LONG(GetSelection()) == n) return;
  switching_ = true;
  ChangeSelection(size_t(n));
  switching_ = false;
}

void CWEXAPropertyTab::OnChanging(wxBookCtrlEvent& e) {
  if (switching_) return;
  // A change by the user goes through the page rules; the control follows.
  e.Veto();
  SelectPageNo(UINT(e.GetSelection()));
}

bool CWEXAPropertyTab::HandleKey(int keyCode, bool ctrl, bool shift) {
  if (!ctrl) return false;
  if (keyCode == WXK_TAB)
    SelectNextPage(shift);
  else if (keyCode == WXK_PAGEUP)
    SelectNextPage(true);
  else if (keyCode == WXK_PAGEDOWN)
    SelectNextPage(false);
  else
    return false;
  return true;
}

void CWEXAPropertyTab::OnCharHook(wxKeyEvent& e) {
  if (!HandleKey(e.GetKeyCode(), e.ControlDown(), e.ShiftDown())) e.Skip();
}
