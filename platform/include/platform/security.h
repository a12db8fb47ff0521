#pragma once
// Security objects laid out byte for byte as Windows stores them: SIDs, ACLs
// with their ACEs, absolute and self-relative security descriptors; access
// checks with generic mapping, and private object security.  Self-relative
// descriptors are kept in registry values and read back by other programs, so
// their bytes are little-endian and ordered as Windows writes them (header,
// SACL, DACL, owner, group).
//
// The functions keep the Windows names, arguments and results: BOOL functions
// set the thread's last error (GetLastError) when they fail.  Bytes that come
// from outside (a registry value) are checked with
// IsValidRelativeSecurityDescriptor before any other use.
//
// Memory: SIDs from AllocateAndInitializeSid are freed with FreeSid; texts and
// SIDs from the string conversions with LocalFree; private object descriptors
// with DestroyPrivateObjectSecurity.  All of them come from the C heap.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

static_assert(std::endian::native == std::endian::little, "security objects are stored little-endian");

using PVOID = void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using HLOCAL = void*;
using PDWORD = DWORD*;
using PULONG = ULONG*;
using PUCHAR = UCHAR*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;
using PACCESS_MASK = ACCESS_MASK*;

// Security result codes the shared table does not hold yet.
constexpr DWORD ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;
constexpr DWORD ERROR_GENERIC_NOT_MAPPED = 1360;
constexpr DWORD ERROR_BAD_ARGUMENTS = 160;

// ---- the thread's last error and local memory ----

PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD code);

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
// C-heap blocks; LocalFree returns null on success.
PLATFORM_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
PLATFORM_API HLOCAL LocalFree(HLOCAL mem);

// ---- SIDs ----

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
using PSID = void*;

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

#define SECURITY_NULL_SID_AUTHORITY {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
// Unix accounts: S-1-22-1-uid for users, S-1-22-2-gid for groups.
#define SECURITY_UNIX_AUTHORITY {{0, 0, 0, 0, 0, 22}}

constexpr DWORD SECURITY_WORLD_RID = 0;
constexpr DWORD SECURITY_NETWORK_RID = 2;
constexpr DWORD SECURITY_INTERACTIVE_RID = 4;
constexpr DWORD SECURITY_ANONYMOUS_LOGON_RID = 7;
constexpr DWORD SECURITY_PRINCIPAL_SELF_RID = 10;
constexpr DWORD SECURITY_AUTHENTICATED_USER_RID = 11;
constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;
constexpr DWORD DOMAIN_ALIAS_RID_POWER_USERS = 547;
constexpr DWORD UNIX_USER_RID = 1;
constexpr DWORD UNIX_GROUP_RID = 2;

enum WELL_KNOWN_SID_TYPE {
  WinNullSid = 0,
  WinWorldSid = 1,
  WinNetworkSid = 10,
  WinInteractiveSid = 12,
  WinAnonymousSid = 13,
  WinSelfSid = 16,
  WinAuthenticatedUserSid = 17,
  WinLocalSystemSid = 22,
  WinBuiltinDomainSid = 25,
  WinBuiltinAdministratorsSid = 26,
  WinBuiltinUsersSid = 27,
  WinBuiltinPowerUsersSid = 29,
};

PLATFORM_API BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1,
                                           DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                                           PSID* sid);
PLATFORM_API PVOID FreeSid(PSID sid);
PLATFORM_API DWORD GetSidLengthRequired(UCHAR count);
PLATFORM_API BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count);
PLATFORM_API BOOL IsValidSid(PSID sid);
PLATFORM_API DWORD GetLengthSid(PSID sid);
PLATFORM_API BOOL EqualSid(PSID a, PSID b);
PLATFORM_API BOOL CopySid(DWORD destinationLength, PSID destination, PSID source);
PLATFORM_API PDWORD GetSidSubAuthority(PSID sid, DWORD index);
PLATFORM_API PUCHAR GetSidSubAuthorityCount(PSID sid);
PLATFORM_API PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid);
// The SID of a well-known type into `sid` (*size: capacity in, length out;
// ERROR_INSUFFICIENT_BUFFER when too small).  The domain SID is not used.
PLATFORM_API BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size);
// "S-1-5-32-544" forms; results freed with LocalFree.
PLATFORM_API BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
PLATFORM_API BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);

// ---- ACLs and ACEs ----

struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
using PACE_HEADER = ACE_HEADER*;

// Every ACE type used here has this shape: header, mask, SID.
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};
using ACCESS_DENIED_ACE = ACCESS_ALLOWED_ACE;
using SYSTEM_AUDIT_ACE = ACCESS_ALLOWED_ACE;
using PACCESS_ALLOWED_ACE = ACCESS_ALLOWED_ACE*;
using PACCESS_DENIED_ACE = ACCESS_DENIED_ACE*;
using PSYSTEM_AUDIT_ACE = SYSTEM_AUDIT_ACE*;

constexpr DWORD ACL_REVISION = 2;
constexpr DWORD ACL_REVISION_DS = 4;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
constexpr BYTE SYSTEM_AUDIT_ACE_TYPE = 2;

