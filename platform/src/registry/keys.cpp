// The Reg* functions: handles, access rights, paths, values and enumeration
// over the hives of hive.cpp.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "hive.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace platform::reg {
namespace {

// ---- which hive HKEY_CURRENT_USER means ----

constexpr std::int64_t kCallerUid = -1;
// Held in 64 bits so that -1 stays apart from every 32-bit uid; in 32 bits it would equal uid
// 4294967295.
std::atomic<std::int64_t> g_user_hive_uid{kCallerUid};

// Loads the setting once, so the test and the returned value agree even when another thread
// changes it meanwhile.
std::uint32_t current_user_uid() {
  const std::int64_t fixed = g_user_hive_uid.load();
  return fixed == kCallerUid ? static_cast<std::uint32_t>(::geteuid()) : static_cast<std::uint32_t>(fixed);
}

// ---- rights ----

// What the caller may do in a hive: everything in their own; in the machine
// hive only root writes.
REGSAM allowed_in(const Hive& hive) {
  // A user hive grants everything here whoever the caller is; a file that cannot be written shows
  // only when a transaction runs. The effective uid is read on each call, while an opened handle
  // keeps the rights it was given.
  return (!hive.machine() || ::geteuid() == 0) ? KEY_ALL_ACCESS : KEY_READ;
}

// The rights an open asks for, with generic rights mapped, checked against
// what the caller may do.
LONG grant(REGSAM desired, REGSAM allowed, REGSAM& granted) {
  // These bits are accepted and ignored; left in, they would be tested against the allowed rights
  // below.
  REGSAM m = desired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | SYNCHRONIZE);
  if (m & GENERIC_READ) m |= KEY_READ;
  if (m & GENERIC_WRITE) m |= KEY_WRITE;
  if (m & GENERIC_EXECUTE) m |= KEY_EXECUTE;
  if (m & GENERIC_ALL) m |= KEY_ALL_ACCESS;
  m &= ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  // MAXIMUM_ALLOWED stands for all the caller may have, but rights named beside it are still
  // tested: together with KEY_SET_VALUE it fails for a caller limited to KEY_READ.
  if (m & MAXIMUM_ALLOWED) m = (m & ~MAXIMUM_ALLOWED) | allowed;
  // One right too many refuses the whole request instead of granting the rest. A request for 0
  // passes and gives a handle without rights.
  if (m & ~allowed) return ERROR_ACCESS_DENIED;
  granted = m;
  return ERROR_SUCCESS;
}

// ---- handles ----

struct OpenKey {
  // Borrowed: hives are kept for the life of the process, so the pointer outlasts the handle.
  Hive* hive;
  // The row may be deleted while the handle is open, so Target::key checks it again in each
  // transaction.
  std::int64_t id;
  REGSAM access;
};

// Guards both the counter and the map.
std::mutex g_handles_mu;
std::uintptr_t g_next_handle = 0x1000;
// Allocated once and not destroyed, so threads still running at process exit can go on using the
// map.
std::unordered_map<std::uintptr_t, OpenKey>& handles() {
  static auto* m = new std::unordered_map<std::uintptr_t, OpenKey>();
  return *m;
}

// Numbers rise by 4 (0x1000, 0x1004, 0x1008) and a closed one is not put back for reuse, so a
// stale handle fails the lookup instead of reaching a newer key.
HKEY new_handle(Hive& hive, std::int64_t id, REGSAM access) {
  std::lock_guard<std::mutex> lock(g_handles_mu);
  const std::uintptr_t h = g_next_handle;
  g_next_handle += 4;
  handles().emplace(h, OpenKey{&hive, id, access});
  return reinterpret_cast<HKEY>(h);
}

// What a call works on: an opened key, or a predefined root (HKEY_CLASSES_ROOT
// being the path SOFTWARE\Classes below the machine hive's root).
struct Target {
  Hive* hive = nullptr;
  std::int64_t id = kRootKey;
  bool opened = false;
  bool classes = false;
  // For a handle, the rights granted when it was opened; for a predefined root, what the caller
  // may do now.
  REGSAM access = 0;

