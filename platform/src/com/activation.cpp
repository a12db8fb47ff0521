// Activation: class registration in the registry, the class objects of this
// process, local servers (started on demand, reached through the per-user
// rendezvous) and remote servers, the module lock and idle exit.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/accounts.h"
#include "platform/files.h"
#include "platform/com/objbase.h"
#include "platform/com/remote_trust.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "reg_key.h"
#include "remoting/remoting.h"

using vw::com::guid_to_text;
using vw::com::rpc::CallQueue;
using vw::com::rpc::ConnectionPtr;

using vw::com::RegKey;

namespace {

using vw::com::kDefaultTcpPort;
constexpr DWORD kActivationTimeoutMs = 30000;
constexpr DWORD kServerEndWaitMs = 5000;  // a killed server's descriptors are closed by then

// ---- registry helpers ----

std::u16string braced(REFGUID g) { return guid_to_text(g); }
std::u16string class_key(REFCLSID c) { return u"CLSID\\" + braced(c); }

// ---- the class objects of this process ----

struct ClassEntry {
  CLSID clsid;
  CComPtr<IUnknown> factory;
  DWORD ctx;
  DWORD flags;
  std::shared_ptr<CallQueue> apartment;
  vw::com::rpc::ListenerId local_listener = 0;
  std::string socket_path;
  ino_t socket_inode = 0;  // the socket file this process made at socket_path
  int instance_lock = -1;  // a machine-wide server: held while it serves the class
  bool used_up = false;
};

std::mutex g_classes_mutex;
std::map<DWORD, ClassEntry> g_classes;
DWORD g_next_cookie = 1;
std::mutex g_tcp_mutex;
std::map<std::uint16_t, vw::com::rpc::ListenerId> g_tcp_listeners;
std::map<std::uint16_t, HRESULT> g_tcp_failures;  // ports this process could not listen on

// Removes the rendezvous socket this process made, but not one that a newer
// server of the class has put in its place since.
void unlink_own_socket(const std::string& path, ino_t inode) {
  struct stat st{};
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
    ::unlink(path.c_str());
}

// ---- module lock and idle exit ----

std::mutex g_module_mutex;
std::condition_variable g_module_cv;
ULONG g_module_locks = 0;
bool g_stop_server = false;
bool g_server_ending = false;  // run_server is over: activations are refused
auto g_last_unlock = std::chrono::steady_clock::now();
std::weak_ptr<CallQueue> g_server_queue;  // the queue run_server waits on
std::function<void()> g_last_reference;   // under g_module_mutex

// Lets run_server look at the idle state now instead of at its next time.
void wake_server() {
  std::shared_ptr<CallQueue> queue;
  {
    std::lock_guard lock(g_module_mutex);
    queue = g_server_queue.lock();
  }
  if (queue) queue->post([] {});
}

// ---- client connections, one per server endpoint ----

std::mutex g_conn_mutex;
std::map<std::string, std::weak_ptr<vw::com::rpc::Connection>> g_connections;

// ---- rendezvous folders ----
//
// <machine root>/run/com is kept by the owner of the machine root (root on a
// real install) and closed to every other account, so that no account can
// take a name another account or root will need.  In it, service/ holds the
// sockets of the machine-wide servers (root's), and <uid>/ an account's own:
// root makes its own and those of the accounts it prepares.  An account
// without such a folder keeps its servers' sockets in its runtime directory
// ($XDG_RUNTIME_DIR, which the login manager makes for it alone), in a
// folder named after the machine root.

std::string com_folder() { return platform::machine_path("run/com"); }
std::string account_com_folder(uid_t uid) { return com_folder() + "/" + std::to_string(uid); }

// Whose run/com is: the owner of the machine root.
uid_t com_keeper() { return platform::machine_root_owner(); }

// Whether `dir` is `owner`'s and no one but it, root and the owner of the
// machine root (who holds its registry too) can change it.
bool kept_by(const std::string& dir, uid_t owner, unsigned forbidden = 077) {
  return platform::folder_kept_by(dir, owner, forbidden, com_keeper());
}

// Moves aside what lies at `dir` unless it is a folder of `owner` or of
// `other` (what another account left under that name); false when it cannot.
bool clear_for_folder(const std::string& dir, uid_t owner, uid_t other) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode) && (st.st_uid == owner || st.st_uid == other)) return true;
  return platform::move_aside(dir);
}

// What an entry moved aside is named after: it is left as it is.
bool moved_aside(const char* name) { return std::strstr(name, ".left-by-uid-") != nullptr; }

