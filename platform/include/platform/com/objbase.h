#pragma once
// COM activation and the threads that serve objects.
//
// Activation by CLSID (or ProgID through CLSIDFromProgID):
// - in process: a class object registered in this process with
//   CoRegisterClassObject is used directly (one registered for the local
//   server with REGCLS_MULTIPLEUSE serves this process's requests too);
// - local server: the executable named by HKCR\CLSID\{clsid}\LocalServer32,
//   started with "-Embedding" after its own arguments when it is not running,
//   registers its class objects and is reached through a socket {clsid} in
//   its account's rendezvous folder (rendezvous_folder below); a server that
//   ends before it answers fails its activation at once;
// - service: a class whose AppID has "LocalService" (the service's name) is
//   served by one process for the whole machine, reached by every account
//   through <machine root>/run/com/service/{clsid} (root's); when it is not
//   running, an activation by root starts it as its unit starts it (see
//   platform::start_service), other accounts get CO_E_SERVER_EXEC_FAILURE
//   at once; the launch and access lists decide who gets in;
// - remote: CoCreateInstanceEx with a machine name reaches the server running
//   there over TCP with TLS, on the port named by the class's AppID value
//   "TcpPort" (REG_DWORD; 7135 when absent).  A server listens on TCP when
//   its AppID has "TcpPort"; "TcpBind" (REG_SZ) gives the address to bind
//   (all interfaces when absent).  A name of this machine ("localhost", its
//   host name, a loopback address such as "\\127.0.0.1") takes the local
//   path with the caller's own identity, unless the environment variable
//   VW_COM_LOOPBACK_TCP is set (a check of the TCP path on one machine).
//
// Threads: calls from threads of this process reach objects directly.
// Incoming remote calls are served on a thread per client connection, or on
// the thread that registered the class object or passed the object out when
// that thread called CoInitializeEx(COINIT_APARTMENTTHREADED): such a thread
// gets its calls when it calls CoPumpCalls (a GUI program calls it from its
// event loop when the wake-up callback fires).  A thread waiting for a
// remote call serves calls made to it meanwhile, so call-backs never
// deadlock.
//
// Every remote call has a deadline (CoSetCallTimeout, 30 s by default):
// past it the call gives RPC_E_TIMEOUT.  A server that cannot be reached
// gives RPC_S_SERVER_UNAVAILABLE (0x800706BA); a connection lost during a
// call gives RPC_S_CALL_FAILED (0x800706BE).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <string>

#include "platform/com/typelib.h"

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = 0x15,
  CLSCTX_ALL = 0x17,
};

enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
};

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
};

struct COSERVERINFO {
  DWORD dwReserved1;
  LPWSTR pwszName;
  void* pAuthInfo;
  DWORD dwReserved2;
};

struct MULTI_QI {
  const IID* pIID;
  IUnknown* pItf;
  HRESULT hr;
};

inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);  // 0x800706BA
inline constexpr HRESULT RPC_S_CALL_FAILED_HR = HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);                // 0x800706BE
// A call, result or event larger than a remote message may be (below) is not
// sent; the connection stays usable.
inline constexpr HRESULT RPC_E_MESSAGE_TOO_LARGE_HR = HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);  // 0x800710F0

PLATFORM_API HRESULT CoInitializeEx(void* reserved, DWORD coinit);
PLATFORM_API HRESULT CoInitialize(void* reserved);
PLATFORM_API void CoUninitialize();
// OLE on top of COM: a single-threaded apartment for the calling thread.
PLATFORM_API HRESULT OleInitialize(void* reserved);
PLATFORM_API void OleUninitialize();
// Puts an object into its running state; the objects of this system run from
// their creation, so S_OK (E_INVALIDARG for null).
PLATFORM_API HRESULT OleRun(IUnknown* object);

// Process-wide security: callers are known by their Unix account locally and
// by their certificate (or as ANONYMOUS LOGON) remotely, and the registry's
// launch and access lists decide, so the levels are accepted as given.  A
// second call gives RPC_E_TOO_LATE.
enum : DWORD {
  RPC_C_AUTHN_LEVEL_DEFAULT = 0,
  RPC_C_AUTHN_LEVEL_NONE = 1,
  RPC_C_AUTHN_LEVEL_CONNECT = 2,
  RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6,
  RPC_C_IMP_LEVEL_DEFAULT = 0,
  RPC_C_IMP_LEVEL_ANONYMOUS = 1,
  RPC_C_IMP_LEVEL_IDENTIFY = 2,
  RPC_C_IMP_LEVEL_IMPERSONATE = 3,
  EOAC_NONE = 0,
};
PLATFORM_API HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authServices, void* authServiceList,
                                          void* reserved1, DWORD authnLevel, DWORD impLevel, void* authList,
                                          DWORD capabilities, void* reserved3);

PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID riid, void** ppv);
PLATFORM_API HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD ctx, COSERVERINFO* server,
                                        DWORD count, MULTI_QI* results);
PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, COSERVERINFO* server, REFIID riid, void** ppv);
PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD ctx, DWORD flags, DWORD* cookie);
PLATFORM_API HRESULT CoRevokeClassObject(DWORD cookie);

PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
// The ProgID as a BSTR (free it with SysFreeString).
PLATFORM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, BSTR* progid);

// The module lock count of a server process: every object reference held by
// a remote client, every locked class factory and every ServerObjectLock
// holds it; a local server ends when it stays 0 for the idle time.
PLATFORM_API ULONG CoAddRefServerProcess();
PLATFORM_API ULONG CoReleaseServerProcess();

