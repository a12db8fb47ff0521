// DCOM permission lists: their registry places, default entries, and the
// check of a caller against them.
#include <cstring>
#include <vector>

#include "platform/accounts.h"
#include "platform/dcom_security.h"
#include "platform/winerror.h"
#include "security_internal.h"

namespace platform {

// Decides whether a caller may launch, activate or access a DCOM server, using permission lists
// kept in the registry. A kind, with an application id where needed, is turned into a registry
// place; the place is read and becomes a list in force, which is stored, filled with defaults or
// unreadable. The permission check collects two such lists, the machine-wide restriction and then
// the application's or the default one, and both must grant the wanted rights. A missing list is
// replaced by defaults, while an unreadable one refuses.
DcomListPlace dcom_machine_list(DWORD kind) {
  const char16_t* value = nullptr;
  switch (kind) {
    case SDTYPE_MACHINE_LAUNCH: value = u"MachineLaunchRestriction"; break;
    case SDTYPE_MACHINE_ACCESS: value = u"MachineAccessRestriction"; break;
    case SDTYPE_DEFAULT_LAUNCH: value = u"DefaultLaunchPermission"; break;
    case SDTYPE_DEFAULT_ACCESS: value = u"DefaultAccessPermission"; break;
  }
  return {HKEY_LOCAL_MACHINE, kOleKey, value, kind};
}

// The id may come with or without braces; only a leading brace is looked for, so a bare id gets
// both added.
DcomListPlace dcom_appid_list(std::u16string_view appId, DWORD kind) {
  std::u16string key = u"APPID\\";
  if (!appId.empty() && appId.front() == u'{')
    key += appId;
  else
    key += u"{" + std::u16string(appId) + u"}";
  // The cap covers the whole path, so the 6 characters of the prefix count towards the 255.
  if (key.size() > 255) key.resize(255);
  const char16_t* value = kind == SDTYPE_APPLICATION_LAUNCH   ? u"LaunchPermission"
                          : kind == SDTYPE_APPLICATION_ACCESS ? u"AccessPermission"
                                                              : nullptr;
  return {HKEY_CLASSES_ROOT, std::move(key), value, kind};
}

// Returns false and leaves entries untouched when the kind has no defaults, as with the
// machine-wide restrictions in legacy form.
bool dcom_default_entries(DWORD kind, bool legacy, std::vector<DcomDefaultEntry>& entries) {
  const DWORD all = legacy ? 1 : 31;
  // The machine-wide lists give the administrator (root holds Administrators)
  // and the server's own account (SELF) entries of their own, so that taking
  // a group's rights away, Everyone's included, never locks them out.
  switch (kind) {
    case SDTYPE_MACHINE_LAUNCH:
      if (legacy) return false;
      // Rights are sums of COM_RIGHTS bits. Everyone's 11 is 1 + 2 + 8: execute, execute locally,
      // activate locally. Remote activation needs 1 + 16, so it must come from one of the entries
      // with 31.
      entries = {{u"Administrators", 31}, {u"Offer Remote Assistance Helpers", 31}, {u"Everyone", 11},
                 {u"SELF", 31}};
      return true;
    case SDTYPE_MACHINE_ACCESS:
      if (legacy) return false;
      entries = {{u"Everyone", 7}, {u"Everyone", 3}, {u"Administrators", 7}, {u"SELF", 7}};
      return true;
    case SDTYPE_DEFAULT_LAUNCH:
    case SDTYPE_APPLICATION_LAUNCH:
      entries = {{u"SYSTEM", all}, {u"Administrators", all}, {u"Interactive", all}};
      return true;
    case SDTYPE_DEFAULT_ACCESS:
    case SDTYPE_APPLICATION_ACCESS:
      entries = {{u"SYSTEM", legacy ? 1u : 3u}, {u"SELF", legacy ? 1u : 7u}};
      return true;
    default:
      return false;
  }
}

namespace {

enum class Read { Found, Missing, Failed };

// Keeps "not there" apart from "could not be read", because only the first may be answered with
// defaults. Missing covers an absent key as well as an absent value.
Read read_list(const DcomListPlace& place, std::vector<BYTE>& bytes) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExW(place.root, place.key.c_str(), 0, KEY_READ, &k);
  if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return Read::Missing;
  if (rc != ERROR_SUCCESS) return Read::Failed;
  DWORD size = 0;
  rc = RegQueryValueExW(k, place.value, nullptr, nullptr, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    bytes.resize(size);
    // The first query got the size, this one the data. Should the value grow in between, the call
    // fails and the list counts as Failed; should it shrink, the resize below drops the excess.
    rc = RegQueryValueExW(k, place.value, nullptr, nullptr, bytes.data(), &size);
    bytes.resize(size);
  }
  RegCloseKey(k);
  if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return Read::Missing;
  return rc == ERROR_SUCCESS ? Read::Found : Read::Failed;
}

// The descriptor a list of this kind starts with.
std::vector<BYTE> default_list(DWORD kind) {
  std::vector<DcomDefaultEntry> entries;
  dcom_default_entries(kind, false, entries);
  std::vector<AceSpec> aces;
  // Principals without an account on this machine are left out, so the list can be shorter than
  // the table.
  for (const DcomDefaultEntry& e : entries)
    if (auto a = lookup_account_name(e.principal)) aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, e.rights, a->sid});
  const SidBytes admins = well_known_sid(WinBuiltinAdministratorsSid);
  return make_relative_descriptor(admins, admins, aces);
}

