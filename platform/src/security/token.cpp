// Access tokens: the process token from the effective ids, impersonation by
// thread, and the Windows token-handle calls.
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/token.h"
#include "platform/winerror.h"
#include "security_internal.h"

using platform::sec::fail;

namespace platform {

AccessToken::AccessToken(SidBytes user, std::vector<SidBytes> groups)
    : user_(std::move(user)), groups_(std::move(groups)) {}

// token_for_ids puts the primary gid first, and that order is what makes front() the primary
// group. A token without groups falls back to the user SID.
const SidBytes& AccessToken::primary_group() const { return groups_.empty() ? user_ : groups_.front(); }

// True when the SID is the user or one of the groups. An invalid or null SID matches nothing.
bool AccessToken::contains(const void* sid) const {
  const std::size_t len = sec::sid_length_within(sid, SECURITY_MAX_SID_SIZE);
  if (!len) return false;
  auto same = [&](const SidBytes& s) { return s.size() == len && std::memcmp(s.data(), sid, len) == 0; };
  if (same(user_)) return true;
  for (const SidBytes& g : groups_)
    if (same(g)) return true;
  return false;
}

TokenPtr token_for_ids(std::uint32_t uid, std::uint32_t gid, const std::vector<std::uint32_t>& supplementary) {
  std::vector<SidBytes> groups{unix_group_sid(gid)};
  // The supplementary list may repeat the primary gid, so it is skipped to avoid listing that
  // group twice.
  for (std::uint32_t g : supplementary)
    if (g != gid) groups.push_back(unix_group_sid(g));
  for (WELL_KNOWN_SID_TYPE t : {WinWorldSid, WinInteractiveSid, WinAuthenticatedUserSid, WinBuiltinUsersSid})
    groups.push_back(well_known_sid(t));
  // Uid 0 also gets the Administrators and LocalSystem groups, so entries naming either SID match
  // root.
  if (uid == 0) {
    groups.push_back(well_known_sid(WinBuiltinAdministratorsSid));
    groups.push_back(well_known_sid(WinLocalSystemSid));
  }
  return std::make_shared<const AccessToken>(unix_user_sid(uid), std::move(groups));
}

TokenPtr token_for_sids(SidBytes user, std::vector<SidBytes> groups) {
  return std::make_shared<const AccessToken>(std::move(user), std::move(groups));
}

TokenPtr anonymous_token() {
  return token_for_sids(well_known_sid(WinAnonymousSid),
                        {well_known_sid(WinWorldSid), well_known_sid(WinNetworkSid)});
}

// Built anew on each call, so a later change of the effective ids or groups shows up in the next
// token but not in those already handed out.
TokenPtr process_token() {
  std::vector<std::uint32_t> groups;
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> g(n);
    const int got = ::getgroups(n, g.data());
    // If the second getgroups call fails it returns -1, the loop does not run, and the token is
    // built without supplementary groups.
    for (int i = 0; i < got; ++i) groups.push_back(g[i]);
  }
  return token_for_ids(::geteuid(), ::getegid(), groups);
}

namespace {
// Null means the thread is not impersonating, and effective_token then falls back to the process
// token.
thread_local TokenPtr t_impersonation;

// Live token handles: a handle is the address of its entry.
struct TokenHandle {
  TokenPtr token;
};
std::mutex g_handles_mutex;
// Each entry is held through a pointer, so its address, and with it the handle, stays the same
// when the map rehashes.
std::unordered_map<const void*, std::unique_ptr<TokenHandle>> g_handles;
}  // namespace

void impersonate(TokenPtr token) { t_impersonation = std::move(token); }
void revert_to_self() { t_impersonation.reset(); }
TokenPtr thread_token() { return t_impersonation; }
TokenPtr effective_token() { return t_impersonation ? t_impersonation : process_token(); }

HANDLE token_handle(TokenPtr token) {
  if (!token) return nullptr;
  auto h = std::make_unique<TokenHandle>(TokenHandle{std::move(token)});
  // The key has to be taken before `h` is moved into the map, since the move leaves it null.
  HANDLE key = h.get();
  std::lock_guard lock(g_handles_mutex);
  g_handles.emplace(key, std::move(h));
  return key;
}

// The handle is only looked up, not dereferenced, so an unknown value gives null. The returned
// pointer shares ownership, so the token outlives a CloseTokenHandle on another thread.
TokenPtr token_of_handle(HANDLE handle) {
  std::lock_guard lock(g_handles_mutex);
  auto it = g_handles.find(handle);
  return it == g_handles.end() ? nullptr : it->second->token;
}

}  // namespace platform

using namespace platform;