// In a run/com that an older layout left open to every account, another
// account could make the folder <uid> of an account before root did, or put
// a socket or a link into it, which `install -d -o ACCOUNT` then hands to
// that account as it is.  Root moves aside every <uid> that is not a folder
// of that account, and whatever in one is not that account's.  (Root without
// its capabilities, as the machine's service runs, sees only run/com itself.)
void clear_account_folders() {
  // A walk by descriptors that follows no link: whoever may change a folder
  // on the way cannot lead root's renames elsewhere.
  const int com = ::open(com_folder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (com < 0) return;
  DIR* d = ::fdopendir(com);
  if (!d) {
    ::close(com);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const unsigned long uid = std::strtoul(name.c_str(), nullptr, 10);
    // Its place first (no right to read it needed), then what is in it.
    const int place = ::openat(com, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (place < 0) {
      if (errno == ENOTDIR) platform::move_aside_at(com, name);  // not a folder (a link, a socket, ...)
      continue;
    }
    struct stat st{};
    int folder = -1;
    if (::fstat(place, &st) == 0) {
      // Root's own may be one it is making for the account right now.
      if (st.st_uid == uid || st.st_uid == 0)
        folder = ::openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      else
        platform::move_aside_at(com, name);
    }
    ::close(place);
    if (folder < 0) continue;
    DIR* inner = ::fdopendir(folder);
    if (!inner) {
      ::close(folder);
      continue;
    }
    while (const dirent* f = ::readdir(inner)) {
      if (std::strcmp(f->d_name, ".") == 0 || std::strcmp(f->d_name, "..") == 0 || moved_aside(f->d_name)) continue;
      if (::fstatat(folder, f->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != uid)
        platform::move_aside_at(folder, f->d_name);
    }
    ::closedir(inner);
  }
  ::closedir(d);
}

// Makes run/com, when this process keeps it (root, or the owner of a private
// machine root), open to its keeper alone.  One left open to every account
// (as it once was) is closed; one another account made goes aside, and so
// does what another account left in it (clear_account_folders).
bool make_com_folder() {
  const uid_t self = ::geteuid(), keeper = com_keeper();
  if (self != 0 && self != keeper) return false;
  const std::string dir = com_folder();
  if (!platform::make_directories(platform::machine_path("run"), 0755)) return false;
  if (!clear_for_folder(dir, 0, keeper)) return false;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != keeper)) return false;
  if ((st.st_mode & 07777) != 0755 && st.st_uid == self && ::chmod(dir.c_str(), 0755) != 0) return false;
  if (self == 0) clear_account_folders();
  return true;
}

// Root looks over run/com once in each process (per machine root), at its
// first activation: a root process with its capabilities sees into every
// account's folder there.
void clear_com_folder_once() {
  static std::mutex lock;
  static std::string cleared;  // the machine root last looked over
  std::lock_guard guard(lock);
  const std::string root = platform::machine_root();
  if (::geteuid() != 0 || cleared == root) return;
  cleared = root;
  make_com_folder();
}

// Makes account `uid`'s folder in run/com: root for any account, the keeper
// of run/com for itself.  What another account left under that name goes
// aside.
bool make_account_com_folder(uid_t uid) {
  const uid_t self = ::geteuid();
  if ((self != 0 && self != uid) || !make_com_folder()) return false;
  const std::string dir = account_com_folder(uid);
  if (!clear_for_folder(dir, uid, uid)) return false;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != uid && ::lchown(dir.c_str(), uid, static_cast<gid_t>(-1)) != 0) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return kept_by(dir, uid);
}

// The folder of this account's servers in its runtime directory, named after
// the machine root (a private machine root's servers are not the
// installation's); empty without a runtime directory that is the account's
// alone.
std::string runtime_rendezvous_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return {};
  std::string base = runtime;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!platform::folder_kept_by(base, ::geteuid())) return {};
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the machine root
  for (unsigned char c : platform::machine_root()) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "/velmora-%016llx", static_cast<unsigned long long>(hash));
  const std::string dir = base + name;
  ::mkdir(dir.c_str(), 0700);
  return platform::folder_kept_by(dir, ::geteuid()) ? dir : std::string();
}

// This account's rendezvous folder: its folder in run/com when that is the
// account's (root made it, or the account did while run/com was still open
// to everyone), or made now by root or the keeper of run/com; else its
// runtime directory's.  Empty when it has neither, said once.
std::string rendezvous_dir() {
  clear_com_folder_once();
  const uid_t self = ::geteuid();
  const std::string own = account_com_folder(self);
  if (kept_by(own, self) || make_account_com_folder(self)) return own;
  std::string runtime = runtime_rendezvous_dir();
  if (runtime.empty()) {
    static std::once_flag said;
    std::call_once(said, [&] {
      std::fprintf(stderr,
                   "COM: account %u has no folder of its own for the sockets of its servers: it has no runtime "
                   "directory (XDG_RUNTIME_DIR) and root made no %s for it\n",
                   unsigned(self), own.c_str());
    });
  }
  return runtime;
}

// The folder of the machine-wide servers (services): every account connects
// there, so only root (or the server's own account) may own it and write it.
std::string machine_rendezvous_dir() { return platform::machine_path("run/com/service"); }

bool machine_rendezvous_dir_trusted() {
  const std::string dir = machine_rendezvous_dir();
  return kept_by(dir, 0, 022) || kept_by(dir, ::geteuid(), 022);
}

bool make_machine_rendezvous_dir() {
  if (!make_com_folder()) return false;
  const std::string dir = machine_rendezvous_dir();
  if (!clear_for_folder(dir, 0, ::geteuid())) return false;
  ::mkdir(dir.c_str(), 0755);
  return machine_rendezvous_dir_trusted();
}

// The service name of a class whose application runs as a service (its
// AppID's "LocalService"); empty for a plain local server.
std::u16string service_of_class(REFCLSID clsid) {
  GUID appid = vw::com::appid_of_class(clsid);
  RegKey key;
  std::u16string name;
  if (appid == GUID_NULL || !key.open(HKEY_CLASSES_ROOT, u"AppID\\" + braced(appid)) ||
      !key.get(u"LocalService", name))
    return {};
  return name;
}

