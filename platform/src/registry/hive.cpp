#include "hive.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace platform::reg {
namespace {

// How long one call waits for another process's transaction to end.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  class BLOB NOT NULL DEFAULT x'',"
    "  mtime INTEGER NOT NULL DEFAULT 0,"
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES(1, 0, x'', x'');";

// Folder names "<uid>.1" ... "<uid>.63" of current-user hives that an
// account made itself when the users folder was still open to everyone and
// another account had taken "<uid>"; they stay in use.
constexpr int kUserFolderNames = 64;

std::string registry_folder() { return machine_path("registry"); }
std::string users_folder() { return registry_folder() + "/users"; }

bool is_dir(const std::string& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode); }

std::string parent_of(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

// Whether the process may make account `uid`'s folder in the users folder:
// root for any account, the owner of the users folder (of a private machine
// root) for itself.  Nobody else writes there.
bool may_make_in_users_folder(std::uint32_t uid) {
  const uid_t self = ::geteuid();
  if (self == 0) return true;
  if (self != uid) return false;
  struct stat st {};
  if (is_dir(users_folder(), st)) return st.st_uid == self;
  return is_dir(registry_folder(), st) ? st.st_uid == self : ::access(machine_root().c_str(), W_OK) == 0;
}

// The account's folder for settings below its home: $XDG_CONFIG_HOME, else
// $HOME/.config, else the home the account database names.
std::string home_hive_folder() {
  std::string config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') config = x;
  if (config.empty()) {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
    if (home.empty()) {
      std::vector<char> buf(16384);
      struct passwd pw {};
      struct passwd* found = nullptr;
      if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
          found->pw_dir[0] == '/')
        home = found->pw_dir;
    }
    if (home.empty()) return {};
    config = home + "/.config";
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/velmora/registry";
}

// Makes the missing folders of `dir`, each private to the process's account.
void make_private_folders(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || dir == "/" || ::lstat(dir.c_str(), &st) == 0) return;
  make_private_folders(parent_of(dir));
  ::mkdir(dir.c_str(), 0700);
}

// Makes a folder with exactly `mode` (whatever the umask) when it is missing.
bool make_folder(const std::string& p, mode_t mode) {
  struct stat st {};
  if (is_dir(p, st)) return true;
  if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
  if (!is_dir(p, st)) return false;
  if (st.st_uid == ::geteuid()) ::chmod(p.c_str(), mode);
  return true;
}

}  // namespace

