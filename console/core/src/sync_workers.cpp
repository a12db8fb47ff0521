// The synchronisation workers.
#include "wallconsole/sync_workers.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "platform/com/objbase.h"
#include "platform/winerror.h"
#include "wallconsole/connection.h"

namespace {

using Panel = _OnePanelInfo3;
using PictureCall = HRESULT (IPanelControl::*)(LONG, LONG, LONG, BYTE);

// One stage of the full synchronisation that sends picture values: a round
// per command, the panels of a round in order, and only panels whose source
// is one of the stage's.
struct PictureStage {
  PictureCall call;
  std::vector<LONG> commands;
  std::vector<WORD> sources;
};

const std::vector<PictureStage>& PictureStages() {
  static const std::vector<PictureStage> stages = {
      {&IPanelControl::setPictureControlGraphicsRGBYUV, {0x2D, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32}, {25, 26}},
      {&IPanelControl::setPictureControlGraphicsUserMode, {0x1E, 0x1F, 0x20, 0x21, 0x22}, {24, 25, 26}},
      {&IPanelControl::setPictureControlGraphicsWhiteBalance,
       {0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C},
       {24, 25, 26}},
      {&IPanelControl::setPictureControlVideoUserMode, {0x33, 0x34, 0x35, 0x36, 0x37}, {27, 28, 29}},
      {&IPanelControl::setPictureControlVideoWhiteBalance,
       {0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41},
       {27, 28, 29}},
      {&IPanelControl::setPictureControlVideoComponentCompositeData, {0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48},
       {27, 28, 29}},
  };
  return stages;
}
constexpr WORD kTrackingSource = 25;
constexpr LONG kTrackingCommands[] = {0x4A, 0x4B, 0x4C, 0x4D};

bool IsLostServer(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
}

// A worker's way to the UI thread: everything it reports is posted to the
// core's queue and delivered there while the receiver still exists.
class Reporter {
 public:
  Reporter(ConsoleTimerQueue& ui, std::weak_ptr<ISyncReceiver> receiver) : ui_(ui), receiver_(std::move(receiver)) {}
  void Post(UINT code, LONG count) {
    PostToReceiver([code, count](ISyncReceiver& r) { r.SyncProgress(code, count); });
  }
  // `first` runs on the UI thread before the receiver is called, and also
  // when the receiver is gone.
  template <class F>
  void PostToReceiver(F f, std::function<void()> first = {}) {
    ui_.Post([w = receiver_, f = std::move(f), first = std::move(first)] {
      if (first) first();
      if (auto r = w.lock()) f(*r);
    });
  }

 private:
  ConsoleTimerQueue& ui_;
  std::weak_ptr<ISyncReceiver> receiver_;
};

// One worker's run on its own thread.  It ends (Go() false) when the flag is
// cleared or a call's result stops it; the caller then posts the end.
class Run {
 public:
  Run(IPanelControl& control, const std::vector<Panel>& panels, std::atomic<LONG>& flag, platform::Event& stop,
      DWORD pauseMs, Reporter& report)
      : c_(control), panels_(panels), flag_(flag), stop_(stop), pauseMs_(pauseMs), report_(report) {}

  void Full() {
    Post(kSyncFullStart, LONG(panels_.size()) * kSyncStepsPerPanel);
    if (!Go()) return;
    // Stage 1: multi-screen data; stage 2: test pattern.
    if (!EachPanel(false, [&](const Panel& p) {
          return c_.setMultiScaleSync(p.group, p.index, p.multiscaleCols, p.multiscaleRows, p.multiscaleIndex,
                                      p.multiscaleGroup, p.source);
        }))
      return;
    if (!EachPanel(false, [&](const Panel& p) { return c_.TestPattern(p.group, p.index, p.pattern); })) return;
    // Stage 3: tracking values of PC sources, without pauses.
    for (LONG command : kTrackingCommands)
      if (!Round(command, {kTrackingSource}, [&](const Panel& p, BYTE v) {
            return c_.setTrackingManual(p.group, p.index, command, static_cast<signed char>(v));
          }))
        return;
    if (!Go()) return;
    // Stages 4 to 9: picture values, a pause after every round.
    for (const PictureStage& stage : PictureStages()) {
      for (LONG command : stage.commands) {
        if (!Round(command, stage.sources,
                   [&](const Panel& p, BYTE v) { return (c_.*stage.call)(p.group, p.index, command, v); }))
          return;
        if (!Pause()) return;
      }
      if (!Go()) return;
    }
    // Stages 10 to 15: one value per panel, a pause after every panel.
    const auto bit = [](const Panel& p, SHORT mask) { return BYTE(p.flags & mask); };
    for (auto call : std::initializer_list<std::function<HRESULT(const Panel&)>>{
             [&](const Panel& p) { return c_.setModeSync(p.group, p.index, p.mode); },
             [&](const Panel& p) { return c_.setAutoPower(p.group, p.index, bit(p, kFlagAutoPower)); },
             [&](const Panel& p) { return c_.setGlobalOffset(p.group, p.index, bit(p, kFlagGlobalOffset)); },
             [&](const Panel& p) { return c_.setVideoWindowSize(p.group, p.index, p.extByte); },
             [&](const Panel& p) { return c_.setAPL(p.group, p.index, bit(p, kFlagApl)); },
             [&](const Panel& p) { return c_.setStudioMode(p.group, p.index, bit(p, kFlagStudioMode)); },
         })
      if (!EachPanel(true, call)) return;
  }

