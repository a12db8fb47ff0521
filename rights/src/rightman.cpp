// The rights manager: one object's permission names and security descriptor
// from the registry, and the check of the calling COM client against them.
#include "vguard/rightman.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/com/security.h"
#include "platform/text.h"
#include "platform/token.h"
#include "platform/winerror.h"
#include "vcore/dcom_perm.h"
#include "vcore/regman.h"
#include "vguard/security_info.h"
#include "vguard/string_cipher.h"

namespace {

// Entries 0-15: the specific rights of the permissions; 16 read, 17 write,
// 18 execute, 19 all (before the mapping is derived).
constexpr DWORD kRightsAtConstruction[20] = {
    0x1,    0x2,    0x4,    0x8,    0x10,    0x20,    0x40,    0x80,    0x100,   0x200,
    0x400,  0x800,  0x1000, 0x2000, 0x4000,  0x8000,  0x20000, 0x20000, 0x20000, 0xF0000};
constexpr std::size_t kRead = 16, kWrite = 17, kExecute = 18, kAll = 19;

constexpr const char16_t* kPermissionsValue = u"permissions";
constexpr const char16_t* kDescriptorValue = u"descr";

// Ends the impersonation of the calling thread on every way out.
struct RevertOnExit {
  ~RevertOnExit() { CoRevertToSelf(); }
};

// The checked copy of a descriptor: every entry applies to the object
// itself, by its own specific bits.  The object has no children, so an entry
// the editor applies to "Children only" (inherit-only) would otherwise be
// shown and saved but never count; the cache takes every allow entry whatever
// its flags and tests the entry's own mask bits, and the check does the same.
// Generic bits stay only on inherit-only entries (the object's descriptor maps
// them on every other entry) and describe what children would get: they
// grant nothing here.
void ApplyEveryEntryToTheObject(std::vector<BYTE>& descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || !dacl) return;
  for (DWORD a = 0; a < dacl->AceCount; ++a) {
    void* raw = nullptr;
    if (!GetAce(dacl, a, &raw)) continue;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    ace->Header.AceFlags &= BYTE(~INHERIT_ONLY_ACE);
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE || ace->Header.AceType == ACCESS_DENIED_ACE_TYPE)
      ace->Mask &= ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  }
}

// Closes a token handle on every way out.
struct TokenGuard {
  HANDLE h = nullptr;
  ~TokenGuard() {
    if (h) CloseTokenHandle(h);
  }
};

std::u16string software(std::u16string_view path) { return u"SOFTWARE\\" + std::u16string(path); }

// Whether the key holds the value at all (readable or not).
bool value_exists(HKEY root, const std::u16string& key, LPCWSTR value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  const LONG rc = RegQueryValueExW(k, value, nullptr, nullptr, nullptr, &size);
  RegCloseKey(k);
  return rc != LONG(ERROR_FILE_NOT_FOUND);
}

CComBSTR from_ascii(const std::string& s) { return CComBSTR(std::u16string(s.begin(), s.end())); }

}  // namespace

// ---- CCheckRights: construction and copies ----

CCheckRights::CCheckRights(HANDLE token) : token_(token), valueName_(kDescriptorValue), root_(HKEY_LOCAL_MACHINE) {
  std::memcpy(rights_, kRightsAtConstruction, sizeof rights_);
}

CCheckRights::CCheckRights(CCheckRights& other) : root_(HKEY_LOCAL_MACHINE) { copyFrom(other); }

CCheckRights& CCheckRights::operator=(CCheckRights& other) {
  if (this != &other) {
    std::unique_lock lock(mutex_);
    destroySDLocked();
    if (token_) CloseTokenHandle(token_);
    token_ = nullptr;
    lock.unlock();
    copyFrom(other);
  }
  return *this;
}

void CCheckRights::copyFrom(CCheckRights& other) {
  std::scoped_lock lock(mutex_, other.mutex_);
  std::memcpy(rights_, other.rights_, sizeof rights_);
  mapping_ = other.mapping_;
  names_ = other.names_;
  descriptor_ = other.descriptor_;
  matrix_ = other.matrix_;
  index_ = other.index_;
  mappingMade_ = other.mappingMade_;
  path_ = other.path_;
  valueName_ = other.valueName_;
  root_ = other.root_;
  checked_ = other.checked_;
  stored_ = other.stored_;
  token_ = std::exchange(other.token_, nullptr);
  // The copy's access list is its own, over its own names.
  accessList_.reset();
  accessCount_ = 0;
  accessListMade_ = false;
  if (other.accessListMade_) buildAccessListLocked();
}

