// Principals by name, the current user's SID, account rights and the run-as
// password kept as LSA private data.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dcom_internal.h"
#include "platform/accounts.h"
#include "platform/lsa.h"
#include "platform/text.h"
#include "platform/token.h"
#include "platform/winerror.h"
#include "vcore/dcom_perm.h"

namespace vcore::dcom {

void print(const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::u16string text = platform::wvformat(fmt, args);
  va_end(args);
  const std::string out = platform::utf16_to_utf8(text);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vcore::dcom

namespace {

constexpr DWORD kAppIdChars = 39;
constexpr DWORD kPasswordChars = 255;
constexpr USHORT kKeyMaximumBytes = 88;

// A new C-heap copy of a SID.
PSID copy_sid(const platform::SidBytes& s) {
  void* p = std::malloc(s.size());
  if (p) std::memcpy(p, s.data(), s.size());
  return p;
}

std::u16string cut(LPCWSTR text, std::size_t max) {
  std::u16string s = text ? std::u16string(text) : std::u16string();
  if (s.size() > max) s.resize(max);
  return s;
}

// A string passed to LSA with its terminating NUL counted.
LSA_UNICODE_STRING with_nul(std::u16string& s) {
  const USHORT bytes = static_cast<USHORT>((s.size() + 1) * sizeof(WCHAR));
  return {bytes, bytes, s.data()};
}

std::u16string secret_name(LPCWSTR appId) { return u"SCM:" + cut(appId, kAppIdChars); }

}  // namespace

DWORD GetCurrentUserSID(PSID* sid) {
  if (!sid) return ERROR_BAD_ARGUMENTS;
  *sid = nullptr;
  HANDLE token = nullptr;
  if (!OpenProcessToken(nullptr, TOKEN_QUERY, &token)) return GetLastError();
  DWORD need = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &need);
  std::vector<std::uint64_t> buf(need / 8 + 1);
  DWORD rc = ERROR_SUCCESS;
  if (!GetTokenInformation(token, TokenUser, buf.data(), need, &need)) {
    rc = GetLastError();
  } else {
    PSID user = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    const DWORD len = GetLengthSid(user);
    *sid = std::malloc(len);
    if (!*sid) rc = ERROR_OUTOFMEMORY;
    else CopySid(len, *sid, user);
  }
  CloseTokenHandle(token);
  return rc;
}

BOOL ConstructWellKnownSID(LPCWSTR name, PSID* sid) {
  static const struct {
    const char16_t* name;
    WELL_KNOWN_SID_TYPE type;
  } kNames[] = {
      {u"Administrators", WinBuiltinAdministratorsSid}, {u"Power Users", WinBuiltinPowerUsersSid},
      {u"Everyone", WinWorldSid},                       {u"System", WinLocalSystemSid},
      {u"Self", WinSelfSid},                            {u"Anonymous", WinAnonymousSid},
      {u"Interactive", WinInteractiveSid},
  };
  if (!name || !sid) return FALSE;
  for (const auto& n : kNames) {
    if (platform::wcsicmp16(name, n.name) != 0) continue;
    *sid = copy_sid(platform::well_known_sid(n.type));
    return *sid != nullptr;
  }
  return FALSE;
}

DWORD GetPrincipalSID(LPCWSTR name, PSID* sid) {
  if (!name || !sid) return ERROR_BAD_ARGUMENTS;
  *sid = nullptr;
  if (ConstructWellKnownSID(name, sid)) return ERROR_SUCCESS;
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  if (LookupAccountNameW(nullptr, name, nullptr, &sidSize, nullptr, &domainSize, &use)) return ERROR_INVALID_PARAMETER;
  const DWORD rc = GetLastError();
  if (rc != ERROR_INSUFFICIENT_BUFFER) return rc;
  WCHAR domain[256];
  domainSize = 255;
  *sid = std::malloc(sidSize);
  if (!*sid) return ERROR_OUTOFMEMORY;
  if (!LookupAccountNameW(nullptr, name, *sid, &sidSize, domain, &domainSize, &use)) {
    std::free(*sid);
    *sid = nullptr;
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

DWORD SetAccountRights(LPCWSTR account, LPCWSTR right) {
  if (!account || !right) return ERROR_BAD_ARGUMENTS;
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS st = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy);
  if (st != STATUS_SUCCESS) return LsaNtStatusToWinError(st);
  PSID sid = nullptr;
  DWORD rc = GetPrincipalSID(account, &sid);
  if (rc == ERROR_SUCCESS) {
    std::u16string name = cut(right, 255);
    const USHORT bytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    LSA_UNICODE_STRING r{bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), name.data()};
    rc = LsaNtStatusToWinError(LsaAddAccountRights(policy, sid, &r, 1));
    std::free(sid);
  }
  LsaClose(policy);
  return rc;
}

DWORD SetRunAsPassword(LPCWSTR appId, LPCWSTR account, LPCWSTR password) {
  if (!appId || !account || !password) return ERROR_BAD_ARGUMENTS;
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS st = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
  if (st != STATUS_SUCCESS) return LsaNtStatusToWinError(st);
  std::u16string keyText = secret_name(appId), secretText = cut(password, kPasswordChars);
  LSA_UNICODE_STRING key = with_nul(keyText), data = with_nul(secretText);
  key.MaximumLength = kKeyMaximumBytes;
  st = LsaStorePrivateData(policy, &key, &data);
  LsaClose(policy);
  if (st != STATUS_SUCCESS) return LsaNtStatusToWinError(st);
  return SetAccountRights(account, u"SeBatchLogonRight");
}

DWORD GetRunAsPassword(LPCWSTR appId, LPWSTR password) {
  if (!appId || !password) return ERROR_BAD_ARGUMENTS;
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS st = LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy);
  if (st != STATUS_SUCCESS) return LsaNtStatusToWinError(st);
  std::u16string keyText = secret_name(appId);
  LSA_UNICODE_STRING key = with_nul(keyText);
  PLSA_UNICODE_STRING data = nullptr;
  st = LsaRetrievePrivateData(policy, &key, &data);
  LsaClose(policy);
  if (st != STATUS_SUCCESS) return LsaNtStatusToWinError(st);
  // The stored text may lack its NUL or be longer than the caller's buffer.
  std::size_t chars = data->Length / sizeof(WCHAR);
  if (chars > kRunAsPasswordBuffer - 1) chars = kRunAsPasswordBuffer - 1;
  std::memcpy(password, data->Buffer, chars * sizeof(WCHAR));
  password[chars] = 0;
  LsaFreeMemory(data);
  return ERROR_SUCCESS;
}

LPWSTR SystemMessage(LPWSTR buffer, DWORD size, LONG code) {
  if (!buffer || size == 0) return buffer;
  const std::u16string text = platform::utf8_to_utf16(win_error_message(static_cast<std::uint32_t>(code)));
  const std::u16string line = platform::wformat(u"%s(%lx)\n", text.c_str(), code);
  const std::size_t n = std::min<std::size_t>(line.size(), size - 1);
  std::memcpy(buffer, line.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return buffer;
}

BOOL IsLegacySecurityModel() { return FALSE; }
