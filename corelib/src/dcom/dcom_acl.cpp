// DCOM permission lists: editing ACLs by principal, descriptors stored in
// registry values, their listing, and the machine, default and AppID front
// ends.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dcom_internal.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/dcom_perm.h"

using vcore::dcom::print;

namespace {

constexpr DWORD kComRights = 0x1E;  // every COM right but execute
constexpr DWORD kLowRights = 0xFFFF;
constexpr const char16_t* kPolicyKey = u"SOFTWARE\\Policies\\Microsoft\\Windows NT\\DCOM";

bool is_access_kind(DWORD kind) {
  return kind == SDTYPE_MACHINE_ACCESS || kind == SDTYPE_DEFAULT_ACCESS || kind == SDTYPE_APPLICATION_ACCESS;
}
bool is_launch_kind(DWORD kind) {
  return kind == SDTYPE_MACHINE_LAUNCH || kind == SDTYPE_DEFAULT_LAUNCH || kind == SDTYPE_APPLICATION_LAUNCH;
}

bool passes(BYTE aceType, DWORD filter) {
  return aceType <= SYSTEM_AUDIT_ACE_TYPE && (filter == ACE_FILTER_ANY || filter == aceType);
}

// Frees on scope exit whatever C-heap block it holds.
struct Owned {
  void* p = nullptr;
  Owned() = default;
  explicit Owned(void* q) : p(q) {}
  ~Owned() { std::free(p); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  void reset(void* q) {
    if (q != p) std::free(p);
    p = q;
  }
};

ACL_SIZE_INFORMATION size_of(PACL acl, DWORD& rc) {
  ACL_SIZE_INFORMATION s{0, sizeof(ACL), 0};
  rc = ERROR_SUCCESS;
  if (acl && !GetAclInformation(acl, &s, sizeof s, AclSizeInformation)) rc = GetLastError();
  return s;
}

DWORD add_ace_to_acl(PACL* acl, DWORD mask, LPCWSTR principal, bool allowed) {
  if (!acl) return ERROR_BAD_ARGUMENTS;
  PSID sid = nullptr;
  if (DWORD rc = GetPrincipalSID(principal, &sid)) return rc;
  Owned sidOwner(sid);
  DWORD rc;
  const ACL_SIZE_INFORMATION old = size_of(*acl, rc);
  if (rc) return rc;
  const DWORD size = old.AclBytesInUse + GetLengthSid(sid) + 16;
  auto* fresh = static_cast<PACL>(std::malloc(size));
  if (!fresh) return ERROR_OUTOFMEMORY;
  Owned freshOwner(fresh);
  if (!InitializeAcl(fresh, size, ACL_REVISION)) return GetLastError();
  if (!allowed && !AddAccessDeniedAce(fresh, ACL_REVISION, mask, sid)) return GetLastError();
  if (*acl && (rc = CopyACL(*acl, fresh))) return rc;
  if (allowed && !AddAccessAllowedAce(fresh, ACL_REVISION, mask, sid)) return GetLastError();
  freshOwner.p = nullptr;
  *acl = fresh;
  return ERROR_SUCCESS;
}

// The self-relative form of a descriptor, written to the value.
DWORD write_descriptor(HKEY root, LPCWSTR key, LPCWSTR value, PSECURITY_DESCRIPTOR absolute) {
  DWORD size = 0;
  MakeSelfRelativeSD(absolute, nullptr, &size);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return GetLastError();
  Owned rel(std::malloc(size));
  if (!rel.p) return ERROR_OUTOFMEMORY;
  if (!MakeSelfRelativeSD(absolute, rel.p, &size)) return GetLastError();
  return SetNamedValueSD(root, key, value, static_cast<SECURITY_DESCRIPTOR*>(rel.p));
}

// Puts the edited DACL into the stored descriptor and writes it back.
DWORD store_dacl(HKEY root, LPCWSTR key, LPCWSTR value, PSECURITY_DESCRIPTOR stored, bool isNew, PACL dacl,
                 bool canonicalize) {
  PSECURITY_DESCRIPTOR absolute = stored;
  Owned absOwner;
  if (!isNew) {
    if (DWORD rc = MakeSDAbsolute(stored, &absolute)) return rc;
    absOwner.reset(absolute);
  }
  if (!SetSecurityDescriptorDacl(absolute, TRUE, dacl, FALSE)) return GetLastError();
  if (canonicalize)
    if (DWORD rc = CanonicalizeSD(absolute)) return rc;
  return write_descriptor(root, key, value, absolute);
}

PACL dacl_of(PSECURITY_DESCRIPTOR sd, DWORD& rc) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  rc = GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ? ERROR_SUCCESS : GetLastError();
  return present ? dacl : nullptr;
}

}  // namespace

