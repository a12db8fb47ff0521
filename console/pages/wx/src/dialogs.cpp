// The panel, wall and settings dialogs: wx views of their presenters, and
// the commands that open them.
#include "wallpages/dialogs.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "wexa/combofocus.h"
#include "wexa/gpimapper.h"
#include "wexa/wxconv.h"

namespace {

// Text passes between the presenters' CString and wx's wxString through these helpers. The
// char16_t overload lets the u"" labels be passed directly.
wxString Wx(const CString& s) { return wexaToWx(s); }
wxString Wx(const char16_t* s) { return wexaToWx(CString(s)); }
CString FromWx(const wxString& s) { return wexaFromWx(s); }
// wxString::Format checks each argument against its format letter, so the LONG is cast to the int
// that %d expects.
wxString Decimal(LONG v) { return wxString::Format("%d", int(v)); }

// A label above or beside its control.
wxStaticText* Label(wxWindow* parent, const char16_t* text, UINT id = wxID_ANY) {
  // The default id is -1 in wx; it passes through UINT as a large number and the cast back to
  // wxWindowID makes it -1 again.
  return new wxStaticText(parent, wxWindowID(id), Wx(text));
}

// "Label   [edit]" rows of numeric fields.
wxTextCtrl* FieldRow(wxWindow* parent, wxFlexGridSizer* grid, const RangeField& f, int width = 90,
                     wxStaticText** label = nullptr) {
  // A caller that will hide the field asks for its label too, since hiding the edit alone would
  // leave the label standing.
  wxStaticText* text = Label(parent, f.label);
  if (label) *label = text;
  grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  // The edit starts empty and gets its text later from the dialog's ShowValues. It carries the
  // field's own id, because Refuse finds the window to focus by id.
  auto* edit = new wxTextCtrl(parent, wxWindowID(f.id), wxEmptyString, wxDefaultPosition, wxSize(width, -1));
  // Wide enough to show every digit of the field's largest and smallest
  // values (a frequency may be 2147483647), with a digit's room to spare for
  // the caret behind them.
  const int widest =
      std::max(edit->GetTextExtent(Decimal(f.max) + "0").x, edit->GetTextExtent(Decimal(f.min) + "0").x);
  // The given width is a floor. With 90 asked for, digits that need 70 pixels with borders still
  // give 90, while digits that need 110 give 110.
  edit->SetMinSize(wxSize(std::max(width, edit->GetSizeFromTextSize(widest).x), -1));
  grid->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
  return edit;
}

// The edits of one column take the width of the widest of them.
template <class Edits>
void SameWidth(const Edits& edits, size_t first, size_t last) {
  // The maximum has to be known before any edit is changed, hence two passes: minimum widths of
  // 90, 104 and 90 all become 104. Both first and last are included, and each edit between them
  // must already exist. Call it before the dialog is fitted, because the fit works from these
  // sizes.
  int width = 0;
  for (size_t i = first; i <= last; ++i) width = std::max(width, edits[i]->GetMinSize().x);
  for (size_t i = first; i <= last; ++i) edits[i]->SetMinSize(wxSize(width, -1));
}

// Two columns, with gaps of 6 between rows and 10 between columns. Spare width goes to the label
// column, so the edits keep their own width. The caller must add the result to another sizer,
// which then owns it.
wxFlexGridSizer* TwoColumns() {
  auto* g = new wxFlexGridSizer(2, 6, 10);
  g->AddGrowableCol(0);
  return g;
}

}  // namespace

// ---- checked dialogs ----

CCheckedDialog::CCheckedDialog(wxWindow* parent, UINT id, const char16_t* title)
    : wxDialog(parent, wxWindowID(id), Wx(title)) {
  // OnOk does not skip the event, so wxDialog's own handling of OK does not run as well, and the
  // dialog closes only when ReadValues agrees.
  Bind(wxEVT_BUTTON, &CCheckedDialog::OnOk, this, wxID_OK);
}

// The result is false in every case, so that a ReadValues can end with "return Refuse(...)". The
// message is stored first and can be read from lastRefusal even when showRefusals is off. The
// focus moves after the box is closed, so that the user lands in the refused field; an id without
// a window leaves the focus alone.
bool CCheckedDialog::Refuse(UINT field, const CString& message) {
  lastRefusal = message;
  if (showRefusals) wxMessageBox(Wx(message), GetTitle(), wxOK | wxICON_EXCLAMATION, this);
  if (wxWindow* w = FindWindow(wxWindowID(field))) w->SetFocus();
  return false;
}