  void Partial() {
    Post(kSyncPartialStart, LONG(panels_.size()));
    for (const Panel& p : panels_) {
      Post(kSyncStep, 1);
      if (!Go()) return;
      VARIANT v;
      VariantInit(&v);
      const HRESULT hr = c_.getFullPanelInfo(p.group, p.index, &v);
      std::vector<BYTE> block;
      const bool read = hr == S_OK && BytesOfVariant(v, block);
      VariantClear(&v);
      if (!Checked(hr)) return;
      if (read)
        report_.PostToReceiver([g = LONG(p.group), i = LONG(p.index), b = std::move(block)](ISyncReceiver& r) {
          r.SyncPanelRead(g, i, b);
        });
    }
  }

 private:
  void Post(UINT code, LONG count) { report_.Post(code, count); }

  // The worker goes on while the flag is set; it looks before every call,
  // so a stop never waits for a whole stage.
  bool Go() const { return flag_.load() != 0; }
  // False when the result stops the worker (after reporting it).
  bool Checked(HRESULT hr) {
    if (hr != E_ACCESSDENIED && !IsLostServer(hr)) return true;
    report_.PostToReceiver([hr](ISyncReceiver& r) { r.SyncCallStopped(hr); });
    return false;
  }
  bool Pause() {
    platform::WaitForSingleObject(stop_, pauseMs_);
    return Go();
  }
  // Stages 1, 2 and 10 to 15: the call for every panel, then its step.
  template <class Call>
  bool EachPanel(bool pauseEach, Call call) {
    for (const Panel& p : panels_) {
      if (!Go() || !Checked(call(p))) return false;
      Post(kSyncStep, 1);
      if (pauseEach && !Pause()) return false;
    }
    return Go();
  }
  // One round of a value stage: every panel's step, and the call with the
  // value the record holds for `command` where its source belongs.
  template <class Call>
  bool Round(LONG command, const std::vector<WORD>& sources, Call call) {
    for (const Panel& p : panels_) {
      Post(kSyncStep, 1);
      if (std::find(sources.begin(), sources.end(), p.source) == sources.end()) continue;
      BYTE value = 0;
      if (p.GetSetting(command, value) != S_OK) continue;
      if (!Go() || !Checked(call(p, value))) return false;
    }
    return true;
  }

  IPanelControl& c_;
  const std::vector<Panel>& panels_;
  std::atomic<LONG>& flag_;
  platform::Event& stop_;
  const DWORD pauseMs_;
  Reporter& report_;
};

}  // namespace

std::vector<_OnePanelInfo3> CollectLivePanels(const _ClientPanelsInfo& m) {
  std::vector<_OnePanelInfo3> live;
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) {
      const _OnePanelInfo3* p = m.GetPanel(r, c);
      if (p && _ClientPanelsInfo::IsPowered(*p)) live.push_back(*p);
    }
  return live;
}

bool SyncWorkers::Running() const { return state_ && !state_->finished.load(); }

void SyncWorkers::Stop() {
  flag_ = 0;
  if (state_) state_->stop.Set();
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

HRESULT SyncWorkers::Start(LONG mode, const CString& server, LONG configId, std::vector<_OnePanelInfo3> panels,
                           std::weak_ptr<ISyncReceiver> receiver) {
  if (Running()) return HRESULT_FROM_WIN32(ERROR_BUSY);
  if (mode != kSyncFull && mode != kSyncPartial) return E_INVALIDARG;
  // The previous worker has finished: its thread ends at once.
  if (thread_.joinable()) thread_.join();
  state_ = std::make_shared<State>();
  thread_ = std::thread([this, state = state_, mode, server, configId, panels = std::move(panels),
                         receiver = std::move(receiver), pauseMs = pauseMs_] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Reporter report(ui_, receiver);
    HRESULT hr;
    {
      std::shared_ptr<IPanelControl> control;
      {
        std::unique_ptr<IConfigManager> manager;
        hr = ConnectConfigManager(factory_, server, manager);
        if (SUCCEEDED(hr)) hr = manager->connectToConfig(configId, control);
        if (hr == S_OK && !control) hr = E_POINTER;
      }
      if (hr == S_OK) {
        Run run(*control, panels, flag_, state->stop, pauseMs, report);
        mode == kSyncFull ? run.Full() : run.Partial();
      }
    }  // the control object is released in this apartment
    CoUninitialize();
    // The worker counts as finished when its end reaches the UI thread, not
    // before: until then no new worker starts, so no new worker's reports
    // come before this one's end.
    report.PostToReceiver([hr](ISyncReceiver& r) {
      if (hr == S_OK)
        r.SyncProgress(kSyncFinished, 0);
      else
        r.SyncStartFailed(FAILED(hr) ? hr : E_FAIL);
    }, [state] { state->finished = true; });
  });
  return S_OK;
}
