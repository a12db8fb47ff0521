#pragma once
// DCOM launch and access permission lists: where they are kept in the
// registry, the entries a new list starts with, and the check of a caller's
// token against them (machine-wide limits first, then the application's own
// list or else the machine default).
//
// Lists are self-relative security descriptors in REG_BINARY values whose
// DACL entries carry COM rights; the utility library edits them, the COM
// runtime checks callers against them here.
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/registry.h"
#include "platform/token.h"
#include "platform/wintypes.h"

// COM rights bits of a permission entry.
constexpr DWORD COM_RIGHTS_EXECUTE = 1;
constexpr DWORD COM_RIGHTS_EXECUTE_LOCAL = 2;
constexpr DWORD COM_RIGHTS_EXECUTE_REMOTE = 4;
constexpr DWORD COM_RIGHTS_ACTIVATE_LOCAL = 8;
constexpr DWORD COM_RIGHTS_ACTIVATE_REMOTE = 16;

// Kinds of list: they choose the entries of a new list and how it is shown.
// 2, 8 and 32 are access kinds; 1, 4 and 16 launch kinds.
constexpr DWORD SDTYPE_MACHINE_LAUNCH = 1;
constexpr DWORD SDTYPE_MACHINE_ACCESS = 2;
constexpr DWORD SDTYPE_DEFAULT_LAUNCH = 4;
constexpr DWORD SDTYPE_DEFAULT_ACCESS = 8;
constexpr DWORD SDTYPE_APPLICATION_LAUNCH = 16;
constexpr DWORD SDTYPE_APPLICATION_ACCESS = 32;

namespace platform {

// HKEY_LOCAL_MACHINE key of the machine-wide and default lists.
inline constexpr const char16_t* kOleKey = u"Software\\Microsoft\\Ole";

struct DcomListPlace {
  HKEY root;
  std::u16string key;
  const char16_t* value;
  DWORD kind;
};
// The place of a machine-wide or default list (kinds 1, 2, 4, 8).
PLATFORM_API DcomListPlace dcom_machine_list(DWORD kind);
// The place of an application's list (kinds 16, 32): HKEY_CLASSES_ROOT
// "APPID\" + the AppID when it starts with "{", else "APPID\{" + it + "}",
// cut to 255 characters.
PLATFORM_API DcomListPlace dcom_appid_list(std::u16string_view appId, DWORD kind);

struct DcomDefaultEntry {
  const char16_t* principal;
  DWORD rights;
};
// The allowed entries a new list of a kind starts with, in order; false for
// a kind without defaults under that model (the legacy model knows no
// machine-wide lists).  The machine-wide lists name Administrators (root)
// and SELF (the server's own account) besides their shared entries.
PLATFORM_API bool dcom_default_entries(DWORD kind, bool legacyModel, std::vector<DcomDefaultEntry>& entries);

enum class DcomRight {
  Launch,    // start a server
  Activate,  // create an object of a running server
  Access,    // call an object
};
// A list as the check reads it: the stored descriptor, its default entries
// when none is stored, or nothing when it cannot be read or is malformed
// (which refuses everyone).
enum class DcomListState { Stored, Defaults, Unreadable };
struct DcomListInForce {
  DcomListPlace place;
  DcomListState state;
  std::vector<BYTE> descriptor;  // self-relative; empty when Unreadable
};
PLATFORM_API DcomListInForce dcom_list_in_force(const DcomListPlace& place);
// The lists a caller must pass for this, in order: the machine-wide limit,
// then the application's own list when its key holds one, else the machine
// default list (an empty AppID: the default list).  Launch and Activate read
// the launch lists, Access the access lists.
PLATFORM_API std::vector<DcomListInForce> dcom_lists_for(DcomRight right, std::u16string_view appId);
// The COM rights an entry must hold for this, locally or from another machine.
PLATFORM_API DWORD dcom_desired_rights(DcomRight right, bool remote);
// Whether one list lets the token have the rights.
PLATFORM_API bool dcom_list_grants(const DcomListInForce& list, const AccessToken& caller, DWORD desired);

// Whether the caller may do this, locally or from another machine, for the
// application (an empty AppID: the machine default list).  A missing list
// counts as its default entries; a malformed one refuses.  The principal SELF
// stands for this process's own user.  0 or ERROR_ACCESS_DENIED.
PLATFORM_API DWORD dcom_permission_check(const AccessToken& caller, DcomRight right, bool remote,
                                         std::u16string_view appId);

}  // namespace platform