// The OK button made here has the id wxID_OK, which is what the constructor bound to OnOk.
void CCheckedDialog::AddButtons(wxSizer* sizer) {
  sizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
}

// ReadValues is the derived dialog's part: it moves the controls' contents into members, or
// refuses. Once the modal loop ends, the Run function takes the result from those members.
void CCheckedDialog::OnOk(wxCommandEvent&) {
  if (!ReadValues()) return;  // the dialog stays open
  EndModal(wxID_OK);
}

// ---- panel properties ----

PanelPropertiesDialog::PanelPropertiesDialog(wxWindow* parent, const CPanelPropertiesDlg& v)
    : CCheckedDialog(parent, kPanelPropertiesDialog, u"Panel properties"), values(v) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = TwoColumns();
  grid->Add(Label(this, u"Port name"), 0, wxALIGN_CENTER_VERTICAL);
  port_ = new wxComboBox(this, wxWindowID(kPortCombo), Wx(values.port), wxDefaultPosition, wxDefaultSize, 0,
                         nullptr, wxCB_SORT | wxCB_DROPDOWN);
  wexaComboOneTabStop(port_);
  // Wide enough for the whole port name (a device path here) and its arrow.
  const int arrow = port_->GetBestSize().y + 16;
  // The largest of four widths wins. If the combo's best height is 30, the arrow allowance is 46,
  // and a port name 160 pixels wide asks for 206, well above the floor of 120. The sample path
  // keeps a useful width when the port name is short or empty.
  port_->SetMinSize(wxSize(std::max({120, port_->GetBestSize().x, port_->GetTextExtent(Wx(values.port)).x + arrow,
                                     port_->GetTextExtent("/dev/pts/000").x + arrow}),
                           -1));
  grid->Add(port_);
  grid->Add(Label(this, u"Identifier"), 0, wxALIGN_CENTER_VERTICAL);
  id_ = new wxTextCtrl(this, wxWindowID(kIdentifierEdit), Decimal(values.identifier), wxDefaultPosition,
                       wxSize(120, -1));
  grid->Add(id_);
  grid->Add(new wxStaticText(this, wxWindowID(kVersionLabel), Wx(VersionLabel())), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxWindowID(kVersionStatic), Wx(values.version)));
  grid->Add(new wxStaticText(this, wxWindowID(kDateLabel), Wx(DateLabel())), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxWindowID(kDateStatic), Wx(values.date)));
  auto* serialLabel = Label(this, u"Serial number");
  grid->Add(serialLabel, 0, wxALIGN_CENTER_VERTICAL);
  serial_ = new wxTextCtrl(this, wxWindowID(kSerialEdit), Wx(values.serialNumber), wxDefaultPosition, wxSize(120, -1));
  serial_->SetMaxLength(kSerialNumberLength);
  grid->Add(serial_);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  AddButtons(top);
  SetSizerAndFit(top);
  // The serial number and its label are part of the template, not shown.
  serialLabel->Hide();
  // Hiding comes after the fit, so the dialog's size still counts this row. The hidden edit keeps
  // its text, and ReadValues reads the serial number back from it.
  serial_->Hide();
  id_->Enable(values.IdentifierEnabled());
  port_->Enable(values.PortEnabled());
  serial_->Enable(values.SerialEnabled());
}

// The identifier is parsed into a local, so a refused text leaves values as it was. When the
// identifier is not enabled its text is not parsed at all and the old number stays. Port and
// serial number are taken as typed, without a check.
bool PanelPropertiesDialog::ReadValues() {
  LONG id = values.identifier;
  CString message;
  if (values.IdentifierEnabled() && !ReadRangeField(kIdentifierField, FromWx(id_->GetValue()), id, message))
    return Refuse(kIdentifierEdit, message);
  values.identifier = id;
  values.port = FromWx(port_->GetValue());
  values.serialNumber = FromWx(serial_->GetValue());
  return true;
}

