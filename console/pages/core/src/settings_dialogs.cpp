// The settings dialogs' logic and the service settings' round trip.
#include "wallpages/settings_dialogs.h"

// The Russian text warns that switching the option off makes things faster but leads to
// out-of-date panel parameters being shown, points to the button that fetches them on request, and
// asks whether to continue.
const char16_t* const kAutoRequestQuestion =
    u"Отключение данной опции повышает быстродействие, но приводит к отображению неактуальных параметров "
    u"панелей.\nДля принудительного получения данных о выделенной панели или группе панелей воспользуйтесь "
    u"кнопкой \"Получить\" на вкладке \"Дополнительно\"\nПродолжить?";

namespace {

CString Decimal(LONG v) {
  CString s;
  s.Format(u"%d", v);
  return s;
}

// Stops at the first field that fails, with its message and its control id, not its index, in
// badField. Values read before it are already in the array, so callers pass a scratch array and
// copy from it only on success.
template <size_t N>
bool ReadAll(const std::array<RangeField, N>& fields, const std::array<CString, N>& texts,
             std::array<LONG, N>& values, UINT& badField, CString& message) {
  for (size_t i = 0; i < N; ++i)
    if (!ReadRangeField(fields[i], texts[i], values[i], message)) {
      badField = fields[i].id;
      return false;
    }
  return true;
}

}  // namespace

// ---- client settings ----

const std::array<RangeField, 3>& ClientSettingsFields() {
  // The order is shared with FieldTexts and with the indices in ReadFields; a field added or moved
  // here has to move there too.
  static const std::array<RangeField, 3> fields = {{
      {1010, u"Power command delay (ms)", 6000, 15000},
      {1011, u"Block of panels to send power command", 1, 2147483647},
      {1012, u"Power command block delay (ms)", 100, 10000},
  }};
  return fields;
}

// The three numbers lie inside the ranges of ClientSettingsFields, for example 6500 between 6000
// and 15000, so the defaults pass ReadFields unchanged.
void CLocalSettingsDlg::Defaults() {
  values.powerOnInterval = 6500;
  values.powerOnBlock = 1;
  values.powerOnBlockFrequency = 500;
  values.broadcast = values.antiBurnReminder = values.autoFillId = values.autoRequestData = 1;
  values.pocketConfigsDirectory = DefaultPocketConfigsDirectory();
}

std::array<CString, 3> CLocalSettingsDlg::FieldTexts() const {
  // No limit in ClientSettingsFields exceeds 2147483647, the largest LONG, so values accepted by
  // ReadFields survive the cast.
  return {Decimal(LONG(values.powerOnInterval)), Decimal(LONG(values.powerOnBlock)),
          Decimal(LONG(values.powerOnBlockFrequency))};
}

bool CLocalSettingsDlg::ReadFields(const std::array<CString, 3>& texts, UINT& badField, CString& message) {
  // Scratch values: if any field is bad, the settings keep all their old values rather than a mix.
  std::array<LONG, 3> v{};
  if (!ReadAll(ClientSettingsFields(), texts, v, badField, message)) return false;
  values.powerOnInterval = DWORD(v[0]);
  values.powerOnBlock = DWORD(v[1]);
  values.powerOnBlockFrequency = DWORD(v[2]);
  return true;
}

// ---- service settings ----

const std::array<RangeField, kServiceFieldCount>& ServiceSettingsFields() {
  // Same order as FieldTexts and the k...Field indices used by ReadFields. The last id breaks the
  // run of the others, so ids cannot be computed from positions.
  static const std::array<RangeField, kServiceFieldCount> fields = {{
      {1010, u"Response waiting timeout (ms)", 400, 5000},
      {1011, u"Reading timeout (ms)", 10, 30},
      {1012, u"Maximum reading timeout (ms)", 100, 5000},
      {1013, u"Active mode frequency (ms)", 250, 2147483647},
      {1014, u"Passive mode frequency (ms)", 1000, 2147483647},
      {1015, u"Deactivation time (min)", 1, 10},
      {1016, u"Not responding request limit", 1, 10},
      {1017, u"Request timer for busy (sec)", 30, 2147483647},
      {1018, u"Frequency (min)", 0, 60},
      {1219, u"AntiBurn interval (days)", 1, 365},
  }};
  return fields;
}