// ---- access lists ----

DWORD CopyACL(PACL from, PACL to) {
  DWORD rc;
  const ACL_SIZE_INFORMATION s = size_of(from, rc);
  if (rc) return rc;
  for (DWORD i = 0; i < s.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(from, i, &ace)) return GetLastError();
    if (!AddAce(to, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize)) return GetLastError();
  }
  return ERROR_SUCCESS;
}

DWORD AddAccessDeniedACEToACL(PACL* acl, DWORD mask, LPCWSTR principal) {
  return add_ace_to_acl(acl, mask, principal, false);
}

DWORD AddAccessAllowedACEToACL(PACL* acl, DWORD mask, LPCWSTR principal) {
  return add_ace_to_acl(acl, mask, principal, true);
}

namespace {

// Calls edit(index, ace, edited) for each ACE of the principal that passes
// the type filter, last to first (so an edit may delete the ACE); edit sets
// `edited` when it took the ACE and returns an error code.  0 when an ACE was
// edited, 2 when none, or the first error.
template <class Edit>
DWORD edit_principal_aces(PACL acl, LPCWSTR principal, DWORD type, Edit edit) {
  PSID sid = nullptr;
  if (DWORD rc = GetPrincipalSID(principal, &sid)) return rc;
  Owned sidOwner(sid);
  DWORD rc;
  const ACL_SIZE_INFORMATION s = size_of(acl, rc);
  if (rc) return rc;
  bool found = false;
  for (DWORD i = s.AceCount; i-- > 0;) {
    void* p = nullptr;
    if (!GetAce(acl, i, &p)) return GetLastError();
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    if (!passes(ace->Header.AceType, type) || !EqualSid(&ace->SidStart, sid)) continue;
    bool edited = false;
    if ((rc = edit(i, ace, edited))) return rc;
    found = found || edited;
  }
  return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

DWORD UpdatePrincipalInACL(PACL acl, LPCWSTR principal, DWORD rights, BOOL remove, DWORD type) {
  const bool legacy = IsLegacySecurityModel();
  return edit_principal_aces(acl, principal, type, [&](DWORD i, ACCESS_ALLOWED_ACE* ace, bool& edited) -> DWORD {
    edited = true;
    DWORD mask = ace->Mask;
    if (!remove) {
      mask |= rights;
    } else if (mask & kLowRights) {
      // Execute alone stands for every COM right: spell them out first.
      if (!legacy && (mask & COM_RIGHTS_EXECUTE) && !(mask & kComRights)) mask |= kComRights;
      mask &= ~rights;
      if (mask & kComRights) {
        mask |= COM_RIGHTS_EXECUTE;
      } else {
        // Left with execute alone, the entry would grant every right again.
        if (!legacy) mask &= ~COM_RIGHTS_EXECUTE;
        if (!(mask & kLowRights)) return DeleteAce(acl, i) ? ERROR_SUCCESS : GetLastError();
      }
    }
    // An entry without low rights loses nothing by a removal and gains nothing.
    ace->Mask = mask;
    return ERROR_SUCCESS;
  });
}

DWORD RemovePrincipalFromACL(PACL acl, LPCWSTR principal, DWORD type) {
  return edit_principal_aces(acl, principal, type, [&](DWORD i, ACCESS_ALLOWED_ACE* ace, bool& edited) -> DWORD {
    if (!(ace->Mask & kLowRights)) return ERROR_SUCCESS;
    edited = true;
    return DeleteAce(acl, i) ? ERROR_SUCCESS : GetLastError();
  });
}

DWORD ListACL(PACL acl, DWORD kind) {
  ACL_SIZE_INFORMATION s{};
  if (!acl || !GetAclInformation(acl, &s, sizeof s, AclSizeInformation)) {
    print(u"Could not get AclSizeInformation");
    return acl ? GetLastError() : ERROR_INVALID_ACL;
  }
  ACL_REVISION_INFORMATION r{};
  if (!GetAclInformation(acl, &r, sizeof r, AclRevisionInformation)) {
    print(u"Could not get AclRevisionInformation");
    return GetLastError();
  }
  for (DWORD i = 0; i < s.AceCount; ++i) {
    void* p = nullptr;
    if (!GetAce(acl, i, &p)) return GetLastError();
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    const BYTE t = ace->Header.AceType;
    if (t != ACCESS_ALLOWED_ACE_TYPE && t != ACCESS_DENIED_ACE_TYPE) continue;
    WCHAR name[256] = {}, domain[256] = {};
    DWORD nameSize = 255, domainSize = 255;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, &ace->SidStart, name, &nameSize, domain, &domainSize, &use)) {
      // No account for it: show the SID itself.
      const std::u16string text = platform::sid_to_string(&ace->SidStart);
      const std::size_t n = std::min<std::size_t>(text.size(), 255);
      std::memcpy(name, text.data(), n * sizeof(WCHAR));
      name[n] = 0;
      domain[0] = 0;
    }
    DisplayAccess(ace->Mask, kind, t == ACCESS_ALLOWED_ACE_TYPE ? u"permitted" : u"denied", name, domain);
  }
  return ERROR_SUCCESS;
}

