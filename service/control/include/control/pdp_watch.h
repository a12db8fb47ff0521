#pragma once
// Panel monitoring: VQPdpWatch1/2/3 poll the panels of a loaded configuration
// and report what they learn to the control object through setState.
//
// A monitor owns one panel command API per serial port of the configuration;
// the position of a port's API is the group number of every panel address on
// that port.  start() builds the groups and creates the APIs before it
// returns, then starts the watch thread, which runs one notify thread per
// group.  Each notify thread polls the panels of its group in turn every
// period (active or passive rate) and calls setState on the control object.
// The watch thread keeps the deactivation countdown that ends active polling
// and drives the anti-burn shift of the panels' manual tracking.
//
// The threads count time in 50 ms steps but sleep over the steps until their
// next round is due; a change of mode or period (pollBoost, setActiveMode,
// setMonitoringSettings, the end of the countdown) wakes them to look again.
// Every sleep and timed wait goes through the monitor's Clock, and every
// thread waits on the monitor's stop event, so stop() returns as soon as the
// threads have finished their current step; it joins them all.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/monitor_owner.h"
#include "panelio/pdp_api.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/sync.h"
#include "platform/wintypes.h"
#include "vcore/regman.h"
#include "wallmodel/panels_info.h"

namespace control {

// How often and how patiently panels are polled.
struct MonitoringSettings {
  DWORD activeModeFrequency = 5000;     // ms between rounds in active mode
  DWORD passiveModeFrequency = 15000;   // ms between rounds in passive mode
  DWORD deactivationTime = 1;           // minutes of active mode after a command
  DWORD notRespondingRequestLimit = 3;  // failed polls in a row before a panel is busy
  DWORD requestInterval4BusyPanel = 60; // seconds between polls of a busy panel
};

// The port settings every API of the monitor is made with.
struct PortSettings {
  DWORD responseWaitingTimeout = 1000;
  DWORD readingTimeout = 15;
  DWORD maximumReadingTimeout = 1000;
};

// One panel of a group.
struct WatchEntry {
  BYTE index = 0;      // the panel's address on its port
  BYTE failCount = 0;  // failed polls in a row
  LONG pollDelay = 0;  // ms to wait before the panel is polled again
};

// The position of the anti-burn shift: it walks the edge of the square from
// (-shiftLimit, -shiftLimit) to (shiftLimit, shiftLimit), one step per shift.
struct AntiBurnWalk {
  LONG shiftX = 0, shiftY = 0;
  LONG stepX = 1, stepY = -1;
  LONG shiftLimit = 3;
  // Chooses the step by the corner reached, then moves one step.
  void advance();
};

// What a monitor needs to create the API of one port.
struct ApiSpec {
  CString portName;
  LONG creatorNumber = 0;  // grid row of the first panel found on the port
  PortSettings port;
  LONG configId = 0;
  DWORD delayBetweenCommands = 50;  // generation 3
  std::function<void(const CString&)> onPortFailure;
  platform::Clock* clock = nullptr;  // the port's timed waits; null: real time
};

enum class PollOutcome { Answered, ReportedOff, Failed };

// The generations: model, API, how a panel is polled, what a notify thread
// sends before it starts polling, and how the API of a real port is made.
struct WatchGeneration1 {
  using Model = _PanelsInfo1;
  using Api = panelio::VXPdpApi1;
  static constexpr int kGeneration = 1;
  // Firmware query; answered when it returned 0 with a non-zero year field.
  static PollOutcome poll(Api& api, BYTE index);
  static void beforePolling(Api&, const std::vector<BYTE>&) {}
  static std::shared_ptr<Api> createApi(const ApiSpec& spec);
};

struct WatchGeneration2 {
  using Model = _PanelsInfo2;
  using Api = panelio::VXPdpApi2;
  static constexpr int kGeneration = 2;
  // Panel-status query; first byte 1 on, 0 standby, anything else failed.
  static PollOutcome poll(Api& api, BYTE index);
  static void beforePolling(Api&, const std::vector<BYTE>&) {}
  static std::shared_ptr<Api> createApi(const ApiSpec& spec);
};

struct WatchGeneration3 {
  using Model = _PanelsInfo3;
  using Api = panelio::VXPdpApi3;
  static constexpr int kGeneration = 3;
  // Transmitter on, status-block query, transmitter off; answered when the
  // transmitter-off send went through and the status answer had at least 22
  // bytes.
  static PollOutcome poll(Api& api, BYTE index);
  // Switches the transmitter of every panel of the group off.
  static void beforePolling(Api& api, const std::vector<BYTE>& indexes);
  static std::shared_ptr<Api> createApi(const ApiSpec& spec);
};

// Sends the plain command at `codeIndex` (header, address and code, no lead).
LONG SendPlainCode(panelio::VXPdpApi& api, BYTE index, LONG codeIndex, LONG mode);

// "Delay beetween commands" of the section "Configuration" (default 50),
// written back at once.
DWORD ReadDelayBetweenCommands(const CCLRegMan& store);

template <class Gen>
class VQPdpWatch {
 public:
  using Model = typename Gen::Model;
  using Record = typename Model::Record;
  using Api = typename Gen::Api;
  using Owner = ControlOwner<Model>;
  using ApiFactory = std::function<std::shared_ptr<Api>(const ApiSpec&)>;

