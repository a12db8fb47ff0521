#pragma once
// What the rights manager's tests share: an object's registry place, its
// stored names and descriptor, and callers to check.
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/com/security.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/token.h"
#include "vguard/rightman.h"

namespace vguardtest {

// The object of the tests: HKEY_LOCAL_MACHINE "SOFTWARE\" + kObjectPath.
inline constexpr const char16_t* kObjectPath = u"Vw Test\\Rights\\2.0\\Probe\\RegLibs";
inline const std::vector<std::u16string> kNames = {u"View", u"Operate", u"Configure", u"Administer"};

inline std::u16string ObjectKey() { return std::u16string(u"SOFTWARE\\") + kObjectPath; }

inline bool MakeObjectKey() {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ObjectKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(k);
  return true;
}

inline VLVector<CComBSTR> Bstrs(const std::vector<std::u16string>& names) {
  VLVector<CComBSTR> out;
  for (const auto& n : names) out.emplace_back(std::u16string_view(n));
  return out;
}

inline bool WriteNames(const std::vector<std::u16string>& names = kNames) {
  VLVector<CComBSTR> b = Bstrs(names);
  return MakeObjectKey() && CCheckRights::writeData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", b) == 0;
}

inline bool WriteValue(const char16_t* name, const std::vector<BYTE>& bytes) {
  if (!MakeObjectKey()) return false;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ObjectKey().c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return false;
  const LONG rc = RegSetValueExW(k, name, 0, REG_BINARY, bytes.data(), DWORD(bytes.size()));
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

inline std::vector<BYTE> ReadValue(const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ObjectKey().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  std::vector<BYTE> out;
  if (RegQueryValueExW(k, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    out.resize(size);
    if (RegQueryValueExW(k, name, nullptr, nullptr, out.data(), &size) != ERROR_SUCCESS) out.clear();
  }
  RegCloseKey(k);
  return out;
}

inline void DeleteValue(const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ObjectKey().c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
  RegDeleteValueW(k, name);
  RegCloseKey(k);
}

// The other account of the tests: the unprivileged uid and gid.
inline constexpr std::uint32_t kOtherId = vwtest::kUnprivilegedId;

// The descriptor every end-to-end case is checked against, for the four
// permissions 0x1 View, 0x2 Operate, 0x4 Configure, 0x8 Administer:
//   View        allowed to the other account and to ANONYMOUS LOGON by name
//   Operate     allowed to the other account's group and to NETWORK (groups)
//   Configure   allowed to Everyone, denied to both callers by name
//   Administer  named for nobody but Administrators
inline std::vector<BYTE> CaseDescriptor() {
  using platform::AceSpec;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId), group = platform::unix_group_sid(kOtherId);
  const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
  const platform::SidBytes network = platform::well_known_sid(WinNetworkSid);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  return platform::make_relative_descriptor(admins, admins,
                                            {AceSpec{ACCESS_DENIED_ACE_TYPE, 0, 0x4, user},
                                             AceSpec{ACCESS_DENIED_ACE_TYPE, 0, 0x4, anonymous},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, anonymous},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x2, group},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x2, network},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x4, everyone},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x8, admins}});
}

// What each caller gets for View, Operate, Configure, Administer.
inline const std::vector<HRESULT> kCaseExpected = {S_OK, S_OK, E_ACCESSDENIED, E_ACCESSDENIED};

// A rights object over the test object, owning a process token handle.
inline std::unique_ptr<CCheckRights> LoadObject(LONG* result = nullptr) {
  HANDLE token = nullptr;
  OpenProcessToken(nullptr, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token);
  auto rights = std::make_unique<CCheckRights>(token);
  rights->setRegInfo(CComBSTR(kObjectPath));
  const LONG hr = rights->createSDfromRegistry();
  if (result) *result = hr;
  return rights;
}

}  // namespace vguardtest
