// The monitor: groups and APIs, the watch thread, the notify threads and the
// anti-burn shift.
#include "control/pdp_watch.h"

#include <algorithm>
#include <mutex>

#include "control/panel_state.h"

namespace control {

namespace {

constexpr DWORD kStepMs = 50;                 // every thread wakes this often
constexpr DWORD kAntiBurnHoldOffMs = 120000;  // no shift before the watch thread ran this long
constexpr DWORD kMutexWaitMs = 10000;
constexpr DWORD kNotifyStartWaitMs = 3000;
constexpr DWORD kApplyIdleWaitMs = 10000;
constexpr WORD kTrackingReadBit = 0x0100;  // sourceMask: tracking read from the panel
constexpr LONG kPixelStart = 77;
constexpr LONG kLineStart = 76;

// Manual tracking byte of a setting (74-77).
int TrackingOffset(LONG setting) {
  wallmodel::SettingPlace place = DA_CMD_NameTable::SettingOffset(setting);
  return place.tracking ? place.offset : setting - 74;
}

}  // namespace

template <class Gen>
struct VQPdpWatch<Gen>::Shared {
  Shared(platform::Clock& c, ApiFactory f) : clock(c), factory(std::move(f)) {}

  struct Group {
    CString port;
    std::shared_ptr<Api> api;
    std::shared_ptr<platform::Event> idle;
    std::vector<WatchEntry> entries;
  };

  platform::Clock& clock;
  const ApiFactory factory;
  Owner* owner = nullptr;  // set before the threads start
  std::u16string mutexName;

  platform::Event stop{platform::Event::kManual};
  platform::Event stopped{platform::Event::kManual};
  platform::Event watching{platform::Event::kManual};
  std::atomic<bool> started{false};
  std::atomic<bool> running{false};

  std::atomic<DWORD> activeModeFrequency{5000};
  std::atomic<DWORD> passiveModeFrequency{15000};
  std::atomic<DWORD> deactivationTime{1};
  std::atomic<DWORD> notRespondingRequestLimit{3};
  std::atomic<DWORD> requestInterval4BusyPanel{60};
  std::atomic<bool> activeMode{true};
  std::atomic<bool> antiBurnOn{false};
  std::atomic<DWORD> antiBurnPeriod{1000};
  std::atomic<DWORD> delayBetweenCommands{50};

  // Guards the groups' API pointers and entries, the countdown and the walk.
  mutable std::mutex lock;
  std::vector<Group> groups;  // its size is fixed once start() returned
  LONG deactivationCountdown = 60000;
  AntiBurnWalk walk;

  DWORD period() const { return activeMode ? activeModeFrequency.load() : passiveModeFrequency.load(); }

  // The threads count time in steps of 50 ms on one grid counted from
  // `base`, so the threads of a monitor wake together.  A thread sleeps over
  // the steps until its next round is due (its `tick` reaching the period);
  // a change of mode or period wakes it to look again.  Returns the steps
  // that passed, 0 when woken before the next step, -1 when the monitor
  // stops.  A thread that fell behind goes on from the last step of the grid
  // that has passed and counts it as one.
  long waitSteps(std::uint64_t& next, DWORD tick, platform::Event& wake) {
    std::uint64_t now = clock.now_ms();
    if (next + kStepMs <= now) next = now - (now - base) % kStepMs;
    const DWORD p = period();
    const std::uint64_t wanted = tick < p ? (std::uint64_t(p) - tick + kStepMs - 1) / kStepMs : 1;
    const std::uint64_t target = next + (wanted - 1) * kStepMs;
    const DWORD wait = target > now ? static_cast<DWORD>(std::min<std::uint64_t>(target - now, INFINITE - 1)) : 0;
    if (!running) return -1;
    platform::SyncObject* objects[] = {&stop, &wake};
    if (platform::WaitForMultipleObjects(objects, false, wait, clock) == platform::WAIT_OBJECT_0 || !running)
      return -1;
    now = clock.now_ms();
    if (now < next) return 0;
    const std::uint64_t steps = std::min<std::uint64_t>((now - next) / kStepMs + 1, wanted);
    next += steps * kStepMs;
    return static_cast<long>(steps);
  }

