// Wizard navigation without a window.
#include "wizards/wizard_frame.h"

#include <algorithm>

// Moves a wizard through its pages and keeps the state of its four buttons. A change of page ends
// in Activate, which creates a page on first use, asks the active page through OnKillActive, hides
// it and shows the new one. The active page is the one whose m_bActive is set, so its index is
// found by a search. Next and Back ask the page where to go; Finish and Cancel close the dialog
// when no created page objects.
BOOL CNewWizDialog::Activate(CNewWizPage* page) {
  if (!page) return FALSE;
  if (!page->m_bCreated) {
    if (!page->CreatePageWindow()) return FALSE;
    page->m_bCreated = true;
    // Set before OnCreatePage, so that the page can reach its wizard there.
    page->m_pWizard = this;
    if (!page->OnCreatePage()) return FALSE;
  }
  if (CNewWizPage* active = GetActivePage()) {
    if (!active->OnKillActive()) return FALSE;
    active->ShowPageWindow(false);
    active->m_bActive = false;
  }
  page->ShowPageWindow(true);
  page->OnSetActive();
  // Set after OnSetActive, so during that call no page counts as active and GetActiveIndex gives
  // -1.
  page->m_bActive = true;
  return TRUE;
}

BOOL CNewWizDialog::SetActivePage(CNewWizPage* page) { return Activate(page); }

// An unknown id gives a null page, which Activate answers with FALSE.
BOOL CNewWizDialog::SetActivePageById(UINT pageId) { return Activate(FindPage(pageId)); }

CNewWizPage* CNewWizDialog::FindPage(UINT pageId) const {
  for (CNewWizPage* p : m_pages)
    if (p->PageId() == pageId) return p;
  return nullptr;
}

int CNewWizDialog::GetActiveIndex() const {
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i]->m_bActive) return int(i);
  return -1;
}

CNewWizPage* CNewWizDialog::GetActivePage() const { return GetPage(GetActiveIndex()); }

void CNewWizDialog::GoToNextPage() {
  // Looked up before the active page is cleared, because the index depends on m_bActive.
  CNewWizPage* next = GetPage(GetActiveIndex() + 1);
  if (!next) return;
  // Not asking the active page: it is hidden without its OnKillActive.
  if (CNewWizPage* active = GetActivePage()) {
    active->ShowPageWindow(false);
    active->m_bActive = false;
  }
  Activate(next);
  EnableButton(kWizBack, GetActiveIndex() != PageCount() - 1);
}

void CNewWizDialog::GoToPreviousPage() {
  CNewWizPage* prev = GetPage(GetActiveIndex() - 1);
  if (!prev) return;
  if (CNewWizPage* active = GetActivePage()) {
    active->ShowPageWindow(false);
    active->m_bActive = false;
  }
  Activate(prev);
}

void CNewWizDialog::SetFirstPage() {
  if (CNewWizPage* active = GetActivePage()) {
    if (active->OnKillActive()) {
      active->ShowPageWindow(false);
      active->m_bActive = false;
    }
  }
  EnableButton(kWizBack, false);
  const bool single = PageCount() < 2;
  EnableButton(kWizFinish, single);
  EnableButton(kWizNext, !single);
  Activate(GetPage(0));
}

void CNewWizDialog::OnWizardNext() {
  if (m_halted) return;
  CNewWizPage* active = GetActivePage();
  if (!active) return;
  // 0 means the following page, kWizStay no move, and another value is the id of the page to open.
  // The buttons change only after Activate has succeeded.
  const LONG to = active->OnWizardNext();
  if (to == kWizStay) return;
  CNewWizPage* target = to == 0 ? GetPage(GetActiveIndex() + 1) : FindPage(UINT(to));
  if (!target || !Activate(target)) return;
  if (GetActiveIndex() == PageCount() - 1) {
    EnableButton(kWizNext, false);
    EnableButton(kWizFinish, true);
  }
  EnableButton(kWizBack, true);
}

void CNewWizDialog::OnWizardBack() {
  if (m_halted) return;
  CNewWizPage* active = GetActivePage();
  if (!active) return;
  const LONG to = active->OnWizardBack();
  if (to == kWizStay) return;
  CNewWizPage* target = to == 0 ? GetPage(GetActiveIndex() - 1) : FindPage(UINT(to));
  if (!target || !Activate(target)) return;
  const int at = GetActiveIndex();
  EnableButton(kWizBack, at != 0);
  EnableButton(kWizCancel, at != PageCount() - 1);
  EnableButton(kWizFinish, false);
  EnableButton(kWizNext, true);
}

// The active page is asked first, then the created pages in order; the first refusal leaves the
// dialog open. Pages never opened are not asked.
void CNewWizDialog::OnWizardFinish() {
  CNewWizPage* active = GetActivePage();
  if (active && !active->OnKillActive()) return;
  for (CNewWizPage* p : m_pages)
    if (p->m_bCreated && !p->OnWizardFinish()) return;
  EndDialog(kWizFinish);
}

void CNewWizDialog::OnCancel() {
  for (CNewWizPage* p : m_pages)
    if (p->m_bCreated && !p->OnQueryCancel()) return;
  EndDialog(kWizCancel);
}

void CNewWizDialog::OnDestroy() {
  for (CNewWizPage* p : m_pages) {
    if (!p->m_bCreated || !p->OnKillActive()) continue;
    // The page cleans up while its window still exists.
    p->OnDestroyPage();
    p->DestroyPageWindow();
    p->m_bCreated = false;
    p->m_bActive = false;
  }
}

// OnWizardNext and OnWizardBack test m_halted themselves, so a call that bypasses the buttons does
// not change the page either. Finish keeps its state.
void CNewWizDialog::Halt() {
  m_halted = true;
  EnableButton(kWizBack, false);
  EnableButton(kWizNext, false);
  EnableButton(kWizCancel, true);
}

// After Halt a request can be overruled: Back and Next stay off and Cancel stays on. The return
// value is the state that holds, which can differ from the one asked for.
bool CNewWizDialog::SetButtonState(int id, bool enable) {
  if (m_halted && (id == kWizBack || id == kWizNext)) enable = false;
  if (m_halted && id == kWizCancel) enable = true;
  switch (id) {
    case kWizBack: m_back = enable; break;
    case kWizNext: m_next = enable; break;
    case kWizFinish: m_finish = enable; break;
    case kWizCancel: m_cancel = enable; break;
    default: break;
  }
  return enable;
}

bool CNewWizDialog::IsButtonEnabled(int id) const {
  switch (id) {
    case kWizBack: return m_back;
    case kWizNext: return m_next;
    case kWizFinish: return m_finish;
    case kWizCancel: return m_cancel;
    default: return false;
  }
}
