// The GPI mapping editor's dialog, its range dialog and the exported entry.
#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "../extras/extras_internal.h"
#include "wexa/bars.h"
#include "wexa/combofocus.h"
#include "wexa/gpimapper.h"
#include "wexa/profile.h"
#include "wexa/resources.h"

namespace {
// Shows a GPI mapping in a list with one combo box per editable part, and leaves the mapping
// itself to the presenter p_. Each user action follows the same path: the boxes are read into the
// presenter, one of its methods runs, and the list, boxes or both are redrawn from its rows and
// combos. The flag updating_ keeps the redraw from being taken for user input. The presenter must
// be loaded before BuildControls, which fills the controls from it. A small second dialog asks for
// the pin range.
constexpr int kIdEvent = 2006, kIdList = 2010, kIdRange = 3001;
constexpr int kIdFrom = 3002, kIdFromSpin = 3003, kIdTo = 3004, kIdToSpin = 3006;
constexpr const char* kFilter = "Gpi maps (*.xml)|*.xml|All Files (*.*)|*.*";

// Converts dialog units to pixels by the window's font, so the layout follows the font size.
wxRect Dlu(wxWindow* w, int x, int y, int cx, int cy) {
  return wxRect(w->ConvertDialogToPixels(wxPoint(x, y)), w->ConvertDialogToPixels(wxSize(cx, cy)));
}
}  // namespace

