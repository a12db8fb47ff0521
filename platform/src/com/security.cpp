// Caller identity, the access check hook and impersonation.
#include "platform/com/security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/dcom_security.h"
#include "platform/registry.h"

namespace vw::com {

namespace {
std::atomic<AccessCheckHook> g_access_hook{nullptr};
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
  for (std::uint32_t g : groups)
    if (g != gid) id.group_sids.push_back(group_sid(g));
  return id;
}

CallerIdentity anonymous_identity(const std::string& address) {
  CallerIdentity id;
  id.remote = true;
  id.anonymous = true;
  id.uid = id.gid = static_cast<std::uint32_t>(-1);
  id.user_sid = kAnonymousLogonSid;
  id.address = address;
  return id;
}

CallerIdentity process_identity() {
  std::vector<std::uint32_t> groups;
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

// The state of the machine hive, which holds every DCOM list: the file's
// identity and SQLite's file change counter, which each committed write of a
// rollback-journal database increases.  None when it cannot be told (no
// file yet, or a journal mode that does not keep the counter).
struct HiveStamp {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint32_t changes = 0;
  bool operator==(const HiveStamp&) const = default;
};

// The hive file stays open between calls: a stamp then costs a stat of its
// path (to see a file replaced) and one read of the header.
class HiveFile {
 public:
  std::optional<HiveStamp> stamp() {
    HiveStamp stamp;
    stamp.path = platform::reg_hive_path(HKEY_LOCAL_MACHINE);
    struct stat st {};
    if (::stat(stamp.path.c_str(), &st) != 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || stamp.path != path_ || st.st_dev != dev_ || st.st_ino != ino_) {
      reopen(stamp.path);
      if (fd_ < 0 || st.st_dev != dev_ || st.st_ino != ino_) return std::nullopt;
    }
    unsigned char header[28];
    if (::pread(fd_, header, sizeof header, 0) != ssize_t(sizeof header)) return std::nullopt;
    // Bytes 18 and 19 are 1 in rollback-journal mode; WAL mode leaves the
    // counter alone.
    if (std::memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 1 || header[19] != 1) return std::nullopt;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changes = std::uint32_t(header[24]) << 24 | std::uint32_t(header[25]) << 16 |
                    std::uint32_t(header[26]) << 8 | header[27];
    return stamp;
  }

 private:
  void reopen(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }

  std::mutex mutex_;
  std::string path_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

std::optional<HiveStamp> machine_hive_stamp() {
  static auto* file = new HiveFile();  // used by serving threads until exit
  return file->stamp();
}

// Decisions of the default check while the hive stays as it was: the lists
// are read from it on every call otherwise, several registry transactions
// that cost more than the call itself.  What a decision depends on is the
// key: the right asked, the caller's token, the application and this
// process's account (SELF).
using CheckKey = std::tuple<int, bool, bool, std::uint32_t, std::uint32_t, std::vector<std::uint32_t>, std::string,
                            std::uint32_t>;

class CheckCache {
 public:
  std::optional<HRESULT> find(const CheckKey& key, const HiveStamp& stamp) {
    std::lock_guard lock(mutex_);
    if (!(stamp == stamp_)) return std::nullopt;
    auto it = decisions_.find(key);
    if (it == decisions_.end()) return std::nullopt;
    return it->second;
  }
  // `stamp` was taken before the lists were read, so a change made meanwhile
  // shows as a new stamp at the next call.
  void store(const CheckKey& key, const HiveStamp& stamp, HRESULT hr) {
    std::lock_guard lock(mutex_);
    if (!(stamp == stamp_) || decisions_.size() >= kMaxDecisions) {
      decisions_.clear();
      stamp_ = stamp;
    }
    decisions_[key] = hr;
  }

 private:
  static constexpr std::size_t kMaxDecisions = 256;
  std::mutex mutex_;
  HiveStamp stamp_;
  std::map<CheckKey, HRESULT> decisions_;
};

CheckCache& check_cache() {
  static auto* cache = new CheckCache();  // used by serving threads until exit
  return *cache;
}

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
  const std::optional<HiveStamp> stamp = machine_hive_stamp();
  if (!stamp) return check_against_lists(kind, caller, appid);
  CheckKey key{int(kind),     caller.remote, caller.anonymous,   caller.uid,
               caller.gid,    caller.groups, guid_to_utf8(appid), std::uint32_t(::geteuid())};
  if (std::optional<HRESULT> known = check_cache().find(key, *stamp)) return *known;
  const HRESULT hr = check_against_lists(kind, caller, appid);
  check_cache().store(key, *stamp, hr);
  return hr;
}

HRESULT check_access(AccessKind kind, const CallerIdentity& caller, REFGUID appid, REFCLSID clsid) {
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
  t_impersonating = false;
}

CallContextScope::~CallContextScope() {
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
  if (t_impersonating) platform::revert_to_self();
  t_impersonating = false;
  return S_OK;
}