void DisplayAccess(DWORD mask, DWORD kind, LPCWSTR word, LPCWSTR name, LPCWSTR domain) {
  const bool legacy = IsLegacySecurityModel();
  if (!legacy) {
    HKEY policy = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ, &policy) == ERROR_SUCCESS) {
      DWORD size = 0;
      if (RegQueryValueExW(policy, u"MachineAccessRestriction", nullptr, nullptr, nullptr, &size) !=
          ERROR_FILE_NOT_FOUND)
        print(u"WARNING: Machine-wide Access Group Policy may override these settings! \n");
      if (RegQueryValueExW(policy, u"MachineLaunchRestriction", nullptr, nullptr, nullptr, &size) !=
          ERROR_FILE_NOT_FOUND)
        print(u"WARNING: Machine-wide Launch/Activate Group Policy may override these settings! \n");
      RegCloseKey(policy);
    }
  }
  auto where = [](bool local, bool remote) -> const char16_t* {
    return local && remote ? u"Remote and Local" : local ? u"Local" : remote ? u"Remote" : nullptr;
  };
  const bool x = mask & COM_RIGHTS_EXECUTE, el = mask & COM_RIGHTS_EXECUTE_LOCAL,
             er = mask & COM_RIGHTS_EXECUTE_REMOTE, al = mask & COM_RIGHTS_ACTIVATE_LOCAL,
             ar = mask & COM_RIGHTS_ACTIVATE_REMOTE;
  if (is_access_kind(kind)) {
    if (legacy) {
      if (x) print(u"Access %s to %s\\%s.\n", word, domain, name);
      return;
    }
    if (const char16_t* w = where(el || (x && !er), er || (x && !el)))
      print(u"%s access %s to %s\\%s.\n", w, word, domain, name);
  } else if (is_launch_kind(kind)) {
    if (legacy) {
      if (x) print(u"Launch %s to %s\\%s.\n", word, domain, name);
      return;
    }
    if (const char16_t* w = where(el || (x && !er && !al && !ar), er || (x && !el && !al && !ar)))
      print(u"%s launch %s to %s\\%s.\n", w, word, domain, name);
    if (const char16_t* w = where(al || (x && !el && !er && !ar), ar || (x && !el && !er && !al)))
      print(u"%s activation %s to %s\\%s.\n", w, word, domain, name);
  }
}

// ---- security descriptors ----