std::string fold_name(std::u16string_view name) {
  std::string out;
  out.reserve(name.size() * 2);
  for (char16_t c : name) {
    const char16_t u = to_upper16(c);
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

LONG win_code_of_sqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_READONLY:
      return (rc == SQLITE_READONLY_ROLLBACK) ? ERROR_REGISTRY_IO_FAILED : ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOTADB:
    case SQLITE_ERROR:     // a database without our tables
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
      return ERROR_BADDB;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// ---- Stmt ----

Stmt::Stmt(Hive& hive, const char* sql) : s_(hive.statement(sql)) {}

Stmt::~Stmt() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  sqlite3_bind_int64(s_, i, v);
  return *this;
}

Stmt& Stmt::bind_blob(int i, const void* data, std::size_t size) {
  // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
  static const char kNothing = 0;
  sqlite3_bind_blob64(s_, i, size ? data : &kNothing, size, SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bind_text16(int i, std::u16string_view s) {
  std::string bytes;
  bytes.reserve(s.size() * 2);
  for (char16_t c : s) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bind_blob(i, bytes.data(), bytes.size());
}

Stmt& Stmt::bind_fold(int i, std::u16string_view s) {
  const std::string f = fold_name(s);
  return bind_blob(i, f.data(), f.size());
}

bool Stmt::step() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqlError{sqlite3_extended_errcode(sqlite3_db_handle(s_))};
}

std::int64_t Stmt::col_int(int i) { return sqlite3_column_int64(s_, i); }

std::string_view Stmt::col_blob(int i) {
  const void* p = sqlite3_column_blob(s_, i);
  const int n = sqlite3_column_bytes(s_, i);
  if (!p || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::u16string Stmt::col_text16(int i) {
  const std::string_view b = col_blob(i);
  std::u16string out(b.size() / 2, u'\0');
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * k]) |
                                   (static_cast<unsigned char>(b[2 * k + 1]) << 8));
  return out;
}

// ---- keys ----

std::int64_t now_filetime() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  constexpr std::int64_t kUnixEpochIn1601 = 116444736000000000LL;
  return kUnixEpochIn1601 + static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

std::int64_t find_child(Hive& hive, std::int64_t parent, std::u16string_view name) {
  Stmt s(hive, "SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
  s.bind(1, parent).bind_fold(2, name);
  return s.step() ? s.col_int(0) : 0;
}

std::int64_t create_child(Hive& hive, std::int64_t parent, std::u16string_view name, bool* created) {
  if (const std::int64_t id = find_child(hive, parent, name)) {
    if (created) *created = false;
    return id;
  }
  Stmt s(hive, "INSERT INTO reg_keys(parent, name, fold, mtime) VALUES(?, ?, ?, ?)");
  s.bind(1, parent).bind_text16(2, name).bind_fold(3, name).bind(4, now_filetime()).run();
  if (created) *created = true;
  return sqlite3_last_insert_rowid(hive.connection());
}

bool key_exists(Hive& hive, std::int64_t id) {
  Stmt s(hive, "SELECT 1 FROM reg_keys WHERE id = ?");
  s.bind(1, id);
  return s.step();
}

void touch_key(Hive& hive, std::int64_t id) {
  Stmt s(hive, "UPDATE reg_keys SET mtime = ? WHERE id = ?");
  s.bind(1, now_filetime()).bind(2, id).run();
}

// ---- Hive ----

Hive::Hive(std::string path, bool machine, std::uint32_t uid) : path_(std::move(path)), machine_(machine), uid_(uid) {}

Hive::~Hive() { close(); }

void Hive::close() {
  for (auto& [sql, s] : stmts_) sqlite3_finalize(s);
  stmts_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  empty_ = false;
}

sqlite3_stmt* Hive::statement(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) throw SqlError{sqlite3_extended_errcode(db_)};
  stmts_.emplace(sql, s);
  return s;
}

int Hive::changes() { return sqlite3_changes(db_); }

void Hive::exec(const char* sql) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  sqlite3_free(msg);
  if (rc != SQLITE_OK) throw SqlError{sqlite3_extended_errcode(db_)};
}

