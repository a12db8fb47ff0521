#pragma once
// The wall power worker behind setVideoWallPower (generations 2 and 3):
// switches every enabled panel of the wall on or off, one panel a second,
// through the control object, so that every call takes the road of a client's
// command and every state change raises its event.
#include <memory>

#include "control/monitor_owner.h"
#include "control/panel_state.h"
#include "control/workers.h"
#include "platform/winerror.h"
#include "wallmodel/panel_info.h"

namespace control {

constexpr DWORD kWallPowerStartWaitMs = 10000;
constexpr DWORD kWallPowerPanelPauseMs = 1000;
constexpr DWORD kWallPowerSettleMs = 6500;

// Calls `fn(group, index)` for every cell, row by row, whose panel is enabled
// and not initialising at the moment its turn comes; stops early when `fn`
// returns false.  The model's lock is held only while a cell is read.
template <class Model, class Fn>
bool ForEachPowerablePanel(ModelAccess<Model>& access, Fn&& fn) {
  DWORD rows = 0, cols = 0;
  access.withModel([&](Model& m) { rows = m.GetRows(), cols = m.GetCols(); });
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) {
      bool act = false;
      LONG group = 0, index = 0;
      access.withModel([&](Model& m) {
        const auto* rec = m.GetPanel(r, c);
        if (rec && (rec->flags & wallmodel::kFlagEnabled) && rec->state != kStateInitialising) {
          act = true;
          group = rec->group;
          index = rec->index;
        }
      });
      if (act && !fn(group, index)) return false;
    }
  return true;
}

// The sequence: setPower on each panel (and setState 1 after each when
// switching off), pausing 1000 ms after each; when switching on, 6500 ms
// later setState 0 on each panel without pauses.  Results are not examined.
template <class Model>
void RunWallPower(WorkerThreads& workers, ControlOwner<Model>& owner, bool on) {
  const bool done = ForEachPowerablePanel(owner, [&](LONG group, LONG index) {
    owner.setPower(group, index, on ? 1 : 0);
    if (!on) owner.setState(group, index, kRequestReset);
    return workers.pause(kWallPowerPanelPauseMs);
  });
  if (!done || !on || !workers.pause(kWallPowerSettleMs)) return;
  ForEachPowerablePanel(owner, [&](LONG group, LONG index) {
    owner.setState(group, index, kRequestInit);
    return !workers.stopping();
  });
}

// setVideoWallPower: starts the worker and waits up to 10000 ms until it
// runs.  S_OK once it runs (the sequence goes on alone); E_FAIL when no
// worker could be started or it did not start in time, and then no panel is
// touched.
template <class Model>
HRESULT StartWallPower(WorkerThreads& workers, ControlOwner<Model>& owner, bool on) {
  auto handshake = std::make_shared<StartHandshake>();
  bool started = workers.start([handshake, &workers, &owner, on] {
    if (handshake->begin()) RunWallPower(workers, owner, on);
  });
  if (!started) return E_FAIL;
  return handshake->await(kWallPowerStartWaitMs, workers.clock()) ? S_OK : E_FAIL;
}

}  // namespace control