  // One wake-up event per waiting thread.
  std::shared_ptr<platform::Event> newWaker() {
    auto e = std::make_shared<platform::Event>(platform::Event::kAuto);
    std::lock_guard<std::mutex> l(wakeLock);
    wakers.push_back(e);
    return e;
  }
  // The mode or a period changed: every thread looks again when its round is due.
  void periodChanged() {
    std::lock_guard<std::mutex> l(wakeLock);
    for (auto& e : wakers) e->Set();
  }
  std::mutex wakeLock;
  std::vector<std::shared_ptr<platform::Event>> wakers;

  std::uint64_t base = 0;  // start time of the monitor
  // Active time after a command, ms (cut to what the countdown holds).
  LONG activeSpan() const {
    return static_cast<LONG>(std::min<std::uint64_t>(std::uint64_t(deactivationTime) * 60000u, INT32_MAX));
  }

  // `fn(group)` with the lock held; an empty result for a group outside the list.
  template <class Fn>
  auto withGroup(LONG g, Fn fn) -> decltype(fn(groups.front())) {
    std::lock_guard<std::mutex> l(lock);
    if (g < 0 || g >= static_cast<LONG>(groups.size())) return {};
    return fn(groups[g]);
  }

  // Runs `fn` on the record of a panel with the model's lock held; false when
  // the model has no such record.
  bool withRecord(LONG group, BYTE index, const std::function<void(Record&)>& fn) {
    bool found = false;
    owner->withModel([&](Model& m) {
      if (Record* r = m.FindPanel(static_cast<WORD>(group), index)) {
        found = true;
        fn(*r);
      }
    });
    return found;
  }
};

template <class Gen>
VQPdpWatch<Gen>::VQPdpWatch(platform::Clock& clock, ApiFactory factory)
    : shared_(std::make_shared<Shared>(clock, factory ? std::move(factory) : ApiFactory(&Gen::createApi))) {}

template <class Gen>
VQPdpWatch<Gen>::~VQPdpWatch() {
  stop();
}

namespace {

// The threads, written over the shared state so that they keep it alive.
template <class Gen, class Shared>
struct WatchThreads {
  using Api = typename Gen::Api;
  using Record = typename Gen::Model::Record;

  // Polls the panels of one group each period and reports what it finds.
  static void notify(std::shared_ptr<Shared> s, LONG g, std::shared_ptr<platform::Event> started) {
    started->Set();
    panelio::CancellableSends cancellable;  // a stop ends this thread's waits on a port
    auto& owner = *s->owner;
    std::shared_ptr<Api> api;
    std::vector<BYTE> indexes;
    {
      std::lock_guard<std::mutex> l(s->lock);
      api = s->groups[g].api;
      for (const WatchEntry& e : s->groups[g].entries) indexes.push_back(e.index);
    }
    if (!api) return;
    Gen::beforePolling(*api, indexes);

    DWORD tick = 0;
    std::uint64_t busyClock = 0;
    std::uint64_t next = s->base + kStepMs;
    const std::shared_ptr<platform::Event> wake = s->newWaker();
    for (long steps; (steps = s->waitSteps(next, tick, *wake)) >= 0;) {
      tick += static_cast<DWORD>(steps) * kStepMs;
      busyClock += static_cast<std::uint64_t>(steps) * kStepMs;
      if (steps == 0 || tick < s->period()) continue;
      const LONG elapsed = static_cast<LONG>(tick);
      const bool busyDue = std::uint64_t(s->requestInterval4BusyPanel) * 1000u < busyClock;
      if (busyDue) busyClock = 0;
      tick = 0;
      for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (!s->running) return;
        const BYTE index = indexes[i];
        if (owner.isPanelEnable(g, index) != S_OK) continue;
        LONG state = kStateOff;
        if (owner.getState(g, index, &state) != S_OK || state == kStateOff) continue;
        {
          std::lock_guard<std::mutex> l(s->lock);
          WatchEntry& e = s->groups[g].entries[i];
          if (e.pollDelay > 0) {
            e.pollDelay -= elapsed;
            continue;
          }
          e.pollDelay = 0;
        }
        if (state == kStateBusy && !busyDue) continue;
        switch (Gen::poll(*api, index)) {
          case PollOutcome::Answered:
            if (state != kStateOn) owner.setState(g, index, kRequestAnswered);
            resetFailures(*s, g, i);
            break;
          case PollOutcome::ReportedOff:
            owner.setState(g, index, kRequestStandby);
            resetFailures(*s, g, i);
            break;
          case PollOutcome::Failed: {
            bool busy;
            {
              std::lock_guard<std::mutex> l(s->lock);
              WatchEntry& e = s->groups[g].entries[i];
              if (e.failCount < 0xFF) ++e.failCount;
              busy = e.failCount > s->notRespondingRequestLimit || state == kStateUnknown;
              if (busy) e.failCount = 0;
            }
            if (busy) owner.setState(g, index, kRequestNoAnswer);
            break;
          }
        }
      }
    }
  }

