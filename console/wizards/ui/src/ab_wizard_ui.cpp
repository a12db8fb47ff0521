// The anti-burn wizard's dialog and pages over CABWizardManager, its runner
// and the reminder dialog.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <memory>

#include "wallconsole/doc_commands.h"
#include "wexa/wxconv.h"
#include "wizard_wnd.h"
#include "wizards/ab_wizard.h"
#include "wizards/wizard_texts.h"

namespace {

// Takes the operator through an anti-burn run: choosing colours and minutes, watching the
// progress, finishing. The pages only hold controls; their Next and Cancel handlers pass the
// choices on to CABWizardManager, which moves the gauge, title and buttons back through the
// IABWizardUi functions the dialog implements. RunAntiBurnWizard selects the panels first and,
// when they have to be switched on, opens the dialog later from a timer. Once the modal loop ends,
// the manager learns how it ended, and a shutdown still in progress is moved out before the wizard
// is destroyed.
class ABWizard;

// The picture on the left of each page: the procedure's colours.
wxPanel* ColourStrip(wxWindow* parent) {
  auto* strip = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(64, 220));
  strip->Bind(wxEVT_PAINT, [strip](wxPaintEvent&) {
    wxPaintDC dc(strip);
    const wxSize s = strip->GetClientSize();
    const wxColour bands[4] = {wxColour(220, 40, 40), wxColour(40, 180, 60), wxColour(40, 70, 210), wxColour(245, 245, 245)};
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (int i = 0; i < 4; ++i) {
      dc.SetBrush(wxBrush(bands[i]));
      // The extra pixel covers the rounding of the integer divisions: at a height of 222 the bands
      // start at 0, 55, 111 and 166, and a height of 55 would leave row 110 unpainted.
      dc.DrawRectangle(0, s.y * i / 4, s.x, s.y / 4 + 1);
    }
  });
  return strip;
}

// Fixes the layout once: Build puts the picture on the left and calls BuildBody for the right
// side, so a page overrides BuildBody and not Build.
class ABPage : public WizPage {
 public:
  using WizPage::WizPage;

 protected:
  // The page's controls beside its picture.
  virtual void BuildBody(wxPanel* p, wxBoxSizer* body) = 0;
  void Build(wxPanel* p, wxBoxSizer* body) override {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(ColourStrip(p), 0, wxALL, 4);
    auto* right = new wxBoxSizer(wxVERTICAL);
    BuildBody(p, right);
    row->Add(right, 1, wxEXPAND);
    body->Add(row, 1, wxEXPAND);
  }
};

// Holds the choices in its controls alone; the manager gets them in OnWizardNext, after the fields
// have passed their check.
class ABStartPage : public ABPage {
 public:
  ABStartPage(ABWizard& w, CABWizardManager& m);
  LONG OnWizardNext() override;

 protected:
  void BuildBody(wxPanel* p, wxBoxSizer* body) override;

 private:
  void ModeChanged();
  void ColourChanged(int i);
  ABWizard& w_;
  CABWizardManager& m_;
  wxRadioButton *automatic_ = nullptr, *manual_ = nullptr;
  wxStaticBox* group_ = nullptr;
  // Index 0 to 3 is red, green, blue, white in all three arrays, and in the arrays handed to
  // SetManual.
  wxCheckBox* colours_[4] = {};
  wxTextCtrl* minutes_[4] = {};
  wxStaticText* labels_[4] = {};
  wxCheckBox* shutdown_ = nullptr;
};

class ABProgressPage : public ABPage {
 public:
  ABProgressPage(ABWizard& w, CABWizardManager& m);
  void OnSetActive() override;
  LONG OnWizardNext() override;
  BOOL OnQueryCancel() override;
  // Null until the page's controls are built, which is why the dialog's progress functions test it
  // before use.
  wxGauge* gauge = nullptr;

 protected:
  void BuildBody(wxPanel* p, wxBoxSizer* body) override;

 private:
  ABWizard& w_;
  CABWizardManager& m_;
};

class ABFinishPage : public ABPage {
 public:
  explicit ABFinishPage(ABWizard& w);

 protected:
  void BuildBody(wxPanel* p, wxBoxSizer* body) override;
};

