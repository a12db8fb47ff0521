// The white-balance wizard's dialog and pages over CWBWizardManager.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cmath>
#include <memory>

#include "wexa/wxconv.h"
#include "wizard_wnd.h"
#include "wizards/wb_wizard.h"
#include "wizards/wizard_texts.h"

namespace {

// Leads the operator through a white-balance run: target and signal, warm-up, calibration of the
// analyser, then a loop of adjust and completion page for each selected panel, and the finish. The
// pages hold the controls and decide whether Next may go on; CWBWizardManager does the work and
// answers through IWBWizardUi, which the dialog implements, or through callbacks. The start page
// has to connect the analyser and start the warm-up before the later pages can do their part. The
// manager's panel index decides whether the loop goes round again.
class WBWizard;

// Reads a float from an edit within [min, max]; false with the framework's
// range message.
bool ReadFloat(wxWindow* parent, wxTextCtrl* edit, double min, double max, float& out) {
  double v = 0;
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. ToCDouble wants a decimal point whatever the locale: "0.313" is read, "0,313" and an
  // empty field are not.
  if (!edit->GetValue().ToCDouble(&v) || !(v >= min && v <= max)) {
    CString text;
    text.Format(u"Please enter a number between %g and %g.", min, max);
    WizardMessage(parent, text, wxOK | wxICON_EXCLAMATION);
    edit->SetFocus();
    return false;
  }
  // `out` is written only on success; after a failure the caller's value is unchanged.
  out = float(v);
  return true;
}

// Four decimals with a point in each locale, the form ReadFloat accepts: 0.31271 becomes "0.3127".
wxString FloatText(double v) { return wxString::FromCDouble(v, 4); }

// A page of this wizard: it reaches the dialog and the manager.
class WBPage : public WizPage {
 public:
  WBPage(UINT id, WBWizard& w, CWBWizardManager& m, const wxString& title);

 protected:
  WBWizard& w_;
  CWBWizardManager& m_;
};

// Gathers signal and target, and is the gate to the rest: its Next goes on only with an analyser
// connected, a usable selection and a warm-up started.
class StartPage : public WBPage {
 public:
  StartPage(WBWizard& w, CWBWizardManager& m);
  LONG OnWizardNext() override;
  void SelectRow(int row);

 protected:
  void Build(wxPanel* p, wxBoxSizer* body) override;

 private:
  void MethodChanged(bool custom);
  // Same order as the table in Build and the codes in OnWizardNext; a change to one needs the
  // other two changed as well.
  wxRadioButton* signals_[6] = {};
  wxRadioButton *custom_ = nullptr, *temperature_ = nullptr;
  wxTextCtrl *x_ = nullptr, *y_ = nullptr, *lv_ = nullptr;
  wxSlider* slider_ = nullptr;
  wxStaticText* kelvin_ = nullptr;
  wxPanel* swatch_ = nullptr;
  // The controls of each method, labels included, so that MethodChanged can grey them as a group.
  std::vector<wxWindow*> coordinateCtrls_, temperatureCtrls_;
};

// Left in one of two ways: the manager reports the warm-up done, or the operator ticks the skip
// box, which is what enables Next.
class WarmPage : public WBPage {
 public:
  WarmPage(WBWizard& w, CWBWizardManager& m);
  void OnSetActive() override;
  LONG OnWizardNext() override;
  LONG OnWizardBack() override;
  BOOL OnQueryCancel() override;
  wxGauge* gauge = nullptr;

 protected:
  void Build(wxPanel* p, wxBoxSizer* body) override;

 private:
  void SkipClicked();
  wxCheckBox* skip_ = nullptr;
};

class CalibrationPage : public WBPage {
 public:
  CalibrationPage(WBWizard& w, CWBWizardManager& m);
  void OnSetActive() override;
  LONG OnWizardNext() override;

 protected:
  void Build(wxPanel* p, wxBoxSizer* body) override;
};

// Shown once for each panel. Its Next starts an adjustment and stays; the page is left from the
// callback when the adjustment ends.
class AdjustPage : public WBPage {
 public:
  AdjustPage(WBWizard& w, CWBWizardManager& m);
  void OnSetActive() override;
  LONG OnWizardNext() override;
  BOOL OnQueryCancel() override;
  wxGauge* gauge = nullptr;

