// Service control manager over systemd unit files: one <name>.service per
// service in /etc/systemd/system (a private machine: <root>/systemd), or the
// unit a package ships in /lib/systemd/system (<root>/lib/systemd/system),
// holding the systemd keys and the Windows configuration (X-Win* keys, which
// systemd ignores).
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/security.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "unit_sandbox.h"

extern char** environ;

struct SC_HANDLE__ {
  bool manager = false;
  ACCESS_MASK access = 0;
  std::u16string name;  // a service handle's service, as stored
  bool deleted = false;
};

namespace platform {
namespace {

constexpr std::size_t kMaxNameChars = 256;
constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";

// ---- handles ----

std::mutex g_handlesLock;
std::set<SC_HANDLE> g_handles;

SC_HANDLE new_handle(SC_HANDLE__ h) {
  SC_HANDLE p = new SC_HANDLE__(std::move(h));
  std::lock_guard<std::mutex> lock(g_handlesLock);
  g_handles.insert(p);
  return p;
}

bool live(SC_HANDLE h, bool manager) {
  std::lock_guard<std::mutex> lock(g_handlesLock);
  return g_handles.count(h) && h->manager == manager;
}

SC_HANDLE fail_handle(DWORD code) {
  SetLastError(code);
  return nullptr;
}

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// ---- access ----

bool privileged() { return ::geteuid() == 0; }

ACCESS_MASK map_generic(ACCESS_MASK access, ACCESS_MASK read, ACCESS_MASK write, ACCESS_MASK execute,
                        ACCESS_MASK all) {
  ACCESS_MASK out = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (access & GENERIC_READ) out |= read;
  if (access & GENERIC_WRITE) out |= write;
  if (access & GENERIC_EXECUTE) out |= execute;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= privileged() ? all : read;
  return out;
}

ACCESS_MASK manager_access(ACCESS_MASK a) {
  return map_generic(a, READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS,
                     READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG,
                     READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK, SC_MANAGER_ALL_ACCESS);
}

ACCESS_MASK service_access(ACCESS_MASK a) {
  return map_generic(a,
                     READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                         SERVICE_ENUMERATE_DEPENDENTS,
                     READ_CONTROL | SERVICE_CHANGE_CONFIG,
                     READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                         SERVICE_USER_DEFINED_CONTROL,
                     SERVICE_ALL_ACCESS);
}

// What a caller other than root may hold.
constexpr ACCESS_MASK kManagerReadRights =
    READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
constexpr ACCESS_MASK kServiceReadRights = READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                           SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS;

// ---- configuration and its unit file ----

using ServiceConfig = ServiceDefinition;

// systemd's folder for the units an administrator adds, and the one for the
// units packages ship.
constexpr const char* kSystemUnitsDir = "/etc/systemd/system";
constexpr const char* kPackagedUnitsDir = "/lib/systemd/system";

std::string units_dir() { return service_units_dir(); }

// Whether a running systemd reads the units of this machine: a private
// machine's units are its own.
bool systemd_runs_units() { return units_dir() == kSystemUnitsDir && ::access("/run/systemd/system", F_OK) == 0; }

// Runs systemctl with `args` and waits for it; true when it succeeded.
bool systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "systemctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A running systemd learns of a unit written to or removed from its folder
// at once, as a Windows service manager would; a private machine's units
// and a machine without systemd need nothing.
void reload_systemd() {
  if (systemd_runs_units()) systemctl({"daemon-reload"});
}


// A unit file name: letters, digits, '_' and ':' as they are, '.' except in
// first place, every other byte of the UTF-8 form as \xNN (systemd-escape).
std::string escaped_unit_name(const std::u16string& name) {
  std::string out;
  const std::string utf8 = utf16_to_utf8(name);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
        (c == '.' && i > 0)) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  return out + ".service";
}

bool sound_text(const char16_t* s) {
  for (; s && *s; ++s)
    if (*s < 0x20 || *s == 0x7F) return false;
  return true;
}

// A NUL-separated list ending with an empty string.
std::vector<std::u16string> multi_string(LPCWSTR list) {
  std::vector<std::u16string> out;
  for (const char16_t* p = list; p && *p; p += wcslen16(p) + 1) out.emplace_back(p);
  return out;
}

// A systemd value: '%' starts a specifier, and in ExecStart a backslash an
// escape; both are doubled.
std::string unit_value(const std::u16string& text, bool escapes) {
  std::string out;
  for (char c : utf16_to_utf8(text)) {
    if (c == '%' || (escapes && c == '\\')) out += c;
    out += c;
  }
  return out;
}

bool is_local_system(const std::u16string& account) {
  return account.empty() || wcsicmp16(account, u"LocalSystem") == 0 || wcsicmp16(account, u".\\LocalSystem") == 0;
}

// The Unix user a service account runs as: empty for LocalSystem (root).
std::optional<std::string> unix_user_of(const std::u16string& account) {
  if (is_local_system(account)) return std::string();
  const auto found = lookup_account_name(account);
  if (!found || found->use != SidTypeUser) return std::nullopt;
  return utf16_to_utf8(found->name);
}

// Windows services that are part of every process here (the remoting
// layer): a dependency on them orders nothing.
bool built_in_service(const std::u16string& name) {
  for (const char16_t* n : {u"RPCSS", u"DcomLaunch", u"RpcEptMapper"})
    if (wcsicmp16(name, n) == 0) return true;
  return false;
}

// A path in a unit's value: quoted, with its specifiers doubled.
std::string quoted_path(const std::string& path) { return "\"" + unit_value(utf8_to_utf16(path), true) + "\""; }

bool read_number(const std::string& text, DWORD& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end) return false;
  out = static_cast<DWORD>(v);
  return true;
}

