// The add and delete steps of the setup tool.
#include "acctsetup/setup.h"

#include <cstdlib>
#include <vector>

#include "platform/accounts.h"
#include "platform/dcom_security.h"
#include "platform/lsa.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/security.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/dcom_perm.h"
#include "vguard/string_cipher.h"

namespace acctsetup {

const char* const kBuiltInPasswordCipher =
    "4C3AC317E6DEF4621E30406579C88D3655A25E17160048C3854C9081F3C6D8C1"
    "E314E76D9B5EA34204750BBE52015924B370A654A806ACB4319935ABBEB5000B";

namespace {

// COM rights: execute, execute local, execute remote; then also activate
// local and activate remote.
constexpr DWORD kAccessRights = 7;
constexpr DWORD kLaunchRights = 31;
// What anonymous logon keeps machine-wide after a delete: execute and
// execute local.
constexpr DWORD kAnonymousRightsKept = 3;
constexpr DWORD kMaxPasswordChars = 128;
constexpr DWORD kAuthenticationLevel = 1;

// The name of the anonymous logon account, or empty when it has none.
std::u16string anonymous_logon_name() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  if (!CreateWellKnownSid(WinAnonymousSid, nullptr, sid, &sidSize)) return {};
  WCHAR name[1024], domain[1024];
  DWORD nameSize = 1024, domainSize = 1024;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return {};
  return name;
}

// Machine-wide access of the anonymous logon account.
void set_anonymous_access(DWORD rights) {
  const std::u16string anonymous = anonymous_logon_name();
  if (!anonymous.empty()) ChangeMachineAccessACL(anonymous.c_str(), TRUE, TRUE, rights);
}

void create_entry(const AccountEntry& e) {
  if (e.user) {
    std::u16string name = e.name, password = e.password, comment = e.comment;
    USER_INFO_1 info{name.data(), password.data(), 0, USER_PRIV_USER, nullptr, comment.data(),
                     UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD | UF_TRUSTED_FOR_DELEGATION, nullptr};
    NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
  } else {
    std::u16string name = e.name, comment = e.comment;
    LOCALGROUP_INFO_1 info{name.data(), comment.data()};
    NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
  }
}

// The name the access lists know the entry by: a group entry names the group
// even where a user has the same name (a user's own group, "daemon");
// well-known principals and names with a domain stand as they are.
std::u16string principal_of(const AccountEntry& e) {
  if (e.user || e.name.find(u'\\') != std::u16string::npos || platform::lookup_well_known_name(e.name)) return e.name;
  return platform::unix_group_principal(e.name);
}

// Grants (set) or revokes the entry's DCOM rights: machine-wide, and for the
// AppID when there is one.
void change_rights(const std::u16string& appId, const std::u16string& principal, BOOL set) {
  ChangeMachineAccessACL(principal.c_str(), set, TRUE, kAccessRights);
  ChangeMachineLaunchAndActivateACL(principal.c_str(), set, TRUE, kLaunchRights);
  if (appId.empty()) return;
  ChangeAppIDAccessACL(appId.c_str(), principal.c_str(), set, TRUE, kAccessRights);
  ChangeAppIDLaunchAndActivateACL(appId.c_str(), principal.c_str(), set, TRUE, kLaunchRights);
}

// The lists an entry's rights are in: machine-wide, and the AppID's when
// there is one.
std::vector<platform::DcomListPlace> lists_of(const std::u16string& appId) {
  std::vector<platform::DcomListPlace> lists{platform::dcom_machine_list(SDTYPE_MACHINE_ACCESS),
                                             platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH)};
  if (!appId.empty())
    for (DWORD kind : {SDTYPE_APPLICATION_ACCESS, SDTYPE_APPLICATION_LAUNCH})
      lists.push_back(platform::dcom_appid_list(appId, kind));
  return lists;
}