bool RunPanelProperties(wxWindow* parent, IPagesHost& host) {
  CPanelPropertiesDlg values;
  // When the presenter cannot open, no dialog appears and the caller gets the same false as for a
  // cancel.
  if (!OpenPanelProperties(host, values)) return false;
  PanelPropertiesDialog dlg(parent, values);
  if (dlg.ShowModal() != wxID_OK) return false;
  // The dialog edited its own copy, so the local values still holds the serial number as it was
  // opened. It is handed over beside the edited values as the earlier state.
  AcceptPanelProperties(host, dlg.values, values.serialNumber);
  return true;
}

// ---- multiscale groups ----

PanelMultiscaleDialog::PanelMultiscaleDialog(wxWindow* parent, IPagesHost& host)
    : wxDialog(parent, wxWindowID(kMultiscaleDialog), Wx(u"Multiscale")), presenter(host) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(Label(this, u"Group ID"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  // A drop-down list: one place for the focus, not a text and an arrow.
  groups_ = new wxChoice(this, wxWindowID(kGroupCombo), wxDefaultPosition, wxSize(120, -1));
  row->Add(groups_);
  top->Add(row, 0, wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxWindowID(kHighlightButton), Wx(u"Highlight")), 0, wxRIGHT, 6);
  ungroup_ = new wxButton(this, wxWindowID(kUngroupButton), Wx(u"Ungroup"));
  buttons->Add(ungroup_, 0, wxRIGHT, 6);
  // No handler is needed for this button: wxDialog itself ends the modal loop for wxID_CANCEL.
  auto* close = new wxButton(this, wxID_CANCEL, Wx(u"Close"));
  close->SetDefault();  // Enter closes it, as Escape does
  buttons->Add(close);
  top->Add(buttons, 0, wxALL, 10);
  SetSizerAndFit(top);
  // Init goes before the first ShowState, which draws the list, the selection and the Ungroup
  // button from the presenter.
  presenter.Init();
  ShowState();
  groups_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    // The choice is written to the presenter first, because ShowState reads the selection back
    // from there and asks the presenter whether Ungroup is enabled.
    presenter.selected = groups_->GetSelection();
    ShowState();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter.Highlight(); }, wxWindowID(kHighlightButton));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The focus has to be noted before ShowState, which may disable the button; asked afterwards,
    // FindFocus could already name another window or none.
    const bool focused = FindFocus() == ungroup_;
    presenter.Ungroup();
    ShowState();
    // A button turned off takes the keyboard with it: it goes to the list.
    if (focused && !ungroup_->IsEnabled()) groups_->SetFocus();
  }, wxWindowID(kUngroupButton));
}

void PanelMultiscaleDialog::ShowState() {
  // The list is filled again only when its entries changed: refilling it
  // under a choice made with the arrows would take the keyboard off it.
  wxArrayString entries;
  for (const CString& e : presenter.entries) entries.Add(Wx(e));
  if (groups_->GetStrings() != entries) groups_->Set(entries);
  // Filling the list with Set clears its selection, so the selection is put back afterwards. A
  // negative index means there is nothing to select, and the list is left as it is.
  if (presenter.selected >= 0) groups_->SetSelection(presenter.selected);
  ungroup_->Enable(presenter.UngroupEnabled());
}

void RunPanelMultiscale(wxWindow* parent, IPagesHost& host) {
  if (!host.ActiveDocument()) return;
  PanelMultiscaleDialog dlg(parent, host);
  // The modal result is ignored because nothing is collected at the end: Highlight and Ungroup act
  // through the presenter as soon as they are pressed.
  dlg.ShowModal();
}

// ---- multiscale group source ----

