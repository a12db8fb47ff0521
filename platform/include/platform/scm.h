#pragma once
// Service control manager: a Windows service is a systemd unit.  Each service
// is one unit file <name>.service (the name systemd-escaped) in the folder
// where systemd looks, /etc/systemd/system, on a real install; a private
// machine (VW_MACHINE_ROOT set to another root) keeps its units in
// <machine root>/systemd, so tests never touch the host's services.  A unit
// that a package ships (/lib/systemd/system; on a private machine
// <machine root>/lib/systemd/system) stays the package's: creating the
// service it describes, exactly as the package's unit has it, writes no file
// (the service's registry key then marks it as created), a change writes the
// changed unit to the administrator's folder, where it overrides the
// package's (a change back to the package's unit removes that copy), and
// deleting the service leaves the package's file alone.  The
// unit holds both the systemd keys and the Windows configuration in X-Win*
// keys, which systemd ignores and QueryServiceConfigW reads back.  Every
// service gets the same unit: Type=notify (the service reports READY=1),
// restarted on failure, the machine root in its environment and as its only
// writable place, and systemd's sandboxing (see service_unit_text).  After
// writing or removing a unit in systemd's folder the manager asks a running
// systemd to reload.  Creating a service also makes its registry key
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services\<name>" (where
// per-service values such as "Description" live); deleting it removes the
// unit file it wrote and that key.
//
// Service names compare without regard to case and keep their spelling; they
// hold no "/" or "\" and at most 256 characters.  Texts with control
// characters are refused (ERROR_INVALID_PARAMETER), so nothing can add lines
// to a unit file.  Everyone may connect and query; creating, changing and
// deleting need root (ERROR_ACCESS_DENIED otherwise).  Only this machine is
// served.  The password of a service account is not kept: systemd starts a
// unit as its User without one.
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

// Results the shared table does not hold yet.
constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
constexpr DWORD ERROR_DATABASE_DOES_NOT_EXIST = 1065;
constexpr DWORD ERROR_SERVICE_LOGON_FAILED = 1069;
constexpr DWORD ERROR_DUPLICATE_SERVICE_NAME = 1078;

// Rights on the manager.
constexpr ACCESS_MASK SC_MANAGER_CONNECT = 0x0001;
constexpr ACCESS_MASK SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr ACCESS_MASK SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr ACCESS_MASK SC_MANAGER_LOCK = 0x0008;
constexpr ACCESS_MASK SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr ACCESS_MASK SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr ACCESS_MASK SC_MANAGER_ALL_ACCESS = 0xF003F;

// Rights on a service.
constexpr ACCESS_MASK SERVICE_QUERY_CONFIG = 0x0001;
constexpr ACCESS_MASK SERVICE_CHANGE_CONFIG = 0x0002;
constexpr ACCESS_MASK SERVICE_QUERY_STATUS = 0x0004;
constexpr ACCESS_MASK SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr ACCESS_MASK SERVICE_START = 0x0010;
constexpr ACCESS_MASK SERVICE_STOP = 0x0020;
constexpr ACCESS_MASK SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr ACCESS_MASK SERVICE_INTERROGATE = 0x0080;
constexpr ACCESS_MASK SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr ACCESS_MASK SERVICE_ALL_ACCESS = 0xF01FF;

// Service types, start types and error controls.
constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x02;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFFu;
// A dependency on a load-order group rather than a service starts with this.
constexpr WCHAR SC_GROUP_IDENTIFIERW = u'+';

struct QUERY_SERVICE_CONFIGW {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPWSTR lpBinaryPathName;
  LPWSTR lpLoadOrderGroup;
  DWORD dwTagId;
  LPWSTR lpDependencies;  // NUL-separated, ending with an empty string
  LPWSTR lpServiceStartName;
  LPWSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGW = QUERY_SERVICE_CONFIGW*;

// Machine null or empty (this one); database null or "ServicesActive".
PLATFORM_API SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
// Win32 own- or share-process services only.  A null display name is the
// service name; a null account is "LocalSystem" (root); dependencies are a
// NUL-separated list ending with an empty string.  The tag is never assigned
// (*tagId 0).  ERROR_SERVICE_EXISTS, ERROR_DUPLICATE_SERVICE_NAME (display
// name taken), ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER,
// ERROR_INVALID_SERVICE_ACCOUNT (an account this machine does not know).
PLATFORM_API SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName,
                                      DWORD desiredAccess, DWORD serviceType, DWORD startType,
                                      DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR loadOrderGroup,
                                      LPDWORD tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,
                                      LPCWSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name.
PLATFORM_API SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
// SERVICE_NO_CHANGE and null pointers leave their item as it is.
PLATFORM_API BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                       LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, LPDWORD tagId,
                                       LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password,
                                       LPCWSTR displayName);