// A list not stored yet is in force with its default entries: it is written
// out as those entries first, so that taking a name off it takes effect.
void store_default_list(const platform::DcomListPlace& list) {
  SECURITY_DESCRIPTOR* sd = nullptr;
  BOOL isNew = FALSE;
  if (GetNamedValueSD(list.root, list.key.c_str(), list.value, &sd, &isNew) != ERROR_SUCCESS) return;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (isNew && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    const PACL empty = dacl;
    if (SetAclDefaults(&dacl, list.kind) == ERROR_SUCCESS && SetSecurityDescriptorDacl(sd, TRUE, dacl, FALSE))
      SetNamedValueSD(list.root, list.key.c_str(), list.value, sd);
    if (dacl != empty) std::free(dacl);
  }
  std::free(sd);
}

// Account rights are held by SID, and a Unix account's SID comes back with
// the next account given the same id: they go before the account does.
void remove_account_rights(const std::u16string& name) {
  const auto account = platform::lookup_account_name(name);
  LSA_HANDLE policy = nullptr;
  if (!account || LsaOpenPolicy(nullptr, nullptr, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy) != 0)
    return;
  platform::SidBytes sid = account->sid;
  LsaRemoveAccountRights(policy, sid.data(), TRUE, nullptr, 0);
  LsaClose(policy);
}

// Well-known principals and the system's own accounts and groups lose their
// DCOM rights on delete but are never removed themselves.
void delete_entry(const AccountEntry& e) {
  const std::u16string principal = principal_of(e);
  if (platform::is_system_account(principal)) return;
  remove_account_rights(principal);
  if (e.user)
    NetUserDel(nullptr, e.name.c_str());
  else
    NetLocalGroupDel(nullptr, e.name.c_str());
}

// The stored run-as password of the AppID ("SCM:" + AppID, the AppID cut to
// the 39 characters the password store keeps).
void remove_run_as_password(const std::u16string& appId) {
  std::u16string key = u"SCM:" + appId.substr(0, 39);
  const USHORT bytes = static_cast<USHORT>((key.size() + 1) * sizeof(WCHAR));
  LSA_UNICODE_STRING keyName{bytes, bytes, key.data()};
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, nullptr, POLICY_CREATE_SECRET, &policy) != 0) return;
  LsaStorePrivateData(policy, &keyName, nullptr);
  LsaClose(policy);
}

// The entries of the request in order, the built-in account last.  An entry
// whose password did not decipher would otherwise become a group of the same
// name: it is left out of the add steps.
std::vector<AccountEntry> entries_of(const SetupRequest& r, const AccountEntry& builtIn, bool adding) {
  std::vector<AccountEntry> entries;
  for (const AccountEntry& g : r.groups)
    if (!g.name.empty()) entries.push_back(g);
  if (r.builtInAccount && !(adding && builtIn.password.empty())) entries.push_back(builtIn);
  return entries;
}

void run_add(const SetupRequest& r, const AccountEntry& builtIn) {
  if (r.anonymous) set_anonymous_access(kAccessRights);
  const std::vector<AccountEntry> entries = entries_of(r, builtIn, true);
  for (const AccountEntry& e : entries) {
    if (!AccountsMayChange() || (e.user && e.password.size() > kMaxPasswordChars)) break;
    create_entry(e);
  }
  if (!r.appId.empty())
    for (const AccountEntry& e : entries) change_rights(r.appId, principal_of(e), TRUE);

  // The run-as identity belongs to an AppID: without one it is not touched.
  if (!r.serviceName.empty()) {
    ReconfigureService(r.serviceName, r.serviceDisplayName, r.serviceDescription, r.desktop);
  } else if (r.appId.empty()) {
    return;
  } else if (r.interactive) {
    SetRunAsIdentity(r.appId, u"Interactive User", false, false);
  } else if (r.builtInAccount && !builtIn.password.empty()) {
    SetRunAsIdentity(r.appId, builtIn.name, true, true);
    SetRunAsPassword(r.appId.c_str(), builtIn.name.c_str(), builtIn.password.c_str());
  }
}