MultiscaleGroupDialog::MultiscaleGroupDialog(wxWindow* parent, LONG source)
    : wxDialog(parent, wxWindowID(kMultiscaleGroupDialog), Wx(u"Multiscale group")), presenter(source) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(u"Source"));
  auto* grid = new wxGridSizer(2, 4, 16);
  for (size_t i = 0; i < SourceRadios().size(); ++i) {
    const SourceRadio& r = SourceRadios()[i];
    // Only the first button has wxRB_GROUP. The later ones, including the hidden one made after
    // the loop, join its group because they lack the flag, so checking one clears the others.
    auto* radio = new wxRadioButton(box->GetStaticBox(), wxWindowID(r.id), Wx(r.label), wxDefaultPosition,
                                    wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    // The index is captured by value since the loop variable is gone when a click arrives. The
    // handler uses ok_, which is set further down; clicks are handled only after the constructor
    // has finished.
    radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
      presenter.Click(int(i));
      ok_->Enable(presenter.OkEnabled());
    });
    grid->Add(radio);
  }
  // A radio group always has one button checked: a hidden last button takes
  // the check when the source is none of the six (a mixed selection).
  auto* none = new wxRadioButton(box->GetStaticBox(), wxID_ANY, wxString());
  none->Hide();
  box->Add(grid, 0, wxALL, 6);
  top->Add(box, 0, wxEXPAND | wxALL, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // CreateSeparatedButtonSizer made the OK button and returns only the sizer, so the button is
  // fetched by its id. This must follow that call.
  ok_ = static_cast<wxButton*>(FindWindow(wxID_OK));
  ok_->Enable(presenter.OkEnabled());
  // Checked() is an index into SourceRadios, the same one that the click handler passes to Click:
  // 2 checks the third button. A negative index checks the hidden button, and the user sees no
  // source chosen.
  if (presenter.Checked() < 0)
    none->SetValue(true);
  else
    static_cast<wxRadioButton*>(FindWindow(wxWindowID(SourceRadios()[size_t(presenter.Checked())].id)))->SetValue(true);
}

// The source goes in as the first choice and comes out as the chosen one; on cancel the caller's
// variable is untouched.
bool RunMultiscaleGroup(wxWindow* parent, LONG& source) {
  MultiscaleGroupDialog dlg(parent, source);
  if (dlg.ShowModal() != wxID_OK) return false;
  source = dlg.presenter.source;
  return true;
}

// ---- wall size ----

