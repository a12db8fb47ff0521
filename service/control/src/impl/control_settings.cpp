// Registry settings of a control object, the wall-clock time, the GPI map
// file path and the default GPI map.
#include "control/control_settings.h"

#include <chrono>
#include <cstring>
#include <limits>

#include "platform/special_folders.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/folder_paths.h"

namespace control {

namespace {

// Moves the settings of a control object between the registry store and typed fields, and supplies
// the time and map helpers that go with them. Reading gives each field its stored value or a
// default, while writing is split into groups, so changing one setting does not rewrite the
// others. The two checking functions turn signed client numbers into unsigned fields before a
// caller stores them. The wizard's time stamp is kept as eight bytes, and the default GPI map is
// produced as text by an event map object.
DWORD ReadNumber(const CCLRegMan& store, const WCHAR* name, DWORD def) {
  return store.GetCUParameter(kConfigurationSection, name, def);
}
DWORD ReadPortTimeout(const CCLRegMan& store, const WCHAR* name, DWORD def) {
  const DWORD v = ReadNumber(store, name, def);
  // A stored time-out over the limit is replaced by the default, not by the limit, so the store
  // cannot bring in a value that setPortSettings would refuse.
  return v > kMaxPortTimeoutMs ? def : v;
}
void WriteNumber(const CCLRegMan& store, const WCHAR* name, DWORD value) {
  store.SetCUParameter(kConfigurationSection, name, value);
}

// Follows the system clock, which can be set back, so a later reading may be smaller than an
// earlier one.
class RealWallTime : public WallTime {
 public:
  std::int64_t unixSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::tm localTime() override {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    // Writes into the local struct, so threads do not share the static buffer that plain localtime
    // uses.
    localtime_r(&now, &t);
    return t;
  }
};

}  // namespace

// The fields differ in unit: the port time-outs and antiBurnPeriod are in milliseconds,
// deactivationTime in minutes and antiBurnInterval in days. A value missing from the store takes
// the default given here.
ControlSettings ControlSettings::Read(const CCLRegMan& store) {
  ControlSettings s;
  s.port.responseWaitingTimeout = ReadPortTimeout(store, kRegResponseWaitingTimeout, 1000);
  s.port.readingTimeout = ReadPortTimeout(store, kRegReadingTimeout, 15);
  s.port.maximumReadingTimeout = ReadPortTimeout(store, kRegMaximumReadingTimeout, 1000);
  s.monitoring.activeModeFrequency = ReadNumber(store, kRegActiveModeFrequency, 5000);
  s.monitoring.passiveModeFrequency = ReadNumber(store, kRegPassiveModeFrequency, 15000);
  s.monitoring.deactivationTime = ReadNumber(store, kRegDeactivationTime, 1);
  s.monitoring.notRespondingRequestLimit = ReadNumber(store, kRegNotRespondingRequestLimit, 3);
  s.monitoring.requestInterval4BusyPanel = ReadNumber(store, kRegRequestInterval4BusyPanel, 60);
  s.serverMode = static_cast<LONG>(ReadNumber(store, kRegSourceSwitchingMode, 0));
  s.antiBurnPeriod = ReadNumber(store, kRegAntiBurnFrequency, 0);
  s.antiBurnInterval = ReadNumber(store, kRegAntiBurnInterval, 7);
  return s;
}

void ControlSettings::writePort(const CCLRegMan& store) const {
  WriteNumber(store, kRegResponseWaitingTimeout, port.responseWaitingTimeout);
  WriteNumber(store, kRegReadingTimeout, port.readingTimeout);
  WriteNumber(store, kRegMaximumReadingTimeout, port.maximumReadingTimeout);
}

void ControlSettings::writeMonitoring(const CCLRegMan& store) const {
  WriteNumber(store, kRegActiveModeFrequency, monitoring.activeModeFrequency);
  WriteNumber(store, kRegPassiveModeFrequency, monitoring.passiveModeFrequency);
  WriteNumber(store, kRegDeactivationTime, monitoring.deactivationTime);
  WriteNumber(store, kRegNotRespondingRequestLimit, monitoring.notRespondingRequestLimit);
  WriteNumber(store, kRegRequestInterval4BusyPanel, monitoring.requestInterval4BusyPanel);
}

void ControlSettings::writeServerMode(const CCLRegMan& store) const {
  WriteNumber(store, kRegSourceSwitchingMode, static_cast<DWORD>(serverMode));
}

void ControlSettings::writeAntiBurnPeriod(const CCLRegMan& store) const {
  WriteNumber(store, kRegAntiBurnFrequency, antiBurnPeriod);
}

void ControlSettings::writeAntiBurnInterval(const CCLRegMan& store) const {
  WriteNumber(store, kRegAntiBurnInterval, antiBurnInterval);
}

HRESULT CheckMonitoringSettings(LONG active, LONG passive, LONG deactivation, LONG notRespondingLimit,
                                LONG busyInterval, MonitoringSettings& out) {
  // The two polling frequencies must be at least 1, while the other three numbers may be 0. On
  // refusal out is not touched.
  if (active <= 0 || passive <= 0 || deactivation < 0 || notRespondingLimit < 0 || busyInterval < 0)
    return E_INVALIDARG;
  out.activeModeFrequency = static_cast<DWORD>(active);
  out.passiveModeFrequency = static_cast<DWORD>(passive);
  out.deactivationTime = static_cast<DWORD>(deactivation);
  out.notRespondingRequestLimit = static_cast<DWORD>(notRespondingLimit);
  out.requestInterval4BusyPanel = static_cast<DWORD>(busyInterval);
  return S_OK;
}

HRESULT AntiBurnPeriodOf(LONG minutes, DWORD& periodMs) {
  // The product is tested in 64 bits, since in 32 it could wrap and pass: 71582 minutes give
  // 4294920000 and fit a DWORD, 71583 give 4294980000 and are refused. The sign is tested first
  // because a negative number would turn into a huge unsigned one.
  if (minutes < 0 || std::uint64_t(minutes) * kMsPerMinute > std::numeric_limits<DWORD>::max()) return E_INVALIDARG;
  periodMs = static_cast<DWORD>(minutes) * kMsPerMinute;
  return S_OK;
}

WallTime& real_wall_time() {
  // Made on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that store it.
  static RealWallTime time;
  return time;
}

CComBSTR FormatCreatedText(const std::tm& t) {
  // Numbers are not padded, and tm counts months from 0 and years from 1900: 9:05:03 on 4 March
  // 2010 becomes "9:5:3, 4/3/2010".
  const std::string text = std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" +
                           std::to_string(t.tm_sec) + ", " + std::to_string(t.tm_mday) + "/" +
                           std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_year + 1900);
  return CComBSTR(std::u16string_view(platform::utf8_to_utf16(text)));
}