// Where the class's server is reached: a service by every account through
// the machine-wide folder, a plain local server per launching account.
struct Rendezvous {
  std::string path;        // empty: this account has no rendezvous folder
  std::u16string service;  // empty: a plain local server
};

Rendezvous rendezvous_of(REFCLSID clsid) {
  Rendezvous r;
  r.service = service_of_class(clsid);
  const std::string dir = r.service.empty() ? rendezvous_dir() : machine_rendezvous_dir();
  if (!dir.empty()) r.path = dir + "/" + vw::com::guid_to_utf8(clsid);
  return r;
}

HRESULT cached_connection(const std::string& key, const std::function<HRESULT(ConnectionPtr&)>& connect,
                          ConnectionPtr& out) {
  {
    std::lock_guard lock(g_conn_mutex);
    auto it = g_connections.find(key);
    if (it != g_connections.end())
      if (auto c = it->second.lock()) {
        out = c;
        return S_OK;
      }
  }
  HRESULT hr = connect(out);
  if (SUCCEEDED(hr)) {
    std::lock_guard lock(g_conn_mutex);
    g_connections[key] = out;
  }
  return hr;
}

// A connection that is known lost is not reused.
void forget_connection(const std::string& key) {
  std::lock_guard lock(g_conn_mutex);
  g_connections.erase(key);
}

// Starts a local server detached (it outlives its starter and is never a
// zombie; see platform/spawn.h).  A process descriptor of it, or -1 when it
// could not be executed.
int spawn_server(const std::vector<std::string>& argv) {
  int error = 0;
  return platform::spawn_detached(argv, nullptr, {}, error);
}

// What a failed class look-up means: not registered, unless the machine
// hive itself cannot be read (damaged, unreadable); then its own failure,
// and the hive has said which file it is.
HRESULT class_lookup_failure(HRESULT otherwise) {
  const LSTATUS rc = platform::reg_hive_status(HKEY_CLASSES_ROOT);
  return rc == ERROR_SUCCESS ? otherwise : HRESULT_FROM_WIN32(rc);
}

HRESULT local_server_command(REFCLSID clsid, std::vector<std::string>& argv) {
  RegKey key;
  std::u16string command;
  if (!key.open(HKEY_CLASSES_ROOT, class_key(clsid) + u"\\LocalServer32") || !key.get(nullptr, command) ||
      command.empty())
    return class_lookup_failure(REGDB_E_CLASSNOTREG);
  argv = platform::split_command_line(platform::utf16_to_utf8(command));
  if (argv.empty()) return REGDB_E_CLASSNOTREG;
  argv.push_back("-Embedding");
  return S_OK;
}

// Waits for a server that was just started to answer at `path` as one of
// the accounts `servers`.  One whose process (`process`, a process
// descriptor; -1: not known) ends before it answers has failed: that is known
// at once; so is a server of another account.
HRESULT await_server(const std::string& path, const std::vector<std::uint32_t>& servers, ConnectionPtr& conn,
                     int process) {
  auto connect = [&](ConnectionPtr& out) { return vw::com::rpc::connect_local(path, servers, out); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kActivationTimeoutMs);
  do {
    // Ended: a last look, for a server that ended because another one serves.
    const bool ended = process >= 0 && platform::process_ended(process);
    const HRESULT hr = cached_connection(path, connect, conn);
    if (SUCCEEDED(hr) || hr == SEC_E_WRONG_PRINCIPAL) return hr;
    if (ended) return CO_E_SERVER_EXEC_FAILURE;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return CO_E_SERVER_EXEC_FAILURE;
}

// A server that lost a connection may be dying: until the kernel has closed
// all its descriptors, its listener still takes connections, which it then
// drops.  Waits (bounded) until its process has ended, so that the next
// connection reaches, or starts, a new server.  A live server that dropped
// the connection (it had no room for it) costs the wait.
void await_server_end(const ConnectionPtr& conn) {
  const pid_t pid = vw::com::rpc::server_process(conn);
  if (pid <= 0 || pid == ::getpid()) return;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;  // already gone
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(kServerEndWaitMs));
  ::close(fd);
}

