// Security descriptors: both forms, their parts, validation of untrusted
// self-relative bytes, and conversion between the forms.
#include <algorithm>
#include <cstring>

#include "platform/security.h"
#include "platform/winerror.h"
#include "security_internal.h"

using namespace platform::sec;

namespace {

// Bound used for self-relative descriptors built in memory (trusted).
constexpr std::size_t kTrusted = std::size_t(1) << 20;

// Rounds a length up to the next multiple of 4: 29 becomes 32, while 32 stays 32. encode_relative
// needs this for ACLs, because sd_parts refuses any part whose offset is not a multiple of 4.
DWORD align4(DWORD n) { return (n + 3) & ~3u; }

// Revision and Control sit at the same offsets in both forms, so the form can be read before it is
// known. The copy avoids a misaligned load when the bytes come from an arbitrary buffer. The
// caller must have ruled out null and make sure that four bytes are readable.
bool is_relative(const void* sd) {
  SECURITY_DESCRIPTOR_CONTROL c;
  std::memcpy(&c, static_cast<const BYTE*>(sd) + 2, 2);
  return (c & SE_SELF_RELATIVE) != 0;
}

// A null SID has length 0, and so does one that sid_length_within rejects. Callers that must tell
// the two apart test the pointer first, as the absolute branch of sd_parts does.
DWORD sid_len(PSID s) { return s ? static_cast<DWORD>(sid_length_within(s, SECURITY_MAX_SID_SIZE)) : 0; }

// The end of the furthest part of a sound self-relative descriptor.
DWORD relative_extent(const void* sd, const SdParts& p) {
  // Parts may lie in any order with gaps between them, so the length is the furthest end reached
  // and not the sum of the parts. With a 20-byte header, an owner of 16 bytes at 48 and a DACL of
  // 28 bytes at 20, the ends are 64 and 48, and the result is 64.
  const BYTE* base = static_cast<const BYTE*>(sd);
  DWORD end = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  auto reach = [&](const void* part, DWORD len) {
    if (part) end = std::max<DWORD>(end, static_cast<DWORD>(static_cast<const BYTE*>(part) - base) + len);
  };
  reach(p.owner, sid_len(p.owner));
  reach(p.group, sid_len(p.group));
  if (p.sacl) reach(p.sacl, p.sacl->AclSize);
  if (p.dacl) reach(p.dacl, p.dacl->AclSize);
  return end;
}

// Gatekeeper for code that stores or reads real pointers: a self-relative descriptor holds 32-bit
// offsets in those places, so treating one as absolute would overwrite or misread its contents.
// Null, an unknown revision and the self-relative form all give nullptr.
PISECURITY_DESCRIPTOR absolute_of(PSECURITY_DESCRIPTOR sd) {
  if (!sd) return nullptr;
  auto* a = static_cast<PISECURITY_DESCRIPTOR>(sd);
  if (a->Revision != SECURITY_DESCRIPTOR_REVISION) return nullptr;
  if (a->Control & SE_SELF_RELATIVE) return nullptr;
  return a;
}

}  // namespace