  static void resetFailures(Shared& s, LONG g, std::size_t i) {
    std::lock_guard<std::mutex> l(s.lock);
    s.groups[g].entries[i].failCount = 0;
  }

  // Starts the notify threads, keeps the period, the countdown and the
  // anti-burn clock, and tears down when the monitor stops.
  static void watch(std::shared_ptr<Shared> s) {
    platform::Clock& clock = s->clock;
    panelio::CancellableSends cancellable;  // the anti-burn shift's reads and commands
    // The watch threads of one control object follow one another.
    bool existed = false;
    std::shared_ptr<platform::Mutex> mutex = platform::CreateMutex(false, s->mutexName, &existed);
    if (!existed) mutex.reset();  // the control object's mutex is gone: nothing to follow
    // A stop ends the wait as well.
    const bool held = mutex && platform::WaitForMultipleObjects({mutex.get(), &s->stop}, false, kMutexWaitMs,
                                                                clock) == platform::WAIT_OBJECT_0;

    std::vector<std::thread> notifiers;
    const LONG groups = static_cast<LONG>(s->groups.size());
    for (LONG g = 0; g < groups; ++g) {
      auto started = std::make_shared<platform::Event>(platform::Event::kManual);
      try {
        notifiers.emplace_back(&WatchThreads::notify, s, g, started);
      } catch (const std::system_error&) {
        break;  // the groups started so far are still polled
      }
      platform::WaitForSingleObject(*started, kNotifyStartWaitMs, clock);
    }

    s->watching.Set();
    DWORD tick = 0, uptime = 0;
    std::uint64_t shiftClock = 0;
    std::uint64_t next = s->base + kStepMs;
    const std::shared_ptr<platform::Event> wake = s->newWaker();
    for (long steps; (steps = s->waitSteps(next, tick, *wake)) >= 0;) {
      tick += static_cast<DWORD>(steps) * kStepMs;
      shiftClock += static_cast<std::uint64_t>(steps) * kStepMs;
      uptime = static_cast<DWORD>(std::min<std::uint64_t>(std::uint64_t(uptime) + steps * kStepMs, kAntiBurnHoldOffMs));
      if (steps == 0 || tick < s->period()) continue;
      const LONG elapsed = static_cast<LONG>(tick);
      tick = 0;
      const bool shiftDue = shiftClock > s->antiBurnPeriod;
      if (shiftDue) shiftClock = 0;
      bool passive = false;
      if (s->activeMode) {
        std::lock_guard<std::mutex> l(s->lock);
        s->deactivationCountdown -= elapsed;
        if (s->deactivationCountdown < 0) {
          s->activeMode = false;
          s->deactivationCountdown = 0;
          passive = true;
        }
      }
      if (passive) s->periodChanged();
      if (!s->running) break;
      if (uptime >= kAntiBurnHoldOffMs && s->antiBurnOn && shiftDue) antiBurnShift(*s);
    }

    for (std::thread& t : notifiers) t.join();
    // Apply-settings workers of the groups finish their sequence first.
    const std::uint64_t deadline = clock.now_ms() + kApplyIdleWaitMs;
    std::vector<std::shared_ptr<platform::Event>> idle;
    std::vector<std::shared_ptr<Api>> apis;
    {
      std::lock_guard<std::mutex> l(s->lock);
      for (auto& group : s->groups) {
        idle.push_back(group.idle);
        apis.push_back(std::move(group.api));
      }
    }
    for (auto& e : idle) {
      const std::uint64_t now = clock.now_ms();
      platform::WaitForSingleObject(*e, now < deadline ? static_cast<DWORD>(deadline - now) : 0, clock);
    }
    apis.clear();  // each API goes with its last user
    s->stopped.Set();
    if (held) mutex->Release();
  }

