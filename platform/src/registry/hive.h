#pragma once
// One registry hive: a SQLite database file with the tables reg_keys and
// reg_values, used by every thread of the process through one connection
// guarded by a mutex.  Each call runs in one transaction.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::reg {

// Id of the root key of every hive.
constexpr std::int64_t kRootKey = 1;

// A SQLite failure inside a transaction; mapped to a Win32 code by the hive.
struct SqlError {
  int code;
};

class Hive;

// A cached prepared statement, reset when the scope ends.
class Stmt {
 public:
  Stmt(Hive& hive, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v);
  Stmt& bind_blob(int i, const void* data, std::size_t size);
  Stmt& bind_text16(int i, std::u16string_view s);  // UTF-16LE bytes, as spelled
  Stmt& bind_fold(int i, std::u16string_view s);    // the compare form of a name
  // Steps once; true while a row is available.
  bool step();
  void run() { step(); }
  std::int64_t col_int(int i);
  std::u16string col_text16(int i);
  std::string_view col_blob(int i);  // valid until the next step

 private:
  sqlite3_stmt* s_;
};

// The compare form of a name: upper-cased, as big-endian UTF-16 bytes, so that
// equal forms mean names equal without regard to case and byte order sorts
// like the upper-cased characters.
std::string fold_name(std::u16string_view name);

class Hive {
 public:
  // machine: the machine hive (root writes); otherwise the hive of user `uid`.
  Hive(std::string path, bool machine, std::uint32_t uid);
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  const std::string& path() const { return path_; }
  bool machine() const { return machine_; }

  // Runs fn in one transaction (IMMEDIATE for writes) and commits when it
  // returns ERROR_SUCCESS, otherwise rolls back.  Opening failures, SQLite
  // errors and busy time-outs come back as Win32 codes.
  LONG read(const std::function<LONG()>& fn) { return run(false, fn); }
  LONG write(const std::function<LONG()>& fn) { return run(true, fn); }

  sqlite3_stmt* statement(const char* sql);
  sqlite3* connection() { return db_; }
  int changes();  // rows changed by the last statement

 private:
  LONG run(bool write, const std::function<LONG()>& fn);
  LONG ensure_open(bool write);
  LONG open_file();  // open_file_as_is, reporting a current-user hive it refuses
  LONG open_file_as_is();
  // Builds a new, empty hive under a private name beside the path and links
  // it into place whole; one made meanwhile by another process wins.
  LONG create_file();
  LONG open_empty();
  LONG prepare_folder();
  void close();
  void exec(const char* sql);

  const std::string path_;
  const bool machine_;
  const std::uint32_t uid_;
  std::mutex mu_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;           // the process that opened db_ (a forked child reopens)
  bool read_only_ = false;  // db_ cannot write
  bool empty_ = false;      // db_ is an empty in-memory stand-in for a missing file
  bool reported_ = false;   // that this current-user hive cannot be used was said
  std::map<const char*, sqlite3_stmt*> stmts_;
};

// Key rows, inside a transaction of the hive.  0 is never a key id.
std::int64_t now_filetime();
std::int64_t find_child(Hive& hive, std::int64_t parent, std::u16string_view name);
std::int64_t create_child(Hive& hive, std::int64_t parent, std::u16string_view name, bool* created = nullptr);
bool key_exists(Hive& hive, std::int64_t id);
void touch_key(Hive& hive, std::int64_t id);  // sets its last write time

// The hive of a file path, made once per process and kept for its lifetime.
Hive& machine_hive();
Hive& user_hive(std::uint32_t uid);
std::string machine_hive_path();
std::string user_hive_path(std::uint32_t uid);
// Root makes account `uid`'s folder and hive in the users folder (for an
// account without a home of its own); ERROR_ACCESS_DENIED for anyone else.
LONG make_user_hive_folder(std::uint32_t uid);

// Maps a SQLite result code to the Win32 code the registry reports.
LONG win_code_of_sqlite(int rc);

}  // namespace platform::reg
