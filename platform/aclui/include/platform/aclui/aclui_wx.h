#pragma once
// The ACL editor on wxWidgets: a modal dialog (EditSecurity) and a property
// page for a caller's own sheet (CreateSecurityPage), both thin views of
// platform::SecurityEditorModel.  A window handle (HWND) is a wxWindow*.
#include <memory>

#include <wx/panel.h>

#include "platform/aclui.h"

class wxCheckBox;
class wxChoice;
class wxListBox;
class wxStaticText;
class wxButton;

// Shows the editor for the object and waits.  TRUE when the user confirmed
// and the object took the changes; FALSE with last error ERROR_CANCELLED when
// the user cancelled, or with E_FAIL's code when the object could not be
// read or refused the changes.
PLATFORM_API BOOL EditSecurity(HWND owner, ISecurityInformation* info);
// A page not yet placed in a sheet; it holds its own reference to the object.
// Null for a null object.
PLATFORM_API HPROPSHEETPAGE CreateSecurityPage(ISecurityInformation* info);
// Places the page in a parent window; the handle is spent then, and the
// window is the page from then on (destroyed with its parent).
PLATFORM_API wxWindow* CreatePropertySheetPageWindow(HPROPSHEETPAGE page, wxWindow* parent);
// Frees a page that was never placed.
PLATFORM_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);

namespace platform {

// The permissions page: the principals, what the chosen one is allowed and
// denied of each right, where its entries apply, and the owner.  Its
// TransferDataFromWindow applies the changes to the object.
class PLATFORM_API SecurityPage : public wxPanel {
 public:
  SecurityPage(wxWindow* parent, ISecurityInformation* info);
  ~SecurityPage() override;

  // False when the object could not be read (the page then shows why).
  bool loaded() const { return loaded_; }
  bool TransferDataFromWindow() override;
  HRESULT lastResult() const { return result_; }

  SecurityEditorModel& model() { return *model_; }
  wxListBox* principalList() const { return principals_; }
  wxCheckBox* allowBox(std::size_t right) const;
  wxCheckBox* denyBox(std::size_t right) const;
  wxButton* addButton() const { return add_; }
  wxButton* removeButton() const { return remove_; }
  // Adds an account as the Add button's chooser does, and selects it.
  bool addAccount(const AccountInfo& account);
  void selectPrincipal(int index);

 private:
  void Build();
  void ShowPrincipals(int select);
  void ShowRights();
  void OnAdd();
  void OnRemove();

  std::unique_ptr<SecurityEditorModel> model_;
  bool loaded_ = false;
  HRESULT result_ = S_OK;
  wxListBox* principals_ = nullptr;
  wxStaticText* rightsTitle_ = nullptr;
  std::vector<wxCheckBox*> allow_, deny_;
  wxChoice* applyTo_ = nullptr;
  wxChoice* owner_ = nullptr;
  std::vector<AccountInfo> owners_;
  wxButton* add_ = nullptr;
  wxButton* remove_ = nullptr;
};

}  // namespace platform
