// The ACL editor's logic without windows: the principals of a DACL with what
// each is allowed and denied of the object's named rights, edited and given
// back to the object in canonical order (denials, then grants, then the
// inherited entries as they were).
#include <algorithm>
#include <cstring>

#include "platform/aclui.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace platform {
namespace {

// The self-relative bytes an object handed out (LocalFree'd afterwards).
struct LocalDescriptor {
  PSECURITY_DESCRIPTOR p = nullptr;
  // Releases the descriptor on every way out of Load, including the early error returns. That is
  // why Load copies the SIDs instead of keeping pointers into it.
  ~LocalDescriptor() {
    if (p) LocalFree(p);
  }
};

// The length comes from the SID itself, so it must have been validated first; Load checks the
// whole descriptor before calling this.
SidBytes sid_bytes(const void* sid) {
  const auto* b = static_cast<const BYTE*>(sid);
  return SidBytes(b, b + GetLengthSid(const_cast<void*>(sid)));
}

}  // namespace

SecurityEditorModel::SecurityEditorModel(ISecurityInformation* info) : info_(info) {}
SecurityEditorModel::~SecurityEditorModel() = default;

// Gives DOMAIN\name, or the bare name when there is no domain. A SID that cannot be resolved, such
// as that of a deleted account, appears as its string form.
std::u16string SecurityEditorModel::accountName(const void* sid) {
  if (auto a = lookup_account_sid(sid)) return a->domain.empty() ? a->name : a->domain + u"\\" + a->name;
  return sid_to_string(sid);
}

// Reads everything afresh from the object, so a successful call discards unsaved edits. A failure
// part way can leave some members already replaced.
HRESULT SecurityEditorModel::Load() {
  if (!info_) return E_POINTER;
  SI_OBJECT_INFO object{};
  HRESULT hr = info_->GetObjectInformation(&object);
  if (FAILED(hr)) return hr;
  objectFlags_ = object.dwFlags;
  objectName_ = object.pszObjectName ? object.pszObjectName : u"";

  PSI_ACCESS access = nullptr;
  ULONG count = 0, defaultAccess = 0;
  hr = info_->GetAccessRights(nullptr, SI_EDIT_PERMS, &access, &count, &defaultAccess);
  if (FAILED(hr)) return hr;
  rights_.clear();
  for (ULONG i = 0; i < count && access; ++i)
    if (access[i].dwFlags & SI_ACCESS_GENERAL)
      rights_.push_back({access[i].mask, access[i].pszName ? access[i].pszName : u""});

  inheritTypes_.clear();
  if (isContainer()) {
    PSI_INHERIT_TYPE types = nullptr;
    ULONG typeCount = 0;
    // Inherit types are optional: if the object offers none, the list stays empty and loading goes
    // on.
    if (SUCCEEDED(info_->GetInheritTypes(&types, &typeCount)))
      for (ULONG i = 0; i < typeCount && types; ++i)
        inheritTypes_.push_back({BYTE(types[i].dwFlags), types[i].pszName ? types[i].pszName : u""});
  }

  LocalDescriptor sd;
  hr = info_->GetSecurity(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &sd.p, FALSE);
  if (FAILED(hr)) return hr;
  if (!sd.p || !IsValidSecurityDescriptor(sd.p)) return E_FAIL;
  PSID owner = nullptr, group = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorOwner(sd.p, &owner, &defaulted) || !GetSecurityDescriptorGroup(sd.p, &group, &defaulted) ||
      !GetSecurityDescriptorDacl(sd.p, &present, &dacl, &defaulted))
    return E_FAIL;
  owner_ = owner ? sid_bytes(owner) : SidBytes();
  group_ = group ? sid_bytes(group) : SidBytes();
  principals_.clear();
  inherited_.clear();
  for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return E_FAIL;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    const BYTE type = ace->Header.AceType;
    // Both accepted types share the layout of ACCESS_ALLOWED_ACE. Until this test passes, only the
    // common header may be read through the cast.
    if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) continue;
    ACCESS_MASK mask = ace->Mask;
    UCHAR flags = ace->Header.AceFlags;
    // Works on copies. The mapped mask can be compared with the object's named rights, while
    // ace->Mask is kept so that an unedited line is written back with its original bits, generic
    // ones included.
    info_->MapGeneric(nullptr, &flags, &mask);
    const SidBytes sid = sid_bytes(&ace->SidStart);
    // Inherited entries are kept raw and in order, apart from the editable lines, and Apply
    // appends them unchanged.
    if (ace->Header.AceFlags & INHERITED_ACE) {
      inherited_.push_back({type, ace->Header.AceFlags, ace->Mask, sid});
      continue;
    }
    // Entries of one principal that apply elsewhere stay lines of their own.
    const BYTE aceFlags = ace->Header.AceFlags;
    auto it = std::find_if(principals_.begin(), principals_.end(),
                           [&](const Principal& p) { return p.sid == sid && p.aceFlags == aceFlags; });
    if (it == principals_.end()) {
      principals_.push_back({sid, accountName(sid.data()), 0, 0, aceFlags, 0, 0, false});
      // The iterator is taken again because push_back may have moved the vector. Later entries
      // with the same SID and flags are merged into this line: allow masks 0x1 and 0x2 become 0x3.
      it = principals_.end() - 1;
    }
    const bool allow = type == ACCESS_ALLOWED_ACE_TYPE;
    (allow ? it->allowed : it->denied) |= mask;
    (allow ? it->storedAllowed : it->storedDenied) |= ace->Mask;
  }
  ownerChanged_ = modified_ = false;
  return S_OK;
}