 protected:
  void Build(wxPanel* p, wxBoxSizer* body) override;

 private:
  void SkipPanel();
  wxButton* skip_ = nullptr;
};

// The turning point of the loop: its Next goes back to the adjust page while panels remain, and
// forward after the last.
class AdjustCompletePage : public WBPage {
 public:
  AdjustCompletePage(WBWizard& w, CWBWizardManager& m);
  void OnSetActive() override;
  LONG OnWizardNext() override;

 protected:
  void Build(wxPanel* p, wxBoxSizer* body) override;
};

class FinishPage : public WBPage {
 public:
  FinishPage(WBWizard& w, CWBWizardManager& m);
  void OnSetActive() override;

 protected:
  void Build(wxPanel* p, wxBoxSizer* body) override;
};

// The dialog 256 and what the manager shows through it.
class WBWizard : public WizardWnd, public IWBWizardUi {
 public:
  WBWizard(WizardHost& host)
      : WizardWnd(host.parent, IDD_WB_WIZARD, "White Balance Adjustment Wizard", host.timers),
        manager(host.doc, host.lease, host.timers, this),
        start(*this, manager),
        warm(*this, manager),
        calibration(*this, manager),
        adjust(*this, manager),
        complete(*this, manager),
        finish(*this, manager) {
    // The order is the path of Next. The adjust page has to stand directly before the completion
    // page, which returns to it with GoToPreviousPage.
    for (WizPage* p : std::initializer_list<WizPage*>{&start, &warm, &calibration, &adjust, &complete, &finish})
      AddPage(p);
  }
  // Runs before the members are destroyed, so no warm-up tick can reach a page that is already
  // gone.
  ~WBWizard() override { manager.KillWarmUpTimer(); }

  // The finish buttons: only Finish, and the normal picture again.
  void FinishButtons() {
    // Reached both from the completion page's Next and from the finish page becoming active, so
    // the buttons are right whichever way the page is entered.
    EnableButton(kWizNext, false);
    EnableButton(kWizBack, false);
    EnableButton(kWizCancel, false);
    EnableButton(kWizFinish, true);
    manager.SendScreenPattern();
  }

  // IWBWizardUi
  void Message(UINT textId) override { WizardWnd::Message(textId); }
  void Beep() override { wxBell(); }
  void WarmUpRange(int max) override {
    // The comma keeps both calls under the null test; a new warm-up starts again from an empty
    // gauge.
    if (warm.gauge) warm.gauge->SetRange(max), warm.gauge->SetValue(0);
  }
  void WarmUpStep() override {
    if (warm.gauge) warm.gauge->SetValue(std::min(warm.gauge->GetValue() + 1, warm.gauge->GetRange()));
  }
  void WarmUpDone() override { GoToNextPage(); }
  void AdjustProgressPos(int pos) override {
    // A position past the end is held at the range, so the manager need not know the gauge's
    // limit.
    if (adjust.gauge) adjust.gauge->SetValue(std::min(pos, adjust.gauge->GetRange()));
  }
  void AdjustProgressStep() override {
    if (adjust.gauge) adjust.gauge->SetValue(std::min(adjust.gauge->GetValue() + 1, adjust.gauge->GetRange()));
  }
  void WallGone() override { WizardWnd::WallGone(); }

