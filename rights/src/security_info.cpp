// The object's private descriptor and the ACL editor's view of the object.
#include "vguard/security_info.h"

#include <cstring>

#include "platform/token.h"
#include "platform/winerror.h"

// ---- CVCSecurityDescriptor ----

CVCSecurityDescriptor::CVCSecurityDescriptor(PSECURITY_DESCRIPTOR creator, const GENERIC_MAPPING& mapping,
                                             HANDLE token)
    : mapping_(mapping) {
  // There is no parent descriptor, so the result comes from creator, with the token's defaults for
  // what creator lacks; TRUE marks the object as a container. A failed call leaves m_pSD null, the
  // state that valid() reports and that bytes(), get() and set() test first.
  if (!CreatePrivateObjectSecurityEx(nullptr, creator, &m_pSD, nullptr, TRUE,
                                     SEF_DACL_AUTO_INHERIT | SEF_SACL_AUTO_INHERIT, token, &mapping_))
    m_pSD = nullptr;
}

CVCSecurityDescriptor::~CVCSecurityDescriptor() {
  if (!m_bOwn || !m_pSD) return;
  // The block must go back to the allocator it came from: LocalFree for a LocalAlloc block,
  // DestroyPrivateObjectSecurity for one made by the private object calls.
  if (m_bLocalAlloc)
    LocalFree(m_pSD);
  else
    DestroyPrivateObjectSecurity(&m_pSD);
}

bool CVCSecurityDescriptor::valid() const {
  std::lock_guard lock(mutex_);
  return m_pSD != nullptr;
}

bool CVCSecurityDescriptor::edited() const {
  std::lock_guard lock(mutex_);
  return edited_;
}

// Returns a copy, so callers can alter or store it without the lock. A private object descriptor
// is self-relative, one block holding its SIDs and lists, so copying its length takes everything.
// Empty when there is no descriptor.
std::vector<BYTE> CVCSecurityDescriptor::bytes() const {
  std::lock_guard lock(mutex_);
  if (!m_pSD) return {};
  const auto* p = static_cast<const BYTE*>(m_pSD);
  return std::vector<BYTE>(p, p + GetSecurityDescriptorLength(m_pSD));
}

HRESULT CVCSecurityDescriptor::get(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR* out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::lock_guard lock(mutex_);
  if (!m_pSD) return E_FAIL;
  DWORD needed = 0;
  // This call is expected to fail for lack of room; it only reports the size. A size still zero
  // means it failed for another reason.
  GetPrivateObjectSecurity(m_pSD, info, nullptr, 0, &needed);
  if (!needed) return E_FAIL;
  // The ACL editor releases what GetSecurity hands it with LocalFree, so the block must come from
  // LocalAlloc.
  PSECURITY_DESCRIPTOR block = LocalAlloc(LPTR, needed);
  if (!block) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
  if (!GetPrivateObjectSecurity(m_pSD, info, block, needed, &needed)) {
    LocalFree(block);
    return E_FAIL;
  }
  *out = block;
  return S_OK;
}

HRESULT CVCSecurityDescriptor::set(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification, HANDLE token) {
  if (!modification) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (!m_pSD) return E_FAIL;
  // The call may put a new block in place of the old one, hence the address of m_pSD and the lock
  // held throughout. Only the parts named in info change.
  if (!SetPrivateObjectSecurityEx(info, modification, &m_pSD, SEF_DACL_AUTO_INHERIT | SEF_SACL_AUTO_INHERIT,
                                  &mapping_, token))
    return E_FAIL;
  edited_ = true;
  return S_OK;
}

// ---- CoSecurityInformation ----

namespace {

const SI_INHERIT_TYPE kInheritTypes[] = {
    {&GUID_NULL, CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE, u"Item and children"},
    {&GUID_NULL, 0, u"Iem only"},
    {&GUID_NULL, CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, u"Children only"},
};

}  // namespace

