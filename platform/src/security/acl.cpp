// ACLs and their ACEs: initialisation, validation, size information, adding,
// reading and deleting ACEs.
#include <cstring>

#include "platform/security.h"
#include "platform/winerror.h"
#include "security_internal.h"

namespace platform::sec {

// Edits access control lists in place, in a block of memory the caller owns: an ACL header, then
// ACEs packed one after another, then unused room. No offsets are stored, so finding an entry or
// the end of the used part means adding up AceSize from the first ACE. The public functions that
// take an existing list therefore run the full bounds check first and walk it unchecked
// afterwards. On fresh memory InitializeAcl has to come first, because that check reads the header
// it writes.
PSID ace_sid(const ACE_HEADER* ace) {
  if (!ace) return nullptr;
  if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE && ace->AceType != ACCESS_DENIED_ACE_TYPE &&
      ace->AceType != SYSTEM_AUDIT_ACE_TYPE)
    return nullptr;
  // The SID follows the 4-byte header and the 4-byte mask. The result points into the ACE, so it
  // lasts no longer than that memory.
  return const_cast<BYTE*>(reinterpret_cast<const BYTE*>(ace) + 8);
}

// Tests each size before the bytes it covers are read, so the walk stays inside avail. Bytes
// behind the last ACE are not looked at; a list may have room to spare.
bool acl_valid_within(const void* p, std::size_t avail) {
  if (!p || avail < sizeof(ACL)) return false;
  ACL h;
  // Copied out because p may have any alignment; the ACE headers below are handled the same way.
  std::memcpy(&h, p, sizeof h);
  if (h.AclRevision < ACL_REVISION || h.AclRevision > ACL_REVISION_DS) return false;
  if (h.AclSize < sizeof(ACL) || h.AclSize > avail || (h.AclSize & 3) != 0) return false;
  const BYTE* b = static_cast<const BYTE*>(p);
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < h.AceCount; ++i) {
    if (at + sizeof(ACE_HEADER) > h.AclSize) return false;
    ACE_HEADER ace;
    std::memcpy(&ace, b + at, sizeof ace);
    if (ace.AceSize < sizeof(ACE_HEADER) || (ace.AceSize & 3) != 0 || at + ace.AceSize > h.AclSize) return false;
    // Higher types pass on header and size alone, since their bodies are not interpreted here. For
    // these, 16 bytes is the minimum: 8 for header and mask, 8 for a SID without sub-authorities.
    if (ace.AceType <= SYSTEM_AUDIT_ACE_TYPE) {
      // header, mask, then a SID filling the rest
      if (ace.AceSize < 8 + 8) return false;
      if (sid_length_within(b + at + 8, ace.AceSize - 8) == 0) return false;
    }
    at += ace.AceSize;
  }
  return true;
}

// Needs a list that already passed acl_valid_within: the sizes are followed without bounds checks.
DWORD acl_bytes_in_use(const ACL* acl) {
  const BYTE* b = reinterpret_cast<const BYTE*>(acl);
  DWORD at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) at += reinterpret_cast<const ACE_HEADER*>(b + at)->AceSize;
  return at;
}

}  // namespace platform::sec

using namespace platform::sec;

namespace {

// The bound is the list's own AclSize, so the caller must really have that much memory behind the
// pointer.
bool valid(PACL acl) { return acl && acl_valid_within(acl, acl->AclSize); }

// An index equal to AceCount is allowed and gives the first byte after the last ACE, which AddAce
// uses to append.
BYTE* ace_ptr(PACL acl, DWORD index) {
  BYTE* b = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  for (DWORD i = 0; i < index; ++i) b += reinterpret_cast<ACE_HEADER*>(b)->AceSize;
  return b;
}

// Appends one ACE behind the used part. All checks come before the first write, so a refused call
// leaves the list as it was.
BOOL add_sid_ace(PACL acl, DWORD revision, BYTE type, BYTE flags, DWORD mask, PSID sid) {
  if (!valid(acl)) return fail(ERROR_INVALID_ACL);
  const DWORD sidLen = GetLengthSid(sid);
  if (!sidLen) return fail(ERROR_INVALID_SID);
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS) return fail(ERROR_REVISION_MISMATCH);
  if (flags & ~(VALID_INHERIT_FLAGS | SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG))
    return fail(ERROR_INVALID_FLAGS);
  const DWORD used = acl_bytes_in_use(acl);
  const DWORD size = 8 + sidLen;
  // With an 8-byte ACL header and a 12-byte SID, the first ACE takes 20 bytes and needs an AclSize
  // of at least 28. Passing this test also means size fits the WORD it is cast to below.
  if (used + size > acl->AclSize) return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE* at = reinterpret_cast<BYTE*>(acl) + used;
  ACE_HEADER h{type, flags, static_cast<WORD>(size)};
  std::memcpy(at, &h, sizeof h);
  std::memcpy(at + 4, &mask, 4);
  std::memcpy(at + 8, sid, sidLen);
  acl->AceCount++;
  // The list's revision is only ever raised, so adding with an older one keeps what is there.
  if (revision > acl->AclRevision) acl->AclRevision = static_cast<BYTE>(revision);
  return TRUE;
}

}  // namespace

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  if (!acl) return fail(ERROR_INVALID_PARAMETER);
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS) return fail(ERROR_INVALID_PARAMETER);
  if (length < sizeof(ACL) || length > 0xFFFF) return fail(length < sizeof(ACL) ? ERROR_INSUFFICIENT_BUFFER
                                                                             : ERROR_INVALID_PARAMETER);
  // Rounds down to a multiple of 4, which the validity check demands: 30 becomes 28. The lost
  // bytes are not available for ACEs.
  length &= ~3u;
  acl->AclRevision = static_cast<BYTE>(revision);
  acl->Sbz1 = 0;
  acl->AclSize = static_cast<WORD>(length);
  acl->AceCount = 0;
  acl->Sbz2 = 0;
  return TRUE;
}

