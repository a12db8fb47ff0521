#pragma once
// The settings a control object keeps in the current user's section
// "Configuration" of the service's registry store (value names spelled as the
// service has always stored them), the checks a new value has to pass, the
// GPI map file and its default map, and the wall-clock time the object reads.
#include <cstdint>
#include <ctime>
#include <string>

#include "control/pdp_watch.h"
#include "platform/bstr.h"
#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "vcore/eventmap.h"
#include "vcore/regman.h"

namespace control {

constexpr const WCHAR* kConfigurationSection = u"Configuration";

// Value names.
constexpr const WCHAR* kRegResponseWaitingTimeout = u"Responce Waiting Timeout";
constexpr const WCHAR* kRegReadingTimeout = u"Reading Timeout";
constexpr const WCHAR* kRegMaximumReadingTimeout = u"Maximum Reading Timeout";
constexpr const WCHAR* kRegActiveModeFrequency = u"Active Mode Frequency";
constexpr const WCHAR* kRegPassiveModeFrequency = u"Passive Mode Frequency";
constexpr const WCHAR* kRegDeactivationTime = u"Deactivation Time";
constexpr const WCHAR* kRegNotRespondingRequestLimit = u"Not Responding Request Limit";
constexpr const WCHAR* kRegRequestInterval4BusyPanel = u"Request Interval 4 Busy Panel";
constexpr const WCHAR* kRegSourceSwitchingMode = u"Source switching mode";
constexpr const WCHAR* kRegAntiBurnFrequency = u"AntiBurn Frequency";
constexpr const WCHAR* kRegAntiBurnInterval = u"AntiBurn Interval";
constexpr const WCHAR* kRegLastAntiBurnWizardComplete = u"Last AntiBurn Wizard Complete";
constexpr const WCHAR* kRegLogging = u"Loggin";

constexpr DWORD kMsPerMinute = 60000;

// The longest port time-out (each of the three) and pause between commands
// that the service takes: 10 s.  A command on a dead port, and with it the
// stop of a monitor, then never waits longer than a few such spans.
// setPortSettings refuses more with E_INVALIDARG; a larger stored value is
// read as the default (and left in the store as it is).
constexpr DWORD kMaxPortTimeoutMs = 10000;
constexpr std::uint64_t kSecondsPerDay = 86400;

// Everything the object reads at construction (defaults where a value is
// missing) and writes back from its setters.
struct ControlSettings {
  PortSettings port;
  MonitoringSettings monitoring;
  LONG serverMode = 0;
  DWORD antiBurnPeriod = 0;    // ms; 0 = anti-burn off
  DWORD antiBurnInterval = 7;  // days between anti-burn wizard runs

  static ControlSettings Read(const CCLRegMan& store);
  void writePort(const CCLRegMan& store) const;
  void writeMonitoring(const CCLRegMan& store) const;
  void writeServerMode(const CCLRegMan& store) const;
  void writeAntiBurnPeriod(const CCLRegMan& store) const;
  void writeAntiBurnInterval(const CCLRegMan& store) const;
};

// Monitoring values from a client: E_INVALIDARG for a period of 0 or less or
// any negative value, else S_OK with `out` filled.
HRESULT CheckMonitoringSettings(LONG active, LONG passive, LONG deactivation, LONG notRespondingLimit,
                                LONG busyInterval, MonitoringSettings& out);
// Anti-burn minutes to a period in ms: E_INVALIDARG for negative minutes or
// a period beyond 32 bits.
HRESULT AntiBurnPeriodOf(LONG minutes, DWORD& periodMs);

// The wall-clock time: seconds since 1 January 1970 (UTC) and the local
// calendar time.  Tests put a fixed one in place.
class WallTime {
 public:
  virtual ~WallTime() = default;
  virtual std::int64_t unixSeconds() = 0;
  virtual std::tm localTime() = 0;
};
WallTime& real_wall_time();

// "h:m:s, d/M/yyyy" without zero padding (9:5:7, 3/11/2008).
CComBSTR FormatCreatedText(const std::tm& t);

// The last anti-burn wizard run: written as 8 bytes of seconds since 1970
// (UTC, little-endian); Read is false when the value is missing or not 8 bytes.
void WriteAntiBurnWizardComplete(const CCLRegMan& store, std::int64_t seconds);
bool ReadAntiBurnWizardComplete(const CCLRegMan& store, std::int64_t& seconds);

// The GPI map file: <common application data>\<company\product\version\component>\pdpGpiConfig.xml;
// the folders are made on the way.
HRESULT GpiMapFilePath(const CCLRegMan& store, CString& path);
// The map a configuration starts from when the file is missing or unreadable:
// action "Turn videowall", action parameters "On", "Off", event parameters
// "Off", "On".
LONG DefaultGpiEventMapText(CComBSTR& text);

}  // namespace control
