#pragma once
// The logic behind every control object: one configuration's wall model, its
// monitor with the panel command APIs of its ports, the panel commands all
// generations share with their address checks, poll boosts and record
// updates, the cached getters, loading and closing a configuration, and the
// settings kept in the registry (port, monitoring, source switching mode,
// anti-burn, GPI map).
//
// CVQControlImplementation is a template over one panel generation's monitor,
// wall model, panel record and command API; CVQControlImplementation1/2/3
// (control/control_generations.h) derive from its three instances.
//
// Results: 0 done; 1 (S_FALSE) the panel is disabled or not ready and nothing
// was sent; E_INVALIDARG a bad group, index or value (nothing sent);
// E_NOTIMPL an operation the generation does not offer; otherwise what the
// panel command API returned (the record then stays as it was).
//
// Arrays and variants: where the COM method hands out a VARIANT holding a
// SAFEARRAY, the operation fills a std::vector<BYTE> (or a list of strings)
// and the COM layer wraps it (type word VT_ARRAY, one element per value).
//
// Threads: COM calls come on the object's thread; the monitor's threads and
// the workers call the ControlOwner operations.  The wall model lives behind
// one lock that is never held while a frame is sent.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/control_events.h"
#include "control/control_settings.h"
#include "control/monitor_owner.h"
#include "control/pdp_watch.h"
#include "control/workers.h"
#include "platform/bstr.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/sync.h"
#include "platform/wintypes.h"
#include "vcore/eventmap.h"
#include "vcore/regman.h"
#include "wallmodel/firmware_version.h"

namespace control {

// Panel index that addresses every panel of a group.
constexpr LONG kAllPanels = 254;
// The longest GPI event map text a client may send (characters): some
// thousand pins and rules, far more than a wall has.
constexpr UINT kMaxGpiEventMapChars = 1u << 20;

// sourceMask bits beyond the six source bits.
constexpr WORD kMaskSources = 0x003F;
constexpr WORD kMaskTracking = 0x0100;
constexpr WORD kMaskFirmware = 0x0200;
constexpr WORD kMaskSerialNumber = 0x0400;
constexpr WORD kMaskPanelStatus = 0x0800;

// Command ranges (code indexes).
constexpr LONG kFirstSource = 24, kLastSource = 29;
constexpr LONG kSourcePc = 25;

// Values of the firmware version as getFirmWareVersion hands them out, in
// the form of wallmodel/firmware_version.h (the year low byte first).  The
// record keeps them in aux32 (major << 24 | minor << 16 | year) and aux16
// (month << 8 | day).
constexpr int kFirmwareValues = int(wallmodel::kFirmwareVersionBytes);

// What the object is made with.  `store` (required) is the service's
// registry store; `clock` paces the monitor, the workers and the pauses
// between commands; `wallTime` dates the object and the anti-burn wizard runs.
template <class Watch>
struct ControlEnvironment {
  const CCLRegMan* store = nullptr;
  platform::Clock* clock = &platform::real_clock();
  WallTime* wallTime = &real_wall_time();
  // Makes the API of a port; empty: the generation's real port.
  typename Watch::ApiFactory apiFactory;
};

template <class Watch, class Model, class Record, class Api>
class CVQControlImplementation : public ControlOwner<Model> {
 public:
  using Environment = ControlEnvironment<Watch>;
  using WatchType = Watch;
  using ModelType = Model;
  using RecordType = Record;
  using ApiType = Api;

  // Reads the settings, dates the object, creates the watch mutex and loads
  // the GPI map file.  `events` (may be null) hears the events raised here.
  CVQControlImplementation(const Environment& env, ControlEvents* events, int generation);
  ~CVQControlImplementation() override;
  CVQControlImplementation(const CVQControlImplementation&) = delete;
  CVQControlImplementation& operator=(const CVQControlImplementation&) = delete;

  // ---- configuration ----
  // Stops the monitor, reads the text into the model, marks every panel
  // unknown and starts a new monitor.  A text the model rejects gives the
  // model's error: the monitor is stopped and the model keeps the previous
  // configuration.  A monitor that cannot start gives E_FAIL, with the
  // previous configuration back in the model and no monitor.
  HRESULT loadConfiguration(std::u16string_view configStr);
  HRESULT saveConfiguration(CComBSTR& configStr);
  virtual HRESULT stopMonitoring();
  HRESULT closeConfiguration() { return stopMonitoring(); }
  HRESULT getMapSize(LONG* width, LONG* height);
  HRESULT getConfigInfo(CComBSTR& name, CComBSTR& descr, CComBSTR& date);
  HRESULT setID(LONG id);
  HRESULT getID(LONG* id);
  HRESULT setTitle(const CComBSTR& title);
  HRESULT getTitle(CComBSTR& title);