  // `factory` makes the API of a port; empty: the generation's real port.
  explicit VQPdpWatch(platform::Clock& clock = platform::real_clock(), ApiFactory factory = {});
  virtual ~VQPdpWatch();  // stop()
  VQPdpWatch(const VQPdpWatch&) = delete;
  VQPdpWatch& operator=(const VQPdpWatch&) = delete;

  // Builds the groups from the owner's model (every record's state becomes
  // 4, unknown), creates one API per distinct port name (exact comparison)
  // and starts the watch thread.  0 on success; 1 when the monitor has run
  // before or runs, when `mutexName` is empty, or when an API or the thread
  // cannot be made (nothing then runs).  The owner must outlive the
  // monitor's threads: it calls stop() before it goes.
  virtual LONG start(const std::u16string& mutexName, const PortSettings& port, LONG configId, Owner& owner);
  // Clears the run flag, wakes every thread and joins them; the watch thread
  // first waits up to 10000 ms for running apply-settings workers, then lets
  // go of the APIs.  Idempotent.  Not to be called from the monitor's threads
  // nor with the model's lock held (the threads take it).
  void stop();
  bool running() const;
  // Set by the watch thread as its last act.
  platform::Event& stoppedEvent();
  // Set by the watch thread once it has started the notify threads and
  // begins to watch.
  platform::Event& watchingEvent();

  // A command works on the panel: active mode, countdown restarted, and `ms`
  // added to the next-poll delay of the first entry of the group with that
  // index.  E_INVALIDARG for a group outside the list.
  HRESULT pollBoost(LONG group, LONG index, LONG ms);

  void setMonitoringSettings(const MonitoringSettings& s);
  MonitoringSettings monitoringSettings() const;
  void setActiveMode(bool on);
  bool activeMode() const;
  void setDeactivationCountdown(LONG ms);
  LONG deactivationCountdown() const;
  // Anti-burn switch and period (ms); may change while the monitor runs.
  void setAntiBurn(bool on, DWORD periodMs);
  bool antiBurnOn() const;
  DWORD antiBurnPeriod() const;
  // Given to every generation-3 API that start() creates.
  void setDelayBetweenCommands(DWORD ms);
  DWORD delayBetweenCommands() const;

  // Groups: fixed once start() returned.
  LONG groupCount() const;
  // The API of a group; null for a group outside the list or after stop.
  std::shared_ptr<Api> groupApi(LONG group) const;
  // Clear while an apply-settings worker works on the group; null for a
  // group outside the list.
  std::shared_ptr<platform::Event> applyIdleEvent(LONG group) const;
  // A copy of a group's panel entries.
  std::vector<WatchEntry> groupEntries(LONG group) const;
  // The anti-burn position (a copy).
  AntiBurnWalk antiBurnWalk() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread watchThread_;
};

using VQPdpWatch1 = VQPdpWatch<WatchGeneration1>;
using VQPdpWatch2 = VQPdpWatch<WatchGeneration2>;

// Generation 3 reads its delay between commands from the registry store.
class VQPdpWatch3 : public VQPdpWatch<WatchGeneration3> {
 public:
  explicit VQPdpWatch3(platform::Clock& clock = platform::real_clock(), ApiFactory factory = {})
      : VQPdpWatch(clock, std::move(factory)) {}
  VQPdpWatch3(const CCLRegMan& store, platform::Clock& clock = platform::real_clock(), ApiFactory factory = {})
      : VQPdpWatch(clock, std::move(factory)) {
    setDelayBetweenCommands(ReadDelayBetweenCommands(store));
  }
};

extern template class VQPdpWatch<WatchGeneration1>;
extern template class VQPdpWatch<WatchGeneration2>;
extern template class VQPdpWatch<WatchGeneration3>;

}  // namespace control
