#pragma once
// The wx side of the wizard framework: the dialog with its buttons and the
// placeholder, and the page whose window is made on first activation.
#include <functional>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "wallconsole/timer_queue.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

// A message box of the wizards (or the test's answer, see wizards_ui.h).
int WizardMessage(wxWindow* parent, const CString& text, long style);

class WizardWnd : public wxDialog, public CNewWizDialog {
 public:
  WizardWnd(wxWindow* parent, int id, const wxString& title, ConsoleTimerQueue& timers);
  ~WizardWnd() override;

  wxPanel* Placeholder() const { return placeholder_; }
  void EnableButton(int id, bool enable) override;
  void EndDialog(int result) override;
  // The first page, the modal loop, then the pages' windows go.
  int Run();
  int Message(UINT textId, long style = wxOK | wxICON_INFORMATION);
  // The wall the wizard works on is gone: the wizard halts (Cancel and
  // Finish still close it) and says so once, in a line above its buttons.
  void WallGone();

 protected:
  ConsoleTimerQueue& timers_;

 private:
  void OnButton(wxCommandEvent& e);
  void OnClose(wxCloseEvent& e);
  wxPanel* placeholder_ = nullptr;
  wxStaticText* gone_ = nullptr;
  // While the wizard is open its loop runs the console's timers too.
  wxTimer pump_;
};

class WizPage : public CNewWizPage {
 public:
  WizPage(UINT pageId, WizardWnd& wizard, const wxString& title);
  bool CreatePageWindow() override;
  void ShowPageWindow(bool show) override;
  void DestroyPageWindow() override;
  wxPanel* Window() const { return window_; }
  wxStaticText* TitleCtrl() const { return title_; }

 protected:
  // Adds the page's controls under its title.
  virtual void Build(wxPanel* page, wxBoxSizer* body) = 0;
  wxStaticText* Text(wxPanel* page, wxBoxSizer* body, const wxString& text, int wrap = 360);
  WizardWnd& wizard_;

 private:
  wxString titleText_;
  wxPanel* window_ = nullptr;
  wxStaticText* title_ = nullptr;
};