namespace platform::sec {

// Splits a descriptor of either form into borrowed pointers, checking each part before handing it
// out. An avail of 0 means an in-memory descriptor of unstated size, and any other value is the
// hard limit of the buffer. The parts point into sd or at what it points to, so they last no
// longer than that memory. After a failure p may hold control bits but no parts.
bool sd_parts(const void* sd, std::size_t avail, SdParts& p) {
  p = SdParts{};
  if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
  const BYTE* b = static_cast<const BYTE*>(sd);
  if (avail != 0 && avail < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return fail(ERROR_INVALID_SECURITY_DESCR);
  if (b[0] != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_INVALID_SECURITY_DESCR);
  std::memcpy(&p.control, b + 2, 2);
  if (p.control & SE_SELF_RELATIVE) {
    // Without a stated size the offsets are still checked, against the 1 MiB bound, so the same
    // code serves both cases.
    const std::size_t size = avail ? avail : kTrusted;
    SECURITY_DESCRIPTOR_RELATIVE r;
    std::memcpy(&r, b, sizeof r);
    auto at = [&](DWORD off) -> const BYTE* { return off ? b + off : nullptr; };
    auto offset_ok = [&](DWORD off) {
      // Zero means the part is absent. Otherwise it must start behind the 20-byte header, inside
      // the buffer and on a 4-byte boundary: 20 passes, 16 and 22 do not. Requiring off < size
      // also keeps the later size - offset subtractions from wrapping around.
      return off == 0 || (off >= sizeof r && off < size && (off & 3) == 0);
    };
    if (!offset_ok(r.Owner) || !offset_ok(r.Group) || !offset_ok(r.Sacl) || !offset_ok(r.Dacl))
      return fail(ERROR_INVALID_SECURITY_DESCR);
    if (r.Owner && !sid_length_within(at(r.Owner), size - r.Owner)) return fail(ERROR_INVALID_SECURITY_DESCR);
    if (r.Group && !sid_length_within(at(r.Group), size - r.Group)) return fail(ERROR_INVALID_SECURITY_DESCR);
    const bool daclPresent = p.control & SE_DACL_PRESENT, saclPresent = p.control & SE_SACL_PRESENT;
    // The present bit decides whether an ACL counts. Its offset has been range-checked either way,
    // but the contents are examined only when the bit is set, and p.dacl stays null when it is
    // clear. Present with offset 0 is valid and means a null DACL.
    if (daclPresent && r.Dacl && !acl_valid_within(at(r.Dacl), size - r.Dacl))
      return fail(ERROR_INVALID_SECURITY_DESCR);
    if (saclPresent && r.Sacl && !acl_valid_within(at(r.Sacl), size - r.Sacl))
      return fail(ERROR_INVALID_SECURITY_DESCR);
    p.owner = const_cast<BYTE*>(at(r.Owner));
    p.group = const_cast<BYTE*>(at(r.Group));
    p.dacl = daclPresent ? reinterpret_cast<PACL>(const_cast<BYTE*>(at(r.Dacl))) : nullptr;
    p.sacl = saclPresent ? reinterpret_cast<PACL>(const_cast<BYTE*>(at(r.Sacl))) : nullptr;
    return true;
  }
  // An absolute descriptor holds pointers: bytes from outside (a bounded
  // size) are never read as one.
  if (avail != 0) return fail(ERROR_INVALID_SECURITY_DESCR);
  const auto* a = static_cast<const SECURITY_DESCRIPTOR*>(sd);
  // A non-null SID with length 0 is malformed, whereas a null pointer just means that no owner has
  // been set.
  if (a->Owner && !sid_len(a->Owner)) return fail(ERROR_INVALID_SECURITY_DESCR);
  if (a->Group && !sid_len(a->Group)) return fail(ERROR_INVALID_SECURITY_DESCR);
  const bool daclPresent = p.control & SE_DACL_PRESENT, saclPresent = p.control & SE_SACL_PRESENT;
  // Nothing outside the ACL states its size here, so its own AclSize serves as the bound, and the
  // check covers its inner consistency.
  if (daclPresent && a->Dacl && !acl_valid_within(a->Dacl, a->Dacl->AclSize)) return fail(ERROR_INVALID_SECURITY_DESCR);
  if (saclPresent && a->Sacl && !acl_valid_within(a->Sacl, a->Sacl->AclSize)) return fail(ERROR_INVALID_SECURITY_DESCR);
  p.owner = a->Owner;
  p.group = a->Group;
  p.dacl = daclPresent ? a->Dacl : nullptr;
  p.sacl = saclPresent ? a->Sacl : nullptr;
  return true;
}

// Lays the parts out as header, SACL, DACL, owner, group, and returns an owned copy. An ACL is
// written only if its present bit is set and its pointer is not null. A present but null DACL
// keeps its bit with offset 0, so that meaning survives the conversion. Parts are expected to have
// been checked already, since an unusable SID has length 0 and would be silently left out.
std::vector<BYTE> encode_relative(const SdParts& p) {
  const bool daclPresent = p.control & SE_DACL_PRESENT, saclPresent = p.control & SE_SACL_PRESENT;
  const DWORD saclLen = saclPresent && p.sacl ? align4(p.sacl->AclSize) : 0;
  const DWORD daclLen = daclPresent && p.dacl ? align4(p.dacl->AclSize) : 0;
  const DWORD ownerLen = sid_len(p.owner), groupLen = sid_len(p.group);
  // Zero filling also supplies the padding after an ACL whose size is not a multiple of 4. SIDs
  // need no rounding, as their length is 8 bytes plus 4 for each subauthority. A DACL of 28 bytes
  // with owner and group of 16 each gives 20 + 28 + 16 + 16 = 80 bytes.
  std::vector<BYTE> out(sizeof(SECURITY_DESCRIPTOR_RELATIVE) + saclLen + daclLen + ownerLen + groupLen, 0);
  SECURITY_DESCRIPTOR_RELATIVE r{};
  r.Revision = SECURITY_DESCRIPTOR_REVISION;
  r.Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(p.control | SE_SELF_RELATIVE);
  DWORD at = sizeof r;
  // Advances by the padded len but copies just copy bytes, so an ACL is not read past its AclSize.
  // In the 80-byte example the DACL lands at 20, the owner at 48 and the group at 64. A skipped
  // part leaves its offset at 0.
  auto put = [&](const void* part, DWORD len, DWORD& offset, DWORD copy) {
    if (!len) return;
    offset = at;
    std::memcpy(out.data() + at, part, copy);
    at += len;
  };
  if (saclLen) put(p.sacl, saclLen, r.Sacl, p.sacl->AclSize);
  if (daclLen) put(p.dacl, daclLen, r.Dacl, p.dacl->AclSize);
  put(p.owner, ownerLen, r.Owner, ownerLen);
  put(p.group, groupLen, r.Group, groupLen);
  // The header goes in last because its offsets are known only after the parts have been placed.
  std::memcpy(out.data(), &r, sizeof r);
  return out;
}

}  // namespace platform::sec

// Leaves an empty absolute descriptor: the cleared Control lacks SE_SELF_RELATIVE, which the
// setters below insist on. The buffer must hold a full SECURITY_DESCRIPTOR with its pointers,
// which is larger than the relative header on 64-bit builds.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
  if (!sd) return fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  std::memset(sd, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<PISECURITY_DESCRIPTOR>(sd)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd) {
  SdParts p;
  return sd_parts(sd, 0, p) ? TRUE : FALSE;
}

BOOL IsValidRelativeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, ULONG length, SECURITY_INFORMATION required) {
  SdParts p;
  // The length test has to come first. It keeps is_relative from reading past a short buffer, and
  // it stops a length of 0 from reaching sd_parts, where 0 would mean an unbounded in-memory
  // descriptor.
  if (!sd || length < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || !is_relative(sd) || !sd_parts(sd, length, p))
    return fail(ERROR_INVALID_SECURITY_DESCR);
  // Owner and group must really be there, but for the ACLs the present bit is enough, so a null
  // DACL satisfies a request for DACL information.
  if (((required & OWNER_SECURITY_INFORMATION) && !p.owner) || ((required & GROUP_SECURITY_INFORMATION) && !p.group) ||
      ((required & DACL_SECURITY_INFORMATION) && !(p.control & SE_DACL_PRESENT)) ||
      ((required & SACL_SECURITY_INFORMATION) && !(p.control & SE_SACL_PRESENT)))
    return fail(ERROR_INVALID_SECURITY_DESCR);
  return TRUE;
}

