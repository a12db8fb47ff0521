#pragma once
// The console's panel, wall and settings dialogs on wx, and the commands
// that open them.  Each dialog mirrors its presenter; the Run... functions
// are what the program's menu handlers call.
#include <wx/dialog.h>

#include "wallpages/panel_dialogs.h"
#include "wallpages/settings_dialogs.h"

class wxTextCtrl;
class wxChoice;
class wxComboBox;
class wxCheckBox;
class wxButton;
class wxRadioButton;
class wxStaticText;

// A dialog whose numeric edits are checked when OK is pressed: a value out
// of range shows the standard message, takes the focus and keeps the
// dialog open.
class CCheckedDialog : public wxDialog {
 public:
  CCheckedDialog(wxWindow* parent, UINT id, const char16_t* title);
  // The message of the last refused value (tests read it; the operator sees
  // it in a message box unless messages are switched off).
  CString lastRefusal;
  bool showRefusals = true;

 protected:
  // Reads the edits into the presenter; false when a value was refused.
  virtual bool ReadValues() = 0;
  bool Refuse(UINT field, const CString& message);
  void AddButtons(wxSizer* sizer);

 private:
  void OnOk(wxCommandEvent& e);
};

// ---- panel properties (dialog 16) ----
class PanelPropertiesDialog : public CCheckedDialog {
 public:
  PanelPropertiesDialog(wxWindow* parent, const CPanelPropertiesDlg& values);
  CPanelPropertiesDlg values;

 protected:
  bool ReadValues() override;

 private:
  wxComboBox* port_;
  wxTextCtrl* id_;
  wxTextCtrl* serial_;
};
// The "Properties..." command of the panels: reads, shows, applies.
// True when the operator pressed OK.
bool RunPanelProperties(wxWindow* parent, IPagesHost& host);

// ---- multiscale groups (dialog 17) ----
class PanelMultiscaleDialog : public wxDialog {
 public:
  PanelMultiscaleDialog(wxWindow* parent, IPagesHost& host);
  CPanelMultiscaleDlg presenter;
  void ShowState();

 private:
  wxChoice* groups_;
  wxButton* ungroup_;
};
void RunPanelMultiscale(wxWindow* parent, IPagesHost& host);

// ---- multiscale group source (dialog 22) ----
class MultiscaleGroupDialog : public wxDialog {
 public:
  MultiscaleGroupDialog(wxWindow* parent, LONG source);
  CMultiscaleGroupDlg presenter;

 private:
  wxButton* ok_;
};
// True with the chosen source when the operator pressed OK.
bool RunMultiscaleGroup(wxWindow* parent, LONG& source);

// ---- wall size (dialog 250) ----
class VideowallSizeDialog : public CCheckedDialog {
 public:
  VideowallSizeDialog(wxWindow* parent, LONG rows, LONG cols);
  LONG rows, cols;

 protected:
  bool ReadValues() override;

 private:
  wxTextCtrl* rowsEdit_;
  wxTextCtrl* colsEdit_;
};
bool RunVideowallSize(wxWindow* parent, LONG& rows, LONG& cols);

// ---- configuration properties (dialog 20) ----
class ConfigPropertiesDialog : public wxDialog {
 public:
  ConfigPropertiesDialog(wxWindow* parent, const CString& name, const CString& description, bool readOnly);
  CString Name() const;
  CString Description() const;

 private:
  wxTextCtrl* name_;
  wxTextCtrl* description_;
};
bool RunConfigProperties(wxWindow* parent, CString& name, CString& description, bool readOnly);

// ---- doubled ids (dialog 21) ----
class DoublingIdDialog : public wxDialog {
 public:
  DoublingIdDialog(wxWindow* parent, const CDoublingIdDlg& values);
};
// IDOK (1), 1123 "Disconnect && Open" or IDCANCEL (2).
int RunDoublingId(wxWindow* parent, const CString& message, LONG offerDisconnect);

// ---- client settings (dialog 19) ----
class LocalSettingsDialog : public CCheckedDialog {
 public:
  LocalSettingsDialog(wxWindow* parent, const ClientSettings& current);
  CLocalSettingsDlg presenter;
  // The question when "Auto request panel data" is unchecked; true: go on.
  std::function<bool()> askAutoRequest;
  void ShowValues();

 protected:
  bool ReadValues() override;

 private:
  std::array<wxTextCtrl*, 3> edits_{};
  wxTextCtrl* directory_;
  wxCheckBox* boxes_[4];
};
// True with the new settings when the operator pressed OK.
bool RunClientSettings(wxWindow* parent, ClientSettings& settings);

// ---- service settings (dialog 18) ----
class ServiceSettingsDialog : public CCheckedDialog {
 public:
  ServiceSettingsDialog(wxWindow* parent, const ServiceSettings& read);
  CServiceSettingsDlg presenter;
  // The GPI editor; replaceable for tests (result 1 keeps the map).
  std::function<UINT(wxWindow*, CString& map, const CString& defaultMap)> editGpi;
  void ShowValues();
  wxTextCtrl* Edit(int field) const { return edits_[size_t(field)]; }

 protected:
  bool ReadValues() override;

 private:
  void ShowEnabling();
  std::array<wxTextCtrl*, kServiceFieldCount> edits_{};
  wxCheckBox* passive_;
  wxCheckBox* antiBurn_;
  wxRadioButton* fast_;
  wxRadioButton* slow_;
};
// The "Service Settings..." command: reads from the attached configuration,
// shows the dialog, writes back what was read.
// True when the operator pressed OK.
bool RunServiceSettings(wxWindow* parent, IPagesHost& host);
