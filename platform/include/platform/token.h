#pragma once
// Access tokens: a user SID and the SIDs of the groups the user belongs to.
// The process token comes from the process's effective uid and groups; a
// thread may impersonate another token (a COM client's, built from its peer
// credentials or as ANONYMOUS LOGON) until it reverts to itself.
//
// Tokens made from Unix ids hold the user S-1-22-1-uid and the groups
// S-1-22-2-gid, plus Everyone, INTERACTIVE, Authenticated Users and Users;
// uid 0 also holds Administrators and SYSTEM (root is this machine's system
// account).  The anonymous token holds ANONYMOUS LOGON with Everyone and
// NETWORK.
//
// C++ callers use platform::AccessToken and the functions below; code written
// against the Windows calls uses the token handles at the end of this header.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/export.h"
#include "platform/security.h"
#include "platform/wintypes.h"

namespace platform {

class PLATFORM_API AccessToken {
 public:
  AccessToken(SidBytes user, std::vector<SidBytes> groups);

  const SidBytes& user() const { return user_; }
  const std::vector<SidBytes>& groups() const { return groups_; }
  // The primary group: the first group given (the Unix primary group).
  const SidBytes& primary_group() const;
  // True when the SID is the user or one of the groups.
  bool contains(const void* sid) const;

 private:
  SidBytes user_;
  std::vector<SidBytes> groups_;
};
using TokenPtr = std::shared_ptr<const AccessToken>;

// A token for a Unix user: primary gid first, then the supplementary gids.
PLATFORM_API TokenPtr token_for_ids(std::uint32_t uid, std::uint32_t gid,
                                    const std::vector<std::uint32_t>& supplementaryGids = {});
// A token of explicit SIDs (nothing is added).
PLATFORM_API TokenPtr token_for_sids(SidBytes user, std::vector<SidBytes> groups);
PLATFORM_API TokenPtr anonymous_token();
// The token of this process's effective uid, gid and supplementary groups.
PLATFORM_API TokenPtr process_token();

// Impersonation of the calling thread.
PLATFORM_API void impersonate(TokenPtr token);
PLATFORM_API void revert_to_self();
// The thread's impersonation token, null when it does not impersonate.
PLATFORM_API TokenPtr thread_token();
// The thread's impersonation token, else the process token.
PLATFORM_API TokenPtr effective_token();

// Access check of a token against a descriptor of either form.  `size` bounds
// the bytes of a self-relative descriptor read from outside (0: a descriptor
// built in memory, trusted).  Generic bits of `desired` and of the ACEs are
// mapped; MAXIMUM_ALLOWED asks for everything the DACL grants.  Returns 0
// (granted, *granted set), ERROR_ACCESS_DENIED, or
// ERROR_INVALID_SECURITY_DESCR for malformed or incomplete descriptors.
PLATFORM_API DWORD access_check(const AccessToken& token, const void* sd, DWORD size, ACCESS_MASK desired,
                                const GENERIC_MAPPING& mapping, ACCESS_MASK* granted = nullptr);

// A new handle for a token (closed with CloseTokenHandle), and the token a
// handle holds (null for anything that is not a live token handle).
PLATFORM_API HANDLE token_handle(TokenPtr token);
PLATFORM_API TokenPtr token_of_handle(HANDLE handle);

}  // namespace platform

// ---- the Windows token calls ----

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
constexpr DWORD TOKEN_ALL_ACCESS = 0xF01FF;

constexpr DWORD SE_GROUP_MANDATORY = 0x1;
constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x2;
constexpr DWORD SE_GROUP_ENABLED = 0x4;

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
struct TOKEN_OWNER {
  PSID Owner;
};
struct TOKEN_PRIMARY_GROUP {
  PSID PrimaryGroup;
};
using PTOKEN_USER = TOKEN_USER*;
using PTOKEN_GROUPS = TOKEN_GROUPS*;

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenOwner = 4, TokenPrimaryGroup = 5 };

// Pseudo handles of the calling process and thread (nothing to close).
inline HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }
inline HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

// The process and thread arguments name the calling process and thread (the
// only ones served); any value is taken to mean them.
PLATFORM_API BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// ERROR_NO_TOKEN when the thread does not impersonate.
PLATFORM_API BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
// Fills `info` (its SIDs lie inside it); *returnLength: bytes needed
// (ERROR_INSUFFICIENT_BUFFER when `length` is too small).
PLATFORM_API BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, LPVOID info, DWORD length,
                                      PDWORD returnLength);
PLATFORM_API BOOL ImpersonateLoggedOnUser(HANDLE token);
// A null token ends the impersonation; the thread argument must name the
// calling thread (null does).
PLATFORM_API BOOL SetThreadToken(PHANDLE thread, HANDLE token);
PLATFORM_API BOOL RevertToSelf();
PLATFORM_API BOOL CloseTokenHandle(HANDLE token);