  // ---- panel commands ----
  // No such group or panel: E_INVALIDARG; a disabled panel: 1, nothing sent;
  // else the power command (on when state != 0) to a panel in any state.  The
  // record is not changed: the new state comes through setState.
  HRESULT setPower(LONG group, LONG index, LONG state) override;
  virtual HRESULT Reset(LONG group, LONG index);
  virtual HRESULT TrackingAuto(LONG group, LONG index);
  virtual HRESULT TestPattern(LONG group, LONG index, LONG command);
  virtual HRESULT setMode(LONG group, LONG index, LONG command);
  virtual HRESULT setFactoryMode(LONG group, LONG index, LONG command);
  virtual HRESULT setMultiScale(LONG group, LONG index, BYTE width, BYTE height, BYTE position, BYTE msgroup,
                                LONG source);
  // The picture settings (code ranges 30-34, 35-44, 45-50, 51-55, 56-65,
  // 66-73); the value is kept in the picture block of the current source.
  HRESULT setPictureControlGraphicsUserMode(LONG group, LONG index, LONG command, BYTE data) {
    return setPictureValue(group, index, command, data, 30, 34);
  }
  HRESULT setPictureControlGraphicsWhiteBalance(LONG group, LONG index, LONG command, BYTE data) {
    return setPictureValue(group, index, command, data, 35, 44);
  }
  HRESULT setPictureControlGraphicsRGBYUV(LONG group, LONG index, LONG command, BYTE data) {
    return setPictureValue(group, index, command, data, 45, 50);
  }
  HRESULT setPictureControlVideoUserMode(LONG group, LONG index, LONG command, BYTE data) {
    return setPictureValue(group, index, command, data, 51, 55);
  }
  HRESULT setPictureControlVideoWhiteBalance(LONG group, LONG index, LONG command, BYTE data) {
    return setPictureValue(group, index, command, data, 56, 65);
  }
  HRESULT setPictureControlVideoComponentCompositeData(LONG group, LONG index, LONG command, BYTE data) {
    return setPictureValue(group, index, command, data, 66, 73);
  }
  // `data` is a signed byte (-128..127; anything else is refused).
  HRESULT setTrackingManual(LONG group, LONG index, LONG command, LONG data);
  HRESULT setTrackingManualAndRaise(LONG group, LONG index, LONG command, LONG data) override;
  HRESULT resendSettings(LONG group, LONG index) { return applySettings(group, index); }
  // Re-sends a panel's stored settings (the generations decide how).
  virtual HRESULT applySettings(LONG group, LONG index);

  // ---- getters ----
  // Into the record only (the monitor's anti-burn shift uses it).
  HRESULT getTrackingManual(LONG group, LONG index) override;
  // The four tracking bytes (signed values as bytes).
  HRESULT getTrackingManual(LONG group, LONG index, std::vector<BYTE>& tm);
  virtual HRESULT getFirmWareVersion(LONG group, LONG index, std::vector<BYTE>& fw);
  // The 29 picture values of the current source.
  HRESULT getTotalData(LONG group, LONG index, std::vector<BYTE>& td);
  HRESULT getPanelInfo(LONG group, LONG index, LONG* mode, LONG* source, LONG* powered, LONG* pattern);
  HRESULT getState(LONG group, LONG index, LONG* nState) override;
  HRESULT isPanelEnable(LONG group, LONG index) override;
  // The record blob of the panel.
  HRESULT getPanel(LONG group, LONG index, std::vector<BYTE>& panelInfo);

  // ---- state ----
  // Runs the request through the panel state table; `code` (set to 0 first)
  // gets the result code whose event the caller raises.
  virtual HRESULT setState(LONG group, LONG index, LONG state, LONG* code);
  // The same, raising the event itself (the monitor's and workers' road).
  HRESULT setState(LONG group, LONG index, LONG state) override;
  // A port cannot be opened: raises onOpenPortFail.
  HRESULT failOpenPort(const CString& port) override;

  // ---- settings ----
  // Appends the port names of the system that begin with "COM" (any case)
  // and are longer than three characters.
  virtual HRESULT queryComPortList(std::vector<CComBSTR>& ports);
  // A new list of those names.
  HRESULT queryComPorts(std::vector<CComBSTR>& ports);
  // Milliseconds; negative values are refused.
  HRESULT setPortSettings(LONG responseWaitingTimeout, LONG readingTimeout, LONG maximumReadingTimeout);
  HRESULT getPortSettings(LONG* responseWaitingTimeout, LONG* readingTimeout, LONG* maximumReadingTimeout);
  HRESULT setMonitoringSettings(LONG activeModeFrequency, LONG passiveModeFrequency, LONG deactivationTime,
                                LONG notRespondingRequestLimit, LONG requestInterval4BusyPanel);
  HRESULT getMonitoringSettings(LONG* activeModeFrequency, LONG* passiveModeFrequency, LONG* deactivationTime,
                                LONG* notRespondingRequestLimit, LONG* requestInterval4BusyPanel);
  HRESULT setServerMode(LONG mode);
  HRESULT getServerMode(LONG* mode);
  HRESULT setAntiBurnEnable(LONG nFrequency);
  HRESULT getAntiBurnEnable(LONG* nFrequency);
  // Days; a negative count is refused.
  HRESULT setAntiBurnInterval(LONG nInterval);
  HRESULT getAntiBurnInterval(LONG* nInterval);
  HRESULT setAntiBurnWizComplete();
  HRESULT isAntiBurnWizNeeded(LONG* isNeeded);
  HRESULT getGpiEventMap(CComBSTR& configStr, CComBSTR& defaultEventMap);
  // Text longer than kMaxGpiEventMapChars gives E_INVALIDARG.
  HRESULT setGpiEventMap(const CComBSTR& configStr);
  HRESULT loadGpiEventMapFile();
  HRESULT saveGpiEventMapFile();
  HRESULT defaultGpiEventMap(CComBSTR& text);