  // One anti-burn shift: read the tracking of every panel that is on, move
  // the walk one step and shift every panel's pixel and line start by it.
  // 1 when the round was given up.
  static LONG antiBurnShift(Shared& s) {
    auto& owner = *s.owner;
    std::vector<std::pair<std::shared_ptr<Api>, std::vector<BYTE>>> groups;
    {
      std::lock_guard<std::mutex> l(s.lock);
      for (auto& group : s.groups) {
        std::vector<BYTE> indexes;
        for (const WatchEntry& e : group.entries) indexes.push_back(e.index);
        groups.emplace_back(group.api, std::move(indexes));
      }
    }
    const LONG count = static_cast<LONG>(groups.size());
    for (LONG g = 0; g < count; ++g) {
      for (BYTE index : groups[g].second) {
        if (!s.running) return 1;
        if (owner.isPanelEnable(g, index) != S_OK) continue;
        LONG state = kStateOff;
        WORD mask = 0;
        if (!s.withRecord(g, index, [&](Record& r) { state = r.state, mask = r.sourceMask; })) continue;
        if (state == kStateOff || (mask & kTrackingReadBit)) continue;
        if (state == kStateInitialising) return 1;
        if (FAILED(owner.getTrackingManual(g, index))) return 1;
      }
    }
    AntiBurnWalk walk;
    {
      std::lock_guard<std::mutex> l(s.lock);
      s.walk.advance();
      walk = s.walk;
    }
    for (LONG g = 0; g < count; ++g) {
      for (BYTE index : groups[g].second) {
        if (!s.running) return 1;
        if (owner.isPanelEnable(g, index) != S_OK) continue;
        LONG state = kStateOff;
        if (!s.withRecord(g, index, [&](Record& r) { state = r.state; }) || state == kStateOff) continue;
        for (auto [setting, step] : {std::pair{kPixelStart, walk.stepX}, std::pair{kLineStart, walk.stepY}}) {
          const int offset = TrackingOffset(setting);
          auto shifted = [&] {
            signed char v = 0;
            s.withRecord(g, index, [&](Record& r) { v = static_cast<signed char>(r.tracking[offset] + step); });
            return v;
          };
          owner.setTrackingManualAndRaise(g, index, setting, shifted());
          if (groups[g].first) groups[g].first->cmdTrackingValue(index, setting, shifted());
        }
      }
    }
    return 0;
  }
};

}  // namespace