bool SecurityEditorModel::valid(std::size_t principal, std::size_t right) const {
  return principal < principals_.size() && right < rights_.size();
}

// A right counts only when all its bits are there: for a mask of 0x3, an allowed value of 0x1
// gives false. A right with mask 0 is never shown as allowed.
bool SecurityEditorModel::allowed(std::size_t principal, std::size_t right) const {
  if (!valid(principal, right)) return false;
  const ACCESS_MASK m = rights_[right].mask;
  return m && (principals_[principal].allowed & m) == m;
}

bool SecurityEditorModel::denied(std::size_t principal, std::size_t right) const {
  if (!valid(principal, right)) return false;
  const ACCESS_MASK m = rights_[right].mask;
  return m && (principals_[principal].denied & m) == m;
}

void SecurityEditorModel::setAllowed(std::size_t principal, std::size_t right, bool on) {
  setRight(principal, right, on, false);
}

void SecurityEditorModel::setDenied(std::size_t principal, std::size_t right, bool on) {
  setRight(principal, right, on, true);
}

// Shared by setAllowed and setDenied. Turning a right on removes its bits from the opposite side,
// so the two do not contradict each other, but turning it off leaves the opposite side alone.
// Rights may overlap: clearing 0x1 from 0x3 also makes a right that needs 0x3 read as off.
void SecurityEditorModel::setRight(std::size_t principal, std::size_t right, bool on, bool deny) {
  if (!valid(principal, right)) return;
  Principal& p = principals_[principal];
  const ACCESS_MASK m = rights_[right].mask;
  ACCESS_MASK& set = deny ? p.denied : p.allowed;
  ACCESS_MASK& other = deny ? p.allowed : p.denied;
  if (on) {
    set |= m;
    other &= ~m;
  } else {
    set &= ~m;
  }
  // From now on Apply writes the mapped masks of this line and not the stored ones.
  p.edited = modified_ = true;
}

int SecurityEditorModel::inheritType(std::size_t principal) const {
  if (principal >= principals_.size()) return -1;
  // Only the inheritance bits are compared; other flag bits do not prevent a match. The result is
  // -1 when no offered type fits.
  const BYTE flags = principals_[principal].aceFlags & VALID_INHERIT_FLAGS;
  for (std::size_t i = 0; i < inheritTypes_.size(); ++i)
    if (inheritTypes_[i].flags == flags) return int(i);
  return -1;
}

// Returns the index where the line ends up, which the caller must use from then on, since a merge
// removes a line. An invalid index or type changes nothing.
std::size_t SecurityEditorModel::setInheritType(std::size_t principal, std::size_t type) {
  if (principal >= principals_.size() || type >= inheritTypes_.size()) return principal;
  Principal& p = principals_[principal];
  p.aceFlags = inheritTypes_[type].flags;
  p.edited = modified_ = true;
  for (std::size_t other = 0; other < principals_.size(); ++other) {
    Principal& o = principals_[other];
    if (other == principal || o.sid != p.sid || o.aceFlags != p.aceFlags) continue;
    // The same principal and inheritance: one line, a denial winning.
    o.denied |= p.denied;
    // Denied bits are joined first and then taken out of the grants: with 0x3 allowed and 0x1
    // denied, 0x2 stays allowed.
    o.allowed = (o.allowed | p.allowed) & ~o.denied;
    o.edited = true;
    principals_.erase(principals_.begin() + std::ptrdiff_t(principal));
    return other < principal ? other : other - 1;
  }
  return principal;
}