  // Has to stay ahead of the pages: they keep references to it, and members are built in the order
  // of declaration and destroyed in reverse.
  CWBWizardManager manager;
  StartPage start;
  WarmPage warm;
  CalibrationPage calibration;
  AdjustPage adjust;
  AdjustCompletePage complete;
  FinishPage finish;
};

// Defined down here because passing `w` on as the base dialog needs the complete WBWizard.
WBPage::WBPage(UINT id, WBWizard& w, CWBWizardManager& m, const wxString& title) : WizPage(id, w, title), w_(w), m_(m) {}

// ---- start page ----

StartPage::StartPage(WBWizard& w, CWBWizardManager& m)
    : WBPage(IDD_WB_START, w, m, "White Balance Adjustment Wizard") {}

void StartPage::Build(wxPanel* p, wxBoxSizer* body) {
  auto* signalBox = new wxStaticBoxSizer(wxVERTICAL, p, "Signal type");
  auto* grid = new wxGridSizer(2, 3, 4, 12);
  // The grid fills row by row, so DVI, PC and DTV form the upper row and the three disabled
  // signals the lower one.
  const struct {
    int id;
    const char* text;
    bool enabled;
  } radios[6] = {{IDC_WB_DVI, "DVI", true},   {IDC_WB_PC, "PC", true},        {IDC_WB_DTV, "DTV", true},
                 {IDC_WB_DVD, "DVD", false}, {IDC_WB_SVIDEO, "S-VIDEO", false}, {IDC_WB_VIDEO, "VIDEO", false}};
  for (int i = 0; i < 6; ++i) {
    signals_[i] = new wxRadioButton(signalBox->GetStaticBox(), radios[i].id, radios[i].text, wxDefaultPosition,
                                    wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    signals_[i]->Enable(radios[i].enabled);
    grid->Add(signals_[i]);
  }
  signalBox->Add(grid, 0, wxALL, 4);
  body->Add(signalBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

  auto* methodBox = new wxStaticBoxSizer(wxVERTICAL, p, "Adjustment target");
  wxWindow* mb = methodBox->GetStaticBox();
  custom_ = new wxRadioButton(mb, IDC_WB_CUSTOM, "Custom color coordinates", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  methodBox->Add(custom_, 0, wxALL, 2);
  auto* coords = new wxBoxSizer(wxHORIZONTAL);
  // Makes one label and field pair and stores the field through the reference to the member. The
  // label's id is the field's plus 1000, so x has 1203 and its label 2203.
  auto edit = [&](int id, const char* label, wxTextCtrl*& ctrl) {
    auto* l = new wxStaticText(mb, id + 1000, label);
    ctrl = new wxTextCtrl(mb, id, "", wxDefaultPosition, wxSize(70, -1));
    coords->Add(l, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 16);
    coords->Add(ctrl, 0, wxLEFT, 4);
    coordinateCtrls_.push_back(l);
    coordinateCtrls_.push_back(ctrl);
  };
  edit(IDC_WB_X, "x:", x_);
  edit(IDC_WB_Y, "y:", y_);
  edit(IDC_WB_LV, "Lv:", lv_);
  methodBox->Add(coords, 0, wxALL, 2);
  // No wxRB_GROUP here, so the button belongs to the group begun by the custom button and the two
  // exclude each other.
  temperature_ = new wxRadioButton(mb, IDC_WB_TEMPERATURE, "Color temperature");
  methodBox->Add(temperature_, 0, wxALL, 2);
  auto* temp = new wxBoxSizer(wxHORIZONTAL);
  const int rows = int(m_.Temperatures().size());
  auto* label = new wxStaticText(mb, 1210, "Color temperature, K:");
  kelvin_ = new wxStaticText(mb, IDC_WB_KELVIN, "", wxDefaultPosition, wxSize(50, -1));
  // The slider counts rows of the temperature table, not kelvin: with 10 rows it runs from 0 to 9,
  // and the default is a row number as well.
  slider_ = new wxSlider(mb, IDC_WB_SLIDER, kDefaultColorTemperature, 0, rows - 1, wxDefaultPosition, wxSize(140, -1));
  swatch_ = new wxPanel(mb, IDC_WB_SWATCH, wxDefaultPosition, wxSize(40, 22), wxBORDER_SIMPLE);
  temp->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 16);
  temp->Add(kelvin_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
  temp->Add(slider_, 0, wxLEFT, 4);
  temp->Add(swatch_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
  methodBox->Add(temp, 0, wxALL, 2);
  temperatureCtrls_ = {label, kelvin_, slider_, swatch_};
  body->Add(methodBox, 0, wxEXPAND | wxALL, 6);

  // Initial state: DVI, 6500 K, Lv 98.0, the colour temperature method.
  signals_[0]->SetValue(true);
  // 24 is the code OnWizardNext has for the first button, so manager and page agree from the
  // start.
  m_.SetSignalType(24);
  temperature_->SetValue(true);
  // Writes to the slider, the fields, the kelvin text and the swatch, so it can only come after
  // all of them have been created.
  SelectRow(kDefaultColorTemperature);
  // Set on its own because SelectRow fills in x and y but leaves Lv alone.
  lv_->SetValue(wxString::FromCDouble(98.0, 1));
  MethodChanged(false);

  swatch_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(swatch_);
    // The row is read when painting, so SelectRow only has to move the slider and ask for a
    // repaint.
    const int row = slider_->GetValue();
    const _colorTemp& t = m_.Temperatures()[size_t(row)];
    dc.SetBrush(wxBrush(wxColour(t.r, t.g, t.b)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(swatch_->GetClientRect());
  });
  custom_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { MethodChanged(true); });
  temperature_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { MethodChanged(false); });
  // Releasing the slider (or moving it by keyboard) selects its row.
  auto released = [this](wxScrollEvent& e) {
    // One move can raise both of the events bound below; the second then just selects the same row
    // again.
    SelectRow(slider_->GetValue());
    e.Skip();
  };
  slider_->Bind(wxEVT_SCROLL_THUMBRELEASE, released);
  slider_->Bind(wxEVT_SCROLL_CHANGED, released);
}

// The row indexes the table unchecked and must lie in it, as the slider's range ensures. Setting
// the slider from code sends no scroll event, so this does not call itself. The x and y fields are
// overwritten with the row's values.
void StartPage::SelectRow(int row) {
  slider_->SetValue(row);
  m_.SelectTemperature(row);
  const _colorTemp& t = m_.Temperatures()[size_t(row)];
  kelvin_->SetLabel(wxString::Format("%d", t.kelvin));
  x_->SetValue(FloatText(t.x));
  y_->SetValue(FloatText(t.y));
  swatch_->Refresh();
}

// Greyed fields keep their text, and OnWizardNext still reads them.
void StartPage::MethodChanged(bool custom) {
  for (wxWindow* c : coordinateCtrls_) c->Enable(custom);
  for (wxWindow* c : temperatureCtrls_) c->Enable(!custom);
}

LONG StartPage::OnWizardNext() {
  float x = 0, y = 0, lv = 0;
  // The || stops at the first bad field, so there is one message and the focus is on that field.
  // The check covers the temperature method as well, where x and y hold the values of the selected
  // row.
  if (!ReadFloat(Window(), x_, 0.001, 0.999, x) || !ReadFloat(Window(), y_, 0.001, 0.999, y) ||
      !ReadFloat(Window(), lv_, 1.0, 999.0, lv))
    return kWizStay;
  // Comes before the warm-up, so a missing analyser shows now and not after the waiting time.
  if (m_.ConnectAnalyser() != 0) {
    // The qualified call is needed: the one-argument Message of WBWizard hides the base class's
    // version that takes a style.
    w_.WizardWnd::Message(IDS_WB_CONNECT_FAILED, wxOK | wxICON_ERROR);
    return kWizStay;
  }
  // Indexed like signals_: DVI is 24, PC 25, DTV 26. One button of the group is set, so one code
  // is passed on.
  static const int codes[6] = {24, 25, 26, 27, 28, 29};
  for (int i = 0; i < 6; ++i)
    if (signals_[i]->GetValue()) m_.SetSignalType(codes[i]);
  // The numbers typed in become the target only with the custom method; otherwise the slider's row
  // is selected again.
  if (custom_->GetValue()) {
    WBAdjustSettings& s = m_.Settings();
    s.targetX = x, s.targetY = y, s.targetLv = lv;
  } else {
    m_.SelectTemperature(slider_->GetValue());
  }
  // Asked before the warm-up begins, so an empty or unpowered selection is turned down before
  // StartWarmUp is called.
  const HRESULT ready = m_.CheckSelection();
  if (ready == RPC_E_DISCONNECTED) return kWizStay;  // the wizard says the wall is gone
  // The comma shows the message first and then yields kWizStay as the return value.
  if (ready == E_FAIL) return w_.WizardWnd::Message(IDS_WB_NOTHING_SELECTED, wxOK | wxICON_EXCLAMATION), kWizStay;
  if (ready == 1) return w_.WizardWnd::Message(IDS_WB_NOT_POWERED, wxOK | wxICON_EXCLAMATION), kWizStay;
  const LONG warm = m_.StartWarmUp();
  // Tested ahead of the general failure, which it would match too, so that a wall that has gone
  // does not bring up a second message.
  if (warm == RPC_E_DISCONNECTED) return kWizStay;
  if (warm != 0) return w_.WizardWnd::Message(IDS_WB_PREPARE_FAILED, wxOK | wxICON_ERROR), kWizStay;
  return 0;
}

// ---- warm-up page ----

WarmPage::WarmPage(WBWizard& w, CWBWizardManager& m)
    : WBPage(IDD_WB_WARM, w, m, "Preparing of the Multi Screen for Adjustment") {}

void WarmPage::Build(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "It is strongly advised to warm up the panels for 20 minutes.");
  Text(p, body, "Remaining time:");
  gauge = new wxGauge(p, IDC_WB_WARM_PROGRESS, kWarmUpSeconds, wxDefaultPosition, wxSize(360, 18));
  body->Add(gauge, 0, wxALL, 6);
  skip_ = new wxCheckBox(p, IDC_WB_SKIP_WARM, "Skip this step (the panels are already warmed up)");
  body->Add(skip_, 0, wxALL, 6);
  skip_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SkipClicked(); });
}

