#pragma once
// CWEXAPropertyTab: a tab control hosting dialog pages.  Pages are added
// before the window exists and created with it; a page may refuse to be
// left (OnKillActive) or shown (OnSetActive); Ctrl+Tab and Ctrl+Shift+Tab
// (and Ctrl with Page Up or Page Down) step through the pages.  Tab from the
// tab control enters the selected page; inside a page Tab cycles through the
// page's controls and Shift+Tab from its first one returns to the tab
// control; Shift+Tab into the tab control from the dialog goes on to the
// page's last control.  A page the operator chooses (a click on its tab,
// the strip's arrows, the toolkit's keys, Ctrl+Tab) goes through the same
// page rules; when it is shown, the control sends wxEVT_NOTEBOOK_PAGE_CHANGED
// as a plain notebook does.  Page windows are children of the tab control:
// DelAllPages(TRUE) keeps them (hidden), and they go with the control, as
// toolkit windows go with their parent.
#include <vector>

#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/panel.h>

#include "platform/wintypes.h"
#include "wexa/ctlmodels.h"
#include "wexa/export.h"

// A page: a borderless child panel; the caption is its tab text.
// A page scrolls its controls vertically when the sheet is smaller than
// they need, and its scroll bar shows then.
class WEXA_API CWEXAPropertyPage : public wxScrolled<wxPanel> {
 public:
  explicit CWEXAPropertyPage(const wxString& caption = wxEmptyString) : caption_(caption) {}
  // Builds the page's window inside `parent`; `id` names its template.
  virtual bool CreatePage(UINT id, wxWindow* parent);
  virtual BOOL OnSetActive() { return TRUE; }
  virtual BOOL OnKillActive() { return TRUE; }
  const wxString& GetCaption() const { return caption_; }

 private:
  wxString caption_;
};

class WEXA_API CWEXAPropertyTab : public wxNotebook, public CWEXAPageSwitch {
 public:
  CWEXAPropertyTab() = default;
  ~CWEXAPropertyTab() override;
  // Creates the window, then the pages (page 0 selected); fails when a page fails.
  bool Create(wxWindow* parent, UINT id, const wxRect& rect, long style = 0);

  BOOL AddPage(CWEXAPropertyPage* page, UINT id);
  BOOL CreatePages(UINT select);
  void DelAllPages(BOOL keepObjects);
  UINT GetPageCountEx() const { return UINT(pages_.size()); }
  CWEXAPropertyPage* GetPageEx(UINT n) const { return n < pages_.size() ? pages_[n] : nullptr; }
  UINT GetPageID(UINT n) const { return n < ids_.size() ? ids_[n] : 0; }
  CWEXAPropertyPage* GetSelectedPage() const;
  void SelectPage(CWEXAPropertyPage* page);
  void SetWholeArea(bool whole) { wholeArea_ = whole; }
  // Ctrl+Tab handling; true when the key was taken.  A page it shows is
  // announced with wxEVT_NOTEBOOK_PAGE_CHANGED.
  bool HandleKey(int keyCode, bool ctrl, bool shift);
  // Tab without Ctrl while `focus` has the focus; true when the key was taken
  // (otherwise the toolkit moves the focus as usual).
  bool HandleTab(wxWindow* focus, bool shift);
  // The tab control got the focus from `from`.
  void FocusArrived(wxWindow* from, bool shift);
  // The page's first (last) control that takes the focus by Tab: shown,
  // enabled and accepting keyboard focus, looked for inside the group boxes
  // and panels that hold controls; of a group of radio buttons the checked
  // one.  Null when none does.
  static wxWindow* GetFirstDlgTabItem(wxWindow* page);
  static wxWindow* GetLastDlgTabItem(wxWindow* page);

 protected:
  // The operator chose page n: the page rules run (the current page may
  // refuse to be left); TRUE when n is the selected page afterwards.
  // Users that must act around the switch override it and call this one.
  virtual BOOL PageChosen(UINT n);
  UINT PageCount() const override { return UINT(GetPageCount()); }
  BOOL HidePage(UINT n) override;
  BOOL ShowPage(UINT n) override;
  void SelectionShown(LONG n) override;

 private:
  void OnChanging(wxBookCtrlEvent&);
  void OnCharHook(wxKeyEvent&);
  void OnSetFocus(wxFocusEvent&);

  std::vector<CWEXAPropertyPage*> pages_;
  std::vector<UINT> ids_;
  bool wholeArea_ = false;
  bool switching_ = false;
  // The toolkit is switching the page itself (the operator chose a tab):
  // the control's selection is not set from inside that switch.
  bool toolkitSwitch_ = false;
};
