// The ACL editor's dialog and page: wx controls over SecurityEditorModel,
// which holds every rule; the page only shows the model and forwards clicks.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/aclui/aclui_wx.h"
#include "platform/text.h"
#include "platform/winerror.h"

// A page not yet placed: the object it will edit.
struct _PSP {
  CComPtr<ISecurityInformation> info;
};

namespace platform {
namespace {

// FromUTF8 decodes the same way under every locale, which a plain narrow-string conversion to
// wxString would not.
wxString wx(std::u16string_view s) { return wxString::FromUTF8(utf16_to_utf8(s)); }

}  // namespace

// Loads the model before any control exists, because Build chooses between the full page and a
// single error line by loaded_. A failed load still leaves a usable window, so the caller has to
// ask loaded().
SecurityPage::SecurityPage(wxWindow* parent, ISecurityInformation* info)
    : wxPanel(parent, wxID_ANY), model_(std::make_unique<SecurityEditorModel>(info)) {
  result_ = model_->Load();
  loaded_ = SUCCEEDED(result_);
  Build();
}

SecurityPage::~SecurityPage() = default;

wxCheckBox* SecurityPage::allowBox(std::size_t right) const { return right < allow_.size() ? allow_[right] : nullptr; }
wxCheckBox* SecurityPage::denyBox(std::size_t right) const { return right < deny_.size() ? deny_[right] : nullptr; }

// Creates the controls once, from the top down, and leaves filling them to ShowPrincipals and
// ShowRights. When the load failed, the control pointers stay null and allow_ and deny_ stay
// empty.
void SecurityPage::Build() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  if (!loaded_) {
    top->Add(new wxStaticText(this, wxID_ANY, wxString::Format("The permissions cannot be read (0x%08X).",
                                                               unsigned(result_))),
             0, wxALL, 8);
    SetSizerAndFit(top);
    return;
  }
  top->Add(new wxStaticText(this, wxID_ANY, "Object name: " + wx(model_->objectName())), 0, wxALL, 6);