void WarmPage::OnSetActive() {
  // Next follows the skip box, so with the tick still set from an earlier visit it is available at
  // once.
  w_.EnableButton(kWizNext, skip_->GetValue());
  gauge->SetRange(kWarmUpSeconds);
}

void WarmPage::SkipClicked() {
  // Taking the tick away closes Next without a question; only setting it asks for confirmation.
  if (!skip_->GetValue()) {
    w_.EnableButton(kWizNext, false);
    return;
  }
  const int answer = w_.WizardWnd::Message(IDS_WB_SKIP_WARNING, wxYES_NO | wxICON_EXCLAMATION);
  // Clearing the box from code sends no event, so a refusal does not run this handler again.
  if (answer != wxYES) skip_->SetValue(false);
  w_.EnableButton(kWizNext, answer == wxYES);
}

LONG WarmPage::OnWizardNext() {
  // Next can be pressed while the warm-up is still counting, so it is ended here before the
  // calibration page shows.
  m_.SkipWarmUp();
  return 0;
}

LONG WarmPage::OnWizardBack() {
  // Back on the start page the warm-up ends, normal picture again: left
  // running, its last tick would take the wizard on from whatever page is
  // shown (after a failed Next, to a calibration without an analyser).  The
  // start page's Next begins a new one.
  if (m_.WarmUpRunning()) m_.SkipWarmUp();
  return 0;
}