const std::array<ServicePreset, 3>& ServicePresets() {
  // The numbers have to stay inside the ranges of ServiceSettingsFields, or a preset would be
  // rejected when the fields are read back. "Fast" sits right on three lower limits: 400, 10 and
  // 100.
  static const std::array<ServicePreset, 3> presets = {{
      {kPresetSlow, u"Slow", 3000, 25, 2000, 10000, 20000, 1, 3, 200},
      {kPresetNormal, u"Normal", 1000, 15, 1000, 5000, 15000, 1, 3, 60},
      {kPresetFast, u"Fast", 400, 10, 100, 5000, 15000, 1, 3, 40},
  }};
  return presets;
}

// ReadServiceSettings does not set passiveEnabled, so this has to run after the frequency has been
// filled in.
void CServiceSettingsDlg::Init() { values.passiveEnabled = values.passiveFrequency != kPassiveOff; }

void CServiceSettingsDlg::PassiveClicked(bool checked) {
  values.passiveEnabled = checked;
  // "Off" is stored in the frequency itself. Switching passive mode on again gives 15000, not the
  // frequency it had before.
  values.passiveFrequency = checked ? 15000 : kPassiveOff;
}

// An id that no preset has changes nothing. The anti-burn, server mode and GPI settings are not
// part of a preset.
void CServiceSettingsDlg::Preset(UINT id) {
  for (const ServicePreset& p : ServicePresets()) {
    if (p.id != id) continue;
    ServiceSettings& v = values;
    v.responseTimeout = p.response;
    v.readingTimeout = p.reading;
    v.maxReadingTimeout = p.maxReading;
    v.activeFrequency = p.active;
    // While passive mode is off the frequency holds kPassiveOff; writing the preset's number would
    // switch it on again behind the check box.
    if (v.passiveEnabled) v.passiveFrequency = p.passive;
    v.deactivationTime = p.deactivation;
    v.notRespondingLimit = p.notResponding;
    v.busyTimer = p.busy;
  }
}

void CServiceSettingsDlg::GpiEdited(UINT result, const CString& edited) {
  // 1 is IDOK. Any other result empties the configuration, and WriteServiceSettings then sends no
  // event map.
  values.gpiConfiguration = result == 1 ? edited : CString();
}

std::array<CString, kServiceFieldCount> CServiceSettingsDlg::FieldTexts() const {
  const ServiceSettings& v = values;
  // The texts have to stand in the order of ServiceSettingsFields, because ReadAll pairs text and
  // range by position.
  return {Decimal(v.responseTimeout),   Decimal(v.readingTimeout),     Decimal(v.maxReadingTimeout),
          Decimal(v.activeFrequency),   Decimal(v.passiveFrequency),   Decimal(v.deactivationTime),
          Decimal(v.notRespondingLimit), Decimal(v.busyTimer),         Decimal(v.antiBurnFrequency),
          Decimal(v.antiBurnInterval)};
}

bool CServiceSettingsDlg::ReadFields(const std::array<CString, kServiceFieldCount>& texts, UINT& badField,
                                     CString& message) {
  std::array<LONG, kServiceFieldCount> v{};
  // Returns before the first assignment below, so one bad field leaves all the settings as they
  // were.
  if (!ReadAll(ServiceSettingsFields(), texts, v, badField, message)) return false;
  ServiceSettings& s = values;
  s.responseTimeout = v[kResponseField];
  s.readingTimeout = v[kReadingField];
  s.maxReadingTimeout = v[kMaxReadingField];
  s.activeFrequency = v[kActiveField];
  s.passiveFrequency = v[kPassiveField];
  s.deactivationTime = v[kDeactivationField];
  s.notRespondingLimit = v[kNotRespondingField];
  s.busyTimer = v[kBusyField];
  s.antiBurnFrequency = v[kAntiBurnFrequencyField];
  s.antiBurnInterval = v[kAntiBurnIntervalField];
  return true;
}

