#include "service_module.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/accounts.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/program_options.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/security.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "settings.h"
#include "svccom/class_objects.h"
#include "svccom/conf_man.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {

std::u16string AppIdKey() { return u"AppID\\" + vw::com::guid_to_text(APPID_wallsvc); }

std::string LogFile() { return platform::log_folder() + "/wallsvc.log"; }

namespace {

constexpr std::size_t kEventTextLimit = 255;

std::string ExecutablePath() {
  char path[4096] = {};
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? std::size_t(n) : 0);
}

// Installation errors: the message boxes of a desktop, here on standard error.
void ShowError(const char* text) {
  std::fprintf(stderr, "%s: %s\n", platform::utf16_to_utf8(kServiceName).c_str(), text);
}

bool EqualNoCase(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

// ---- service installation over the service control manager ----

bool ServiceInstalled() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!scm) return false;
  SC_HANDLE service = OpenServiceW(scm, kServiceName, SERVICE_QUERY_CONFIG);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(scm);
  return service != nullptr;
}

HRESULT InstallService() {
  if (ServiceInstalled()) return S_OK;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) {
    ShowError("Could not open Service Manager");
    return HRESULT_FROM_WIN32(GetLastError());
  }
  const platform::ServiceDefinition d = ServiceDefinition(ExecutablePath());
  std::u16string dependencies;
  for (const std::u16string& name : d.dependencies) dependencies += name + u'\0';
  dependencies += u'\0';
  SC_HANDLE service = CreateServiceW(scm, d.name.c_str(), d.displayName.c_str(), SERVICE_ALL_ACCESS, d.type, d.start,
                                     d.errorControl, d.binaryPath.c_str(), nullptr, nullptr, dependencies.c_str(),
                                     nullptr, nullptr);
  const DWORD error = service ? 0 : GetLastError();
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(scm);
  if (!service) {
    ShowError("Could not start service");
    return HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}

// ---- the running service ----

constexpr int kStopWaitMs = 30000;
constexpr DWORD kErrorServiceRequestTimeout = 1053;

// Where a running service notes its process id, so that removing or
// re-installing it can stop it first.
std::string ServicePidFile() { return platform::machine_path("run/wallsvc.service.pid"); }

void NoteServicePid() {
  if (!platform::make_directories(platform::machine_path("run"))) return;
  const std::string path = ServicePidFile();
  const std::string temp = path + ".new";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return;
  const bool written = std::fprintf(f, "%d\n", int(::getpid())) > 0;
  if (std::fclose(f) == 0 && written) std::rename(temp.c_str(), path.c_str());
}

void ForgetServicePid() { std::remove(ServicePidFile().c_str()); }

// The process the pid file names while it is a wallsvc that has not ended
// (a zombie has ended); -1 otherwise.
pid_t RunningServicePid() {
  FILE* f = std::fopen(ServicePidFile().c_str(), "r");
  if (!f) return -1;
  int pid = -1;
  const bool read = std::fscanf(f, "%d", &pid) == 1;
  std::fclose(f);
  if (!read || pid <= 0) return -1;
  char exe[4096] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return -1;
  std::string name(exe, std::size_t(n));
  name = name.substr(name.rfind('/') + 1);
  if (name.rfind("wallsvc", 0) != 0) return -1;  // the number went to another program
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return -1;
  char state = 0;
  const bool known = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1;
  std::fclose(stat);
  return known && state != 'Z' && state != 'X' ? pid_t(pid) : -1;
}