LONG Hive::prepare_folder() {
  // The registry folder: the machine hive beside the users folder, where
  // root (or the owner of a private machine root) makes one folder per
  // account.  A users folder open to everyone (as hives were once kept) is
  // closed by its owner: there, any account could take another's folder name.
  const std::string root = machine_root();
  if (!make_directories(root)) return ERROR_PATH_NOT_FOUND;
  make_folder(registry_folder(), 0755);
  make_folder(users_folder(), 0755);
  struct stat st {};
  if (is_dir(users_folder(), st) && st.st_uid == ::geteuid() && (st.st_mode & 022) != 0)
    ::chmod(users_folder().c_str(), 0755);
  if (machine_) return ERROR_SUCCESS;

  const std::string dir = parent_of(path_);
  if (dir.rfind(users_folder() + "/", 0) != 0) {
    // Below the account's home.
    if (::geteuid() != uid_) return ERROR_ACCESS_DENIED;
    make_private_folders(dir);
    return folder_kept_by(dir, uid_) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  if (!is_dir(dir, st) || st.st_uid != uid_) {
    if (!may_make_in_users_folder(uid_)) return ERROR_ACCESS_DENIED;
    // What another account left under this account's folder name goes aside,
    // kept under a name of its own, never used and never removed.
    if (::lstat(dir.c_str(), &st) == 0 && st.st_uid != uid_ && !move_aside(dir)) return ERROR_ACCESS_DENIED;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_ACCESS_DENIED;
    if (::geteuid() == 0 && uid_ != 0 && ::lchown(dir.c_str(), uid_, static_cast<gid_t>(-1)) != 0)
      return ERROR_ACCESS_DENIED;
    if (!is_dir(dir, st)) return ERROR_ACCESS_DENIED;
  }
  // A folder that is not the account's own and private is refused.
  if (st.st_uid != uid_ || (st.st_mode & 077) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

LONG Hive::open_empty() {
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    close();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  try {
    exec(kSchema);
  } catch (const SqlError& e) {
    close();
    return win_code_of_sqlite(e.code);
  }
  empty_ = true;
  read_only_ = true;
  return ERROR_SUCCESS;
}

LONG Hive::create_file() {
  static std::atomic<unsigned> serial{0};
  const std::string draft = path_ + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  const int fd = ::open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
  LONG result = ERROR_SUCCESS;
  ::fchmod(fd, machine_ ? 0644 : 0600);
  if (!machine_ && ::geteuid() == 0 && uid_ != 0 && ::fchown(fd, uid_, static_cast<gid_t>(-1)) != 0)
    result = ERROR_ACCESS_DENIED;
  ::close(fd);
  if (result == ERROR_SUCCESS) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(draft.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (db) sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
      result = win_code_of_sqlite(rc);
    else if (::link(draft.c_str(), path_.c_str()) != 0 && errno != EEXIST)  // EEXIST: another made it first
      result = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
  }
  ::unlink(draft.c_str());
  return result;
}

LONG Hive::open_file() {
  const LONG rc = open_file_as_is();
  // A current-user hive that cannot be used loses every setting written to
  // it, and a damaged machine hive makes every registered class look
  // unregistered: that is said once, with the file, not left to callers that
  // see only a result code.
  const bool damaged = rc == ERROR_BADDB || rc == ERROR_REGISTRY_CORRUPT;
  if (rc != ERROR_SUCCESS && (!machine_ || damaged) && !reported_) {
    reported_ = true;
    const std::string text =
        machine_ ? "registry: the machine hive " + path_ + " is damaged (error " + std::to_string(rc) +
                       "); restore it from a backup, or move it aside and register the programs again"
                 : "registry: the current-user hive " + path_ + " of uid " + std::to_string(uid_) +
                       " cannot be used (error " + std::to_string(rc) + "); settings of this account are not kept";
    std::fprintf(stderr, "%s\n", text.c_str());
    send_to_system_log(LogFacility::User, LogPriority::Error, text);
    // A client that shows the result of a call (a failed activation) shows
    // the file too.
    if (machine_)
      win_register_message(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(static_cast<DWORD>(rc))),
                           (win_error_message(static_cast<std::uint32_t>(rc)) + " (" + path_ + ")").c_str());
  }
  return rc;
}

LONG Hive::open_file_as_is() {
  const bool root = ::geteuid() == 0;
  // Only root writes the machine hive; a missing one reads as empty.
  const bool can_write = !machine_ || root;
  if (can_write) {
    if (const LONG rc = prepare_folder(); rc != ERROR_SUCCESS) return rc;
  }
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno == EACCES) return ERROR_ACCESS_DENIED;
    if (!can_write) return open_empty();
    if (const LONG rc = create_file(); rc != ERROR_SUCCESS) return rc;
  } else if (st.st_size == 0) {
    // New hives come into place whole (create_file), so an empty file is a
    // damaged hive: it is reported, never filled anew over what was lost.
    return ERROR_REGISTRY_CORRUPT;
  }
  const int flags = (can_write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
    close();
    return ::access(path_.c_str(), R_OK) != 0 ? ERROR_ACCESS_DENIED : win_code_of_sqlite(ext);
  }
  read_only_ = !can_write || sqlite3_db_readonly(db_, "main") == 1;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  try {
    if (!read_only_) {
      exec("PRAGMA journal_mode=DELETE");
      exec("BEGIN IMMEDIATE");
      try {
        exec(kSchema);
        // SOFTWARE\Classes (HKEY_CLASSES_ROOT) exists in every machine hive.
        if (machine_) create_child(*this, create_child(*this, kRootKey, u"SOFTWARE"), u"Classes");
        exec("COMMIT");
      } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    // Statements of the tables fail to prepare on a database of another kind.
    statement("SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
    statement("SELECT type FROM reg_values WHERE key = ? AND fold = ?");
  } catch (const SqlError& e) {
    close();
    return win_code_of_sqlite(e.code);
  }
  return ERROR_SUCCESS;
}

LONG Hive::ensure_open(bool write) {
  if (db_ && pid_ != ::getpid()) {
    // Inherited over fork: the parent still uses that connection, so it is
    // neither used nor closed here.
    db_ = nullptr;
    stmts_.clear();
    empty_ = false;
  }
  // An empty stand-in gives way to the file once it exists; a read-only
  // connection gives way to a writable one when the caller became root.
  if (db_ && empty_ && ::access(path_.c_str(), F_OK) == 0) close();
  if (db_ && write && read_only_ && !empty_) close();
  if (db_) return ERROR_SUCCESS;
  pid_ = ::getpid();
  return open_file();
}

LONG Hive::run(bool write, const std::function<LONG()>& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (const LONG rc = ensure_open(write); rc != ERROR_SUCCESS) return rc;
  if (write && read_only_) return ERROR_ACCESS_DENIED;
  try {
    exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  } catch (const SqlError& e) {
    return win_code_of_sqlite(e.code);
  }
  LONG result;
  try {
    result = fn();
    if (result == ERROR_SUCCESS) {
      exec("COMMIT");
      return ERROR_SUCCESS;
    }
  } catch (const SqlError& e) {
    result = win_code_of_sqlite(e.code);
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

// ---- the hives of this process ----

std::string machine_hive_path() { return registry_folder() + "/HKLM.db"; }

// Where account `uid` keeps its current-user hive, in this order: its folder
// in the users folder ("<uid>", or one it made itself as "<uid>.N" before
// that folder was closed), when that folder is really the account's; a new
// folder there when this process may make it (root, or the owner of a
// private machine root for itself); else, for the process's own account,
// below its home ($XDG_CONFIG_HOME/velmora/registry, ~/.config/velmora/
// registry), where no other account can make or take anything.
std::string user_hive_path(std::uint32_t uid) {
  const std::string base = users_folder() + "/" + std::to_string(uid);
  for (int n = 0; n < kUserFolderNames; ++n) {
    const std::string dir = n == 0 ? base : base + "." + std::to_string(n);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && st.st_uid == uid) return dir + "/HKCU.db";
  }
  if (uid == ::geteuid() && !may_make_in_users_folder(uid)) {
    const std::string home = home_hive_folder();
    if (!home.empty()) return home + "/HKCU.db";
  }
  return base + "/HKCU.db";
}

LONG make_user_hive_folder(std::uint32_t uid) {
  if (::geteuid() != 0) return ERROR_ACCESS_DENIED;
  return user_hive(uid).read([] { return LONG(ERROR_SUCCESS); });
}

namespace {

std::mutex g_hives_mu;
std::map<std::string, std::unique_ptr<Hive>>& hives() {
  // Never destroyed: handles and other threads may use a hive until exit.
  static auto* m = new std::map<std::string, std::unique_ptr<Hive>>();
  return *m;
}

Hive& hive_at(const std::string& path, bool machine, std::uint32_t uid) {
  std::lock_guard<std::mutex> lock(g_hives_mu);
  auto& slot = hives()[path];
  if (!slot) slot = std::make_unique<Hive>(path, machine, uid);
  return *slot;
}

}  // namespace

Hive& machine_hive() { return hive_at(machine_hive_path(), true, 0); }
Hive& user_hive(std::uint32_t uid) { return hive_at(user_hive_path(uid), false, uid); }

}  // namespace platform::reg
