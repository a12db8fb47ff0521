#pragma once
// The console as the automation server of "wallconsole.Document".
//
// The program calls, from its main():
//   switch (wallconsole::AutomationStartOf(argc, argv)) {
//     case AutomationStart::kRegister:   return FAILED(RegisterAutomationServer(exe));
//     case AutomationStart::kUnregister: return FAILED(UnregisterAutomationServer(exe));
//     case AutomationStart::kServe:      ...serve, see below
//     case AutomationStart::kNone:       ...the ordinary start
//   }
// Serving: on the UI thread, after CoInitializeEx(COINIT_APARTMENTTHREADED),
// with the document made (a new one) and the window hidden:
//   AutomationServer server(host);      // host: the program's IAutomationHost
//   server.Start([] { /* any thread: end the UI loop */ });
//   ...UI loop: CoPumpCalls when CoSetApartmentWakeup's callback fires...
// Every client that creates "wallconsole.Document" starts a console of its
// own (the class object serves one activation); the callback runs when the
// last external reference of the process is gone.  A program without a
// display runs all of that with RunHeadlessAutomation.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "wallconsole/automation_tlb.h"
#include "wallconsole/document_automation.h"

namespace wallconsole {

enum class AutomationStart { kNone, kRegister, kUnregister, kServe };
// /Regserver, /Unregserver, /Automation or /Embedding (also with "-", any
// case) anywhere on the command line.
AutomationStart AutomationStartOf(int argc, char** argv);

// Writes or removes the class, its ProgID, the type library and the
// application identity for the program at `exePath`.
HRESULT RegisterAutomationServer(const std::string& exePath);
HRESULT UnregisterAutomationServer(const std::string& exePath);

// A new automation object on the host's document (count 1); for the class
// object and for callers in this process.
CComPtr<IClientDoc> MakeDocumentObject(IAutomationHost& host);

class AutomationServer {
 public:
  explicit AutomationServer(IAutomationHost& host) : host_(host) {}
  ~AutomationServer() { Stop(); }
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Registers the class object; `lastReferenceGone` runs (on any thread)
  // each time the process's last external reference goes.
  HRESULT Start(std::function<void()> lastReferenceGone);
  // Revokes the class object and removes the callback.
  void Stop();
  // Whether a client has created the document since Start.
  bool Used() const;

 private:
  IAutomationHost& host_;
  DWORD cookie_ = 0;
  std::shared_ptr<std::atomic<bool>> used_;
};

// The whole automation-only run without windows: a new document, the class
// object, the UI loop, until the last client has let go (or none came within
// a minute).  The program's exit status.
int RunHeadlessAutomation(IServiceFactory& factory);

}  // namespace wallconsole
