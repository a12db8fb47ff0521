/*
 * Owns a registry handle from open or create until destruction and turns registry status codes
 * into true or false. Open or create comes first, as the reads and writes all go through that one
 * handle. The names that the listing gives can be passed back to the reads.
 */
#pragma once
// A registry key that closes itself, with the typed reads and writes the COM
// code needs.
#include <string>
#include <vector>

#include "platform/registry.h"

namespace vw::com {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (h_) RegCloseKey(h_);
  }
  // A copy would close the same handle a second time.
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  bool open(HKEY root, const std::u16string& path) { return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &h_) == 0; }
  bool create(HKEY root, const std::u16string& path) {
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h_, nullptr) == 0;
  }
  HKEY get() const { return h_; }
  bool set(const char16_t* name, const std::u16string& value) {
    // The size is in bytes and includes the terminator: three characters are stored as 8 bytes.
    return RegSetValueExW(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * 2)) == 0;
  }
  bool get(const char16_t* name, std::u16string& value) const {
    DWORD type = 0, size = 0;
    // Without a buffer this call gives only type and size, so a value that is not text is refused
    // before anything is allocated.
    if (RegQueryValueExW(h_, name, nullptr, &type, nullptr, &size) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
      return false;
    // The spare unit leaves room for an odd byte count. For "abc" stored in 8 bytes, the buffer
    // has 5 units, is cut to 4, and loses the stored terminator to end at 3.
    std::u16string buf(size / 2 + 1, u'\0');
    if (RegQueryValueExW(h_, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != 0) return false;
    buf.resize(size / 2);
    while (!buf.empty() && buf.back() == 0) buf.pop_back();
    value = buf;
    return true;
  }
  bool get(const char16_t* name, DWORD& value) const {
    DWORD type = 0, size = sizeof value;
    return RegQueryValueExW(h_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == 0 &&
           type == REG_DWORD;
  }
  // The names of the key's values.
  std::vector<std::u16string> value_names() const {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[16384];
      // Counted in characters: the buffer's capacity going in, the name's length without
      // terminator coming out, so it is set afresh on each pass.
      DWORD len = sizeof name / sizeof name[0];
      if (RegEnumValueW(h_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.emplace_back(name, len);
    }
    return names;
  }

 private:
  HKEY h_ = nullptr;
};

}  // namespace vw::com
