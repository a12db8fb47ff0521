// Caller identity, the access check hook and impersonation.
#include "platform/com/security.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/dcom_security.h"
#include "platform/registry.h"

namespace vw::com {

namespace {
// Describes who is calling, decides whether that caller may launch or access an application, and
// lets the serving thread act as the caller. A CallContextScope puts the caller in thread-local
// state for the length of a call; CoImpersonateClient and CoRevertToSelf work on that state and
// fail outside such a call. Access checks go to the installed hook, or else to the default check,
// which turns the identity into a token, tests it against the registry's lists and caches the
// answer.
std::atomic<AccessCheckHook> g_access_hook{nullptr};
// Not owned: the identity must outlive the CallContextScope that set it.
thread_local const CallerIdentity* t_caller = nullptr;
thread_local bool t_impersonating = false;

std::string user_sid(std::uint32_t uid) { return "S-1-22-1-" + std::to_string(uid); }
std::string group_sid(std::uint32_t gid) { return "S-1-22-2-" + std::to_string(gid); }
}  // namespace

CallerIdentity local_identity(std::uint32_t uid, std::uint32_t gid, std::int32_t pid,
                              const std::vector<std::uint32_t>& groups) {
  CallerIdentity id;
  id.uid = uid;
  id.gid = gid;
  id.pid = pid;
  id.groups = groups;
  id.user_sid = user_sid(uid);
  id.group_sids.push_back(group_sid(gid));
  // The primary group is already in the list, so it is skipped here. With gid 100 and groups {100,
  // 27} the SIDs end in 100 and 27, while `groups` keeps both numbers as given.
  for (std::uint32_t g : groups)
    if (g != gid) id.group_sids.push_back(group_sid(g));
  return id;
}

CallerIdentity anonymous_identity(const std::string& address) {
  CallerIdentity id;
  id.remote = true;
  id.anonymous = true;
  // The ids become 4294967295, but caller_token goes by the `anonymous` flag and does not look at
  // them.
  id.uid = id.gid = static_cast<std::uint32_t>(-1);
  id.user_sid = kAnonymousLogonSid;
  id.address = address;
  return id;
}

CallerIdentity process_identity() {
  std::vector<std::uint32_t> groups;
  // The first call only asks for the count. If the second fails, n is -1 and the loop adds
  // nothing.
  int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> g(static_cast<std::size_t>(n));
    n = ::getgroups(n, g.data());
    for (int i = 0; i < n; ++i) groups.push_back(g[static_cast<std::size_t>(i)]);
  }
  return local_identity(::geteuid(), ::getegid(), ::getpid(), groups);
}

void set_access_check_hook(AccessCheckHook hook) { g_access_hook = hook; }

namespace {

// Decisions of the default check while the hive stays as it was: the lists
// are read from it on every call otherwise, several registry transactions
// that cost more than the call itself.  What a decision depends on is the
// key: the right asked, the caller's token, the application and this
// process's account (SELF).
using CheckKey = std::tuple<int, bool, bool, std::uint32_t, std::uint32_t, std::vector<std::uint32_t>, std::string,
                            std::uint32_t>;

// Holds decisions for one hive stamp at a time; a lookup with any other stamp misses.
class CheckCache {
 public:
  std::optional<HRESULT> find(const CheckKey& key, const platform::RegHiveStamp& stamp) {
    std::lock_guard lock(mutex_);
    if (!(stamp == stamp_)) return std::nullopt;
    auto it = decisions_.find(key);
    if (it == decisions_.end()) return std::nullopt;
    return it->second;
  }
  // `stamp` was taken before the lists were read, so a change made meanwhile
  // shows as a new stamp at the next call.
  void store(const CheckKey& key, const platform::RegHiveStamp& stamp, HRESULT hr) {
    std::lock_guard lock(mutex_);
    // A full cache is emptied rather than trimmed, so a store that finds 256 decisions leaves just
    // its own. A slow thread storing under an older stamp costs only misses, since lookups with
    // the newer stamp no longer match.
    if (!(stamp == stamp_) || decisions_.size() >= kMaxDecisions) {
      decisions_.clear();
      stamp_ = stamp;
    }
    decisions_[key] = hr;
  }

