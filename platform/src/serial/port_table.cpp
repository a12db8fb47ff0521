// The port table: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, values named by device
// path holding the port name.
#include <sys/stat.h>

#include <algorithm>

#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/text.h"

namespace platform {

namespace {

const char16_t kTableKey[] = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "\\.\COM3" -> "COM3".
std::u16string plain_name(std::u16string_view name) {
  if (name.substr(0, 4) == u"\\\\.\\") name.remove_prefix(4);
  return std::u16string(name);
}

// Every (device, port name) pair of the table.
std::vector<SerialPortInfo> read_table() {
  std::vector<SerialPortInfo> out;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTableKey, 0, KEY_READ, &key) != 0) return out;
  for (DWORD i = 0;; ++i) {
    char16_t value_name[1024];
    DWORD name_len = 1024;
    BYTE data[512];
    DWORD data_len = sizeof data;
    DWORD type = 0;
    LSTATUS r = RegEnumValueW(key, i, value_name, &name_len, nullptr, &type, data, &data_len);
    if (r == 259 /* ERROR_NO_MORE_ITEMS */) break;
    if (r != 0 || type != REG_SZ) continue;
    std::u16string port(reinterpret_cast<const char16_t*>(data), data_len / 2);
    while (!port.empty() && port.back() == 0) port.pop_back();
    out.push_back({port, utf16_to_utf8(std::u16string_view(value_name, name_len))});
  }
  RegCloseKey(key);
  return out;
}

bool same_name(const std::u16string& a, const std::u16string& b) {
  return to_lower16(a) == to_lower16(b);
}

}  // namespace

std::string serial_device_path(const std::u16string& name) {
  std::u16string plain = plain_name(name);
  if (!plain.empty() && plain[0] == u'/') return utf16_to_utf8(plain);
  for (const auto& entry : read_table())
    if (same_name(entry.name, plain)) return entry.device;
  return {};
}

DWORD serial_register_port(const std::u16string& name, const std::string& device) {
  std::u16string plain = plain_name(name);
  if (plain.empty() || device.empty() || device[0] != '/') return ERROR_INVALID_PARAMETER;
  if (DWORD r = serial_unregister_port(plain); r != 0 && r != ERROR_FILE_NOT_FOUND) return r;
  HKEY key;
  LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTableKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (r != 0) return static_cast<DWORD>(r);
  std::u16string value_name = utf8_to_utf16(device);
  r = RegSetValueExW(key, value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(plain.c_str()),
                     static_cast<DWORD>((plain.size() + 1) * 2));
  RegCloseKey(key);
  return static_cast<DWORD>(r);
}

DWORD serial_unregister_port(const std::u16string& name) {
  std::u16string plain = plain_name(name);
  auto table = read_table();
  bool any = std::any_of(table.begin(), table.end(), [&](const auto& e) { return same_name(e.name, plain); });
  if (!any) return ERROR_FILE_NOT_FOUND;
  HKEY key;
  LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTableKey, 0, KEY_READ | KEY_WRITE, &key);
  if (r != 0) return static_cast<DWORD>(r);
  for (const auto& e : table)
    if (same_name(e.name, plain)) {
      std::u16string value_name = utf8_to_utf16(e.device);
      if (LSTATUS d = RegDeleteValueW(key, value_name.c_str()); d != 0) r = d;
    }
  RegCloseKey(key);
  return static_cast<DWORD>(r);
}

std::vector<SerialPortInfo> serial_enumerate_ports() {
  std::vector<SerialPortInfo> out;
  for (auto& e : read_table()) {
    struct stat st;
    if (::stat(e.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return out;
}

}  // namespace platform
