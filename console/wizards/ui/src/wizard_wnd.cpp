// The wizard dialog and page windows.
#include "wizard_wnd.h"

#include <wx/button.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
// The generic dialog's header needs the common one first.
#include <wx/generic/msgdlgg.h>

#include "wexa/wxconv.h"
#include "wizards/wizard_texts.h"

namespace {
// Joins the wizard logic of CNewWizDialog and CNewWizPage to wx windows. Button and close events
// go into the base class's OnWizard... and OnCancel handlers, and its decisions come back through
// the EnableButton and EndDialog overrides. Run() wraps the modal loop, during which a 20 ms timer
// pumps the console's timer queue. Pages build their panels inside the shared placeholder, and one
// is laid out when it is shown. The two hooks are process-wide and stay set until replaced; an
// empty one leaves the normal behaviour.
WizardMessageHook& Hook() {
  static WizardMessageHook hook;
  return hook;
}
constexpr int kPageWidth = 430, kPageHeight = 300;
}  // namespace

static std::function<void(wxDialog*)>& OpenedHook() {
  static std::function<void(wxDialog*)> hook;
  return hook;
}

void SetWizardMessageHook(WizardMessageHook hook) { Hook() = std::move(hook); }
void SetWizardOpenedHook(std::function<void(wxDialog*)> hook) { OpenedHook() = std::move(hook); }

int WizardMessage(wxWindow* parent, const CString& text, long style) {
  // The hook's answer is returned as it is, so it must be a style flag such as wxYES, not a dialog
  // id such as wxID_YES. The switch below makes the same conversion for the real box.
  if (Hook()) return Hook()(text, style);
  // GTK's own message dialog draws no icon; this one shows the warning,
  // error or information picture the style asks for.
  wxGenericMessageDialog dlg(parent, wexaToWx(text), wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), style);
  switch (dlg.ShowModal()) {
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_CANCEL: return wxCANCEL;
    default: return wxOK;
  }
}

WizardWnd::WizardWnd(wxWindow* parent, int id, const wxString& title, ConsoleTimerQueue& timers)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      timers_(timers),
      pump_(this) {
  SetBackgroundColour(*wxWHITE);
  auto* top = new wxBoxSizer(wxVERTICAL);
  placeholder_ = new wxPanel(this, kWizPlaceholder, wxDefaultPosition, wxSize(kPageWidth, kPageHeight));
  placeholder_->SetBackgroundColour(*wxWHITE);
  placeholder_->SetSizer(new wxBoxSizer(wxVERTICAL));
  top->Add(placeholder_, 1, wxEXPAND | wxALL, 8);
  // Hidden windows take no room in a sizer, so the fit below leaves this line out until WallGone()
  // shows it.
  gone_ = new wxStaticText(this, IDC_WIZ_WALL_GONE, wexaToWx(WizardText(IDS_WIZ_WALL_GONE)));
  gone_->Wrap(kPageWidth);
  gone_->Hide();
  top->Add(gone_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, kWizBack, "Back"), 0, wxRIGHT, 2);
  buttons->Add(new wxButton(this, kWizNext, "Next"), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, kWizFinish, "Finish"), 0, wxRIGHT, 8);
  // This button has wx's own cancel id, which is why EnableButton() translates kWizCancel before
  // it searches.
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &WizardWnd::OnButton, this);
  Bind(wxEVT_CLOSE_WINDOW, &WizardWnd::OnClose, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { timers_.Pump(); });
  // The escape key and the title bar's close box are Cancel.
  SetEscapeId(wxID_NONE);
  CentreOnParent();
}

WizardWnd::~WizardWnd() { pump_.Stop(); }

void WizardWnd::EnableButton(int id, bool enable) {
  // The window follows the state SetButtonState returns, which need not be the one asked for.
  const bool on = SetButtonState(id, enable);
  if (wxWindow* b = FindWindow(id == kWizCancel ? int(wxID_CANCEL) : id)) b->Enable(on);
}

void WizardWnd::WallGone() {
  if (Halted()) return;
  Halt();
  // Said once, in the wizard itself: the frame has already told why.
  gone_->Show();
  // Showing the line does not resize the dialog; Fit() makes the room for it.
  Layout();
  Fit();
}

void WizardWnd::EndDialog(int result) {
  CNewWizDialog::EndDialog(result);
  // EndModal is valid only while ShowModal is running.
  if (IsModal()) EndModal(result);
}

int WizardWnd::Run() {
  pump_.Start(20);
  SetFirstPage();
  Layout();
  // Queued here and run by the modal loop, so the hook gets a dialog that is already open and can
  // be driven.
  CallAfter([this] {
    if (OpenedHook()) OpenedHook()(this);
  });
  const int result = ShowModal();
  pump_.Stop();
  // The pages are torn down while the dialog and its placeholder still exist.
  OnDestroy();
  return result;
}

int WizardWnd::Message(UINT textId, long style) { return WizardMessage(this, WizardText(textId), style); }

void WizardWnd::OnButton(wxCommandEvent& e) {
  switch (e.GetId()) {
    case kWizBack: OnWizardBack(); break;
    case kWizNext: OnWizardNext(); break;
    case kWizFinish: OnWizardFinish(); break;
    case wxID_CANCEL: OnCancel(); break;
    // Command events also climb up from controls on the pages, so other ids are passed on.
    default: e.Skip(); break;
  }
}

void WizardWnd::OnClose(wxCloseEvent& e) {
  if (IsButtonEnabled(kWizCancel)) OnCancel();
  // A result of 0 means the wizard has not ended, for example because Cancel is disabled, so the
  // close is refused where wx allows that.
  if (e.CanVeto() && Result() == 0) e.Veto();
}

WizPage::WizPage(UINT pageId, WizardWnd& wizard, const wxString& title)
    : CNewWizPage(pageId), wizard_(wizard), titleText_(title) {}

bool WizPage::CreatePageWindow() {
  // The panel's window id is the page id, so FindWindow(pageId) finds the page.
  window_ = new wxPanel(wizard_.Placeholder(), int(PageId()));
  window_->SetBackgroundColour(*wxWHITE);
  auto* body = new wxBoxSizer(wxVERTICAL);
  title_ = new wxStaticText(window_, IDC_WIZ_TITLE, titleText_);
  // The bold title font of every page.
  title_->SetFont(wxFont(wxFontInfo(wxSize(0, 16)).Bold().FaceName("MS Sans Serif")));
  body->Add(title_, 0, wxALL, 6);
  Build(window_, body);
  window_->SetSizer(body);
  wizard_.Placeholder()->GetSizer()->Add(window_, 1, wxEXPAND);
  window_->Hide();
  return true;
}

void WizPage::ShowPageWindow(bool show) {
  if (!window_) return;
  window_->Show(show);
  if (show) {
    // The page was hidden in earlier layouts and skipped by them, so it is sized now.
    wizard_.Placeholder()->Layout();
    window_->SetFocus();
  }
}

void WizPage::DestroyPageWindow() {
  if (!window_) return;
  // Detach only removes the sizer's entry. Destroy then deletes the panel with its children,
  // title_ among them, so both pointers are cleared.
  wizard_.Placeholder()->GetSizer()->Detach(window_);
  window_->Destroy();
  window_ = nullptr;
  title_ = nullptr;
}

wxStaticText* WizPage::Text(wxPanel* page, wxBoxSizer* body, const wxString& text, int wrap) {
  auto* t = new wxStaticText(page, wxID_ANY, text);
  t->Wrap(wrap);
  body->Add(t, 0, wxALL, 6);
  return t;
}