class ABWizard : public WizardWnd, public IABWizardUi {
 public:
  explicit ABWizard(WizardHost& host)
      : WizardWnd(host.parent, IDD_AB_WIZARD, "AntiBurn Wizard", host.timers),
        manager(host.doc, host.lease, host.timers, this),
        start(*this, manager),
        progress(*this, manager),
        finish(*this) {
    // The order here is the order in which Next walks through the pages. They are members of the
    // dialog, so only their addresses are handed over.
    AddPage(&start);
    AddPage(&progress);
    AddPage(&finish);
  }
  // The queued call is carried out by the event loop, not before Run, so it can act on the dialog
  // once that is open.
  int RunAntiBurn() {
    // The first page with Finish off.
    CallAfter([this] { EnableButton(kWizFinish, false); });
    return Run();
  }

  // IABWizardUi
  void StepTitle(const CString& title) override {
    if (progress.TitleCtrl()) progress.TitleCtrl()->SetLabel(wexaToWx(title));
  }
  void ProgressRange(int max) override {
    // A range below 1 is raised to 1, so a procedure of length 0 still leaves the gauge with a
    // valid range.
    if (progress.gauge) progress.gauge->SetRange(std::max(max, 1));
  }
  void ProgressPos(int pos) override {
    // The position is used as given, so the caller has to keep it between 0 and the range set
    // last.
    if (progress.gauge) progress.gauge->SetValue(pos);
  }
  void ProgressStep() override {
    // Stops at the range: at 600 of 600 a further step leaves 600, since a gauge does not accept a
    // value beyond its range.
    if (progress.gauge) progress.gauge->SetValue(std::min(progress.gauge->GetValue() + 1, progress.gauge->GetRange()));
  }
  void EnableNext(bool on) override { EnableButton(kWizNext, on); }
  void EnableBack(bool on) override { EnableButton(kWizBack, on); }
  void ToFinishPage() override {
    // The page changes first and the buttons are set afterwards, so these settings are the ones
    // that stand on the finish page.
    GoToNextPage();
    EnableButton(kWizFinish, true);
    EnableButton(kWizCancel, false);
    EnableButton(kWizNext, false);
  }
  // The qualified name reaches the base class; a plain WallGone() would call this override again
  // without end.
  void WallGone() override { WizardWnd::WallGone(); }

  // Declared ahead of the pages, so it is built before them and destroyed after them; the
  // references they keep stay valid all their life.
  CABWizardManager manager;
  ABStartPage start;
  ABProgressPage progress;
  ABFinishPage finish;
};

// ---- start page ----

ABStartPage::ABStartPage(ABWizard& w, CABWizardManager& m) : ABPage(IDD_AB_START, w, "Anti-burn Wizard"), w_(w), m_(m) {}

void ABStartPage::BuildBody(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "In few steps the software clears the surface of the screen from the burn-effect.", 300);
  auto* mode = new wxStaticBoxSizer(wxHORIZONTAL, p, "Mode");
  // wxRB_GROUP begins a new group and the Manual button joins it, so choosing one clears the
  // other.
  automatic_ = new wxRadioButton(mode->GetStaticBox(), IDC_AB_AUTOMATIC, "Automatic", wxDefaultPosition, wxDefaultSize,
                                 wxRB_GROUP);
  manual_ = new wxRadioButton(mode->GetStaticBox(), IDC_AB_MANUAL, "Manual");
  mode->Add(automatic_, 0, wxALL, 4);
  mode->Add(manual_, 0, wxALL, 4);
  body->Add(mode, 0, wxEXPAND | wxALL, 4);
  auto* settings = new wxStaticBoxSizer(wxVERTICAL, p, "Manual mode settings");
  group_ = settings->GetStaticBox();
  group_->SetId(IDC_AB_MANUAL_GROUP);
  static const char* names[4] = {"Red", "Green", "Blue", "White"};
  auto* grid = new wxFlexGridSizer(4, 3, 2, 6);
  for (int i = 0; i < 4; ++i) {
    // The ids follow from the index: check boxes 1220 to 1223, minute fields 1224 to 1227, labels
    // 1228 to 1231, just below the group's 1232. The minutes are a whole division, so 150 seconds
    // show as 2, and 30 seconds give 0 and show as 1.
    colours_[i] = new wxCheckBox(group_, IDC_AB_RED + i, names[i]);
    // Each field shows the duration as loaded, in minutes (at least 1).
    minutes_[i] = new wxTextCtrl(group_, IDC_AB_RED + 4 + i, wxString::Format("%d", std::max(m_.Duration(i) / 60, 1)),
                                 wxDefaultPosition, wxSize(60, -1));
    labels_[i] = new wxStaticText(group_, IDC_AB_RED + 8 + i, "min");
    grid->Add(colours_[i], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(minutes_[i]);
    grid->Add(labels_[i], 0, wxALIGN_CENTER_VERTICAL);
    colours_[i]->SetValue(true);
    colours_[i]->Bind(wxEVT_CHECKBOX, [this, i](wxCommandEvent&) { ColourChanged(i); });
  }
  settings->Add(grid, 0, wxALL, 4);
  body->Add(settings, 0, wxEXPAND | wxALL, 4);
  shutdown_ = new wxCheckBox(p, IDC_AB_SHUTDOWN, "Shutdown panels when finished");
  body->Add(shutdown_, 0, wxALL, 4);
  auto* remind = new wxCheckBox(p, IDC_AB_REMIND, "Remind me to execute this procedure in future");
  remind->Hide();
  automatic_->SetValue(true);
  automatic_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ModeChanged(); });
  manual_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ModeChanged(); });
  // Setting a radio button from code sends no event, so the initial greying has to be done by
  // hand.
  ModeChanged();
}

