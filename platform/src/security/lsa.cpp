// LSA policy store: private data and account rights in a root-only SQLite
// file under the machine root.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lsa.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

// How long a statement waits for another connection's lock on the store before it gives up.
constexpr int kBusyTimeoutMs = 5000;

// What an LSA_HANDLE points to. The access mask is kept as requested at opening, and calls test
// their own bits against it later. The database connection belongs to this object until LsaClose.
struct Policy {
  ACCESS_MASK access;
  sqlite3* db;
};

std::string store_path() { return platform::machine_path("lsa/policy.db"); }

// Opens (and on first use makes) the store: folder 0700, file 0600.
NTSTATUS open_store(sqlite3** db) {
  // The root keeps its usual mode; only the store's own folder is private.
  const std::string dir = platform::machine_path("lsa");
  if (!platform::make_directories(platform::machine_root()) || !platform::make_directories(dir, 0700))
    return STATUS_ACCESS_DENIED;
  ::chmod(dir.c_str(), 0700);
  // The mask makes SQLite create the file private from the start. The chmod after opening covers a
  // file that already existed with a wider mode.
  const mode_t old = ::umask(077);
  const int rc = sqlite3_open_v2(store_path().c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  ::umask(old);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it has to be closed all
    // the same.
    sqlite3_close(*db);
    *db = nullptr;
    return STATUS_ACCESS_DENIED;
  }
  ::chmod(store_path().c_str(), 0600);
  // Set before the schema runs, as that may already have to wait for a lock.
  sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  const char* schema =
      "PRAGMA journal_mode=DELETE;"
      "CREATE TABLE IF NOT EXISTS secrets(key TEXT PRIMARY KEY, data BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rights(sid TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(sid, name));";
  // This runs at every opening. IF NOT EXISTS leaves existing tables and rows alone.
  if (sqlite3_exec(*db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(*db);
    *db = nullptr;
    return STATUS_INTERNAL_DB_CORRUPTION;
  }
  return STATUS_SUCCESS;
}

Policy* policy_of(LSA_HANDLE h) { return static_cast<Policy*>(h); }

// Length counts bytes, not characters, and a terminator is not needed: a Length of 10 gives 5
// characters. A null string or buffer gives an empty text, which callers treat as a missing name.
std::u16string text_of(const LSA_UNICODE_STRING* s) {
  if (!s || !s->Buffer) return {};
  return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

// Secret names compare without regard to case: the key is the upper-case
// name, without a trailing NUL that the caller may count in its length.
std::string secret_key(const LSA_UNICODE_STRING* s) {
  std::u16string t = text_of(s);
  while (!t.empty() && t.back() == 0) t.pop_back();
  return platform::utf16_to_utf8(platform::to_upper16(t));
}

// Unlike secret_key this keeps the case, so two spellings of a right that differ in case are
// separate rows.
std::string right_name(const LSA_UNICODE_STRING& s) {
  std::u16string t = text_of(&s);
  while (!t.empty() && t.back() == 0) t.pop_back();
  return platform::utf16_to_utf8(t);
}

// Runs one statement with text/blob bindings; SQLITE_DONE or SQLITE_ROW
// handling is the caller's through `row`.
struct Stmt {
  // Owns one prepared statement. The bind calls return the object so that a statement can be
  // built, bound and stepped in one expression, after which the temporary is finalized. That has
  // to happen before LsaClose, because sqlite3_close refuses a connection that still has
  // statements.
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, which matters because callers pass
    // temporaries that are gone before step runs. Parameter numbers start at 1, while result
    // columns start at 0.
    sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& blob(int i, const void* p, int n) {
    // A null pointer would bind SQL NULL, which the NOT NULL column refuses. Any other pointer
    // with length 0 stores an empty blob.
    sqlite3_bind_blob(s, i, p ? p : "", n, SQLITE_TRANSIENT);
    return *this;
  }
  // A failed prepare leaves s null and surfaces here as SQLITE_ERROR, so callers need just this
  // one check.
  int step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
};

// Turns a step result into a status. Permission problems stay recognizable, and everything else,
// including a lock still held after the busy timeout, becomes STATUS_INTERNAL_DB_CORRUPTION.
NTSTATUS done(int rc) {
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return STATUS_SUCCESS;
  if (rc == SQLITE_READONLY || rc == SQLITE_PERM || rc == SQLITE_CANTOPEN) return STATUS_ACCESS_DENIED;
  return STATUS_INTERNAL_DB_CORRUPTION;
}

// A block for LsaFreeMemory.
void* lsa_alloc(std::size_t n) { return std::calloc(1, n ? n : 1); }

}  // namespace

NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING systemName, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK access,
                       PLSA_HANDLE policy) {
  if (!policy) return STATUS_INVALID_PARAMETER;
  *policy = nullptr;
  // Only the local store is served, so a non-empty system name is refused, while null or an empty
  // one means this machine.
  if (systemName && systemName->Length) return STATUS_INVALID_PARAMETER;
  if (::geteuid() != 0) return STATUS_ACCESS_DENIED;
  sqlite3* db = nullptr;
  // STATUS_SUCCESS is 0, so a nonzero value is an error to pass on.
  if (NTSTATUS st = open_store(&db)) return st;
  *policy = new Policy{access, db};
  return STATUS_SUCCESS;
}

