// The console's batch run without windows: the command line's actions on a
// document (the file named on the command line, if any), messages on
// standard error, exit status 0 only on success.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/com/objbase.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "wallconsole/automation_server.h"
#include "wallconsole/batch.h"
#include "wallconsole/dcom_service.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/headless_host.h"
#include "wallconsole/service_refresh.h"
#include "wallconsole/strings.h"

namespace {

void PrintLine(const CString& text) { std::fprintf(stderr, "wallconsole: %s\n", text.utf8().c_str()); }

// Calls not overridden here keep the defaults of IClientDocUi: a duplicate-address question gets
// kAnswerCancel, and pane and view updates do nothing.
struct StderrUi : IClientDocUi {
  void ShowError(const CString& text) override { PrintLine(text); }
  // Without an operator a question gets its cautious answer.
  int AskYesNoCancel(const CString& text) override {
    PrintLine(text);
    // The inherited default would be kAnswerYes, so without this override questions would be
    // agreed to.
    return kAnswerNo;
  }
};

// The path of the running program, for its automation registration.
std::string SelfPath() {
  char path[4096] = {};
  // readlink adds no terminator and returns -1 on failure, so the string is built from the count
  // and a failure gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? size_t(n) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Registration and the automation-only start come before the batch.
  switch (wallconsole::AutomationStartOf(argc, argv)) {
    // FAILED gives 0 or 1, which serves directly as the exit status.
    case wallconsole::AutomationStart::kRegister: return FAILED(wallconsole::RegisterAutomationServer(SelfPath()));
    case wallconsole::AutomationStart::kUnregister: return FAILED(wallconsole::UnregisterAutomationServer(SelfPath()));
    case wallconsole::AutomationStart::kServe: {
      DcomServiceFactory factory;
      return wallconsole::RunHeadlessAutomation(factory);
    }
    case wallconsole::AutomationStart::kNone: break;
  }
  CWallConsoleCommandLineInfo info;
  for (int i = 1; i < argc; ++i) {
    std::string p = argv[i];
    const bool flag = !p.empty() && (p[0] == '/' || p[0] == '-');
    // "/power:on" reaches ParseParam as "power:on" with flag true; the third argument marks the
    // last parameter.
    if (flag) p.erase(0, 1);
    info.ParseParam(CString(platform::utf8_to_utf16(p)), flag, i + 1 == argc);
  }
  if (!info.BatchPending()) {
    std::fprintf(stderr, "usage: wallconsole [file] [/connect[:machine]] [/get|/getinsert|/set|/erase[:name]] "
                         "[/insert] [/power:on|/power:off] [/disconnect]\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Stays 1 if the document does not open, so the run then ends as a failure without starting the
  // batch.
  int result = 1;
  {
    // The enclosing block destroys the connection and the factory before CoUninitialize; reg comes
    // first because it must outlive doc.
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
      // The callback may run inside Start; running is already true by then, so the loop is simply
      // skipped.
      batch.Start([&](int r) {
        result = r;
        running = false;
      });
      while (running) {
        CoPumpCalls(0);
        host.RunCommands();
        timers.Pump();
        const int64_t next = timers.NextDueIn();
        // Waits no longer than the next timer allows and at most 20: 7 stays 7, while 500 or a
        // negative value gives 20.
        CoPumpCalls(DWORD(next < 0 || next > 20 ? 20 : next));
      }
      // Commands queued during the last pass, after its RunCommands, still get their turn.
      host.RunCommands();
    }
    if (result != 0) {
      PrintLine(ConsoleString(IDS_CANNOT_PROCESS_COMMAND_LINE));
      std::fprintf(stderr, "wallconsole: result 0x%08X %s\n", unsigned(result),
                   win_error_message(std::uint32_t(result)).c_str());
    }
  }
  CoUninitialize();
  // An exit status keeps only the low 8 bits, so a result such as 0x80040200 returned as it is
  // would read as 0.
  return result == 0 ? 0 : 1;
}
