// Accounts: well-known principals, Unix users and groups as this machine's
// accounts, name <-> SID lookups, and adding or removing accounts with the
// shadow tools (under a prefix root when the machine root holds one).
#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "security_internal.h"

using platform::sec::fail;

namespace platform {
namespace {

// ---- well-known principals ----

struct WellKnown {
  const char16_t* name;
  const char16_t* domain;  // null: this machine's name
  // A function, so the SID is built anew at each use.
  SidBytes (*sid)();
  SID_NAME_USE use;
};

// nt(18) is S-1-5-18, and builtin(544) is S-1-5-32-544.
SidBytes nt(DWORD rid) { return make_sid(5, {rid}); }
SidBytes builtin(DWORD rid) { return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, rid}); }

// The group Windows makes on every machine for remote-assistance helpers has
// a machine-chosen RID there; here it has this fixed one.
constexpr DWORD kRemoteAssistanceHelpersRid = 1000;

// First spelling of a SID is the name its lookup reports.
const WellKnown kWellKnown[] = {
    {u"Everyone", u"", [] { return make_sid(1, {SECURITY_WORLD_RID}); }, SidTypeWellKnownGroup},
    {u"SYSTEM", u"NT AUTHORITY", [] { return nt(SECURITY_LOCAL_SYSTEM_RID); }, SidTypeWellKnownGroup},
    {u"SELF", u"NT AUTHORITY", [] { return nt(SECURITY_PRINCIPAL_SELF_RID); }, SidTypeWellKnownGroup},
    {u"ANONYMOUS LOGON", u"NT AUTHORITY", [] { return nt(SECURITY_ANONYMOUS_LOGON_RID); }, SidTypeWellKnownGroup},
    {u"Anonymous", u"NT AUTHORITY", [] { return nt(SECURITY_ANONYMOUS_LOGON_RID); }, SidTypeWellKnownGroup},
    {u"INTERACTIVE", u"NT AUTHORITY", [] { return nt(SECURITY_INTERACTIVE_RID); }, SidTypeWellKnownGroup},
    {u"NETWORK", u"NT AUTHORITY", [] { return nt(SECURITY_NETWORK_RID); }, SidTypeWellKnownGroup},
    {u"Authenticated Users", u"NT AUTHORITY", [] { return nt(SECURITY_AUTHENTICATED_USER_RID); },
     SidTypeWellKnownGroup},
    {u"Administrators", u"BUILTIN", [] { return builtin(DOMAIN_ALIAS_RID_ADMINS); }, SidTypeAlias},
    {u"Users", u"BUILTIN", [] { return builtin(DOMAIN_ALIAS_RID_USERS); }, SidTypeAlias},
    {u"Power Users", u"BUILTIN", [] { return builtin(DOMAIN_ALIAS_RID_POWER_USERS); }, SidTypeAlias},
    {u"Offer Remote Assistance Helpers", nullptr, [] { return builtin(kRemoteAssistanceHelpersRid); },
     SidTypeAlias},
};

// A null domain is filled in with the computer's name at the time of the call.
AccountInfo info_of(const WellKnown& w) {
  return AccountInfo{w.sid(), w.name, w.domain ? std::u16string(w.domain) : computer_account_domain(), w.use};
}

// ---- the Unix account database ----

struct UnixAccount {
  std::string name;
  // A uid or a gid, depending on which file or call it came from.
  std::uint32_t id = 0;
};

// The fields of the lines of a passwd or group file, split at ':'.
void scan_lines(const std::string& path, const std::function<void(const std::vector<std::string>&)>& each) {
  // The "e" closes the file on exec, so a program started meanwhile by another thread does not
  // inherit it. A file that cannot be opened counts as one without lines.
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return;
  char* line = nullptr;
  std::size_t cap = 0;
  ssize_t n = 0;
  while ((n = ::getline(&line, &cap, f)) > 0) {
    std::string l(line, static_cast<std::size_t>(n));
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    std::vector<std::string> fields;
    // Empty fields are kept, so positions stay fixed: "a::3:" gives "a", "", "3" and "".
    for (std::size_t at = 0;;) {
      const std::size_t c = l.find(':', at);
      fields.push_back(l.substr(at, c == std::string::npos ? c : c - at));
      if (c == std::string::npos) break;
      at = c + 1;
    }
    each(fields);
  }
  std::free(line);
  std::fclose(f);
}

