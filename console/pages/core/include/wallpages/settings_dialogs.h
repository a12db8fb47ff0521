#pragma once
// The two settings dialogs without windows: the console's own settings
// ("Client Settings") and the service's ("PDP Service settings"), with the
// reading from and writing back to the service's control object that the
// "Service Settings..." command does around its dialog.
#include <array>
#include <functional>
#include <vector>

#include "wallconsole/client_doc.h"
#include "wallconsole/panel_control.h"
#include "wallpages/dialog_fields.h"

// ---- client settings (dialog 19) ----

inline constexpr UINT kClientSettingsDialog = 19;
inline constexpr UINT kDefaultsButton = 1131;
enum ClientSettingsControl : UINT {
  kBroadcastBox = 1178, kAntiBurnReminderBox = 1179, kAutoFillIdBox = 1180, kAutoRequestBox = 1181,
  kPocketDirectoryEdit = 1013
};
// The three numeric edits: power command delay, block size, block delay.
const std::array<RangeField, 3>& ClientSettingsFields();
// The label of the directory edit: it says what the edit holds.
inline constexpr const char16_t* kPocketDirectoryLabel = u"Pocket configs directory";
// Asked when "Auto request panel data" is unchecked; No checks it again.
extern const char16_t* const kAutoRequestQuestion;

class CLocalSettingsDlg {
 public:
  explicit CLocalSettingsDlg(const ClientSettings& current) : values(current) {}
  ClientSettings values;
  // "Defaults": the default delays, block and directory, every box set; the
  // colour temperature stays as the opener passed it.
  void Defaults();
  // Reads the three numeric edits (in field order) into `values`; false with
  // the field and the message of the first one that fails.
  bool ReadFields(const std::array<CString, 3>& texts, UINT& badField, CString& message);
  std::array<CString, 3> FieldTexts() const;
};

// ---- service settings (dialog 18) ----

inline constexpr UINT kServiceSettingsDialog = 18;
inline constexpr LONG kPassiveOff = 0x7FFFFFFF;
enum ServiceSettingsControl : UINT {
  kPassiveBox = 1169, kAntiBurnBox = 1168, kFastRadio = 1101, kSlowRadio = 1102, kGpiButton = 1240,
  kPresetSlow = 1134, kPresetNormal = 1131, kPresetFast = 1136
};

struct ServiceSettings {
  LONG responseTimeout = 1000;
  LONG readingTimeout = 15;
  LONG maxReadingTimeout = 1000;
  LONG activeFrequency = 5000;
  BOOL passiveEnabled = FALSE;
  LONG passiveFrequency = 15000;
  LONG deactivationTime = 1;
  LONG notRespondingLimit = 3;
  LONG busyTimer = 60;
  LONG serverMode = 1;  // 0 fast, 1 slow
  BOOL antiBurnEnabled = FALSE;
  LONG antiBurnFrequency = 10;
  LONG antiBurnInterval = 7;
  CString gpiConfiguration;
  CString gpiDefaultMap;
};

// The numeric edits in order: 1010..1018 and 1219.
enum ServiceField : int {
  kResponseField, kReadingField, kMaxReadingField, kActiveField, kPassiveField, kDeactivationField,
  kNotRespondingField, kBusyField, kAntiBurnFrequencyField, kAntiBurnIntervalField, kServiceFieldCount
};
const std::array<RangeField, kServiceFieldCount>& ServiceSettingsFields();

struct ServicePreset {
  UINT id;
  const char16_t* label;
  LONG response, reading, maxReading, active, passive, deactivation, notResponding, busy;
};
const std::array<ServicePreset, 3>& ServicePresets();

class CServiceSettingsDlg {
 public:
  explicit CServiceSettingsDlg(const ServiceSettings& read) : values(read) {}
  ServiceSettings values;

  // Initialisation: passive monitoring is on unless the passive frequency
  // says off.
  void Init();
  bool PassiveEditEnabled() const { return values.passiveEnabled != FALSE; }
  bool AntiBurnEditEnabled() const { return values.antiBurnEnabled != FALSE; }
  // The passive box clicked: its edit follows, with 15000 or "off".
  void PassiveClicked(bool checked);
  void AntiBurnClicked(bool checked) { values.antiBurnEnabled = checked; }
  // A preset button.  With passive monitoring off the passive frequency
  // stays off: a preset never switches monitoring on behind the box.
  void Preset(UINT id);
  // The GPI editor's result: 1 keeps the edited map, anything else empties
  // it (so nothing is sent).
  void GpiEdited(UINT result, const CString& edited);

  std::array<CString, kServiceFieldCount> FieldTexts() const;
  bool ReadFields(const std::array<CString, kServiceFieldCount>& texts, UINT& badField, CString& message);
};

// Which groups of settings were read from the service; only those are
// written back.
struct ServiceSettingsRead {
  bool port = false, monitoring = false, antiBurn = false, serverMode = false, interval = false, gpi = false;
  bool Any() const { return port || monitoring || antiBurn || serverMode || interval || gpi; }
};

// Reads the settings in the command's order; each failure goes to `report`
// and leaves that part at its default.  A call that stops the connection
// (access denied, lost server) ends the reading.
ServiceSettingsRead ReadServiceSettings(IPanelControl& c, ServiceSettings& s,
                                        const std::function<void(HRESULT)>& report);
// Writes back, in the command's order, the groups that were read; the GPI
// map only when its text is not empty.
void WriteServiceSettings(IPanelControl& c, const ServiceSettings& s, const ServiceSettingsRead& read,
                          const std::function<void(HRESULT)>& report);
