// Connection dialog: layout in dialog units, the search, and the buttons.
#include "wexa/connectdlg.h"

#include <wx/stattext.h>

#include "wexa/profile.h"
#include "wexa/resources.h"

namespace {
const char* const kWaiting = "Please wait. Searching for the network computers...";
}  // namespace

// Builds the controls, fills the list with a waiting line and starts the search as the last step,
// when list_ exists for ShowNames to fill. The list, the Local button and typed text all end up in
// edit_, and OnBnClickedOk reads the final name from there.
CConnectDlg::CConnectDlg(CString& server, int& autoconnect, int showAutoconnect, wxWindow* parent,
                         std::shared_ptr<IWEXANetworkEnumerator> enumerator)
    : server_(server), autoconnect_(autoconnect), showAutoconnect_(showAutoconnect) {
  Create(parent, IDD, "Connection", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "CConnectDlg");
  // Dialog units follow the dialog's font, so both helpers are used only after Create has made the
  // window.
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  SetClientSize(size(212, 172));
  new wxStaticText(this, IDC_STATIC_SERVER, "Server", at(15, 9), size(28, 8), wxALIGN_RIGHT);
  edit_ = new wxTextCtrl(this, IDC_EDIT_SERVER, wexaToWx(server_), at(46, 7), size(84, 14));
  auto* local = new wxButton(this, IDC_BUTTON_LOCAL, "Local", at(152, 7), size(50, 14));
  list_ = new wxListBox(this, IDC_LIST_COMPUTERS, at(13, 30), size(190, 90), 0, nullptr, wxLB_SINGLE | wxLB_ALWAYS_SB);
  check_ = new wxCheckBox(this, IDC_CHECK_AUTOCONNECT, "Autoconnect at the program startup", at(13, 130), size(190, 10));
  auto* ok = new wxButton(this, wxID_OK, "OK", at(52, 151), size(50, 14));
  new wxButton(this, wxID_CANCEL, "Cancel", at(109, 151), size(50, 14));
  ok->SetDefault();
  check_->SetValue(autoconnect_ != 0);
  if (!showAutoconnect_) {
    // The list takes the check box's place.
    const wxRect box = check_->GetRect();
    const wxRect r = list_->GetRect();
    // GetBottom() is the last row inside the box, hence the + 1: a list at y 50 and a box ending
    // on row 225 give a height of 176.
    list_->SetSize(r.x, r.y, r.width, box.GetBottom() - r.y + 1);
    // The hidden box keeps its value, so OK still hands back the setting that came in, as 0 or 1.
    check_->Hide();
  }
  // The waiting line is a normal list entry; disabling the list keeps it from being picked as a
  // server.
  list_->Append(kWaiting);
  list_->Disable();

  local->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedButtonLocal(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedOk(); });
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnLbnSelchangeListComputers(); });
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnLbnDblclkListComputers(); });

  // Names come back on the worker thread and are shown on the GUI thread;
  // the destructor stops the search, and queued calls die with the dialog.
  search_.Start(enumerator ? enumerator : wexaNetworkEnumerator(),
                [this](std::vector<CString> names) { CallAfter([this, names] { ShowNames(names); }); });
}

// Joining the worker here keeps its callback from using the dialog after the members are gone.
CConnectDlg::~CConnectDlg() { search_.Stop(); }

// An empty result still clears the waiting line and enables the list.
void CConnectDlg::ShowNames(std::vector<CString> names) {
  list_->Clear();
  for (const CString& n : names) list_->Append(wexaToWx(n));
  list_->Enable();
}

void CConnectDlg::Finish(int code) {
  // EndModal is valid only inside ShowModal's loop; a modeless dialog is just hidden.
  if (IsModal())
    EndModal(code);
  else {
    SetReturnCode(code);
    Hide();
  }
}

void CConnectDlg::OnBnClickedButtonLocal() {
  server_ = u"localhost";
  edit_->ChangeValue("localhost");
}

void CConnectDlg::OnLbnSelchangeListComputers() {
  const int sel = list_->GetSelection();
  if (sel == wxNOT_FOUND || !list_->IsEnabled()) return;
  server_ = wexaFromWx(list_->GetString(unsigned(sel)).Left(259));
  edit_->ChangeValue(wexaToWx(server_));
}

void CConnectDlg::OnLbnDblclkListComputers() {
  // Copies the name to edit_ first, because OnBnClickedOk reads it from there.
  OnLbnSelchangeListComputers();
  if (!server_.IsEmpty()) OnBnClickedOk();
}

void CConnectDlg::OnBnClickedOk() {
  const CString typed = wexaFromWx(edit_->GetValue());
  if (typed.IsEmpty()) return;  // stays open without a message
  server_ = typed;
  autoconnect_ = check_->GetValue() ? 1 : 0;
  Finish(wxID_OK);
}

int DoConnectDlg(CString& server, int& autoconnect, int showAutoconnect) {
  CWEXAManageState state(CWEXAResourceModule::Library());
  CConnectDlg dlg(server, autoconnect, showAutoconnect);
  return dlg.ShowModal() == wxID_OK ? 1 : 2;
}