BOOL WarmPage::OnQueryCancel() {
  // A cancelled warm-up takes the white off the panels.
  if (m_.WarmUpRunning()) m_.SkipWarmUp();
  return TRUE;
}

// ---- calibration page ----

CalibrationPage::CalibrationPage(WBWizard& w, CWBWizardManager& m)
    : WBPage(IDD_WB_CALIBRATION, w, m, "Color Analyzer Calibration") {}

void CalibrationPage::Build(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "Put the probe of the color analyzer into its holder and press Next to calibrate it.");
}

// A warm-up that ran to its end leaves Next disabled by the page before, so it has to be switched
// on here.
void CalibrationPage::OnSetActive() { w_.EnableButton(kWizNext, true); }

LONG CalibrationPage::OnWizardNext() {
  IColorMeter* meter = m_.Meter();
  // Having no meter counts as a failed calibration. The page stays open, so the operator can put
  // the probe right and press Next again.
  if (!meter || meter->calibrate() != 0) {
    w_.WizardWnd::Message(IDS_WB_CALIBRATION_FAILED, wxOK | wxICON_ERROR);
    return kWizStay;
  }
  return 0;
}

// ---- adjust page ----

AdjustPage::AdjustPage(WBWizard& w, CWBWizardManager& m) : WBPage(IDD_WB_ADJUST, w, m, "Panel Adjustment") {}

void AdjustPage::Build(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "Point the probe at the panel that shows red, green and blue, then press Next.");
  gauge = new wxGauge(p, IDC_WB_ADJUST_PROGRESS, kAdjustProgressEnd, wxDefaultPosition, wxSize(360, 18));
  body->Add(gauge, 0, wxALL, 6);
  skip_ = new wxButton(p, IDC_WB_SKIP_PANEL, "Skip panel");
  body->Add(skip_, 0, wxALL, 6);
  skip_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SkipPanel(); });
}

