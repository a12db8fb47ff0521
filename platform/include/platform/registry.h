#pragma once
// The registry: keys holding named, typed values, reached through the
// predefined roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT,
// with the Reg* functions, result codes and buffer rules of Windows.
//
// Storage: one SQLite database per hive below the machine root:
//   <root>/registry/HKLM.db               the machine hive, world-readable, root writes
//   <root>/registry/users/<uid>/HKCU.db   one hive per Unix user, in a folder
//                                         private to that user, made by root
//                                         (users/ is root's alone)
//   ~/.config/velmora/registry/HKCU.db    the hive of an account that has no
//                                         folder in users/ (XDG_CONFIG_HOME
//                                         moves it); never in a folder another
//                                         account could make or take
// HKEY_CLASSES_ROOT is the key SOFTWARE\Classes of the machine hive.  Each
// change is one transaction (rollback journal, busy timeout), so several
// processes may share a hive.
//
// Semantics kept from Windows:
// - Key and value names compare without regard to case and keep the spelling
//   they were created with.  A null or empty value name is the key's default
//   value.  Key paths use '\' between levels; empty levels are ignored.
// - Values are raw typed bytes: a REG_SZ is stored exactly as given (with or
//   without its NUL) and returned the same way.
// - Data queries: a null data pointer returns the size and 0; a buffer that is
//   too small gives ERROR_MORE_DATA (234) with the size needed in *lpcbData.
// - ERROR_FILE_NOT_FOUND (2) for a missing key or value, ERROR_NO_MORE_ITEMS
//   (259) past the end of an enumeration, ERROR_MORE_DATA when a name does not
//   fit the caller's name buffer.
// - Access: a caller whose effective uid is not 0 may only read the machine
//   hive (and so HKEY_CLASSES_ROOT): opening it for more than KEY_READ, or
//   creating, setting or deleting there, gives ERROR_ACCESS_DENIED (5).
//   RegDeleteKeyW refuses a key that has subkeys with ERROR_ACCESS_DENIED too.
// - A handle stays open when its key is deleted through another handle (or by
//   another process); every use of it then gives ERROR_KEY_DELETED (1018).
//   Creating the same path again makes a new key; old handles stay dead.
// - An unreadable hive gives ERROR_ACCESS_DENIED, a damaged one ERROR_BADDB
//   (1009) or ERROR_REGISTRY_CORRUPT (1015), a hive that stays locked past the
//   busy timeout ERROR_BUSY (170), other I/O failures
//   ERROR_REGISTRY_IO_FAILED (1016).  Nothing stored is lost by a failed call.
// All functions are thread-safe.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = ACCESS_MASK;
using LSTATUS = LONG;
struct _SECURITY_ATTRIBUTES;

// The predefined roots, with the values Windows gives them.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u)))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u)))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u)))))

// Access rights of a key.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Key options and creation dispositions.  Volatile keys are kept like others.
constexpr DWORD REG_OPTION_RESERVED = 0;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name (one level) and value name, in characters without the NUL.
constexpr DWORD REG_MAX_KEY_NAME = 255;
constexpr DWORD REG_MAX_VALUE_NAME = 16383;

PLATFORM_API LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                   PHKEY phkResult);
// Opens the key, making every missing level; *lpdwDisposition (optional)
// tells whether the last level was made.  Class and security are ignored.
PLATFORM_API LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                     DWORD dwOptions, REGSAM samDesired,
                                     const _SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                     LPDWORD lpdwDisposition);
PLATFORM_API LSTATUS RegCloseKey(HKEY hKey);
PLATFORM_API LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData);
PLATFORM_API LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                    const BYTE* lpData, DWORD cbData);
// Values in the order they were first set; *lpcchValueName: capacity in
// characters with the NUL on entry, length without it on return.
PLATFORM_API LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Subkeys in the order of their upper-cased names.
PLATFORM_API LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                   LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                   PFILETIME lpftLastWriteTime);
PLATFORM_API LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a subkey that has no subkeys of its own (its values go with it).
PLATFORM_API LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes a subkey with everything below it; with a null or empty subkey,
// everything below hKey (its values and subkeys) while hKey itself stays.
PLATFORM_API LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
// Counts and longest lengths (in characters without the NUL for names, in
// bytes for data) of the key's subkeys and values.
PLATFORM_API LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                      LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

namespace platform {

// HKEY_CURRENT_USER is the hive of the caller's effective uid, looked up at
// each call.  A process may fix it to one user's hive instead (a service keeps
// its settings in the hive of its own account whoever it runs as).
PLATFORM_API void reg_use_user_hive(std::uint32_t uid);
// Back to the caller's effective uid.
PLATFORM_API void reg_use_caller_hive();
// Root makes account `uid`'s current-user hive in the users folder of the
// machine root, where that account keeps it from then on (an account
// without a home of its own, such as a service's); ERROR_ACCESS_DENIED for
// any other caller.
PLATFORM_API LSTATUS reg_make_user_hive(std::uint32_t uid);
// The file behind a predefined root as things stand (for tools and tests).
PLATFORM_API std::string reg_hive_path(HKEY root);
// Whether the hive behind a predefined root can be read: ERROR_SUCCESS, or
// the code every call on it gives now (a damaged hive ERROR_BADDB or
// ERROR_REGISTRY_CORRUPT, an unreadable one ERROR_ACCESS_DENIED).  A missing
// machine hive reads as empty and counts as readable.
PLATFORM_API LSTATUS reg_hive_status(HKEY root);
// One line for people saying what is wrong with that hive, with its path and
// what to do; empty when reg_hive_status gives ERROR_SUCCESS.
PLATFORM_API std::string reg_hive_problem(HKEY root);
// The spelling under which the key holds the value that `name` finds (value
// names compare without regard to case), in one look-up instead of an
// enumeration.  ERROR_FILE_NOT_FOUND when there is none.
PLATFORM_API LSTATUS reg_stored_value_name(HKEY key, LPCWSTR name, std::u16string& stored);

// What a hive holds, as a stamp that changes whenever any process commits a
// change to it or its file is replaced: lets a reader keep what it derived
// from the hive until the next change.  Costs a stat and one small read.
struct RegHiveStamp {
  std::string path;
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_ns = 0;
  std::uint32_t changes = 0;  // the database's change counter
  bool operator==(const RegHiveStamp&) const = default;
};
// None when it cannot be told (no hive file yet, or not readable); the
// caller then reads the hive itself.
PLATFORM_API std::optional<RegHiveStamp> reg_hive_stamp(HKEY root);

}  // namespace platform
