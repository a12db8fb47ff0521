#pragma once
// The wizard framework: a modal dialog with Back, Next, Finish and Cancel and
// a placeholder in which one page, the active one, shows at a time.  The
// navigation lives here without a window; the wx dialog and pages derive
// from these classes and supply the window side (creating, showing and
// destroying a page's window, the buttons, ending the dialog).
#include <vector>

#include "platform/wintypes.h"

class CNewWizDialog;

enum WizardButton : int { kWizBack = 12323, kWizNext = 12324, kWizFinish = 12325, kWizCancel = 2 };
// The placeholder control that receives the pages in both wizards.
constexpr UINT kWizPlaceholder = 1183;
// OnWizardNext / OnWizardBack: stay on the page.
constexpr LONG kWizStay = -1;

class CNewWizPage {
 public:
  explicit CNewWizPage(UINT pageId) : m_nDialogID(pageId) {}
  virtual ~CNewWizPage() = default;
  CNewWizPage(const CNewWizPage&) = delete;
  CNewWizPage& operator=(const CNewWizPage&) = delete;

  virtual BOOL OnCreatePage() { return TRUE; }
  virtual void OnDestroyPage() {}
  virtual BOOL OnKillActive() { return TRUE; }
  virtual void OnSetActive() {}
  virtual BOOL OnQueryCancel() { return TRUE; }
  // -1 stays, 0 goes to the neighbour in the list, else the page id to go to.
  virtual LONG OnWizardBack() { return 0; }
  virtual LONG OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }

  // The window side (the wx page): made on first activation, shown and
  // hidden, destroyed with the wizard.  False: the window could not be made.
  virtual bool CreatePageWindow() { return true; }
  virtual void ShowPageWindow(bool show) {}
  virtual void DestroyPageWindow() {}

  UINT PageId() const { return m_nDialogID; }
  bool IsCreated() const { return m_bCreated; }
  bool IsActive() const { return m_bActive; }
  CNewWizDialog* Wizard() const { return m_pWizard; }

 private:
  friend class CNewWizDialog;
  CNewWizDialog* m_pWizard = nullptr;
  bool m_bCreated = false;
  bool m_bActive = false;
  const UINT m_nDialogID;
};

class CNewWizDialog {
 public:
  CNewWizDialog() = default;
  virtual ~CNewWizDialog() = default;
  CNewWizDialog(const CNewWizDialog&) = delete;
  CNewWizDialog& operator=(const CNewWizDialog&) = delete;

  void AddPage(CNewWizPage* page) { m_pages.push_back(page); }
  BOOL SetActivePage(CNewWizPage* page);
  BOOL SetActivePageById(UINT pageId);
  // Makes the page after the active one active without asking the active
  // page; Back is enabled unless the new page is the last.
  void GoToNextPage();
  // Makes the page before the active one active without asking it.
  void GoToPreviousPage();
  int GetActiveIndex() const;
  CNewWizPage* GetActivePage() const;
  CNewWizPage* GetPage(int i) const { return i >= 0 && i < int(m_pages.size()) ? m_pages[size_t(i)] : nullptr; }
  int PageCount() const { return int(m_pages.size()); }

  // The dialog's initialisation: buttons for the page count, first page.
  void SetFirstPage();
  // The buttons.
  void OnWizardNext();
  void OnWizardBack();
  void OnWizardFinish();
  void OnCancel();
  // The window goes: every created page that agrees is destroyed.
  void OnDestroy();
  // The wizard can go no further (what it works on is gone): Back and Next
  // are off and stay off, Cancel is on and stays on, Finish keeps its state.
  void Halt();
  bool Halted() const { return m_halted; }

  // The window side.  The defaults keep the button states and the result,
  // so the navigation runs without a window.
  virtual void EnableButton(int id, bool enable) { SetButtonState(id, enable); }
  virtual void EndDialog(int result) { m_result = result; }
  bool IsButtonEnabled(int id) const;
  // The end result (0 while the dialog runs).
  int Result() const { return m_result; }

 protected:
  // Keeps a button's state as asked, or as a halted wizard allows; the
  // state kept.
  bool SetButtonState(int id, bool enable);

 private:
  CNewWizPage* FindPage(UINT pageId) const;
  BOOL Activate(CNewWizPage* page);

  std::vector<CNewWizPage*> m_pages;
  bool m_back = false, m_next = false, m_finish = false, m_cancel = true;
  bool m_halted = false;
  int m_result = 0;
};