NTSTATUS LsaClose(LSA_HANDLE handle) {
  Policy* p = policy_of(handle);
  if (!p) return STATUS_INVALID_HANDLE;
  sqlite3_close(p->db);
  delete p;
  return STATUS_SUCCESS;
}

NTSTATUS LsaStorePrivateData(LSA_HANDLE handle, PLSA_UNICODE_STRING keyName, PLSA_UNICODE_STRING data) {
  Policy* p = policy_of(handle);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!(p->access & POLICY_CREATE_SECRET)) return STATUS_ACCESS_DENIED;
  const std::string key = secret_key(keyName);
  if (key.empty()) return STATUS_INVALID_PARAMETER;
  // Null data means delete. Deleting a name that is not stored succeeds too, because the statement
  // still finishes normally. Data with Length 0 is different: it stores an empty secret.
  if (!data) return done(Stmt(p->db, "DELETE FROM secrets WHERE key=?").text(1, key).step());
  if (data->Length && !data->Buffer) return STATUS_INVALID_PARAMETER;
  return done(Stmt(p->db, "INSERT OR REPLACE INTO secrets(key, data) VALUES(?, ?)")
                  .text(1, key)
                  .blob(2, data->Buffer, data->Length)
                  .step());
}

// Returns the secret in a single block that the caller releases with LsaFreeMemory. An empty name
// ends as not found, since LsaStorePrivateData refuses to store one.
NTSTATUS LsaRetrievePrivateData(LSA_HANDLE handle, PLSA_UNICODE_STRING keyName, PLSA_UNICODE_STRING* data) {
  Policy* p = policy_of(handle);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!data) return STATUS_INVALID_PARAMETER;
  *data = nullptr;
  if (!(p->access & POLICY_GET_PRIVATE_INFORMATION)) return STATUS_ACCESS_DENIED;
  Stmt q(p->db, "SELECT data FROM secrets WHERE key=?");
  q.text(1, secret_key(keyName));
  const int rc = q.step();
  if (rc == SQLITE_DONE) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (rc != SQLITE_ROW) return done(rc);
  const int n = sqlite3_column_bytes(q.s, 0);
  // Length is a 16-bit byte count, and 0xFFFE is the largest even value it can hold. A larger blob
  // would be cut short by the casts below.
  if (n > 0xFFFE) return STATUS_INTERNAL_DB_CORRUPTION;
  // The string and its bytes in one block, the bytes followed by a NUL.
  auto* out = static_cast<LSA_UNICODE_STRING*>(lsa_alloc(sizeof(LSA_UNICODE_STRING) + n + sizeof(WCHAR) + 1));
  if (!out) return STATUS_NO_MEMORY;
  // The text starts right behind the structure. The zeroed tail of three bytes leaves room for an
  // aligned terminator even if n is odd: with n = 5 the buffer has 8 bytes, and bytes 6 and 7 form
  // the NUL. Length and MaximumLength leave the terminator out.
  out->Buffer = reinterpret_cast<LPWSTR>(out + 1);
  if (n > 0) std::memcpy(out->Buffer, sqlite3_column_blob(q.s, 0), n);  // an empty secret has no blob
  out->Length = static_cast<USHORT>(n);
  out->MaximumLength = static_cast<USHORT>(n);
  *data = out;
  return STATUS_SUCCESS;
}