// The configuration a unit file holds; nullopt when it holds none.
std::optional<ServiceConfig> read_unit(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  ServiceConfig c;
  bool named = false, numbers = true;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (line.rfind("X-Win", 0) != 0 || eq == std::string::npos) continue;
    const std::string key = line.substr(5, eq - 5), value = line.substr(eq + 1);
    const std::u16string text = utf8_to_utf16(value);
    if (key == "ServiceName") {
      c.name = text;
      named = !text.empty();
    } else if (key == "DisplayName") {
      c.displayName = text;
    } else if (key == "ServiceType") {
      numbers &= read_number(value, c.type);
    } else if (key == "StartType") {
      numbers &= read_number(value, c.start);
    } else if (key == "ErrorControl") {
      numbers &= read_number(value, c.errorControl);
    } else if (key == "BinaryPath") {
      c.binaryPath = text;
    } else if (key == "LoadOrderGroup") {
      c.loadOrderGroup = text;
    } else if (key == "Account") {
      c.account = text;
    } else if (key == "Dependency" && !text.empty()) {
      c.dependencies.push_back(text);
    }
  }
  if (!named || !numbers) return std::nullopt;
  return c;
}

struct Found {
  std::string path;
  ServiceConfig config;
  bool packaged = false;  // the unit is a package's: the manager never writes or removes it
};

// The unit files (*.service) of a folder.
std::vector<std::string> unit_files(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string file = e->d_name;
    if (file.size() <= 8 || file[0] == '.' || file.compare(file.size() - 8, 8, ".service") != 0) continue;
    out.push_back(file);
  }
  ::closedir(d);
  return out;
}

