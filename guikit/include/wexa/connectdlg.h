#pragma once
// The connection dialog: the computer that runs the control service, typed
// in, picked from the computers found on the network (searched on a worker
// thread) or set to the local machine; optionally the autoconnect box.
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "platform/cstring.h"
#include "wexa/export.h"
#include "wexa/netsearch.h"

class WEXA_API CConnectDlg : public wxDialog {
 public:
  enum { IDD = 4001, IDC_EDIT_SERVER = 4002, IDC_BUTTON_LOCAL = 4003, IDC_LIST_COMPUTERS = 4004,
         IDC_CHECK_AUTOCONNECT = 4005, IDC_STATIC_SERVER = 3007 };
  CConnectDlg(CString& server, int& autoconnect, int showAutoconnect, wxWindow* parent = nullptr,
              std::shared_ptr<IWEXANetworkEnumerator> enumerator = nullptr);
  ~CConnectDlg() override;

  void OnBnClickedButtonLocal();
  void OnBnClickedOk();
  void OnLbnSelchangeListComputers();
  void OnLbnDblclkListComputers();

  wxTextCtrl* ServerEdit() const { return edit_; }
  wxListBox* Computers() const { return list_; }
  wxCheckBox* Autoconnect() const { return check_; }

 private:
  void Finish(int code);
  void ShowNames(std::vector<CString> names);

  CString& server_;
  int& autoconnect_;
  int showAutoconnect_;
  wxTextCtrl* edit_ = nullptr;
  wxListBox* list_ = nullptr;
  wxCheckBox* check_ = nullptr;
  CWEXANetworkSearch search_;
};

// Runs the dialog modally: 1 (OK) or 2 (Cancel).
WEXA_API int DoConnectDlg(CString& server, int& autoconnect, int showAutoconnect);