// Takes a decimal number of at most ten characters that fits 32 bits. 4294967295 passes, while
// 4294967296 has ten digits too and fails on its value. id is written only on success.
bool id_field(const std::string& text, std::uint32_t& id) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end || v > 0xFFFFFFFFull) return false;
  id = static_cast<std::uint32_t>(v);
  return true;
}

// Reads "name:x:id:..." lines of a passwd or group file up to the first
// that `match` takes.
bool scan_file(const std::string& path, const std::function<bool(const UnixAccount&)>& match, UnixAccount& found) {
  bool hit = false;
  scan_lines(path, [&](const std::vector<std::string>& f) {
    std::uint32_t id = 0;
    // scan_lines cannot be stopped early, so after a hit the remaining lines are passed over here.
    // Lines with fewer than four fields or an unreadable id are skipped.
    if (hit || f.size() < 4 || !id_field(f[2], id)) return;
    const UnixAccount a{f[0], id};
    if (match(a)) {
      found = a;
      hit = true;
    }
  });
  return hit;
}

std::string db_file(bool groups) {
  const std::string prefix = account_prefix_root();
  return (prefix.empty() ? std::string() : prefix) + (groups ? "/etc/group" : "/etc/passwd");
}

// Asks the C library, which also knows accounts from other configured sources than the files in
// /etc. The name is copied out because the result points into the local buffer.
bool host_by_name(bool groups, const std::string& name, UnixAccount& out) {
  std::vector<char> buf(16384);
  if (groups) {
    struct group g {};
    struct group* r = nullptr;
    if (::getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &r) != 0 || !r) return false;
    out = {r->gr_name, static_cast<std::uint32_t>(r->gr_gid)};
  } else {
    struct passwd p {};
    struct passwd* r = nullptr;
    if (::getpwnam_r(name.c_str(), &p, buf.data(), buf.size(), &r) != 0 || !r) return false;
    out = {r->pw_name, static_cast<std::uint32_t>(r->pw_uid)};
  }
  return true;
}

bool host_by_id(bool groups, std::uint32_t id, UnixAccount& out) {
  std::vector<char> buf(16384);
  if (groups) {
    struct group g {};
    struct group* r = nullptr;
    if (::getgrgid_r(id, &g, buf.data(), buf.size(), &r) != 0 || !r) return false;
    out = {r->gr_name, id};
  } else {
    struct passwd p {};
    struct passwd* r = nullptr;
    if (::getpwuid_r(id, &p, buf.data(), buf.size(), &r) != 0 || !r) return false;
    out = {r->pw_name, id};
  }
  return true;
}

// Exact name first, then the same name in another letter case.
bool unix_by_name(bool groups, const std::string& name, UnixAccount& out) {
  if (name.empty()) return false;
  // The host's accounts are consulted only when the machine root has no account database of its
  // own.
  const bool host = account_prefix_root().empty();
  if (host && host_by_name(groups, name, out)) return true;
  const std::u16string wanted = utf8_to_utf16(name);
  // This pass reads the passwd or group file alone, so on the host another letter case is matched
  // only for accounts listed there.
  return scan_file(db_file(groups),
                   [&](const UnixAccount& a) { return wcsicmp16(utf8_to_utf16(a.name), wanted) == 0; }, out);
}

bool unix_by_id(bool groups, std::uint32_t id, UnixAccount& out) {
  if (account_prefix_root().empty()) return host_by_id(groups, id, out);
  return scan_file(db_file(groups), [&](const UnixAccount& a) { return a.id == id; }, out);
}

// Unix users are users of this machine, Unix groups its local groups.
AccountInfo unix_info(bool isGroup, const UnixAccount& a) {
  return AccountInfo{isGroup ? unix_group_sid(a.id) : unix_user_sid(a.id), utf8_to_utf16(a.name),
                     computer_account_domain(), isGroup ? SidTypeAlias : SidTypeUser};
}

// A user, else a group, of that name (or only one kind of them).
enum class UnixKind { Either, User, Group };
// With Either, a user hides a group of the same name. The kind is how a caller gets at the group.
std::optional<AccountInfo> unix_lookup(std::u16string_view name, UnixKind kind = UnixKind::Either) {
  const std::string n = utf16_to_utf8(name);
  UnixAccount a;
  if (kind != UnixKind::Group && unix_by_name(false, n, a)) return unix_info(false, a);
  if (kind != UnixKind::User && unix_by_name(true, n, a)) return unix_info(true, a);
  return std::nullopt;
}