void WriteAntiBurnWizardComplete(const CCLRegMan& store, std::int64_t seconds) {
  BYTE bytes[8];
  // The low byte goes first whatever the machine's byte order: 0x0102 is stored as 02 01 followed
  // by six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(std::uint64_t(seconds) >> (8 * i));
  store.SetCUParameter(kConfigurationSection, kRegLastAntiBurnWizardComplete, bytes, sizeof bytes);
}

bool ReadAntiBurnWizardComplete(const CCLRegMan& store, std::int64_t& seconds) {
  BYTE bytes[8] = {};
  DWORD size = sizeof bytes;
  // A stored value of any other length counts as missing, and seconds keeps its old content.
  if (store.GetCUParameter(kConfigurationSection, kRegLastAntiBurnWizardComplete, bytes, size) != 0 ||
      size != sizeof bytes)
    return false;
  std::uint64_t v = 0;
  // Runs from the high byte down to undo the writer's order: 01 and then 02 give 0x0102 again.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  seconds = static_cast<std::int64_t>(v);
  return true;
}

HRESULT GpiMapFilePath(const CCLRegMan& store, CString& path) {
  // The common application data folder belongs to the machine, so the map does not depend on the
  // user account.
  return makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, store.GetRegInfo(), u"pdpGpiConfig.xml", path);
}

LONG DefaultGpiEventMapText(CComBSTR& text) {
  // The text comes from a CEventMap itself, so it has the form that loadFromString reads back in
  // loadGpiEventMapFile. The action parameters go in as On, Off and the event parameters in the
  // reverse order.
  CEventMap map;
  map.clearAll();
  map.addAction(u"Turn videowall");
  map.addActionParam(u"On");
  map.addActionParam(u"Off");
  map.addEventParam(u"Off");
  map.addEventParam(u"On");
  return map.saveToString(text);
}

}  // namespace control