// The accounts the machine's service may answer as: root, the owner of the
// machine root (which the service runs as on a private one), and the account
// its unit names.
std::vector<std::uint32_t> service_accounts(const std::u16string& service) {
  std::vector<std::uint32_t> uids{0};
  if (com_keeper() != 0) uids.push_back(com_keeper());
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE unit = manager ? OpenServiceW(manager, service.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
  DWORD needed = 0;
  if (unit && !QueryServiceConfigW(unit, nullptr, 0, &needed) && needed) {
    std::vector<std::uint64_t> buffer((needed + 7) / 8);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    if (QueryServiceConfigW(unit, config, needed, &needed) && config->lpServiceStartName)
      if (auto account = platform::lookup_account_name(config->lpServiceStartName);
          account && account->use == SidTypeUser)
        if (auto user = platform::unix_user_named(platform::utf16_to_utf8(account->name))) uids.push_back(user->uid);
  }
  if (unit) CloseServiceHandle(unit);
  if (manager) CloseServiceHandle(manager);
  return uids;
}

// Starts the machine's service as its unit starts it (see platform/scm.h)
// and waits for it to answer at the rendezvous.
HRESULT start_service(const Rendezvous& rv, ConnectionPtr& conn) {
  int process = -1;
  if (platform::start_service(rv.service, process) != ERROR_SUCCESS) return CO_E_SERVER_EXEC_FAILURE;
  const HRESULT hr = await_server(rv.path, service_accounts(rv.service), conn, process);
  if (process >= 0) ::close(process);
  return hr;
}

// Connects to the machine-wide server of a service, starting the service when
// it is not running.  Only root starts it (the service manager's part):
// another account that finds it stopped is told at once.
HRESULT connect_service(const Rendezvous& rv, ConnectionPtr& conn) {
  const std::vector<std::uint32_t> servers = service_accounts(rv.service);
  auto connect = [&](ConnectionPtr& out) { return vw::com::rpc::connect_local(rv.path, servers, out); };
  if (machine_rendezvous_dir_trusted()) {
    const HRESULT hr = cached_connection(rv.path, connect, conn);
    if (SUCCEEDED(hr) || hr == SEC_E_WRONG_PRINCIPAL) return hr;
  }
  if (::geteuid() != 0) return CO_E_SERVER_EXEC_FAILURE;
  // One starter at a time; the service itself refuses to run twice.
  const std::string own = rendezvous_dir();
  if (own.empty()) return CO_E_SERVER_EXEC_FAILURE;
  int lock_fd = ::open((own + "/service.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return CO_E_SERVER_EXEC_FAILURE;
  ::flock(lock_fd, LOCK_EX);
  HRESULT hr = machine_rendezvous_dir_trusted() ? cached_connection(rv.path, connect, conn) : E_FAIL;
  if (FAILED(hr)) hr = start_service(rv, conn);
  // The folder is checked once the service made it.
  if (SUCCEEDED(hr) && !machine_rendezvous_dir_trusted()) {
    conn.reset();
    forget_connection(rv.path);
    hr = CO_E_SERVER_EXEC_FAILURE;
  }
  ::flock(lock_fd, LOCK_UN);
  ::close(lock_fd);
  return hr;
}

// Connects to the class's local server, starting it when it is not running.
HRESULT connect_local_server(REFCLSID clsid, ConnectionPtr& conn) {
  Rendezvous rv = rendezvous_of(clsid);
  if (!rv.service.empty()) return connect_service(rv, conn);
  if (rv.path.empty()) return CO_E_SERVER_EXEC_FAILURE;
  const std::string& path = rv.path;
  const std::vector<std::uint32_t> own{::geteuid()};
  auto connect = [&](ConnectionPtr& out) { return vw::com::rpc::connect_local(path, own, out); };
  if (const HRESULT hr = cached_connection(path, connect, conn); SUCCEEDED(hr) || hr == SEC_E_WRONG_PRINCIPAL) return hr;
  std::vector<std::string> argv;
  HRESULT hr = local_server_command(clsid, argv);
  if (FAILED(hr)) return hr;
  // One starter at a time per class, so two clients never start two servers.
  int lock_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return CO_E_SERVER_EXEC_FAILURE;
  ::flock(lock_fd, LOCK_EX);
  hr = cached_connection(path, connect, conn);
  if (FAILED(hr)) {
    const int process = spawn_server(argv);
    hr = process >= 0 ? await_server(path, own, conn, process) : CO_E_SERVER_EXEC_FAILURE;
    if (process >= 0) ::close(process);
  }
  ::flock(lock_fd, LOCK_UN);
  ::close(lock_fd);
  return hr;
}

// Names of this machine: "localhost", its host name (with or without its
// domain), a loopback address.  They take the local path.  The variable
// VW_COM_LOOPBACK_TCP sends them over TCP too, so that one machine can check
// its own remote access.
bool is_this_machine(std::string host) {
  const char* tcp = std::getenv("VW_COM_LOOPBACK_TCP");
  if (tcp && *tcp) return false;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host == "." || host == "localhost" || host == "localhost.localdomain") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return false;
  std::string self = buf;
  for (char& c : self) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto first_label = [](const std::string& n) { return n.substr(0, n.find('.')); };
  return host == self || host == first_label(self) || (host.find('.') != std::string::npos &&
                                                       first_label(host) == self);
}

DWORD tcp_port_of(REFGUID appid) {
  DWORD port = kDefaultTcpPort;
  RegKey key;
  if (appid != GUID_NULL && key.open(HKEY_CLASSES_ROOT, u"AppID\\" + braced(appid))) key.get(u"TcpPort", port);
  return port;
}

std::string server_host(const OLECHAR* name) {
  std::u16string n = name ? name : u"";
  while (!n.empty() && (n.front() == u'\\' || n.front() == u'/')) n.erase(0, 1);
  return platform::utf16_to_utf8(n);
}

// A class object of this process serves the request directly: one
// registered for the asked context, or a multiple-use local-server one (which
// serves in-process requests too).  So a server that creates its own classes
// gets its own objects, not proxies to itself.
HRESULT local_inproc_factory(REFCLSID clsid, DWORD ctx, CComPtr<IUnknown>& factory) {
  std::lock_guard lock(g_classes_mutex);
  for (auto& [cookie, e] : g_classes) {
    if (e.clsid != clsid || e.used_up) continue;
    bool multiple = (e.flags & REGCLS_MULTIPLEUSE) != 0;
    if ((e.ctx & ctx & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) ||
        ((ctx & CLSCTX_INPROC_SERVER) && (e.ctx & CLSCTX_LOCAL_SERVER) && multiple)) {
      factory = e.factory;
      return S_OK;
    }
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT create_in_process(REFCLSID clsid, DWORD ctx, IUnknown* outer, REFIID riid, void** ppv) {
  CComPtr<IUnknown> unk;
  HRESULT hr = local_inproc_factory(clsid, ctx, unk);
  if (FAILED(hr)) return hr;
  CComPtr<IClassFactory> factory;
  if (FAILED(unk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory.p)))) return E_NOINTERFACE;
  return factory->CreateInstance(outer, riid, ppv);
}

}  // namespace

// ---- remoting's view of the class table ----

namespace vw::com::rpc {

bool lookup_local_server_class(REFCLSID clsid, ClassLookup& out) {
  std::lock_guard lock(g_classes_mutex);
  for (auto& [cookie, e] : g_classes) {
    if (e.clsid != clsid || !(e.ctx & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) || e.used_up) continue;
    out.factory = nullptr;
    if (FAILED(e.factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&out.factory.p)))) return false;
    out.apartment = e.apartment;
    out.cookie = cookie;
    out.single_use = (e.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0;
    return true;
  }
  return false;
}

bool hold_server_for_activation() {
  std::lock_guard lock(g_module_mutex);
  if (g_server_ending) return false;
  ++g_module_locks;
  return true;
}

void class_object_used(DWORD cookie) {
  ListenerId listener = 0;
  std::string path;
  ino_t inode = 0;
  {
    std::lock_guard lock(g_classes_mutex);
    auto it = g_classes.find(cookie);
    if (it == g_classes.end()) return;
    it->second.used_up = true;
    listener = std::exchange(it->second.local_listener, 0);
    path = it->second.socket_path;
    inode = it->second.socket_inode;
  }
  // The next client starts a server of its own.
  if (listener) stop_listener(listener);
  unlink_own_socket(path, inode);
}

}  // namespace vw::com::rpc