VideowallSizeDialog::VideowallSizeDialog(wxWindow* parent, LONG r, LONG c)
    : CCheckedDialog(parent, kVideowallSizeDialog, u"Videowall size"), rows(r), cols(c) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  // Builds one grid row of label, edit and arrows, and returns the edit so that ReadValues can
  // read it later.
  const auto row = [&](const RangeField& f, LONG value, UINT spinId) {
    grid->Add(Label(this, f.label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(this, wxWindowID(f.id), Decimal(value), wxDefaultPosition, wxSize(70, -1));
    grid->Add(edit);
    auto* spin = new wxSpinButton(this, wxWindowID(spinId), wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(f.min, f.max);
    // Only the arrows are clamped; the edit shows the value as given. With a range of 1 to 10, a
    // value of 12 puts the arrows at 10 while the edit reads 12, and ReadRangeField judges that
    // text on OK.
    spin->SetValue(std::clamp(value, f.min, f.max));
    // The edit pointer is captured by value because this handler outlives the call to row that
    // made it.
    spin->Bind(wxEVT_SPIN, [edit](wxSpinEvent& e) { edit->SetValue(Decimal(e.GetPosition())); });
    grid->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    return edit;
  };
  rowsEdit_ = row(kRowsField, rows, 1071);
  colsEdit_ = row(kColumnsField, cols, 1072);
  top->Add(grid, 0, wxALL, 10);
  AddButtons(top);
  SetSizerAndFit(top);
}

// The first refused field stops the reading, so one message is shown at a time. The rows member
// may already hold its new value when the columns are refused, but RunVideowallSize copies both
// out only after wxID_OK.
bool VideowallSizeDialog::ReadValues() {
  CString message;
  if (!ReadRangeField(kRowsField, FromWx(rowsEdit_->GetValue()), rows, message)) return Refuse(kRowsField.id, message);
  if (!ReadRangeField(kColumnsField, FromWx(colsEdit_->GetValue()), cols, message))
    return Refuse(kColumnsField.id, message);
  return true;
}

bool RunVideowallSize(wxWindow* parent, LONG& rows, LONG& cols) {
  VideowallSizeDialog dlg(parent, rows, cols);
  if (dlg.ShowModal() != wxID_OK) return false;
  rows = dlg.rows;
  cols = dlg.cols;
  return true;
}

// ---- configuration properties ----

ConfigPropertiesDialog::ConfigPropertiesDialog(wxWindow* parent, const CString& name, const CString& description,
                                               bool readOnly)
    : wxDialog(parent, wxWindowID(kConfigPropertiesDialog), Wx(u"Configuration properties")) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(Label(this, u"Name"), 0, wxLEFT | wxTOP, 10);
  name_ = new wxTextCtrl(this, wxWindowID(kNameEdit), Wx(name), wxDefaultPosition, wxSize(300, -1));
  top->Add(name_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  top->Add(Label(this, u"Description"), 0, wxLEFT | wxTOP, 10);
  description_ = new wxTextCtrl(this, wxWindowID(kDescriptionEdit), Wx(description), wxDefaultPosition,
                                wxSize(300, 100), wxTE_MULTILINE);
  top->Add(description_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // RunCommandDialog passes the connected state as readOnly. The texts are then shown but cannot
  // be changed, and with OK disabled the dialog ends as a cancel, so RunConfigProperties returns
  // false.
  if (readOnly) {
    FindWindow(wxID_OK)->Disable();
    name_->Disable();
    description_->Disable();
  }
}

// Both getters read the live edits, so they must be called while the dialog object still exists;
// RunConfigProperties calls them after ShowModal, with the dialog still on its stack.
CString ConfigPropertiesDialog::Name() const { return FromWx(name_->GetValue()); }
CString ConfigPropertiesDialog::Description() const { return FromWx(description_->GetValue()); }

bool RunConfigProperties(wxWindow* parent, CString& name, CString& description, bool readOnly) {
  ConfigPropertiesDialog dlg(parent, name, description, readOnly);
  if (dlg.ShowModal() != wxID_OK) return false;
  name = dlg.Name();
  description = dlg.Description();
  return true;
}

// ---- doubled ids ----

DoublingIdDialog::DoublingIdDialog(wxWindow* parent, const CDoublingIdDlg& v)
    : wxDialog(parent, wxWindowID(kDoublingIdDialog), Wx(u" Warning")) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxWindowID(kDoublingMessageStatic), Wx(v.message)), 0, wxALL, 12);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, Wx(u"OK"));
  // "&&" is the template's escaped ampersand: the button reads "Disconnect & Open".
  auto* disconnect = new wxButton(this, wxWindowID(kDisconnectOpenButton), Wx(u"Disconnect && Open"));
  auto* cancel = new wxButton(this, wxID_CANCEL, Wx(u"Cancel"));
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(disconnect, 0, wxRIGHT, 6);
  buttons->Add(cancel);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  // The buttons are hidden before the fit, so those not offered take up no room in the row.
  ok->Show(v.OkShown());
  disconnect->Show(v.DisconnectShown());
  cancel->Show(v.DisconnectShown());
  // Enter answers OK, or Cancel when OK is not offered: never the
  // disconnect by accident.
  (v.OkShown() ? ok : cancel)->SetDefault();
  SetSizerAndFit(top);
  // The disconnect button has an id of its own, which wxDialog does not treat as a closing one, so
  // the handler ends the loop and returns that id as the modal result.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(int(kDisconnectOpenButton)); },
       wxWindowID(kDisconnectOpenButton));
}

int RunDoublingId(wxWindow* parent, const CString& message, LONG offerDisconnect) {
  CDoublingIdDlg v;
  v.message = message;
  v.offerDisconnect = offerDisconnect;
  DoublingIdDialog dlg(parent, v);
  const int r = dlg.ShowModal();
  // The caller gets 1 for OK, the button's own id for disconnect, and 2 for any other way out. The
  // wx value of wxID_OK is 5100, so it cannot be passed on as it is.
  return r == wxID_OK ? 1 : (r == int(kDisconnectOpenButton) ? int(kDisconnectOpenButton) : 2);
}

// ---- client settings ----

