#pragma once
// The control object's outgoing events, as the control implementation sees
// them.  The COM class of each generation implements ControlEvents and raises
// every call to its advised sinks; each hook is empty here, so a class only
// overrides what its event interface carries.
//
// Who raises what:
// - The COM methods raise the event of a method when the implementation
//   returned 0 (the forwarding rule), with the method's own arguments.
// - The implementation raises only what reaches it from its own threads and
//   the workers, which call it in process: the state events of setState
//   (RaiseStateEvent), onOpenPortFail from failOpenPort, and
//   onSetTrackingManual for each step of the anti-burn shift.  The COM
//   methods behind setState and failOpenPort therefore raise nothing
//   themselves.
#include "platform/bstr.h"
#include "platform/wintypes.h"

namespace control {

class ControlEvents {
 public:
  virtual ~ControlEvents() = default;

  virtual void onReset(LONG group, LONG index) {}
  virtual void onFactoryMode(LONG group, LONG index, LONG command) {}
  virtual void onSetMode(LONG group, LONG index, LONG command) {}
  virtual void onSetMultiScale(LONG group, LONG index, BYTE width, BYTE height, BYTE position, BYTE msgroup,
                               LONG source) {}
  virtual void onSetPictureControlGraphicsUserMode(LONG group, LONG index, LONG command, BYTE data) {}
  virtual void onSetPictureControlGraphicsWhiteBalance(LONG group, LONG index, LONG command, BYTE data) {}
  virtual void onSetPictureControlGraphicsRGBYUV(LONG group, LONG index, LONG command, BYTE data) {}
  virtual void onSetPictureControlVideoUserMode(LONG group, LONG index, LONG command, BYTE data) {}
  virtual void onSetPictureControlVideoWhiteBalance(LONG group, LONG index, LONG command, BYTE data) {}
  virtual void onSetPictureControlVideoComponentCompositeData(LONG group, LONG index, LONG command, BYTE data) {}
  virtual void onSetTrackingManual(LONG group, LONG index, LONG command, signed char data) {}
  virtual void onSetPower(LONG group, LONG index, BYTE state) {}
  virtual void onTestPattern(LONG group, LONG index, LONG command) {}
  virtual void onTrackingAuto(LONG group, LONG index) {}
  virtual void onPanelBusy(LONG group, LONG index) {}
  virtual void onInit(LONG group, LONG index) {}
  virtual void onPanelUncknown(LONG group, LONG index) {}
  virtual void onLoadConfiguration() {}
  virtual void onSaveConfiguration() {}
  virtual void onOpenPortFail(const CComBSTR& port) {}
  virtual void onSetServerMode(LONG mode) {}
  virtual void onResendSettings(LONG group, LONG index) {}
  virtual void onCloseConfiguration() {}
  // Generations 2 and 3.
  virtual void onSetSerialNumber(LONG group, LONG index) {}
  virtual void onSetAutoPower(LONG group, LONG index, BYTE state) {}
  virtual void onSetAlwaysPower(LONG group, LONG index, BYTE state) {}
  virtual void onSetGlobalOffset(LONG group, LONG index, BYTE state) {}
  virtual void onSetVideoWindowSize(LONG group, LONG index, BYTE size) {}
  virtual void onSetPositionMove(LONG group, LONG index, LONG command) {}
  virtual void onSetCustomPattern(LONG group, LONG index, LONG pattern) {}
  // Generation 3.
  virtual void onSetTx(LONG group, LONG index, BYTE state) {}
  virtual void onSetAPL(LONG group, LONG index, BYTE state) {}
  virtual void onSetStudioMode(LONG group, LONG index, BYTE state) {}
};

// Raises the event of a state result code (control/panel_state.h): 1 and 2
// onSetPower with 0 and 1, 3 onInit, 4 onPanelUncknown, 5 onPanelBusy; group
// and index go out as their low 16 bits.  Any other code raises nothing.
void RaiseStateEvent(ControlEvents& events, LONG group, LONG index, LONG code);

}  // namespace control