constexpr BYTE OBJECT_INHERIT_ACE = 0x01;
constexpr BYTE CONTAINER_INHERIT_ACE = 0x02;
constexpr BYTE NO_PROPAGATE_INHERIT_ACE = 0x04;
constexpr BYTE INHERIT_ONLY_ACE = 0x08;
constexpr BYTE INHERITED_ACE = 0x10;
constexpr BYTE VALID_INHERIT_FLAGS = 0x1F;
constexpr BYTE SUCCESSFUL_ACCESS_ACE_FLAG = 0x40;
constexpr BYTE FAILED_ACCESS_ACE_FLAG = 0x80;

enum ACL_INFORMATION_CLASS { AclRevisionInformation = 1, AclSizeInformation = 2 };
struct ACL_REVISION_INFORMATION {
  DWORD AclRevision;
};
struct ACL_SIZE_INFORMATION {
  DWORD AceCount;
  DWORD AclBytesInUse;
  DWORD AclBytesFree;
};

PLATFORM_API BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
PLATFORM_API BOOL IsValidAcl(PACL acl);
PLATFORM_API BOOL GetAclInformation(PACL acl, LPVOID info, DWORD length, ACL_INFORMATION_CLASS cls);
// Inserts a list of ACEs before position `start` (MAXDWORD: at the end).
PLATFORM_API BOOL AddAce(PACL acl, DWORD revision, DWORD start, LPVOID aceList, DWORD aceListLength);
PLATFORM_API BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
PLATFORM_API BOOL DeleteAce(PACL acl, DWORD index);
PLATFORM_API BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
PLATFORM_API BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);
PLATFORM_API BOOL AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
PLATFORM_API BOOL AddAccessDeniedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);
PLATFORM_API BOOL AddAuditAccessAce(PACL acl, DWORD revision, DWORD mask, PSID sid, BOOL success, BOOL failure);

// ---- security descriptors ----

using SECURITY_DESCRIPTOR_CONTROL = WORD;
using PSECURITY_DESCRIPTOR_CONTROL = WORD*;

// Absolute form: pointers to its parts (40 bytes here).
struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
using PISECURITY_DESCRIPTOR = SECURITY_DESCRIPTOR*;
using PSECURITY_DESCRIPTOR = void*;

// Self-relative form: offsets from the start (0: absent), 20 bytes.
struct SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
};
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);

constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);

constexpr SECURITY_DESCRIPTOR_CONTROL SE_OWNER_DEFAULTED = 0x0001;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_GROUP_DEFAULTED = 0x0002;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PRESENT = 0x0004;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_DEFAULTED = 0x0008;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_PRESENT = 0x0010;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_DEFAULTED = 0x0020;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_AUTO_INHERIT_REQ = 0x0100;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_AUTO_INHERIT_REQ = 0x0200;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_AUTO_INHERITED = 0x0400;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_AUTO_INHERITED = 0x0800;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PROTECTED = 0x1000;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_PROTECTED = 0x2000;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SELF_RELATIVE = 0x8000;

using SECURITY_INFORMATION = DWORD;
constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x1;
constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x2;
constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;
constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x8;

PLATFORM_API BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision);
// Checks a descriptor in memory of either form (its parts must be sound).
PLATFORM_API BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd);
// Checks untrusted self-relative bytes: header, every offset, size and count
// lie inside `length`; `required` names parts (SECURITY_INFORMATION bits) that
// must be present.  Fails with ERROR_INVALID_SECURITY_DESCR.
PLATFORM_API BOOL IsValidRelativeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, ULONG length,
                                                    SECURITY_INFORMATION required);
// Bytes of the self-relative form (for an absolute one: what it would take).
PLATFORM_API DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd);
PLATFORM_API BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, PSECURITY_DESCRIPTOR_CONTROL control,
                                               LPDWORD revision);
PLATFORM_API BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR_CONTROL mask,
                                               SECURITY_DESCRIPTOR_CONTROL bits);
// Getters work on both forms (parts of a self-relative one point into it);
// setters on the absolute form only.
PLATFORM_API BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* dacl, LPBOOL defaulted);
PLATFORM_API BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted);
PLATFORM_API BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* sacl, LPBOOL defaulted);
PLATFORM_API BOOL SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL sacl, BOOL defaulted);
PLATFORM_API BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, LPBOOL defaulted);
PLATFORM_API BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted);
PLATFORM_API BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID* group, LPBOOL defaulted);
PLATFORM_API BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted);
// Absolute -> self-relative; *length: capacity in, bytes needed out
// (ERROR_INSUFFICIENT_BUFFER when too small).
PLATFORM_API BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR relative, LPDWORD length);
// Self-relative -> absolute, copying each part into the caller's buffers; each
// size is capacity in, bytes needed out (ERROR_INSUFFICIENT_BUFFER when any is
// too small).
PLATFORM_API BOOL MakeAbsoluteSD(PSECURITY_DESCRIPTOR relative, PSECURITY_DESCRIPTOR absolute, LPDWORD absoluteSize,
                                 PACL dacl, LPDWORD daclSize, PACL sacl, LPDWORD saclSize, PSID owner,
                                 LPDWORD ownerSize, PSID group, LPDWORD groupSize);

