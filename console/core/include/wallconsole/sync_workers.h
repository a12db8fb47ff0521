#pragma once
// The synchronisation workers: the full synchronisation sends the settings
// the document holds for every live panel to the service, command by
// command; the partial one reads every live panel back.  A worker runs on a
// thread and in an apartment of its own, with its own configuration manager
// and control object, and works only on copies of the live panels taken when
// it starts.  It reports to the UI thread only by posting to the core's
// queue; panel data it reads is written into the model there.  At most one
// runs at a time; clearing the document's sync flag stops it at its next
// call, and Stop() also joins it.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "wallconsole/panel_control.h"
#include "wallconsole/timer_queue.h"

class IServiceFactory;

enum SyncMode : LONG { kSyncFull = 0, kSyncPartial = 1 };

// Progress codes (the first parameter of the progress message) and what
// comes with them.
enum SyncProgressCode : UINT {
  kSyncFullStart = 0,     // number of live panels times kSyncStepsPerPanel
  kSyncPartialStart = 1,  // number of live panels
  kSyncFinished = 2,      // 0; also after a stop or a lost connection
  kSyncStep = 3,          // 1
  kSyncCancel = 4,        // the operator's Cancel
};
constexpr LONG kSyncStepsPerPanel = 57;

// What a worker reports; every call arrives on the UI thread.
class ISyncReceiver {
 public:
  virtual ~ISyncReceiver() = default;
  virtual void SyncProgress(UINT code, LONG count) = 0;
  // The partial synchronisation read one panel's information block.
  virtual void SyncPanelRead(LONG group, LONG index, const std::vector<BYTE>& block) = 0;
  // A call's result that the service-call check acts on (access denied, a
  // lost server); the worker has stopped.
  virtual void SyncCallStopped(HRESULT hr) = 0;
  // The worker could not reach the configuration; nothing else follows.
  virtual void SyncStartFailed(HRESULT hr) = 0;
};

// A live panel: enabled and on (2) or busy (3).
std::vector<_OnePanelInfo3> CollectLivePanels(const _ClientPanelsInfo& m);

class SyncWorkers {
 public:
  // `flag` is the document's sync flag; `ui` the UI thread's queue.  Both,
  // and `factory`, outlive this object.
  SyncWorkers(IServiceFactory& factory, ConsoleTimerQueue& ui, std::atomic<LONG>& flag)
      : factory_(factory), ui_(ui), flag_(flag) {}
  ~SyncWorkers() { Stop(); }
  SyncWorkers(const SyncWorkers&) = delete;
  SyncWorkers& operator=(const SyncWorkers&) = delete;

  // Starts a worker of `mode` on the configuration `configId` of `server`
  // for the given live panels (the worker's own copies).  S_OK once the
  // thread runs; HRESULT_FROM_WIN32(ERROR_BUSY) while another one has not
  // finished; E_INVALIDARG for another mode.
  HRESULT Start(LONG mode, const CString& server, LONG configId, std::vector<_OnePanelInfo3> panels,
                std::weak_ptr<ISyncReceiver> receiver);
  // Clears the sync flag, cuts a pause short and joins the worker.
  void Stop();
  // A worker has started and its end has not yet been delivered on the UI
  // thread (or Stop() has not yet joined it).
  bool Running() const;
  // The pause of the full synchronisation between rounds and panels.
  void SetPauseMs(DWORD ms) { pauseMs_ = ms; }

 private:
  struct State {
    std::atomic<bool> finished{false};
    platform::Event stop{platform::Event::kManual};
  };

  IServiceFactory& factory_;
  ConsoleTimerQueue& ui_;
  std::atomic<LONG>& flag_;
  DWORD pauseMs_ = 500;
  std::thread thread_;
  std::shared_ptr<State> state_;
};
