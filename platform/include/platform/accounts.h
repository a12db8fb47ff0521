#pragma once
// Accounts: Unix users and groups are this machine's accounts (user SID
// S-1-22-1-uid, group SID S-1-22-2-gid); the well-known principals have their
// Windows SIDs and names.  Names compare without regard to case; a name may
// carry a domain ("BUILTIN\Administrators", "HOST\alice", ".\alice").
//
// The account database is the host's, unless the machine root holds one of
// its own: when <machine root>/accounts/etc/passwd exists, lookups read that
// folder's etc/passwd and etc/group, and adding or removing accounts runs the
// shadow tools (useradd, userdel, groupadd, groupdel) with --prefix on it.
// Tests and demos use that, so they never touch the host's accounts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/security.h"
#include "platform/wintypes.h"

enum SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup = 2,
  SidTypeDomain = 3,
  SidTypeAlias = 4,
  SidTypeWellKnownGroup = 5,
  SidTypeUnknown = 8,
};
using PSID_NAME_USE = SID_NAME_USE*;

// The system name must be null or empty (this machine).  *sidSize and
// *domainSize (characters with the NUL) are capacity in, needed out:
// ERROR_INSUFFICIENT_BUFFER when either is too small (also a size query with
// null buffers); ERROR_NONE_MAPPED for an unknown name or SID.
PLATFORM_API BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize,
                                     LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use);
PLATFORM_API BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                                    LPDWORD domainSize, PSID_NAME_USE use);

// ---- account management (NetUserAdd and friends) ----

using NET_API_STATUS = DWORD;
constexpr NET_API_STATUS NERR_InternalError = 2140;
constexpr NET_API_STATUS NERR_BadUsername = 2202;
constexpr DWORD USER_PRIV_GUEST = 0;
constexpr DWORD USER_PRIV_USER = 1;
constexpr DWORD USER_PRIV_ADMIN = 2;
constexpr DWORD UF_SCRIPT = 0x0001;
constexpr DWORD UF_DONT_EXPIRE_PASSWD = 0x10000;
constexpr DWORD UF_PASSWD_CANT_CHANGE = 0x0040;
constexpr DWORD UF_TRUSTED_FOR_DELEGATION = 0x80000;

struct USER_INFO_1 {
  LPWSTR usri1_name;
  LPWSTR usri1_password;
  DWORD usri1_password_age;
  DWORD usri1_priv;
  LPWSTR usri1_home_dir;
  LPWSTR usri1_comment;
  DWORD usri1_flags;
  LPWSTR usri1_script_path;
};
struct LOCALGROUP_INFO_1 {
  LPWSTR lgrpi1_name;
  LPWSTR lgrpi1_comment;
};

// Level 1 only.  Results: 0; NERR_UserExists, ERROR_ALIAS_EXISTS (a local
// group of that name), NERR_UserNotFound, NERR_GroupNotFound;
// ERROR_ACCESS_DENIED for a caller that is not root; NERR_BadUsername for a
// name the account database cannot hold; ERROR_INVALID_LEVEL or
// ERROR_INVALID_PARAMETER for bad arguments; NERR_InternalError when a tool
// fails otherwise.  The user gets no home directory, no shell and, with a
// password, its salted hash; the comment becomes the account's comment.
constexpr DWORD ERROR_INVALID_LEVEL = 124;
PLATFORM_API NET_API_STATUS NetUserAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmError);
// The delete calls refuse system accounts and groups (see is_system_account):
// ERROR_SPECIAL_ACCOUNT for a user, NERR_SpeGroupOp for a group.
PLATFORM_API NET_API_STATUS NetUserDel(LPCWSTR serverName, LPCWSTR userName);
PLATFORM_API NET_API_STATUS NetLocalGroupAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmError);
PLATFORM_API NET_API_STATUS NetLocalGroupDel(LPCWSTR serverName, LPCWSTR groupName);

namespace platform {

// True when the account database can hold an account or group of this name
// (1 to 32 characters, no blanks or control characters, none of ':' ','
// '/' '\', not starting with '-', not "." or "..").
PLATFORM_API bool account_name_is_valid(std::u16string_view name);
// True for a well-known principal and for the system's own users and groups
// (Unix ids below 1000 or above 60000, as the account tools count them):
// accounts that no installer step may remove.
PLATFORM_API bool is_system_account(std::u16string_view name);

// The account database's prefix root, or empty for the host's.
PLATFORM_API std::string account_prefix_root();
// This machine's name as account domains show it: the host name up to its
// first dot, in upper case.
PLATFORM_API std::u16string computer_account_domain();

struct AccountInfo {
  SidBytes sid;
  std::u16string name;
  std::u16string domain;
  SID_NAME_USE use = SidTypeUnknown;
};
// Well-known names first, then Unix users, then Unix groups.  Where a user
// and a group share a name ("daemon", a user's own group), the plain name is
// the user's: "Unix Group\NAME" names the group and "Unix User\NAME" the user.
PLATFORM_API std::optional<AccountInfo> lookup_account_name(std::u16string_view name);
// "Unix Group\" + the name: the group of that name, never a user.
PLATFORM_API std::u16string unix_group_principal(std::u16string_view name);
PLATFORM_API std::optional<AccountInfo> lookup_account_sid(const void* sid);
// The well-known principals only (no account database lookup).
PLATFORM_API std::optional<AccountInfo> lookup_well_known_name(std::u16string_view name);
// A Unix user of the account database with its primary group and every
// group that lists it as a member: what a caller of that account holds, for
// callers whose kernel credentials are not at hand (a remote caller mapped
// to the account).  The same database as every lookup above: the machine
// root's own when it has one, else the host's.
struct UnixUser {
  std::string name;
  std::uint32_t uid = 0, gid = 0;
  std::vector<std::uint32_t> groups;  // the primary group first
};
// By name (exact, else in another letter case) or by uid.
PLATFORM_API std::optional<UnixUser> unix_user_named(std::string_view name);
PLATFORM_API std::optional<UnixUser> unix_user_of_uid(std::uint32_t uid);
// Every account of this machine, as an account chooser offers them: the
// well-known principals, then the users, then the groups of the account
// database.
PLATFORM_API std::vector<AccountInfo> enumerate_accounts();

}  // namespace platform