LocalSettingsDialog::LocalSettingsDialog(wxWindow* parent, const ClientSettings& current)
    : CCheckedDialog(parent, kClientSettingsDialog, u"Client Settings"), presenter(current) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = TwoColumns();
  // The position in edits_ is the position in ClientSettingsFields. ShowValues and ReadValues pair
  // texts with edits by the same index, so the three must keep one order.
  for (size_t i = 0; i < edits_.size(); ++i) edits_[i] = FieldRow(this, grid, ClientSettingsFields()[i]);
  SameWidth(edits_, 0, edits_.size() - 1);
  grid->Add(Label(this, kPocketDirectoryLabel), 0, wxALIGN_CENTER_VERTICAL);
  // The width set here is replaced just below: a folder text 300 pixels wide gives 324, one of 100
  // stays at the minimum of 180, and one of 600 stops at 480.
  directory_ = new wxTextCtrl(this, wxWindowID(kPocketDirectoryEdit), wxEmptyString, wxDefaultPosition,
                              wxSize(180, -1));
  // Wide enough for the whole folder (within reason).
  directory_->SetMinSize(wxSize(
      std::clamp(directory_->GetTextExtent(Wx(current.pocketConfigsDirectory)).x + 24, 180, 480), -1));
  grid->Add(directory_);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  // The order matters: ShowValues lists the states in this order, and ReadValues and the auto
  // request handler use the positions as numbers.
  const std::pair<UINT, const char16_t*> boxes[] = {{kBroadcastBox, u"Broadcast commands"},
                                                    {kAntiBurnReminderBox, u"AntiBurn Notification"},
                                                    {kAutoFillIdBox, u"AutoFill ID"},
                                                    {kAutoRequestBox, u"Auto request panel data"}};
  for (size_t i = 0; i < 4; ++i) {
    boxes_[i] = new wxCheckBox(this, wxWindowID(boxes[i].first), Wx(boxes[i].second));
    top->Add(boxes_[i], 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  }
  // Though hidden, the box still carries the setting: ShowValues puts it in and ReadValues takes
  // it out as 0 or 1, so OK does not lose it. Hiding it before the fit means it takes no space.
  boxes_[0]->Hide();  // broadcast: part of the template, not shown
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxWindowID(kDefaultsButton), Wx(u"Defaults")));
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, Wx(u"OK"));
  ok->SetDefault();  // Enter in an edit is OK
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, Wx(u"Cancel")));
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  ShowValues();
  // The question is kept in a member that can be replaced. When it is empty, the handler below
  // lets the box be cleared without asking.
  askAutoRequest = [this] {
    return wxMessageBox(Wx(kAutoRequestQuestion), GetTitle(), wxYES_NO | wxICON_QUESTION, this) == wxYES;
  };
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    presenter.Defaults();
    ShowValues();
  }, wxWindowID(kDefaultsButton));
  // The event arrives after the box has changed, so refusing the question means ticking it again.
  // Only clearing the box asks, and SetValue sends no event, so putting the tick back does not ask
  // a second time.
  boxes_[3]->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    if (!e.IsChecked() && askAutoRequest && !askAutoRequest()) boxes_[3]->SetValue(true);
  });
}

void LocalSettingsDialog::ShowValues() {
  const auto texts = presenter.FieldTexts();
  // ChangeValue, unlike SetValue, sends no text event, so filling the edits does not look like
  // typing.
  for (size_t i = 0; i < edits_.size(); ++i) edits_[i]->ChangeValue(Wx(texts[i]));
  directory_->ChangeValue(Wx(presenter.values.pocketConfigsDirectory));
  const ClientSettings& v = presenter.values;
  const DWORD states[] = {v.broadcast, v.antiBurnReminder, v.autoFillId, v.autoRequestData};
  for (size_t i = 0; i < 4; ++i) boxes_[i]->SetValue(states[i] != 0);
}

bool LocalSettingsDialog::ReadValues() {
  UINT bad = 0;
  CString message;
  std::array<CString, 3> texts;
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = FromWx(edits_[i]->GetValue());
  // The number fields are checked before the folder and the boxes are copied, so a refusal leaves
  // those settings in the presenter as they were.
  if (!presenter.ReadFields(texts, bad, message)) return Refuse(bad, message);
  ClientSettings& v = presenter.values;
  v.pocketConfigsDirectory = FromWx(directory_->GetValue());
  v.broadcast = boxes_[0]->GetValue();
  v.antiBurnReminder = boxes_[1]->GetValue();
  v.autoFillId = boxes_[2]->GetValue();
  v.autoRequestData = boxes_[3]->GetValue();
  return true;
}

bool RunClientSettings(wxWindow* parent, ClientSettings& settings) {
  LocalSettingsDialog dlg(parent, settings);
  if (dlg.ShowModal() != wxID_OK) return false;
  // The presenter worked on its own copy, so the caller's settings change only here, after OK.
  settings = dlg.presenter.values;
  return true;
}

// ---- service settings ----