// For an absolute descriptor this is the size its self-relative form would take, found by actually
// encoding it, and so it matches what MakeSelfRelativeSD asks for. An invalid descriptor gives 0.
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd) {
  SdParts p;
  if (!sd_parts(sd, 0, p)) return 0;
  if (is_relative(sd)) return relative_extent(sd, p);
  return static_cast<DWORD>(encode_relative(p).size());
}

// Both outputs are filled before the revision is judged, so a caller that gets
// ERROR_UNKNOWN_REVISION can still see which revision was found.
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, PSECURITY_DESCRIPTOR_CONTROL control, LPDWORD revision) {
  if (!sd || !control || !revision) return fail(ERROR_INVALID_PARAMETER);
  const BYTE* b = static_cast<const BYTE*>(sd);
  *revision = b[0];
  std::memcpy(control, b + 2, 2);
  if (b[0] != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits) {
  constexpr SECURITY_DESCRIPTOR_CONTROL settable = SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ |
                                                   SE_DACL_AUTO_INHERITED | SE_SACL_AUTO_INHERITED |
                                                   SE_DACL_PROTECTED | SE_SACL_PROTECTED;
  if (!sd) return fail(ERROR_INVALID_PARAMETER);
  // Bits that describe the form or the presence of parts may not be changed here, since they must
  // agree with the stored pointers or offsets. One such bit in either argument refuses the whole
  // call.
  if ((mask | bits) & ~settable) return fail(ERROR_INVALID_PARAMETER);
  auto* a = static_cast<PISECURITY_DESCRIPTOR>(sd);
  // Bits outside mask keep their value, even if they appear in bits. A mask of SE_DACL_PROTECTED
  // with bits 0 clears that flag, and the same mask with the flag in bits sets it.
  a->Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>((a->Control & ~mask) | (bits & mask));
  return TRUE;
}

namespace {

// The ACL, owner or group of a descriptor of either form.
BOOL get_acl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* acl, LPBOOL defaulted, bool dacl) {
  SdParts p;
  if (!present || !acl || !defaulted) return fail(ERROR_INVALID_PARAMETER);
  // The whole descriptor is validated, so a malformed owner makes a DACL query fail too. The
  // outputs are untouched on failure. On success, present TRUE with a null ACL means a null DACL,
  // which differs from present FALSE. The returned pointer refers to the descriptor's own memory
  // and is not for the caller to free.
  if (!sd_parts(sd, 0, p)) return FALSE;
  *present = (p.control & (dacl ? SE_DACL_PRESENT : SE_SACL_PRESENT)) ? TRUE : FALSE;
  *acl = dacl ? p.dacl : p.sacl;
  *defaulted = (p.control & (dacl ? SE_DACL_DEFAULTED : SE_SACL_DEFAULTED)) ? TRUE : FALSE;
  return TRUE;
}

BOOL get_sid(PSECURITY_DESCRIPTOR sd, PSID* sid, LPBOOL defaulted, bool owner) {
  SdParts p;
  if (!sid || !defaulted) return fail(ERROR_INVALID_PARAMETER);
  // A descriptor without an owner or group still succeeds and gives a null SID, so callers must
  // test the pointer as well as the result.
  if (!sd_parts(sd, 0, p)) return FALSE;
  *sid = owner ? p.owner : p.group;
  *defaulted = (p.control & (owner ? SE_OWNER_DEFAULTED : SE_GROUP_DEFAULTED)) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* dacl, LPBOOL defaulted) {
  return get_acl(sd, present, dacl, defaulted, true);
}
BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* sacl, LPBOOL defaulted) {
  return get_acl(sd, present, sacl, defaulted, false);
}
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, LPBOOL defaulted) {
  return get_sid(sd, owner, defaulted, true);
}
BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID* group, LPBOOL defaulted) {
  return get_sid(sd, group, defaulted, false);
}