void run_delete(const SetupRequest& r, const AccountEntry& builtIn) {
  if (r.anonymous) set_anonymous_access(kAnonymousRightsKept);
  const std::vector<AccountEntry> entries = entries_of(r, builtIn, false);
  if (!entries.empty())
    for (const platform::DcomListPlace& list : lists_of(r.appId)) store_default_list(list);
  for (const AccountEntry& e : entries) change_rights(r.appId, principal_of(e), FALSE);
  if (AccountsMayChange())
    for (const AccountEntry& e : entries) delete_entry(e);
  if (r.appId.empty()) return;
  if (r.interactive) {
    RemoveRunAsIdentity(r.appId, false);
  } else if (r.builtInAccount) {
    RemoveRunAsIdentity(r.appId, true);
    remove_run_as_password(r.appId);
  }
}

std::u16string app_key(const std::u16string& appId) { return u"AppID\\" + appId; }

}  // namespace

std::vector<std::string> RequestProblems(const SetupRequest& r, const AccountEntry& builtIn) {
  std::vector<std::string> problems;
  if (!r.add && !r.del) return problems;
  for (const AccountEntry& e : entries_of(r, builtIn, r.add)) {
    const std::string name = "\"" + platform::utf16_to_utf8(e.name) + "\"";
    const char* kind = e.user ? "account" : "group";
    // A name that exists already (a well-known principal such as "ANONYMOUS
    // LOGON", or a system account) is granted its rights, not created.
    if (r.add && !platform::account_name_is_valid(e.name) && !platform::lookup_account_name(principal_of(e)))
      problems.push_back(name + " cannot be the name of a local " + kind +
                         ": at most 32 characters, no blanks or ':' ',' '/' '\\', not starting with '-'");
  }
  return problems;
}

bool AccountsMayChange() {
  return platform::machine_root() == platform::kDefaultMachineRoot || !platform::account_prefix_root().empty();
}

AccountEntry BuiltInAccountEntry(const char* cipherText) {
  return {kBuiltInAccountName, kBuiltInAccountComment, platform::ansi_to_utf16(deENDE(cipherText)), true};
}

void RunSetup(const SetupRequest& request, const AccountEntry& builtIn) {
  if (request.add)
    run_add(request, builtIn);
  else if (request.del)
    run_delete(request, builtIn);
}

bool SetRunAsIdentity(const std::u16string& appId, const std::u16string& account, bool withComputerName,
                      bool withAuthenticationLevel) {
  HKEY key = nullptr;
  const std::u16string path = app_key(appId);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The account lookups know this machine by the name they give its accounts.
  const std::u16string runAs =
      withComputerName ? platform::wformat(u"%s\\%s", platform::computer_account_domain().c_str(), account.c_str())
                       : account;
  const bool written = RegSetValueExW(key, u"RunAs", 0, REG_SZ, reinterpret_cast<const BYTE*>(runAs.data()),
                                      static_cast<DWORD>(runAs.size() * sizeof(WCHAR))) == ERROR_SUCCESS;
  if (withAuthenticationLevel)
    RegSetValueExW(key, u"AuthenticationLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kAuthenticationLevel),
                   sizeof kAuthenticationLevel);
  RegCloseKey(key);
  return written;
}

void RemoveRunAsIdentity(const std::u16string& appId, bool withAuthenticationLevel) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, app_key(appId).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, u"RunAs");
  if (withAuthenticationLevel) RegDeleteValueW(key, u"AuthenticationLevel");
  RegCloseKey(key);
}

void ReconfigureService(const std::u16string& name, const std::u16string& displayName,
                        const std::u16string& description, bool desktop) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return;
  if (SC_HANDLE service = OpenServiceW(manager, name.c_str(), 0xF003F)) {
    const DWORD type = desktop ? SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS : SERVICE_WIN32_OWN_PROCESS;
    ChangeServiceConfigW(service, type, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, displayName.empty() ? nullptr : displayName.c_str());
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  if (description.empty()) return;
  HKEY key = nullptr;
  const std::u16string path = platform::wformat(u"SYSTEM\\CurrentControlSet\\Services\\%s", name.c_str());
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegSetValueExW(key, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description.data()),
                 static_cast<DWORD>(description.size() * sizeof(WCHAR)));
  RegCloseKey(key);
}

}  // namespace acctsetup