void CCheckRights::buildAccessListLocked() {
  accessList_ = std::make_unique<SI_ACCESS[]>(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i)
    accessList_[i] = {&GUID_NULL, rights_[i], names_[i].m_str ? names_[i].m_str : u"",
                      SI_ACCESS_GENERAL | SI_ACCESS_SPECIFIC};
  accessCount_ = DWORD(names_.size());
  accessListMade_ = true;
}

CCheckRights::~CCheckRights() {
  destroySD();
  if (token_) CloseTokenHandle(token_);
}

// ---- names, path, mapping, access list ----

VLVector<CComBSTR> CCheckRights::getPermissionNames() {
  std::shared_lock lock(mutex_);
  return names_;
}

void CCheckRights::setRegInfo(CComBSTR a, CComBSTR b, CComBSTR c, CComBSTR d) {
  CComBSTR path;
  for (const CComBSTR* part : {std::addressof(a), std::addressof(b), std::addressof(c), std::addressof(d)}) {
    if (part->Length() == 0) continue;
    if (path.Length()) path += u"\\";
    path += *part;
  }
  setRegInfo(path);
}

void CCheckRights::setRegInfo(CComBSTR path) {
  std::unique_lock lock(mutex_);
  path_ = std::move(path);
}

std::u16string CCheckRights::keyPath() const { return software(path_.view()); }

LONG CCheckRights::createGenericMapping() {
  std::unique_lock lock(mutex_);
  std::memcpy(rights_, kRightsAtConstruction, sizeof rights_);
  DWORD write = rights_[kWrite];
  for (std::size_t i = 0; i < kVGuardMaxPermissions; ++i) write |= rights_[i];
  rights_[kWrite] = write;
  rights_[kAll] = rights_[kExecute] | write | rights_[kRead] | rights_[kAll];
  mapping_ = {rights_[kRead], rights_[kWrite], rights_[kExecute], rights_[kAll]};
  mappingMade_ = true;
  return 0;
}

LONG CCheckRights::createAccessList(VLVector<CComBSTR>& names) {
  if (names.size() > kVGuardMaxPermissions) return E_INVALIDARG;
  std::unique_lock lock(mutex_);
  names_ = names;
  buildAccessListLocked();
  return 0;
}

LONG CCheckRights::destroyAccessList() {
  std::unique_lock lock(mutex_);
  accessList_.reset();
  accessCount_ = 0;
  accessListMade_ = false;
  return 0;
}

LONG CCheckRights::destroySDLocked() {
  descriptor_.reset();
  accessList_.reset();
  accessCount_ = 0;
  accessListMade_ = false;
  return 0;
}

LONG CCheckRights::destroySD() {
  CoRevertToSelf();
  std::unique_lock lock(mutex_);
  return destroySDLocked();
}

LONG CCheckRights::createSD() { return E_NOTIMPL; }

// ---- loading ----

LONG CCheckRights::loadDescriptorData(HKEY root, LPCWSTR path) {
  VLVector<CComBSTR> names;
  if (readEncrData(root, path, kPermissionsValue, names) != 0) return E_FAIL;
  return createAccessList(names) == 0 ? 0 : E_FAIL;
}

LONG CCheckRights::createSDfromRegistry() {
  destroySD();
  createGenericMapping();
  CComBSTR path;
  HKEY root;
  {
    std::shared_lock lock(mutex_);
    path = path_;
    root = root_;
  }
  if (path.Length() == 0) return E_FAIL;
  const std::u16string key = software(path.view());
  // A stored descriptor is always checked against: when anything it needs
  // cannot be read, every caller is refused until a reload succeeds.
  const bool descriptorStored = value_exists(root, key, kDescriptorValue);
  auto refuse_all = [this, descriptorStored] {
    std::unique_lock lock(mutex_);
    stored_ = descriptorStored ? Stored::Unreadable : Stored::Nothing;
    checked_.clear();
    matrix_.Resize(0, 0, 0);
    index_.clear();
    return E_FAIL;
  };
  if (loadDescriptorData(root, path.m_str) != 0) return refuse_all();

  std::unique_lock lock(mutex_);
  if (!accessListMade_ || !mappingMade_) {
    lock.unlock();
    return refuse_all();
  }
  SECURITY_DESCRIPTOR* read = nullptr;
  BOOL made = FALSE;
  if (GetNamedValueSD(root, key.c_str(), kDescriptorValue, &read, &made) != 0) {
    lock.unlock();
    return refuse_all();
  }
  descriptor_ = std::make_shared<CVCSecurityDescriptor>(read, mapping_, token_);
  std::free(read);
  stored_ = made ? Stored::Nothing : Stored::Loaded;
  if (!descriptor_->valid() && !made) stored_ = Stored::Unreadable;
  return cacheLocked();
}