DWORD CreateNewSD(SECURITY_DESCRIPTOR** sd) {
  if (!sd) return ERROR_BAD_ARGUMENTS;
  *sd = nullptr;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const DWORD sidLen = static_cast<DWORD>(admins.size());
  const DWORD total = sizeof(SECURITY_DESCRIPTOR) + 2 * sidLen + sizeof(ACL);
  BYTE* block = static_cast<BYTE*>(std::calloc(1, total));
  if (!block) return ERROR_OUTOFMEMORY;
  auto* d = reinterpret_cast<SECURITY_DESCRIPTOR*>(block);
  BYTE* owner = block + sizeof(SECURITY_DESCRIPTOR);
  BYTE* group = owner + sidLen;
  auto* dacl = reinterpret_cast<PACL>(group + sidLen);
  std::memcpy(owner, admins.data(), sidLen);
  std::memcpy(group, admins.data(), sidLen);
  if (!InitializeSecurityDescriptor(d, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(dacl, sizeof(ACL), ACL_REVISION) ||
      !SetSecurityDescriptorOwner(d, owner, FALSE) || !SetSecurityDescriptorGroup(d, group, FALSE) ||
      !SetSecurityDescriptorDacl(d, TRUE, dacl, FALSE)) {
    const DWORD rc = GetLastError();
    std::free(block);
    return rc;
  }
  *sd = d;
  return ERROR_SUCCESS;
}

DWORD CanonicalizeSD(PSECURITY_DESCRIPTOR sd) {
  if (IsLegacySecurityModel()) return ERROR_SUCCESS;
  DWORD rc;
  PACL dacl = dacl_of(sd, rc);
  if (rc) return rc;
  if (!dacl) return ERROR_SUCCESS;
  const ACL_SIZE_INFORMATION s = size_of(dacl, rc);
  if (rc) return rc;
  const BYTE* end = reinterpret_cast<const BYTE*>(dacl) + dacl->AclSize;
  for (DWORD i = 0; i < s.AceCount; ++i) {
    void* p = nullptr;
    if (!GetAce(dacl, i, &p)) return GetLastError();
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    if (ace->Header.AceSize < 8 || reinterpret_cast<const BYTE*>(ace) + ace->Header.AceSize > end)
      return ERROR_INVALID_PARAMETER;
    if (!(ace->Mask & COM_RIGHTS_EXECUTE))
      ace->Mask &= ~kComRights;
    else if (!(ace->Mask & kComRights))
      ace->Mask |= kComRights;
  }
  return ERROR_SUCCESS;
}

namespace {

// Appends the default ACEs, freeing the ACLs made on the way (never the
// caller's own).
DWORD add_defaults(PACL* acl, const std::vector<platform::DcomDefaultEntry>& aces) {
  PACL original = *acl;
  for (const platform::DcomDefaultEntry& a : aces) {
    PACL before = *acl;
    if (DWORD rc = AddAccessAllowedACEToACL(acl, a.rights, a.principal)) return rc;
    if (before != original) std::free(before);
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD SetLegacyAclDefaults(PACL* acl, DWORD kind) {
  std::vector<platform::DcomDefaultEntry> aces;
  if (!platform::dcom_default_entries(kind, true, aces)) {
    print(u"WARNING: SetLegacyAclDefaults- Invalid security descriptor type.\n");
    return ERROR_BAD_ARGUMENTS;
  }
  return add_defaults(acl, aces);
}

DWORD SetAclDefaults(PACL* acl, DWORD kind) {
  if (IsLegacySecurityModel()) return SetLegacyAclDefaults(acl, kind);
  std::vector<platform::DcomDefaultEntry> aces;
  if (!platform::dcom_default_entries(kind, false, aces)) {
    print(u"WARNING: SetAclDefaults- Invalid security descriptor type.\n");
    return ERROR_BAD_ARGUMENTS;
  }
  return add_defaults(acl, aces);
}

DWORD MakeSDAbsolute(PSECURITY_DESCRIPTOR selfRelative, PSECURITY_DESCRIPTOR* absolute) {
  if (!absolute) return ERROR_BAD_ARGUMENTS;
  *absolute = nullptr;
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr, sacl = nullptr;
  BOOL defaulted = FALSE, daclPresent = FALSE, saclPresent = FALSE, ownerDefaulted = FALSE, groupDefaulted = FALSE;
  if (!GetSecurityDescriptorOwner(selfRelative, &owner, &ownerDefaulted) ||
      !GetSecurityDescriptorGroup(selfRelative, &group, &groupDefaulted) ||
      !GetSecurityDescriptorDacl(selfRelative, &daclPresent, &dacl, &defaulted) ||
      !GetSecurityDescriptorSacl(selfRelative, &saclPresent, &sacl, &defaulted))
    return GetLastError();
  auto* abs = static_cast<SECURITY_DESCRIPTOR*>(std::malloc(sizeof(SECURITY_DESCRIPTOR)));
  if (!abs) return ERROR_OUTOFMEMORY;
  if (!InitializeSecurityDescriptor(abs, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(abs, owner, ownerDefaulted) ||
      !SetSecurityDescriptorGroup(abs, group, groupDefaulted) ||
      !SetSecurityDescriptorDacl(abs, daclPresent, dacl, FALSE) ||
      !SetSecurityDescriptorSacl(abs, saclPresent, sacl, FALSE)) {
    const DWORD rc = GetLastError();
    std::free(abs);
    return rc;
  }
  *absolute = abs;
  return ERROR_SUCCESS;
}

DWORD SetNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, SECURITY_DESCRIPTOR* sd) {
  if (!sd) return ERROR_BAD_ARGUMENTS;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision)) return GetLastError();
  // Only the self-relative form can be stored: pointers mean nothing on disk.
  if (!(control & SE_SELF_RELATIVE)) return write_descriptor(root, key, value, sd);
  const DWORD length = GetSecurityDescriptorLength(sd);
  if (!length) return ERROR_INVALID_SECURITY_DESCR;
  HKEY k = nullptr;
  WCHAR noClass[] = u"";
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExW(root, key, 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  rc = RegSetValueExW(k, value, 0, REG_BINARY, reinterpret_cast<const BYTE*>(sd), length);
  RegCloseKey(k);
  return static_cast<DWORD>(rc);
}

DWORD GetNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, SECURITY_DESCRIPTOR** sd, BOOL* isNew) {
  if (!sd) return ERROR_BAD_ARGUMENTS;
  *sd = nullptr;
  if (isNew) *isNew = FALSE;
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, &k);
  // Reading needs no more: a caller that may not write still reads.
  if (rc == static_cast<LONG>(ERROR_ACCESS_DENIED)) rc = RegOpenKeyExW(root, key, 0, KEY_READ, &k);
  if (rc != ERROR_SUCCESS && rc != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return static_cast<DWORD>(rc);
  Owned data;
  DWORD size = 0;
  if (rc == ERROR_SUCCESS) {
    rc = RegQueryValueExW(k, value, nullptr, nullptr, nullptr, &size);
    while (rc == ERROR_SUCCESS || rc == static_cast<LONG>(ERROR_MORE_DATA) ||
           rc == static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER)) {
      data.reset(std::malloc(size ? size : 1));
      if (!data.p) {
        rc = ERROR_OUTOFMEMORY;
        break;
      }
      DWORD got = size;
      rc = RegQueryValueExW(k, value, nullptr, nullptr, static_cast<BYTE*>(data.p), &got);
      if (rc == ERROR_SUCCESS) {
        size = got;
        break;
      }
      size = got;  // the value grew in between: read again
    }
    RegCloseKey(k);
  }
  if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
    if (!isNew) return ERROR_FILE_NOT_FOUND;
    if (DWORD made = CreateNewSD(sd)) return made;
    *isNew = TRUE;
    return ERROR_SUCCESS;
  }
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  // Stored bytes are untrusted: every offset, size and count must hold.
  if (!IsValidRelativeSecurityDescriptor(data.p, size, 0)) return ERROR_INVALID_SECURITY_DESCR;
  *sd = static_cast<SECURITY_DESCRIPTOR*>(data.p);
  data.p = nullptr;
  return ERROR_SUCCESS;
}

