// SIDs: layout, validation, well-known SIDs and the "S-1-..." text form; the
// thread's last error and local memory used by every security call.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/security.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "security_internal.h"

namespace {
// Each thread has its own code, so a failure on one thread does not overwrite what another is
// about to read. Most calls here leave it alone on success, so it means something only after a
// failure.
thread_local DWORD t_last_error = 0;
}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A request for zero bytes still allocates one, so a null result can only mean that memory ran
  // out.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}

namespace platform::sec {

// Returning false lets callers record the code and leave in one statement. In the BOOL functions
// the false converts to FALSE.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

// Bytes 0 and 1 hold the revision and the sub-authority count, 2 to 7 the authority, and four
// bytes per sub-authority follow. The eight-byte minimum is checked before anything is read. With
// a count of 2 the length is 8 + 4 * 2 = 16, so `avail` of 15 gives 0.
std::size_t sid_length_within(const void* sid, std::size_t avail) {
  if (!sid || avail < 8) return 0;
  const BYTE* b = static_cast<const BYTE*>(sid);
  if (b[0] != SID_REVISION || b[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  const std::size_t len = 8 + 4u * b[1];
  return len <= avail ? len : 0;
}

}  // namespace platform::sec

using platform::sec::fail;

DWORD GetSidLengthRequired(UCHAR count) { return 8 + 4u * count; }

// The caller's buffer must already hold GetSidLengthRequired(count) bytes, since its size is not
// passed in. The sub-authorities start as zero and are filled in afterwards through
// GetSidSubAuthority.
BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count) {
  if (!sid || !authority || count > SID_MAX_SUB_AUTHORITIES) return fail(ERROR_INVALID_PARAMETER);
  BYTE* b = static_cast<BYTE*>(sid);
  b[0] = SID_REVISION;
  b[1] = count;
  std::memcpy(b + 2, authority->Value, 6);
  std::memset(b + 8, 0, 4u * count);
  return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // The limit is 8 here, not SID_MAX_SUB_AUTHORITIES, because the signature carries only eight
  // values. A larger count would make the copy below read past `subs`.
  if (!sid || !authority || count > 8) return fail(ERROR_INVALID_PARAMETER);
  *sid = nullptr;
  void* p = std::malloc(GetSidLengthRequired(count));
  if (!p) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // The result can be ignored because the pointer, authority and count were all checked above.
  InitializeSid(p, authority, count);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  std::memcpy(static_cast<BYTE*>(p) + 8, subs, 4u * count);
  *sid = p;
  return TRUE;
}

// Pairs with the malloc in AllocateAndInitializeSid. A null SID is accepted, as free ignores it.
PVOID FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

BOOL IsValidSid(PSID sid) {
  // The bound is the largest SID allowed, not the real size of the caller's buffer, which is
  // unknown here. The caller must own as many bytes as the count in byte 1 implies.
  if (platform::sec::sid_length_within(sid, SECURITY_MAX_SID_SIZE) == 0) return fail(ERROR_INVALID_SID);
  return TRUE;
}

DWORD GetLengthSid(PSID sid) {
  const std::size_t len = platform::sec::sid_length_within(sid, SECURITY_MAX_SID_SIZE);
  if (len == 0) SetLastError(ERROR_INVALID_SID);
  return static_cast<DWORD>(len);
}

BOOL EqualSid(PSID a, PSID b) {
  const std::size_t la = platform::sec::sid_length_within(a, SECURITY_MAX_SID_SIZE);
  const std::size_t lb = platform::sec::sid_length_within(b, SECURITY_MAX_SID_SIZE);
  if (!la || !lb) return fail(ERROR_INVALID_SID);
  // FALSE can mean either "different" or "invalid". Clearing the last error once both SIDs have
  // passed lets the caller tell them apart.
  SetLastError(ERROR_SUCCESS);
  return la == lb && std::memcmp(a, b, la) == 0;
}

BOOL CopySid(DWORD destinationLength, PSID destination, PSID source) {
  const DWORD len = GetLengthSid(source);
  if (!len || !destination) return fail(ERROR_INVALID_SID);
  if (destinationLength < len) return fail(ERROR_INSUFFICIENT_BUFFER);
  // memmove keeps the copy correct when source and destination overlap.
  std::memmove(destination, source, len);
  return TRUE;
}

// Neither the SID nor the index is checked. The index must be below the count in byte 1, and the
// result points into the SID, so it lasts only as long as the SID does.
PDWORD GetSidSubAuthority(PSID sid, DWORD index) {
  return reinterpret_cast<PDWORD>(static_cast<BYTE*>(sid) + 8 + 4 * index);
}

PUCHAR GetSidSubAuthorityCount(PSID sid) { return static_cast<BYTE*>(sid) + 1; }

PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid) {
  return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE*>(sid) + 2);
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size) {
  if (!size) return fail(ERROR_INVALID_PARAMETER);
  const platform::SidBytes s = platform::well_known_sid(type);
  if (s.empty()) return fail(ERROR_INVALID_PARAMETER);
  // A null buffer works as a size query: the needed size is stored and the call fails with
  // ERROR_INSUFFICIENT_BUFFER. For WinWorldSid, with one sub-authority, that is 12 bytes.
  if (!sid || *size < s.size()) {
    *size = static_cast<DWORD>(s.size());
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(sid, s.data(), s.size());
  *size = static_cast<DWORD>(s.size());
  return TRUE;
}

// On success the caller owns the text and releases it with LocalFree. After the first check
// `*text` is null on every failure path.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  if (!text) return fail(ERROR_INVALID_PARAMETER);
  *text = nullptr;
  const std::u16string s = platform::sid_to_string(sid);
  if (s.empty()) return fail(ERROR_INVALID_SID);
  // The extra unit holds the terminator, which the copy below takes from c_str().
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (s.size() + 1) * sizeof(WCHAR)));
  if (!out) return FALSE;
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  *text = out;
  return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
  if (!text || !sid) return fail(ERROR_INVALID_PARAMETER);
  *sid = nullptr;
  const platform::SidBytes s = platform::sid_from_string(text);
  if (s.empty()) return fail(ERROR_INVALID_SID);
  void* out = LocalAlloc(LMEM_FIXED, s.size());
  // LocalAlloc has already set the last error, so FALSE is returned without going through fail().
  if (!out) return FALSE;
  std::memcpy(out, s.data(), s.size());
  *sid = out;
  return TRUE;
}

