// The free functions of the registry parameter store.
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/regman.h"

namespace {

// Closes the key it holds.
struct Key {
  HKEY h = nullptr;
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h) RegCloseKey(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

CString software_path(LPCWSTR key) {
  CString path;
  path.Format(u"SOFTWARE\\%s", key ? key : u"");
  return path;
}

// Opens for reading: all access, or read access when the caller may only read
// there.  Never creates the key.
void open_for_read(HKEY root, LPCWSTR key, Key& k) {
  const CString path = software_path(key);
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &k.h) == LONG(ERROR_ACCESS_DENIED))
    RegOpenKeyExW(root, path, 0, KEY_READ, &k.h);
}

// Opens with all access, creating every missing level.
void open_for_write(HKEY root, LPCWSTR key, Key& k) {
  const CString path = software_path(key);
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &k.h) == ERROR_SUCCESS) return;
  RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k.h, nullptr);
}

// Finds a value whose name equals `name` letter for letter: the one value
// the name finds must be stored in that spelling.  One look-up, whatever the
// number of values of the key.
bool find_exact_name(HKEY k, LPCWSTR name) {
  std::u16string stored;
  return platform::reg_stored_value_name(k, name, stored) == ERROR_SUCCESS &&
         stored == std::u16string_view(name ? name : u"");
}

}  // namespace

void GetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, CString& value) {
  Key k;
  open_for_read(root, key, k);
  if (!k) return;
  // One buffer per call, of the capacity the store has always accepted.
  std::vector<char16_t> buf(kRegTextCapacity / 2 + 1);
  DWORD type = REG_NONE, size = kRegTextCapacity;
  if (RegQueryValueExW(k.h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0)
    return;
  // Whole characters within the returned bytes, up to the first NUL.
  const std::size_t chars = size / 2;
  std::size_t n = 0;
  while (n < chars && buf[n] != u'\0') ++n;
  value = CString(std::u16string(buf.data(), n));
}

DWORD GetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, DWORD def) {
  Key k;
  open_for_read(root, key, k);
  if (!k) return def;
  // A shorter REG_DWORD gives its own bytes only (little-endian, zero above).
  BYTE bytes[4] = {0, 0, 0, 0};
  DWORD type = REG_NONE, size = sizeof bytes;
  if (RegQueryValueExW(k.h, name, nullptr, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD || size == 0)
    return def;
  return DWORD(bytes[0]) | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24);
}

LONG GetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, void* buffer, DWORD& size) {
  Key k;
  open_for_read(root, key, k);
  if (!k) return ERROR_BADKEY;
  return RegQueryValueExW(k.h, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
}

void SetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, const CString& value) {
  Key k;
  open_for_write(root, key, k);
  if (!k) return;
  RegSetValueExW(k.h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                 static_cast<DWORD>(value.GetLength()) * 2);
}

void SetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, DWORD value) {
  Key k;
  open_for_write(root, key, k);
  if (!k) return;
  const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  RegSetValueExW(k.h, name, 0, REG_DWORD, bytes, sizeof bytes);
}

void SetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, const void* data, DWORD size) {
  Key k;
  open_for_write(root, key, k);
  if (!k) return;
  RegSetValueExW(k.h, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

int DelSysParameter(HKEY root, LPCWSTR key, LPCWSTR name) {
  Key k;
  open_for_write(root, key, k);
  if (!k || !find_exact_name(k.h, name)) return 0;
  return RegDeleteValueW(k.h, name) == ERROR_SUCCESS ? 1 : 0;
}

int CheckSysParameter(HKEY root, LPCWSTR key, LPCWSTR name) {
  Key k;
  open_for_write(root, key, k);
  return (k && find_exact_name(k.h, name)) ? 1 : 0;
}