// ---- access checks ----

struct GENERIC_MAPPING {
  ACCESS_MASK GenericRead;
  ACCESS_MASK GenericWrite;
  ACCESS_MASK GenericExecute;
  ACCESS_MASK GenericAll;
};
using PGENERIC_MAPPING = GENERIC_MAPPING*;

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
struct PRIVILEGE_SET {
  DWORD PrivilegeCount;
  DWORD Control;
  LUID_AND_ATTRIBUTES Privilege[1];
};
using PPRIVILEGE_SET = PRIVILEGE_SET*;

// Replaces the generic bits of *mask by the specific rights they map to.
PLATFORM_API void MapGenericMask(PDWORD mask, const GENERIC_MAPPING* mapping);
// The token is a token handle (see platform/token.h).  Returns TRUE when the
// check ran; *status tells whether access was granted (last error
// ERROR_ACCESS_DENIED when not).  No privileges are used: *privilegeSetLength
// is set to the size of an empty set.
PLATFORM_API BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE clientToken, DWORD desired,
                              const GENERIC_MAPPING* mapping, PPRIVILEGE_SET privileges,
                              LPDWORD privilegeSetLength, LPDWORD granted, LPBOOL status);

// ---- private object security ----

struct GUID;
constexpr ULONG SEF_DACL_AUTO_INHERIT = 0x01;
constexpr ULONG SEF_SACL_AUTO_INHERIT = 0x02;

// A new self-relative descriptor for an object: owner and group from the
// creator descriptor or else from the token; DACL from the creator (generic
// rights mapped), then the ACEs the parent passes on, or else the token's
// default DACL; SACL from the creator.  Freed with DestroyPrivateObjectSecurity.
PLATFORM_API BOOL CreatePrivateObjectSecurityEx(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                                PSECURITY_DESCRIPTOR* newDescriptor, GUID* objectType,
                                                BOOL isContainer, ULONG autoInheritFlags, HANDLE token,
                                                const GENERIC_MAPPING* mapping);
PLATFORM_API BOOL CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                              PSECURITY_DESCRIPTOR* newDescriptor, BOOL isDirectoryObject,
                                              HANDLE token, const GENERIC_MAPPING* mapping);
// The parts named by `info` as a self-relative descriptor in the caller's
// buffer; *returnLength: bytes needed (ERROR_INSUFFICIENT_BUFFER when
// `length` is too small, which also serves as the size query).
PLATFORM_API BOOL GetPrivateObjectSecurity(PSECURITY_DESCRIPTOR object, SECURITY_INFORMATION info,
                                           PSECURITY_DESCRIPTOR result, DWORD length, PDWORD returnLength);
// Replaces the parts named by `info` with those of `modification` (generic
// rights mapped); *object is reallocated.
PLATFORM_API BOOL SetPrivateObjectSecurityEx(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                                             PSECURITY_DESCRIPTOR* object, ULONG autoInheritFlags,
                                             const GENERIC_MAPPING* mapping, HANDLE token);
PLATFORM_API BOOL SetPrivateObjectSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                                           PSECURITY_DESCRIPTOR* object, const GENERIC_MAPPING* mapping,
                                           HANDLE token);
PLATFORM_API BOOL DestroyPrivateObjectSecurity(PSECURITY_DESCRIPTOR* object);

namespace platform {

// A SID held by value (its bytes).
using SidBytes = std::vector<BYTE>;

// SID <-> "S-1-..." text; an invalid SID or text gives an empty result.
PLATFORM_API std::u16string sid_to_string(const void* sid);
PLATFORM_API SidBytes sid_from_string(std::u16string_view text);
// A SID of the given authority and sub-authorities.
PLATFORM_API SidBytes make_sid(BYTE authority, std::initializer_list<DWORD> subAuthorities);
PLATFORM_API SidBytes well_known_sid(WELL_KNOWN_SID_TYPE type);
// S-1-22-1-uid and S-1-22-2-gid.
PLATFORM_API SidBytes unix_user_sid(std::uint32_t uid);
PLATFORM_API SidBytes unix_group_sid(std::uint32_t gid);
// The uid or gid a Unix account SID names; false for any other SID.
PLATFORM_API bool unix_id_of_sid(const void* sid, bool& isGroup, std::uint32_t& id);

// One allowed or denied ACE.
struct AceSpec {
  BYTE type;  // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
  BYTE flags;
  ACCESS_MASK mask;
  SidBytes sid;
};
// The self-relative bytes of a descriptor with this owner and group and a
// present DACL of exactly these ACEs, in order (empty on bad SIDs or types).
PLATFORM_API std::vector<BYTE> make_relative_descriptor(const SidBytes& owner, const SidBytes& group,
                                                        const std::vector<AceSpec>& dacl);

}  // namespace platform