// A service's key "SYSTEM\CurrentControlSet\Services\<name>" is there.
bool service_key_exists(const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kServicesKey + name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every service of the machine: each unit of the administrator's folder, and
// each unit a package ships that registration has created as a service (its
// key exists) and that the administrator's folder does not override (a file
// of the same name there wins, as in systemd).
std::vector<Found> all_services() {
  std::vector<Found> out;
  const std::string dir = units_dir();
  std::set<std::string> own;
  for (const std::string& file : unit_files(dir)) {
    own.insert(file);
    if (auto c = read_unit(dir + "/" + file)) out.push_back({dir + "/" + file, std::move(*c)});
  }
  const std::string packaged = service_packaged_units_dir();
  for (const std::string& file : unit_files(packaged)) {
    if (own.count(file)) continue;
    auto c = read_unit(packaged + "/" + file);
    if (c && service_key_exists(c->name)) out.push_back({packaged + "/" + file, std::move(*c), true});
  }
  return out;
}

std::optional<Found> find_service(const std::u16string& name) {
  for (Found& f : all_services())
    if (wcsicmp16(f.config.name, name) == 0) return std::move(f);
  return std::nullopt;
}

// Another service already uses this text as its name or display name.
bool display_name_taken(const std::u16string& displayName, const std::u16string& self) {
  for (const Found& f : all_services()) {
    if (wcsicmp16(f.config.name, self) == 0) continue;
    if (wcsicmp16(f.config.name, displayName) == 0 || wcsicmp16(f.config.displayName, displayName) == 0) return true;
  }
  return false;
}

DWORD check_config(const ServiceConfig& c, std::string& user) {
  const DWORD base = c.type & ~SERVICE_INTERACTIVE_PROCESS;
  if (base != SERVICE_WIN32_OWN_PROCESS && base != SERVICE_WIN32_SHARE_PROCESS) return ERROR_INVALID_PARAMETER;
  if (c.start != SERVICE_AUTO_START && c.start != SERVICE_DEMAND_START && c.start != SERVICE_DISABLED)
    return ERROR_INVALID_PARAMETER;
  if (c.errorControl > SERVICE_ERROR_CRITICAL || c.binaryPath.empty()) return ERROR_INVALID_PARAMETER;
  if (c.displayName.size() > kMaxNameChars) return ERROR_INVALID_NAME;
  for (const std::u16string* t : {&c.displayName, &c.binaryPath, &c.loadOrderGroup, &c.account})
    if (!sound_text(t->c_str())) return ERROR_INVALID_PARAMETER;
  for (const std::u16string& d : c.dependencies)
    if (!sound_text(d.c_str()) || d.size() > kMaxNameChars) return ERROR_INVALID_PARAMETER;
  if (!sound_text(utf8_to_utf16(machine_root()).c_str())) return ERROR_INVALID_PARAMETER;
  const auto unixUser = unix_user_of(c.account);
  if (!unixUser) return ERROR_INVALID_SERVICE_ACCOUNT;
  user = *unixUser;
  if (display_name_taken(c.displayName, c.name)) return ERROR_DUPLICATE_SERVICE_NAME;
  return ERROR_SUCCESS;
}

// The text is the unit a package ships for this service: nothing needs
// writing.
bool packaged_unit_is(const std::u16string& name, const std::string& text) {
  return read_text(service_packaged_units_dir() + "/" + escaped_unit_name(name)) == text;
}

// Writes the unit text beside its place in the administrator's folder and
// moves it there: a new one only when no file is there yet.
DWORD write_unit(const std::string& path, const std::string& text, bool create) {
  if (!make_directories(units_dir())) return ERROR_ACCESS_DENIED;
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      ::unlink(temp.c_str());
      return ERROR_WRITE_FAULT;
    }
  }
  const int rc = create ? ::link(temp.c_str(), path.c_str()) : ::rename(temp.c_str(), path.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (rc == 0) {
    reload_systemd();
    return ERROR_SUCCESS;
  }
  return err == EEXIST ? ERROR_SERVICE_EXISTS : ERROR_WRITE_FAULT;
}

bool valid_service_name(LPCWSTR name) {
  const std::size_t n = wcslen16(name);
  if (!name || n == 0 || n > kMaxNameChars || !sound_text(name)) return false;
  for (const char16_t* p = name; *p; ++p)
    if (*p == u'/' || *p == u'\\') return false;
  return true;
}

// The service behind a live service handle with the right it needs.
DWORD service_of(SC_HANDLE h, ACCESS_MASK needed, Found& found) {
  if (!live(h, false)) return ERROR_INVALID_HANDLE;
  if ((h->access & needed) != needed) return ERROR_ACCESS_DENIED;
  if (h->deleted) return ERROR_SERVICE_MARKED_FOR_DELETE;
  auto f = find_service(h->name);
  if (!f) return ERROR_SERVICE_MARKED_FOR_DELETE;
  found = std::move(*f);
  return ERROR_SUCCESS;
}

}  // namespace

std::string service_units_dir() {
  return machine_root() == kDefaultMachineRoot ? std::string(kSystemUnitsDir) : machine_path("systemd");
}

std::string service_packaged_units_dir() {
  return machine_root() == kDefaultMachineRoot ? std::string(kPackagedUnitsDir) : machine_path("lib/systemd/system");
}

std::string service_unit_file_name(const std::u16string& serviceName) { return escaped_unit_name(serviceName); }

