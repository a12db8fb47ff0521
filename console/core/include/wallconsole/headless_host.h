#pragma once
// The frame's part for a console without windows (the batch run, test
// consoles): event records go to the document at once or after their delay,
// and commands that the connection or an event queues run after the handler
// that queued them, when the loop calls RunCommands().
#include <vector>

#include "wallconsole/connection.h"
#include "wallconsole/service_refresh.h"

class HeadlessHost : public IConnectionUi, public IServiceEventHost, public ServiceEventQueue::Host {
 public:
  void Bind(CClientDoc& doc, ServiceConnection& connection) {
    doc_ = &doc;
    connection_ = &connection;
  }
  void PostCommand(UINT id) override { commands_.push_back(id); }
  void CloseAttachedConfiguration() override { closeAttached_ = true; }
  // Told on the document's window (standard error without one).
  void ConnectionLost(const CString& text) override;
  bool HasDocument() override { return doc_ != nullptr; }
  void ApplyServiceEvent(ServiceEventPtr record) override;
  // The closing of the attached configuration and Disconnect run;
  // reconnecting to the last server needs an operator and is left.
  void RunCommands();

 private:
  CClientDoc* doc_ = nullptr;
  ServiceConnection* connection_ = nullptr;
  std::vector<UINT> commands_;
  bool closeAttached_ = false;
};