// The domains that name one kind of Unix account where a user and a group
// share a name (as Samba names them).
constexpr const char16_t* kUnixUserDomain = u"Unix User";
constexpr const char16_t* kUnixGroupDomain = u"Unix Group";

// The user's groups from the database that holds it.
void add_groups(UnixUser& u) {
  // The primary group comes first and is listed once, even when the database names the user as its
  // member too.
  u.groups = {u.gid};
  auto add = [&u](std::uint32_t g) {
    for (std::uint32_t have : u.groups)
      if (have == g) return;
    u.groups.push_back(g);
  };
  if (account_prefix_root().empty()) {
    std::vector<gid_t> groups(64);
    int n = static_cast<int>(groups.size());
    // When the array is too small, the call fails and puts the needed count in n, which sizes the
    // second try. If that fails as well, only the primary group remains.
    if (::getgrouplist(u.name.c_str(), u.gid, groups.data(), &n) < 0) {
      groups.resize(static_cast<std::size_t>(n));
      if (::getgrouplist(u.name.c_str(), u.gid, groups.data(), &n) < 0) n = 0;
    }
    for (int i = 0; i < n; ++i) add(groups[static_cast<std::size_t>(i)]);
    return;
  }
  // group lines: name:password:gid:member,member,...
  scan_lines(db_file(true), [&](const std::vector<std::string>& f) {
    std::uint32_t gid = 0;
    if (f.size() < 4 || !id_field(f[2], gid)) return;
    // Goes through the members at the commas. In "ann,bob" the first turn compares positions 0 to
    // 3 and the second 4 to 7, after which at is 8 and the loop ends. An empty member never
    // matches, thanks to comma > at.
    for (std::size_t at = 0; at <= f[3].size();) {
      const std::size_t comma = std::min(f[3].find(',', at), f[3].size());
      if (f[3].compare(at, comma - at, u.name) == 0 && comma > at) add(gid);
      at = comma + 1;
    }
  });
}

// Returns the first passwd line that match accepts, with groups left empty; the callers complete
// it with add_groups.
std::optional<UnixUser> unix_user_where(const std::function<bool(const std::string&, std::uint32_t)>& match) {
  std::optional<UnixUser> found;
  // passwd lines: name:password:uid:gid:...
  scan_lines(db_file(false), [&](const std::vector<std::string>& f) {
    std::uint32_t uid = 0, gid = 0;
    if (found || f.size() < 4 || !id_field(f[2], uid) || !id_field(f[3], gid) || !match(f[0], uid)) return;
    found = UnixUser{f[0], uid, gid, {}};
  });
  return found;
}

std::optional<UnixUser> host_user(const passwd* p) {
  if (!p || !p->pw_name) return std::nullopt;
  return UnixUser{p->pw_name, static_cast<std::uint32_t>(p->pw_uid), static_cast<std::uint32_t>(p->pw_gid), {}};
}

}  // namespace

// Tries the host's database when there is no prefix root, then the passwd file for the exact name,
// then the file again ignoring case. Two passes over the file let an exact name further down win
// over an earlier one in other letters.
std::optional<UnixUser> unix_user_named(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string n(name);
  std::optional<UnixUser> u;
  if (account_prefix_root().empty()) {
    std::vector<char> buf(16384);
    struct passwd p {};
    struct passwd* r = nullptr;
    // A name that is not found also returns 0, with r null, and host_user turns that into an empty
    // result.
    if (::getpwnam_r(n.c_str(), &p, buf.data(), buf.size(), &r) == 0) u = host_user(r);
  }
  if (!u) u = unix_user_where([&](const std::string& a, std::uint32_t) { return a == n; });
  if (!u) {
    const std::u16string wanted = utf8_to_utf16(n);
    u = unix_user_where([&](const std::string& a, std::uint32_t) { return wcsicmp16(utf8_to_utf16(a), wanted) == 0; });
  }
  if (u) add_groups(*u);
  return u;
}

