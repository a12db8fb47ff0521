// "Select the configuration".
#include "config_list_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "wallconsole/connection.h"
#include "wallconsole/strings.h"
#include "wexa/wxconv.h"

// Shows the model's configurations in a list, lets the model decide which buttons work, and
// reports how the operator left. Selecting, deselecting or activating a row writes model.selected,
// then enable() asks the model again, so the buttons follow the selection. Get, Set and Insert
// just end the dialog and leave the work to whoever reads the end code, while Erase runs here
// through the model. The handlers hold references to locals, which stay alive because ShowModal
// returns before they go.
int RunConfigListDialog(wxWindow* parent, CConfigListDlg& model) {
  wxDialog dlg(parent, wxID_ANY, wexaToWx(model.Caption()), wxDefaultPosition, wxSize(560, 320),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* list = new wxListCtrl(&dlg, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
  list->AppendColumn("Name", wxLIST_FORMAT_LEFT, 170);
  list->AppendColumn("Description", wxLIST_FORMAT_LEFT, 220);
  list->AppendColumn("Date", wxLIST_FORMAT_LEFT, 140);
  // Rows are added in the order of model.entries, so a row's index is also the entry's index that
  // the handlers store in model.selected.
  auto fill = [&] {
    list->DeleteAllItems();
    for (size_t i = 0; i < model.entries.size(); ++i) {
      const long row = list->InsertItem(long(i), wexaToWx(model.entries[i].name));
      list->SetItem(row, 1, wexaToWx(model.entries[i].description));
      list->SetItem(row, 2, wexaToWx(model.entries[i].date));
    }
  };
  fill();
  // Each column as wide as its widest text, the list as wide as its columns.
  int total = 0;
  for (int col = 0; col < list->GetColumnCount(); ++col) {
    wxListItem header;
    header.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(col, header);
    // A column never falls below its present width: Name starts at 170, a text of 200 pixels
    // widens it to 224, and one of 100 leaves it at 170.
    int width = std::max(list->GetColumnWidth(col), list->GetTextExtent(header.GetText()).x + 24);
    for (long row = 0; row < list->GetItemCount(); ++row)
      width = std::max(width, list->GetTextExtent(list->GetItemText(row, col)).x + 24);
    list->SetColumnWidth(col, width);
    total += width;
  }
  list->SetMinSize(wxSize(total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list) + 8, 200));
  auto* get = new wxButton(&dlg, kListGet, "Get");
  auto* set = new wxButton(&dlg, kListSet, "Set");
  auto* insert = new wxButton(&dlg, kListInsert, "Insert");
  auto* erase = new wxButton(&dlg, kListErase, "Erase");
  auto* cancel = new wxButton(&dlg, wxID_CANCEL, "Cancel");
  auto enable = [&] {
    get->Enable(model.GetEnabled());
    set->Enable(model.SetEnabled());
    insert->Enable(model.InsertEnabled());
    erase->Enable(model.EraseEnabled());
  };
  enable();
  list->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& e) {
    model.selected = LONG(e.GetIndex());
    enable();
  });
  list->Bind(wxEVT_LIST_ITEM_DESELECTED, [&](wxListEvent&) {
    model.selected = -1;
    enable();
  });
  // Cancel needs no handler, as wxDialog itself ends on wxID_CANCEL.
  for (wxButton* b : {get, set, insert}) b->Bind(wxEVT_BUTTON, [&dlg](wxCommandEvent& e) { dlg.EndModal(e.GetId()); });
  // A double click on a row (or Enter on it) ends the dialog as Get.
  get->SetDefault();
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& e) {
    model.selected = LONG(e.GetIndex());
    enable();
    if (model.GetEnabled()) dlg.EndModal(kListGet);
  });
  erase->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    if (wxMessageBox(wexaToWx(ConsoleString(IDS_REALLY_CLOSE_CONFIGURATION)), dlg.GetTitle(), wxYES_NO | wxICON_QUESTION,
                     &dlg) != wxYES)
      return;
    // The entries may have changed, so the rows are rebuilt before the buttons are set. A true
    // result closes the dialog as if cancelled.
    const bool close = model.Erase();
    fill();
    enable();
    if (close) dlg.EndModal(wxID_CANCEL);
  });
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : {get, set, insert, erase, cancel}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(list, 1, wxEXPAND | wxALL, 8);
  row->Add(buttons, 0, wxTOP | wxRIGHT, 8);
  dlg.SetSizer(row);
  dlg.SetMinSize(wxSize(560, 320));
  dlg.Fit();
  const int r = dlg.ShowModal();
  // Cancel, Escape and the close after an erase all come back as 2.
  return r == kListGet || r == kListSet || r == kListInsert ? r : 2;
}