namespace {

void set_flag(PISECURITY_DESCRIPTOR a, SECURITY_DESCRIPTOR_CONTROL flag, bool on) {
  a->Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(on ? (a->Control | flag) : (a->Control & ~flag));
}

}  // namespace

namespace {

// Stores the pointer without copying or checking the ACL, so the ACL must outlive the descriptor,
// and a bad one shows up later when sd_parts runs. Present with a null acl records a null DACL.
// Not present drops the pointer and clears both flags, so an absent ACL is not marked as
// defaulted.
BOOL set_acl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL acl, BOOL defaulted, bool dacl) {
  PISECURITY_DESCRIPTOR a = absolute_of(sd);
  if (!a) return fail(ERROR_INVALID_SECURITY_DESCR);
  (dacl ? a->Dacl : a->Sacl) = present ? acl : nullptr;
  set_flag(a, dacl ? SE_DACL_PRESENT : SE_SACL_PRESENT, present);
  set_flag(a, dacl ? SE_DACL_DEFAULTED : SE_SACL_DEFAULTED, present && defaulted);
  return TRUE;
}

// The SID is borrowed in the same way as an ACL in set_acl. Passing null removes the owner or
// group.
BOOL set_sid(PSECURITY_DESCRIPTOR sd, PSID sid, BOOL defaulted, bool owner) {
  PISECURITY_DESCRIPTOR a = absolute_of(sd);
  if (!a) return fail(ERROR_INVALID_SECURITY_DESCR);
  (owner ? a->Owner : a->Group) = sid;
  set_flag(a, owner ? SE_OWNER_DEFAULTED : SE_GROUP_DEFAULTED, defaulted);
  return TRUE;
}

}  // namespace

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted) {
  return set_acl(sd, present, dacl, defaulted, true);
}
BOOL SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL sacl, BOOL defaulted) {
  return set_acl(sd, present, sacl, defaulted, false);
}
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
  return set_sid(sd, owner, defaulted, true);
}
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted) {
  return set_sid(sd, group, defaulted, false);
}