namespace {

// One call of the round trip: success counts as done (the service answers
// S_FALSE with a frequency of 0 while anti-burn is off); a failure is
// reported; true when the connection said to stop.
bool Call(IPanelControl& c, HRESULT hr, bool& done, const std::function<void(HRESULT)>& report) {
  // The caller's argument has already made the service call by the time this runs; only its result
  // is judged here.
  done = SUCCEEDED(hr);
  const bool stop = !c.CheckServiceResult(hr);  // reports what makes it stop itself
  // A failure that stops the connection is not reported a second time. report may be empty, and
  // calling an empty std::function would throw.
  if (FAILED(hr) && !stop && report) report(hr);
  return stop;
}

}  // namespace

// Reads the settings in six parts, each with its own flag in the result. A plain failure only
// skips its part; a stop from the connection ends the reading, and later parts are not asked for.
// The flags then tell WriteServiceSettings which parts it may send back.
ServiceSettingsRead ReadServiceSettings(IPanelControl& c, ServiceSettings& s,
                                        const std::function<void(HRESULT)>& report) {
  ServiceSettingsRead r;
  // The getters write into this copy, so s takes over a part only after its call has succeeded,
  // even if a failing call changed some of the values.
  ServiceSettings got = s;  // a failed read leaves the part at its default
  if (Call(c, c.getPortSettings(&got.responseTimeout, &got.readingTimeout, &got.maxReadingTimeout), r.port, report))
    return r;
  // The commas make the three assignments one statement, so all of them depend on the if.
  if (r.port) s.responseTimeout = got.responseTimeout, s.readingTimeout = got.readingTimeout,
              s.maxReadingTimeout = got.maxReadingTimeout;
  if (Call(c,
           c.getMonitoringSettings(&got.activeFrequency, &got.passiveFrequency, &got.deactivationTime,
                                   &got.notRespondingLimit, &got.busyTimer),
           r.monitoring, report))
    return r;
  if (r.monitoring) s.activeFrequency = got.activeFrequency, s.passiveFrequency = got.passiveFrequency,
                    s.deactivationTime = got.deactivationTime, s.notRespondingLimit = got.notRespondingLimit,
                    s.busyTimer = got.busyTimer;
  if (Call(c, c.getAntiBurnEnable(&got.antiBurnFrequency), r.antiBurn, report)) return r;
  // With anti-burn off the S_FALSE answer counts as done, so its 0 is taken over; the field's
  // range starts at 0 to allow it.
  if (r.antiBurn) s.antiBurnFrequency = got.antiBurnFrequency;
  if (Call(c, c.getServerMode(&got.serverMode), r.serverMode, report)) return r;
  if (r.serverMode) s.serverMode = got.serverMode;
  if (Call(c, c.getAntiBurnInterval(&got.antiBurnInterval), r.interval, report)) return r;
  if (r.interval) s.antiBurnInterval = got.antiBurnInterval;
  if (Call(c, c.getGpiEventMap(got.gpiConfiguration, got.gpiDefaultMap), r.gpi, report)) return r;
  if (r.gpi) s.gpiConfiguration = got.gpiConfiguration, s.gpiDefaultMap = got.gpiDefaultMap;
  return r;
}

// Sends only the parts that were read; a part whose read failed still holds defaults, which would
// overwrite the service's real settings.
void WriteServiceSettings(IPanelControl& c, const ServiceSettings& s, const ServiceSettingsRead& read,
                          const std::function<void(HRESULT)>& report) {
  bool done = false;
  // The && keeps the service call from being made at all for a part that was not read. As in
  // reading, a stop ends the sequence while a plain failure goes on to the next part.
  if (read.port && Call(c, c.setPortSettings(s.responseTimeout, s.readingTimeout, s.maxReadingTimeout), done, report))
    return;
  if (read.monitoring &&
      Call(c,
           c.setMonitoringSettings(s.activeFrequency, s.passiveFrequency, s.deactivationTime, s.notRespondingLimit,
                                   s.busyTimer),
           done, report))
    return;
  if (read.antiBurn && Call(c, c.setAntiBurnEnable(s.antiBurnFrequency), done, report)) return;
  if (read.serverMode && Call(c, c.setServerMode(s.serverMode), done, report)) return;
  if (read.interval && Call(c, c.setAntiBurnInterval(s.antiBurnInterval), done, report)) return;
  // An empty configuration is not sent, so the service keeps its map. This is the last call, so a
  // stop needs no handling.
  if (read.gpi && !s.gpiConfiguration.IsEmpty()) Call(c, c.setGpiEventMap(s.gpiConfiguration), done, report);
}
