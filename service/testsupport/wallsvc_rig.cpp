/*
 * Sets up everything a test of the service needs around it: a registration with its access lists,
 * configurations on simulated serial lines, and helper programs started from the directory of the
 * test executable. A test registers the service first, because creating the manager object depends
 * on that entry. It then starts its simulated lines and passes their device paths to WallXml,
 * whose text a configuration loads. The process helpers work through /proc and tell this machine
 * root's service from others by its environment. Failures come back as return values such as -1,
 * false or an HRESULT, for the test to check.
 */
#include "wallsvc_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../platform/tests/com/testobj.h"  // free_loopback_port, write_dcom_list
#include "platform/machine_root.h"
#include "platform/scm.h"
#include "platform/text.h"
#include "service_module.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"
#include "wallmodel/panels_info.h"

// POSIX leaves this declaration to the program. posix_spawn gets it below, so a piped child sees
// the same environment, machine root included.
extern char** environ;

namespace wallsvc::testsupport {

// The link in /proc gives the real place of the running test, so the result does not depend on the
// working directory. If the link cannot be read, read_symlink throws.
std::string ProgramPath(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Registers the built wallsvc on a free loopback port and then opens the access lists to TCP
// callers. If writing a list fails, the result is E_FAIL but the registration stays.
HRESULT RegisterWallService(DWORD* tcpPort) {
  vw::com::ServerRegistration r = Registration();
  // The quotes keep a path with spaces together as one program name.
  r.command = u"\"" + platform::utf8_to_utf16(ProgramPath("wallsvc")) + u"\"";
  r.tcp_port = comtest::free_loopback_port();
  r.tcp_bind = u"127.0.0.1";
  if (HRESULT hr = vw::com::register_type_library(library(), r); FAILED(hr)) return hr;
  if (tcpPort) *tcpPort = r.tcp_port;
  // TCP callers are ANONYMOUS LOGON.
  const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  const platform::SidBytes self = platform::well_known_sid(WinSelfSid);
  const std::u16string app = vw::com::guid_to_text(APPID_wallsvc);
  // The lists are written in turn and the first failure stops the rest. Mask 11 is 1 + 2 + 8,
  // local launch and activation only, while 31 adds the remote rights 4 and 16 for the anonymous
  // callers.
  const bool granted =
      comtest::write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), {{everyone, 11}, {anonymous, 31}}) &&
      comtest::write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_LAUNCH),
                               {{everyone, 11}, {anonymous, 31}}) &&
      comtest::write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_ACCESS), {{self, 7}, {anonymous, 7}});
  return granted ? S_OK : E_FAIL;
}

ServiceWall::~ServiceWall() { Close(); }

// The manager is released last because it has to close the configuration. Clearing id makes a
// second call harmless, which happens when a test closes the wall itself and the destructor
// follows.
void ServiceWall::Close() {
  control.Release();
  if (manager && id) manager->closeConfig(id);
  manager.Release();
  id = 0;
}

// A manager that is passed in is used again, so several configurations can be added through one.
// Closing them by id is left to the caller.
HRESULT AddQuietConfig(CComPtr<IVQConfMan3>& manager, CComPtr<IVXPdpControl3>& control, LONG& id) {
  constexpr LONG kNever = 0x7FFFFFFF;  // a polling period no round reaches
  HRESULT hr = S_OK;
  if (!manager && FAILED(hr = CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                               reinterpret_cast<void**>(&manager.p))))
    return hr;
  // The pointer must be empty before its address is handed out, or the old reference would be
  // lost.
  control.Release();
  if (hr = manager->addConfig(&control); FAILED(hr)) return hr;
  if (hr = control->getID(&id); FAILED(hr)) return hr;
  return control->setMonitoringSettings(kNever, kNever, 1, 3, 60);
}

