#pragma once
// The ACL editor: an object hands the editor an ISecurityInformation, the
// editor asks it for the object's name, its named access rights and its
// security descriptor, lets the user grant or deny each right to accounts
// and groups of this machine, and gives the edited parts back through
// SetSecurity.
//
// SecurityEditorModel is the editor's logic without windows.  EditSecurity
// and CreateSecurityPage, its dialog and its property page, come with the
// separate library vaclui (platform/aclui/), which brings the window toolkit;
// a window handle (HWND) there is a wxWindow*.
#include <memory>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/com/unknown.h"
#include "platform/export.h"
#include "platform/security.h"
#include "platform/wintypes.h"

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
// A property page not yet placed in a sheet (see platform/aclui/aclui_wx.h).
struct _PSP;
using HPROPSHEETPAGE = _PSP*;

// SI_OBJECT_INFO flags.
constexpr DWORD SI_EDIT_PERMS = 0x00000000;
constexpr DWORD SI_EDIT_OWNER = 0x00000001;
constexpr DWORD SI_CONTAINER = 0x00000004;
// SI_ACCESS flags: where a right is shown.
constexpr DWORD SI_ACCESS_SPECIFIC = 0x00010000;  // in the advanced list
constexpr DWORD SI_ACCESS_GENERAL = 0x00020000;   // on the permissions page
constexpr DWORD SI_ACCESS_CONTAINER = 0x00040000;
constexpr DWORD SI_ACCESS_PROPERTY = 0x00080000;

struct SI_OBJECT_INFO {
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPWSTR pszServerName;
  LPWSTR pszObjectName;
  LPWSTR pszPageTitle;
  GUID guidObjectType;
};
using PSI_OBJECT_INFO = SI_OBJECT_INFO*;

struct SI_ACCESS {
  const GUID* pguid;
  ACCESS_MASK mask;
  LPCWSTR pszName;
  DWORD dwFlags;
};
using PSI_ACCESS = SI_ACCESS*;

struct SI_INHERIT_TYPE {
  const GUID* pguid;
  ULONG dwFlags;
  LPCWSTR pszName;
};
using PSI_INHERIT_TYPE = SI_INHERIT_TYPE*;

enum SI_PAGE_TYPE { SI_PAGE_PERM = 0, SI_PAGE_ADVPERM, SI_PAGE_AUDIT, SI_PAGE_OWNER };

inline constexpr IID IID_ISecurityInformation = vw::com::guid("{965FC360-16FF-11D0-91CB-00AA00BBB723}");

// What an object offers the editor.  Lists and texts handed out stay the
// object's; the descriptor of GetSecurity is the editor's (LocalFree).
struct ISecurityInformation : IUnknown {
  static constexpr IID iid = IID_ISecurityInformation;
  virtual HRESULT GetObjectInformation(PSI_OBJECT_INFO info) = 0;
  virtual HRESULT GetSecurity(SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR* sd, BOOL fDefault) = 0;
  virtual HRESULT SetSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd) = 0;
  virtual HRESULT GetAccessRights(const GUID* objectType, DWORD flags, PSI_ACCESS* access, ULONG* count,
                                  ULONG* defaultAccess) = 0;
  virtual HRESULT MapGeneric(const GUID* objectType, UCHAR* aceFlags, ACCESS_MASK* mask) = 0;
  virtual HRESULT GetInheritTypes(PSI_INHERIT_TYPE* types, ULONG* count) = 0;
  virtual HRESULT PropertySheetPageCallback(HWND hwnd, UINT msg, SI_PAGE_TYPE page) = 0;
};

namespace platform {

// The editor's state for one object: its principals with what each is
// allowed and denied, the rights shown, the owner.  Load reads it from the
// object; Apply gives the changed DACL (and owner) back through SetSecurity.
// Only explicit allow and deny entries are edited; inherited entries stay as
// they were, after the explicit ones.  A principal whose entries differ in
// where they apply (their inherit flags) has one line per kind of entry, and
// a line the user did not touch goes back with the masks it was stored with
// (generic rights included).
class PLATFORM_API SecurityEditorModel {
 public:
  struct Right {
    ACCESS_MASK mask;
    std::u16string name;
  };
  struct InheritType {
    BYTE flags;
    std::u16string name;
  };
  // One line of the editor: a principal's entries of one inheritance.
  struct Principal {
    SidBytes sid;
    std::u16string name;  // "DOMAIN\name", or the SID's text for an unknown account
    ACCESS_MASK allowed = 0, denied = 0;  // generic rights mapped, as shown
    BYTE aceFlags = 0;  // the inheritance of its entries
    ACCESS_MASK storedAllowed = 0, storedDenied = 0;  // the masks as stored
    bool edited = true;  // false while the line is as it was loaded
  };

  explicit SecurityEditorModel(ISecurityInformation* info);
  ~SecurityEditorModel();
  SecurityEditorModel(const SecurityEditorModel&) = delete;
  SecurityEditorModel& operator=(const SecurityEditorModel&) = delete;

  // Reads everything from the object; the object's error, or E_FAIL for a
  // descriptor that cannot be read.
  HRESULT Load();

  const std::u16string& objectName() const { return objectName_; }
  bool editsOwner() const { return (objectFlags_ & SI_EDIT_OWNER) != 0; }
  bool isContainer() const { return (objectFlags_ & SI_CONTAINER) != 0; }
  const std::vector<Right>& rights() const { return rights_; }
  const std::vector<InheritType>& inheritTypes() const { return inheritTypes_; }
  const std::vector<Principal>& principals() const { return principals_; }

  bool allowed(std::size_t principal, std::size_t right) const;
  bool denied(std::size_t principal, std::size_t right) const;
  // Allowing a right takes back its denial and the other way round.
  void setAllowed(std::size_t principal, std::size_t right, bool on);
  void setDenied(std::size_t principal, std::size_t right, bool on);
  // The inherit type whose flags the principal's entries carry, or -1.
  int inheritType(std::size_t principal) const;
  // Where the line's entries apply.  A line that comes to apply where
  // another line of the same principal does joins it; returns the index the
  // line has afterwards.
  std::size_t setInheritType(std::size_t principal, std::size_t type);
  // The line's text: the principal's name, followed by where its entries
  // apply when the principal has more than one line.
  std::u16string lineName(std::size_t principal) const;

  // The machine's accounts not yet listed.
  std::vector<AccountInfo> candidates() const;
  // Adds an account with nothing allowed or denied; false when it is listed
  // already.  Returns its index in `index`.
  bool addPrincipal(const AccountInfo& account, std::size_t* index = nullptr);
  void removePrincipal(std::size_t principal);

  const SidBytes& owner() const { return owner_; }
  std::u16string ownerName() const;
  void setOwner(const SidBytes& owner);

  bool modified() const { return modified_; }
  // The DACL (and the owner, when changed) back to the object.
  HRESULT Apply();

  // "DOMAIN\name" of a SID, or its "S-1-..." text.
  static std::u16string accountName(const void* sid);

 private:
  bool valid(std::size_t principal, std::size_t right) const;
  void setRight(std::size_t principal, std::size_t right, bool on, bool deny);

  CComPtr<ISecurityInformation> info_;
  DWORD objectFlags_ = 0;
  std::u16string objectName_;
  std::vector<Right> rights_;
  std::vector<InheritType> inheritTypes_;
  std::vector<Principal> principals_;
  std::vector<AceSpec> inherited_;
  SidBytes owner_, group_;
  bool ownerChanged_ = false;
  bool modified_ = false;
};

}  // namespace platform