 private:
  static constexpr std::size_t kMaxDecisions = 256;
  std::mutex mutex_;
  platform::RegHiveStamp stamp_;
  std::map<CheckKey, HRESULT> decisions_;
};

CheckCache& check_cache() {
  static auto* cache = new CheckCache();  // used by serving threads until exit
  return *cache;
}

// A null application id is passed on as empty text. Any result but ERROR_SUCCESS, errors included,
// becomes E_ACCESSDENIED.
HRESULT check_against_lists(AccessKind kind, const CallerIdentity& caller, REFGUID appid) {
  const platform::TokenPtr token = caller_token(caller);
  const std::u16string app = appid == GUID_NULL ? std::u16string() : guid_to_text(appid);
  const platform::DcomRight right = kind == AccessKind::Launch ? platform::DcomRight::Activate
                                                               : platform::DcomRight::Access;
  return platform::dcom_permission_check(*token, right, caller.remote, app) == ERROR_SUCCESS ? S_OK
                                                                                             : E_ACCESSDENIED;
}

}  // namespace

HRESULT default_access_check(AccessKind kind, const CallerIdentity& caller, REFGUID appid, REFCLSID) {
  const std::optional<platform::RegHiveStamp> stamp = platform::reg_hive_stamp(HKEY_LOCAL_MACHINE);
  // Without a stamp there is no way to notice a change of the lists, so nothing is cached.
  if (!stamp) return check_against_lists(kind, caller, appid);
  // The key must hold everything the decision depends on; an input added to check_against_lists or
  // caller_token belongs here too. The caller's pid and address are left out because neither reads
  // them.
  CheckKey key{int(kind),     caller.remote, caller.anonymous,   caller.uid,
               caller.gid,    caller.groups, guid_to_utf8(appid), std::uint32_t(::geteuid())};
  if (std::optional<HRESULT> known = check_cache().find(key, *stamp)) return *known;
  const HRESULT hr = check_against_lists(kind, caller, appid);
  check_cache().store(key, *stamp, hr);
  return hr;
}

HRESULT check_access(AccessKind kind, const CallerIdentity& caller, REFGUID appid, REFCLSID clsid) {
  // The hook is read once, so that the pointer tested is the one called even if another thread
  // replaces it.
  AccessCheckHook hook = g_access_hook;
  return hook ? hook(kind, caller, appid, clsid) : default_access_check(kind, caller, appid, clsid);
}

platform::TokenPtr caller_token(const CallerIdentity& caller) {
  return caller.anonymous ? platform::anonymous_token() : platform::token_for_ids(caller.uid, caller.gid, caller.groups);
}

const CallerIdentity* current_caller() { return t_caller; }
const CallerIdentity* impersonated_caller() { return t_impersonating ? t_caller : nullptr; }

CallContextScope::CallContextScope(const CallerIdentity* caller)
    : previous_(t_caller), was_impersonating_(t_impersonating) {
  t_caller = caller;
  // A new call starts without impersonation, even when it is nested in one that had it.
  t_impersonating = false;
}

CallContextScope::~CallContextScope() {
  // Covers a call that returns without CoRevertToSelf, so that the thread does not go on under the
  // caller's token.
  if (t_impersonating) platform::revert_to_self();
  t_caller = previous_;
  t_impersonating = was_impersonating_;
}

}  // namespace vw::com

HRESULT CoImpersonateClient() {
  using namespace vw::com;
  if (!t_caller) return RPC_E_CALL_COMPLETE;
  platform::impersonate(caller_token(*t_caller));
  t_impersonating = true;
  return S_OK;
}

HRESULT CoRevertToSelf() {
  using namespace vw::com;
  if (!t_caller) return RPC_E_CALL_COMPLETE;
  // Reverting when nothing was impersonated is allowed and still returns S_OK.
  if (t_impersonating) platform::revert_to_self();
  t_impersonating = false;
  return S_OK;
}