// The configuration with its texts after the structure in the caller's buffer
// of `bufSize` bytes; *bytesNeeded and ERROR_INSUFFICIENT_BUFFER when it is
// too small (also the size query with a null buffer).
PLATFORM_API BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufSize,
                                      LPDWORD bytesNeeded);
// Removes the service at once; its handles then give
// ERROR_SERVICE_MARKED_FOR_DELETE.
PLATFORM_API BOOL DeleteService(SC_HANDLE service);
PLATFORM_API BOOL CloseServiceHandle(SC_HANDLE handle);

namespace platform {

// A service's configuration, as CreateServiceW takes it.
struct ServiceDefinition {
  std::u16string name;
  std::u16string displayName;
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  DWORD start = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
  std::u16string binaryPath;  // the command line, the program's path quoted
  std::u16string loadOrderGroup;
  std::vector<std::u16string> dependencies;
  std::u16string account;  // empty: LocalSystem (root)
};

// The exit status of a service that its configuration keeps from running
// (EX_CONFIG): its unit does not restart it, as trying again cannot help.
inline constexpr int kServiceExitConfiguration = 78;

// Where the manager writes the units of this machine: /etc/systemd/system for
// the default machine root, <machine root>/systemd for a private one.
PLATFORM_API std::string service_units_dir();
// Where packages put their units: /lib/systemd/system for the default machine
// root, <machine root>/lib/systemd/system for a private one.
PLATFORM_API std::string service_packaged_units_dir();
// The unit's file name: the service name systemd-escaped, with ".service"
// ("Velmora PDP Control Service" -> "Velmora\x20PDP\x20Control\x20Service.service").
PLATFORM_API std::string service_unit_file_name(const std::u16string& serviceName);
// The unit text of a service that runs as the Unix account `unixUser`
// (empty: root) on the machine root `machineRoot`.  The one text both the
// package ships and the manager writes.
PLATFORM_API std::string service_unit_text(const ServiceDefinition& service, const std::string& unixUser,
                                           const std::string& machineRoot);

// Starts a service as its unit starts it; root only (ERROR_ACCESS_DENIED
// otherwise).  Where systemd runs this machine's units, systemd starts the
// unit and this waits until the service has reported that it runs, or has
// failed (ERROR_SERVICE_REQUEST_TIMEOUT); `process` is then -1.  Elsewhere
// the unit's command runs detached as the unit's account, with the unit's
// environment and what a process can apply to itself of the unit's sandbox
// (no capabilities, no new privileges, the file system read-only but for the
// machine root, a /dev of serial lines and pseudo-terminals only, ...);
// `process` is then a process descriptor of it (see
// platform/spawn.h), which the caller closes.  ERROR_SERVICE_DOES_NOT_EXIST,
// ERROR_SERVICE_DISABLED, ERROR_SERVICE_LOGON_FAILED (an account this
// machine does not know), ERROR_SERVICE_NO_THREAD (the command could not be
// run).
PLATFORM_API DWORD start_service(const std::u16string& name, int& process);

// For a service that root started outside its unit (by hand, as a
// container's entry point): when the process still holds root's
// capabilities, applies to itself what start_service applies to a service
// it runs (root's account kept), then runs the program again in that
// sandbox with the same arguments and environment, so it does not return.
// 0 when there is nothing to apply (its unit, or an activation, started it
// without root's capabilities, or it runs as another account than root), else the errno of the step that failed (EBUSY:
// called once the process has threads, which the sandbox would not cover).
PLATFORM_API int confine_as_unit(char** argv);

}  // namespace platform
