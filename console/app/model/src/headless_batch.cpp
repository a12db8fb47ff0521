// The console's batch run without windows: the command line's actions on a
// document (the file named on the command line, if any), messages on
// standard error, exit status 0 only on success.
#include "wallconsole/app/headless_batch.h"

#include <cstdio>
#include <string>

#include "platform/com/objbase.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "wallconsole/batch.h"
#include "wallconsole/dcom_service.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/headless_host.h"
#include "wallconsole/service_refresh.h"
#include "wallconsole/strings.h"

void PrintConsoleMessage(const CString& text) { std::fprintf(stderr, "wallconsole: %s\n", text.utf8().c_str()); }

namespace {

struct StderrUi : IClientDocUi {
  void ShowError(const CString& text) override { PrintConsoleMessage(text); }
  // Without an operator a question gets its cautious answer.
  int AskYesNoCancel(const CString& text) override {
    PrintConsoleMessage(text);
    return kAnswerNo;
  }
};

}  // namespace

int RunHeadlessBatch(const CWallConsoleCommandLineInfo& info) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 1;
  {
    const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
    StderrUi ui;
    CClientDoc doc(reg, &ui);
    doc.OnNewDocument();
    bool opened = true;
    if (!info.m_plainParam.IsEmpty()) opened = doc.OnOpenDocument(info.m_plainParam.utf8());
    SteadyConsoleClock clock;
    ConsoleTimerQueue timers(clock);
    HeadlessHost host;
    ServiceEventQueue events(timers, host);
    DcomServiceFactory factory;
    ServiceConnection connection(doc, factory, &events, &host);
    host.Bind(doc, connection);
    if (opened) {
      BatchExecutor batch(connection, timers, info);
      bool running = true;
      batch.Start([&](int r) {
        result = r;
        running = false;
      });
      while (running) {
        CoPumpCalls(0);
        host.RunCommands();
        timers.Pump();
        const int64_t next = timers.NextDueIn();
        CoPumpCalls(DWORD(next < 0 || next > 20 ? 20 : next));
      }
      host.RunCommands();
    }
    // What failed was shown when it failed (the file, the machine, the
    // configuration, the port).
    if (result != 0) PrintConsoleMessage(ConsoleString(IDS_CANNOT_PROCESS_COMMAND_LINE));
  }
  CoUninitialize();
  return result == 0 ? 0 : 1;
}
