#pragma once
// Panel states, the requests that change them and the one table that gives
// the new state from the old state and the request.  Every generation uses
// the same table; generation 1 knows requests 0 to 3 only.
//
// The control object's setState runs a request with SetPanelState: it looks
// the panel up under the model's lock, moves its state through the table and
// hands back the result code of the change (the COM layer raises the event of
// that code).  When a panel comes on while the source switching mode is 1,
// the panel is sent its stored settings again through the `applySettings`
// hook, after the lock is released.
#include <functional>
#include <utility>

#include "control/monitor_owner.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "wallmodel/panel_info.h"

namespace control {

// Panel states (the record's `state`).
enum PanelState : LONG {
  kStateOff = 0,
  kStateInitialising = 1,
  kStateOn = 2,
  kStateBusy = 3,
  kStateUnknown = 4,
};

// Requests (the `state` argument of setState).
enum StateRequest : LONG {
  kRequestInit = 0,       // clients; the wall power worker after switching on
  kRequestReset = 1,      // clients; the wall power worker after switching off
  kRequestAnswered = 2,   // a poll was answered
  kRequestNoAnswer = 3,   // polls failed
  kRequestStandby = 4,    // generations 2 and 3: the panel reported power off
};

// Result codes of a change (0: nothing to report); the COM layer raises
// onSetPower(g, i, 0), onSetPower(g, i, 1), onInit, onPanelUncknown and
// onPanelBusy for them.
enum StateResultCode : LONG {
  kResultNone = 0,
  kResultOff = 1,
  kResultOn = 2,
  kResultInit = 3,
  kResultUnknown = 4,
  kResultBusy = 5,
};

// Number of requests a generation knows (4 for generation 1, else 5).
LONG StateRequestCount(int generation);
// The new state, or -1 when the request is ignored.  Requests and states
// outside the table give -1 as well.
LONG NextPanelState(LONG oldState, LONG request, int generation);
// Result code on entering `state`.
LONG StateResultCodeOf(LONG state);
// Action-log code of a result code (generations 2 and 3): 5 to 9, or 0.
LONG StateActionCodeOf(LONG resultCode);

// What one request did to a panel.
struct StateChange {
  HRESULT hr = E_INVALIDARG;
  LONG code = kResultNone;  // set only when the state changed
  bool cameOn = false;      // the panel entered state 2 from another state
};

// Steps 1 to 6 of setState on one record (null: no such panel).  Unknown
// panel and a request outside the generation's columns: E_INVALIDARG;
// disabled panel or ignored request: S_FALSE.  In those cases the record is
// left as it was.
template <class Record>
StateChange ApplyStateRequest(Record* record, LONG request, int generation) {
  StateChange c;
  if (!record || request < 0 || request >= StateRequestCount(generation)) return c;
  c.hr = S_FALSE;
  if (!(record->flags & wallmodel::kFlagEnabled)) return c;
  const LONG old = record->state;
  const LONG next = NextPanelState(old, request, generation);
  if (next < 0) return c;
  record->state = next;
  c.hr = S_OK;
  if (next != old) {
    c.code = StateResultCodeOf(next);
    c.cameOn = next == kStateOn;
  }
  return c;
}

// setState of the control implementation.  `code` is set when the state
// changed (the caller sets it to 0 before); `applySettings(group, index)` is
// called, without the model's lock, when the panel came on and `serverMode`
// is 1; its result is dropped.
template <class Model>
HRESULT SetPanelState(ModelAccess<Model>& access, LONG group, LONG index, LONG request, int generation,
                      LONG serverMode, const std::function<HRESULT(LONG, LONG)>& applySettings, LONG& code) {
  StateChange c;
  if (group < 0 || group > 0xFFFF) return E_INVALIDARG;
  access.withModel([&](Model& m) { c = ApplyStateRequest(m.FindPanel(static_cast<WORD>(group), index), request, generation); });
  if (c.hr != S_OK) return c.hr;
  if (c.code != kResultNone) code = c.code;
  if (c.cameOn && serverMode == 1 && applySettings) applySettings(group, index);
  return S_OK;
}

}  // namespace control