DWORD ListNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, DWORD kind) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  if (DWORD rc = GetNamedValueSD(root, key, value, &sd, nullptr)) {
    print(u"<Using Default Permissions>\n");
    return rc;
  }
  Owned sdOwner(sd);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return GetLastError();
  if (!present) {
    print(u"<Access is denied to everyone>\n");
    return ERROR_SUCCESS;
  }
  ListACL(dacl, kind);
  return ERROR_SUCCESS;
}

DWORD AddPrincipalToNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, LPCWSTR principal, BOOL permit,
                                 DWORD rights, DWORD kind) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  BOOL isNew = FALSE;
  if (DWORD rc = GetNamedValueSD(root, key, value, &sd, &isNew)) return rc;
  Owned sdOwner(sd);
  DWORD rc;
  PACL dacl = dacl_of(sd, rc);
  if (rc) return rc;
  Owned made;  // the newest ACL made here
  if (isNew) {
    PACL before = dacl;
    if ((rc = SetAclDefaults(&dacl, kind))) return rc;
    if (dacl != before) made.reset(dacl);
  }
  PACL before = dacl;
  rc = permit ? AddAccessAllowedACEToACL(&dacl, rights, principal) : AddAccessDeniedACEToACL(&dacl, rights, principal);
  if (rc) return rc;
  if (dacl != before) made.reset(dacl);
  return store_dacl(root, key, value, sd, isNew, dacl, true);
}