template <class Gen>
LONG VQPdpWatch<Gen>::start(const std::u16string& mutexName, const PortSettings& port, LONG configId, Owner& owner) {
  Shared& s = *shared_;
  if (s.started || mutexName.empty()) return 1;

  // The ports in the model's group numbering and the panels of each group,
  // row by row; every record starts unknown.  Cells that no panel of the
  // configuration fills have no port: their group gets neither a port nor
  // polling, however large the grid.
  struct Found {
    CString port;
    DWORD row = 0;  // of the port's first panel
    std::vector<BYTE> indexes;
  };
  std::vector<Found> found;
  owner.withModel([&](Model& m) {
    const auto numbering = m.NumberGroups();
    for (std::u16string_view port : numbering.ports) found.push_back({CString(port), 0, {}});
    std::size_t k = 0;
    for (DWORD r = 0; r < m.GetRows(); ++r)
      for (DWORD c = 0; c < m.GetCols(); ++c) {
        Record* rec = m.GetPanel(r, c);
        Found& f = found[numbering.ofRecord[k++]];
        rec->state = kStateUnknown;
        if (f.port.IsEmpty()) continue;
        if (f.indexes.empty()) f.row = r;
        f.indexes.push_back(rec->index);
      }
  });

  // One API per group.  The APIs are made outside the model's lock: opening
  // a port waits for its threads.
  std::vector<typename Shared::Group> groups;
  for (const Found& f : found) {
    ApiSpec spec;
    spec.portName = f.port;
    spec.creatorNumber = static_cast<LONG>(f.row);
    spec.port = port;
    spec.configId = configId;
    spec.delayBetweenCommands = s.delayBetweenCommands;
    spec.onPortFailure = [&owner](const CString& name) { owner.failOpenPort(name); };
    spec.clock = &s.clock;
    typename Shared::Group group;
    group.port = f.port;
    try {
      group.idle = std::make_shared<platform::Event>(platform::Event::kManual, true);
      if (f.port.IsEmpty()) {  // keeps the numbering of the groups after it
        groups.push_back(std::move(group));
        continue;
      }
      group.api = s.factory(spec);
    } catch (const std::exception&) {
      return 1;
    }
    if (!group.api) return 1;
    for (BYTE index : f.indexes) group.entries.push_back({index, 0, 0});
    groups.push_back(std::move(group));
  }

  {
    std::lock_guard<std::mutex> l(s.lock);
    s.groups = std::move(groups);
  }
  s.owner = &owner;
  s.mutexName = mutexName;
  s.base = s.clock.now_ms();
  s.running = true;
  try {
    watchThread_ = std::thread(&WatchThreads<Gen, Shared>::watch, shared_);
  } catch (const std::system_error&) {
    s.running = false;
    std::vector<typename Shared::Group> dropped;
    {
      std::lock_guard<std::mutex> l(s.lock);
      dropped.swap(s.groups);
    }
    return 1;
  }
  s.started = true;
  return 0;
}

template <class Gen>
void VQPdpWatch<Gen>::stop() {
  shared_->running = false;
  shared_->stop.Set();
  // The monitor's threads waiting on a port (a poll, the anti-burn shift)
  // give up at once: the stop never waits out a dead port's time-outs.  An
  // apply-settings worker finishes its sequence (the watch thread waits for
  // it, 10 s at most).
  {
    std::lock_guard<std::mutex> l(shared_->lock);
    for (auto& group : shared_->groups)
      if (group.api) group.api->cancelWaits();
  }
  if (!watchThread_.joinable()) return;
  if (watchThread_.get_id() == std::this_thread::get_id())
    watchThread_.detach();  // misuse from the watch thread itself: it ends on its own
  else
    watchThread_.join();
}

template <class Gen>
bool VQPdpWatch<Gen>::running() const {
  return shared_->running;
}

template <class Gen>
platform::Event& VQPdpWatch<Gen>::stoppedEvent() {
  return shared_->stopped;
}

template <class Gen>
platform::Event& VQPdpWatch<Gen>::watchingEvent() {
  return shared_->watching;
}

template <class Gen>
HRESULT VQPdpWatch<Gen>::pollBoost(LONG group, LONG index, LONG ms) {
  Shared& s = *shared_;
  // Mode and countdown change together under the lock: the watch thread, woken
  // by the change, must not count down the old, spent countdown and switch
  // back to passive before the new one is set.
  std::lock_guard<std::mutex> l(s.lock);
  if (!s.activeMode.exchange(true)) s.periodChanged();
  s.deactivationCountdown = s.activeSpan();
  if (group < 0 || group >= static_cast<LONG>(s.groups.size())) return E_INVALIDARG;
  for (WatchEntry& e : s.groups[group].entries)
    if (e.index == index) {
      e.pollDelay += ms;
      break;
    }
  return S_OK;
}

