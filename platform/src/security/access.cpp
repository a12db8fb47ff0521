// Access checks with generic mapping, and private object security: the
// descriptors an object server keeps for its own objects.
#include <cstdlib>
#include <cstring>

#include "platform/token.h"
#include "platform/winerror.h"
#include "security_internal.h"

using namespace platform::sec;

// Rewrites the four generic rights into the object's own rights and clears them, so no generic bit
// is left in the result. With GenericRead = 0x5, a mask of GENERIC_READ | 0x2 becomes 0x7. A null
// mask or mapping leaves everything as it was.
void MapGenericMask(PDWORD mask, const GENERIC_MAPPING* m) {
  if (!mask || !m) return;
  DWORD v = *mask;
  if (v & GENERIC_READ) v |= m->GenericRead;
  if (v & GENERIC_WRITE) v |= m->GenericWrite;
  if (v & GENERIC_EXECUTE) v |= m->GenericExecute;
  if (v & GENERIC_ALL) v |= m->GenericAll;
  *mask = v & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

namespace {

constexpr ACCESS_MASK ACCESS_SYSTEM_SECURITY = 0x01000000;

ACCESS_MASK mapped(ACCESS_MASK mask, const GENERIC_MAPPING& m) {
  MapGenericMask(&mask, &m);
  return mask;
}

// The header and mask are copies, but sid points into the ACL itself, so a view must not outlive
// the list it was read from.
struct AceView {
  ACE_HEADER header;
  ACCESS_MASK mask;
  const BYTE* sid;
};

// Walks the ACEs in stored order, stepping by each header's AceSize. The counts and sizes are used
// as they stand, so the ACL must be well formed before it gets here. A null ACL has no ACEs. The
// layout assumed is a 4-byte header, a 4-byte mask, then the SID at offset 8.
template <class F>
void for_each_ace(const ACL* acl, F f) {
  if (!acl) return;
  const BYTE* at = reinterpret_cast<const BYTE*>(acl) + sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    AceView v;
    // Copied rather than read through a cast pointer, because nothing guarantees the alignment of
    // an ACE inside a byte buffer.
    std::memcpy(&v.header, at, sizeof v.header);
    std::memcpy(&v.mask, at + 4, 4);
    v.sid = at + 8;
    f(v, at);
    at += v.header.AceSize;
  }
}

}  // namespace