DWORD UpdatePrincipalInNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, LPCWSTR principal, DWORD rights,
                                    BOOL remove, DWORD type) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  DWORD rc = GetNamedValueSD(root, key, value, &sd, nullptr);
  if (rc == ERROR_FILE_NOT_FOUND && remove) return ERROR_SUCCESS;
  if (rc) return rc;
  Owned sdOwner(sd);
  PACL dacl = dacl_of(sd, rc);
  if (rc) return rc;
  if (!dacl) return ERROR_SUCCESS;  // nothing to update
  rc = UpdatePrincipalInACL(dacl, principal, rights, remove, type);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc) return rc;
  return store_dacl(root, key, value, sd, false, dacl, true);
}

DWORD RemovePrincipalFromNamedValueSD(HKEY root, LPCWSTR key, LPCWSTR value, LPCWSTR principal, DWORD type) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  DWORD rc = GetNamedValueSD(root, key, value, &sd, nullptr);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc) return rc;
  Owned sdOwner(sd);
  PACL dacl = dacl_of(sd, rc);
  if (rc) return rc;
  if (!dacl) return ERROR_SUCCESS;
  rc = RemovePrincipalFromACL(dacl, principal, type);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc) return rc;
  return store_dacl(root, key, value, sd, false, dacl, false);
}

// ---- front ends ----

namespace {

using Place = platform::DcomListPlace;
const Place kMachineAccess = platform::dcom_machine_list(SDTYPE_MACHINE_ACCESS);
const Place kMachineLaunch = platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH);
const Place kDefaultAccess = platform::dcom_machine_list(SDTYPE_DEFAULT_ACCESS);
const Place kDefaultLaunch = platform::dcom_machine_list(SDTYPE_DEFAULT_LAUNCH);
Place appid(LPCWSTR appId, DWORD kind) { return platform::dcom_appid_list(appId, kind); }

DWORD list(const Place& p) { return ListNamedValueSD(p.root, p.key.c_str(), p.value, p.kind); }

DWORD change(const Place& p, LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  if (!principal) return ERROR_BAD_ARGUMENTS;
  const LPCWSTR key = p.key.c_str();
  if (!set) return RemovePrincipalFromNamedValueSD(p.root, key, p.value, principal, ACE_FILTER_ANY);
  if (DWORD rc = RemovePrincipalFromNamedValueSD(p.root, key, p.value, principal,
                                                 permit ? ACE_FILTER_ALLOWED : ACE_FILTER_DENIED))
    return rc;
  if (DWORD rc = UpdatePrincipalInNamedValueSD(p.root, key, p.value, principal, rights, TRUE,
                                               permit ? ACE_FILTER_DENIED : ACE_FILTER_ALLOWED))
    return rc;
  return AddPrincipalToNamedValueSD(p.root, key, p.value, principal, permit, rights, p.kind);
}

}  // namespace

DWORD ListMachineAccessACL() { return list(kMachineAccess); }
DWORD ListMachineLaunchACL() { return list(kMachineLaunch); }
DWORD ListDefaultAccessACL() { return list(kDefaultAccess); }
DWORD ListDefaultLaunchACL() { return list(kDefaultLaunch); }
DWORD ListAppIDAccessACL(LPCWSTR appId) {
  return appId ? list(appid(appId, SDTYPE_APPLICATION_ACCESS)) : ERROR_BAD_ARGUMENTS;
}
DWORD ListAppIDLaunchACL(LPCWSTR appId) {
  return appId ? list(appid(appId, SDTYPE_APPLICATION_LAUNCH)) : ERROR_BAD_ARGUMENTS;
}

DWORD ChangeMachineAccessACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  return change(kMachineAccess, principal, set, permit, rights);
}
DWORD ChangeMachineLaunchAndActivateACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  return change(kMachineLaunch, principal, set, permit, rights);
}
DWORD ChangeDefaultAccessACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  return change(kDefaultAccess, principal, set, permit, rights);
}
DWORD ChangeDefaultLaunchAndActivateACL(LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  return change(kDefaultLaunch, principal, set, permit, rights);
}
DWORD ChangeAppIDAccessACL(LPCWSTR appId, LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  if (!appId) return ERROR_BAD_ARGUMENTS;
  return change(appid(appId, SDTYPE_APPLICATION_ACCESS), principal, set, permit, rights);
}
DWORD ChangeAppIDLaunchAndActivateACL(LPCWSTR appId, LPCWSTR principal, BOOL set, BOOL permit, DWORD rights) {
  if (!appId) return ERROR_BAD_ARGUMENTS;
  return change(appid(appId, SDTYPE_APPLICATION_LAUNCH), principal, set, permit, rights);
}
