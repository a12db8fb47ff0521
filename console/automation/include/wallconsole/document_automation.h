#pragma once
// The automation methods of the console's document, without COM: each works
// on the operator's document and its connection exactly as the menu commands
// do, on the UI thread.  The COM object "wallconsole.Document" (see
// automation_server.h) forwards its dispatch ids here.
//
// While a method runs, a remote caller waits for it: no method shows a
// dialog.  Questions the operator's command would ask get their default
// answer and errors go to the log (the host's), both written down.
//
// Results: the operations on the selected panels return what the operation
// returned (0 / S_OK when it made no service call), also automSetSource,
// automSetMode, automReset and automTestPattern.  Table indexes outside
// their tables give E_INVALIDARG.  A byte array that is missing or not
// VT_UI1, or a selection list whose count does not match its bytes, throws
// AutomationError, which the COM object turns into a dispatch exception.
#include <functional>
#include <stdexcept>

#include "platform/com/oaidl.h"
#include "wallconsole/connection.h"
#include "wallconsole/timer_queue.h"

namespace wallconsole {

// A failure that the caller gets as a dispatch exception (EXCEPINFO).
class AutomationError : public std::runtime_error {
 public:
  AutomationError(HRESULT scode, const char* what) : std::runtime_error(what), scode(scode) {}
  HRESULT scode;
};

// What the automation needs of the program that holds the document.  All
// members but AutomationObjectsGone are called on the UI thread.
class IAutomationHost {
 public:
  virtual ~IAutomationHost() = default;
  // The operator's document is Connection().Document().
  virtual ServiceConnection& Connection() = 0;
  virtual ConsoleTimerQueue& Timers() = 0;
  // Runs the UI loop (window events, timers, commands posted by the
  // connection, COM calls for this thread) until `done` holds.  A method
  // whose operation runs on timers (power) waits for it this way.
  virtual void RunUntil(const std::function<bool()>& done) = 0;
  // The main window refreshes its adjustment pages and quick bar.
  virtual void RefreshFrame() {}
  // A note for the program's log: a question answered by default, an
  // error that would have been shown.  Standard error unless overridden.
  virtual void Log(const CString& text);
  // Every automation object is gone (called on any thread).  A program
  // started for automation only lets go of the service then, so that the
  // platform's last-reference callback can end it.
  virtual void AutomationObjectsGone() {}
};

class DocumentAutomation {
 public:
  explicit DocumentAutomation(IAutomationHost& host) : host_(host) {}

  LONG Test1(LONG* value);
  LONG automGetInsert(BSTR server, BSTR file);
  LONG automGetConfFiles(VARIANT* list);
  LONG automGetDataDump(VARIANT* dump);
  LONG automSetSelection(VARIANT* selection);
  LONG automSetPower(LONG on);
  LONG automGetPanelInfo(BSTR* port, BSTR* id, BSTR* firmware, BSTR* date, BSTR* source, BSTR* mode, LONG* state);
  LONG automSetSource(ULONG source);
  LONG automSetMode(ULONG mode);
  LONG automReset();
  LONG automTestPattern(ULONG pattern);
  LONG automSetPictureControl(LONG item, BYTE value);
  LONG automSetTrackingConrol(LONG item, BYTE value);
  LONG automSetWindowSize(BYTE size);
  LONG automSetAutoTracking();
  LONG automSetGlobalOffset(BYTE value);
  LONG automSetPosMove(ULONG direction);
  LONG automSynchronize();

  // Command numbers of the two tables.
  static constexpr LONG kTrackingCommands[4] = {74, 75, 76, 77};
  static constexpr LONG kPositionMoveCommands[5] = {88, 89, 90, 91, 92};

 private:
  class RemoteCallScope;
  CClientDoc& Doc() { return host_.Connection().Document(); }
  // The attached configuration's control for one call (null offline).
  std::shared_ptr<IPanelControl> Control() { return host_.Connection().Control(); }
  // An operation on the selected panels through the document's wrapper,
  // with the control held while it runs.
  template <class Op>
  LONG Operation(Op&& op);

  IAutomationHost& host_;
  bool powerRunning_ = false;
};

// The bytes of a caller's byte array (VT_ARRAY | VT_UI1, also behind
// VT_BYREF | VT_VARIANT); throws AutomationError(E_INVALIDARG) for anything
// else.
std::vector<BYTE> ByteArrayBytes(const VARIANT* v);
// Appends `bytes` to the caller's byte array, which stays the same array.
void AppendToByteArray(VARIANT* v, const std::vector<BYTE>& bytes);

}  // namespace wallconsole