  // ---- the owner side ----
  void withModel(const std::function<void(Model&)>& fn) override;
  HRESULT pollBoost(LONG group, LONG index, LONG ms) override;
  // The monitor (null while no configuration is loaded) and its group count.
  std::shared_ptr<Watch> monitor() const;
  LONG groupCount() const;
  const std::u16string& watchMutexName() const { return watchMutexName_; }

 protected:
  // E_INVALIDARG for a group outside the monitor's groups; S_OK for index
  // 254; for a panel that exists S_OK when it is enabled and on or busy,
  // else 1; E_INVALIDARG for no such panel.
  HRESULT checkPanelAddress(LONG group, LONG index);
  // The API of a checked group (null after a stop).
  std::shared_ptr<Api> groupApi(LONG group) const;
  // Runs `fn` on the panel's record, or for index 254 on every record of
  // the group, with the model's lock held.
  void updateRecords(LONG group, LONG index, const std::function<void(Record&)>& fn);
  // Runs `fn` on the panel's record with the model's lock held; false when
  // there is none.
  bool withRecord(LONG group, LONG index, const std::function<void(Record&)>& fn);

  // The steps every setter shares: the address check, the value check
  // (`valueOk`), the poll boost, the send and on success the record update.
  // A code index without a code in the generation's table still goes out,
  // with four zero bytes as its code.
  HRESULT runSetter(LONG group, LONG index, bool valueOk, LONG boostMs, const std::function<LONG(Api&, BYTE)>& send,
                    const std::function<void(Record&)>& update);
  // The cached read of a getter: index 254 refused, the address check, then
  // when `bit` is clear in the record the boost and `read` (which fills the
  // record through `store` on success) and the bit set.
  HRESULT cachedRead(LONG group, LONG index, WORD bit, LONG boostMs, const std::function<LONG(Api&, BYTE)>& read);
  // The read steps of cachedRead after the checks: 0 when the bit was set
  // or the read went through (the bit is then set), else the read's result.
  LONG readUnlessCached(LONG group, LONG index, WORD bit, LONG boostMs, const std::function<LONG(Api&, BYTE)>& read,
                        bool framed = true);
  // Runs a read of the panel; generation 3 switches the transmitter on and
  // off around it.
  virtual LONG framedRead(Api& api, BYTE index, const std::function<LONG(Api&, BYTE)>& read) {
    return read(api, index);
  }
  // A reader `fn(api, group, index)` as cachedRead and readUnlessCached
  // take it.
  template <class Self, class Owner>
  static std::function<LONG(Api&, BYTE)> readerOf(Self* self, LONG (Owner::*fn)(Api&, LONG, BYTE), LONG group) {
    return [self, fn, group](Api& api, BYTE index) { return (self->*fn)(api, group, index); };
  }
  // Readers of the three cached values, each storing into the record.
  LONG readTracking(Api& api, LONG group, BYTE index);
  LONG readFirmware(Api& api, LONG group, BYTE index);
  LONG readStatusBlock(Api& api, LONG group, BYTE index);
  // The picture setters: range check, send, store in the block of the
  // current source (refused when the panel's source has no block).
  HRESULT setPictureValue(LONG group, LONG index, LONG command, BYTE data, LONG first, LONG last);
  // Clears sourceMask bits of the panel (or group) with the model's lock.
  void clearMaskBits(LONG group, LONG index, WORD bits);

  const CCLRegMan& store() const { return *store_; }
  platform::Clock& clock() const { return *clock_; }
  ControlEvents* events() const { return events_; }
  LONG serverModeNow() const { return serverMode_.load(); }

  WorkerThreads workers_;

 private:
  // Stops and drops the monitor; the model stays.
  void stopMonitor();

  const CCLRegMan* store_;
  platform::Clock* clock_;
  WallTime* wallTime_;
  typename Watch::ApiFactory apiFactory_;
  ControlEvents* events_;
  const int generation_;

  CComBSTR title_{u"Untitled"};
  mutable std::mutex modelLock_;
  Model model_;
  mutable std::mutex monitorLock_;
  std::shared_ptr<Watch> monitor_;
  std::u16string watchMutexName_;
  std::shared_ptr<platform::Mutex> watchMutex_;
  ControlSettings settings_;
  std::atomic<LONG> serverMode_{0};
  std::atomic<LONG> configId_{0};  // read without the configuration's lock
  CComBSTR createdText_;
  CEventMap gpiMap_;
};

}  // namespace control