// Stops a running service (SIGTERM is its STOP) and waits for it to end.
HRESULT StopRunningService() {
  const pid_t pid = RunningServicePid();
  if (pid < 0) return S_OK;
  if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
    ShowError("Could not stop service");
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  for (int waited = 0; waited < kStopWaitMs; waited += 50) {
    if (RunningServicePid() != pid) return S_OK;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ShowError("Could not stop service");
  return HRESULT_FROM_WIN32(kErrorServiceRequestTimeout);
}

// Registering the service again keeps it as it is installed: its account,
// names and start type are the administrator's.  Only its command follows
// this program, and its unit is written anew from that configuration (so an
// upgrade's unit is the new program's).
HRESULT RefreshService() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = scm ? OpenServiceW(scm, kServiceName, SERVICE_CHANGE_CONFIG) : nullptr;
  const std::u16string command = ServiceDefinition(ExecutablePath()).binaryPath;
  const BOOL changed = service && ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
  const DWORD error = changed ? 0 : GetLastError();
  if (!service) ShowError("Could not open service");
  if (service) CloseServiceHandle(service);
  if (scm) CloseServiceHandle(scm);
  return changed ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT UninstallService() {
  if (!ServiceInstalled()) return S_OK;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) {
    ShowError("Could not open Service Manager");
    return HRESULT_FROM_WIN32(GetLastError());
  }
  SC_HANDLE service = OpenServiceW(scm, kServiceName, SERVICE_ALL_ACCESS);
  if (!service) {
    CloseServiceHandle(scm);
    ShowError("Could not open service");
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // A running service is stopped first; one that does not stop keeps its unit.
  if (HRESULT stopped = StopRunningService(); FAILED(stopped)) {
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
    return stopped;
  }
  const BOOL deleted = DeleteService(service);
  const DWORD error = deleted ? 0 : GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
  if (!deleted) {
    ShowError("Could not delete service");
    return HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}


// ---- service status ----

enum ServiceState : DWORD { kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4 };
std::atomic<DWORD> g_state{kStopped};
std::atomic<bool> g_started{false};  // "Service started" was reported

// Tells systemd what the status field holds, when it started us with a
// notification socket.
void ReportStatus(ServiceState state) {
  g_state = state;
  const char* text = state == kRunning ? "READY=1" : state == kStopPending ? "STOPPING=1" : nullptr;
  const char* socketPath = std::getenv("NOTIFY_SOCKET");
  if (!text || !socketPath || !*socketPath) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
}

// The control handler: STOP (SIGTERM) asks the serving thread to end; the
// other requests need nothing.
void ControlHandler(int signal) {
  if (signal == SIGTERM || signal == SIGINT) {
    ReportStatus(kStopPending);
    vw::com::stop_server();
  } else {
    LogEvent(u"Bad service request", true, platform::LogPriority::Warning);
  }
}

// Enters the machine's serial lines that the port table does not hold yet
// (root only: the table is in the machine hive) and tells which name each got.
void FillPortTable(bool serviceMode) {
  if (::geteuid() != 0) return;
  std::vector<platform::SerialPortInfo> added;
  platform::serial_fill_port_table({}, &added);
  for (const auto& port : added)
    LogEvent(port.name + u": " + platform::utf8_to_utf16(port.device), serviceMode);
}

// The machine's service runs as the owner of the machine root (root on an
// installation), never as another account: the machine registry with its
// classes and port table, the folder of its machine-wide socket and the
// machine's key are root's, and an account given them could rewrite whom
// every caller trusts.  Started as another account (the unit's or an
// administrator's change), it says so once and ends with a status its unit
// does not restart on (a configuration error); 0 otherwise.

int RefuseAnotherAccount() {
  const uid_t owner = platform::machine_root_owner();
  const uid_t self = ::geteuid();
  if (self == owner) return 0;
  const auto account = platform::unix_user_of_uid(self);
  std::fprintf(stderr,
               "wallsvc: the service runs as root (without root's capabilities, in its unit's sandbox), not as "
               "account \"%s\" (uid %u): the machine registry, the port table and the folder of its machine-wide "
               "socket are root's; set the service's account back to LocalSystem (root); the service does not start\n",
               account ? account->name.c_str() : "", unsigned(self));
  return platform::kServiceExitConfiguration;
}

}  // namespace

HRESULT SetLocalService(bool asService) {
  HKEY key = nullptr;
  LSTATUS r = RegOpenKeyExW(HKEY_CLASSES_ROOT, AppIdKey().c_str(), 0, KEY_ALL_ACCESS, &key);
  if (r) return HRESULT_FROM_WIN32(r);
  const std::u16string name = kServiceName;
  if (asService) {
    r = RegSetValueExW(key, kLocalService, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       DWORD((name.size() + 1) * sizeof(char16_t)));
  } else {
    r = RegDeleteValueW(key, kLocalService);
    if (r == ERROR_FILE_NOT_FOUND) r = 0;
  }
  RegCloseKey(key);
  return r ? HRESULT_FROM_WIN32(r) : S_OK;
}

Switch ParseSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Users type the words with or without a leading "-" or "/".
    const char* a = argv[i];
    if (a[0] == '-' || a[0] == '/') ++a;
    if (EqualNoCase(a, "UnregServer")) return Switch::UnregServer;
    if (EqualNoCase(a, "RegServer")) return Switch::RegServer;
    if (EqualNoCase(a, "Service")) return Switch::Service;
  }
  return Switch::Start;
}

vw::com::ServerRegistration Registration() {
  vw::com::ServerRegistration r;
  r.command = u"\"" + platform::utf8_to_utf16(ExecutablePath()) + u"\"";
  r.appid = &APPID_wallsvc;
  r.app_name = u"wallsvc";
  r.exe_name = u"wallsvc.EXE";
  // Consoles on other machines reach the service at the port they use by
  // default.
  r.tcp_port = vw::com::kDefaultTcpPort;
  return r;
}

