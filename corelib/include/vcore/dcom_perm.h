#pragma once
// DCOM launch and access permissions of the machine, of the COM defaults and
// of one application (AppID), kept in the registry as self-relative security
// descriptors in REG_BINARY values, and the run-as password of an AppID kept
// as LSA private data.
//
// Every function returns a Win32 error code (0 = success) unless its comment
// says otherwise, never throws, and prints its diagnostics to standard output.
// SIDs, ACLs and descriptors handed to the caller come from the C heap and are
// freed with free().  Stored descriptor bytes are checked before use: malformed
// ones give ERROR_INVALID_SECURITY_DESCR (1338) and are left as they are.
#include "platform/dcom_security.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/wintypes.h"
#include "vcore/export.h"

// COM_RIGHTS_* and the list kinds SDTYPE_* come with platform/dcom_security.h.

// ACE type filter: allowed, denied, audit ACEs, or any of the three.
constexpr DWORD ACE_FILTER_ALLOWED = 0;
constexpr DWORD ACE_FILTER_DENIED = 1;
constexpr DWORD ACE_FILTER_AUDIT = 2;
constexpr DWORD ACE_FILTER_ANY = 0xFFFFFFFFu;

// ---- access lists ----

// Appends every ACE of `from` to `to`.
VCORE_API DWORD CopyACL(PACL from, PACL to);
// A new ACL (C heap) with a denied ACE for the principal first, then the old
// ACEs; *acl then points to it (the old one is the caller's to free).  A null
// *acl counts as empty.
VCORE_API DWORD AddAccessDeniedACEToACL(PACL* acl, DWORD mask, LPCWSTR principal);
// The same with the old ACEs first and the allowed ACE last.
VCORE_API DWORD AddAccessAllowedACEToACL(PACL* acl, DWORD mask, LPCWSTR principal);
// Sets (remove 0) or clears (remove 1) `rights` in the principal's ACEs that
// pass the type filter, last to first; an ACE left without rights is deleted.
// Clearing never adds a right.  0 when an ACE of the principal was found, 2
// when none was.
VCORE_API DWORD UpdatePrincipalInACL(PACL acl, LPCWSTR principal, DWORD rights, BOOL remove, DWORD type);
// Deletes the principal's ACEs that pass the filter and hold any of the low
// 16 rights; 0 when one was deleted, 2 when none.
VCORE_API DWORD RemovePrincipalFromACL(PACL acl, LPCWSTR principal, DWORD type);
// Prints each allowed and denied ACE with DisplayAccess; a SID without an
// account is shown as its "S-1-..." text.
VCORE_API DWORD ListACL(PACL acl, DWORD kind);
VCORE_API void DisplayAccess(DWORD mask, DWORD kind, LPCWSTR permittedOrDenied, LPCWSTR name, LPCWSTR domain);

// ---- security descriptors ----

// A new absolute descriptor in one block: owner and group Administrators, a
// present, empty DACL.
VCORE_API DWORD CreateNewSD(SECURITY_DESCRIPTOR** sd);
// Brings the COM rights of every DACL entry into canonical form (execute bit
// with the others); does nothing under the legacy model.
VCORE_API DWORD CanonicalizeSD(PSECURITY_DESCRIPTOR sd);
VCORE_API DWORD SetLegacyAclDefaults(PACL* acl, DWORD kind);
VCORE_API DWORD SetAclDefaults(PACL* acl, DWORD kind);
// An absolute descriptor (one block) whose parts lie inside the self-relative
// one, which must outlive it.
VCORE_API DWORD MakeSDAbsolute(PSECURITY_DESCRIPTOR selfRelative, PSECURITY_DESCRIPTOR* absolute);
// Writes the descriptor as REG_BINARY of its self-relative length (an absolute
// one is converted first).
VCORE_API DWORD SetNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, SECURITY_DESCRIPTOR* sd);
// Reads the stored descriptor (checked) into a new block; a caller that may
// not write the key reads it all the same.  When the key or
// value is missing and isNew is given: a new descriptor (CreateNewSD), *isNew
// 1, result 0.
VCORE_API DWORD GetNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, SECURITY_DESCRIPTOR** sd, BOOL* isNew);
VCORE_API DWORD ListNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, DWORD kind);
VCORE_API DWORD AddPrincipalToNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, LPCWSTR principal, BOOL permit,
                                           DWORD rights, DWORD kind);
VCORE_API DWORD UpdatePrincipalInNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, LPCWSTR principal,
                                              DWORD rights, BOOL remove, DWORD type);
VCORE_API DWORD RemovePrincipalFromNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, LPCWSTR principal,
                                                DWORD type);

// ---- accounts and LSA ----

VCORE_API DWORD GetCurrentUserSID(PSID* sid);
// 1 and a new SID for "Administrators", "Power Users", "Everyone", "System",
// "Self", "Anonymous" and "Interactive" (any letter case), else 0.
VCORE_API BOOL ConstructWellKnownSID(LPCWSTR name, PSID* sid);
VCORE_API DWORD GetPrincipalSID(LPCWSTR name, PSID* sid);
VCORE_API DWORD SetAccountRights(LPCWSTR account, LPCWSTR right);
// Stores the password under "SCM:" + appId and grants the account
// "SeBatchLogonRight".  AppID up to 39 characters, password up to 255.
VCORE_API DWORD SetRunAsPassword(LPCWSTR appId, LPCWSTR account, LPCWSTR password);
// Copies the stored password into `password`, a buffer of 256 characters:
// never more than 255 characters and the terminator.
constexpr DWORD kRunAsPasswordBuffer = 256;
VCORE_API DWORD GetRunAsPassword(LPCWSTR appId, LPWSTR password);
// "<text>(<hex code>)\n" into the buffer (at most size - 1 characters); returns
// the buffer.
VCORE_API LPWSTR SystemMessage(LPWSTR buffer, DWORD size, LONG code);
// Never true here: this platform has the current model.
VCORE_API BOOL IsLegacySecurityModel();

// ---- front ends ----

VCORE_API DWORD ListMachineAccessACL();
VCORE_API DWORD ListMachineLaunchACL();
VCORE_API DWORD ListDefaultAccessACL();
VCORE_API DWORD ListDefaultLaunchACL();
VCORE_API DWORD ListAppIDAccessACL(LPCWSTR appId);
VCORE_API DWORD ListAppIDLaunchACL(LPCWSTR appId);
// set 0 removes every entry of the principal; otherwise the principal's
// entries of the kind being set go, the rights are taken from its entries of
// the opposite kind, and one new entry (allowed when permit) is added.
VCORE_API DWORD ChangeMachineAccessACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights);
VCORE_API DWORD ChangeMachineLaunchAndActivateACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights);
VCORE_API DWORD ChangeDefaultAccessACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights);
VCORE_API DWORD ChangeDefaultLaunchAndActivateACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights);
// The AppID with braces goes into "APPID\%s", without them into "APPID\{%s}".
VCORE_API DWORD ChangeAppIDAccessACL(LPCWSTR appId, LPCWSTR principal, BOOL set, BOOL permit, DWORD rights);
VCORE_API DWORD ChangeAppIDLaunchAndActivateACL(LPCWSTR appId, LPCWSTR principal, BOOL set, BOOL permit,
                                                DWORD rights);
