#pragma once
// LSA policy: private data (named secrets) and account rights, kept in a store
// under the machine root (<root>/lsa/policy.db) that only root can open: the
// folder is mode 0700 and the file 0600, and LsaOpenPolicy refuses any other
// caller with STATUS_ACCESS_DENIED.  Each handle checks the rights it was
// opened with (POLICY_CREATE_SECRET to store, POLICY_GET_PRIVATE_INFORMATION
// to retrieve, POLICY_CREATE_ACCOUNT to grant rights).  Secret names compare
// without regard to case; data is kept byte for byte as given.
#include "platform/export.h"
#include "platform/security.h"
#include "platform/wintypes.h"

using NTSTATUS = LONG;
using LSA_HANDLE = PVOID;
using PLSA_HANDLE = LSA_HANDLE*;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034u);
constexpr NTSTATUS STATUS_INVALID_SID = static_cast<NTSTATUS>(0xC0000078u);
constexpr NTSTATUS STATUS_INTERNAL_DB_CORRUPTION = static_cast<NTSTATUS>(0xC00000E4u);
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
constexpr NTSTATUS STATUS_INTERNAL_ERROR = static_cast<NTSTATUS>(0xC00000E5u);
constexpr DWORD ERROR_INTERNAL_DB_CORRUPTION = 1358;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

constexpr ACCESS_MASK POLICY_VIEW_LOCAL_INFORMATION = 0x0001;
constexpr ACCESS_MASK POLICY_GET_PRIVATE_INFORMATION = 0x0004;
constexpr ACCESS_MASK POLICY_CREATE_ACCOUNT = 0x0010;
constexpr ACCESS_MASK POLICY_CREATE_SECRET = 0x0020;
constexpr ACCESS_MASK POLICY_LOOKUP_NAMES = 0x0800;
constexpr ACCESS_MASK POLICY_ALL_ACCESS = 0xF0FFF;

// Lengths in bytes, without any terminator unless the caller counts one.
struct LSA_UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  LPWSTR Buffer;
};
using PLSA_UNICODE_STRING = LSA_UNICODE_STRING*;

struct LSA_OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PLSA_UNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using PLSA_OBJECT_ATTRIBUTES = LSA_OBJECT_ATTRIBUTES*;

// The system name must be null or empty (this machine).
PLATFORM_API NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING systemName, PLSA_OBJECT_ATTRIBUTES attributes,
                                    ACCESS_MASK access, PLSA_HANDLE policy);
PLATFORM_API NTSTATUS LsaClose(LSA_HANDLE handle);
// Null data deletes the secret.
PLATFORM_API NTSTATUS LsaStorePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING keyName,
                                          PLSA_UNICODE_STRING privateData);
// *privateData is freed with LsaFreeMemory; STATUS_OBJECT_NAME_NOT_FOUND when
// no such secret is stored.
PLATFORM_API NTSTATUS LsaRetrievePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING keyName,
                                             PLSA_UNICODE_STRING* privateData);
PLATFORM_API NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights, ULONG count);
// With allRights, every right of the account goes.
PLATFORM_API NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOLEAN allRights,
                                             PLSA_UNICODE_STRING rights, ULONG count);
// *rights (an array of *count strings) is freed with LsaFreeMemory;
// STATUS_OBJECT_NAME_NOT_FOUND when the account holds none.
PLATFORM_API NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING* rights,
                                                PULONG count);
PLATFORM_API NTSTATUS LsaFreeMemory(PVOID buffer);
PLATFORM_API ULONG LsaNtStatusToWinError(NTSTATUS status);