// A failure returns at once and keeps what has been set so far. The id is fetched before the wall
// is loaded, so that Close can still remove a configuration whose loading failed.
HRESULT ServiceWall::Open(DWORD rows, DWORD cols, const std::vector<std::string>& devices) {
  HRESULT hr = CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                reinterpret_cast<void**>(&manager.p));
  if (FAILED(hr)) return hr;
  if (hr = manager->addConfig(&control); FAILED(hr)) return hr;
  if (hr = control->getID(&id); FAILED(hr)) return hr;
  if (hr = control->loadConfiguration(WallXml(rows, cols, devices)); FAILED(hr)) return hr;
  LONG count = 0;
  if (hr = manager->getConfigCount(&count); FAILED(hr)) return hr;
  // Descriptions are found by position, not by id, so the list is searched for this configuration
  // to learn the name the service gave it.
  for (LONG i = 0; i < count; ++i) {
    CComBSTR n, d, t;
    LONG got = 0;
    if (manager->getConfigDescription(i, &n, &d, &t, &got) == S_OK && got == id) {
      name = platform::utf16_to_utf8(std::u16string(n.view()));
      return S_OK;
    }
  }
  return E_FAIL;
}

// The environment is changed in the child only, after the fork. The result is -1 if the fork
// fails, which WaitProgram accepts.
pid_t StartProgram(const char* program, std::vector<std::string> args, bool display) {
  const std::string path = ProgramPath(program);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!display) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Returns the exit code, or -1 for a bad pid, a failed wait or a program ended by a signal.
int WaitProgram(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Each line gets its own simulator with the addresses 1 to panelsPerLine. The two vectors run in
// parallel: entry l of both belongs to line l.
SimulatedLines::SimulatedLines(int count, int generation, int panelsPerLine) {
  std::vector<int> addresses;
  for (int a = 1; a <= panelsPerLine; ++a) addresses.push_back(a);
  for (int l = 0; l < count; ++l) {
    sims_.push_back(std::make_shared<panelsim::PanelSimulator>(generation, addresses));
    lines_.push_back(std::make_unique<panelsim::PtyPanelLine>(sims_.back()));
  }
}

bool SimulatedLines::start() {
  for (auto& line : lines_)
    if (!line->start()) return false;
  return true;
}

void SimulatedLines::clearFrames(int count) {
  for (int line = 0; line < count; ++line) sims_[line]->clearFrames();
}

// True when each of the first `count` lines has at least one frame containing the text. The count
// must not exceed the number of lines.
bool SimulatedLines::linesGot(const std::string& text, int count) {
  for (int line = 0; line < count; ++line) {
    bool got = false;
    for (const auto& f : sims_[line]->frames()) got = got || f.find(text) != std::string::npos;
    if (!got) return false;
  }
  return true;
}

std::vector<std::string> SimulatedLines::devices() const {
  std::vector<std::string> out;
  for (const auto& line : lines_) out.push_back(line->devicePath());
  return out;
}

// Deals the cells out to the devices in turn, row by row. The device list must not be empty, since
// its size is the divisor.
CComBSTR WallXml(DWORD rows, DWORD cols, const std::vector<std::string>& devices) {
  _PanelsInfo3 wall;
  wall.name = u"Test wall";
  wall.Resize(rows, cols);
  const DWORD lines = static_cast<DWORD>(devices.size());
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) {
      // With 3 columns and 2 devices, cells 0 and 2 go to the first device with addresses 1 and 2,
      // and cell 1 goes to the second with address 1. The address is stored in one byte, so a line
      // can take at most 255 cells.
      const DWORD cell = r * cols + c;
      _OnePanelInfo3* p = wall.GetPanel(r, c);
      p->port = platform::utf8_to_utf16(devices[cell % lines]).c_str();
      p->index = static_cast<BYTE>(cell / lines + 1);
      p->flags = wallmodel::kFlagEnabled;
    }
  wall.Resize(rows, cols);  // the index follows the addresses
  CComBSTR xml;
  wall.WriteMapXml(&xml);
  return xml;
}

namespace {

// The value of `name` in a process's environment ("" when unset or unreadable).
std::string EnvironmentOf(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  // The entries in this file are separated by zero bytes, not line breaks. The comparison includes
  // the "=", so a longer name with the same beginning does not match.
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
  return {};
}

}  // namespace