std::optional<UnixUser> unix_user_of_uid(std::uint32_t uid) {
  std::optional<UnixUser> u;
  if (account_prefix_root().empty()) {
    std::vector<char> buf(16384);
    struct passwd p {};
    struct passwd* r = nullptr;
    if (::getpwuid_r(uid, &p, buf.data(), buf.size(), &r) == 0) u = host_user(r);
  } else {
    // Under a prefix root the host is not asked, as the same uid may be somebody else there.
    u = unix_user_where([&](const std::string&, std::uint32_t id) { return id == uid; });
  }
  if (u) add_groups(*u);
  return u;
}

// Empty means that the host's own accounts are used. The file is looked for at each call, so once
// accounts/etc/passwd appears under the machine root, lookups and account tools switch over to it
// without a restart.
std::string account_prefix_root() {
  const std::string prefix = machine_path("accounts");
  struct stat st {};
  return ::stat((prefix + "/etc/passwd").c_str(), &st) == 0 ? prefix : std::string();
}

// The host name up to its first dot, in capitals: "node7.lan" becomes "NODE7". The last byte of
// the buffer is never offered to gethostname, so the text stays terminated.
std::u16string computer_account_domain() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return u"LOCALHOST";
  std::string h(host);
  h = h.substr(0, h.find('.'));
  return to_upper16(utf8_to_utf16(h));
}

// Compares the name without regard to case and ignores the domain, which is for the caller to
// check.
std::optional<AccountInfo> lookup_well_known_name(std::u16string_view name) {
  for (const WellKnown& w : kWellKnown)
    if (wcsicmp16(name, w.name) == 0) return info_of(w);
  return std::nullopt;
}

// A bare name is tried as a well-known principal first, so a Unix user called "network" is reached
// only with a domain, as in ".\network" or "Unix User\network".
std::optional<AccountInfo> lookup_account_name(std::u16string_view full) {
  const std::size_t slash = full.find(u'\\');
  if (slash == std::u16string_view::npos) {
    if (auto w = lookup_well_known_name(full)) return w;
    return unix_lookup(full);
  }
  const std::u16string_view domain = full.substr(0, slash), name = full.substr(slash + 1);
  if (wcsicmp16(domain, kUnixUserDomain) == 0) return unix_lookup(name, UnixKind::User);
  if (wcsicmp16(domain, kUnixGroupDomain) == 0) return unix_lookup(name, UnixKind::Group);
  const bool local = domain == u"." || wcsicmp16(domain, computer_account_domain()) == 0;
  // A well-known name counts only with its own domain ("." for this machine's).
  if (auto w = lookup_well_known_name(name)) {
    // For ".\SYSTEM" the domain is local but the principal's is NT AUTHORITY, so the entry is not
    // taken and the search goes on to a Unix account of that name.
    const bool ownDomain = wcsicmp16(domain, w->domain) == 0 || (local && w->domain == computer_account_domain());
    if (ownDomain) return w;
  }
  if (local) return unix_lookup(name);
  return std::nullopt;
}

// Gives the spelling that lookup_account_name resolves to a group even where a user has the same
// name. Whether the group exists is not checked.
std::u16string unix_group_principal(std::u16string_view name) {
  return std::u16string(kUnixGroupDomain) + u"\\" + std::u16string(name);
}

std::optional<AccountInfo> lookup_account_sid(const void* sid) {
  // A length of 0 stands for a SID that cannot be used, and the lookup ends without a result.
  const std::size_t len = sec::sid_length_within(sid, SECURITY_MAX_SID_SIZE);
  if (!len) return std::nullopt;
  // Table order decides between two spellings: the anonymous SID is reported as "ANONYMOUS LOGON",
  // not as "Anonymous".
  for (const WellKnown& w : kWellKnown) {
    const SidBytes s = w.sid();
    if (s.size() == len && std::memcmp(s.data(), sid, len) == 0) return info_of(w);
  }
  bool isGroup = false;
  std::uint32_t id = 0;
  UnixAccount a;
  if (unix_id_of_sid(sid, isGroup, id) && unix_by_id(isGroup, id, a)) return unix_info(isGroup, a);
  return std::nullopt;
}