// The largest remote message, in bytes: both ends refuse to send anything
// larger, and a peer's larger message ends its connection before it is
// allocated.  It is set from the largest text a process of this system
// sends: a wall configuration of 256 x 256 panels as UTF-16 (at most about
// 9 KiB a panel, 576 MiB in all) with room for its names and ports.
inline constexpr std::size_t kMaxRemoteMessageBytes = std::size_t(768) << 20;

// Deadline of remote calls made by this process, in milliseconds.
PLATFORM_API void CoSetCallTimeout(DWORD ms);
PLATFORM_API DWORD CoGetCallTimeout();

// Runs the calls queued for this apartment thread; waits up to `timeout_ms`
// for the first one.  Returns the number run.
PLATFORM_API ULONG CoPumpCalls(DWORD timeout_ms);
// Called (on any thread) when a call is queued for this apartment thread, so
// that a GUI loop can wake up and call CoPumpCalls on it.
PLATFORM_API void CoSetApartmentWakeup(std::function<void()> wakeup);

namespace vw::com {

// The TCP port of remote activation when the AppID names none.
inline constexpr DWORD kDefaultTcpPort = 7135;

// The folder of this account's rendezvous sockets: <machine root>/run/com/
// <uid>, which root makes (its own, and those of the accounts it prepares;
// run/com is the machine root owner's alone, so no account can take another's
// name there), else a folder of its own in its runtime directory
// ($XDG_RUNTIME_DIR/velmora-<16 hex digits naming the machine root>).  Empty
// when it has neither: its local servers can then neither serve nor start.
PLATFORM_API std::string rendezvous_folder();
// Root makes account `uid`'s folder <machine root>/run/com/<uid> (for an
// account without a runtime directory, such as one that never logs in);
// what another account left under that name goes aside.  True when the
// folder is the account's afterwards.
PLATFORM_API bool make_rendezvous_folder(std::uint32_t uid);

// Whether `hr`, a failure of CoRegisterClassObject, has been told on standard
// error already (a TCP port this process could not listen on), so that the
// caller need not say it again.
PLATFORM_API bool registration_failure_told(HRESULT hr);

// Called (on the releasing thread, without locks held) each time the module
// lock count of this server process falls to 0: the last external
// reference is gone.  An empty function removes it.
PLATFORM_API void set_last_reference_callback(std::function<void()> callback);

// ---- Registration of a type library's classes ----

struct ServerRegistration {
  std::u16string command;    // LocalServer32: quoted executable path and its switches
  const GUID* appid = nullptr;
  std::u16string app_name;   // default value of the AppID key, e.g. "wallsvc"
  std::u16string exe_name;   // "wallsvc.EXE" key under AppID (empty: none)
  DWORD tcp_port = 0;        // AppID "TcpPort": the server also serves remote clients there
  std::u16string tcp_bind;   // AppID "TcpBind": the address to listen on (empty: all)
};

// Writes CLSID (with LocalServer32, ProgID, VersionIndependentProgID,
// AppID, ThreadingModel), ProgID (CLSID, CurVer), AppID, TypeLib and
// Interface keys under HKEY_CLASSES_ROOT.  Result: S_OK or
// SELFREG_E_CLASS-like REGDB_E_WRITEREGDB with nothing half written left.
PLATFORM_API HRESULT register_type_library(const TypeLibDesc& lib, const ServerRegistration& server);
// Removes what register_type_library wrote (the AppID key too).
PLATFORM_API HRESULT unregister_type_library(const TypeLibDesc& lib, const ServerRegistration& server);

// The AppID of a class from the registry (GUID_NULL when it has none).
PLATFORM_API GUID appid_of_class(REFCLSID clsid);

// ---- Class factories ----

// LockServer of every class factory: the module lock.
struct ClassFactoryBase : IClassFactory {
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      CoAddRefServerProcess();
    else
      CoReleaseServerProcess();
    return S_OK;
  }
};

// Creates a new T for every activation (multiple use) or hands out one
// object for every activation (singleton).
template <class T>
class ClassFactory final : public ComObject<ClassFactory<T>, ClassFactoryBase> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CComPtr<T> obj;
    obj.Attach(new (std::nothrow) T());
    if (!obj) return E_OUTOFMEMORY;
    return obj->QueryInterface(riid, ppv);
  }
};

template <class T>
class SingletonFactory final : public ComObject<SingletonFactory<T>, ClassFactoryBase> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    std::lock_guard lock(mutex_);
    if (!obj_) obj_.Attach(new (std::nothrow) T());
    if (!obj_) return E_OUTOFMEMORY;
    return obj_->QueryInterface(riid, ppv);
  }

 private:
  std::mutex mutex_;
  CComPtr<T> obj_;
};

// Holds the module lock for the life of an object that must keep its server
// running even without clients (make it a member).
class ServerObjectLock {
 public:
  ServerObjectLock() { CoAddRefServerProcess(); }
  ServerObjectLock(const ServerObjectLock&) : ServerObjectLock() {}
  ~ServerObjectLock() { CoReleaseServerProcess(); }
};

// ---- Local server process ----

// Runs until stop_server() or until the module lock count has stayed 0 for
// `idle_ms` (a server that was started and never used waits at least the
// activation time-out first).  Calls queued for an apartment thread that
// runs this are served meanwhile.
PLATFORM_API void run_server(DWORD idle_ms);
PLATFORM_API void stop_server();
// True when the command line asks for a local-server start ("-Embedding",
// "/Embedding", "-Automation" or "/Automation", any case).
PLATFORM_API bool is_embedding_start(int argc, char** argv);
// The idle time of local servers: VW_COM_IDLE_MS from the environment, else 5000.
PLATFORM_API DWORD default_idle_ms();

}  // namespace vw::com