  top->Add(new wxStaticText(this, wxID_ANY, "Group or user names:"), 0, wxLEFT | wxRIGHT | wxTOP, 6);
  principals_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(360, 120));
  principals_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { ShowRights(); });
  top->Add(principals_, 1, wxEXPAND | wxALL, 6);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  add_ = new wxButton(this, wxID_ANY, "A&dd...");
  remove_ = new wxButton(this, wxID_ANY, "&Remove");
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
  buttons->Add(add_, 0, wxRIGHT, 6);
  buttons->Add(remove_, 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

  // The principal's name has a line of its own, so a long one never pushes
  // the check boxes out of the page.
  rightsTitle_ = new wxStaticText(this, wxID_ANY, "Permissions", wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
  top->Add(rightsTitle_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  auto* grid = new wxFlexGridSizer(3, 4, 24);
  grid->AddGrowableCol(0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Permission"), 0, wxALIGN_LEFT);
  grid->Add(new wxStaticText(this, wxID_ANY, "Allow"), 0, wxALIGN_CENTER);
  grid->Add(new wxStaticText(this, wxID_ANY, "Deny"), 0, wxALIGN_CENTER);
  for (std::size_t r = 0; r < model_->rights().size(); ++r) {
    grid->Add(new wxStaticText(this, wxID_ANY, wx(model_->rights()[r].name)), 0, wxALIGN_CENTER_VERTICAL);
    auto* allow = new wxCheckBox(this, wxID_ANY, wxString());
    auto* deny = new wxCheckBox(this, wxID_ANY, wxString());
    // The lambda copies r, so each box keeps its own right. The selection is converted without a
    // check because ShowRights disables the boxes while no principal is chosen; wxNOT_FOUND (-1)
    // would turn into a huge index.
    allow->Bind(wxEVT_CHECKBOX, [this, r](wxCommandEvent& e) {
      model_->setAllowed(std::size_t(principals_->GetSelection()), r, e.IsChecked());
      // Redraws every box from the model, so whatever else the model changed along with this right
      // is shown too. SetValue sends no checkbox event, so this does not come back here.
      ShowRights();
    });
    deny->Bind(wxEVT_CHECKBOX, [this, r](wxCommandEvent& e) {
      model_->setDenied(std::size_t(principals_->GetSelection()), r, e.IsChecked());
      ShowRights();
    });
    // Position r in both vectors is right r of the model; ShowRights, allowBox and denyBox rely on
    // that.
    allow_.push_back(allow);
    deny_.push_back(deny);
    grid->Add(allow, 0, wxALIGN_CENTER);
    grid->Add(deny, 0, wxALIGN_CENTER);
  }
  top->Add(grid, 0, wxEXPAND | wxALL, 10);

  // Without inherit types applyTo_ stays null, which ShowRights checks before using it.
  if (!model_->inheritTypes().empty()) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Apply to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    applyTo_ = new wxChoice(this, wxID_ANY);
    for (const auto& t : model_->inheritTypes()) applyTo_->Append(wx(t.name));
    applyTo_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
      // The line may join another of the same principal, and its text says
      // where it applies.
      const std::size_t line = std::size_t(principals_->GetSelection());
      // The index that setInheritType returns is selected, not `line`, since after a join the old
      // number may belong to another principal or lie past the end.
      ShowPrincipals(int(model_->setInheritType(line, std::size_t(e.GetSelection()))));
    });
    row->Add(applyTo_, 1);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  }
  if (model_->editsOwner()) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Owner:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    owner_ = new wxChoice(this, wxID_ANY);
    owners_ = enumerate_accounts();
    int current = -1;
    for (std::size_t i = 0; i < owners_.size(); ++i) {
      owner_->Append(wx(SecurityEditorModel::accountName(owners_[i].sid.data())));
      if (owners_[i].sid == model_->owner()) current = int(i);
    }
    // The unknown owner goes to the end of both owners_ and the control, keeping their indexes
    // equal; the choice handler looks the SID up by the control's index. With 5 known accounts it
    // becomes entry 5.
    if (current < 0 && !model_->owner().empty()) {  // an owner the machine does not know
      owners_.push_back({model_->owner(), model_->ownerName(), u"", SidTypeUnknown});
      owner_->Append(wx(model_->ownerName()));
      current = int(owners_.size()) - 1;
    }
    // If the object has no owner, current is still -1, which is wxNOT_FOUND, and nothing is
    // selected.
    owner_->SetSelection(current);
    owner_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { model_->setOwner(owners_[std::size_t(e.GetSelection())].sid); });
    row->Add(owner_, 1);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  }
  SetSizerAndFit(top);
  // Comes last because it reaches ShowRights, which uses the title, the boxes, the Remove button
  // and applyTo_ created above.
  ShowPrincipals(model_->principals().empty() ? -1 : 0);
}

// Rebuilds the whole list from the model, so that list index and model line stay the same number.
// An index out of range, such as -1, leaves nothing selected. ShowRights is called directly
// because SetSelection sends no list event.
void SecurityPage::ShowPrincipals(int select) {
  principals_->Clear();
  for (std::size_t i = 0; i < model_->principals().size(); ++i) principals_->Append(wx(model_->lineName(i)));
  if (select >= 0 && select < int(principals_->GetCount())) principals_->SetSelection(select);
  ShowRights();
}

// Ignores a bad index, and a page whose load failed, where principals_ is null.
void SecurityPage::selectPrincipal(int index) {
  if (!principals_ || index < 0 || index >= int(principals_->GetCount())) return;
  principals_->SetSelection(index);
  ShowRights();
}

// Copies the chosen line's state from the model into the controls and never writes to the model.
// With no selection, `any` short-circuits the model calls, so -1 is not used as an index, and the
// boxes are cleared and disabled.
void SecurityPage::ShowRights() {
  const int sel = principals_->GetSelection();
  const bool any = sel != wxNOT_FOUND;
  rightsTitle_->SetLabel(any ? "Permissions for " + wx(model_->lineName(std::size_t(sel))) : "Permissions");
  for (std::size_t r = 0; r < allow_.size(); ++r) {
    allow_[r]->Enable(any);
    deny_[r]->Enable(any);
    allow_[r]->SetValue(any && model_->allowed(std::size_t(sel), r));
    deny_[r]->SetValue(any && model_->denied(std::size_t(sel), r));
  }
  remove_->Enable(any);
  if (applyTo_) {
    applyTo_->Enable(any);
    applyTo_->SetSelection(any ? model_->inheritType(std::size_t(sel)) : wxNOT_FOUND);
  }
  Layout();
}

