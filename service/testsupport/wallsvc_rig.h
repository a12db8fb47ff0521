#pragma once
// What the service's end-to-end tests, fault tests and benchmarks share: the
// wallsvc program registered as the local server of its classes on the
// current (private) machine root, simulated serial lines on pseudo-terminals,
// the wall configuration text of an R x C wall spread over those lines, and
// a look at the running service process.
//
//   vwtest::TempMachineRoot root;            // benchmarks; tests have one already
//   DWORD tcp = 0;
//   RegisterWallService(&tcp);               // CoCreateInstance now starts wallsvc
//   SimulatedLines lines(16, 3, 16);         // 16 lines, panels 1..16 on each
//   lines.start();
//   control->loadConfiguration(WallXml(16, 16, lines.devices()));
//   pid_t pid = FindServicePid();            // the service of this machine root
//   ServiceWall wall;                        // or a configuration of its own:
//   wall.Open(4, 4, lines.devices());        // wall.control, wall.name
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panelsim/panelsim.h"
#include "platform/bstr.h"
#include "svccom/wallsvc_tlb.h"
#include "platform/wintypes.h"

namespace wallsvc::testsupport {

// A program built next to the running one.
std::string ProgramPath(const char* name);

// Registers wallsvc (next to the running program) as the local server of the
// service's classes, listening also on loopback TCP at a free port (given in
// `tcpPort`), and lets anonymous TCP callers launch and call as an installer
// would.  S_OK or the failure.
HRESULT RegisterWallService(DWORD* tcpPort = nullptr);

// Creates the machine's service (started on demand) running the wallsvc next
// to the running program, as "wallsvc Service" leaves it.  False when the
// service control manager refused.
bool CreateWallServiceUnit();

// `count` serial lines on pseudo-terminals, each with `panelsPerLine` panels
// of one generation at addresses 1 to panelsPerLine.
class SimulatedLines {
 public:
  SimulatedLines(int count, int generation, int panelsPerLine);
  // False when a pseudo-terminal could not be made.
  bool start();
  int size() const { return static_cast<int>(sims_.size()); }
  panelsim::PanelSimulator& sim(int line) { return *sims_[line]; }
  panelsim::PtyPanelLine& line(int line) { return *lines_[line]; }
  std::vector<std::string> devices() const;
  // Forgets the frames the first `count` lines have received.
  void clearFrames(int count);
  // Whether each of the first `count` lines has received a frame holding
  // `text` since it was last cleared.
  bool linesGot(const std::string& text, int count);

 private:
  std::vector<std::shared_ptr<panelsim::PanelSimulator>> sims_;
  std::vector<std::unique_ptr<panelsim::PtyPanelLine>> lines_;
};

// The generation-3 wall configuration text of rows x cols enabled panels over
// the given devices: cell k (row by row) is on line k % n at address k / n + 1.
// With one line per column, each column is one line and the rows its addresses.
CComBSTR WallXml(DWORD rows, DWORD cols, const std::vector<std::string>& devices);

// Reaches the configuration manager (when `manager` is null) and adds a
// configuration without polling rounds, as a benchmark measures the service
// without them.  S_OK or the failing call's result.
HRESULT AddQuietConfig(CComPtr<IVQConfMan3>& manager, CComPtr<IVXPdpControl3>& control, LONG& id);

// One configuration of the running service holding a rows x cols wall over
// simulated lines, as a console's tests attach to it; closed again when the
// object goes (or at Close).  COM is initialised and wallsvc registered before.
class ServiceWall {
 public:
  ServiceWall() = default;
  ~ServiceWall();
  ServiceWall(const ServiceWall&) = delete;
  ServiceWall& operator=(const ServiceWall&) = delete;
  // Reaches the configuration manager, adds a configuration and loads the
  // wall (WallXml) into it.  S_OK or the failing call's result.
  HRESULT Open(DWORD rows, DWORD cols, const std::vector<std::string>& devices);
  // Closes the configuration on the service (before COM is uninitialised).
  void Close();

  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  // The configuration's name, as the service's configuration list gives it.
  std::string name;
};

// Starts a program built next to the running one with `args`; without
// `display` it runs with no display in its environment.  Its process id, or
// -1.  WaitProgram: its exit status, or -1.
pid_t StartProgram(const char* program, std::vector<std::string> args, bool display);
int WaitProgram(pid_t pid);

// The processes of a program built next to the running one that run on the
// current machine root.
std::vector<pid_t> FindProgramPids(const char* program);
// The process id of the wallsvc that serves the current machine root, or -1.
pid_t FindServicePid();
// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or -1.
long ProcessStatusKib(pid_t pid, const char* field);
// Starts a process's peak resident set (VmHWM) afresh from its resident set
// now; false when it cannot be done.
bool ResetPeakResidentSet(pid_t pid);
// Over the threads a process has now: the times they went to sleep and were
// woken again (voluntary context switches; a count the machine's load does
// not change) and the time they ran (schedstat, nanoseconds: finer than the
// CPU time in ticks).  Both -1 when the process is gone.  byThread: each
// thread's run time, by thread id.
struct ThreadTotals {
  long long wakeUps = 0;
  long long cpuNs = 0;
  std::map<long, long long> cpuNsByThread;
};
ThreadTotals ThreadTotalsOf(pid_t pid);

// A program built next to the running one, started with its standard input
// and output on pipes to this process.
class PipedChild {
 public:
  PipedChild(const char* program, const std::vector<std::string>& args);
  // Closes its input, then ends it (SIGKILL when it has not ended within 5 s).
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads exactly `size` bytes of its output; false when they did not come
  // within `timeoutMs` or the output ended.
  bool read(void* buf, size_t size, int timeoutMs);
  // Reads one line of its output (without the line end); what came before
  // the end of its output or the time-out, then "<eof>".
  std::string readLine(int timeoutMs = 20000);
  // Writes to its input; false when it cannot take it.
  bool write(const std::string& text);
  // Ends it at once (SIGKILL) and reaps it.
  void kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

// Polls `done` until it holds or `limit` has passed.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace wallsvc::testsupport