namespace platform {

// Only the last of the six authority bytes is set, so this covers authorities up to 255. The
// number of sub-authorities is not checked, so callers must stay within SID_MAX_SUB_AUTHORITIES.
SidBytes make_sid(BYTE authority, std::initializer_list<DWORD> subAuthorities) {
  SidBytes s(8 + 4 * subAuthorities.size());
  s[0] = SID_REVISION;
  s[1] = static_cast<BYTE>(subAuthorities.size());
  s[7] = authority;
  std::size_t at = 8;
  for (DWORD v : subAuthorities) {
    std::memcpy(&s[at], &v, 4);
    at += 4;
  }
  return s;
}

SidBytes well_known_sid(WELL_KNOWN_SID_TYPE type) {
  switch (type) {
    case WinNullSid: return make_sid(0, {0});
    case WinWorldSid: return make_sid(1, {SECURITY_WORLD_RID});
    case WinNetworkSid: return make_sid(5, {SECURITY_NETWORK_RID});
    case WinInteractiveSid: return make_sid(5, {SECURITY_INTERACTIVE_RID});
    case WinAnonymousSid: return make_sid(5, {SECURITY_ANONYMOUS_LOGON_RID});
    case WinSelfSid: return make_sid(5, {SECURITY_PRINCIPAL_SELF_RID});
    case WinAuthenticatedUserSid: return make_sid(5, {SECURITY_AUTHENTICATED_USER_RID});
    case WinLocalSystemSid: return make_sid(5, {SECURITY_LOCAL_SYSTEM_RID});
    case WinBuiltinDomainSid: return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID});
    case WinBuiltinAdministratorsSid: return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    case WinBuiltinUsersSid: return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
    case WinBuiltinPowerUsersSid:
      return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_POWER_USERS});
  }
  // An empty result marks a type that is not in the list; CreateWellKnownSid turns it into
  // ERROR_INVALID_PARAMETER.
  return {};
}

SidBytes unix_user_sid(std::uint32_t uid) { return make_sid(22, {UNIX_USER_RID, uid}); }
SidBytes unix_group_sid(std::uint32_t gid) { return make_sid(22, {UNIX_GROUP_RID, gid}); }

