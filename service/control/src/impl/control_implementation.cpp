// The control implementation template: what every panel generation shares.
#include "control/control_implementation.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "control/panel_state.h"
#include "panelio/pdp_api.h"
#include "platform/serial.h"
#include "platform/winerror.h"
#include "wallmodel/panel_info.h"

namespace control {

namespace {

// Runs the panel commands, queries and settings of one control object over three pieces of shared
// state: the configuration model, the running monitor and the registry-backed settings. A typical
// command checks the address in the model, asks the monitor for a poll boost, sends through the
// group's API object and, after a result of 0, updates the record. Slow reads are answered from
// the record when its sourceMask has the matching bit, and go to the panel otherwise.
// loadConfiguration has to succeed first, because without a monitor the group count is 0 and
// commands are refused. The model and the monitor pointer have separate locks, and setters and
// cached reads call the panel with neither held.
constexpr DWORD kStopWaitMs = 15000;

// Boosts (ms) of the shared commands.
constexpr LONG kBoostReset = 2000;
constexpr LONG kBoostTrackingAuto = 6000;
constexpr LONG kBoostShort = 500;
constexpr LONG kBoostFactoryMode = 1000;
constexpr LONG kBoostMultiScale = 1500;
constexpr LONG kBoostPower = 6000;
constexpr LONG kBoostRead = 1500;

// The active time after a command, ms (cut to 32 bits).
LONG DeactivationCountdownOf(const MonitoringSettings& s) {
  // The product is formed in 64 bits because minutes turned into milliseconds can pass the range
  // of a LONG: 35791 minutes give 2147460000 and fit, 35792 give 2147520000 and are cut to
  // 2147483647.
  return static_cast<LONG>(std::min<std::uint64_t>(std::uint64_t(s.deactivationTime) * kMsPerMinute, INT32_MAX));
}

bool InRange(LONG v, LONG first, LONG last) { return v >= first && v <= last; }

// Milliseconds since the process started.
DWORD ProcessClockMs() {
  // The start point is set by the first call, which therefore returns about 0; later calls count
  // from there. The cut to a DWORD makes the value wrap after about 49.7 days.
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The address tells live objects of one process apart, and the clock value helps when a later
// object gets the same address. Prefix, pointer and number stay below 64 characters, and the text
// is plain ASCII, so widening it character by character is enough.
std::u16string WatchMutexNameOf(const void* object) {
  char text[64];
  std::snprintf(text, sizeof text, "Watching Dog Mutex %p%u", object, ProcessClockMs());
  std::u16string name;
  for (const char* p = text; *p; ++p) name += static_cast<char16_t>(*p);
  return name;
}

// Maps a source to the sourceMask bit of its picture block: block 3 gives 1 << 3 = 8. A source
// without a block gives 0, which readUnlessCached takes as "not cacheable".
WORD SourceBit(LONG source) {
  const int block = DA_CMD_NameTable::SourceIndex(source);
  return block >= 0 ? static_cast<WORD>(1u << block) : 0;
}

// The monitor of a generation; generation 3 takes its command delay from the
// registry store.
template <class Watch>
std::shared_ptr<Watch> MakeMonitor(const CCLRegMan& store, platform::Clock& clock,
                                   const typename Watch::ApiFactory& factory) {
  // The branch is chosen at compile time, so a Watch class needs just one of the two constructors;
  // with a plain if, the call that does not fit would fail to compile.
  if constexpr (std::is_constructible_v<Watch, const CCLRegMan&, platform::Clock&, typename Watch::ApiFactory>)
    return std::make_shared<Watch>(store, clock, factory);
  else
    return std::make_shared<Watch>(clock, factory);
}

}  // namespace

// Group and index are cut to their low 16 bits before they reach the listener, so an index of -1
// arrives as 65535. A code without a case raises no event.
void RaiseStateEvent(ControlEvents& events, LONG group, LONG index, LONG code) {
  const LONG g = group & 0xFFFF, i = index & 0xFFFF;
  switch (code) {
    case kResultOff: events.onSetPower(g, i, 0); break;
    case kResultOn: events.onSetPower(g, i, 1); break;
    case kResultInit: events.onInit(g, i); break;
    case kResultUnknown: events.onPanelUncknown(g, i); break;
    case kResultBusy: events.onPanelBusy(g, i); break;
    default: break;
  }
}

// Shorthands for the template header and class name of the member definitions below; they are
// undefined again before the instantiations.
#define CVQ_TEMPLATE template <class Watch, class Model, class Record, class Api>
#define CVQ CVQControlImplementation<Watch, Model, Record, Api>

// Clock, store and wall-time source are dereferenced here and must be set, while events may be
// null because its users test it. No monitor is made yet: that is left to loadConfiguration.
CVQ_TEMPLATE
CVQ::CVQControlImplementation(const Environment& env, ControlEvents* events, int generation)
    : workers_(*env.clock),
      store_(env.store),
      clock_(env.clock),
      wallTime_(env.wallTime),
      apiFactory_(env.apiFactory),
      events_(events),
      generation_(generation) {
  watchMutexName_ = WatchMutexNameOf(this);
  // The mutex is created under the same name that loadConfiguration later passes to the monitor's
  // start.
  watchMutex_ = platform::CreateMutex(false, watchMutexName_);
  settings_ = ControlSettings::Read(*store_);
  serverMode_ = settings_.serverMode;
  createdText_ = FormatCreatedText(wallTime_->localTime());
  // The result is not needed: when no map file can be loaded, the call falls back to the default
  // map, so construction goes on either way.
  loadGpiEventMapFile();
}

CVQ_TEMPLATE
CVQ::~CVQControlImplementation() {
  // The workers go first, while the monitor and the model are still there, so that work in
  // progress does not run into a cleared object.
  workers_.stopAll();
  stopMonitoring();
}

// ---- configuration ----

CVQ_TEMPLATE
HRESULT CVQ::loadConfiguration(std::u16string_view configStr) {
  // The text is read aside first: a text the model rejects leaves the
  // configuration as it was (without its monitor).
  Model loaded;
  HRESULT hr = loaded.LoadXml(configStr);
  if (hr != S_OK) {
    // The old model stays readable after a rejected text, but with its monitor gone, commands
    // return E_INVALIDARG until a later load succeeds.
    stopMonitor();
    return hr;
  }
  // A state in the text says nothing about the panel now. With the state unknown,
  // checkPanelAddress answers S_FALSE for the panel until it is recorded as on or busy.
  for (DWORD r = 0; r < loaded.GetRows(); ++r)
    for (DWORD c = 0; c < loaded.GetCols(); ++c) loaded.GetPanel(r, c)->state = kStateUnknown;
  // The old monitor has to be down before the model is exchanged, or its threads could apply
  // results meant for the old layout to records of the new one.
  stopMonitor();
  Model previous;
  // The previous model is kept aside so that a failing start can put it back. Moving instead of
  // copying keeps the time under the lock short.
  withModel([&](Model& m) {
    previous = std::move(m);
    m = std::move(loaded);
  });

  std::shared_ptr<Watch> monitor = MakeMonitor<Watch>(*store_, *clock_, apiFactory_);
  // The options are handed over before start, so the monitor's threads never run with values other
  // than the current settings.
  monitor->setMonitoringSettings(settings_.monitoring);
  monitor->setDeactivationCountdown(DeactivationCountdownOf(settings_.monitoring));
  monitor->setActiveMode(true);
  monitor->setAntiBurn(settings_.antiBurnPeriod != 0, settings_.antiBurnPeriod);
  // The new model is already in place here, since the monitor is given this object as its owner.
  // monitor_ is still null meanwhile, so commands from other threads are refused until the start
  // has succeeded.
  if (monitor->start(watchMutexName_, settings_.port, configId_, *this) != 0) {
    // This restores the configuration but not its monitor, which was stopped above and is not
    // started again.
    withModel([&](Model& m) { m = std::move(previous); });
    return E_FAIL;
  }
  // Published after a successful start, so monitor() does not hand out one that failed to start.
  std::lock_guard<std::mutex> l(monitorLock_);
  monitor_ = std::move(monitor);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::saveConfiguration(CComBSTR& configStr) {
  withModel([&](Model& m) { m.WriteMapXml(&configStr); });
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::stopMonitoring() {
  // The order matters: once the monitor's threads have ended, none of them can look for a record
  // in the model while it is being emptied.
  stopMonitor();
  withModel([](Model& m) { m.Clear(); });
  return S_OK;
}

CVQ_TEMPLATE
void CVQ::stopMonitor() {
  // The pointer is taken out under the lock but stopped outside it. stop() joins threads, and one
  // of them calling monitor() would otherwise wait for a lock that is held until that thread ends.
  // A second caller finds null and returns at once.
  std::shared_ptr<Watch> monitor;
  {
    std::lock_guard<std::mutex> l(monitorLock_);
    monitor.swap(monitor_);
  }
  // stop() joins the monitor's threads; the wait only bounds a stop that
  // some other holder of the monitor has begun.
  if (monitor) {
    monitor->stop();
    platform::WaitForSingleObject(monitor->stoppedEvent(), kStopWaitMs, *clock_);
  }
}

CVQ_TEMPLATE
HRESULT CVQ::getMapSize(LONG* width, LONG* height) {
  withModel([&](Model& m) {
    *width = static_cast<LONG>(m.GetRows());
    *height = static_cast<LONG>(m.GetCols());
  });
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getConfigInfo(CComBSTR& name, CComBSTR& descr, CComBSTR& date) {
  withModel([&](Model& m) {
    name = m.name;
    descr = m.description;
  });
  // The date is the creation time of this object, formatted once in the constructor; it does not
  // come from the configuration text.
  date = createdText_;
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setID(LONG id) {
  // The next loadConfiguration passes this number to the monitor's start.
  configId_ = id;
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getID(LONG* id) {
  *id = configId_;
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setTitle(const CComBSTR& title) {
  title_ = title;
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getTitle(CComBSTR& title) {
  title = title_;
  return S_OK;
}

// ---- owner side and helpers ----

CVQ_TEMPLATE
void CVQ::withModel(const std::function<void(Model&)>& fn) {
  // fn runs with modelLock_ held. The mutex is not recursive, so fn must not call withModel,
  // withRecord or updateRecords again, and should stay short: panel traffic belongs outside.
  std::lock_guard<std::mutex> l(modelLock_);
  fn(model_);
}

CVQ_TEMPLATE
std::shared_ptr<Watch> CVQ::monitor() const {
  // Returns a counted copy, which keeps the monitor alive for the caller even when stopMonitor
  // takes it out of monitor_ a moment later.
  std::lock_guard<std::mutex> l(monitorLock_);
  return monitor_;
}

CVQ_TEMPLATE
LONG CVQ::groupCount() const {
  // Without a monitor the count is 0, so the range test on the group refuses each group number.
  auto m = monitor();
  return m ? m->groupCount() : 0;
}

CVQ_TEMPLATE
HRESULT CVQ::pollBoost(LONG group, LONG index, LONG ms) {
  // The callers in this class ignore the result; they notice a vanished monitor through the null
  // pointer from groupApi instead.
  auto m = monitor();
  return m ? m->pollBoost(group, index, ms) : E_INVALIDARG;
}

CVQ_TEMPLATE
std::shared_ptr<Api> CVQ::groupApi(LONG group) const {
  auto m = monitor();
  return m ? m->groupApi(group) : nullptr;
}

CVQ_TEMPLATE
HRESULT CVQ::checkPanelAddress(LONG group, LONG index) {
  // Gives three answers: S_OK for a panel ready for commands, S_FALSE for a known panel that is
  // disabled or neither on nor busy, and E_INVALIDARG for an address that does not exist. An
  // enabled busy panel therefore passes, while an enabled panel that is off does not.
  if (group < 0 || group >= groupCount()) return E_INVALIDARG;
  // A broadcast needs just a valid group; the states of the single panels are not looked at.
  if (index == kAllPanels) return S_OK;
  HRESULT hr = E_INVALIDARG;
  withRecord(group, index, [&](Record& r) {
    const bool ready = (r.flags & wallmodel::kFlagEnabled) && (r.state == kStateOn || r.state == kStateBusy);
    hr = ready ? S_OK : S_FALSE;
  });
  return hr;
}

CVQ_TEMPLATE
bool CVQ::withRecord(LONG group, LONG index, const std::function<void(Record&)>& fn) {
  // The model takes the group as a WORD. Without this test the cast would turn group 65537 into
  // group 1 and change the wrong panel.
  if (group < 0 || group > 0xFFFF) return false;
  bool found = false;
  withModel([&](Model& m) {
    if (Record* r = m.FindPanel(static_cast<WORD>(group), index)) {
      found = true;
      fn(*r);
    }
  });
  return found;
}

CVQ_TEMPLATE
void CVQ::updateRecords(LONG group, LONG index, const std::function<void(Record&)>& fn) {
  // A single index touches at most one record, and an unknown one passes silently. For kAllPanels,
  // fn runs on each record of the group, disabled ones included, within one hold of the lock.
  if (index != kAllPanels) {
    withRecord(group, index, fn);
    return;
  }
  withModel([&](Model& m) {
    for (Record& r : m.panels.items())
      if (r.group == group) fn(r);
  });
}

CVQ_TEMPLATE
void CVQ::clearMaskBits(LONG group, LONG index, WORD bits) {
  // Clearing a bit marks the cached value as stale, so the next read goes to the panel: mask 7
  // without bit 4 leaves 3. The cast is needed because ~ widens the WORD to int.
  updateRecords(group, index, [bits](Record& r) { r.sourceMask &= static_cast<WORD>(~bits); });
}

CVQ_TEMPLATE
HRESULT CVQ::runSetter(LONG group, LONG index, bool valueOk, LONG boostMs,
                       const std::function<LONG(Api&, BYTE)>& send, const std::function<void(Record&)>& update) {
  // The address is judged before the value, so a wrong value for a panel that is off returns
  // S_FALSE rather than E_INVALIDARG.
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  if (!valueOk) return E_INVALIDARG;
  std::shared_ptr<Api> api = groupApi(group);
  if (!api) return E_INVALIDARG;
  pollBoost(group, index, boostMs);
  // The index is cut to one byte for the API, while the update below keeps the full LONG, so the
  // comparison with kAllPanels still works there.
  const LONG r = send(*api, static_cast<BYTE>(index));
  // A non-zero API result is returned unchanged and skips the update, so the record keeps its
  // previous values after a failed send.
  if (r != 0) return r;
  if (update) updateRecords(group, index, update);
  return S_OK;
}

// ---- panel commands ----

CVQ_TEMPLATE
HRESULT CVQ::setPower(LONG group, LONG index, LONG state) {
  // checkPanelAddress is not used here because it asks for a panel that is on or busy, and a panel
  // that is off must still accept the command to turn on.
  if (group < 0 || group >= groupCount()) return E_INVALIDARG;
  bool enabled = false;
  if (!withRecord(group, index, [&](Record& r) { enabled = r.flags & wallmodel::kFlagEnabled; })) return E_INVALIDARG;
  if (!enabled) return S_FALSE;
  pollBoost(group, index, kBoostPower);
  std::shared_ptr<Api> api = groupApi(group);
  // The record's state is not touched; the caller just gets the result of the send.
  return api ? api->cmdPower(static_cast<BYTE>(index), state != 0) : E_INVALIDARG;
}

CVQ_TEMPLATE
HRESULT CVQ::Reset(LONG group, LONG index) {
  // A reset can change the picture values in the panel, so the bits of the cached picture blocks
  // are dropped and getTotalData reads them afresh.
  return runSetter(group, index, true, kBoostReset, [](Api& a, BYTE i) { return a.cmdReset(i); },
                   [](Record& r) { r.sourceMask &= static_cast<WORD>(~kMaskSources); });
}

CVQ_TEMPLATE
HRESULT CVQ::TrackingAuto(LONG group, LONG index) {
  // The panel finds its own tracking values here, so the cached ones are given up and the next
  // getTrackingManual asks the panel.
  return runSetter(group, index, true, kBoostTrackingAuto, [](Api& a, BYTE i) { return a.cmdAutoTracking(i); },
                   [](Record& r) { r.sourceMask &= static_cast<WORD>(~kMaskTracking); });
}

CVQ_TEMPLATE
HRESULT CVQ::TestPattern(LONG group, LONG index, LONG command) {
  // Both ends are included: 4 and 14 are sent, while 3 and 15 give E_INVALIDARG on a ready panel.
  return runSetter(group, index, InRange(command, 4, 14), kBoostShort,
                   [command](Api& a, BYTE i) { return a.cmdTestPattern(i, command); },
                   [command](Record& r) { r.pattern = command; });
}

CVQ_TEMPLATE
HRESULT CVQ::setMode(LONG group, LONG index, LONG command) {
  return runSetter(group, index, InRange(command, 15, 18), kBoostShort,
                   [command](Api& a, BYTE i) { return a.cmdMode(i, command); },
                   [command](Record& r) { r.mode = command; });
}

CVQ_TEMPLATE
HRESULT CVQ::setFactoryMode(LONG group, LONG index, LONG command) {
  // Unlike setMode, this keeps no command in the record; it drops the cached picture and tracking
  // values, which may no longer match the panel.
  return runSetter(group, index, InRange(command, 19, 22), kBoostFactoryMode,
                   [command](Api& a, BYTE i) { return a.cmdFactoryMode(i, command); },
                   [](Record& r) { r.sourceMask &= static_cast<WORD>(~(kMaskSources | kMaskTracking)); });
}

CVQ_TEMPLATE
HRESULT CVQ::setMultiScale(LONG group, LONG index, BYTE width, BYTE height, BYTE position, BYTE msgroup,
                           LONG source) {
  // One broadcast would give each panel of the group the same position, so a single panel has to
  // be named.
  if (index == kAllPanels) return E_INVALIDARG;
  LONG oldSource = -1;
  HRESULT hr = runSetter(
      group, index, InRange(source, kFirstSource, kLastSource), kBoostMultiScale,
      [&](Api& a, BYTE i) { return a.cmdMultiScale(i, width, height, position, source); },
      [&](Record& r) {
        // The old source is read in the same locked update that overwrites it, so no other thread
        // can change it in between.
        oldSource = r.source;
        r.multiscaleCols = width;
        r.multiscaleRows = height;
        r.multiscaleIndex = position;
        // The group number is kept in the record alone; cmdMultiScale does not receive it.
        r.multiscaleGroup = msgroup;
        r.source = static_cast<WORD>(source);
      });
  if (hr != S_OK) return hr;
  if (serverModeNow() == 1) {
    // With server mode 1 and an unchanged source there is nothing to re-send, and the cached
    // values stay valid.
    if (oldSource == source) return S_OK;
    hr = applySettings(group, index);
    // A generation without a re-send still switched the source; its cached
    // values of the new source are read again when asked for.
    if (hr != E_NOTIMPL) return hr;
  }
  // Reached in mode 0, or when nothing could be re-sent. For a source with block 2 this clears bit
  // 4 together with the tracking bit, so both values are read again.
  clearMaskBits(group, index, static_cast<WORD>(SourceBit(source) | kMaskTracking));
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setPictureValue(LONG group, LONG index, LONG command, BYTE data, LONG first, LONG last) {
  // A panel whose source has no picture block has nowhere to keep the value.
  bool hasBlock = index == kAllPanels;
  withRecord(group, index, [&](Record& r) { hasBlock = r.SourceBlock(r.source) != nullptr; });
  return runSetter(group, index, InRange(command, first, last) && hasBlock, kBoostShort,
                   [command, data](Api& a, BYTE i) { return a.cmdPictureValue(i, command, data); },
                   [command, data](Record& r) { r.SetSetting(command, data); });
}

CVQ_TEMPLATE
HRESULT CVQ::setTrackingManual(LONG group, LONG index, LONG command, LONG data) {
  // Commands 74 to 77 select tracking[0] to tracking[3]: 76 writes tracking[2]. The range test
  // keeps that index inside the array and makes the cast to signed char lossless.
  return runSetter(group, index, InRange(command, 74, 77) && InRange(data, -128, 127), kBoostShort,
                   [command, data](Api& a, BYTE i) { return a.cmdTrackingValue(i, command, data); },
                   [command, data](Record& r) { r.tracking[command - 74] = static_cast<signed char>(data); });
}

CVQ_TEMPLATE
HRESULT CVQ::setTrackingManualAndRaise(LONG group, LONG index, LONG command, LONG data) {
  const HRESULT hr = setTrackingManual(group, index, command, data);
  // Raised after the model lock has been released, so a listener may call back into this object. A
  // refused or failed value raises nothing.
  if (hr == S_OK && events_) events_->onSetTrackingManual(group, index, command, static_cast<signed char>(data));
  return hr;
}

CVQ_TEMPLATE
HRESULT CVQ::applySettings(LONG, LONG) {
  return E_NOTIMPL;
}

// ---- getters ----

CVQ_TEMPLATE
HRESULT CVQ::cachedRead(LONG group, LONG index, WORD bit, LONG boostMs, const std::function<LONG(Api&, BYTE)>& read) {
  // A broadcast is refused because the reply and its cache bit belong to a single record.
  if (index == kAllPanels) return E_INVALIDARG;
  HRESULT hr = checkPanelAddress(group, index);
  return hr != S_OK ? hr : readUnlessCached(group, index, bit, boostMs, read);
}

CVQ_TEMPLATE
LONG CVQ::readUnlessCached(LONG group, LONG index, WORD bit, LONG boostMs, const std::function<LONG(Api&, BYTE)>& read,
                           bool framed) {
  bool cached = false;
  // The test for bit 0 is needed because (mask & 0) == 0 holds for any mask, which would make an
  // uncacheable value look cached.
  withRecord(group, index, [&](Record& r) { cached = bit != 0 && (r.sourceMask & bit) == bit; });
  if (cached) return 0;
  pollBoost(group, index, boostMs);
  std::shared_ptr<Api> api = groupApi(group);
  if (!api) return E_INVALIDARG;
  const LONG result = framed ? framedRead(*api, static_cast<BYTE>(index), read) : read(*api, static_cast<BYTE>(index));
  // A failed read leaves the bit clear, so the next call tries the panel again.
  if (result != 0) return result;
  // The bit is set last, after read has put its values into the record; set earlier, it would let
  // another thread take old values for fresh ones.
  withRecord(group, index, [bit](Record& r) { r.sourceMask |= bit; });
  return 0;
}

CVQ_TEMPLATE
LONG CVQ::readTracking(Api& api, LONG group, BYTE index) {
  // The panel fills a local array with no model lock held; the lock is taken just for the copy, so
  // a slow exchange does not hold up other users of the model.
  signed char tracking[wallmodel::kTrackingBytes];
  const LONG r = api.queryTracking(index, tracking);
  if (r == 0) withRecord(group, index, [&](Record& rec) { std::copy(tracking, tracking + 4, rec.tracking); });
  return r;
}

CVQ_TEMPLATE
LONG CVQ::readFirmware(Api& api, LONG group, BYTE index) {
  panelio::PanelFirmware fw;
  const LONG r = api.queryFirmware(index, fw);
  if (r == 0)
    withRecord(group, index, [&](Record& rec) {
      // Packs the version as major, minor and year from the high byte down: 2, 5 and 2010 give
      // 0x020507DA. Month and day share aux16: 3 and 14 give 0x030E. getFirmWareVersion takes both
      // apart again.
      rec.aux32 = static_cast<LONG>((DWORD(fw.major) << 24) | (DWORD(fw.minor) << 16) | fw.year);
      rec.aux16 = static_cast<WORD>((fw.month << 8) | fw.day);
    });
  return r;
}

CVQ_TEMPLATE
LONG CVQ::readStatusBlock(Api& api, LONG group, BYTE index) {
  BYTE block[wallmodel::kPictureBytes];
  const LONG r = api.queryStatusBlock(index, block);
  if (r == 0)
    withRecord(group, index, [&](Record& rec) {
      // For a source without a picture block the bytes are dropped and the result is still 0;
      // getTotalData rules that case out beforehand.
      if (BYTE* b = rec.SourceBlock(rec.source)) std::copy(block, block + wallmodel::kPictureBytes, b);
    });
  return r;
}

CVQ_TEMPLATE
HRESULT CVQ::getTrackingManual(LONG group, LONG index) {
  // This makes sure that the record holds the values; the overload below copies them out.
  return cachedRead(group, index, kMaskTracking, kBoostRead,
                    readerOf(this, &CVQControlImplementation::readTracking, group));
}

CVQ_TEMPLATE
HRESULT CVQ::getTrackingManual(LONG group, LONG index, std::vector<BYTE>& tm) {
  HRESULT hr = getTrackingManual(group, index);
  if (hr != S_OK) return hr;
  // The signed values go out as raw bytes, so -1 becomes 255.
  withRecord(group, index, [&](Record& r) { tm.assign(r.tracking, r.tracking + wallmodel::kTrackingBytes); });
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getFirmWareVersion(LONG group, LONG index, std::vector<BYTE>& fw) {
  HRESULT hr = cachedRead(group, index, kMaskFirmware, kBoostRead,
                          readerOf(this, &CVQControlImplementation::readFirmware, group));
  if (hr != S_OK) return hr;
  withRecord(group, index, [&](Record& r) {
    // Reverses the packing of readFirmware: 0x020507DA gives 2, 5 and 2010. The detour over DWORD
    // keeps the right shift free of sign bits when the major number is 128 or more.
    const DWORD v = static_cast<DWORD>(r.aux32);
    fw = wallmodel::FirmwareVersionBytes({static_cast<BYTE>(v >> 24), static_cast<BYTE>(v >> 16), static_cast<WORD>(v),
                                          static_cast<BYTE>(r.aux16 >> 8), static_cast<BYTE>(r.aux16)});
  });
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getTotalData(LONG group, LONG index, std::vector<BYTE>& td) {
  // Each source with a block has its own bit, so switching the source does not reuse another one's
  // values. The bit also stays 0 for a panel that is not found; the address check below leaves
  // that case to cachedRead.
  WORD bit = 0;
  withRecord(group, index, [&](Record& r) { bit = SourceBit(r.source); });
  // A source without a picture block has nothing to read into.
  if (bit == 0 && index != kAllPanels && checkPanelAddress(group, index) == S_OK) return E_INVALIDARG;
  HRESULT hr = cachedRead(group, index, bit, kBoostRead,
                          readerOf(this, &CVQControlImplementation::readStatusBlock, group));
  if (hr != S_OK) return hr;
  withRecord(group, index, [&](Record& r) {
    if (const BYTE* b = r.SourceBlock(r.source)) td.assign(b, b + wallmodel::kPictureBytes);
  });
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getPanelInfo(LONG group, LONG index, LONG* mode, LONG* source, LONG* powered, LONG* pattern) {
  // Stays E_INVALIDARG when no record is found. The answer comes from the record alone, so it also
  // works for a panel that is off, and the outputs are written just for S_OK.
  HRESULT hr = E_INVALIDARG;
  withRecord(group, index, [&](Record& r) {
    if (!(r.flags & wallmodel::kFlagEnabled)) {
      hr = S_FALSE;
      return;
    }
    *mode = r.mode;
    *source = r.source;
    *powered = r.state;
    *pattern = r.pattern;
    hr = S_OK;
  });
  return hr;
}

CVQ_TEMPLATE
HRESULT CVQ::getState(LONG group, LONG index, LONG* nState) {
  HRESULT hr = E_INVALIDARG;
  withRecord(group, index, [&](Record& r) {
    hr = (r.flags & wallmodel::kFlagEnabled) ? S_OK : S_FALSE;
    if (hr == S_OK) *nState = r.state;
  });
  return hr;
}

CVQ_TEMPLATE
HRESULT CVQ::isPanelEnable(LONG group, LONG index) {
  HRESULT hr = E_INVALIDARG;
  withRecord(group, index, [&](Record& r) { hr = (r.flags & wallmodel::kFlagEnabled) ? S_OK : S_FALSE; });
  return hr;
}

CVQ_TEMPLATE
HRESULT CVQ::getPanel(LONG group, LONG index, std::vector<BYTE>& panelInfo) {
  HRESULT hr = E_INVALIDARG;
  withRecord(group, index, [&](Record& r) {
    if (!(r.flags & wallmodel::kFlagEnabled)) {
      hr = S_FALSE;
      return;
    }
    // Written aside first, so a failing write leaves the caller's panelInfo as it was.
    std::vector<BYTE> blob;
    hr = r.WritePanelBlob(blob);
    if (hr == S_OK) panelInfo = std::move(blob);
  });
  return hr;
}

// ---- state ----

CVQ_TEMPLATE
HRESULT CVQ::setState(LONG group, LONG index, LONG state, LONG* code) {
  LONG c = kResultNone;
  // The free function gets the re-send step as a callback, and its outcome comes back in c, apart
  // from hr.
  HRESULT hr = SetPanelState<Model>(*this, group, index, state, generation_, serverModeNow(),
                                    [this](LONG g, LONG i) { return applySettings(g, i); }, c);
  if (code) *code = c;
  return hr;
}

CVQ_TEMPLATE
HRESULT CVQ::setState(LONG group, LONG index, LONG state) {
  LONG code = kResultNone;
  HRESULT hr = setState(group, index, state, &code);
  // The event follows a change that returned S_OK; the overload with a code pointer leaves raising
  // it to its caller.
  if (hr == S_OK && events_) RaiseStateEvent(*events_, group, index, code);
  return hr;
}

CVQ_TEMPLATE
HRESULT CVQ::failOpenPort(const CString& port) {
  if (events_) events_->onOpenPortFail(CComBSTR(std::u16string_view(port.str())));
  return S_OK;
}

// ---- settings ----

CVQ_TEMPLATE
HRESULT CVQ::queryComPorts(std::vector<CComBSTR>& ports) {
  ports.clear();
  return queryComPortList(ports);
}

CVQ_TEMPLATE
HRESULT CVQ::queryComPortList(std::vector<CComBSTR>& ports) {
  // Appends to the list, which queryComPorts has emptied before.
  for (const platform::SerialPortInfo& p : platform::serial_enumerate_ports()) {
    const std::u16string& n = p.name;
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    // Keeps names that start with COM in either case and have something after it: "com3" passes,
    // while "COM" and "ttyS0" do not.
    if (n.size() > 3 && upper(n[0]) == u'C' && upper(n[1]) == u'O' && upper(n[2]) == u'M')
      ports.emplace_back(std::u16string_view(n));
  }
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setPortSettings(LONG responseWaitingTimeout, LONG readingTimeout, LONG maximumReadingTimeout) {
  // A negative time-out would read as an endless wait, a very long one keeps
  // every caller of a dead port (and the stop of the monitor) waiting.
  for (LONG t : {responseWaitingTimeout, readingTimeout, maximumReadingTimeout})
    if (t < 0 || DWORD(t) > kMaxPortTimeoutMs) return E_INVALIDARG;
  // Nothing is stored until the three values have passed, so one bad value leaves the old settings
  // whole.
  settings_.port.responseWaitingTimeout = static_cast<DWORD>(responseWaitingTimeout);
  settings_.port.readingTimeout = static_cast<DWORD>(readingTimeout);
  settings_.port.maximumReadingTimeout = static_cast<DWORD>(maximumReadingTimeout);
  // A running monitor gets the values at once through its group APIs; without one they wait in
  // settings_.port for the next loadConfiguration.
  if (auto m = monitor())
    for (LONG g = 0; g < m->groupCount(); ++g)
      if (auto api = m->groupApi(g))
        api->applyPortSettings(settings_.port.responseWaitingTimeout, settings_.port.readingTimeout,
                               settings_.port.maximumReadingTimeout);
  settings_.writePort(*store_);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getPortSettings(LONG* responseWaitingTimeout, LONG* readingTimeout, LONG* maximumReadingTimeout) {
  *responseWaitingTimeout = static_cast<LONG>(settings_.port.responseWaitingTimeout);
  *readingTimeout = static_cast<LONG>(settings_.port.readingTimeout);
  *maximumReadingTimeout = static_cast<LONG>(settings_.port.maximumReadingTimeout);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setMonitoringSettings(LONG activeModeFrequency, LONG passiveModeFrequency, LONG deactivationTime,
                                   LONG notRespondingRequestLimit, LONG requestInterval4BusyPanel) {
  MonitoringSettings s;
  HRESULT hr = CheckMonitoringSettings(activeModeFrequency, passiveModeFrequency, deactivationTime,
                                       notRespondingRequestLimit, requestInterval4BusyPanel, s);
  if (hr != S_OK) return hr;
  // Assigned from a checked copy, so a refused set of numbers leaves the current settings alone.
  settings_.monitoring = s;
  if (auto m = monitor()) {
    m->setMonitoringSettings(s);
    // The countdown is derived from deactivationTime and has to follow it, just as
    // loadConfiguration sets both.
    m->setDeactivationCountdown(DeactivationCountdownOf(s));
  }
  settings_.writeMonitoring(*store_);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getMonitoringSettings(LONG* activeModeFrequency, LONG* passiveModeFrequency, LONG* deactivationTime,
                                   LONG* notRespondingRequestLimit, LONG* requestInterval4BusyPanel) {
  const MonitoringSettings& s = settings_.monitoring;
  *activeModeFrequency = static_cast<LONG>(s.activeModeFrequency);
  *passiveModeFrequency = static_cast<LONG>(s.passiveModeFrequency);
  *deactivationTime = static_cast<LONG>(s.deactivationTime);
  *notRespondingRequestLimit = static_cast<LONG>(s.notRespondingRequestLimit);
  *requestInterval4BusyPanel = static_cast<LONG>(s.requestInterval4BusyPanel);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setServerMode(LONG mode) {
  // Mode 1 makes setMultiScale try to re-send the settings after a change of source; mode 0 just
  // drops the cached values.
  if (mode < 0 || mode > 1) return E_INVALIDARG;
  settings_.serverMode = mode;
  serverMode_ = mode;
  settings_.writeServerMode(*store_);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getServerMode(LONG* mode) {
  *mode = serverModeNow();
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setAntiBurnEnable(LONG nFrequency) {
  DWORD period = 0;
  HRESULT hr = AntiBurnPeriodOf(nFrequency, period);
  if (hr != S_OK) return hr;
  // A period of 0 switches the function off; 5 minutes arrive here as 300000 ms.
  if (auto m = monitor()) m->setAntiBurn(period != 0, period);
  settings_.antiBurnPeriod = period;
  settings_.writeAntiBurnPeriod(*store_);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getAntiBurnEnable(LONG* nFrequency) {
  *nFrequency = 0;
  auto m = monitor();
  // The running monitor is asked, not the settings, so without one the answer is S_FALSE and 0
  // even when a period is stored.
  if (!m || !m->antiBurnOn()) return S_FALSE;
  *nFrequency = static_cast<LONG>(m->antiBurnPeriod() / kMsPerMinute);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setAntiBurnInterval(LONG nInterval) {
  if (nInterval < 0) return E_INVALIDARG;
  // Counted in days by isAntiBurnWizNeeded. The monitor does not use it, so it is not told.
  settings_.antiBurnInterval = static_cast<DWORD>(nInterval);
  settings_.writeAntiBurnInterval(*store_);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getAntiBurnInterval(LONG* nInterval) {
  *nInterval = static_cast<LONG>(settings_.antiBurnInterval);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setAntiBurnWizComplete() {
  WriteAntiBurnWizardComplete(*store_, wallTime_->unixSeconds());
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::isAntiBurnWizNeeded(LONG* isNeeded) {
  *isNeeded = 0;
  std::int64_t last = 0;
  // With no readable time stamp the call fails with *isNeeded at 0, so callers have to look at the
  // result as well.
  if (!ReadAntiBurnWizardComplete(*store_, last)) return E_FAIL;
  // The interval must be exceeded: with 7 days, 604800 seconds still give 0 and 604801 give 1. A
  // stored time later than now wraps to a huge unsigned number and gives 1.
  const std::uint64_t elapsed = static_cast<std::uint64_t>(wallTime_->unixSeconds() - last);
  *isNeeded = elapsed > std::uint64_t(settings_.antiBurnInterval) * kSecondsPerDay ? 1 : 0;
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::getGpiEventMap(CComBSTR& configStr, CComBSTR& defaultEventMap) {
  // Both texts are built aside, so the outputs change together or not at all.
  CComBSTR map, def;
  HRESULT hr = gpiMap_.saveToString(map);
  if (hr == S_OK) hr = defaultGpiEventMap(def);
  if (hr != S_OK) return hr;
  configStr = std::move(map);
  defaultEventMap = std::move(def);
  return S_OK;
}

CVQ_TEMPLATE
HRESULT CVQ::setGpiEventMap(const CComBSTR& configStr) {
  // A client may not make the service read and store any amount of text.
  if (configStr.Length() > kMaxGpiEventMapChars) return E_INVALIDARG;
  // Read aside: text that is no map leaves the current map as it was.
  CEventMap loaded;
  HRESULT hr = loaded.loadFromString(configStr);
  if (hr != S_OK) return hr;
  // The new map is in use before it is written, so an error from the save concerns the file alone.
  gpiMap_ = loaded;
  return saveGpiEventMapFile();
}

CVQ_TEMPLATE
HRESULT CVQ::loadGpiEventMapFile() {
  CString path;
  if (GpiMapFilePath(*store_, path) == S_OK && gpiMap_.loadFromFile(CComBSTR(path.GetString())) == 0) return S_OK;
  CComBSTR text;
  // Reached when the path cannot be made or the file does not load. The map is emptied first, so
  // nothing from a failed load mixes with the default.
  gpiMap_.clearAll();
  defaultGpiEventMap(text);
  return gpiMap_.loadFromString(text);
}

CVQ_TEMPLATE
HRESULT CVQ::saveGpiEventMapFile() {
  CString path;
  HRESULT hr = GpiMapFilePath(*store_, path);
  return hr == S_OK ? gpiMap_.saveToFile(CComBSTR(path.GetString())) : hr;
}

CVQ_TEMPLATE
HRESULT CVQ::defaultGpiEventMap(CComBSTR& text) {
  return DefaultGpiEventMapText(text);
}

#undef CVQ
#undef CVQ_TEMPLATE

// The member definitions are in this source file, so the class has to be instantiated here for
// each generation; a use with other types would not link.
template class CVQControlImplementation<VQPdpWatch1, _PanelsInfo1, _OnePanelInfo1, panelio::VXPdpApi1>;
template class CVQControlImplementation<VQPdpWatch2, _PanelsInfo2, _OnePanelInfo2, panelio::VXPdpApi2>;
template class CVQControlImplementation<VQPdpWatch3, _PanelsInfo3, _OnePanelInfo3, panelio::VXPdpApi3>;

}  // namespace control
