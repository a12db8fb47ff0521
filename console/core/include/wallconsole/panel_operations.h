#pragma once
// Operations on the selected panels.  Each walks the model's selection,
// keeps the records in step with the command and, while the document is
// attached, calls the control object once per qualifying panel (or once for
// a whole port with index 254 when the broadcast switch is on and every
// panel of that port is selected and qualifies).  Every call is counted in
// the document's counters and checked; a stop result (access denied, lost
// server) ends the walk.  Each returns the last call's result, S_OK when it
// made none.
#include <functional>
#include <memory>
#include <vector>

#include "platform/winerror.h"
#include "wallconsole/control_lease.h"
#include "wallconsole/panel_control.h"
#include "wallconsole/timer_queue.h"

namespace panelops {

// The test pattern of a panel that shows its custom colour.
inline constexpr LONG kCustomTestPattern = 95;

HRESULT testPatternSelected(CClientDoc& doc, IPanelControl* control, LONG pattern);
HRESULT setModeSelected(CClientDoc& doc, IPanelControl* control, LONG mode);
HRESULT resetSelected(CClientDoc& doc, IPanelControl* control);
HRESULT setFactoryModeSelected(CClientDoc& doc, IPanelControl* control, LONG command);
HRESULT trackingAutoSelected(CClientDoc& doc, IPanelControl* control);
HRESULT setTrackingManualSelected(CClientDoc& doc, IPanelControl* control, LONG command, signed char data);
HRESULT setUserModeSelected(CClientDoc& doc, IPanelControl* control, LONG item, BYTE data);
HRESULT setWhiteBalanceSelected(CClientDoc& doc, IPanelControl* control, LONG item, BYTE data);
HRESULT setRgbYuvSelected(CClientDoc& doc, IPanelControl* control, LONG command, BYTE data);
HRESULT setComponentDataSelected(CClientDoc& doc, IPanelControl* control, LONG command, BYTE data);
HRESULT setAutoPowerSelected(CClientDoc& doc, IPanelControl* control, LONG on);
HRESULT setTxSelected(CClientDoc& doc, IPanelControl* control, LONG on);
HRESULT setAplSelected(CClientDoc& doc, IPanelControl* control, LONG on);
HRESULT setStudioModeSelected(CClientDoc& doc, IPanelControl* control, LONG on);
HRESULT setGlobalOffsetSelected(CClientDoc& doc, IPanelControl* control, LONG on);
HRESULT osdInfoSelected(CClientDoc& doc, IPanelControl* control);
HRESULT setPositionMoveSelected(CClientDoc& doc, IPanelControl* control, LONG command);
// The custom colour `pattern`; the records also take test pattern 95, which
// the panels then show.
HRESULT testPatternCustomSelected(CClientDoc& doc, IPanelControl* control, LONG pattern);
HRESULT setVideoWindowSizeSelected(CClientDoc& doc, IPanelControl* control, BYTE size);
HRESULT makeMultiscaleSelected(CClientDoc& doc, IPanelControl* control, WORD source);
HRESULT cancelMultiscaleSelected(CClientDoc& doc, IPanelControl* control);
void enableSelected(CClientDoc& doc, LONG on);

// Address numbering (model only); addresses run 1..253.
void autofillIdHorizontal(_ClientPanelsInfo& m);
void autofillIdVertical(_ClientPanelsInfo& m);
void autofillIdHorizontalAll(_ClientPanelsInfo& m);
void autofillIdByPort(_ClientPanelsInfo& m);
void selectMultiscaleGroup(_ClientPanelsInfo& m, BYTE group);
std::vector<BYTE> listMultiscaleGroups(const _ClientPanelsInfo& m);

// Counts one call's result, refreshes the counters' panes and judges it:
// true when the operation must stop.
bool CountAndCheck(CClientDoc& doc, IPanelControl* control, HRESULT hr);

// An operation on the selected panels, `op(control)`, as a window, timer or
// wizard that began on the attachment `lease` is of runs it: through the
// document's wrapper, with the control held for the operation.  Nothing at
// all (RPC_E_DISCONNECTED) once the document has let go of that
// attachment, or offline.
template <class Op>
HRESULT RunLeased(CClientDoc& doc, const ControlLease& lease, Op&& op) {
  const std::shared_ptr<IPanelControl> control = lease.Get();
  if (!control) return RPC_E_DISCONNECTED;
  return doc.WrapOperation([&]() -> LONG { return op(control.get()); });
}
// testPatternSelected run so; false when the attachment has ended (nothing
// was sent).
bool testPatternLeased(CClientDoc& doc, const ControlLease& lease, LONG pattern);

}  // namespace panelops

// Switching the selected panels on or off.  The pauses ("PowerOn block
// frequency" after every "PowerOn block" panels sent to, "PowerOn interval"
// before the second pass of a switch-on) run on the UI loop's timers, so the
// operator's window keeps working; the operation can be stopped, and one
// stopped or cut off from its control object skips what is left: it takes
// the control from its lease for every panel and, once the document has let
// go of that attachment, sends nothing more and ends with
// RPC_E_DISCONNECTED (offline, with a lease of no attachment, it switches
// the states in the model only).  setState
// follows only a setPower that succeeded, and the second pass addresses the
// panels of the first pass, whatever the selection has become meanwhile.
class PowerOperation {
 public:
  using Done = std::function<void(HRESULT)>;
  // `done` runs once, when the operation ends (at once offline).
  PowerOperation(CClientDoc& doc, ControlLease lease, ConsoleTimerQueue& timers, LONG on, Done done = {});
  ~PowerOperation();
  PowerOperation(const PowerOperation&) = delete;
  PowerOperation& operator=(const PowerOperation&) = delete;

  void Start();
  void Stop();
  bool Running() const { return running_; }
  HRESULT Result() const { return result_; }

 private:
  struct Target {
    LONG group;
    LONG index;
  };
  void FirstPass();
  void SecondPass();
  void Finish();

  CClientDoc& doc_;
  ControlLease lease_;
  ConsoleTimerQueue& timers_;
  const LONG on_;
  Done done_;
  DWORD next_ = 0;            // next position in the selection (first pass)
  std::vector<Target> sent_;  // panels whose setPower succeeded
  UINT timer_ = 0;
  bool running_ = false;
  HRESULT result_ = S_OK;
};