// Inverse of unix_user_sid and unix_group_sid. `isGroup` and `id` are written only when the result
// is true.
bool unix_id_of_sid(const void* sid, bool& isGroup, std::uint32_t& id) {
  // Sixteen bytes means exactly two sub-authorities: the kind at offset 8 and the id at offset 12.
  if (sec::sid_length_within(sid, SECURITY_MAX_SID_SIZE) != 16) return false;
  const BYTE* b = static_cast<const BYTE*>(sid);
  static const BYTE kUnix[6] = {0, 0, 0, 0, 0, 22};
  if (std::memcmp(b + 2, kUnix, 6) != 0) return false;
  DWORD kind = 0;
  std::memcpy(&kind, b + 8, 4);
  if (kind != UNIX_USER_RID && kind != UNIX_GROUP_RID) return false;
  isGroup = kind == UNIX_GROUP_RID;
  std::memcpy(&id, b + 12, 4);
  return true;
}

std::u16string sid_to_string(const void* sid) {
  const std::size_t len = sec::sid_length_within(sid, SECURITY_MAX_SID_SIZE);
  if (!len) return {};
  const BYTE* b = static_cast<const BYTE*>(sid);
  std::string s = "S-1-";
  // An authority that fits in 32 bits is printed in decimal, a larger one as 0x and 12 hex digits.
  // sid_from_string applies the same split, so the text converts back to the same bytes.
  if (b[2] == 0 && b[3] == 0) {
    std::uint64_t v = 0;
    for (int i = 4; i < 8; ++i) v = (v << 8) | b[i];
    s += std::to_string(v);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%02X%02X%02X%02X%02X%02X", b[2], b[3], b[4], b[5], b[6], b[7]);
    s += buf;
  }
  for (BYTE i = 0; i < b[1]; ++i) {
    DWORD v = 0;
    std::memcpy(&v, b + 8 + 4 * i, 4);
    s += "-" + std::to_string(v);
  }
  return utf8_to_utf16(s);
}

SidBytes sid_from_string(std::u16string_view text) {
  // S-1-<authority>(-<sub>)*, authority decimal or 0x + 12 hex digits.
  const std::string t = utf16_to_utf8(text);
  if (t.size() < 4 || (t[0] != 'S' && t[0] != 's') || t.compare(1, 3, "-1-") != 0) return {};
  std::vector<std::string> parts;
  std::size_t pos = 4;
  while (true) {
    const std::size_t dash = t.find('-', pos);
    // "S-1-5-32-544" yields the parts "5", "32" and "544". A trailing or doubled dash yields an
    // empty part, which `number` rejects.
    parts.push_back(t.substr(pos, dash == std::string::npos ? std::string::npos : dash - pos));
    if (dash == std::string::npos) break;
    pos = dash + 1;
  }
  if (parts.empty() || parts.size() - 1 > SID_MAX_SUB_AUTHORITIES) return {};
  // strtoull alone would skip a leading space, accept a sign and stop at the first bad character.
  // The extra tests refuse those, and errno catches values too large for 64 bits.
  auto number = [](const std::string& p, int base, std::uint64_t max, std::uint64_t& v) {
    if (p.empty() || p.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(p.c_str(), &end, base);
    return errno == 0 && end && *end == 0 && v <= max && p[0] != '-' && p[0] != '+' && p[0] != ' ';
  };
  std::uint64_t authority = 0;
  const std::string& a = parts[0];
  const bool hex = a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X');
  if (!number(hex ? a.substr(2) : a, hex ? 16 : 10, hex ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFull, authority)) return {};
  SidBytes s(8 + 4 * (parts.size() - 1));
  s[0] = SID_REVISION;
  s[1] = static_cast<BYTE>(parts.size() - 1);
  // The authority is stored big-endian, with its lowest byte at offset 7. The value 5 therefore
  // gives the bytes 0 0 0 0 0 5.
  for (int i = 0; i < 6; ++i) s[7 - i] = static_cast<BYTE>(authority >> (8 * i));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::uint64_t v = 0;
    if (!number(parts[i], 10, 0xFFFFFFFFull, v)) return {};
    const DWORD d = static_cast<DWORD>(v);
    std::memcpy(&s[8 + 4 * (i - 1)], &d, 4);
  }
  return s;
}

}  // namespace platform