template <class Gen>
void VQPdpWatch<Gen>::setMonitoringSettings(const MonitoringSettings& v) {
  Shared& s = *shared_;
  s.activeModeFrequency = v.activeModeFrequency;
  s.passiveModeFrequency = v.passiveModeFrequency;
  s.deactivationTime = v.deactivationTime;
  s.notRespondingRequestLimit = v.notRespondingRequestLimit;
  s.requestInterval4BusyPanel = v.requestInterval4BusyPanel;
  std::lock_guard<std::mutex> l(s.lock);
  s.deactivationCountdown = s.activeSpan();
  s.periodChanged();
}

template <class Gen>
MonitoringSettings VQPdpWatch<Gen>::monitoringSettings() const {
  const Shared& s = *shared_;
  return {s.activeModeFrequency, s.passiveModeFrequency, s.deactivationTime, s.notRespondingRequestLimit,
          s.requestInterval4BusyPanel};
}

template <class Gen>
void VQPdpWatch<Gen>::setActiveMode(bool on) {
  if (shared_->activeMode.exchange(on) != on) shared_->periodChanged();
}

template <class Gen>
bool VQPdpWatch<Gen>::activeMode() const {
  return shared_->activeMode;
}

template <class Gen>
void VQPdpWatch<Gen>::setDeactivationCountdown(LONG ms) {
  std::lock_guard<std::mutex> l(shared_->lock);
  shared_->deactivationCountdown = ms;
}

template <class Gen>
LONG VQPdpWatch<Gen>::deactivationCountdown() const {
  std::lock_guard<std::mutex> l(shared_->lock);
  return shared_->deactivationCountdown;
}

template <class Gen>
void VQPdpWatch<Gen>::setAntiBurn(bool on, DWORD periodMs) {
  shared_->antiBurnPeriod = periodMs;
  shared_->antiBurnOn = on;
}

template <class Gen>
bool VQPdpWatch<Gen>::antiBurnOn() const {
  return shared_->antiBurnOn;
}

template <class Gen>
DWORD VQPdpWatch<Gen>::antiBurnPeriod() const {
  return shared_->antiBurnPeriod;
}

template <class Gen>
void VQPdpWatch<Gen>::setDelayBetweenCommands(DWORD ms) {
  shared_->delayBetweenCommands = ms;
}

template <class Gen>
DWORD VQPdpWatch<Gen>::delayBetweenCommands() const {
  return shared_->delayBetweenCommands;
}

template <class Gen>
LONG VQPdpWatch<Gen>::groupCount() const {
  std::lock_guard<std::mutex> l(shared_->lock);
  return static_cast<LONG>(shared_->groups.size());
}

template <class Gen>
std::shared_ptr<typename VQPdpWatch<Gen>::Api> VQPdpWatch<Gen>::groupApi(LONG group) const {
  return shared_->withGroup(group, [](const typename Shared::Group& g) { return g.api; });
}

template <class Gen>
std::shared_ptr<platform::Event> VQPdpWatch<Gen>::applyIdleEvent(LONG group) const {
  return shared_->withGroup(group, [](const typename Shared::Group& g) { return g.idle; });
}

template <class Gen>
std::vector<WatchEntry> VQPdpWatch<Gen>::groupEntries(LONG group) const {
  return shared_->withGroup(group, [](const typename Shared::Group& g) { return g.entries; });
}

template <class Gen>
AntiBurnWalk VQPdpWatch<Gen>::antiBurnWalk() const {
  std::lock_guard<std::mutex> l(shared_->lock);
  return shared_->walk;
}

template class VQPdpWatch<WatchGeneration1>;
template class VQPdpWatch<WatchGeneration2>;
template class VQPdpWatch<WatchGeneration3>;

}  // namespace control