// The service runs as root unless its account names another: the sandbox
// below keeps it to what it needs.  The file system is read-only but for
// the machine root (hives, logs, the sockets clients connect to), home
// folders are hidden, /tmp is its own; devices are closed but for serial
// lines (built-in, USB adapters, modems) and pseudo-terminals (simulated
// panels); sockets are local, IP (consoles on other machines) and netlink;
// the kernel, its logs, modules, clock, host name and control groups are out
// of reach; it keeps none of root's capabilities (what it opens below the
// machine root, and the serial lines, belong to root); the system calls are
// those of an ordinary service.  UMask 022: the folder of the
// machine-wide socket must be readable by every account.
std::string service_unit_text(const ServiceDefinition& c, const std::string& user, const std::string& root) {
  auto u8 = [](const std::u16string& s) { return utf16_to_utf8(s); };
  std::ostringstream o;
  o << "# The unit of a service; its X-Win keys hold the configuration the service control manager reads.\n"
    << "[Unit]\nDescription=" << unit_value(c.displayName, false) << "\n";
  for (const std::u16string& d : c.dependencies)
    if (d[0] != SC_GROUP_IDENTIFIERW && !built_in_service(d)) o << "After=" << escaped_unit_name(d) << "\n";
  o << "X-WinServiceName=" << u8(c.name) << "\nX-WinDisplayName=" << u8(c.displayName)
    << "\nX-WinServiceType=" << c.type << "\nX-WinStartType=" << c.start << "\nX-WinErrorControl=" << c.errorControl
    << "\nX-WinBinaryPath=" << u8(c.binaryPath) << "\nX-WinLoadOrderGroup=" << u8(c.loadOrderGroup)
    << "\nX-WinAccount=" << u8(c.account) << "\n";
  for (const std::u16string& d : c.dependencies) o << "X-WinDependency=" << u8(d) << "\n";
  o << "\n[Service]\n"
       "Type=notify\n"
       "NotifyAccess=main\n"
       "ExecStart=" << unit_value(c.binaryPath, true) << "\n"
       "Restart=on-failure\n"
       "RestartSec=5\n"
       "RestartPreventExitStatus=" << kServiceExitConfiguration << "\n"
       "Environment=\"" << kMachineRootEnv << "=" << unit_value(utf8_to_utf16(root), true) << "\"\n";
  if (!user.empty()) o << "User=" << user << "\n";
  o << "UMask=0022\n"
       "ProtectSystem=strict\n"
       "ReadWritePaths=" << quoted_path(root) << "\n"
       "ProtectHome=yes\n"
       "PrivateTmp=yes\n"
       "NoNewPrivileges=yes\n"
       "RestrictSUIDSGID=yes\n"
       "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
       "DevicePolicy=closed\n"
       "DeviceAllow=char-ttyS rw\n"
       "DeviceAllow=char-ttyUSB rw\n"
       "DeviceAllow=char-ttyACM rw\n"
       "DeviceAllow=char-pts rw\n"
       "DeviceAllow=/dev/ptmx rw\n"
       "ProtectKernelTunables=yes\n"
       "ProtectKernelModules=yes\n"
       "ProtectKernelLogs=yes\n"
       "ProtectControlGroups=yes\n"
       "ProtectClock=yes\n"
       "ProtectHostname=yes\n"
       "ProtectProc=invisible\n"
       "RestrictNamespaces=yes\n"
       "RestrictRealtime=yes\n"
       "LockPersonality=yes\n"
       "MemoryDenyWriteExecute=yes\n"
       "KeyringMode=private\n"
       "CapabilityBoundingSet=\n"
       "SystemCallArchitectures=native\n"
       "SystemCallFilter=@system-service\n"
       "SystemCallErrorNumber=EPERM\n"
       "\n[Install]\nWantedBy=multi-user.target\n";
  return o.str();
}