// Adds the names one by one, each as its own committed statement, so a failure part way leaves the
// earlier ones in place. Names are not compared with any list of known rights.
NTSTATUS LsaAddAccountRights(LSA_HANDLE handle, PSID account, PLSA_UNICODE_STRING rights, ULONG count) {
  Policy* p = policy_of(handle);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!(p->access & POLICY_CREATE_ACCOUNT)) return STATUS_ACCESS_DENIED;
  const std::string sid = platform::utf16_to_utf8(platform::sid_to_string(account));
  if (sid.empty()) return STATUS_INVALID_SID;
  if (count && !rights) return STATUS_INVALID_PARAMETER;
  for (ULONG i = 0; i < count; ++i) {
    const std::string name = right_name(rights[i]);
    if (name.empty()) return STATUS_INVALID_PARAMETER;
    // OR IGNORE makes granting a right the account already has a success.
    if (NTSTATUS st = done(Stmt(p->db, "INSERT OR IGNORE INTO rights(sid, name) VALUES(?, ?)")
                               .text(1, sid)
                               .text(2, name)
                               .step()))
      return st;
  }
  return STATUS_SUCCESS;
}

NTSTATUS LsaRemoveAccountRights(LSA_HANDLE handle, PSID account, BOOLEAN allRights, PLSA_UNICODE_STRING rights,
                                ULONG count) {
  Policy* p = policy_of(handle);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!(p->access & POLICY_CREATE_ACCOUNT)) return STATUS_ACCESS_DENIED;
  const std::string sid = platform::utf16_to_utf8(platform::sid_to_string(account));
  if (sid.empty()) return STATUS_INVALID_SID;
  // With allRights set, the name list and its count are ignored, so they may be null and 0.
  if (allRights) return done(Stmt(p->db, "DELETE FROM rights WHERE sid=?").text(1, sid).step());
  if (count && !rights) return STATUS_INVALID_PARAMETER;
  for (ULONG i = 0; i < count; ++i) {
    Stmt remove(p->db, "DELETE FROM rights WHERE sid=? AND name=?");
    // Removing a right that the account does not hold also counts as success.
    if (NTSTATUS st = done(remove.text(1, sid).text(2, right_name(rights[i])).step())) return st;
  }
  return STATUS_SUCCESS;
}

NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE handle, PSID account, PLSA_UNICODE_STRING* rights, PULONG count) {
  Policy* p = policy_of(handle);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!rights || !count) return STATUS_INVALID_PARAMETER;
  *rights = nullptr;
  *count = 0;
  const std::string sid = platform::utf16_to_utf8(platform::sid_to_string(account));
  if (sid.empty()) return STATUS_INVALID_SID;
  Stmt q(p->db, "SELECT name FROM rights WHERE sid=? ORDER BY name");
  q.text(1, sid);
  std::vector<std::u16string> names;
  int rc;
  // SQLite's text pointer is valid only until the next step, so each name is converted and kept at
  // once. A read that breaks off part way returns an error and no partial list.
  while ((rc = q.step()) == SQLITE_ROW)
    names.push_back(platform::utf8_to_utf16(reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0))));
  if (rc != SQLITE_DONE) return done(rc);
  // An account without rights is reported as not found, not as an empty list.
  if (names.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
  // The array and every string's characters in one block.
  std::size_t bytes = names.size() * sizeof(LSA_UNICODE_STRING);
  // Each name needs one extra character for its NUL. On a 64-bit build, names of 10 and 20
  // characters take 2 * 16 + (11 + 21) * 2 = 96 bytes.
  for (const auto& n : names) bytes += (n.size() + 1) * sizeof(WCHAR);
  auto* out = static_cast<LSA_UNICODE_STRING*>(lsa_alloc(bytes));
  if (!out) return STATUS_NO_MEMORY;
  // The characters begin after the last array element, so a single LsaFreeMemory on the array
  // releases everything.
  auto* chars = reinterpret_cast<WCHAR*>(out + names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memcpy(chars, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
    out[i] = {static_cast<USHORT>(names[i].size() * 2), static_cast<USHORT>(names[i].size() * 2), chars};
    chars += names[i].size() + 1;
  }
  *rights = out;
  *count = static_cast<ULONG>(names.size());
  return STATUS_SUCCESS;
}

// Frees blocks from lsa_alloc; null is accepted, as free ignores it.
NTSTATUS LsaFreeMemory(PVOID buffer) {
  std::free(buffer);
  return STATUS_SUCCESS;
}

// Covers the statuses this store returns. Any other status becomes ERROR_MR_MID_NOT_FOUND, so a
// newly returned status needs its own case here.
ULONG LsaNtStatusToWinError(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_NO_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_INVALID_SID: return ERROR_INVALID_SID;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_INTERNAL_DB_CORRUPTION: return ERROR_INTERNAL_DB_CORRUPTION;
    case STATUS_INTERNAL_ERROR: return ERROR_INTERNAL_ERROR;
    default: return ERROR_MR_MID_NOT_FOUND;
  }
}