BOOL IsValidAcl(PACL acl) { return valid(acl) ? TRUE : fail(ERROR_INVALID_ACL); }

BOOL GetAclInformation(PACL acl, LPVOID info, DWORD length, ACL_INFORMATION_CLASS cls) {
  if (!valid(acl)) return fail(ERROR_INVALID_ACL);
  if (!info) return fail(ERROR_INVALID_PARAMETER);
  if (cls == AclRevisionInformation) {
    if (length < sizeof(ACL_REVISION_INFORMATION)) return fail(ERROR_INSUFFICIENT_BUFFER);
    static_cast<ACL_REVISION_INFORMATION*>(info)->AclRevision = acl->AclRevision;
    return TRUE;
  }
  if (cls == AclSizeInformation) {
    if (length < sizeof(ACL_SIZE_INFORMATION)) return fail(ERROR_INSUFFICIENT_BUFFER);
    auto* s = static_cast<ACL_SIZE_INFORMATION*>(info);
    s->AceCount = acl->AceCount;
    s->AclBytesInUse = acl_bytes_in_use(acl);
    s->AclBytesFree = acl->AclSize - s->AclBytesInUse;
    return TRUE;
  }
  return fail(ERROR_INVALID_PARAMETER);
}

// Inserts a run of ready-made ACEs before position start. An empty run succeeds, even with a null
// aceList.
BOOL AddAce(PACL acl, DWORD revision, DWORD start, LPVOID aceList, DWORD aceListLength) {
  if (!valid(acl)) return fail(ERROR_INVALID_ACL);
  if (!aceList && aceListLength) return fail(ERROR_INVALID_PARAMETER);
  // The list must be whole ACEs.
  DWORD count = 0;
  // Each pass advances by at least a header's size, so an AceSize of 0 is refused instead of
  // looping forever.
  for (DWORD at = 0; at < aceListLength; ++count) {
    if (at + sizeof(ACE_HEADER) > aceListLength) return fail(ERROR_INVALID_PARAMETER);
    ACE_HEADER h;
    std::memcpy(&h, static_cast<BYTE*>(aceList) + at, sizeof h);
    if (h.AceSize < sizeof(ACE_HEADER) || at + h.AceSize > aceListLength) return fail(ERROR_INVALID_PARAMETER);
    at += h.AceSize;
  }
  const DWORD used = acl_bytes_in_use(acl);
  if (used + aceListLength > acl->AclSize) return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  if (acl->AceCount + count > 0xFFFF) return fail(ERROR_INVALID_PARAMETER);
  // Any start past the end, such as 0xFFFFFFFF, means append.
  const DWORD index = start > acl->AceCount ? acl->AceCount : start;
  BYTE* at = ace_ptr(acl, index);
  BYTE* end = reinterpret_cast<BYTE*>(acl) + used;
  // The tail moves up before the new ACEs are copied in; memmove is needed as the two ranges can
  // overlap.
  std::memmove(at + aceListLength, at, end - at);
  if (aceListLength) std::memcpy(at, aceList, aceListLength);
  acl->AceCount = static_cast<WORD>(acl->AceCount + count);
  if (revision > acl->AclRevision && revision <= ACL_REVISION_DS) acl->AclRevision = static_cast<BYTE>(revision);
  return TRUE;
}

// Hands out a pointer into the list, not a copy. A later AddAce or DeleteAce can move other bytes
// under it.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
  if (!ace) return fail(ERROR_INVALID_PARAMETER);
  *ace = nullptr;
  if (!valid(acl)) return fail(ERROR_INVALID_ACL);
  if (index >= acl->AceCount) return fail(ERROR_INVALID_PARAMETER);
  *ace = ace_ptr(acl, index);
  return TRUE;
}

BOOL DeleteAce(PACL acl, DWORD index) {
  if (!valid(acl)) return fail(ERROR_INVALID_ACL);
  if (index >= acl->AceCount) return fail(ERROR_INVALID_PARAMETER);
  BYTE* at = ace_ptr(acl, index);
  // Read now, because the move below overwrites this header.
  const WORD size = reinterpret_cast<ACE_HEADER*>(at)->AceSize;
  BYTE* end = reinterpret_cast<BYTE*>(acl) + acl_bytes_in_use(acl);
  // With ACEs of 20, 24 and 20 bytes, 72 are in use. Deleting index 1 moves 20 bytes from offset
  // 52 to 28, then clears offsets 48 to 71.
  std::memmove(at, at + size, end - at - size);
  std::memset(end - size, 0, size);
  acl->AceCount--;
  return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return add_sid_ace(acl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
  return add_sid_ace(acl, revision, ACCESS_ALLOWED_ACE_TYPE, static_cast<BYTE>(flags), mask, sid);
}
BOOL AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return add_sid_ace(acl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}
BOOL AddAccessDeniedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
  return add_sid_ace(acl, revision, ACCESS_DENIED_ACE_TYPE, static_cast<BYTE>(flags), mask, sid);
}
BOOL AddAuditAccessAce(PACL acl, DWORD revision, DWORD mask, PSID sid, BOOL success, BOOL failure) {
  const BYTE flags = static_cast<BYTE>((success ? SUCCESSFUL_ACCESS_ACE_FLAG : 0) |
                                       (failure ? FAILED_ACCESS_ACE_FLAG : 0));
  return add_sid_ace(acl, revision, SYSTEM_AUDIT_ACE_TYPE, flags, mask, sid);
}