std::u16string SecurityEditorModel::lineName(std::size_t principal) const {
  if (principal >= principals_.size()) return {};
  const Principal& p = principals_[principal];
  // The inheritance is added to the name only when the same SID has several lines that would
  // otherwise look alike.
  const bool several = std::count_if(principals_.begin(), principals_.end(),
                                     [&](const Principal& o) { return o.sid == p.sid; }) > 1;
  if (!several) return p.name;
  const int type = inheritType(principal);
  return p.name + u" (" +
         (type >= 0 ? inheritTypes_[std::size_t(type)].name : wformat(u"flags 0x%02X", unsigned(p.aceFlags))) + u")";
}

std::vector<AccountInfo> SecurityEditorModel::candidates() const {
  std::vector<AccountInfo> out;
  for (AccountInfo& a : enumerate_accounts())
    if (std::none_of(principals_.begin(), principals_.end(), [&](const Principal& p) { return p.sid == a.sid; }))
      out.push_back(std::move(a));
  return out;
}

// Refuses a SID that already has a line, whatever its inheritance. The new line starts with empty
// masks, so Apply writes no entry for it until a right is set.
bool SecurityEditorModel::addPrincipal(const AccountInfo& account, std::size_t* index) {
  if (!IsValidSid(const_cast<BYTE*>(account.sid.data()))) return false;
  for (const Principal& p : principals_)
    if (p.sid == account.sid) return false;
  // New entries of a container pass on to what it holds, as the first
  // inherit type offered says.
  const BYTE flags = inheritTypes_.empty() ? 0 : inheritTypes_.front().flags;
  principals_.push_back({account.sid, accountName(account.sid.data()), 0, 0, flags, 0, 0, true});
  if (index) *index = principals_.size() - 1;
  modified_ = true;
  return true;
}

// Indices above the removed line drop by one, so callers must refresh any they hold.
void SecurityEditorModel::removePrincipal(std::size_t principal) {
  if (principal >= principals_.size()) return;
  principals_.erase(principals_.begin() + std::ptrdiff_t(principal));
  modified_ = true;
}

std::u16string SecurityEditorModel::ownerName() const {
  return owner_.empty() ? std::u16string() : accountName(owner_.data());
}

void SecurityEditorModel::setOwner(const SidBytes& owner) {
  // Choosing the current owner again is not a change, so it does not cause an owner write in
  // Apply.
  if (owner == owner_ || !IsValidSid(const_cast<BYTE*>(owner.data()))) return;
  owner_ = owner;
  ownerChanged_ = modified_ = true;
}

HRESULT SecurityEditorModel::Apply() {
  if (!info_) return E_POINTER;
  std::vector<AceSpec> aces;
  // The type forms the outer loop so that the denials of all lines come before the first grant. A
  // line with both masks set yields two entries.
  for (BYTE type : {ACCESS_DENIED_ACE_TYPE, ACCESS_ALLOWED_ACE_TYPE})
    for (const Principal& p : principals_) {
      const bool deny = type == ACCESS_DENIED_ACE_TYPE;
      // An untouched line keeps what it was stored with.
      const ACCESS_MASK mask = p.edited ? (deny ? p.denied : p.allowed) : (deny ? p.storedDenied : p.storedAllowed);
      // An empty mask yields no entry. The inherited mark is removed because these entries belong
      // to the object itself.
      if (mask) aces.push_back({type, BYTE(p.aceFlags & ~INHERITED_ACE), mask, p.sid});
    }
  aces.insert(aces.end(), inherited_.begin(), inherited_.end());
  // A descriptor without owner or group cannot be built: the object's own
  // parts stand in for them and are only written back when changed.
  const SidBytes fallback = well_known_sid(WinBuiltinAdministratorsSid);
  std::vector<BYTE> sd = make_relative_descriptor(owner_.empty() ? fallback : owner_,
                                                  group_.empty() ? fallback : group_, aces);
  if (sd.empty()) return E_FAIL;
  SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
  if (ownerChanged_ && editsOwner()) parts |= OWNER_SECURITY_INFORMATION;
  const HRESULT hr = info_->SetSecurity(parts, sd.data());
  // After a failed write the change marks stay, so the edits are still pending and Apply can be
  // called again.
  if (SUCCEEDED(hr)) ownerChanged_ = modified_ = false;
  return hr;
}

}  // namespace platform