// ---- the cache and the check ----

LONG CCheckRights::cache() {
  std::unique_lock lock(mutex_);
  return cacheLocked();
}

LONG CCheckRights::cacheLocked() {
  if (!descriptor_ || !descriptor_->valid()) return E_FAIL;
  std::vector<BYTE> bytes = descriptor_->bytes();
  matrix_.Resize(0, 0, 0);
  index_.clear();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(bytes.data(), &present, &dacl, &defaulted)) return E_FAIL;
  // Who each allow entry names and which rights it grants, for the rights
  // as the editor shows them; the checks use the descriptor itself.
  for (DWORD i = 0; present && dacl && i < kVGuardMaxPermissions; ++i) {
    DWORD mask = rights_[i];
    MapGenericMask(&mask, &mapping_);
    for (DWORD a = 0; a < dacl->AceCount; ++a) {
      void* raw = nullptr;
      if (!GetAce(dacl, a, &raw)) return E_FAIL;
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !IsValidSid(&ace->SidStart)) continue;
      LPWSTR text = nullptr;
      if (!ConvertSidToStringSidW(&ace->SidStart, &text)) continue;
      const CComBSTR sid(text);
      LocalFree(text);
      auto [it, added] = index_.emplace(sid, matrix_.GetRows());
      if (added) matrix_.Resize(matrix_.GetRows() + 1, kVGuardMaxPermissions, 0);
      if (ace->Mask & mask) *matrix_.At(it->second, i) = 1;
    }
  }
  ApplyEveryEntryToTheObject(bytes);
  checked_ = std::move(bytes);
  // Edits of a fresh descriptor make it the one the checks use.
  if (stored_ == Stored::Nothing && descriptor_->edited()) stored_ = Stored::Loaded;
  return S_OK;
}

LONG CCheckRights::accessCheck(DWORD right) {
  if (right >= kVGuardMaxPermissions) return E_INVALIDARG;
  std::shared_lock lock(mutex_);
  if (stored_ == Stored::Nothing) return S_OK;  // nothing stored: every caller passes
  if (stored_ == Stored::Unreadable || checked_.empty()) return E_ACCESSDENIED;
  RevertOnExit revert;
  if (FAILED(CoImpersonateClient())) return E_ACCESSDENIED;
  TokenGuard token;
  if (!OpenThreadToken(nullptr, TOKEN_QUERY, TRUE, &token.h)) return E_ACCESSDENIED;
  PRIVILEGE_SET privileges{};
  DWORD privilegesLength = sizeof privileges, granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(checked_.data(), token.h, rights_[right], &mapping_, &privileges, &privilegesLength, &granted,
                   &status))
    return E_ACCESSDENIED;
  return status ? S_OK : E_ACCESSDENIED;
}

// ---- the editor's view ----

HRESULT CCheckRights::createSecurityInformation(CComBSTR objectName, ISecurityInformation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_lock lock(mutex_);
  if (!descriptor_ || !descriptor_->valid() || !accessListMade_) return E_FAIL;
  *out = new CoSecurityInformation(mapping_, accessList_.get(), accessCount_, std::move(objectName), descriptor_);
  (*out)->AddRef();
  return S_OK;
}

// ---- the registry ----

LONG CCheckRights::saveSDtoRegistry() {
  std::shared_lock lock(mutex_);
  if (!descriptor_ || path_.Length() == 0) return E_FAIL;
  std::vector<BYTE> bytes = descriptor_->bytes();
  if (bytes.empty()) return E_FAIL;
  return SetNamedValueSD(root_, keyPath().c_str(), kDescriptorValue,
                         reinterpret_cast<SECURITY_DESCRIPTOR*>(bytes.data())) == 0
             ? S_OK
             : E_FAIL;
}

LONG CCheckRights::multistring2array(const WCHAR* text, std::size_t chars, VLVector<CComBSTR>& out) {
  if (!text) return E_FAIL;
  VLVector<CComBSTR> items;
  for (std::size_t i = 0; i < chars;) {
    const std::size_t start = i;
    while (i < chars && text[i]) ++i;
    if (i == chars) return E_FAIL;  // an item runs past the buffer
    if (i == start) {               // the empty item ends the list
      out.insert(out.end(), items.begin(), items.end());
      return 0;
    }
    items.emplace_back(std::u16string_view(text + start, i - start));
    ++i;
  }
  return E_FAIL;  // no end of list within the buffer
}