DWORD start_service(const std::u16string& name, int& process) {
  process = -1;
  if (!privileged()) return ERROR_ACCESS_DENIED;
  const auto found = find_service(name);
  if (!found) return ERROR_SERVICE_DOES_NOT_EXIST;
  const ServiceConfig& c = found->config;
  if (c.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  if (systemd_runs_units())
    return systemctl({"start", "--quiet", escaped_unit_name(c.name)}) ? ERROR_SUCCESS : ERROR_SERVICE_REQUEST_TIMEOUT;
  const std::vector<std::string> argv = split_command_line(utf16_to_utf8(c.binaryPath));
  const auto user = unix_user_of(c.account);
  std::optional<UnixUser> account;
  if (user && !user->empty()) account = unix_user_named(*user);
  if (!user || (!user->empty() && !account)) return ERROR_SERVICE_LOGON_FAILED;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return ERROR_SERVICE_NO_THREAD;
  const bool change = account && account->uid != 0;
  const scm::SelfSandbox sandbox(machine_root(), argv[0], change, change ? account->uid : 0, change ? account->gid : 0,
                                 change ? std::vector<gid_t>(account->groups.begin(), account->groups.end())
                                        : std::vector<gid_t>{});
  // The unit's environment: its Environment= and what systemd gives every
  // service.
  const std::vector<std::string> env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                        std::string(kMachineRootEnv) + "=" + machine_root()};
  int error = 0;
  process = spawn_detached(argv, &env, [&sandbox] { return sandbox.apply(); }, error);
  return process >= 0 ? ERROR_SUCCESS : ERROR_SERVICE_NO_THREAD;
}

namespace {

// A field of this process's status file ("CapBnd" -> "000001ffffffffff").
std::string own_status(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      const std::size_t value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  return {};
}

}  // namespace

int confine_as_unit(char** argv) {
  // Another account (the owner of a private machine root) holds none of
  // root's capabilities whatever its bounding set says, and could apply
  // none of the sandbox to itself.
  if (::geteuid() != 0) return 0;
  const std::string bounding = own_status("CapBnd");
  if (bounding.empty() || bounding.find_first_not_of('0') == std::string::npos) return 0;
  // Capabilities, the filter and no_new_privs are each thread's own: they
  // hold for the whole process only while it has one thread.
  if (own_status("Threads") != "1") return EBUSY;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return errno ? errno : ENOENT;
  const std::string program(exe, std::size_t(n));
  const scm::SelfSandbox sandbox(machine_root(), program, false, 0, 0, {});
  if (int err = sandbox.apply()) return err;
  ::execv(program.c_str(), argv);
  return errno;
}

}  // namespace platform