ServiceSettingsDialog::ServiceSettingsDialog(wxWindow* parent, const ServiceSettings& read)
    : CCheckedDialog(parent, kServiceSettingsDialog, u"PDP Service settings"), presenter(read) {
  presenter.Init();
  const auto& f = ServiceSettingsFields();
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* grid = TwoColumns();
  // An edit's place in edits_ is its field number, and both loops rely on the field constants
  // running without gaps. The fields are split into two grids only to put the passive tick box
  // between them.
  for (int i = kResponseField; i <= kActiveField; ++i) edits_[size_t(i)] = FieldRow(this, grid, f[size_t(i)]);
  left->Add(grid, 0, wxEXPAND);
  passive_ = new wxCheckBox(this, wxWindowID(kPassiveBox), Wx(u"Enable passive mode monitoring"));
  left->Add(passive_, 0, wxTOP | wxBOTTOM, 8);
  grid = TwoColumns();
  for (int i = kPassiveField; i <= kBusyField; ++i) edits_[size_t(i)] = FieldRow(this, grid, f[size_t(i)]);
  // The two grids size their columns separately, so the edits are made equal across both. All
  // fields from kResponseField to kBusyField must have been created by now.
  SameWidth(edits_, kResponseField, kBusyField);
  left->Add(grid, 0, wxEXPAND);
  columns->Add(left, 1, wxEXPAND | wxALL, 10);

  auto* right = new wxBoxSizer(wxVERTICAL);
  auto* defaults = new wxStaticBoxSizer(wxVERTICAL, this, Wx(u"Defaults"));
  for (const ServicePreset& p : ServicePresets()) {
    auto* b = new wxButton(defaults->GetStaticBox(), wxWindowID(p.id), Wx(p.label));
    defaults->Add(b, 0, wxEXPAND | wxALL, 3);
    // The id is copied into the handler because p ends with the loop. A preset changes the
    // presenter, and ShowValues then rewrites every edit from it, replacing whatever was typed.
    b->Bind(wxEVT_BUTTON, [this, id = p.id](wxCommandEvent&) {
      presenter.Preset(id);
      ShowValues();
    });
  }
  right->Add(defaults, 0, wxEXPAND);
  auto* burn = new wxStaticBoxSizer(wxVERTICAL, this, Wx(u"Uninitiated burn mode"));
  wxWindow* burnBox = burn->GetStaticBox();
  antiBurn_ = new wxCheckBox(burnBox, wxWindowID(kAntiBurnBox), Wx(u"Enable anti-burn mode"));
  burn->Add(antiBurn_, 0, wxALL, 3);
  auto* burnGrid = TwoColumns();
  // FieldRow fills this in, so that the label can be hidden together with its edit below.
  wxStaticText* frequencyLabel = nullptr;
  edits_[kAntiBurnFrequencyField] = FieldRow(burnBox, burnGrid, f[kAntiBurnFrequencyField], 60, &frequencyLabel);
  edits_[kAntiBurnIntervalField] = FieldRow(burnBox, burnGrid, f[kAntiBurnIntervalField], 60);
  burn->Add(burnGrid, 0, wxEXPAND | wxALL, 3);
  right->Add(burn, 0, wxEXPAND | wxTOP, 8);
  auto* mode = new wxStaticBoxSizer(wxHORIZONTAL, this, Wx(u"Source switching mode"));
  fast_ = new wxRadioButton(mode->GetStaticBox(), wxWindowID(kFastRadio), Wx(u"Fast"), wxDefaultPosition,
                            wxDefaultSize, wxRB_GROUP);
  slow_ = new wxRadioButton(mode->GetStaticBox(), wxWindowID(kSlowRadio), Wx(u"Slow"));
  mode->Add(fast_, 0, wxALL, 3);
  mode->Add(slow_, 0, wxALL, 3);
  right->Add(mode, 0, wxEXPAND | wxTOP, 8);
  auto* gpi = new wxButton(this, wxWindowID(kGpiButton), Wx(u"Gpi"));
  right->Add(gpi, 0, wxTOP, 8);
  columns->Add(right, 0, wxEXPAND | wxALL, 10);
  top->Add(columns, 1, wxEXPAND);
  AddButtons(top);
  SetSizerAndFit(top);
  // Hidden in the template: the anti-burn mode box, its frequency (with its
  // label) and the source switching mode.
  antiBurn_->Hide();
  edits_[kAntiBurnFrequencyField]->Hide();
  frequencyLabel->Hide();
  mode->GetStaticBox()->Hide();
  fast_->Hide();
  slow_->Hide();
  // The fit counted the controls that are now hidden. The dialog keeps that size, and this call
  // moves the remaining controls into the gaps.
  Layout();
  ShowValues();

  // Kept in a member so that it can be replaced. The map goes in as a BSTR, is edited in place and
  // is copied back whatever the result; a null BSTR becomes an empty string.
  editGpi = [](wxWindow* parent, CString& map, const CString& defaultMap) {
    CComBSTR edited(map.GetString());
    const UINT r = showGPIMappingDialog(parent, edited, CComBSTR(defaultMap.GetString()), 0);
    map = CString(edited.m_str ? edited.view() : std::u16string_view());
    return r;
  };
  gpi->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The dialog edits a copy. The presenter gets the result code together with the text and
    // decides what becomes of its own map; with no editor set, the code is 0.
    CString map = presenter.values.gpiConfiguration;
    const UINT r = editGpi ? editGpi(this, map, presenter.values.gpiDefaultMap) : 0;
    presenter.GpiEdited(r, map);
  });
  passive_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    presenter.PassiveClicked(e.IsChecked());
    ShowValues();
  });
  antiBurn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    presenter.AntiBurnClicked(e.IsChecked());
    ShowEnabling();
  });
}