LONG CCheckRights::array2multistring(WCHAR* out, std::size_t chars, VLVector<CComBSTR>& in) {
  if (!out) return E_FAIL;
  std::size_t pos = 0;
  for (const CComBSTR& item : in) {
    const std::size_t len = item.Length();
    if (pos + len + 2 > chars) return E_FAIL;  // the item, its end and the list's end must fit
    std::memcpy(out + pos, item.m_str, len * sizeof(WCHAR));
    pos += len;
    out[pos++] = 0;
  }
  if (pos + 1 > chars) return E_FAIL;
  out[pos] = 0;
  return 0;
}

LONG CCheckRights::readData(HKEY root, LPCWSTR path, LPCWSTR value, VLVector<CComBSTR>& out) {
  std::vector<WCHAR> buffer(kVGuardNameListBytes / sizeof(WCHAR), 0);
  DWORD size = kVGuardNameListBytes;
  if (GetSysParameter(root, path, value, buffer.data(), size) != 0) return E_FAIL;
  return multistring2array(buffer.data(), size / sizeof(WCHAR), out) == 0 ? 0 : E_FAIL;
}

LONG CCheckRights::readEncrData(HKEY root, LPCWSTR path, LPCWSTR value, VLVector<CComBSTR>& out) {
  VLVector<CComBSTR> items;
  if (readData(root, path, value, items) != 0 || items.size() > kVGuardMaxPermissions) return E_FAIL;
  for (const CComBSTR& item : items) {
    const std::string plain = deENDE(platform::utf16_to_ansi(item.view()).c_str());
    out.emplace_back(std::u16string_view(platform::ansi_to_utf16(plain)));
  }
  return 0;
}

LONG CCheckRights::writeData(HKEY root, LPCWSTR path, LPCWSTR value, VLVector<CComBSTR>& names) {
  if (names.size() > kVGuardMaxPermissions) return E_INVALIDARG;
  VLVector<CComBSTR> items;
  for (const CComBSTR& name : names) {
    // An empty name would end the list early, and a name the ANSI code page
    // cannot hold would come back changed.
    const std::u16string_view text = name.view();
    const std::string ansi = platform::utf16_to_ansi(text);
    if (text.empty() || text.find(u'\0') != std::u16string_view::npos || platform::ansi_to_utf16(ansi) != text)
      return E_INVALIDARG;
    const std::string hex = enENDE(ansi.c_str());
    if (hex.empty()) return E_FAIL;
    items.push_back(from_ascii(hex));
  }
  std::vector<WCHAR> buffer(kVGuardNameListBytes / sizeof(WCHAR), 0);
  if (array2multistring(buffer.data(), buffer.size(), items) != 0) return E_FAIL;
  HKEY k = nullptr;
  const std::u16string key = software(path ? path : u"");
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return E_FAIL;
  const LONG rc = RegSetValueExW(k, value, 0, REG_BINARY, reinterpret_cast<const BYTE*>(buffer.data()),
                                 kVGuardNameListBytes);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? 0 : E_FAIL;
}

// ---- CVCRightMan ----

CVCRightMan::CVCRightMan() = default;
CVCRightMan::~CVCRightMan() = default;

int CVCRightMan::Create(LPCWSTR first, LPCWSTR second, LPCWSTR third, LPCWSTR fourth) {
  std::lock_guard lock(mutex_);
  if (rights_) return 1;
  HANDLE token = nullptr;
  {
    RevertOnExit revert;
    if (FAILED(CoImpersonateClient())) return 0;
    if (!OpenThreadToken(nullptr, TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY, TRUE, &token)) return 0;
  }
  auto rights = std::make_unique<CCheckRights>(token);
  CComBSTR last(fourth && *fourth ? fourth : u"");
  if (last.Length()) last += u"\\";
  last += u"RegLibs";
  rights->setRegInfo(CComBSTR(first ? first : u""), CComBSTR(second ? second : u""), CComBSTR(third ? third : u""),
                     last);
  if (rights->createSDfromRegistry() != S_OK) rights->destroySD();
  rights_ = std::move(rights);
  return 1;
}

LONG CVCRightMan::checkAccess(int right) {
  CCheckRights* rights = nullptr;
  {
    std::lock_guard lock(mutex_);
    rights = rights_.get();
  }
  if (!rights) return E_ACCESSDENIED;
  if (right < 0) return E_INVALIDARG;
  return rights->accessCheck(DWORD(right));
}

namespace {
// The process-wide instance, built when the library loads.
CVCRightMan g_rightMan;
}  // namespace

CVCRightMan& getVCRightMan() { return g_rightMan; }

LONG checkAccess(int right) { return getVCRightMan().checkAccess(right); }
