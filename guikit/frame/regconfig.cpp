// wxConfigBase over a registry key, and the application's profile functions.
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "platform/winerror.h"
#include "wexa/profile.h"


namespace {

// An open key that closes itself.
struct Key {
  // Null means nothing is open. Use each Key for a single successful Open or Create, since a
  // second would overwrite this handle without closing it.
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
  bool Open(HKEY root, const CString& path) { return RegOpenKeyExW(root, path, 0, KEY_READ, &h) == ERROR_SUCCESS; }
  // Makes the key and any missing parents, or opens it if it exists, so writing needs no separate
  // step for a new section. Open never creates anything.
  bool Create(HKEY root, const CString& path) {
    return RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) == ERROR_SUCCESS;
  }
};

// Path components of "/a/b" after resolving "." and "..".
std::vector<wxString> Components(const wxString& path) {
  // "/a/./b/../c" gives a and c. Empty parts are dropped, so doubled slashes do no harm, and ".."
  // at the root stays at the root.
  std::vector<wxString> out;
  for (const wxString& part : wxSplit(path, '/', 0)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  return out;
}

// Each part gets a leading slash, so the root itself is the empty string; path_ is kept in this
// form.
wxString Join(const std::vector<wxString>& parts) {
  wxString s;
  for (const wxString& p : parts) s << '/' << p;
  return s;
}

// Reads a value's type and bytes.
bool QueryRaw(HKEY h, const CString& name, DWORD& type, std::vector<BYTE>& data) {
  DWORD size = 0;
  // The first call asks only for the size, the second fetches the bytes. If the value grows in
  // between, the second call fails and so does the read.
  if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.resize(size);
  return RegQueryValueExW(h, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
}

CString TextOf(const std::vector<BYTE>& data) {
  // Registry text need not end in a NUL, so the length comes from the byte count and is then cut
  // at the first NUL, if there is one. An odd last byte is dropped: 5 bytes give 2 characters.
  std::u16string s(data.size() / 2, u'\0');
  std::memcpy(s.data(), data.data(), s.size() * 2);
  auto nul = s.find(u'\0');
  if (nul != std::u16string::npos) s.resize(nul);
  return CString(std::move(s));
}

}  // namespace

CWEXARegConfig::CWEXARegConfig(HKEY root, const CString& key)
    : wxConfigBase(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0), root_(root), base_(key) {
  SetExpandEnvVars(false);  // values come back exactly as written
}

// From "/a/b", the path "../c" leads to "/a/c". Only the string changes; the registry key is
// neither opened nor created, so it may not exist.
void CWEXARegConfig::SetPath(const wxString& path) {
  if (path.StartsWith("/"))
    path_ = Join(Components(path));
  else
    path_ = Join(Components(path_ + "/" + path));
}

// With path_ "/a/b" the result is base_ followed by "\a\b".
CString CWEXARegConfig::CurrentKey() const {
  CString key = base_;
  for (const wxString& p : Components(path_)) key += u"\\" + wexaFromWx(p);
  return key;
}

// Splits at the last slash: under path_ "/View", the entry "Win/Pos" gives the key base_\View\Win
// and the name "Pos". Only the directory part goes through Components; the leaf is used as it
// stands.
void CWEXARegConfig::Resolve(const wxString& entry, CString& key, CString& name) const {
  const int slash = entry.Find('/', true);
  wxString dir = slash == wxNOT_FOUND ? wxString() : entry.Left(slash);
  const wxString leaf = slash == wxNOT_FOUND ? entry : entry.Mid(slash + 1);
  const wxString full = dir.StartsWith("/") ? dir : path_ + "/" + dir;
  key = base_;
  for (const wxString& p : Components(full)) key += u"\\" + wexaFromWx(p);
  name = wexaFromWx(leaf);
}

// Opens the current key afresh on every call and keeps no position, so path_ must stay the same
// throughout an enumeration. A missing key looks the same as the end of the list.
bool CWEXARegConfig::EnumKey(DWORD index, wxString& name) const {
  Key k;
  if (!k.Open(root_, CurrentKey())) return false;
  WCHAR buf[REG_MAX_KEY_NAME + 1];
  // Goes in as the buffer's size with the terminator and comes back as the name's length without
  // it.
  DWORD len = REG_MAX_KEY_NAME + 1;
  if (RegEnumKeyExW(k.h, index, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
  name = wexaToWx(CString(buf, int(len)));
  return true;
}

bool CWEXARegConfig::EnumValue(DWORD index, wxString& name) const {
  Key k;
  if (!k.Open(root_, CurrentKey())) return false;
  // Value names may be far longer than key names, so this buffer is on the heap and not on the
  // stack.
  std::u16string buf(REG_MAX_VALUE_NAME + 1, u'\0');
  DWORD len = REG_MAX_VALUE_NAME + 1;
  if (RegEnumValueW(k.h, index, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
  name = wexaToWx(CString(buf.data(), int(len)));
  return true;
}

// The index is the registry position to read next. Adding or deleting keys during the walk shifts
// positions, so names may be skipped or repeated.
bool CWEXARegConfig::GetFirstGroup(wxString& name, long& index) const {
  index = 0;
  return GetNextGroup(name, index);
}
bool CWEXARegConfig::GetNextGroup(wxString& name, long& index) const { return EnumKey(DWORD(index++), name); }
bool CWEXARegConfig::GetFirstEntry(wxString& name, long& index) const {
  index = 0;
  return GetNextEntry(name, index);
}
bool CWEXARegConfig::GetNextEntry(wxString& name, long& index) const { return EnumValue(DWORD(index++), name); }

// A missing key counts as 0. With recursion, the totals of all groups below are added: a group "a"
// holding a group "b" gives 2 groups.
size_t CWEXARegConfig::Count(bool groups, bool recursive) const {
  Key k;
  DWORD values = 0, subkeys = 0;
  if (!k.Open(root_, CurrentKey())) return 0;
  RegQueryInfoKeyW(k.h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  size_t n = groups ? subkeys : values;
  if (recursive) {
    wxString name;
    long i;
    for (bool more = GetFirstGroup(name, i); more; more = GetNextGroup(name, i)) {
      // A separate object walks the subgroup, because the loop's enumeration depends on this
      // object's path_ staying where it is.
      CWEXARegConfig sub(root_, base_);
      sub.SetPath(path_ + "/" + name);
      n += sub.Count(groups, true);
    }
  }
  return n;
}

size_t CWEXARegConfig::GetNumberOfEntries(bool recursive) const { return Count(false, recursive); }
size_t CWEXARegConfig::GetNumberOfGroups(bool recursive) const { return Count(true, recursive); }

bool CWEXARegConfig::HasGroup(const wxString& name) const {
  CString key, leaf;
  Resolve(name, key, leaf);
  Key k;
  // Existence is tested by opening for reading, which leaves no new key behind.
  return k.Open(root_, key + u"\\" + leaf);
}

bool CWEXARegConfig::HasEntry(const wxString& name) const {
  CString key, leaf;
  Resolve(name, key, leaf);
  Key k;
  // Without buffers the query reports only whether the value exists, whatever its type.
  return k.Open(root_, key) && RegQueryValueExW(k.h, leaf, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool CWEXARegConfig::ReadRaw(const wxString& entry, DWORD& type, std::vector<BYTE>& data) const {
  CString key, name;
  Resolve(entry, key, name);
  Key k;
  return k.Open(root_, key) && QueryRaw(k.h, name, type, data);
}

// The key is created when needed, so the first write into a new group succeeds without
// preparation.
bool CWEXARegConfig::WriteRaw(const wxString& entry, DWORD type, const void* data, DWORD size) {
  CString key, name;
  Resolve(entry, key, name);
  Key k;
  return k.Create(root_, key) &&
         RegSetValueExW(k.h, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool CWEXARegConfig::DoReadString(const wxString& entry, wxString* value) const {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadRaw(entry, type, data)) return false;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    *value = wexaToWx(TextOf(data));
    return true;
  }
  if (type == REG_DWORD && data.size() == 4) {
    // Numbers read as text are unsigned: the pattern 0xFFFFFFFF gives "4294967295" here, while
    // DoReadLong gives -1.
    DWORD v;
    std::memcpy(&v, data.data(), 4);
    *value = wxString::Format("%u", unsigned(v));
    return true;
  }
  return false;
}

bool CWEXARegConfig::DoReadLong(const wxString& entry, long* value) const {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadRaw(entry, type, data)) return false;
  if (type == REG_DWORD && data.size() == 4) {
    LONG v;  // a DWORD holds the 32-bit pattern of a signed profile integer
    std::memcpy(&v, data.data(), 4);
    *value = v;
    return true;
  }
  // ToLong accepts the text only if all of it is a number, so "12 px" counts as a failed read.
  if (type == REG_SZ) return wexaToWx(TextOf(data)).ToLong(value);
  return false;
}

bool CWEXARegConfig::DoReadBinary(const wxString& entry, wxMemoryBuffer* buf) const {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadRaw(entry, type, data) || type != REG_BINARY) return false;
  // AppendData adds to what is there, so the caller's old contents are dropped first.
  buf->SetDataLen(0);
  buf->AppendData(data.data(), data.size());
  return true;
}

bool CWEXARegConfig::DoWriteString(const wxString& entry, const wxString& value) {
  const CString text = wexaFromWx(value);
  // With the terminating NUL, as the framework's profile functions write it.
  return WriteRaw(entry, REG_SZ, text.GetString(), DWORD(text.GetLength() + 1) * 2);
}

bool CWEXARegConfig::DoWriteLong(const wxString& entry, long value) {
  // Keeps the low 32 bits: -1 is stored as 0xFFFFFFFF, which DoReadLong turns back into -1.
  const DWORD v = DWORD(value);
  return WriteRaw(entry, REG_DWORD, &v, 4);
}

bool CWEXARegConfig::DoWriteBinary(const wxString& entry, const wxMemoryBuffer& buf) {
  return WriteRaw(entry, REG_BINARY, buf.GetData(), DWORD(buf.GetDataLen()));
}

bool CWEXARegConfig::RenameEntry(const wxString& oldName, const wxString& newName) {
  // An existing entry is never overwritten by a rename.
  if (HasEntry(newName)) return false;
  CString key, name;
  Resolve(oldName, key, name);
  Key k;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!k.Open(root_, key) || !QueryRaw(k.h, name, type, data)) return false;
  Key w;
  if (!w.Create(root_, CurrentKey())) return false;
  // The copy carries the raw type and bytes, so no conversion can alter the value. It is written
  // before the old entry is deleted, so a failure here loses nothing.
  if (RegSetValueExW(w.h, wexaFromWx(newName), 0, type, data.data(), DWORD(data.size())) != ERROR_SUCCESS)
    return false;
  return RegDeleteValueW(w.h, name) == ERROR_SUCCESS;
}

bool CWEXARegConfig::RenameGroup(const wxString& oldName, const wxString& newName) {
  // Rarely needed and not atomic in the registry either: refused.
  return false;
}

bool CWEXARegConfig::DeleteEntry(const wxString& entry, bool deleteGroupIfEmpty) {
  CString key, name;
  Resolve(entry, key, name);
  Key k;
  if (RegOpenKeyExW(root_, key, 0, KEY_ALL_ACCESS, &k.h) != ERROR_SUCCESS) return false;
  return RegDeleteValueW(k.h, name) == ERROR_SUCCESS;
}

// Deletes the group with everything below it.
bool CWEXARegConfig::DeleteGroup(const wxString& group) {
  CString key, leaf;
  Resolve(group, key, leaf);
  return RegDeleteTreeW(root_, key + u"\\" + leaf) == ERROR_SUCCESS;
}

bool CWEXARegConfig::DeleteAll() {
  // The current path is reset to the root first, as the groups it named are about to go; it stays
  // reset even if the deletion fails.
  path_.clear();
  return RegDeleteTreeW(root_, base_) == ERROR_SUCCESS;
}

// ---- the profile functions ----

CWEXAProfile::CWEXAProfile() = default;
CWEXAProfile::~CWEXAProfile() = default;

// Until this has been called config_ is null: reads then give their defaults and writes return
// FALSE. A later call replaces the old configuration object.
void CWEXAProfile::SetKey(const CString& regPath, const CString& profileName) {
  config_ = std::make_unique<CWEXARegConfig>(HKEY_CURRENT_USER, u"SOFTWARE\\" + regPath);
  profileName_ = profileName;
}

namespace {
wxString EntryPath(LPCWSTR section, LPCWSTR entry) {
  // The leading slash makes the path absolute, so the configuration's current path has no
  // influence: "View" and "Pos" give "/View/Pos".
  return "/" + wexaToWx(section) + "/" + wexaToWx(entry);
}
}  // namespace

UINT CWEXAProfile::GetProfileInt(LPCWSTR section, LPCWSTR entry, int nDefault) const {
  long v = nDefault;
  if (config_) config_->Read(EntryPath(section, entry), &v, long(nDefault));
  // A negative number passes through unsigned: -1 comes back as 4294967295, and converting it to
  // int restores it.
  return UINT(v);
}

BOOL CWEXAProfile::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int nValue) {
  return config_ && config_->Write(EntryPath(section, entry), long(nValue));
}

CString CWEXAProfile::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR lpszDefault) const {
  wxString v;
  // A stored empty string is returned as such; the default is used only when nothing could be
  // read.
  if (config_ && config_->Read(EntryPath(section, entry), &v)) return wexaFromWx(v);
  return CString(lpszDefault);
}

BOOL CWEXAProfile::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR lpszValue) {
  return config_ && config_->Write(EntryPath(section, entry), wexaToWx(lpszValue));
}