// A minute field needs both manual mode and its own tick: in manual mode with Green unticked, the
// Green box can be clicked but its field and label are grey.
void ABStartPage::ModeChanged() {
  const bool manual = manual_->GetValue();
  group_->Enable(manual);
  for (int i = 0; i < 4; ++i) {
    colours_[i]->Enable(manual);
    minutes_[i]->Enable(manual && colours_[i]->GetValue());
    labels_[i]->Enable(manual && colours_[i]->GetValue());
  }
}

// Need not look at the mode, because the check boxes can only be clicked in manual mode.
void ABStartPage::ColourChanged(int i) {
  minutes_[i]->Enable(colours_[i]->GetValue());
  labels_[i]->Enable(colours_[i]->GetValue());
}

LONG ABStartPage::OnWizardNext() {
  DWORD minutes[4];
  bool checked[4];
  for (int i = 0; i < 4; ++i) {
    long v = 0;
    // The whole text must be an integer: an empty field, "5.5", "0" and "601" are refused, "1" and
    // "600" pass. The first bad field gets the focus, and nothing has reached the manager by then.
    if (!minutes_[i]->GetValue().ToLong(&v) || v < 1 || v > long(kAntiBurnMaxMinutes)) {
      WizardMessage(Window(), u"Please enter an integer between 1 and 600.", wxOK | wxICON_EXCLAMATION);
      minutes_[i]->SetFocus();
      return kWizStay;
    }
    minutes[i] = DWORD(v);
    checked[i] = colours_[i]->GetValue();
  }
  if (manual_->GetValue())
    m_.SetManual(minutes, checked);
  else
    m_.SetAutomatic();
  m_.SetShutdownWhenFinished(shutdown_->GetValue());
  return 0;
}

// ---- progress page ----

ABProgressPage::ABProgressPage(ABWizard& w, CABWizardManager& m) : ABPage(IDD_AB_PROGRESS, w, "Panel Adjustment"), w_(w), m_(m) {}

void ABProgressPage::BuildBody(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "Please wait until the procedure is completed and press Next to proceed to the next step.", 300);
  // The range is only a starting value; the manager sets the real one through ProgressRange.
  gauge = new wxGauge(p, IDC_AB_PROGRESS, kAntiBurnDefaultSeconds, wxDefaultPosition, wxSize(300, 18));
  body->Add(gauge, 0, wxALL, 6);
}

void ABProgressPage::OnSetActive() { m_.OnProgressActive(); }

// Only a 0 from the manager means the finish page comes next, so only then do the buttons change;
// another code is handed on to the dialog as it is.
LONG ABProgressPage::OnWizardNext() {
  const LONG r = m_.OnProgressNext();
  if (r == 0) {
    w_.EnableButton(kWizFinish, true);
    w_.EnableButton(kWizCancel, false);
  }
  return r;
}

// The manager is cancelled before TRUE lets the dialog close.
BOOL ABProgressPage::OnQueryCancel() {
  m_.Cancel();
  return TRUE;
}

// ---- finish page ----

ABFinishPage::ABFinishPage(ABWizard& w) : ABPage(IDD_AB_FINISH, w, "Anti-burn Procedure is completed.") {}

void ABFinishPage::BuildBody(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "Please do not forget to perform this procedure regularly.", 300);
}

// Keeps a power operation that outlives the wizard until it is done.
void KeepUntilDone(ConsoleTimerQueue& timers, std::unique_ptr<PowerOperation> op) {
  // An empty or already finished operation needs no polling and is destroyed on return.
  if (!op || !op->Running()) return;
  // std::function needs a copyable callable, which a lambda holding a unique_ptr is not, hence the
  // shared pointer.
  auto shared = std::shared_ptr<PowerOperation>(std::move(op));
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [&timers, shared, poll] {
    // Looks again every 250 ms: an operation that ends after 600 ms is let go at the third look,
    // at 750 ms. The queue is held by reference and must outlive the polling.
    if (shared->Running()) timers.SetTimer(250, *poll);
    else *poll = nullptr;  // lets go of the operation and of itself
  };
  timers.SetTimer(250, *poll);
}