CoSecurityInformation::CoSecurityInformation(const GENERIC_MAPPING& mapping, const SI_ACCESS* access, ULONG count,
                                             CComBSTR objectName, std::shared_ptr<CVCSecurityDescriptor> descriptor)
    : name_(std::move(objectName)), descriptor_(std::move(descriptor)), mapping_(mapping) {
  // The editor asks with the token of whoever runs it: the thread's when it
  // impersonates, else the process's.
  if (!OpenThreadToken(nullptr, TOKEN_QUERY, TRUE, &token_)) {
    token_ = nullptr;
    // ERROR_NO_TOKEN means the thread is not impersonating. After another error token_ stays null,
    // so the process's identity does not stand in for a client's.
    if (GetLastError() == ERROR_NO_TOKEN) OpenProcessToken(nullptr, TOKEN_QUERY, &token_);
  }
  // access_ keeps pointers into the strings of names_, so every name is in place before the first
  // pointer is taken; growing names_ later could move them.
  names_.reserve(count);
  for (ULONG i = 0; i < count && access; ++i) names_.emplace_back(access[i].pszName ? access[i].pszName : u"");
  for (ULONG i = 0; i < count && access; ++i)
    access_.push_back({&GUID_NULL, access[i].mask, names_[i].c_str(), access[i].dwFlags});
}

CoSecurityInformation::~CoSecurityInformation() {
  if (token_) CloseTokenHandle(token_);
}

HRESULT CoSecurityInformation::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISecurityInformation) {
    *ppv = static_cast<ISecurityInformation*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CoSecurityInformation::AddRef() { return ++refs_; }

ULONG CoSecurityInformation::Release() {
  // The count is kept in a local because refs_ is gone once the object is deleted.
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT CoSecurityInformation::GetObjectInformation(PSI_OBJECT_INFO info) {
  if (!info) return E_POINTER;
  std::memset(info, 0, sizeof *info);
  info->dwFlags = SI_EDIT_OWNER | SI_CONTAINER;
  // The name is lent, not copied: it lives as long as this object.
  info->pszObjectName = name_.m_str;
  return S_OK;
}

HRESULT CoSecurityInformation::GetSecurity(SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR* sd, BOOL) {
  if (!sd) return E_POINTER;
  *sd = nullptr;
  return descriptor_ ? descriptor_->get(requested, sd) : E_FAIL;
}

HRESULT CoSecurityInformation::SetSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd) {
  if (!sd) return E_POINTER;
  // The edit lands in the descriptor shared with CCheckRights, but accessCheck() follows it only
  // after cache(), and the registry only after saveSDtoRegistry().
  return descriptor_ && SUCCEEDED(descriptor_->set(info, sd, token_)) ? S_OK : E_FAIL;
}

HRESULT CoSecurityInformation::GetAccessRights(const GUID*, DWORD, PSI_ACCESS* access, ULONG* count,
                                               ULONG* defaultAccess) {
  if (!access || !count || !defaultAccess) return E_POINTER;
  *access = access_.empty() ? nullptr : access_.data();
  *count = ULONG(access_.size());
  *defaultAccess = 0;
  return S_OK;
}

HRESULT CoSecurityInformation::MapGeneric(const GUID*, UCHAR*, ACCESS_MASK* mask) {
  if (!mask) return E_POINTER;
  MapGenericMask(mask, &mapping_);
  return S_OK;
}

HRESULT CoSecurityInformation::GetInheritTypes(PSI_INHERIT_TYPE* types, ULONG* count) {
  if (!types || !count) return E_POINTER;
  *types = const_cast<PSI_INHERIT_TYPE>(kInheritTypes);
  *count = ULONG(std::size(kInheritTypes));
  return S_OK;
}

HRESULT CoSecurityInformation::PropertySheetPageCallback(HWND, UINT, SI_PAGE_TYPE) { return S_OK; }