bool SecurityPage::addAccount(const AccountInfo& account) {
  std::size_t index = 0;
  if (!model_->addPrincipal(account, &index)) return false;
  ShowPrincipals(int(index));
  return true;
}

void SecurityPage::OnAdd() {
  // One snapshot feeds both the names and the lookup after the dialog, so the chosen position
  // still means the same account.
  const std::vector<AccountInfo> candidates = model_->candidates();
  wxArrayString names;
  for (const auto& a : candidates) names.Add(wx(SecurityEditorModel::accountName(a.sid.data())));
  wxSingleChoiceDialog chooser(this, "Accounts and groups of this machine:", "Select Users or Groups", names);
  if (chooser.ShowModal() != wxID_OK || chooser.GetSelection() < 0) return;
  addAccount(candidates[std::size_t(chooser.GetSelection())]);
}

void SecurityPage::OnRemove() {
  const int sel = principals_->GetSelection();
  if (sel == wxNOT_FOUND) return;
  model_->removePrincipal(std::size_t(sel));
  ShowPrincipals(sel < int(model_->principals().size()) ? sel : int(model_->principals().size()) - 1);
}

bool SecurityPage::TransferDataFromWindow() {
  if (!loaded_) return false;
  // An unmodified model counts as success without calling Apply. The result is kept for
  // lastResult(), so a caller can learn why the object refused.
  result_ = model_->modified() ? model_->Apply() : S_OK;
  return SUCCEEDED(result_);
}

}  // namespace platform

BOOL EditSecurity(HWND owner, ISecurityInformation* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SI_OBJECT_INFO object{};
  const std::u16string name =
      SUCCEEDED(info->GetObjectInformation(&object)) && object.pszObjectName ? object.pszObjectName : u"";
  wxDialog dialog(reinterpret_cast<wxWindow*>(owner), wxID_ANY,
                  "Permissions for " + wxString::FromUTF8(platform::utf16_to_utf8(name)), wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  // The dialog owns the page as its child window and destroys it on every return path, so it is
  // not deleted here.
  auto* page = new platform::SecurityPage(&dialog, info);
  if (!page->loaded()) {
    SetLastError(DWORD(E_FAIL));
    return FALSE;
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page, 1, wxEXPAND);
  sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizerAndFit(sizer);
  // OK applies through the page; a refusal keeps the dialog open.
  dialog.Bind(wxEVT_BUTTON, [&dialog, page](wxCommandEvent& e) {
    // Skipping passes Cancel on to wxDialog's own handling, which ends the modal loop. OK is not
    // skipped, so the dialog closes only through EndModal below, after the changes were applied.
    if (e.GetId() != wxID_OK) {
      e.Skip();
      return;
    }
    if (page->TransferDataFromWindow()) dialog.EndModal(wxID_OK);
  });
  if (dialog.ShowModal() != wxID_OK) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  return TRUE;
}

HPROPSHEETPAGE CreateSecurityPage(ISecurityInformation* info) {
  if (!info) return nullptr;
  return new _PSP{CComPtr<ISecurityInformation>(info)};
}

wxWindow* CreatePropertySheetPageWindow(HPROPSHEETPAGE page, wxWindow* parent) {
  if (!page) return nullptr;
  // Takes the reference out before the handle is freed, so the object stays held until the page is
  // built. The handle must not go to DestroyPropertySheetPage afterwards, as that would free it
  // twice.
  CComPtr<ISecurityInformation> info = std::move(page->info);
  delete page;
  return new platform::SecurityPage(parent, info);
}

// A null handle is accepted: deleting null does nothing, and the result is still TRUE.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  delete page;
  return TRUE;
}