int RunAntiBurn(WizardHost& host) {
  int result = 0;
  std::unique_ptr<PowerOperation> shutdown;
  {
    // The inner block destroys the dialog and its manager before the shutdown operation is handed
    // on, so the operation has to be taken out within it.
    ABWizard wizard(host);
    result = wizard.RunAntiBurn();
    wizard.manager.WizardClosed(result == kWizFinish);
    shutdown = wizard.manager.TakeShutdownOperation();
    if (result == kWizFinish) {
      // Only to the configuration the procedure ran on, while it is attached.
      const HRESULT hr = wizard.manager.ReportCompleted();
      // A wall that has gone is passed over without a report; other results, success included, go
      // to the host when it has given a report function.
      if (hr != RPC_E_DISCONNECTED && host.report) host.report(hr);
    }
  }
  KeepUntilDone(host.timers, std::move(shutdown));
  return result;
}

}  // namespace

void RunAntiBurnWizard(WizardHost& host, std::function<void(int)> done) {
  SelectAll(host.doc);
  // With no control to be had, the panels cannot be switched on, so the wizard opens at once in
  // that case too. The call is modal, so the caller's host can be used directly.
  if (host.doc.m_panels.selPoweredState() == 1 || !host.lease.Get()) {
    const int r = RunAntiBurn(host);
    if (done) done(r);
    return;
  }
  // Every panel on first; the wizard opens when the power operation ends,
  // unless the wall has gone meanwhile.  The host is kept by value: the
  // caller's may be gone by then.
  auto h = std::make_shared<WizardHost>(host);
  // The callback has to hold the operation's owner before the operation exists, hence the pointer
  // to a pointer. Operation and callback then keep each other alive after this function returns,
  // until the reset below breaks the circle.
  auto op = std::make_shared<std::unique_ptr<PowerOperation>>();
  *op = std::make_unique<PowerOperation>(host.doc, host.lease, host.timers, 1, [h, op, done](HRESULT) {
    // The callback runs inside the operation, which must not be destroyed there; a timer of 0 ms
    // puts the reset and the modal wizard off until it has returned.
    h->timers.SetTimer(0, [h, op, done] {
      op->reset();
      // If the wall has gone, `done` gets the code of a cancelled run and no dialog appears.
      const int r = h->lease.Ended() ? int(kWizCancel) : RunAntiBurn(*h);
      if (done) done(r);
    });
  });
  (*op)->Start();
}

BOOL ShowAntiBurnReminder(CClientDoc& doc, wxWindow* parent) {
  wxDialog dlg(parent, IDD_AB_NOTIFY, "AntiBurn Notification");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dlg, wxID_ANY, "It's recomended to perform  AntiBurn procedure now.\nDo you want to start AntiBurn Wizard?"),
           0, wxALL, 10);
  auto* dontRemind = new wxCheckBox(&dlg, IDC_AB_DONT_REMIND, "Don't remind me later");
  // Checked means the reminder is off.
  dontRemind->SetValue(doc.m_settings.antiBurnReminder == 0);
  top->Add(dontRemind, 0, wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* yes = new wxButton(&dlg, wxID_YES, "Yes");
  auto* no = new wxButton(&dlg, wxID_NO, "No");
  yes->SetDefault();
  buttons->Add(yes, 0, wxRIGHT, 8);
  buttons->Add(no);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  dlg.SetSizerAndFit(top);
  // Escape and the close box count as No, so they also end the dialog with 2.
  dlg.SetEscapeId(wxID_NO);
  dlg.Bind(wxEVT_BUTTON, [&dlg](wxCommandEvent& e) { dlg.EndModal(e.GetId() == wxID_YES ? 1 : 2); });
  const int result = dlg.ShowModal();
  // Stored whichever button closed the dialog, so a tick counts with No as well. The check box can
  // still be read because ShowModal only hides the dialog, which lives until the function returns.
  doc.m_settings.antiBurnReminder = dontRemind->GetValue() ? 0 : 1;
  doc.Registry().SetCUParameter(kSettingsSection, u"AntiBurn Reminder", doc.m_settings.antiBurnReminder);
  return result != 1;
}