HRESULT RegisterServer(bool asService) {
  // A plain local server has no service: an installed one is removed.
  HRESULT hr = asService && ServiceInstalled() ? RefreshService() : UninstallService();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = vw::com::register_type_library(library(), Registration()))) return hr;
  if (FAILED(hr = SetLocalService(asService)) || !asService) return hr;
  FillPortTable(false);
  return InstallService();
}

HRESULT UnregisterServer() {
  HRESULT hr = UninstallService();
  HRESULT removed = vw::com::unregister_type_library(library(), Registration());
  return FAILED(hr) ? hr : removed;
}

LONG DecideStart(StartMode& mode) {
  HKEY key = nullptr;
  LSTATUS r = RegOpenKeyExW(HKEY_CLASSES_ROOT, AppIdKey().c_str(), 0, KEY_READ, &key);
  if (r) return r;
  DWORD type = 0, size = 0;
  const bool service = RegQueryValueExW(key, kLocalService, nullptr, &type, nullptr, &size) == 0;
  RegCloseKey(key);
  mode = service ? StartMode::Service : StartMode::LocalServer;
  return 0;
}

platform::ServiceDefinition ServiceDefinition(const std::string& executable) {
  platform::ServiceDefinition d;
  d.name = d.displayName = kServiceName;
  d.type = SERVICE_WIN32_OWN_PROCESS;
  d.start = SERVICE_DEMAND_START;
  d.errorControl = SERVICE_ERROR_NORMAL;
  d.binaryPath = u"\"" + platform::utf8_to_utf16(executable) + u"\"";
  d.dependencies = {u"RPCSS"};
  return d;
}

void LogEvent(const std::u16string& text, bool serviceMode, platform::LogPriority priority) {
  const std::string cut = platform::utf16_to_utf8(text.substr(0, kEventTextLimit));
  if (serviceMode) {
    // Under systemd standard error also reaches the journal: nothing is lost
    // where the log's socket is missing.
    platform::report_event(platform::LogFacility::Daemon, priority, cut);
  } else {
    platform::send_to_system_log(platform::LogFacility::Daemon, priority, cut);
    std::printf("%s\n", cut.c_str());
    std::fflush(stdout);
  }
}

// The configurations of a server that ends: closed, so that their threads
// and ports end before the process does.
template <class Manager>
void CloseConfigurations(REFCLSID managerClass) {
  CComPtr<Manager> manager;
  if (FAILED(CoCreateInstance(managerClass, nullptr, CLSCTX_INPROC_SERVER, Manager::iid,
                              reinterpret_cast<void**>(&manager.p))))
    return;
  for (LONG count = 0; SUCCEEDED(manager->getConfigCount(&count)) && count > 0;) {
    CComBSTR name, description, date;
    LONG id = 0;
    if (FAILED(manager->getConfigDescription(0, &name, &description, &date, &id)) || manager->closeConfig(id) != S_OK)
      return;
  }
}

int RunServer(bool serviceMode) {
  // The service's objects live in the multithreaded apartment: each client's
  // calls come on its connection's thread, and each configuration serialises
  // its own calls, so one busy configuration does not hold up the others.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (serviceMode) {
    // Serving every account: only the port table's lines, which root keeps.
    platform::serial_set_open_policy(platform::SerialOpenPolicy::PortTableOnly);
    FillPortTable(true);
  }
  // A server of one account ends when its last client has gone: its
  // configurations do not keep it (see RunServer's end).
  SetConfigurationsKeepServer(serviceMode);
  int code = 0;
  {
    ClassObjects classes(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
    if (FAILED(classes.result())) {
      // A port it cannot listen on has been said once, with what to do.
      if (!vw::com::registration_failure_told(classes.result()))
        std::fprintf(stderr, "wallsvc: cannot register the class objects (0x%08X)\n", unsigned(classes.result()));
      code = 1;
    } else {
      if (serviceMode) {
        LogEvent(u"Service started", true);
        g_started = true;
        ReportStatus(kRunning);
      }
      // A service runs until it is stopped; a plain server until idle, when
      // no client is left to reach its configurations.
      vw::com::run_server(serviceMode ? 0xFFFFFFFFu : vw::com::default_idle_ms());
      if (!serviceMode) {
        CloseConfigurations<IVQConfMan>(CLSID_VQConfMan);
        CloseConfigurations<IVQConfMan2>(CLSID_VQConfMan2);
        CloseConfigurations<IVQConfMan3>(CLSID_VQConfMan3);
      }
    }
  }
  CoUninitialize();
  return code;
}

int RunService() {
  // The control handler: a thread that takes the stop signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
    LogEvent(u"Handler not installed", true, platform::LogPriority::Error);
    return 1;
  }
  std::atomic<bool> done{false};
  std::thread handler([&] {
    while (!done) {
      timespec tick{0, 100 * 1000 * 1000};
      int sig = sigtimedwait(&signals, nullptr, &tick);
      if (sig > 0) ControlHandler(sig);
    }
  });
  ReportStatus(kStartPending);
  NoteServicePid();
  const int code = RunServer(true);
  ForgetServicePid();
  done = true;
  handler.join();
  ReportStatus(kStopped);
  // A service that never started does not report a stop either.
  if (g_started) LogEvent(u"Service stopped", true);
  return code;
}