namespace platform {

// Decides in three steps: the request is mapped, a missing DACL is answered at once, and otherwise
// the ACEs are gathered into allowed and denied bits. It returns an error code and does not set
// the last error; AccessCheck does that. granted may be null.
DWORD access_check(const AccessToken& token, const void* sd, DWORD size, ACCESS_MASK desired,
                   const GENERIC_MAPPING& mapping, ACCESS_MASK* granted) {
  // Cleared first, so each refusal below leaves the caller with no rights.
  if (granted) *granted = 0;
  SdParts p;
  if (!sd_parts(sd, size, p) || !p.owner || !p.group) return ERROR_INVALID_SECURITY_DESCR;
  // MAXIMUM_ALLOWED asks for a way of answering and is not a right, so it is taken out before the
  // mapping and the comparisons.
  const bool maxAllowed = desired & MAXIMUM_ALLOWED;
  desired = mapped(desired & ~MAXIMUM_ALLOWED, mapping);
  if (desired & ACCESS_SYSTEM_SECURITY) return ERROR_ACCESS_DENIED;  // no privileges are held
  if (!p.dacl) {
    // No DACL (or a NULL one) lets everyone in.
    const ACCESS_MASK all = mapped(GENERIC_ALL, mapping) | STANDARD_RIGHTS_ALL;
    // A request for no rights at all is refused, here and at the end of the DACL path.
    if (!maxAllowed && !desired) return ERROR_ACCESS_DENIED;
    if (granted) *granted = maxAllowed ? (desired | all) : desired;
    return ERROR_SUCCESS;
  }
  // The first ACE to name a bit settles it. A deny of 0x3 followed by an allow of 0x7 gives denied
  // 0x3 and allowed 0x4; in the other order all of 0x7 is allowed and the deny adds nothing.
  ACCESS_MASK allowedBits = 0, deniedBits = 0;
  // The owner's rights are entered before the walk, so no deny ACE can take them away and an owner
  // can still read and repair the DACL.
  if (token.contains(p.owner)) allowedBits |= READ_CONTROL | WRITE_DAC;
  for_each_ace(p.dacl, [&](const AceView& ace, const BYTE*) {
    // An inherit-only ACE describes what children get and says nothing about this object.
    if (ace.header.AceFlags & INHERIT_ONLY_ACE) return;
    // Other ACE types are skipped before their SID is used, since they need not have it at offset
    // 8.
    if (ace.header.AceType != ACCESS_ALLOWED_ACE_TYPE && ace.header.AceType != ACCESS_DENIED_ACE_TYPE) return;
    if (!token.contains(ace.sid)) return;
    const ACCESS_MASK m = mapped(ace.mask, mapping);
    if (ace.header.AceType == ACCESS_ALLOWED_ACE_TYPE)
      allowedBits |= m & ~deniedBits;
    else
      deniedBits |= m & ~allowedBits;
  });
  // Rights named beside MAXIMUM_ALLOWED must all be allowed as well. The answer then holds each
  // allowed bit, not just the named ones.
  if (maxAllowed) {
    if ((desired & ~allowedBits) || (!desired && !allowedBits)) return ERROR_ACCESS_DENIED;
    if (granted) *granted = allowedBits;
    return ERROR_SUCCESS;
  }
  if (!desired || (desired & ~allowedBits)) return ERROR_ACCESS_DENIED;
  if (granted) *granted = desired;
  return ERROR_SUCCESS;
}

}  // namespace platform

// The return value says whether the check could be made, and *status says how it came out. A
// denial therefore returns TRUE with *status FALSE and the reason as last error.
BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE clientToken, DWORD desired, const GENERIC_MAPPING* mapping,
                 PPRIVILEGE_SET privileges, LPDWORD privilegeSetLength, LPDWORD granted, LPBOOL status) {
  if (!mapping || !granted || !status || !privilegeSetLength) return fail(ERROR_INVALID_PARAMETER);
  // The caller has to run MapGenericMask over the request first.
  if (desired & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) return fail(ERROR_GENERIC_NOT_MAPPED);
  platform::TokenPtr token = platform::token_of_handle(clientToken);
  if (!token) return fail(ERROR_INVALID_HANDLE);
  // The size of a privilege set with no entries: the count and the control word, 8 bytes.
  constexpr DWORD kEmptySet = offsetof(PRIVILEGE_SET, Privilege);
  // A null or short buffer gets the needed size back, which is why privileges is not part of the
  // null check above.
  if (!privileges || *privilegeSetLength < kEmptySet) {
    *privilegeSetLength = kEmptySet;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  privileges->PrivilegeCount = 0;
  privileges->Control = 0;
  *privilegeSetLength = kEmptySet;
  const DWORD rc = platform::access_check(*token, sd, 0, desired, *mapping, granted);
  if (rc == ERROR_INVALID_SECURITY_DESCR) return fail(rc);
  *status = rc == ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) SetLastError(rc);
  return TRUE;
}

// ---- private object security ----

namespace {

// An ACL under construction.
struct AclBuilder {
  // The ACEs back to back, without the ACL header; bytes() puts that in front.
  std::vector<BYTE> aces;
  WORD count = 0;
  BYTE revision = ACL_REVISION;

