#pragma once
// The rights manager: whether the COM client calling a server holds one of
// up to 16 named permissions of an object registered under
// HKEY_LOCAL_MACHINE "SOFTWARE\" + path:
//   "permissions"  REG_BINARY, 4096 bytes: a UTF-16 multistring of the
//                  permission names, each enciphered (enENDE, as hex text),
//                  ended by an empty item; zero filler after it
//   "descr"        REG_BINARY: a self-relative security descriptor whose DACL
//                  grants permission i as the specific right 1 << i
//
// The check runs the full access check of the caller's token against the
// descriptor: the caller's groups count, and so do deny entries.  An object
// with no stored descriptor lets every caller pass; a stored one that cannot
// be read, a failed impersonation or an unreadable token refuses.
//
// editSD and EditPageSD show the ACL editor: they live in the library
// vguard_editor (rights/editor/), which brings the window toolkit; the rest
// of vguard needs none.
#include <memory>
#include <shared_mutex>
#include <map>
#include <mutex>
#include <vector>

#include "platform/aclui.h"
#include "platform/bstr.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/wintypes.h"
#include "vcore/vlmatrix.h"
#include "vcore/vlvector.h"
#include "vguard/export.h"

class CVCSecurityDescriptor;

// Sizes of the stored name list.
inline constexpr DWORD kVGuardMaxPermissions = 16;
inline constexpr DWORD kVGuardNameListBytes = 4096;

class VGUARD_API CCheckRights {
 public:
  // Takes ownership of the token (the client's that created the object).
  explicit CCheckRights(HANDLE token);
  // Copies everything but the token, which moves to the copy; both then
  // share the descriptor.
  CCheckRights(CCheckRights& other);
  CCheckRights& operator=(CCheckRights& other);
  ~CCheckRights();

  VLVector<CComBSTR> getPermissionNames();
  // The registry path below "SOFTWARE\": the non-empty parts joined with one
  // separator each.
  void setRegInfo(CComBSTR a, CComBSTR b, CComBSTR c, CComBSTR d);
  void setRegInfo(CComBSTR path);

  LONG createGenericMapping();
  // E_INVALIDARG for more than 16 names.
  LONG createAccessList(VLVector<CComBSTR>& names);
  LONG destroyAccessList();
  LONG destroySD();
  // Loads the names and the descriptor and rebuilds the cache.
  LONG createSDfromRegistry();
  // Takes the descriptor as it is now as the one checks run against.
  LONG cache();
  // S_OK or E_ACCESSDENIED for the calling COM client; E_INVALIDARG for a
  // right of 16 or more.
  LONG accessCheck(DWORD right);
  LONG createSD();

  // The ACL editor (vguard_editor): a modal dialog; S_OK when the user
  // confirmed and the descriptor in memory was changed, E_FAIL otherwise.
  LONG editSD(HWND parent, CComBSTR objectName);
  // A page for the caller's own sheet; it owns what it edits and stays valid
  // after this object is gone.  Null without descriptor or access list.
  HPROPSHEETPAGE EditPageSD(CComBSTR objectName);
  // What editSD and EditPageSD show: the editor's view of this object (its
  // own copies of the names and mapping, the descriptor shared), for an
  // editor of the caller's own.  E_FAIL without descriptor or access list.
  HRESULT createSecurityInformation(CComBSTR objectName, ISecurityInformation** out);
  // Writes the descriptor in memory to "descr".
  LONG saveSDtoRegistry();

  // Plain multistring of up to 4096 bytes into `out`; 0 or E_FAIL.
  static LONG readData(HKEY root, LPCWSTR path, LPCWSTR value, VLVector<CComBSTR>& out);
  // The same, deciphering each item (one that does not decipher becomes an
  // empty name); more than 16 items or a list without its end is E_FAIL.
  static LONG readEncrData(HKEY root, LPCWSTR path, LPCWSTR value, VLVector<CComBSTR>& out);
  // Enciphers and stores the names in an existing key.  E_INVALIDARG for
  // more than 16 names or an empty one or one the ANSI code page cannot
  // hold, E_FAIL when they do not fit 4096 bytes or the key cannot be
  // written; nothing is stored then.
  static LONG writeData(HKEY root, LPCWSTR path, LPCWSTR value, VLVector<CComBSTR>& names);

 private:
  enum class Stored { Nothing, Loaded, Unreadable };

  static LONG multistring2array(const WCHAR* text, std::size_t chars, VLVector<CComBSTR>& out);
  static LONG array2multistring(WCHAR* out, std::size_t chars, VLVector<CComBSTR>& in);
  LONG loadDescriptorData(HKEY root, LPCWSTR path);
  void copyFrom(CCheckRights& other);
  void buildAccessListLocked();
  LONG cacheLocked();
  LONG destroySDLocked();
  std::u16string keyPath() const;

  mutable std::shared_mutex mutex_;
  DWORD rights_[20];
  GENERIC_MAPPING mapping_{};
  std::unique_ptr<SI_ACCESS[]> accessList_;
  DWORD accessCount_ = 0;
  VLVector<CComBSTR> names_;
  std::shared_ptr<CVCSecurityDescriptor> descriptor_;
  HANDLE token_ = nullptr;
  VLMatrix<int> matrix_;
  std::map<CComBSTR, DWORD> index_;
  bool accessListMade_ = false;
  bool mappingMade_ = false;
  CComBSTR path_;
  CComBSTR valueName_;
  HKEY root_;
  // What the checks run against: the descriptor's bytes at the last cache(),
  // and whether the object has a stored descriptor at all.
  std::vector<BYTE> checked_;
  Stored stored_ = Stored::Nothing;
};

// One object's rights for a whole process.  Not copyable: it owns its
// CCheckRights.
class VGUARD_API CVCRightMan {
 public:
  CVCRightMan();
  ~CVCRightMan();
  CVCRightMan(const CVCRightMan&) = delete;
  CVCRightMan& operator=(const CVCRightMan&) = delete;

  // Inside an incoming COM call: loads the object at HKEY_LOCAL_MACHINE
  // "SOFTWARE\first\second\third\fourth\RegLibs" with the caller's token.
  // 1 when the object exists (made now or before), 0 when the caller could
  // not be impersonated or its token not opened.
  int Create(LPCWSTR first, LPCWSTR second, LPCWSTR third, LPCWSTR fourth);
  // E_ACCESSDENIED before a successful Create, else the object's check.
  LONG checkAccess(int right);
  // The rights object (null before Create), for editing and saving.
  CCheckRights* rights() { return rights_.get(); }

 private:
  std::mutex mutex_;
  std::unique_ptr<CCheckRights> rights_;
};

VGUARD_API CVCRightMan& getVCRightMan();
VGUARD_API LONG checkAccess(int right);
