#pragma once
// The panel and wall dialogs without windows: panel properties (with what the
// "Properties..." command reads from and sends to the service around it),
// the multiscale groups of the wall, the source of a new multiscale group,
// the wall size, the configuration's name and description, and the warning
// about doubled panel ids.
#include <array>
#include <vector>

#include "wallpages/dialog_fields.h"
#include "wallpages/pages_host.h"

// ---- panel properties (dialog 16) ----

inline constexpr UINT kPanelPropertiesDialog = 16;
enum PanelPropertiesControl : UINT {
  kPortCombo = 1139, kIdentifierEdit = 1140, kSerialEdit = 1141, kVersionStatic = 1150, kDateStatic = 1152,
  kVersionLabel = 1146, kDateLabel = 1148
};
inline constexpr RangeField kIdentifierField = {kIdentifierEdit, u"Identifier", 1, 253};
inline constexpr int kSerialNumberLength = 10;

class CPanelPropertiesDlg {
 public:
  CString port;
  LONG identifier = 1;
  bool severalSelected = false;
  bool attached = false;
  CString version = u"0.0";
  CString date = u"00.00.0000";
  CString serialNumber;

  bool IdentifierEnabled() const { return !severalSelected && !attached; }
  bool PortEnabled() const { return !attached; }
  bool SerialEnabled() const { return attached && !severalSelected; }
};

// "Version:" and "Date:" for the labels 1146 and 1148.
CString VersionLabel();
CString DateLabel();
// The firmware answer as the dialog shows it: "%d.%d" from bytes 0 and 1,
// "%d.%d.%d" from byte 5, byte 4 and the 16-bit year in bytes 2-3.  False
// and nothing changed for an answer shorter than six bytes.
bool FormatFirmware(const std::vector<BYTE>& fw, CString& version, CString& date);

// Fills the dialog for the selected panels: the first one's port, the id of
// a single panel, the flags; attached with one panel, its firmware and
// serial number from the service.  False when nothing is selected.
bool OpenPanelProperties(IPagesHost& host, CPanelPropertiesDlg& dlg);
// OK: offline the selected panels take the port (a single one the id);
// attached with a single panel whose serial number text changed, it is sent
// to the service and the result reported.  Then modified, views redrawn.
HRESULT AcceptPanelProperties(IPagesHost& host, const CPanelPropertiesDlg& dlg, const CString& serialBefore);

// ---- multiscale groups (dialog 17) ----

inline constexpr UINT kMultiscaleDialog = 17;
enum MultiscaleControl : UINT { kGroupCombo = 1141, kHighlightButton = 1133, kUngroupButton = 1142 };
CString NoGroupText();  // string 178

class CPanelMultiscaleDlg {
 public:
  explicit CPanelMultiscaleDlg(IPagesHost& host) : host_(host) {}
  // The combo box's entries in its sorted order, and the selection.
  std::vector<CString> entries;
  int selected = -1;

  void Init();
  bool UngroupEnabled() const;
  void Highlight();
  void Ungroup();

 private:
  void Add(const CString& text);
  IPagesHost& host_;
};

// ---- multiscale group source (dialog 22) ----

inline constexpr UINT kMultiscaleGroupDialog = 22;
struct SourceRadio {
  UINT id;
  const char16_t* label;
  LONG code;
};
const std::array<SourceRadio, 6>& SourceRadios();

class CMultiscaleGroupDlg {
 public:
  explicit CMultiscaleGroupDlg(LONG source_) : source(source_) {}
  LONG source;
  // The checked radio, -1 when the source is none of the six.
  int Checked() const;
  bool OkEnabled() const { return Checked() >= 0; }
  void Click(int radio) { source = SourceRadios()[size_t(radio)].code; }
};

// ---- wall size (dialog 250) ----

inline constexpr UINT kVideowallSizeDialog = 250;
inline constexpr RangeField kRowsField = {1010, u"Rows", 1, 256};
inline constexpr RangeField kColumnsField = {1011, u"Columns", 1, 256};

// ---- configuration properties (dialog 20) ----

inline constexpr UINT kConfigPropertiesDialog = 20;
enum ConfigPropertiesControl : UINT { kNameEdit = 1153, kDescriptionEdit = 1154 };

// ---- doubled panel ids (dialog 21) ----

inline constexpr UINT kDoublingIdDialog = 21;
inline constexpr UINT kDisconnectOpenButton = 1123;
inline constexpr UINT kDoublingMessageStatic = 1160;
struct CDoublingIdDlg {
  CString message = u"Error of doubling";
  LONG offerDisconnect = 0;
  bool OkShown() const { return offerDisconnect <= 0; }
  bool DisconnectShown() const { return offerDisconnect > 0; }
};
