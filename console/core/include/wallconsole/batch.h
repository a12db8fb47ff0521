#pragma once
// The batch actions of the command line, carried out on the document over
// the connection.  The waits (2000 ms after attaching, the power
// operation's pauses) run on the UI loop's timers; `done` gets the result:
// 0 only when every step succeeded.  A failure is shown through the
// document's user interface with what failed (the machine, the
// configuration, the document file, the port).
#include <functional>
#include <memory>

#include "wallconsole/command_line.h"
#include "wallconsole/connection.h"
#include "wallconsole/panel_operations.h"

class BatchExecutor {
 public:
  using Done = std::function<void(int)>;
  BatchExecutor(ServiceConnection& connection, ConsoleTimerQueue& timers, const CWallConsoleCommandLineInfo& info)
      : connection_(connection), timers_(timers), info_(info) {}
  ~BatchExecutor();
  void Start(Done done);
  bool Running() const { return running_; }

 private:
  int ConfigurationPart();
  void PowerPart();
  // A configuration that lost a port on the service fails the batch; one
  // this run created is removed from the service again.
  void CheckPortFailures();
  void Finish();
  int Fail(int result, const CString& text);
  CString ConfigurationLabel() const;

  ServiceConnection& connection_;
  ConsoleTimerQueue& timers_;
  const CWallConsoleCommandLineInfo& info_;
  Done done_;
  std::unique_ptr<PowerOperation> power_;
  UINT timer_ = 0;
  int result_ = 0;
  bool running_ = false;
  CString machine_;
  bool attached_ = false;
  LONG createdId_ = -1;  // the configuration this run added, while it is on the service
};