  // Copies the whole ACE, then overwrites its flags at offset 1 and its mask at offset 4. Type,
  // size and SID stay as in the source.
  void add(const BYTE* ace, BYTE flags, ACCESS_MASK mask) {
    ACE_HEADER h;
    std::memcpy(&h, ace, sizeof h);
    const std::size_t at = aces.size();
    aces.insert(aces.end(), ace, ace + h.AceSize);
    aces[at + 1] = flags;
    std::memcpy(&aces[at + 4], &mask, 4);
    ++count;
  }
  // Header and mask take 8 bytes and the SID follows. For SYSTEM, whose SID has 12 bytes, AceSize
  // is 20. The mask is written by add().
  void add_allowed(const platform::SidBytes& sid, ACCESS_MASK mask) {
    std::vector<BYTE> ace(8 + sid.size());
    ACE_HEADER h{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(ace.size())};
    std::memcpy(ace.data(), &h, 4);
    std::memcpy(ace.data() + 8, sid.data(), sid.size());
    add(ace.data(), 0, mask);
  }
  std::vector<BYTE> bytes() const {
    std::vector<BYTE> out(sizeof(ACL) + aces.size());
    ACL h{revision, 0, static_cast<WORD>(out.size()), count, 0};
    std::memcpy(out.data(), &h, sizeof h);
    // An empty list has no storage to copy from (its data() may be null).
    if (!aces.empty()) std::memcpy(out.data() + sizeof h, aces.data(), aces.size());
    return out;
  }
};

// An explicit ACL with generic rights mapped (inherit-only ACEs keep theirs,
// they describe what children get).
void copy_mapped(AclBuilder& b, const ACL* acl, const GENERIC_MAPPING& m) {
  // The new list must carry at least the revision of the ACEs copied into it.
  if (acl && acl->AclRevision > b.revision) b.revision = acl->AclRevision;
  for_each_ace(acl, [&](const AceView& ace, const BYTE* raw) {
    const bool inheritOnly = ace.header.AceFlags & INHERIT_ONLY_ACE;
    b.add(raw, ace.header.AceFlags, inheritOnly ? ace.mask : mapped(ace.mask, m));
  });
}

// The ACEs a parent's ACL passes on to a new child.
void copy_inherited(AclBuilder& b, const ACL* parent, bool container, const GENERIC_MAPPING& m) {
  // An object child takes only ACEs marked for objects; a container child takes those marked for
  // either kind.
  for_each_ace(parent, [&](const AceView& ace, const BYTE* raw) {
    const BYTE f = ace.header.AceFlags;
    const bool toContainer = container && (f & CONTAINER_INHERIT_ACE);
    const bool toObject = f & OBJECT_INHERIT_ACE;
    if (!toContainer && !toObject) return;
    // With a parent ACE of flags 0x03 (object and container inherit), a container child gets 0x13,
    // which it can pass on in turn, and an object child gets 0x10, the inherited mark alone.
    BYTE flags = static_cast<BYTE>((f & ~INHERIT_ONLY_ACE) | INHERITED_ACE);
    if (f & NO_PROPAGATE_INHERIT_ACE || !container) {
      flags &= static_cast<BYTE>(~(VALID_INHERIT_FLAGS & ~INHERITED_ACE));
    } else if (!toContainer) {
      flags |= INHERIT_ONLY_ACE;  // a container passes object ACEs on to its objects only
    }
    // An inherit-only copy keeps its generic rights, because they are to be mapped for the later
    // child that receives them.
    b.add(raw, flags, (flags & INHERIT_ONLY_ACE) ? ace.mask : mapped(ace.mask, m));
  });
}

// The copy comes from malloc and belongs to the caller. It must be released with free, as
// DestroyPrivateObjectSecurity and SetPrivateObjectSecurityEx do.
BOOL hand_out(const std::vector<BYTE>& bytes, PSECURITY_DESCRIPTOR* out) {
  void* p = std::malloc(bytes.size());
  if (!p) return fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(p, bytes.data(), bytes.size());
  *out = p;
  return TRUE;
}

}  // namespace

