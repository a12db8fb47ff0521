#pragma once
// What the monitor's threads and the workers call on the control object.
//
// The control object (one per loaded configuration and panel generation)
// implements ControlOwner.  Its threads call it directly, in process, so that
// every state change they cause takes the same road as a client's call and
// raises its events.  The object keeps its wall model behind one lock; the
// threads read and write records only inside withModel, and never wait for
// another thread while inside it.
//
// Lifetime: the object stops its monitor (VQPdpWatch::stop) and its workers
// (WorkerThreads::stopAll) before anything these calls use is destroyed; both
// join their threads, so no thread calls an owner that is going away.
//
// How a control implementation uses this module:
//   loadConfiguration  make a VQPdpWatchN (clock, no factory), give it the
//                      monitoring settings, setActiveMode(true), the
//                      countdown and setAntiBurn, then start(watchMutexName,
//                      port settings, configId, *this); groupCount() and
//                      groupApi(g) serve checkPanelAddress and groupApi.
//   stopMonitoring     monitor->stop(), then drop it and Clear the model.
//   setState           SetPanelState (control/panel_state.h), then raise
//                      the event of the code it gives.
//   setVideoWallPower  StartWallPower (control/wall_power.h).
//   applySettings      generation 1: ApplySettings1; generations 2 and 3
//                      build their worker on SendStoredSettings
//                      (control/apply_settings.h).
//   destruction        workers.stopAll(), then stopMonitoring.
#include <functional>

#include "platform/cstring.h"
#include "platform/wintypes.h"

namespace control {

// The wall model under its owner's lock.
template <class Model>
class ModelAccess {
 public:
  virtual ~ModelAccess() = default;
  // Runs `fn` with the model's lock held.  `fn` must not wait for threads,
  // raise events or call back into the owner.
  virtual void withModel(const std::function<void(Model& model)>& fn) = 0;
};

template <class Model>
class ControlOwner : public ModelAccess<Model> {
 public:
  // S_OK: the panel is enabled; 1: disabled; E_INVALIDARG: no such panel.
  virtual HRESULT isPanelEnable(LONG group, LONG index) = 0;
  // The stored state of an enabled panel (1 for a disabled one).
  virtual HRESULT getState(LONG group, LONG index, LONG* state) = 0;
  // Runs a request through the panel state table and raises the event of
  // the change to every client.
  virtual HRESULT setState(LONG group, LONG index, LONG request) = 0;
  // Switches a panel on (state != 0) or off.
  virtual HRESULT setPower(LONG group, LONG index, LONG state) = 0;
  // Reads the panel's manual tracking into its record (asking the panel
  // only when the record does not hold it yet).
  virtual HRESULT getTrackingManual(LONG group, LONG index) = 0;
  // Sends one manual tracking setting (74-77) as a client's call of the COM
  // method does: on success the record keeps it and onSetTrackingManual goes
  // to every client.
  virtual HRESULT setTrackingManualAndRaise(LONG group, LONG index, LONG command, LONG data) = 0;
  // The panel is being worked on: active polling, and `ms` more before the
  // panel is polled again.
  virtual HRESULT pollBoost(LONG group, LONG index, LONG ms) = 0;
  // A port of the configuration cannot be opened or failed; raises the port
  // failure event.
  virtual HRESULT failOpenPort(const CString& portName) = 0;
};

}  // namespace control
