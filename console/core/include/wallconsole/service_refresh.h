#pragma once
// Bringing the document in line with the service: re-reading the model or
// one panel, and applying one service event record.  Every value that comes
// from the service is checked before it is written into the model; a value
// out of range leaves the record as it was.
#include "wallconsole/panel_control.h"
#include "wallconsole/service_events.h"

// Update hints: bit 0 refresh the adjustment pages, bit 1 mark modified,
// bit 2 redraw the views.
enum UpdateHint : LONG { kHintNone = 0, kHintModified = 2, kHintReread = 6, kHintAll = 7 };

// What applying an event needs of the frame and the connection.
class IServiceEventHost {
 public:
  virtual ~IServiceEventHost() = default;
  virtual void RefreshAdjustmentPages() {}
  // Queues a command of the main window; it runs after the current handler
  // has returned (never inside it).
  virtual void PostCommand(UINT id) {}
  // Queues the closing of the attached configuration on the service
  // (ServiceConnection::CloseAttachedConfiguration), after the current
  // handler as PostCommand does.
  virtual void CloseAttachedConfiguration() {}
};

// The service's configuration text becomes the model (only when it reads
// well: a text the reader refuses leaves the document's wall as it was);
// then each enabled panel's state is read.  7, or 0 on failure.
LONG reloadModelFromService(CClientDoc& doc, IPanelControl* control);
// The panel's record from the service's panel data, its selected bit and
// place kept.  6 or 7; 0 offline, for an unknown panel or a stop result.
LONG RefreshPanelFromService(CClientDoc& doc, IPanelControl* control, LONG group, LONG index);
// The same from a panel information block already read: the record of
// (group, index) takes it when it reads well.  6 or 7; 0 for an unknown panel.
LONG TakePanelBlock(CClientDoc& doc, LONG group, LONG index, const std::vector<BYTE>& block);
// The panel's serial number (the first ten bytes of the service's array).
LONG refreshSerialNumber(CClientDoc& doc, IPanelControl* control, LONG group, LONG index);
// One tracking value (commands 74..77); 2, or 3 when the record is selected.
LONG applyTrackingValue(_OnePanelInfo3& record, LONG command, BYTE value);

// Applies one record to the document and frees it.
void ApplyServiceEvent(CClientDoc& doc, IPanelControl* control, IServiceEventHost& host, ServiceEventPtr record);
