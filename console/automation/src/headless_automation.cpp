// The console serving automation without windows: the document, its
// connection and event queue, and a UI loop of COM calls, timers and posted
// commands that ends when the last client has let go.
#include <chrono>
#include <cstdio>

#include "platform/sync.h"
#include "wallconsole/automation_server.h"
#include "wallconsole/headless_host.h"

namespace wallconsole {

namespace {

// A program started for automation that no client uses ends after this.
constexpr auto kFirstClientWait = std::chrono::seconds(60);
// The loop looks at its state at least this often.
constexpr DWORD kLongestWaitMs = 1000;

void PrintLine(const CString& text) { std::fprintf(stderr, "wallconsole: %s\n", text.utf8().c_str()); }

// What wakes the loop, shared with callbacks that may run on other threads
// after the loop has gone.
struct LoopSignal {
  platform::Event wake{platform::Event::kAuto};
  std::atomic<bool> quit{false};
  std::atomic<bool> objectsGone{false};
};

// Outside automation calls nobody answers either: errors are written down
// and questions get their default.
struct LogUi : IClientDocUi {
  void ShowError(const CString& text) override { PrintLine(text); }
  int AskYesNoCancel(const CString& text) override {
    PrintLine(u"question answered Yes: " + text);
    return kAnswerYes;
  }
};

// The document, its connection and the frame's part of a console without
// windows (events and posted commands), serving automation calls.
class AutomationOnlyHost final : public IAutomationHost {
 public:
  AutomationOnlyHost(IServiceFactory& factory, std::shared_ptr<LoopSignal> signal)
      : signal_(std::move(signal)),
        reg_(u"Velmora", u"Tarnview", u"2.0", u"WallConsole"),
        doc_(reg_, &ui_),
        timers_(clock_),
        events_(timers_, frame_),
        connection_(doc_, factory, &events_, &frame_, &timers_) {
    frame_.Bind(doc_, connection_);
    // A synchronisation worker's reports wake the loop.
    timers_.SetWakeup([signal = signal_] { signal->wake.Set(); });
  }

  ServiceConnection& Connection() override { return connection_; }
  ConsoleTimerQueue& Timers() override { return timers_; }
  void RunUntil(const std::function<bool()>& done) override {
    while (!done() && !signal_->quit) Turn();
  }
  void AutomationObjectsGone() override {
    signal_->objectsGone = true;
    signal_->wake.Set();
  }

 private:
  // One turn of the loop: wait for a call, a timer or a signal, then serve.
  void Turn() {
    const int64_t due = timers_.NextDueIn();
    const DWORD wait = due < 0 || due > kLongestWaitMs ? kLongestWaitMs : DWORD(due);
    platform::WaitForSingleObject(signal_->wake, wait);
    CoPumpCalls(0);
    // The clients are gone: let go of the service too, so that its
    // reference to our event sink goes and the process can end.
    if (signal_->objectsGone.exchange(false)) connection_.DisconnectFromService(FALSE);
    frame_.RunCommands();
    timers_.Pump();
  }

  std::shared_ptr<LoopSignal> signal_;
  const CCLRegMan reg_;
  LogUi ui_;
  CClientDoc doc_;
  SteadyConsoleClock clock_;
  ConsoleTimerQueue timers_;
  ::HeadlessHost frame_;
  ServiceEventQueue events_;
  ServiceConnection connection_;
};

}  // namespace

int RunHeadlessAutomation(IServiceFactory& factory) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    auto signal = std::make_shared<LoopSignal>();
    AutomationOnlyHost host(factory, signal);
    host.Connection().Document().OnNewDocument();
    CoSetApartmentWakeup([signal] { signal->wake.Set(); });
    AutomationServer server(host);
    const HRESULT hr = server.Start([signal] {
      signal->quit = true;
      signal->wake.Set();
    });
    if (FAILED(hr)) {
      std::fprintf(stderr, "wallconsole: the automation class cannot be served (0x%08X)\n", unsigned(hr));
      status = 1;
    } else {
      const auto started = std::chrono::steady_clock::now();
      host.RunUntil([&] { return !server.Used() && std::chrono::steady_clock::now() - started > kFirstClientWait; });
    }
    server.Stop();
    host.Connection().DisconnectFromService(FALSE);
    CoSetApartmentWakeup({});
  }
  CoUninitialize();
  return status;
}

}  // namespace wallconsole