// The descriptor is encoded before the buffer is looked at, so length can report the exact need.
// Passing a null buffer is the way to ask for the size. A self-relative input is refused, not
// copied.
BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR relative, LPDWORD length) {
  if (!length) return fail(ERROR_INVALID_PARAMETER);
  SdParts p;
  if (!absolute_of(absolute) || !sd_parts(absolute, 0, p)) return fail(ERROR_INVALID_SECURITY_DESCR);
  const std::vector<BYTE> bytes = encode_relative(p);
  if (!relative || *length < bytes.size()) {
    *length = static_cast<DWORD>(bytes.size());
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(relative, bytes.data(), bytes.size());
  *length = static_cast<DWORD>(bytes.size());
  return TRUE;
}

BOOL MakeAbsoluteSD(PSECURITY_DESCRIPTOR relative, PSECURITY_DESCRIPTOR absolute, LPDWORD absoluteSize, PACL dacl,
                    LPDWORD daclSize, PACL sacl, LPDWORD saclSize, PSID owner, LPDWORD ownerSize, PSID group,
                    LPDWORD groupSize) {
  if (!absoluteSize || !daclSize || !saclSize || !ownerSize || !groupSize) return fail(ERROR_INVALID_PARAMETER);
  SdParts p;
  if (!relative || !is_relative(relative) || !sd_parts(relative, 0, p)) return fail(ERROR_INVALID_SECURITY_DESCR);
  const DWORD needAbs = sizeof(SECURITY_DESCRIPTOR), needDacl = p.dacl ? p.dacl->AclSize : 0,
              needSacl = p.sacl ? p.sacl->AclSize : 0, needOwner = sid_len(p.owner), needGroup = sid_len(p.group);
  // Must be worked out before the sizes below are overwritten. One short or missing buffer fails
  // the call before anything is copied, yet all five sizes are still reported, so a first call
  // with zero sizes tells the caller what to allocate.
  const bool small = *absoluteSize < needAbs || *daclSize < needDacl || *saclSize < needSacl ||
                     *ownerSize < needOwner || *groupSize < needGroup || !absolute || (needDacl && !dacl) ||
                     (needSacl && !sacl) || (needOwner && !owner) || (needGroup && !group);
  *absoluteSize = needAbs;
  *daclSize = needDacl;
  *saclSize = needSacl;
  *ownerSize = needOwner;
  *groupSize = needGroup;
  if (small) return fail(ERROR_INSUFFICIENT_BUFFER);
  InitializeSecurityDescriptor(absolute, SECURITY_DESCRIPTOR_REVISION);
  auto* a = static_cast<PISECURITY_DESCRIPTOR>(absolute);
  // The other control bits carry over, so a present but null DACL remains one although nothing is
  // copied for it.
  a->Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(p.control & ~SE_SELF_RELATIVE);
  if (needDacl) std::memcpy(dacl, p.dacl, needDacl);
  if (needSacl) std::memcpy(sacl, p.sacl, needSacl);
  if (needOwner) std::memcpy(owner, p.owner, needOwner);
  if (needGroup) std::memcpy(group, p.group, needGroup);
  // The new descriptor points at the caller's separate buffers, which must therefore live as long
  // as it does.
  a->Dacl = needDacl ? dacl : nullptr;
  a->Sacl = needSacl ? sacl : nullptr;
  a->Owner = needOwner ? owner : nullptr;
  a->Group = needGroup ? group : nullptr;
  return TRUE;
}

namespace platform {

// Builds the ACL in a local buffer in the order given, without sorting, so the caller is
// responsible for canonical order. An empty result means failure: a bad SID, an ACE type other
// than allow or deny, or an ACL that could not be built.
std::vector<BYTE> make_relative_descriptor(const SidBytes& owner, const SidBytes& group,
                                           const std::vector<AceSpec>& dacl) {
  DWORD size = sizeof(ACL);
  for (const AceSpec& a : dacl) {
    if (!sid_length_within(a.sid.data(), a.sid.size())) return {};
    // Each ACE takes a 4-byte header and a 4-byte mask before its SID. One entry with a 16-byte
    // SID makes 8 + 8 + 16 = 32 bytes in all, and the buffer below then has 32 / 8 + 1 = 5 words,
    // chosen as 64-bit for alignment.
    size += 8 + static_cast<DWORD>(a.sid.size());
  }
  std::vector<std::uint64_t> aclBuf(size / 8 + 1);
  auto* acl = reinterpret_cast<PACL>(aclBuf.data());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return {};
  for (const AceSpec& a : dacl) {
    PSID sid = const_cast<BYTE*>(a.sid.data());
    const bool added = a.type == ACCESS_ALLOWED_ACE_TYPE  ? AddAccessAllowedAceEx(acl, ACL_REVISION, a.flags, a.mask, sid)
                       : a.type == ACCESS_DENIED_ACE_TYPE ? AddAccessDeniedAceEx(acl, ACL_REVISION, a.flags, a.mask, sid)
                                                          : false;
    if (!added) return {};
  }
  if (!sid_length_within(owner.data(), owner.size()) || !sid_length_within(group.data(), group.size())) return {};
  SdParts p;
  // The bit is set even for an empty list. That yields a DACL without entries, which grants
  // nothing, and not a null DACL, which would grant everyone full access.
  p.control = SE_DACL_PRESENT;
  p.owner = const_cast<BYTE*>(owner.data());
  p.group = const_cast<BYTE*>(group.data());
  p.dacl = acl;
  // The parts still point at the arguments and the local ACL buffer; encoding copies them before
  // those go away.
  return encode_relative(p);
}

}  // namespace platform
