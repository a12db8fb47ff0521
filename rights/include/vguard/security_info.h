#pragma once
// An object's private security descriptor (CVCSecurityDescriptor) and what
// the ACL editor talks to (CoSecurityInformation, an ISecurityInformation).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/aclui.h"
#include "platform/bstr.h"
#include "platform/security.h"
#include "vguard/export.h"

// A private object descriptor made from the one read from the registry, with
// the object's generic mapping and the creating client's token.  Reached by
// the checking threads and the editor at once: each use takes its lock.
class VGUARD_API CVCSecurityDescriptor {
 public:
  CVCSecurityDescriptor(PSECURITY_DESCRIPTOR creator, const GENERIC_MAPPING& mapping, HANDLE token);
  virtual ~CVCSecurityDescriptor();
  CVCSecurityDescriptor(const CVCSecurityDescriptor&) = delete;
  CVCSecurityDescriptor& operator=(const CVCSecurityDescriptor&) = delete;

  bool valid() const;
  // The self-relative bytes (empty without a descriptor).
  std::vector<BYTE> bytes() const;
  // The parts asked for, in a LocalAlloc block the caller frees.
  HRESULT get(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR* out) const;
  // Replaces the parts named by `info` with those of `modification`.
  HRESULT set(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification, HANDLE token);
  // The descriptor changed since it was made from the stored one.
  bool edited() const;
  const GENERIC_MAPPING& mapping() const { return mapping_; }

 private:
  mutable std::mutex mutex_;
  PSECURITY_DESCRIPTOR m_pSD = nullptr;
  bool m_bOwn = true;
  bool m_bLocalAlloc = false;
  GENERIC_MAPPING mapping_;
  DWORD m_dwUnknown = 1;
  bool edited_ = false;
};

// What the editor edits: the object's name and rights (its own copies) and
// the descriptor, which it shares with the rights object, so edits reach it
// in place and the editor stays sound when the rights object goes first.
class VGUARD_API CoSecurityInformation final : public ISecurityInformation {
 public:
  CoSecurityInformation(const GENERIC_MAPPING& mapping, const SI_ACCESS* access, ULONG count, CComBSTR objectName,
                        std::shared_ptr<CVCSecurityDescriptor> descriptor);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetObjectInformation(PSI_OBJECT_INFO info) override;
  HRESULT GetSecurity(SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR* sd, BOOL fDefault) override;
  HRESULT SetSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd) override;
  HRESULT GetAccessRights(const GUID* objectType, DWORD flags, PSI_ACCESS* access, ULONG* count,
                          ULONG* defaultAccess) override;
  HRESULT MapGeneric(const GUID* objectType, UCHAR* aceFlags, ACCESS_MASK* mask) override;
  HRESULT GetInheritTypes(PSI_INHERIT_TYPE* types, ULONG* count) override;
  HRESULT PropertySheetPageCallback(HWND hwnd, UINT msg, SI_PAGE_TYPE page) override;

 private:
  virtual ~CoSecurityInformation();

  std::atomic<ULONG> refs_{0};
  CComBSTR name_;
  std::shared_ptr<CVCSecurityDescriptor> descriptor_;
  HANDLE token_ = nullptr;
  GENERIC_MAPPING mapping_;
  std::vector<std::u16string> names_;
  std::vector<SI_ACCESS> access_;
};