// A stored descriptor counts only if it parses and names both an owner and a group. Otherwise the
// state is Unreadable and the descriptor stays empty.
DcomListInForce in_force(const DcomListPlace& place, Read read, std::vector<BYTE> bytes) {
  DcomListInForce list{place, DcomListState::Stored, {}};
  sec::SdParts parts;
  if (read == Read::Missing) {
    list.state = DcomListState::Defaults;
    list.descriptor = default_list(place.kind);
  } else if (read == Read::Failed || !sec::sd_parts(bytes.data(), bytes.size(), parts) || !parts.owner ||
             !parts.group) {
    list.state = DcomListState::Unreadable;
  } else {
    list.descriptor = std::move(bytes);
  }
  return list;
}

}  // namespace

DcomListInForce dcom_list_in_force(const DcomListPlace& place) {
  std::vector<BYTE> bytes;
  const Read read = read_list(place, bytes);
  return in_force(place, read, std::move(bytes));
}

// The result holds two lists, with the machine-wide restriction first.
std::vector<DcomListInForce> dcom_lists_for(DcomRight right, std::u16string_view appId) {
  const bool access = right == DcomRight::Access;
  std::vector<DcomListInForce> lists{
      dcom_list_in_force(dcom_machine_list(access ? SDTYPE_MACHINE_ACCESS : SDTYPE_MACHINE_LAUNCH))};
  // The application's own list when it has one, else the machine default.
  if (!appId.empty()) {
    // Read directly instead of through dcom_list_in_force, which would turn a missing list into
    // defaults and hide that the machine default should be used.
    const DcomListPlace app = dcom_appid_list(appId, access ? SDTYPE_APPLICATION_ACCESS : SDTYPE_APPLICATION_LAUNCH);
    std::vector<BYTE> bytes;
    const Read read = read_list(app, bytes);
    // A list that exists but cannot be read is still the application's list: it goes in as
    // Unreadable and refuses, rather than giving way to the machine default.
    if (read != Read::Missing) {
      lists.push_back(in_force(app, read, std::move(bytes)));
      return lists;
    }
  }
  lists.push_back(dcom_list_in_force(dcom_machine_list(access ? SDTYPE_DEFAULT_ACCESS : SDTYPE_DEFAULT_LAUNCH)));
  return lists;
}

DWORD dcom_desired_rights(DcomRight right, bool remote) {
  if (right == DcomRight::Activate)
    return COM_RIGHTS_EXECUTE | (remote ? COM_RIGHTS_ACTIVATE_REMOTE : COM_RIGHTS_ACTIVATE_LOCAL);
  return COM_RIGHTS_EXECUTE | (remote ? COM_RIGHTS_EXECUTE_REMOTE : COM_RIGHTS_EXECUTE_LOCAL);
}

bool dcom_list_grants(const DcomListInForce& list, const AccessToken& caller, DWORD desired) {
  if (list.state == DcomListState::Unreadable) return false;
  // The lists use specific COM rights, so generic rights are mapped to nothing.
  const GENERIC_MAPPING none{0, 0, 0, 0};
  return access_check(caller, list.descriptor.data(), static_cast<DWORD>(list.descriptor.size()), desired, none) ==
         ERROR_SUCCESS;
}

DWORD dcom_permission_check(const AccessToken& caller, DcomRight right, bool remote, std::u16string_view appId) {
  // SELF in a list names the server's own account: this process's user.
  AccessToken token = caller;
  // SELF is added as an extra group on a copy of the token, so entries for it match only when the
  // caller runs as this process's user. The new token is built from user and groups alone.
  if (caller.user() == process_token()->user()) {
    std::vector<SidBytes> groups = caller.groups();
    groups.push_back(well_known_sid(WinSelfSid));
    token = AccessToken(caller.user(), std::move(groups));
  }
  const DWORD desired = dcom_desired_rights(right, remote);
  // The first list that does not grant all desired rights ends the check; a generous application
  // list cannot widen the machine-wide restriction.
  for (const DcomListInForce& list : dcom_lists_for(right, appId))
    if (!dcom_list_grants(list, token, desired)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace platform