// Owner and group come from the creator's descriptor or else from the token. The DACL is the
// creator's explicit ACEs, then the parent's inheritable ones, or the default when there are
// neither.
BOOL CreatePrivateObjectSecurityEx(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                   PSECURITY_DESCRIPTOR* newDescriptor, GUID*, BOOL isContainer,
                                   ULONG autoInheritFlags, HANDLE token, const GENERIC_MAPPING* mapping) {
  if (!newDescriptor || !mapping) return fail(ERROR_INVALID_PARAMETER);
  *newDescriptor = nullptr;
  SdParts c, par;
  if (creator && !sd_parts(creator, 0, c)) return FALSE;
  if (parent && !sd_parts(parent, 0, par)) return FALSE;
  platform::TokenPtr t = token ? platform::token_of_handle(token) : platform::effective_token();
  // A token is needed only to fill in an owner or group that the creator left out.
  if (!t && (!c.owner || !c.group)) return fail(ERROR_NO_TOKEN);

  SdParts out;
  // out holds only pointers into owner, group and daclBytes, so these must live until
  // encode_relative has run.
  const platform::SidBytes owner = t ? t->user() : platform::SidBytes{};
  const platform::SidBytes group = t ? t->primary_group() : platform::SidBytes{};
  out.owner = c.owner ? c.owner : const_cast<BYTE*>(owner.data());
  out.group = c.group ? c.group : const_cast<BYTE*>(group.data());

  const bool creatorDacl = c.control & SE_DACL_PRESENT;
  const bool protectedDacl = c.control & SE_DACL_PROTECTED;
  AclBuilder dacl;
  if (creatorDacl) copy_mapped(dacl, c.dacl, *mapping);
  const WORD explicitCount = dacl.count;
  // Inherited ACEs go behind the explicit ones. access_check lets the first ACE win, so an
  // explicit entry overrides what the parent says.
  if (parent && par.dacl && !protectedDacl) copy_inherited(dacl, par.dacl, isContainer, *mapping);
  const bool inherited = dacl.count > explicitCount;
  std::vector<BYTE> daclBytes;
  if (creatorDacl && !c.dacl && !inherited) {
    out.dacl = nullptr;  // a NULL DACL stays NULL
  } else {
    // Without a token the list stays empty, which is not the same as a NULL DACL: access_check
    // then grants only the owner's two rights.
    if (!creatorDacl && !inherited && t) {
      // The token's default DACL: its user and SYSTEM hold everything.
      dacl.add_allowed(t->user(), mapped(GENERIC_ALL, *mapping));
      dacl.add_allowed(platform::well_known_sid(WinLocalSystemSid), mapped(GENERIC_ALL, *mapping));
    }
    daclBytes = dacl.bytes();
    out.dacl = reinterpret_cast<PACL>(daclBytes.data());
  }
  out.control = SE_DACL_PRESENT;
  if (protectedDacl) out.control |= SE_DACL_PROTECTED;
  if ((autoInheritFlags & SEF_DACL_AUTO_INHERIT) && parent) out.control |= SE_DACL_AUTO_INHERITED;
  // The SACL is taken from the creator unchanged; the parent's plays no part.
  if (c.control & SE_SACL_PRESENT) {
    out.control |= SE_SACL_PRESENT;
    out.sacl = c.sacl;
  }
  return hand_out(encode_relative(out), newDescriptor);
}

// Parent ACEs are still inherited here; with flags of 0 the result is just not marked
// SE_DACL_AUTO_INHERITED.
BOOL CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                 PSECURITY_DESCRIPTOR* newDescriptor, BOOL isDirectoryObject, HANDLE token,
                                 const GENERIC_MAPPING* mapping) {
  return CreatePrivateObjectSecurityEx(parent, creator, newDescriptor, nullptr, isDirectoryObject, 0, token,
                                       mapping);
}