// Finds running copies of a program by the file they execute, not by their name. If this process
// has a machine root set, only processes with the same one count.
std::vector<pid_t> FindProgramPids(const char* program) {
  const std::filesystem::path exe = ProgramPath(program);
  const char* root = std::getenv(platform::kMachineRootEnv);
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link;
    // A process that has ended meanwhile, or whose link may not be read, gives an empty path
    // through the error code and is passed over.
    if (std::filesystem::read_symlink(entry.path() / "exe", link) != exe) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (root && EnvironmentOf(pid, platform::kMachineRootEnv) != root) continue;
    pids.push_back(pid);
  }
  return pids;
}

bool CreateWallServiceUnit() {
  const std::u16string command = u"\"" + platform::utf8_to_utf16(ProgramPath("wallsvc")) + u"\"";
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return false;
  // The service is created for start on demand, so this call does not run it. An existing service
  // of that name makes it fail.
  SC_HANDLE service = CreateServiceW(scm, kServiceName, kServiceName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(scm);
  return service != nullptr;
}

pid_t FindServicePid() {
  const std::vector<pid_t> pids = FindProgramPids("wallsvc");
  return pids.empty() ? -1 : pids.front();
}

// A field such as "VmRSS" is matched with its colon. From "VmRSS:   5120 kB" atol skips the blanks
// and stops at the unit, giving 5120. A missing field or process gives -1.
long ProcessStatusKib(pid_t pid, const char* field) {
  const std::string name = std::string(field) + ":";
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size(), name) == 0) return std::atol(line.c_str() + name.size());
  return -1;
}

// Writing 5 to clear_refs makes the kernel set the peak resident size back to the current one. The
// flush forces the write here, so its failure shows in the result.
bool ResetPeakResidentSet(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  return bool(out.flush());
}

ThreadTotals ThreadTotalsOf(pid_t pid) {
  ThreadTotals total;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  std::filesystem::directory_iterator it(tasks, ec);
  if (ec) return {-1, -1, {}};
  for (const auto& task : it) {
    std::ifstream status(task.path() / "status");
    // The match is tied to the start of the line, so "nonvoluntary_ctxt_switches:" is not counted.
    // The label is 24 characters long and the number follows it.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.wakeUps += std::atoll(line.c_str() + 24);
    long long ran = 0;
    // The first number in schedstat is the thread's time on the processor in nanoseconds. A thread
    // that ended after the listing has no file and adds nothing.
    if (std::ifstream(task.path() / "schedstat") >> ran) {
      total.cpuNs += ran;
      total.cpuNsByThread[std::atol(task.path().filename().c_str())] = ran;
    }
  }
  return total;
}

PipedChild::PipedChild(const char* program, const std::vector<std::string>& args) {
  int out[2], in[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write end
  // of its own input, it would never see that input end. The copies made as descriptors 0 and 1 do
  // not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  std::string path = ProgramPath(program);
  std::vector<std::string> words = args;
  std::vector<char*> argv{path.data()};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(in[0]);
  out_ = out[0];
  in_ = in[1];
}

// Closing its input asks the child to end by itself. It gets 500 * 10 ms, about 5 s, before it is
// killed.
PipedChild::~PipedChild() {
  if (in_ >= 0) ::close(in_);
  for (int i = 0; i < 500 && pid_ > 0; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill();
  if (out_ >= 0) ::close(out_);
}

// Succeeds only with exactly `size` bytes. The time-out applies to each wait, not to the whole
// read, so data that trickles in can take longer. Bytes received before a failure are used up.
bool PipedChild::read(void* buf, size_t size, int timeoutMs) {
  for (size_t got = 0; got < size;) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    const ssize_t n = ::read(out_, static_cast<char*>(buf) + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Reading one byte at a time leaves what follows the line break in the pipe for the next call. The
// mark "<eof>" also appears after a time-out.
std::string PipedChild::readLine(int timeoutMs) {
  std::string line;
  for (char c;;) {
    if (!read(&c, 1, timeoutMs)) return line + "<eof>";
    if (c == '\n') return line;
    line += c;
  }
}

// A pipe may take only part of the text at once, so the rest is sent from where the last write
// stopped.
bool PipedChild::write(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The child is reaped as well as killed, so no zombie stays behind. Clearing pid_ keeps a later
// call from signalling another process that has received the same number.
void PipedChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The condition is tested before the clock, so it runs at least once and once more after the last
// sleep, even if the limit has passed by then.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace wallsvc::testsupport