CGPIMapperDialog::CGPIMapperDialog(wxWindow* parent, int useFreeActionParam)
    : wxDialog(parent, wxID_ANY, "Gpi mapping dialog") {
  p_.useFreeActionParam = useFreeActionParam;
  // Both questions are callable members, so RunCommand and ApplyRange can be given other answers
  // without a window being shown.
  askDrop = [this] {
    // The text is looked up when the question is asked, so the library's module must be active
    // then; showGPIMappingDialog keeps it so while the dialog runs.
    return wxMessageBox(wexaToWx(wexaLoadString(204)), GetTitle(), wxYES_NO | wxICON_QUESTION, this) == wxYES;
  };
  askPath = [this](bool save) {
    wxFileDialog dlg(this, wxString(), wxString(), wxString(), kFilter,
                     save ? wxFD_SAVE : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // An empty path means cancelled, and RunCommand then does nothing with the file.
    if (dlg.ShowModal() != wxID_OK) return CString();
    wxString path = dlg.GetPath();
    // With the xml filter chosen, "map" becomes "map.xml" while "map.XML" is kept; under All Files
    // the name stays as typed.
    if (save && !path.Lower().EndsWith(".xml") && dlg.GetFilterIndex() == 0) path += ".xml";
    return wexaFromWx(path);
  };
}

// Returns false when the bar or one of its image strips cannot be made; the controls after that
// point do not exist then, so the dialog must not be shown.
bool CGPIMapperDialog::BuildControls() {
  // The strings and strips below are looked up in the library's module first.
  CWEXAManageState module(CWEXAResourceModule::Library());
  wexaExtrasResources();
  SetClientSize(ConvertDialogToPixels(wxSize(376, 196)));
  // The command bar, on the place kept for it.
  bar_ = new CWEXAToolBarIE;
  if (!bar_->Create(this, 301, wxTB_VERTICAL)) return false;
  const std::pair<UINT, const char*> tools[] = {
      {WEXA_GPI_CMD_RESET, "Reset"}, {WEXA_GPI_CMD_LOAD, "Load"},         {WEXA_GPI_CMD_SAVE, "Save"},
      {WEXA_GPI_CMD_ADD, "Add"},     {WEXA_GPI_CMD_MOVEDOWN, "Move down"}, {WEXA_GPI_CMD_MOVEUP, "Move up"},
      {WEXA_GPI_CMD_DELETE, "Delete"}};
  // The buttons must exist before the strips are loaded, since each strip is divided by the number
  // of buttons. Their order here is the order of the pictures in the strip.
  for (const auto& [id, tip] : tools) bar_->AddTool(wexaCommandToWx(id), wxString(), wxBitmap(24, 24), tip);
  bar_->Realize();
  if (!bar_->SetImageList_TrueColor(304, 1, 0xFF00FF) || !bar_->SetImageList_TrueColor(303, 2, 0xFF00FF) ||
      !bar_->SetImageList_TrueColor(302, 3, 0xFF00FF))
    return false;
  bar_->SetOwner(this);
  bar_->SetSize(Dlu(this, 4, 7, 25, 150));

  list_ = new wxListCtrl(this, kIdList, Dlu(this, 29, 7, 340, 134).GetPosition(), Dlu(this, 29, 7, 340, 134).GetSize(),
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  const int widths[4] = {100, 100, 200, 100};
  // The headings are the strings 200 to 203, one per column.
  for (int c = 0; c < 4; ++c) list_->AppendColumn(wexaToWx(wexaLoadString(UINT(200 + c))), wxLIST_FORMAT_LEFT, widths[c]);

  const int xs[4] = {29, 103, 177, 293}, ws[4] = {65, 65, 106, 76};
  for (int b = 0; b < WEXA_GPI_BOXES; ++b) {
    // Only the action parameter box can take free text, and only if the caller asked for it; the
    // others allow a choice from the list alone.
    const bool editable = b == WEXA_GPI_ACTIONPARAM && p_.useFreeActionParam;
    const wxRect r = Dlu(this, xs[b], 149, ws[b], 12);
    // The boxes take consecutive ids from kIdEvent, 2006 to 2009 for four of them, just below
    // kIdList.
    boxes_[size_t(b)] = new wxComboBox(this, kIdEvent + b, wxString(), r.GetPosition(), wxSize(r.width, -1), 0,
                                       nullptr, editable ? wxTE_PROCESS_ENTER : wxCB_READONLY);
    wexaComboOneTabStop(boxes_[size_t(b)]);
    Bind(wxEVT_COMBOBOX, &CGPIMapperDialog::OnCombo, this, kIdEvent + b);
  }
  if (p_.useFreeActionParam)
    Bind(wxEVT_TEXT_ENTER, &CGPIMapperDialog::OnActionParamEnter, this, kIdEvent + WEXA_GPI_ACTIONPARAM);

  const wxRect ok = Dlu(this, 261, 175, 50, 14), cancel = Dlu(this, 319, 175, 50, 14), range = Dlu(this, 4, 175, 50, 14);
  auto* okButton = new wxButton(this, wxID_OK, "OK", ok.GetPosition(), ok.GetSize());
  okButton->SetDefault();
  new wxButton(this, wxID_CANCEL, "Cancel", cancel.GetPosition(), cancel.GetSize());
  new wxButton(this, kIdRange, "GPI range", range.GetPosition(), range.GetSize());

  Bind(wxEVT_LIST_ITEM_SELECTED, &CGPIMapperDialog::OnListClick, this, kIdList);
  // The commands arrive as one id range, so a new command must lie between these two ids and get
  // its own case in RunCommand.
  wexaOnCommandRange(this, WEXA_GPI_CMD_RESET, WEXA_GPI_CMD_MOVEDOWN, [this](UINT cmd) { RunCommand(cmd); });
  Bind(wxEVT_BUTTON, &CGPIMapperDialog::OnRange, this, kIdRange);
  Bind(wxEVT_BUTTON, &CGPIMapperDialog::OnOk, this, wxID_OK);

  // The presenter's rows and combos are filled first because the two Show methods only copy them
  // to the screen.
  p_.FillList();
  p_.FillCombos();
  ShowList();
  ShowCombos();
  bar_->UpdateWindowUI();
  return true;
}

void CGPIMapperDialog::ShowList() {
  // Selecting the marked row sends a selection event; without the flag OnListClick would treat it
  // as a click.
  updating_ = true;
  list_->DeleteAllItems();
  for (size_t i = 0; i < p_.rows.size(); ++i) {
    // Column 0 is set by the insertion, the other three by SetItem.
    const long row = list_->InsertItem(long(i), wexaToWx(p_.rows[i][0]));
    for (int c = 1; c < 4; ++c) list_->SetItem(row, c, wexaToWx(p_.rows[i][size_t(c)]));
  }
  SelectMark();
  updating_ = false;
}

void CGPIMapperDialog::SelectMark() {
  const long mark = p_.mark;
  // A mark outside the list, such as a negative one, selects nothing.
  if (mark >= 0 && mark < list_->GetItemCount()) {
    list_->SetItemState(mark, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_->EnsureVisible(mark);
  }
}

void CGPIMapperDialog::ShowCombos() {
  updating_ = true;
  for (int b = 0; b < WEXA_GPI_BOXES; ++b) {
    wxComboBox* box = boxes_[size_t(b)];
    const WexaGpiCombo& c = p_.combos[size_t(b)];
    wxArrayString names;
    for (const auto& item : c.items) names.Add(wexaToWx(item.name));
    // The entries are replaced only when they differ, so an unchanged box is not refilled at every
    // redraw.
    if (box->GetStrings() != names) box->Set(names);
    box->SetSelection(c.sel >= 0 ? c.sel : wxNOT_FOUND);
    // No entry is selected but the box is editable, so the free text is put back; ChangeValue does
    // it without sending a text event.
    if (c.sel < 0 && !(box->GetWindowStyle() & wxCB_READONLY)) box->ChangeValue(wexaToWx(c.text));
    if (c.sel < 0 && (box->GetWindowStyle() & wxCB_READONLY)) box->SetValue(wxString());
  }
  updating_ = false;
}

void CGPIMapperDialog::ReadSelections() {
  for (int b = 0; b < WEXA_GPI_BOXES; ++b) {
    wxComboBox* box = boxes_[size_t(b)];
    WexaGpiCombo& c = p_.combos[size_t(b)];
    // Both the selection and the text are taken. If "Start" is selected and the user has shortened
    // it to "Star", the selection becomes -1 and "Star" is kept as free text.
    c.sel = box->GetSelection();
    c.text = wexaFromWx(box->GetValue());
    // Typing into the edit field leaves no entry selected.
    if (c.sel >= 0 && c.sel < int(c.items.size()) && c.items[size_t(c.sel)].name != c.text) c.sel = -1;
  }
}

void CGPIMapperDialog::OnListClick(wxListEvent& event) {
  if (updating_) return;
  // The clicked row becomes the mark, the row that later box changes are written to.
  p_.mark = int(event.GetIndex());
  p_.ShowRule();
  ShowCombos();
  bar_->UpdateWindowUI();
}

void CGPIMapperDialog::OnCombo(wxCommandEvent& event) {
  if (updating_) return;
  // All the boxes are read, not only the changed one, so the presenter works on what the screen
  // shows.
  ReadSelections();
  if (event.GetId() == kIdEvent + WEXA_GPI_ACTIONPARAM)
    p_.ActionParamChanged();
  else
    p_.ChangeRule();
  // Only the marked row is rewritten, which leaves the list's selection and scroll position alone.
  const int mark = p_.mark;
  if (mark >= 0 && mark < int(p_.rows.size()))
    for (int c = 0; c < 4; ++c) list_->SetItem(mark, c, wexaToWx(p_.rows[size_t(mark)][size_t(c)]));
  ShowCombos();
  bar_->UpdateWindowUI();
}

// The event carries the action parameter box's id, so OnCombo takes its ActionParamChanged branch.
void CGPIMapperDialog::OnActionParamEnter(wxCommandEvent& event) {
  // Return in the edit field commits the text; the dialog stays open.
  OnCombo(event);
}

void CGPIMapperDialog::FileError(const CString& path) {
  wxMessageBox(wexaToWx(path), "File not found or not accessible", wxOK | wxICON_ERROR, this);
}

void CGPIMapperDialog::RunCommand(UINT id) {
  // Text typed but not yet committed with Return is picked up before the command runs.
  ReadSelections();
  switch (id) {
    case WEXA_GPI_CMD_RESET:
      p_.Reset();
      break;
    case WEXA_GPI_CMD_LOAD: {
      const CString path = askPath(false);
      // LoadFile and SaveFile return 0 on success; any other result is reported with the path.
      if (!path.IsEmpty() && p_.LoadFile(path) != 0) FileError(path);
      break;
    }
    case WEXA_GPI_CMD_SAVE: {
      const CString path = askPath(true);
      if (!path.IsEmpty() && p_.SaveFile(path) != 0) FileError(path);
      break;
    }
    case WEXA_GPI_CMD_ADD: p_.Add(); break;
    case WEXA_GPI_CMD_DELETE: p_.Delete(); break;
    case WEXA_GPI_CMD_MOVEUP: p_.MoveUp(); break;
    case WEXA_GPI_CMD_MOVEDOWN: p_.MoveDown(); break;
    // An unknown command leaves without a redraw.
    default: return;
  }
  // A command can change the rows, their order and the mark, so the whole list is rebuilt.
  ShowList();
  ShowCombos();
  bar_->UpdateWindowUI();
}


void CGPIMapperDialog::ApplyRange(int pinFrom, int pinTo) {
  // The presenter gets askDrop as a callback, so it decides whether the question needs asking.
  p_.SetGpiRange(pinFrom, pinTo, askDrop);
  ShowList();
  ShowCombos();
}

void CGPIMapperDialog::OnRange(wxCommandEvent&) {
  CGpiGangeSelectDlg dlg(this, 1, 8);
  if (dlg.ShowModal() == wxID_OK) ApplyRange(dlg.Model().pinFrom, dlg.Model().pinTo);
}

void CGPIMapperDialog::OnOk(wxCommandEvent&) {
  bar_->UpdateWindowUI();
  // The dialog is ended directly and the event is not skipped, so wxDialog's own OK handling does
  // not run.
  EndModal(wxID_OK);
}

// ---- the range dialog ----

CGpiGangeSelectDlg::CGpiGangeSelectDlg(wxWindow* parent, int pinFrom, int pinTo)
    : wxDialog(parent, wxID_ANY, "GPI range") {
  model_.pinFrom = pinFrom;
  model_.pinTo = pinTo;
  SetClientSize(ConvertDialogToPixels(wxSize(166, 108)));
  auto at = [this](int x, int y, int cx, int cy) { return Dlu(this, x, y, cx, cy); };
  wxRect r = at(7, 7, 152, 10);
  new wxStaticText(this, wxID_ANY, "Please select usable GPI pins range", r.GetPosition(), r.GetSize());
  // Follows the rightmost edge the controls need, starting from the planned width; the edit lambda
  // raises it and the dialog is widened after both rows are made.
  int right = GetClientSize().x;
  auto edit = [this, &at, &right](int y, const char* label, int editId, int spinId, wxTextCtrl*& out) {
    wxRect l = at(7, y + 2, 60, 10), e = at(70, y, 50, 14);
    new wxStaticText(this, wxID_ANY, label, l.GetPosition(), l.GetSize());
    out = new wxTextCtrl(this, editId, wxString(), e.GetPosition(), e.GetSize());
    // The up-down buttons at the toolkit's own size (GTK draws them side by
    // side and cannot squeeze them), right of the edit, centred on it.
    auto* spin = new wxSpinButton(this, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    const wxSize natural = spin->GetBestSize();
    // The offset may be negative: a 34 pixel spin button beside a 24 pixel edit starts 5 pixels
    // above it.
    spin->SetSize(e.GetRight() + 3, e.y + (e.height - natural.y) / 2, natural.x, natural.y);
    right = std::max(right, e.GetRight() + 3 + natural.x + at(0, 0, 7, 0).width);
    spin->SetRange(1, 255);
    // The lambda copies the pointer, since it outlives the parameter. SetValue sends a text event,
    // so a click on the arrows reaches OnChange just as typing does.
    spin->Bind(wxEVT_SPIN, [out, spin](wxSpinEvent&) { out->SetValue(wxString::Format("%d", spin->GetValue())); });
    out->Bind(wxEVT_TEXT, &CGpiGangeSelectDlg::OnChange, this);
  };
  edit(26, "GPI pin from", kIdFrom, kIdFromSpin, from_);
  edit(48, "GPI pin to", kIdTo, kIdToSpin, to_);
  if (right > GetClientSize().x) SetClientSize(right, GetClientSize().y);
  r = at(55, 87, 50, 14);
  (new wxButton(this, wxID_OK, "OK", r.GetPosition(), r.GetSize()))->SetDefault();
  r = at(109, 87, 50, 14);
  new wxButton(this, wxID_CANCEL, "Cancel", r.GetPosition(), r.GetSize());
  ShowValues();
  static_cast<wxSpinButton*>(FindWindow(kIdFromSpin))->SetValue(model_.pinFrom);
  static_cast<wxSpinButton*>(FindWindow(kIdToSpin))->SetValue(model_.pinTo);
  // Set last: until now OnChange returns at once, so text events during construction cannot
  // overwrite the model.
  model_.initialised = 1;
}

void CGpiGangeSelectDlg::ShowValues() {
  // ChangeValue sends no text event, so a correction made from OnChange does not call it again.
  from_->ChangeValue(wxString::Format("%d", model_.pinFrom));
  to_->ChangeValue(wxString::Format("%d", model_.pinTo));
}

bool CGpiGangeSelectDlg::ReadValues() {
  long from = 0, to = 0;
  const bool ok = from_->GetValue().ToLong(&from) && to_->GetValue().ToLong(&to);
  // Limits the number before it is narrowed to int, while still leaving bad input recognisable:
  // 300 stays 300, and -5 becomes -1.
  model_.pinFrom = int(std::clamp<long>(from, -1, 100000));
  model_.pinTo = int(std::clamp<long>(to, -1, 100000));
  return ok;
}

void CGpiGangeSelectDlg::OnChange(wxCommandEvent&) {
  if (!model_.initialised) return;
  ReadValues();
  // The fields are rewritten only when the model reports a change, so the cursor is not disturbed
  // at every keystroke.
  if (model_.OnChange()) ShowValues();
}

// The dialog's standard OK handling calls this, and false keeps the dialog open with the user's
// input in it.
bool CGpiGangeSelectDlg::TransferDataFromWindow() {
  if (!ReadValues() || !model_.IsValid()) {
    wxMessageBox("Enter an integer between 1 and 255.", GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    return false;
  }
  return true;
}

// ---- the exported entry ----

UINT showGPIMappingDialog(wxWindow* parent, CComBSTR& map, CComBSTR defaultMap, int flag) {
  // Declared before the dialog, so the library's module stays active until the dialog is
  // destroyed.
  CWEXAManageState module(CWEXAResourceModule::Library());
  CGPIMapperDialog dlg(parent, flag);
  dlg.Presenter().Load(map);
  dlg.Presenter().defaultMap = defaultMap;
  // Stays at cancel when the controls cannot be built, so the caller gets 2 as if the user had
  // cancelled.
  int result = wxID_CANCEL;
  if (dlg.BuildControls()) {
    dlg.CentreOnParent();
    result = dlg.ShowModal();
  }
  // The edits come back whatever the result; the caller decides by it.
  map = dlg.Presenter().Result();
  return result == wxID_OK ? 1u : 2u;
}