const platform::ProgramInfo kProgram = {
    "wallsvc",
    "usage: wallsvc [RegServer | UnregServer | Service]\n"
    "       wallsvc Settings | TcpPort:PORT | TcpBind:[ADDRESS]...",
    "The wall control service.  Without a switch it starts: as the machine's service when it is\n"
    "registered as one (Service), else as a plain local server that ends when idle.\n"
    "  RegServer          register the COM classes and the application (needs root)\n"
    "  Service            as RegServer, and install the service's systemd unit (needs root)\n"
    "  UnregServer        stop and remove the service, the classes and the application (needs root)\n"
    "  Settings           show the TCP port and address, the port table (COMn = device) and who may\n"
    "                     launch, activate and access the service\n"
    "  TcpPort:PORT       the TCP port consoles on other machines reach (needs root)\n"
    "  TcpBind:ADDRESS    listen on this address only; TcpBind: alone, on every address (needs root)\n"
    "A changed port or address counts from the service's next start.  Switches may follow \"/\" or\n"
    "\"-\" and are compared without regard to case."};

int ServiceMain(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  // The administrator's settings switches stand alone (settings.h).
  if (argc > 1 && IsSettingsSwitch(argv[1])) {
    std::string problem;
    const int code = RunSettings(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr, problem);
    return problem.empty() ? code : platform::usage_error(kProgram, problem);
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] == '-' || a[0] == '/') ++a;
    bool known = false;
    for (const char* word : {"RegServer", "UnregServer", "Service", "Embedding", "Automation"})
      known = known || EqualNoCase(a, word);
    if (!known) return platform::usage_error(kProgram, std::string("unknown argument ") + argv[i]);
  }
  // The machine registry and the service manager are root's.
  if (ParseSwitch(argc, argv) != Switch::Start && ::geteuid() != 0) {
    std::fprintf(stderr, "wallsvc: registration needs root; run it as root (for example with sudo)\n");
    return 1;
  }
  // A server started by activation has no terminal, and a machine without
  // a system log (a container) would lose what it says: that goes to its
  // log file then, from the first damaged hive on.
  if (ParseSwitch(argc, argv) == Switch::Start) platform::set_unsent_entries_file(LogFile());
  ServiceStore();  // the one registry store, before anything else
  switch (ParseSwitch(argc, argv)) {
    case Switch::RegServer:
    case Switch::Service:
    case Switch::UnregServer: {
      const Switch s = ParseSwitch(argc, argv);
      HRESULT hr = s == Switch::UnregServer ? UnregisterServer() : RegisterServer(s == Switch::Service);
      if (FAILED(hr)) {
        std::fprintf(stderr, "wallsvc: registration failed: %s (0x%08X)\n",
                     win_error_message(static_cast<std::uint32_t>(hr)).c_str(), unsigned(hr));
        // Most registration failures are the machine hive's: say which file.
        const std::string hive = platform::reg_hive_problem(HKEY_LOCAL_MACHINE);
        if (!hive.empty()) std::fprintf(stderr, "wallsvc: %s\n", hive.c_str());
      }
      return FAILED(hr) ? 1 : 0;
    }
    case Switch::Start:
      break;
  }
  StartMode mode = StartMode::LocalServer;
  if (LONG r = DecideStart(mode)) {
    if (r == ERROR_REGISTRY_CORRUPT || r == ERROR_BADDB)
      std::fprintf(stderr,
                   "wallsvc: the machine registry hive %s is damaged (error %d); restore it from a backup, or move "
                   "it aside and run wallsvc /RegServer to start an empty one\n",
                   platform::reg_hive_path(HKEY_CLASSES_ROOT).c_str(), int(r));
    else
      std::fprintf(stderr, "wallsvc: not registered (error %d); run wallsvc /RegServer first\n", int(r));
    return 1;  // the code is in the message: an exit status keeps only 8 bits of it
  }
  if (mode == StartMode::LocalServer) return RunServer(false);
  if (int refused = RefuseAnotherAccount()) return refused;
  // Started by hand or as a container's entry point, not by its unit: the
  // service confines itself as its unit would, and runs again in there.
  if (int err = platform::confine_as_unit(argv)) {
    std::fprintf(stderr,
                 "wallsvc: the service cannot confine itself as its unit would (%s); it does not start without "
                 "that sandbox\n",
                 std::strerror(err));
    return 1;
  }
  return RunService();
}

}  // namespace wallsvc