  // The key's id, inside a transaction of the hive.
  LONG key(std::int64_t& out) const {
    // Another handle or process may have deleted the key since it was opened.
    if (opened) {
      if (!key_exists(*hive, id)) return ERROR_KEY_DELETED;
      out = id;
      return ERROR_SUCCESS;
    }
    out = id;
    // The two levels are looked up anew each time because their ids are not stored. An id of 0
    // means missing, so the second lookup is skipped when the first finds nothing.
    if (classes) {
      out = find_child(*hive, out, u"SOFTWARE");
      if (out) out = find_child(*hive, out, u"Classes");
      if (!out) return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
  }
  bool predefined() const { return !opened; }
};

// Fills the target without touching the hive's tables. HKEY_CURRENT_USER is resolved on each call,
// so a change of user hive affects the next call on the root but not handles already open.
LONG resolve(HKEY h, Target& t) {
  if (h == HKEY_LOCAL_MACHINE || h == HKEY_CLASSES_ROOT) {
    t.hive = &machine_hive();
    t.classes = h == HKEY_CLASSES_ROOT;
  } else if (h == HKEY_CURRENT_USER) {
    t.hive = &user_hive(current_user_uid());
  } else {
    // The entry is copied out under the lock, so a call already under way keeps its target when
    // another thread closes the handle.
    std::lock_guard<std::mutex> lock(g_handles_mu);
    auto it = handles().find(reinterpret_cast<std::uintptr_t>(h));
    if (it == handles().end()) return ERROR_INVALID_HANDLE;
    t.hive = it->second.hive;
    t.id = it->second.id;
    t.access = it->second.access;
    t.opened = true;
    return ERROR_SUCCESS;
  }
  t.access = allowed_in(*t.hive);
  return ERROR_SUCCESS;
}

// ---- names and paths ----

std::u16string_view name_of(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// The levels of a key path; empty levels (doubled, leading or trailing
// backslashes) are skipped.
LONG split_path(LPCWSTR path, std::vector<std::u16string_view>& out) {
  // The levels are views into the caller's string, which must stay alive and unchanged while they
  // are used. A null path gives no levels, meaning the target key itself.
  const std::u16string_view p = name_of(path);
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(u'\\', start);
    if (end == std::u16string_view::npos) end = p.size();
    if (end > start) {
      if (end - start > REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
      out.push_back(p.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Without levels it returns the starting id, so an empty path names the target key. The first
// missing level ends the walk with 0.
std::int64_t walk(Hive& hive, std::int64_t id, const std::vector<std::u16string_view>& levels) {
  for (auto level : levels) {
    id = find_child(hive, id, level);
    if (!id) return 0;
  }
  return id;
}

// Copies a name with its NUL into a buffer of *cch characters; ERROR_MORE_DATA
// when it does not fit.  On success *cch is the length without the NUL.
LONG copy_name(const std::u16string& name, LPWSTR buf, LPDWORD cch) {
  // The NUL needs room too: a name of 4 characters needs *cch of at least 5. On failure neither
  // the buffer nor *cch is changed.
  if (*cch <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buf, name.data(), name.size() * sizeof(char16_t));
  buf[name.size()] = u'\0';
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The data rules of a value query: a null buffer returns the size; a small
// one gives ERROR_MORE_DATA with the size needed.
LONG copy_data(std::string_view bytes, LPBYTE data, LPDWORD cb) {
  // Without a size pointer there is nothing to report. RegQueryValueExW and RegEnumValueW refuse a
  // data buffer that comes without one, so no wanted data is lost here.
  if (!cb) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(bytes.size());
  if (data) {
    // With 10 bytes stored and *cb at 4, *cb becomes 10 and the buffer stays untouched, so the
    // caller can retry with enough room.
    if (*cb < size) {
      *cb = size;
      return ERROR_MORE_DATA;
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (size) std::memcpy(data, bytes.data(), size);
  }
  *cb = size;
  return ERROR_SUCCESS;
}

// Splits the 64-bit time into halves: 0x0000000100000002 gives low 2 and high 1.
void set_filetime(PFILETIME ft, std::int64_t t) {
  if (!ft) return;
  ft->dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
}

// Deletes everything below a key; with `self` the key too.
void delete_below(Hive& hive, std::int64_t id, bool self) {
  // Values go first because the recursive query finds the subtree through the parent links in
  // reg_keys; with the keys gone, the values below could no longer be found. This set starts at
  // the key itself, so its own values go too.
  Stmt values(hive,
              "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
              "  SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)"
              " DELETE FROM reg_values WHERE key IN sub");
  values.bind(1, id).run();
  // This set starts at the children, so the key's own row survives unless `self` asks for it.
  Stmt keys(hive,
            "WITH RECURSIVE sub(id) AS (SELECT id FROM reg_keys WHERE parent = ?1 UNION ALL"
            "  SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)"
            " DELETE FROM reg_keys WHERE id IN sub");
  keys.bind(1, id).run();
  if (self) {
    Stmt key(hive, "DELETE FROM reg_keys WHERE id = ?");
    key.bind(1, id).run();
  } else {
    // The key stays and its content changed, so its write time moves.
    touch_key(hive, id);
  }
}

// The target of hKey and the levels of a subkey path below it.
LONG target_and_levels(HKEY hKey, LPCWSTR subKey, Target& t, std::vector<std::u16string_view>& levels) {
  if (LONG rc = resolve(hKey, t); rc != ERROR_SUCCESS) return rc;
  return split_path(subKey, levels);
}

// Inside a transaction: the id of the subkey at `levels` below the target, 0
// when it is missing.
LONG find_subkey(const Target& t, const std::vector<std::u16string_view>& levels, std::int64_t& id) {
  // A missing target is an error, but a missing subkey is success with id 0, which lets
  // RegCreateKeyExW go on and create it.
  std::int64_t base;
  if (LONG r = t.key(base); r != ERROR_SUCCESS) return r;
  id = walk(*t.hive, base, levels);
  return ERROR_SUCCESS;
}

// Runs `body` with the key of hKey in one transaction of its hive, once the
// handle is known to hold the rights `needed`.
LONG on_key(HKEY hKey, REGSAM needed, bool write, const std::function<LONG(Target&, std::int64_t)>& body) {
  Target t;
  if (LONG rc = resolve(hKey, t); rc != ERROR_SUCCESS) return rc;
  // Tests the rights stored in the handle, so one opened with KEY_READ cannot set values even in
  // the caller's own hive. A refusal here starts no transaction.
  if ((t.access & needed) != needed) return ERROR_ACCESS_DENIED;
  // The key is looked up inside the same transaction as the body, so it cannot vanish between the
  // check and the work.
  auto fn = [&]() -> LONG {
    std::int64_t id;
    if (LONG r = t.key(id); r != ERROR_SUCCESS) return r;
    return body(t, id);
  };
  return write ? t.hive->write(fn) : t.hive->read(fn);
}

}  // namespace
}  // namespace platform::reg

using namespace platform::reg;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Target t;
  std::vector<std::u16string_view> levels;
  if (LONG rc = target_and_levels(hKey, lpSubKey, t, levels); rc != ERROR_SUCCESS) return rc;
  std::int64_t id = 0;
  // With an empty path this finds the target itself, and the caller gets a second, independent
  // handle to the same key.
  LONG rc = t.hive->read([&]() -> LONG {
    if (LONG r = find_subkey(t, levels, id); r != ERROR_SUCCESS) return r;
    return id ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (rc != ERROR_SUCCESS) return rc;
  REGSAM granted = 0;
  // Rights are judged by the hive and the caller, not by the parent handle, so a subkey may be
  // opened with more rights than hKey has. A missing key is reported before a refused right.
  if (rc = grant(samDesired, allowed_in(*t.hive), granted); rc != ERROR_SUCCESS) return rc;
  *phkResult = new_handle(*t.hive, id, granted);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const _SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Target t;
  std::vector<std::u16string_view> levels;
  if (LONG rc = target_and_levels(hKey, lpSubKey, t, levels); rc != ERROR_SUCCESS) return rc;
  REGSAM granted = 0;
  // Checked before anything is written, so a refused request leaves no new key behind.
  if (LONG rc = grant(samDesired, allowed_in(*t.hive), granted); rc != ERROR_SUCCESS) return rc;

  // Most calls find the key; only a missing level needs a write.
  std::int64_t id = 0;
  LONG rc = t.hive->read([&]() -> LONG {
    if (LONG r = find_subkey(t, levels, id); r != ERROR_SUCCESS) return r;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  bool created = false;
  if (!id) {
    // Creating needs the right in the parent handle and in the hive as it stands now, since the
    // effective uid may have changed after the handle was opened.
    if (!(t.access & KEY_CREATE_SUB_KEY) || !(allowed_in(*t.hive) & KEY_CREATE_SUB_KEY))
      return ERROR_ACCESS_DENIED;
    const std::u16string cls(name_of(lpClass));
    rc = t.hive->write([&]() -> LONG {
      std::int64_t k;
      // The read transaction has ended, so the target is looked up again; it may have been deleted
      // in between.
      if (LONG r = t.key(k); r != ERROR_SUCCESS) return r;
      created = false;
      // Starts from the first level, though some may exist: for A\B\C with A present, only B and C
      // are new. If another process made the whole path meanwhile, created stays false and the key
      // counts as opened.
      for (auto level : levels) k = create_child(*t.hive, k, level, &created);
      // The class goes to the last level only, and an existing key keeps the one it has.
      if (created && !cls.empty()) {
        Stmt s(*t.hive, "UPDATE reg_keys SET class = ? WHERE id = ?");
        s.bind_text16(1, cls).bind(2, k).run();
      }
      id = k;
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = new_handle(*t.hive, id, granted);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  // Predefined roots have no entry in the map, so closing one succeeds and does nothing.
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_handles_mu);
  // A second close of the same handle erases nothing and returns ERROR_INVALID_HANDLE.
  return handles().erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return on_key(hKey, KEY_QUERY_VALUE, false, [&](Target& t, std::int64_t id) -> LONG {
    Stmt s(*t.hive, "SELECT type, data FROM reg_values WHERE key = ? AND fold = ?");
    // A null name becomes the empty name, so both reach the same value. Matching on the folded
    // form ignores case.
    s.bind(1, id).bind_fold(2, name_of(lpValueName));
    if (!s.step()) return ERROR_FILE_NOT_FOUND;
    // Set before the data is copied, so the caller learns the type even when the buffer is too
    // small.
    if (lpType) *lpType = static_cast<DWORD>(s.col_int(0));
    return copy_data(s.col_blob(1), lpData, lpcbData);
  });
}

// Finds the value without regard to case and returns the spelling kept from when it was first set.
// When the value is missing, `stored` is left alone.
LSTATUS platform::reg_stored_value_name(HKEY key, LPCWSTR name, std::u16string& stored) {
  return on_key(key, KEY_QUERY_VALUE, false, [&](Target& t, std::int64_t id) -> LONG {
    Stmt s(*t.hive, "SELECT name FROM reg_values WHERE key = ? AND fold = ?");
    s.bind(1, id).bind_fold(2, name_of(name));
    if (!s.step()) return ERROR_FILE_NOT_FOUND;
    stored = s.col_text16(0);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  const std::u16string_view name = name_of(lpValueName);
  // Counted in UTF-16 units without the NUL; a name of exactly the limit is accepted.
  if (name.size() > REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  return on_key(hKey, KEY_SET_VALUE, true, [&](Target& t, std::int64_t id) -> LONG {
    // A value set again keeps its place in the enumeration and its spelling.
    Stmt s(*t.hive,
           "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
           " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.bind(1, id).bind_text16(2, name).bind_fold(3, name).bind(4, dwType).bind_blob(5, lpData, cbData).run();
    // Part of the same transaction, so the value and the key's write time change together or not
    // at all.
    touch_key(*t.hive, id);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return on_key(hKey, KEY_QUERY_VALUE, false, [&](Target& t, std::int64_t id) -> LONG {
    // The index is a position, not an id: after deleting the value at 0, the one formerly at 1
    // answers to 0. A caller deleting as it goes should ask for 0 again or count downwards.
    Stmt s(*t.hive, "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    s.bind(1, id).bind(2, dwIndex);
    if (!s.step()) return ERROR_NO_MORE_ITEMS;
    // If the name does not fit, type and data size stay untouched; if only the data does not fit,
    // the name and its length are already written.
    if (LONG r = copy_name(s.col_text16(0), lpValueName, lpcchValueName); r != ERROR_SUCCESS) return r;
    if (lpType) *lpType = static_cast<DWORD>(s.col_int(1));
    return copy_data(s.col_blob(2), lpData, lpcbData);
  });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  return on_key(hKey, KEY_ENUMERATE_SUB_KEYS, false, [&](Target& t, std::int64_t id) -> LONG {
    // Sorted by folded name, so a key added during an enumeration can shift the indexes of those
    // after it.
    Stmt s(*t.hive, "SELECT name, class, mtime FROM reg_keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
    s.bind(1, id).bind(2, dwIndex);
    if (!s.step()) return ERROR_NO_MORE_ITEMS;
    // Success overwrites *lpcchName with the length: after "Run" it holds 3, so the caller must
    // set the buffer size again before the next call.
    if (LONG r = copy_name(s.col_text16(0), lpName, lpcchName); r != ERROR_SUCCESS) return r;
    if (lpClass) {
      if (LONG r = copy_name(s.col_text16(1), lpClass, lpcchClass); r != ERROR_SUCCESS) return r;
    }
    set_filetime(lpftLastWriteTime, s.col_int(2));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return on_key(hKey, KEY_SET_VALUE, true, [&](Target& t, std::int64_t id) -> LONG {
    Stmt s(*t.hive, "DELETE FROM reg_values WHERE key = ? AND fold = ?");
    s.bind(1, id).bind_fold(2, name_of(lpValueName)).run();
    // Read before touch_key, which runs a statement of its own and would replace the count.
    if (t.hive->changes() == 0) return ERROR_FILE_NOT_FOUND;
    touch_key(*t.hive, id);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  Target t;
  std::vector<std::u16string_view> levels;
  if (LONG rc = target_and_levels(hKey, lpSubKey, t, levels); rc != ERROR_SUCCESS) return rc;
  // A predefined root itself cannot be deleted.
  if (!(allowed_in(*t.hive) & DELETE) || (levels.empty() && t.predefined())) return ERROR_ACCESS_DENIED;
  return t.hive->write([&]() -> LONG {
    std::int64_t id;
    if (LONG r = find_subkey(t, levels, id); r != ERROR_SUCCESS) return r;
    if (!id) return ERROR_FILE_NOT_FOUND;
    // Catches a handle opened on the hive's root, which the test for predefined roots above does
    // not see.
    if (id == kRootKey) return ERROR_ACCESS_DENIED;
    // Only a key without subkeys may go this way; RegDeleteTreeW removes whole branches. One row
    // is enough to decide.
    Stmt children(*t.hive, "SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
    children.bind(1, id);
    if (children.step()) return ERROR_ACCESS_DENIED;
    delete_below(*t.hive, id, true);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  Target t;
  std::vector<std::u16string_view> levels;
  if (LONG rc = target_and_levels(hKey, lpSubKey, t, levels); rc != ERROR_SUCCESS) return rc;
  // Without a subkey the key itself stays and is only emptied, so the handle's own rights decide.
  // With a subkey, DELETE in the hive is required and the handle's rights are not consulted.
  if (levels.empty()) {
    constexpr REGSAM kNeeded = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS;
    if ((t.access & kNeeded) != kNeeded) return ERROR_ACCESS_DENIED;
  } else if (!(allowed_in(*t.hive) & DELETE)) {
    return ERROR_ACCESS_DENIED;
  }
  return t.hive->write([&]() -> LONG {
    std::int64_t id;
    if (LONG r = find_subkey(t, levels, id); r != ERROR_SUCCESS) return r;
    if (!id) return ERROR_FILE_NOT_FOUND;
    delete_below(*t.hive, id, !levels.empty());
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
  auto put = [](LPDWORD p, std::int64_t v) {
    if (p) *p = static_cast<DWORD>(v);
  };
  return on_key(hKey, KEY_QUERY_VALUE, false, [&](Target& t, std::int64_t id) -> LONG {
    Stmt self(*t.hive, "SELECT class, mtime FROM reg_keys WHERE id = ?");
    self.bind(1, id);
    if (!self.step()) return ERROR_KEY_DELETED;
    if (lpClass) {
      // A class buffer that is too small ends the call before the counts are filled in.
      if (LONG r = copy_name(self.col_text16(0), lpClass, lpcchClass); r != ERROR_SUCCESS) return r;
    } else if (lpcchClass) {
      // Without a buffer the length alone is reported, not counting the NUL.
      put(lpcchClass, self.col_text16(0).size());
    }
    set_filetime(lpftLastWriteTime, self.col_int(1));
    // Over no rows max() is NULL, so coalesce turns it into 0 for a key without subkeys.
    Stmt keys(*t.hive,
              "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(class)), 0)"
              " FROM reg_keys WHERE parent = ?");
    keys.bind(1, id).step();
    put(lpcSubKeys, keys.col_int(0));
    // Names and classes are stored as UTF-16 bytes, so length() counts bytes: "Run" is 6 bytes and
    // reports 3 characters. The data maximum below stays in bytes.
    put(lpcbMaxSubKeyLen, keys.col_int(1) / 2);
    put(lpcbMaxClassLen, keys.col_int(2) / 2);
    Stmt values(*t.hive,
                "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0)"
                " FROM reg_values WHERE key = ?");
    values.bind(1, id).step();
    put(lpcValues, values.col_int(0));
    put(lpcbMaxValueNameLen, values.col_int(1) / 2);
    put(lpcbMaxValueLen, values.col_int(2));
    put(lpcbSecurityDescriptor, 0);
    return ERROR_SUCCESS;
  });
}

namespace platform {

// Applies to every thread of the process; handles already open stay with the hive they came from.
void reg_use_user_hive(std::uint32_t uid) { g_user_hive_uid = uid; }
void reg_use_caller_hive() { g_user_hive_uid = kCallerUid; }
LSTATUS reg_make_user_hive(std::uint32_t uid) { return make_user_hive_folder(uid); }

// Only names the file, without opening the hive. A handle that is not a predefined root gives an
// empty string.
std::string reg_hive_path(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT) return machine_hive_path();
  if (root == HKEY_CURRENT_USER) return user_hive_path(current_user_uid());
  return {};
}

LSTATUS reg_hive_status(HKEY root) {
  Hive* hive = nullptr;
  if (root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT)
    hive = &machine_hive();
  else if (root == HKEY_CURRENT_USER)
    hive = &user_hive(current_user_uid());
  else
    return ERROR_INVALID_HANDLE;
  // A real read: a damaged file shows only when its pages are read.
  return hive->read([hive] {
    // Every hive has a root key, so a readable database without one is reported as corrupt.
    return key_exists(*hive, kRootKey) ? LONG(ERROR_SUCCESS) : LONG(ERROR_REGISTRY_CORRUPT);
  });
}

// Returns an empty string when the hive can be read, otherwise a sentence for the user that
// includes the error code and its text.
std::string reg_hive_problem(HKEY root) {
  const LSTATUS rc = reg_hive_status(root);
  if (rc == ERROR_SUCCESS) return {};
  const bool machine = root != HKEY_CURRENT_USER;
  const std::string why =
      "(error " + std::to_string(rc) + ": " + win_error_message(static_cast<std::uint32_t>(rc)) + ")";
  const std::string path = reg_hive_path(root);
  if (!machine)
    return "Your settings cannot be kept: the registry hive " + path + " of this account cannot be used " + why + ".";
  // Damage gets its own advice, since the file must be replaced; other errors are only reported.
  if (rc == ERROR_BADDB || rc == ERROR_REGISTRY_CORRUPT)
    return "The machine registry hive " + path + " is damaged " + why +
           "; restore it from a backup, or move it aside and register the programs again.";
  return "The machine registry hive " + path + " cannot be read " + why + ".";
}

}  // namespace platform