using namespace platform;

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  if (machineName && *machineName) return fail_handle(RPC_S_SERVER_UNAVAILABLE);
  if (databaseName && wcsicmp16(databaseName, u"ServicesActive") != 0)
    return fail_handle(ERROR_DATABASE_DOES_NOT_EXIST);
  const ACCESS_MASK access = manager_access(desiredAccess);
  if (!privileged() && (access & ~kManagerReadRights)) return fail_handle(ERROR_ACCESS_DENIED);
  return new_handle({true, access | SC_MANAGER_CONNECT, {}, false});
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                         LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,
                         LPCWSTR password) {
  if (!live(manager, true)) return fail_handle(ERROR_INVALID_HANDLE);
  if (!(manager->access & SC_MANAGER_CREATE_SERVICE)) return fail_handle(ERROR_ACCESS_DENIED);
  if (!valid_service_name(serviceName)) return fail_handle(ERROR_INVALID_NAME);
  ServiceConfig c;
  c.name = serviceName;
  c.displayName = displayName && *displayName ? displayName : serviceName;
  c.type = serviceType;
  c.start = startType;
  c.errorControl = errorControl;
  c.binaryPath = binaryPathName ? binaryPathName : u"";
  c.loadOrderGroup = loadOrderGroup ? loadOrderGroup : u"";
  c.dependencies = multi_string(dependencies);
  c.account = serviceStartName ? serviceStartName : u"";
  if (find_service(c.name)) return fail_handle(ERROR_SERVICE_EXISTS);
  std::string user;
  if (DWORD rc = check_config(c, user)) return fail_handle(rc);
  // The unit a package ships for exactly this service is used as it is; any
  // other goes to the administrator's folder.
  const std::string path = units_dir() + "/" + escaped_unit_name(c.name);
  const std::string text = service_unit_text(c, user, machine_root());
  const bool packaged = packaged_unit_is(c.name, text);
  if (!packaged)
    if (DWORD rc = write_unit(path, text, true)) return fail_handle(rc);
  HKEY key = nullptr;
  const LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kServicesKey + c.name).c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    if (!packaged) ::unlink(path.c_str());
    return fail_handle(static_cast<DWORD>(rc));
  }
  RegCloseKey(key);
  if (tagId) *tagId = 0;
  return new_handle({false, service_access(desiredAccess), c.name, false});
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  if (!live(manager, true)) return fail_handle(ERROR_INVALID_HANDLE);
  if (!valid_service_name(serviceName)) return fail_handle(ERROR_INVALID_NAME);
  const ACCESS_MASK access = service_access(desiredAccess);
  if (!privileged() && (access & ~kServiceReadRights)) return fail_handle(ERROR_ACCESS_DENIED);
  const auto found = find_service(serviceName);
  if (!found) return fail_handle(ERROR_SERVICE_DOES_NOT_EXIST);
  return new_handle({false, access, found->config.name, false});
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                          LPCWSTR serviceStartName, LPCWSTR password, LPCWSTR displayName) {
  Found f;
  if (DWORD rc = service_of(service, SERVICE_CHANGE_CONFIG, f)) return fail(rc);
  ServiceConfig c = f.config;
  if (serviceType != SERVICE_NO_CHANGE) c.type = serviceType;
  if (startType != SERVICE_NO_CHANGE) c.start = startType;
  if (errorControl != SERVICE_NO_CHANGE) c.errorControl = errorControl;
  if (binaryPathName) c.binaryPath = binaryPathName;
  if (loadOrderGroup) c.loadOrderGroup = loadOrderGroup;
  if (dependencies) c.dependencies = multi_string(dependencies);
  if (serviceStartName) c.account = serviceStartName;
  if (displayName) c.displayName = *displayName ? displayName : c.name;
  std::string user;
  if (DWORD rc = check_config(c, user)) return fail(rc);
  // A package's unit stays as shipped: a changed one overrides it from the
  // administrator's folder, and a change back to exactly the package's unit
  // removes that copy again (as the unit earlier registrations wrote there
  // goes once a package ships the same).
  const std::string text = service_unit_text(c, user, machine_root());
  if (packaged_unit_is(c.name, text) && service_key_exists(c.name)) {
    if (!f.packaged) {
      if (::unlink(f.path.c_str()) != 0) return fail(ERROR_ACCESS_DENIED);
      reload_systemd();
    }
  } else {
    const std::string path = f.packaged ? units_dir() + "/" + escaped_unit_name(c.name) : f.path;
    if (DWORD rc = write_unit(path, text, false)) return fail(rc);
  }
  if (tagId) *tagId = 0;
  return TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufSize, LPDWORD bytesNeeded) {
  if (!bytesNeeded) return fail(ERROR_INVALID_PARAMETER);
  Found f;
  if (DWORD rc = service_of(service, SERVICE_QUERY_CONFIG, f)) return fail(rc);
  const ServiceConfig& c = f.config;
  const std::u16string account = c.account.empty() ? u"LocalSystem" : c.account;
  std::u16string deps;
  for (const std::u16string& d : c.dependencies) deps += d + u'\0';
  deps += u'\0';
  const std::u16string* texts[] = {&c.binaryPath, &c.loadOrderGroup, &deps, &account, &c.displayName};
  std::size_t chars = 0;
  for (const std::u16string* t : texts) chars += t->size() + 1;
  const std::size_t need = sizeof(QUERY_SERVICE_CONFIGW) + chars * sizeof(WCHAR);
  *bytesNeeded = static_cast<DWORD>(need);
  if (!config || bufSize < need) return fail(ERROR_INSUFFICIENT_BUFFER);
  WCHAR* out = reinterpret_cast<WCHAR*>(config + 1);
  LPWSTR places[5];
  for (int i = 0; i < 5; ++i) {
    places[i] = out;
    std::memcpy(out, texts[i]->c_str(), (texts[i]->size() + 1) * sizeof(WCHAR));
    out += texts[i]->size() + 1;
  }
  *config = {c.type, c.start, c.errorControl, places[0], places[1], 0, places[2], places[3], places[4]};
  return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
  Found f;
  if (DWORD rc = service_of(service, DELETE, f)) return fail(rc);
  // A package's unit is the package's to remove: without its key it is no
  // service any more.
  if (f.packaged) {
    if (RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kServicesKey + f.config.name).c_str()) != ERROR_SUCCESS)
      return fail(ERROR_ACCESS_DENIED);
    service->deleted = true;
    return TRUE;
  }
  if (::unlink(f.path.c_str()) != 0) return fail(ERROR_ACCESS_DENIED);
  reload_systemd();
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kServicesKey + f.config.name).c_str());
  service->deleted = true;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    if (!g_handles.erase(handle)) return fail(ERROR_INVALID_HANDLE);
  }
  delete handle;
  return TRUE;
}