namespace {

// The parts of `from` named by `info` over the parts of `base`.
SdParts select_parts(const SdParts& base, const SdParts& from, SECURITY_INFORMATION info) {
  // Only pointers are copied, so the result depends on the buffers behind both base and from.
  SdParts p = base;
  // The control bits travel with their part. Taking a DACL from a descriptor without
  // SE_DACL_PROTECTED therefore also clears that bit in the result.
  auto take = [&](SECURITY_DESCRIPTOR_CONTROL flags) {
    p.control = static_cast<SECURITY_DESCRIPTOR_CONTROL>((p.control & ~flags) | (from.control & flags));
  };
  if (info & OWNER_SECURITY_INFORMATION) p.owner = from.owner, take(SE_OWNER_DEFAULTED);
  if (info & GROUP_SECURITY_INFORMATION) p.group = from.group, take(SE_GROUP_DEFAULTED);
  if (info & DACL_SECURITY_INFORMATION)
    p.dacl = from.dacl, take(SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED);
  if (info & SACL_SECURITY_INFORMATION)
    p.sacl = from.sacl, take(SE_SACL_PRESENT | SE_SACL_DEFAULTED | SE_SACL_PROTECTED | SE_SACL_AUTO_INHERITED);
  return p;
}

}  // namespace

BOOL GetPrivateObjectSecurity(PSECURITY_DESCRIPTOR object, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR result,
                              DWORD length, PDWORD returnLength) {
  if (!returnLength) return fail(ERROR_INVALID_PARAMETER);
  SdParts obj;
  if (!sd_parts(object, 0, obj)) return FALSE;
  // Starting from empty parts, whatever info does not name is absent from the answer.
  const std::vector<BYTE> bytes = encode_relative(select_parts(SdParts{}, obj, info));
  *returnLength = static_cast<DWORD>(bytes.size());
  // The size has been stored by now, so a call with a null result serves to ask for it.
  if (!result || length < bytes.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(result, bytes.data(), bytes.size());
  return TRUE;
}

BOOL SetPrivateObjectSecurityEx(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                                PSECURITY_DESCRIPTOR* object, ULONG, const GENERIC_MAPPING* mapping, HANDLE) {
  if (!object || !*object || !mapping) return fail(ERROR_INVALID_PARAMETER);
  SdParts obj, mod;
  if (!sd_parts(*object, 0, obj) || !sd_parts(modification, 0, mod)) return FALSE;
  // An owner or group can be replaced but not removed.
  if ((info & OWNER_SECURITY_INFORMATION) && !mod.owner) return fail(ERROR_INVALID_OWNER);
  if ((info & GROUP_SECURITY_INFORMATION) && !mod.group) return fail(ERROR_INVALID_PRIMARY_GROUP);
  AclBuilder dacl;
  std::vector<BYTE> daclBytes;
  // A NULL DACL skips the mapping and is stored as NULL.
  if ((info & DACL_SECURITY_INFORMATION) && mod.dacl) {
    copy_mapped(dacl, mod.dacl, *mapping);
    daclBytes = dacl.bytes();
    mod.dacl = reinterpret_cast<PACL>(daclBytes.data());
  }
  // Encoded before the old descriptor is freed, because the parts that stay still point into it.
  // If the allocation fails, the caller's object is unchanged.
  const std::vector<BYTE> bytes = encode_relative(select_parts(obj, mod, info));
  PSECURITY_DESCRIPTOR replaced = nullptr;
  if (!hand_out(bytes, &replaced)) return FALSE;
  std::free(*object);
  *object = replaced;
  return TRUE;
}

BOOL SetPrivateObjectSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                              PSECURITY_DESCRIPTOR* object, const GENERIC_MAPPING* mapping, HANDLE token) {
  return SetPrivateObjectSecurityEx(info, modification, object, 0, mapping, token);
}

// The caller's pointer is cleared, so destroying the same variable twice does nothing the second
// time.
BOOL DestroyPrivateObjectSecurity(PSECURITY_DESCRIPTOR* object) {
  if (!object) return fail(ERROR_INVALID_PARAMETER);
  std::free(*object);
  *object = nullptr;
  return TRUE;
}
