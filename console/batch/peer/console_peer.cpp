// wallconsole_peer: a second console for the end-to-end tests.  The
// console's headless core (document, connection over DCOM, event sink and
// queue, timers) in a process of its own, driven line by line on standard
// input; each command's answer is one line on standard output.
//
//   attach MACHINE NAME   attaches the document to the configuration NAME
//                         as the batch's get does: "attach RESULT"
//   state GROUP INDEX     the panel's state in the document: "state S" or
//                         "state none"
//   pattern GROUP INDEX   the panel's test pattern: "pattern P" or
//                         "pattern none"
//   power on|off          switches every panel of the document: "power HR"
//                         once the operation has ended
//   testpattern P         shows test pattern P on every powered panel:
//                         "testpattern HR"
//   sync MODE             starts a synchronisation worker: "sync HR", and
//                         "synced" when it has finished
//   connected             "connected 0|1"
//   panels                the number of enabled panels: "panels N"
// Commands queued by the connection or by events (a lost server's
// Disconnect) run after the handler that queued them, as in the program.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/com/objbase.h"
#include "platform/text.h"
#include "wallconsole/batch.h"
#include "wallconsole/dcom_service.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/headless_host.h"
#include "wallconsole/panel_operations.h"
#include "wallconsole/service_refresh.h"

namespace {

void Answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void AnswerResult(const std::string& command, HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, " %08X", unsigned(hr));
  Answer(command + text);
}

// Tells the test when a synchronisation worker has finished.
struct PeerHost : HeadlessHost {
  void SyncProgress(UINT code, LONG) override {
    if (code == kSyncFinished) Answer("synced");
  }
};

// Reads whole lines from standard input without blocking the loop.
class LineReader {
 public:
  // Waits at most `ms` for input; false once the input has ended.
  bool Poll(int ms) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[512];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, size_t(n));
    return true;
  }
  bool Next(std::string& line) {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
  }

 private:
  std::string pending_;
};

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
    CClientDoc doc(reg);
    doc.OnNewDocument();
    SteadyConsoleClock clock;
    ConsoleTimerQueue timers(clock);
    PeerHost host;
    ServiceEventQueue events(timers, host);
    DcomServiceFactory factory;
    ServiceConnection connection(doc, factory, &events, &host, &timers);
    host.Bind(doc, connection);
    CWallConsoleCommandLineInfo info;
    std::unique_ptr<BatchExecutor> attach;
    std::unique_ptr<PowerOperation> power;
    LineReader input;
    for (bool open = true; open;) {
      std::string line;
      while (input.Next(line)) {
        std::istringstream words(line);
        std::string command, a, b;
        words >> command >> a;
        // The name of "attach" is the rest of the line (names hold spaces).
        if (command == "attach")
          std::getline(words >> std::ws, b);
        else
          words >> b;
        if (command == "attach") {
          info = CWallConsoleCommandLineInfo();
          info.ParseParam(CString(platform::utf8_to_utf16("connect:" + a)), true, false);
          info.ParseParam(CString(platform::utf8_to_utf16("get:" + b)), true, true);
          attach = std::make_unique<BatchExecutor>(connection, timers, info);
          attach->Start([](int r) { Answer("attach " + std::to_string(r)); });
        } else if (command == "state" || command == "pattern") {
          const _OnePanelInfo3* p = doc.m_panels.FindPanel(WORD(std::atoi(a.c_str())), std::atoi(b.c_str()));
          Answer(command + " " + (p ? std::to_string(command == "state" ? p->state : p->pattern) : "none"));
        } else if (command == "testpattern") {
          SelectAll(doc);
          AnswerResult(command, panelops::testPatternSelected(doc, connection.Control().get(), std::atoi(a.c_str())));
        } else if (command == "power") {
          SelectAll(doc);
          power = std::make_unique<PowerOperation>(doc, connection.Lease(), timers, a == "on" ? 1 : 0,
                                                   [](HRESULT hr) { AnswerResult("power", hr); });
          power->Start();
        } else if (command == "sync") {
          AnswerResult(command, connection.SyncPanels(std::atoi(a.c_str())));
        } else if (command == "connected") {
          Answer(connection.Control() ? "connected 1" : "connected 0");
        } else if (command == "panels") {
          Answer("panels " + std::to_string(doc.m_panels.CountEnabledPanels()));
        } else {
          Answer("unknown " + command);
        }
      }
      CoPumpCalls(0);
      host.RunCommands();
      timers.Pump();
      const int64_t next = timers.NextDueIn();
      open = input.Poll(int(next < 0 || next > 20 ? 20 : next));
    }
  }
  CoUninitialize();
  return 0;
}