// ---- public functions ----

HRESULT CoInitializeEx(void*, DWORD coinit) {
  vw::com::rpc::set_apartment((coinit & COINIT_APARTMENTTHREADED) != 0);
  return S_OK;
}

HRESULT CoInitialize(void*) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  vw::com::rpc::set_apartment(false);
  // The wake-up hook belongs to the apartment: what it wakes (a GUI loop, a
  // waiting thread's state) may be gone when a late reply or release arrives.
  vw::com::rpc::current_queue()->set_wakeup(nullptr);
}

HRESULT OleInitialize(void*) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void OleUninitialize() { CoUninitialize(); }

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  static std::atomic<bool> done{false};
  return done.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

ULONG CoPumpCalls(DWORD timeout_ms) { return vw::com::rpc::current_queue()->run_pending(timeout_ms); }

void CoSetApartmentWakeup(std::function<void()> wakeup) {
  vw::com::rpc::current_queue()->set_wakeup(std::move(wakeup));
}

namespace {
// What a failed listen means, for the message that reports it.
const char* listen_failure_text(HRESULT hr) {
  if (hr == HRESULT_FROM_WIN32(10048)) return "address in use";  // WSAEADDRINUSE
  if (hr == HRESULT_FROM_WIN32(10049)) return "address not available";  // WSAEADDRNOTAVAIL
  if (hr == E_ACCESSDENIED) return "access denied";
  return "cannot listen";
}
}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD ctx, DWORD flags, DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = 0;
  DWORD id;
  {
    // In the table first: a client may connect as soon as the socket exists.
    std::lock_guard lock(g_classes_mutex);
    id = g_next_cookie++;
    ClassEntry& e = g_classes[id];
    e.clsid = clsid;
    e.factory = factory;
    e.ctx = ctx;
    e.flags = flags;
    e.apartment = vw::com::rpc::current_apartment();
  }
  {
    // A class object registered after run_server is over serves again.
    std::lock_guard lock(g_module_mutex);
    g_server_ending = false;
  }
  HRESULT hr = S_OK;
  if (ctx & CLSCTX_LOCAL_SERVER) {
    Rendezvous rv = rendezvous_of(clsid);
    const bool machine_wide = !rv.service.empty();
    vw::com::rpc::ListenerId listener = 0;
    int instance_lock = -1;
    if (rv.path.empty() || (machine_wide && !make_machine_rendezvous_dir())) hr = E_ACCESSDENIED;
    if (SUCCEEDED(hr) && machine_wide) {
      // One process serves a service's class for the whole machine: a second
      // one must not take the first one's socket.
      instance_lock = ::open((rv.path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (instance_lock < 0 || ::flock(instance_lock, LOCK_EX | LOCK_NB) != 0)
        hr = instance_lock < 0 ? E_ACCESSDENIED : HRESULT_FROM_WIN32(ERROR_SERVICE_ALREADY_RUNNING);
    }
    // A server of an application with a TCP port serves remote clients too.
    // It listens there before its local rendezvous appears, so that a server
    // reached locally is reachable remotely as well.
    GUID appid = vw::com::appid_of_class(clsid);
    RegKey app;
    DWORD port = 0;
    if (SUCCEEDED(hr) && appid != GUID_NULL && app.open(HKEY_CLASSES_ROOT, u"AppID\\" + braced(appid)) &&
        app.get(u"TcpPort", port) && port > 0 && port < 65536) {
      // Not under g_classes_mutex: the event-loop thread takes that one.
      std::lock_guard lock(g_tcp_mutex);
      const auto failed = g_tcp_failures.find(static_cast<std::uint16_t>(port));
      if (failed != g_tcp_failures.end()) {
        // Said once, for the first class: the others share the port.
        if (machine_wide) hr = failed->second;
      } else if (!g_tcp_listeners.count(static_cast<std::uint16_t>(port))) {
        std::u16string bind;
        app.get(u"TcpBind", bind);
        vw::com::rpc::ListenerId tcp = 0;
        HRESULT tcp_hr =
            vw::com::rpc::listen_tcp(platform::utf16_to_utf8(bind), static_cast<std::uint16_t>(port), tcp);
        if (SUCCEEDED(tcp_hr)) {
          g_tcp_listeners[static_cast<std::uint16_t>(port)] = tcp;
        } else {
          // The machine's service is the one server remote clients expect
          // there: it does not start without its port.  A server of one
          // account shares the port with the other accounts' servers, so
          // it serves its own account locally and says why remote clients
          // cannot reach it.
          std::fprintf(stderr, "cannot listen on TCP port %u: %s (0x%08X); %s\n", unsigned(port),
                       listen_failure_text(tcp_hr), unsigned(tcp_hr),
                       machine_wide ? "the service does not start" : "remote clients cannot reach this server");
          g_tcp_failures[static_cast<std::uint16_t>(port)] = tcp_hr;
          if (machine_wide) hr = tcp_hr;
        }
      }
    }
    if (SUCCEEDED(hr)) hr = vw::com::rpc::listen_local(rv.path, machine_wide, listener);
    if (SUCCEEDED(hr) || instance_lock >= 0) {
      std::lock_guard lock(g_classes_mutex);
      g_classes[id].local_listener = listener;
      g_classes[id].socket_path = SUCCEEDED(hr) ? rv.path : "";
      struct stat st{};
      if (SUCCEEDED(hr) && ::stat(rv.path.c_str(), &st) == 0) g_classes[id].socket_inode = st.st_ino;
      g_classes[id].instance_lock = instance_lock;
    }
  }
  if (FAILED(hr)) {
    CoRevokeClassObject(id);
    return hr;
  }
  *cookie = id;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  ClassEntry e;
  {
    std::lock_guard lock(g_classes_mutex);
    auto it = g_classes.find(cookie);
    if (it == g_classes.end()) return CO_E_OBJNOTREG;
    e = std::move(it->second);
    g_classes.erase(it);
  }
  if (e.local_listener) {
    vw::com::rpc::stop_listener(e.local_listener);
    unlink_own_socket(e.socket_path, e.socket_inode);
  }
  if (e.instance_lock >= 0) ::close(e.instance_lock);
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, COSERVERINFO*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  CComPtr<IUnknown> factory;
  HRESULT hr = local_inproc_factory(clsid, ctx, factory);
  if (FAILED(hr)) return hr;
  return factory->QueryInterface(riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if (ctx & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) {
    hr = create_in_process(clsid, ctx, outer, riid, ppv);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  if (ctx & CLSCTX_LOCAL_SERVER) {
    if (outer) return CLASS_E_NOAGGREGATION;
    ConnectionPtr conn;
    hr = connect_local_server(clsid, conn);
    if (FAILED(hr)) return hr;
    hr = vw::com::rpc::remote_create_instance(conn, clsid, riid, ppv);
    const bool lost = hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == CO_E_SERVER_STOPPING;
    if (lost || hr == REGDB_E_CLASSNOTREG) {
      // The server went away since, is ending, or its single-use class
      // object is used up: start a new one once.
      forget_connection(rendezvous_of(clsid).path);
      if (lost) await_server_end(conn);
      hr = connect_local_server(clsid, conn);
      if (SUCCEEDED(hr)) hr = vw::com::rpc::remote_create_instance(conn, clsid, riid, ppv);
    }
    return hr;
  }
  if (ctx & CLSCTX_REMOTE_SERVER) {
    MULTI_QI qi{&riid, nullptr, S_OK};
    COSERVERINFO local{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
    hr = CoCreateInstanceEx(clsid, outer, CLSCTX_REMOTE_SERVER, &local, 1, &qi);
    if (SUCCEEDED(hr)) *ppv = qi.pItf;
  }
  return hr;
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD ctx, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results) {
  if (!results || count == 0) return E_INVALIDARG;
  for (DWORD i = 0; i < count; ++i) {
    results[i].pItf = nullptr;
    results[i].hr = E_NOINTERFACE;
  }
  CComPtr<IUnknown> obj;
  HRESULT hr;
  std::string host = server ? server_host(server->pwszName) : "";
  if (host.size() > MAX_PATH) return E_INVALIDARG;
  // The object is made for the first interface asked: an object with several
  // dual interfaces serves each with its own dispatch ids.
  REFIID first = results[0].pIID ? *results[0].pIID : IID_IUnknown;
  if (!(ctx & CLSCTX_REMOTE_SERVER) || is_this_machine(host)) {
    // This machine: its servers with the caller's own identity.
    DWORD local = ctx & ~CLSCTX_REMOTE_SERVER;
    if (ctx & CLSCTX_REMOTE_SERVER) local |= CLSCTX_LOCAL_SERVER;
    hr = CoCreateInstance(clsid, outer, local, first, reinterpret_cast<void**>(&obj.p));
  } else {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto port = static_cast<std::uint16_t>(tcp_port_of(vw::com::appid_of_class(clsid)));
    std::string key = host + ":" + std::to_string(port);
    ConnectionPtr conn;
    hr = cached_connection(key, [&](ConnectionPtr& out) { return vw::com::rpc::connect_tcp(host, port, out); }, conn);
    if (SUCCEEDED(hr)) {
      hr = vw::com::rpc::remote_create_instance(conn, clsid, first, reinterpret_cast<void**>(&obj.p));
      if (hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == CO_E_SERVER_STOPPING)
        forget_connection(key);
    }
  }
  if (FAILED(hr)) {
    for (DWORD i = 0; i < count; ++i) results[i].hr = hr;
    return hr;
  }
  DWORD got = 0;
  for (DWORD i = 0; i < count; ++i) {
    results[i].hr = obj->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf));
    if (SUCCEEDED(results[i].hr)) ++got;
  }
  return got == count ? S_OK : got ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  RegKey key;
  std::u16string text;
  if (!key.open(HKEY_CLASSES_ROOT, std::u16string(progid) + u"\\CLSID") || !key.get(nullptr, text))
    return class_lookup_failure(CO_E_CLASSSTRING);
  return vw::com::guid_from_text(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, BSTR* progid) {
  if (!progid) return E_INVALIDARG;
  *progid = nullptr;
  RegKey key;
  std::u16string text;
  if (!key.open(HKEY_CLASSES_ROOT, class_key(clsid) + u"\\ProgID") || !key.get(nullptr, text))
    return REGDB_E_CLASSNOTREG;
  *progid = SysAllocString(text.c_str());
  return *progid ? S_OK : E_OUTOFMEMORY;
}

ULONG CoAddRefServerProcess() {
  std::lock_guard lock(g_module_mutex);
  return ++g_module_locks;
}

ULONG CoReleaseServerProcess() {
  ULONG n;
  bool last = false;
  std::function<void()> callback;
  {
    std::lock_guard lock(g_module_mutex);
    last = g_module_locks == 1;
    n = g_module_locks ? --g_module_locks : 0;
    if (n == 0) g_last_unlock = std::chrono::steady_clock::now();
    if (last) callback = g_last_reference;
  }
  g_module_cv.notify_all();
  if (n == 0) wake_server();
  if (callback) callback();
  return n;
}

namespace vw::com {

std::string rendezvous_folder() { return rendezvous_dir(); }

bool make_rendezvous_folder(std::uint32_t uid) { return ::geteuid() == 0 && make_account_com_folder(uid); }

bool registration_failure_told(HRESULT hr) {
  std::lock_guard lock(g_tcp_mutex);
  for (const auto& [port, failure] : g_tcp_failures)
    if (failure == hr) return true;
  return false;
}

void set_last_reference_callback(std::function<void()> callback) {
  std::lock_guard lock(g_module_mutex);
  g_last_reference = std::move(callback);
}

GUID appid_of_class(REFCLSID clsid) {
  RegKey key;
  std::u16string text;
  GUID appid = GUID_NULL;
  if (key.open(HKEY_CLASSES_ROOT, class_key(clsid)) && key.get(u"AppID", text)) guid_from_text(text, appid);
  return appid;
}

namespace {

bool set_key(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  RegKey k;
  return k.create(HKEY_CLASSES_ROOT, path) && k.set(name, value);
}

void delete_tree(const std::u16string& path) { RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()); }

bool value_stored(HKEY key, const char16_t* name) {
  DWORD type = 0, size = 0;
  return RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

}  // namespace

HRESULT register_type_library(const TypeLibDesc& lib, const ServerRegistration& server) {
  bool ok = true;
  std::u16string lib_id = braced(lib.libid);
  std::u16string version = platform::utf8_to_utf16(std::to_string(lib.major) + "." + std::to_string(lib.minor));
  ok &= set_key(u"TypeLib\\" + lib_id + u"\\" + version, nullptr, lib.help);
  for (const InterfaceDesc* itf : lib.interfaces) {
    std::u16string k = u"Interface\\" + braced(itf->iid);
    ok &= set_key(k, nullptr, itf->name);
    ok &= set_key(k + u"\\TypeLib", nullptr, lib_id);
  }
  std::u16string appid = server.appid ? braced(*server.appid) : u"";
  if (server.appid) {
    ok &= set_key(u"AppID\\" + appid, nullptr, server.app_name);
    // The port and the address are the administrator's once stored: a
    // registration again (an upgrade) writes only what is missing.
    if (server.tcp_port) {
      RegKey k;
      DWORD port = server.tcp_port;
      ok &= k.create(HKEY_CLASSES_ROOT, u"AppID\\" + appid);
      if (ok && !value_stored(k.get(), u"TcpPort"))
        ok &= RegSetValueExW(k.get(), u"TcpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port) == 0;
      if (ok && !server.tcp_bind.empty() && !value_stored(k.get(), u"TcpBind"))
        ok &= set_key(u"AppID\\" + appid, u"TcpBind", server.tcp_bind);
    }
    if (!server.exe_name.empty()) ok &= set_key(u"AppID\\" + server.exe_name, u"AppID", appid);
  }
  for (const CoClassDesc& c : lib.coclasses) {
    std::u16string k = class_key(c.clsid);
    std::u16string progid = lib.progid(c, true), vi = lib.progid(c, false);
    ok &= set_key(k, nullptr, c.help);
    ok &= set_key(k + u"\\LocalServer32", nullptr, server.command);
    ok &= set_key(k + u"\\ProgID", nullptr, progid);
    ok &= set_key(k + u"\\VersionIndependentProgID", nullptr, vi);
    ok &= set_key(k + u"\\TypeLib", nullptr, lib_id);
    ok &= set_key(k + u"\\LocalServer32", u"ThreadingModel", c.threading ? c.threading : u"Apartment");
    if (server.appid) ok &= set_key(k, u"AppID", appid);
    ok &= set_key(progid, nullptr, c.help);
    ok &= set_key(progid + u"\\CLSID", nullptr, braced(c.clsid));
    ok &= set_key(vi, nullptr, c.help);
    ok &= set_key(vi + u"\\CLSID", nullptr, braced(c.clsid));
    ok &= set_key(vi + u"\\CurVer", nullptr, progid);
  }
  if (!ok) {
    unregister_type_library(lib, server);
    return REGDB_E_WRITEREGDB;
  }
  return S_OK;
}

HRESULT unregister_type_library(const TypeLibDesc& lib, const ServerRegistration& server) {
  for (const CoClassDesc& c : lib.coclasses) {
    delete_tree(class_key(c.clsid));
    delete_tree(lib.progid(c, true));
    delete_tree(lib.progid(c, false));
  }
  for (const InterfaceDesc* itf : lib.interfaces) delete_tree(u"Interface\\" + braced(itf->iid));
  delete_tree(u"TypeLib\\" + braced(lib.libid));
  if (server.appid) delete_tree(u"AppID\\" + braced(*server.appid));
  if (!server.exe_name.empty()) delete_tree(u"AppID\\" + server.exe_name);
  return S_OK;
}

DWORD default_idle_ms() {
  const char* v = std::getenv("VW_COM_IDLE_MS");
  if (v && *v) {
    char* end = nullptr;
    unsigned long ms = std::strtoul(v, &end, 10);
    if (end && !*end) return static_cast<DWORD>(ms);
  }
  return 5000;
}

bool is_embedding_start(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (*a != '-' && *a != '/') continue;
    std::u16string word = platform::utf8_to_utf16(a + 1);
    if (platform::wcsicmp16(word, u"Embedding") == 0 || platform::wcsicmp16(word, u"Automation") == 0) return true;
  }
  return false;
}

void run_server(DWORD idle_ms) {
  using namespace std::chrono;
  auto started = steady_clock::now();
  auto queue = rpc::current_queue();
  const auto first_client_wait = milliseconds(std::max<DWORD>(idle_ms, kActivationTimeoutMs));
  // Once over, the server takes no new activation (under the same lock as
  // the activation's hold), so that no client gets an object of a process
  // that is ending.
  auto idle_over = [&] {
    std::lock_guard lock(g_module_mutex);
    if (g_stop_server) return g_server_ending = true;
    if (g_module_locks) return false;
    auto now = steady_clock::now();
    // A server nobody has used yet waits for its first client.
    bool used = g_last_unlock > started;
    g_server_ending = used ? now - g_last_unlock >= milliseconds(idle_ms) : now - started >= first_client_wait;
    return g_server_ending;
  };
  // When the idle time can be over at the earliest; the release of the last
  // reference and stop_server wake the queue sooner.  The state is looked at
  // again at least every second all the same.
  auto next_look = [&]() -> steady_clock::time_point {
    std::lock_guard lock(g_module_mutex);
    auto now = steady_clock::now();
    if (g_stop_server) return now;
    if (g_module_locks) return now + seconds(1);
    if (g_last_unlock <= started) return started + first_client_wait;
    return g_last_unlock + milliseconds(idle_ms);
  };
  {
    std::lock_guard lock(g_module_mutex);
    g_server_queue = queue;
    g_server_ending = false;
  }
  // Calls for this thread (when it is an apartment) are served meanwhile.
  while (!idle_over()) {
    auto wait_ms = duration_cast<milliseconds>(next_look() - steady_clock::now()).count() + 1;
    queue->run_pending(static_cast<DWORD>(std::clamp<std::int64_t>(wait_ms, 0, 1000)));
  }
  std::lock_guard lock(g_module_mutex);
  g_server_queue.reset();
  g_stop_server = false;
}

void stop_server() {
  {
    std::lock_guard lock(g_module_mutex);
    g_stop_server = true;
  }
  g_module_cv.notify_all();
  wake_server();
}

}  // namespace vw::com