// Each call adds a new entry to the handle map, which stays there until CloseTokenHandle removes
// it.
BOOL OpenProcessToken(HANDLE, DWORD, PHANDLE token) {
  if (!token) return fail(ERROR_INVALID_PARAMETER);
  *token = token_handle(process_token());
  return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, PHANDLE token) {
  if (!token) return fail(ERROR_INVALID_PARAMETER);
  *token = nullptr;
  TokenPtr t = thread_token();
  // There is no fallback to the process token here. A caller that gets ERROR_NO_TOKEN can go on to
  // OpenProcessToken.
  if (!t) return fail(ERROR_NO_TOKEN);
  *token = token_handle(std::move(t));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS cls, LPVOID info, DWORD length,
                         PDWORD returnLength) {
  if (!returnLength) return fail(ERROR_INVALID_PARAMETER);
  // `sids` below holds pointers into this token, so `t` must stay alive until the SIDs have been
  // copied.
  TokenPtr t = token_of_handle(handle);
  if (!t) return fail(ERROR_INVALID_HANDLE);
  // Fixed part first, then the SIDs it points to, each 4-aligned.
  std::vector<const SidBytes*> sids;
  DWORD fixed = 0;
  switch (cls) {
    case TokenUser:
      fixed = sizeof(TOKEN_USER);
      sids.push_back(&t->user());
      break;
    case TokenOwner:
      fixed = sizeof(TOKEN_OWNER);
      sids.push_back(&t->user());
      break;
    case TokenPrimaryGroup:
      fixed = sizeof(TOKEN_PRIMARY_GROUP);
      sids.push_back(&t->primary_group());
      break;
    case TokenGroups:
      fixed = static_cast<DWORD>(offsetof(TOKEN_GROUPS, Groups) +
                                 sizeof(SID_AND_ATTRIBUTES) * std::max<std::size_t>(1, t->groups().size()));
      for (const SidBytes& g : t->groups()) sids.push_back(&g);
      break;
    default:
      return fail(ERROR_INVALID_PARAMETER);
  }
  // The fixed part is rounded up to 8 and each SID to 4, so 12 fixed bytes and one 16-byte SID
  // need 16 + 16 = 32. The copy loop must use the same rounding or it would run past `need`.
  DWORD need = (fixed + 7) & ~7u;
  for (const SidBytes* s : sids) need += static_cast<DWORD>((s->size() + 3) & ~std::size_t(3));
  *returnLength = need;
  // The size was stored just above, so a first call with a null buffer learns how much to allocate
  // for the second.
  if (!info || length < need) return fail(ERROR_INSUFFICIENT_BUFFER);
  BYTE* base = static_cast<BYTE*>(info);
  std::memset(base, 0, need);
  BYTE* at = base + ((fixed + 7) & ~7u);
  std::vector<PSID> placed;
  for (const SidBytes* s : sids) {
    std::memcpy(at, s->data(), s->size());
    // The stored pointers lead into the caller's own buffer. They become wrong if the caller
    // copies the bytes elsewhere or frees the buffer.
    placed.push_back(at);
    at += (s->size() + 3) & ~std::size_t(3);
  }
  constexpr DWORD kEnabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  switch (cls) {
    case TokenUser: static_cast<TOKEN_USER*>(info)->User = {placed[0], 0}; break;
    case TokenOwner: static_cast<TOKEN_OWNER*>(info)->Owner = placed[0]; break;
    case TokenPrimaryGroup: static_cast<TOKEN_PRIMARY_GROUP*>(info)->PrimaryGroup = placed[0]; break;
    default: {
      auto* g = static_cast<TOKEN_GROUPS*>(info);
      g->GroupCount = static_cast<DWORD>(placed.size());
      for (std::size_t i = 0; i < placed.size(); ++i) g->Groups[i] = {placed[i], kEnabled};
    }
  }
  return TRUE;
}

BOOL ImpersonateLoggedOnUser(HANDLE handle) {
  TokenPtr t = token_of_handle(handle);
  if (!t) return fail(ERROR_INVALID_HANDLE);
  // The thread takes its own share of the token, so the handle may be closed while impersonation
  // goes on.
  impersonate(std::move(t));
  return TRUE;
}

BOOL SetThreadToken(PHANDLE, HANDLE handle) {
  // A null handle ends impersonation and is not an error.
  if (!handle) {
    revert_to_self();
    return TRUE;
  }
  return ImpersonateLoggedOnUser(handle);
}

BOOL RevertToSelf() {
  revert_to_self();
  return TRUE;
}

BOOL CloseTokenHandle(HANDLE handle) {
  std::lock_guard lock(g_handles_mutex);
  // Erasing drops only the map's share of the token. Threads impersonating it keep theirs.
  if (g_handles.erase(handle) == 0) return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}