// Lists the well-known principals, then the users, then the groups. The Unix accounts are read
// from the files, so accounts the host knows from elsewhere do not appear.
std::vector<AccountInfo> enumerate_accounts() {
  std::vector<AccountInfo> out;
  for (const WellKnown& w : kWellKnown) {
    AccountInfo info = info_of(w);
    bool seen = false;  // a SID with two spellings is listed once
    for (const AccountInfo& o : out) seen = seen || o.sid == info.sid;
    if (!seen) out.push_back(std::move(info));
  }
  for (bool groups : {false, true}) {
    // Only fills the parameter: the callback accepts no line, so nothing is stored in it.
    UnixAccount unused;
    scan_file(db_file(groups), [&](const UnixAccount& a) {
      out.push_back(unix_info(groups, a));
      return false;  // read on to the end
    }, unused);
  }
  return out;
}

}  // namespace platform

using namespace platform;

namespace {

bool local_system(LPCWSTR system) { return !system || !*system; }

// Copies text with its NUL when it fits; *size: characters with the NUL.
bool fits(const std::u16string& text, LPWSTR out, LPDWORD size) {
  // Strictly greater, to leave room for the NUL: "SYSTEM" has 6 characters and needs a size of 7.
  // *size itself is left for the caller to update.
  const bool ok = out && *size > text.size();
  if (ok) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return ok;
}

}  // namespace

BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                        LPDWORD domainSize, PSID_NAME_USE use) {
  // sid and domain may be null, which is how a caller asks for the sizes; the size pointers and
  // use may not.
  if (!accountName || !sidSize || !domainSize || !use) return fail(ERROR_INVALID_PARAMETER);
  if (!local_system(systemName)) return fail(RPC_S_SERVER_UNAVAILABLE);
  const auto info = lookup_account_name(accountName);
  if (!info) return fail(ERROR_NONE_MAPPED);
  const bool sidFits = sid && *sidSize >= info->sid.size();
  const bool domainFits = domain && *domainSize > info->domain.size();
  // Both sizes are reported together and nothing is copied unless both buffers fit, so one failed
  // call tells the caller all it needs. The domain size counts the NUL here but not on success.
  if (!sidFits || !domainFits) {
    *sidSize = static_cast<DWORD>(info->sid.size());
    *domainSize = static_cast<DWORD>(info->domain.size() + 1);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(sid, info->sid.data(), info->sid.size());
  fits(info->domain, domain, domainSize);
  *sidSize = static_cast<DWORD>(info->sid.size());
  *domainSize = static_cast<DWORD>(info->domain.size());
  *use = info->use;
  return TRUE;
}

BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                       LPDWORD domainSize, PSID_NAME_USE use) {
  if (!sid || !nameSize || !domainSize || !use) return fail(ERROR_INVALID_PARAMETER);
  if (!local_system(systemName)) return fail(RPC_S_SERVER_UNAVAILABLE);
  // The SID has to be valid before its length is taken from it in the lookup.
  if (!IsValidSid(sid)) return FALSE;
  const auto info = lookup_account_sid(sid);
  if (!info) return fail(ERROR_NONE_MAPPED);
  // Follows the same rule as LookupAccountNameW: needed sizes with the NUL on failure, lengths
  // without it on success.
  if (!(name && *nameSize > info->name.size()) || !(domain && *domainSize > info->domain.size())) {
    *nameSize = static_cast<DWORD>(info->name.size() + 1);
    *domainSize = static_cast<DWORD>(info->domain.size() + 1);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  fits(info->name, name, nameSize);
  fits(info->domain, domain, domainSize);
  *nameSize = static_cast<DWORD>(info->name.size());
  *domainSize = static_cast<DWORD>(info->domain.size());
  *use = info->use;
  return TRUE;
}

// ---- account management with the shadow tools ----

namespace {

// The longest a caller of run_tool is held up before the tool is killed.
constexpr int kToolSeconds = 60;

// Runs a shadow tool (an argument vector, never a shell) with --prefix when
// the machine root has its own account database; its exit code, or -1.
int run_tool(const char* tool, std::vector<std::string> args) {
  const std::string prefix = account_prefix_root();
  std::vector<std::string> argv{tool};
  // Placed ahead of the caller's arguments, because those contain "--" and an option behind it
  // would be read as a name.
  if (!prefix.empty()) argv.insert(argv.end(), {"--prefix", prefix});
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv, which must not change from here on. They and the
  // path are prepared before the fork, so the child needs no memory allocation, which could hang
  // on a lock another thread held.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string path = std::string("/usr/sbin/") + tool;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The tool gets no input and its messages are dropped; only the exit code comes back. If execv
    // fails, that code is 127, which tool_result reports as an internal error.
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execv(path.c_str(), cargv.data());
    ::_exit(127);
  }
  // Bounded wait: a tool that hangs is stopped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kToolSeconds);
  int status = 0;
  // Looks for the child's end every 5 milliseconds. When the time is up, the child is killed and
  // then waited for, so that no zombie is left behind.
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::poll(nullptr, 0, 5);
  }
  // A tool ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A name the passwd and group files can hold.
bool sound_name(const std::string& n) {
  // The limit is 32 bytes of UTF-8, so a letter outside ASCII uses up more than one. A leading '-'
  // would look like an option to the tools.
  if (n.empty() || n.size() > 32 || n[0] == '-' || n == "." || n == "..") return false;
  // Unsigned, so that the bytes of non-ASCII letters are not negative and do not fall under the
  // test for control characters and space.
  for (unsigned char c : n)
    if (c <= ' ' || c == ':' || c == ',' || c == '/' || c == '\\' || c == 0x7F) return false;
  return true;
}

// In a passwd line a colon ends the field and a line break ends the entry, so both become spaces:
// "a:b" is stored as "a b". A null text gives an empty field.
std::string field_text(LPCWSTR w) {
  std::string s = utf16_to_utf8(w ? std::u16string_view(w) : std::u16string_view());
  for (char& c : s)
    if (c == ':' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// A salted yescrypt hash of the password, or empty on failure.
std::string password_hash(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // Null random bytes let the library draw the salt from the system, and a count of 0 selects its
  // default cost.
  if (!::crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return {};
  struct crypt_data data {};
  const char* h = ::crypt_rn(password.c_str(), salt, &data, sizeof data);
  // A failed crypt_rn gives null or a text starting with '*', which must not be stored as a hash.
  return (h && h[0] != '*') ? std::string(h) : std::string();
}

// What a tool's exit code means: 9 the name is taken, 6 there is no such
// account, 3 a bad argument (the name).
NET_API_STATUS tool_result(int exitCode, NET_API_STATUS taken, NET_API_STATUS missing) {
  // The caller supplies the codes for "taken" and "missing", as users and groups report different
  // ones. The default also covers run_tool's -1.
  switch (exitCode) {
    case 0: return NERR_Success;
    case 9: return taken;
    case 6: return missing;
    case 3: return NERR_BadUsername;
    default: return NERR_InternalError;
  }
}

// A new account's name from the caller's text: NERR_Success when it is sound
// and no account (user, group or well-known) has it yet.  A new group may
// share a user's name, as a user's own group does.
NET_API_STATUS new_account_name(LPCWSTR text, std::string& name, NET_API_STATUS groupTaken, bool group) {
  // name is filled in even when the result is an error. Since sound_name refuses backslashes, the
  // lookups below never see a domain in it.
  name = utf16_to_utf8(text ? std::u16string_view(text) : u"");
  if (!sound_name(name)) return NERR_BadUsername;
  const std::u16string wide = utf8_to_utf16(name);
  if (auto existing = group ? lookup_well_known_name(wide) : lookup_account_name(wide))
    return existing->use == SidTypeUser ? NERR_UserExists : groupTaken;
  // For a group the check above covers well-known names only, so existing Unix groups are tested
  // here. With a user "ann" and no such group, a new group "ann" is accepted, while a new user may
  // not take a group's name.
  if (group && unix_lookup(wide, UnixKind::Group)) return groupTaken;
  return NERR_Success;
}

// The ids of ordinary users and groups, as the account tools hand them out.
constexpr std::uint32_t kFirstOrdinaryId = 1000;
// Both ends are ordinary: 1000 and 60000 may be deleted, 999 and 65534 count as system accounts.
constexpr std::uint32_t kLastOrdinaryId = 60000;

bool system_account(const AccountInfo& a) {
  bool isGroup = false;
  std::uint32_t id = 0;
  if (!unix_id_of_sid(a.sid.data(), isGroup, id)) return true;  // a well-known principal
  return id < kFirstOrdinaryId || id > kLastOrdinaryId;
}

// Comes first in each call that changes accounts: a null or empty server means this machine, any
// other is refused, and the effective user must be root.
NET_API_STATUS check_caller(LPCWSTR server) {
  if (!local_system(server)) return ERROR_BAD_NETPATH;
  if (::geteuid() != 0) return ERROR_ACCESS_DENIED;
  return NERR_Success;
}

}  // namespace

// Tests the form of the name alone, not whether such an account exists.
bool platform::account_name_is_valid(std::u16string_view name) { return sound_name(utf16_to_utf8(name)); }

// An unknown name gives false; a well-known principal gives true.
bool platform::is_system_account(std::u16string_view name) {
  const auto found = lookup_account_name(name);
  return found && system_account(*found);
}

// Checks caller, level, buffer and name in that order, and starts useradd only when all have
// passed.
NET_API_STATUS NetUserAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmError) {
  if (parmError) *parmError = 0;
  if (NET_API_STATUS rc = check_caller(serverName)) return rc;
  if (level != 1) return ERROR_INVALID_LEVEL;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  const auto* u = reinterpret_cast<const USER_INFO_1*>(buffer);
  std::string name;
  if (NET_API_STATUS rc = new_account_name(u->usri1_name, name, NERR_GroupExists, false)) return rc;
  // The account gets no home folder (-M), no group of its own name (-N) and a shell that refuses
  // logins.
  std::vector<std::string> args{"-M", "-N", "-s", "/usr/sbin/nologin", "-c", field_text(u->usri1_comment)};
  // Without a password no -p is passed, and useradd then leaves password login disabled.
  if (u->usri1_password && *u->usri1_password) {
    const std::string hash = password_hash(utf16_to_utf8(u->usri1_password));
    // Stops here, so that an account whose password could not be hashed is not created at all.
    if (hash.empty()) return NERR_InternalError;
    args.insert(args.end(), {"-p", hash});
  }
  args.insert(args.end(), {"--", name});
  return tool_result(run_tool("useradd", args), NERR_UserExists, NERR_UserNotFound);
}

NET_API_STATUS NetUserDel(LPCWSTR serverName, LPCWSTR userName) {
  if (NET_API_STATUS rc = check_caller(serverName)) return rc;
  const auto found = userName ? lookup_account_name(userName) : std::nullopt;
  // A name that leads to a group or a well-known principal is no user, and is reported as missing.
  if (!found || found->use != SidTypeUser) return NERR_UserNotFound;
  if (system_account(*found)) return ERROR_SPECIAL_ACCOUNT;
  // Uses the name as found in the database, since the lookup ignores case: asked for "BOB", it
  // removes "bob". The user's files stay, as userdel is not told to remove them.
  return tool_result(run_tool("userdel", {"--", utf16_to_utf8(found->name)}), NERR_UserExists, NERR_UserNotFound);
}

NET_API_STATUS NetLocalGroupAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmError) {
  if (parmError) *parmError = 0;
  if (NET_API_STATUS rc = check_caller(serverName)) return rc;
  if (level != 0 && level != 1) return ERROR_INVALID_LEVEL;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  // Level 0 holds the name alone; Unix groups keep no comment.
  const auto* g = reinterpret_cast<const LOCALGROUP_INFO_1*>(buffer);
  std::string name;
  // The last argument marks a group, which may share its name with an existing user.
  if (NET_API_STATUS rc = new_account_name(g->lgrpi1_name, name, ERROR_ALIAS_EXISTS, true)) return rc;
  return tool_result(run_tool("groupadd", {"--", name}), ERROR_ALIAS_EXISTS, NERR_GroupNotFound);
}

NET_API_STATUS NetLocalGroupDel(LPCWSTR serverName, LPCWSTR groupName) {
  if (NET_API_STATUS rc = check_caller(serverName)) return rc;
  // Looks among Unix groups only, so a user of the same name does not get in the way. The name is
  // taken whole, without splitting off a domain.
  const auto found = groupName ? unix_lookup(groupName, UnixKind::Group) : std::nullopt;
  bool isGroup = false;
  std::uint32_t gid = 0;
  if (!found || !unix_id_of_sid(found->sid.data(), isGroup, gid) || !isGroup) return NERR_GroupNotFound;
  // Groups outside the ordinary range are kept. groupdel has refusals of its own, such as a group
  // that is still some user's primary one, and these come back as NERR_InternalError.
  if (system_account(*found)) return NERR_SpeGroupOp;
  return tool_result(run_tool("groupdel", {"--", utf16_to_utf8(found->name)}), ERROR_ALIAS_EXISTS,
                     NERR_GroupNotFound);
}