// Kept apart from ShowValues so that the anti-burn box can update what is enabled without
// rewriting the edits.
void ServiceSettingsDialog::ShowEnabling() {
  edits_[kPassiveField]->Enable(presenter.PassiveEditEnabled());
  edits_[kAntiBurnFrequencyField]->Enable(presenter.AntiBurnEditEnabled());
}

void ServiceSettingsDialog::ShowValues() {
  const auto texts = presenter.FieldTexts();
  for (size_t i = 0; i < edits_.size(); ++i) edits_[i]->ChangeValue(Wx(texts[i]));
  passive_->SetValue(presenter.values.passiveEnabled != FALSE);
  antiBurn_->SetValue(presenter.values.antiBurnEnabled != FALSE);
  // Mode 0 is Fast and any other number is Slow. ReadValues turns the buttons back into 0 or 1, so
  // a mode of 2 would show as Slow and be read back as 1.
  fast_->SetValue(presenter.values.serverMode == 0);
  slow_->SetValue(presenter.values.serverMode != 0);
  ShowEnabling();
}

// The passive and anti-burn boxes are not read here, because their handlers have already told the
// presenter. The mode buttons have no handler, so their state is fetched once the fields have
// passed.
bool ServiceSettingsDialog::ReadValues() {
  std::array<CString, kServiceFieldCount> texts;
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = FromWx(edits_[i]->GetValue());
  UINT bad = 0;
  CString message;
  if (!presenter.ReadFields(texts, bad, message)) return Refuse(bad, message);
  presenter.values.serverMode = slow_->GetValue() ? 1 : 0;
  return true;
}

bool RunServiceSettings(wxWindow* parent, IPagesHost& host) {
  std::shared_ptr<IPanelControl> control = host.Control();
  if (!control) return false;  // only while attached
  const auto report = [&host](HRESULT hr) { host.ReportHResult(hr); };
  ServiceSettings settings;
  // The returned record says which reads succeeded. It decides whether the dialog opens at all,
  // and is passed to WriteServiceSettings along with the edited values.
  const ServiceSettingsRead read = ReadServiceSettings(*control, settings, report);
  // Not held while the dialog is up: the settings go back only to the
  // configuration they were read from, and only while the document is still
  // attached to it.
  const std::weak_ptr<IPanelControl> readFrom = control;
  control.reset();
  // Locking fails once the object is gone, and the comparison catches a host that has since moved
  // to another control. On success the lambda leaves control holding a reference, which the caller
  // must drop before the dialog or use for the write.
  const auto stillAttached = [&] {
    control = readFrom.lock();
    return control && control == host.Control();
  };
  if (!read.Any() || !stillAttached()) return false;  // nothing could be read: nothing to edit
  control.reset();
  ServiceSettingsDialog dlg(parent, settings);
  // A cancel ends here without the second check. After an OK the check takes the reference again,
  // so control is not null when the settings are written.
  if (dlg.ShowModal() != wxID_OK || !stillAttached()) return false;
  WriteServiceSettings(*control, dlg.presenter.values, read, report);
  return true;
}