void AdjustPage::OnSetActive() {
  // Clears what the previous panel left behind: a filled gauge and the skip button that
  // OnWizardNext disabled.
  gauge->SetValue(0);
  skip_->Enable(true);
  w_.EnableButton(kWizCancel, true);
  // Next waits until the panel has shown itself.
  w_.EnableButton(kWizNext, false);
  // Any result but 0 opens Next at once instead of leaving it to wait for the callback.
  if (m_.IdentifyPanel([this] { w_.EnableButton(kWizNext, true); }) != 0) w_.EnableButton(kWizNext, true);
}

LONG AdjustPage::OnWizardNext() {
  // A further Next during an adjustment is ignored, so a second one is not started on top of it.
  if (m_.Adjusting()) return kWizStay;
  skip_->Enable(false);
  w_.EnableButton(kWizNext, false);
  w_.EnableButton(kWizBack, false);
  // A failed adjustment gives a message but still moves on, so one bad panel does not hold up the
  // others.
  m_.AdjustPanel([this](HRESULT hr) {
    if (hr != 0) w_.WizardWnd::Message(IDS_WB_ADJUST_PROBLEM, wxOK | wxICON_EXCLAMATION);
    w_.EnableButton(kWizNext, true);
    w_.GoToNextPage();
  });
  // Staying is the normal result here; the callback changes the page once the adjustment is over.
  return kWizStay;
}

BOOL AdjustPage::OnQueryCancel() {
  m_.Cancel();  // puts the panel back as it was
  return TRUE;
}

void AdjustPage::SkipPanel() {
  if (w_.WizardWnd::Message(IDS_WB_SKIP_WARNING, wxYES_NO | wxICON_EXCLAMATION) != wxYES) return;
  // Work on the panel is cancelled before the manager is told to skip it, so the cancel still
  // applies to the current panel.
  m_.Cancel();
  m_.SkipPanel();
  // The skip may come while Next is still waiting for the panel to show itself, so it is enabled
  // before the page changes.
  w_.EnableButton(kWizNext, true);
  w_.GoToNextPage();
}

// ---- adjustment-complete page ----

AdjustCompletePage::AdjustCompletePage(WBWizard& w, CWBWizardManager& m)
    : WBPage(IDD_WB_ADJUST_COMPLETE, w, m, "Adjustment procedure is completed") {}

void AdjustCompletePage::Build(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "Press Next to adjust the next panel.");
}

void AdjustCompletePage::OnSetActive() {
  // After the last panel the wizard moves on by itself.
  if (m_.PanelIndex() >= m_.SelectionCount())
    w_.CallAfter([this] {
      // Put off until the activation has finished, so one page change is not made inside another.
      // By then the operator may have left the page, and moving on from a different one would skip
      // a step.
      if (IsActive()) w_.GoToNextPage();
    });
}

LONG AdjustCompletePage::OnWizardNext() {
  // With 3 panels selected, an index of 1 or 2 goes back for the next panel and 3 goes on to the
  // finish.
  if (m_.PanelIndex() < m_.SelectionCount()) {
    w_.GoToPreviousPage();  // back to the adjust page
    // The page has already been changed by hand; returning 0 would make the dialog step forward
    // again.
    return kWizStay;
  }
  w_.FinishButtons();
  return 0;
}

// ---- finish page ----

FinishPage::FinishPage(WBWizard& w, CWBWizardManager& m)
    : WBPage(IDD_WB_FINISH, w, m, "White Balance Adjustment is Completed") {}

void FinishPage::Build(wxPanel* p, wxBoxSizer* body) {
  Text(p, body, "The White Balance Adjustment for the selected panels is compited.");
  Text(p, body, "If the adjustment result is inadequate, please repeat the adjustment");
}

// Covers the automatic move after the last panel, which may get here without the completion page's
// Next.
void FinishPage::OnSetActive() { w_.FinishButtons(); }

}  // namespace

int RunWhiteBalanceWizard(WizardHost& host) {
  WBWizard wizard(host);
  const int result = wizard.Run();
  // Done after a finish as well as after a cancel, while the dialog the manager reports to still
  // exists.
  wizard.manager.Cancel();
  wizard.manager.KillWarmUpTimer();
  return result;
}
