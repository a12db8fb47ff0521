// The port table: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, values named by device
// path holding the port name.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "serial_devices.h"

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
  // A key that cannot be opened, for example because no port was ever registered, reads as an
  // empty table.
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
    // `data_len` counts bytes and includes any stored terminator. "COM3" is written as 10 bytes,
    // which gives 5 units here, and the loop below trims the trailing zero.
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

namespace serial_devices {

// Compares device numbers, not paths, and stat follows links. An entry holding a by-id link
// therefore matches the tty node it leads to.
bool table_lists(unsigned long rdev) {
  for (const auto& entry : read_table()) {
    struct stat st;
    if (::stat(entry.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return true;
  }
  return false;
}

}  // namespace serial_devices

std::string serial_device_path(const std::u16string& name) {
  std::u16string plain = plain_name(name);
  // A name that starts with a slash is already a device path and is returned without consulting
  // the table.
  if (!plain.empty() && plain[0] == u'/') return utf16_to_utf8(plain);
  for (const auto& entry : read_table())
    if (same_name(entry.name, plain)) return entry.device;
  return {};
}

// Values are keyed by device path, so registering a device again under another name replaces its
// old name.
DWORD serial_register_port(const std::u16string& name, const std::string& device) {
  std::u16string plain = plain_name(name);
  if (plain.empty() || device.empty() || device[0] != '/') return ERROR_INVALID_PARAMETER;
  // The registry would accept the same port name under several devices. Removing the old entries
  // first keeps one device per name; finding none to remove is fine.
  if (DWORD r = serial_unregister_port(plain); r != 0 && r != ERROR_FILE_NOT_FOUND) return r;
  HKEY key;
  LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTableKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (r != 0) return static_cast<DWORD>(r);
  std::u16string value_name = utf8_to_utf16(device);
  // The length is in bytes and counts the terminator, as REG_SZ data requires.
  r = RegSetValueExW(key, value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(plain.c_str()),
                     static_cast<DWORD>((plain.size() + 1) * 2));
  RegCloseKey(key);
  return static_cast<DWORD>(r);
}

DWORD serial_unregister_port(const std::u16string& name) {
  std::u16string plain = plain_name(name);
  // The table is read in full before anything is deleted, because deleting during enumeration
  // would shift the indexes and skip values.
  auto table = read_table();
  bool any = std::any_of(table.begin(), table.end(), [&](const auto& e) { return same_name(e.name, plain); });
  if (!any) return ERROR_FILE_NOT_FOUND;
  HKEY key;
  LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTableKey, 0, KEY_READ | KEY_WRITE, &key);
  if (r != 0) return static_cast<DWORD>(r);
  for (const auto& e : table)
    if (same_name(e.name, plain)) {
      std::u16string value_name = utf8_to_utf16(e.device);
      // One failed deletion does not stop the others; the last error seen is what gets returned.
      if (LSTATUS d = RegDeleteValueW(key, value_name.c_str()); d != 0) r = d;
    }
  RegCloseKey(key);
  return static_cast<DWORD>(r);
}

std::vector<SerialPortInfo> serial_port_table() {
  std::vector<SerialPortInfo> out = read_table();
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Comparing the length first puts COM2 before COM10, which plain text order would reverse.
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return out;
}

std::vector<SerialPortInfo> serial_enumerate_ports() {
  std::vector<SerialPortInfo> out;
  for (auto& e : serial_port_table()) {
    struct stat st;
    // Entries whose device is absent are left out of the result but stay in the table, so an
    // unplugged adapter keeps its port name.
    if (::stat(e.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) out.push_back(std::move(e));
  }
  return out;
}

namespace {

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  // readdir gives no fixed order. Sorting makes the result repeatable, including which by-id name
  // serial_machine_lines picks when several lead to one device.
  std::sort(names.begin(), names.end());
  return names;
}

// Resolves all links to the final path. The result is empty when the path does not resolve, so
// callers must not treat two empty results as the same device.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link counts as present even when its target is
  // missing.
  return ::lstat(path.c_str(), &st) == 0;
}

// A built-in port that the kernel lists whether or not a UART answered has
// type 0 when none did.
bool no_uart(const std::string& tty_folder) {
  std::ifstream in(tty_folder + "/type");
  int type = -1;
  // When the type file is missing or unreadable the extraction fails and the answer is false, so
  // lines without that file are kept.
  return in >> type && type == 0;
}

// Built-in ports (ttyS) first, then by kernel name with numbers in order:
// ttyS0, ttyS1, ttyS10, ttyUSB0, ttyUSB2 ...
std::tuple<bool, std::string, long> line_order(const std::string& tty) {
  // Splits off the trailing number: "ttyUSB2" gives {true, "ttyUSB", 2} and "ttyS10" gives {false,
  // "ttyS", 10}. False sorts before true, which puts ttyS first. A name without digits gets -1 and
  // sorts ahead of its numbered siblings.
  size_t digits = tty.find_last_not_of("0123456789") + 1;
  long n = digits < tty.size() ? std::strtol(tty.c_str() + digits, nullptr, 10) : -1;
  return {tty.compare(0, digits, "ttyS") != 0, tty.substr(0, digits), n};
}

}  // namespace

std::vector<std::string> serial_machine_lines(const SerialMachineDirs& dirs) {
  std::vector<std::string> ttys;
  const std::string classes = dirs.sys + "/class/tty/";
  for (const std::string& tty : folder_entries(classes)) {
    // Virtual consoles and pseudo-terminals have no device behind them.
    if (!exists(classes + tty + "/device") || no_uart(classes + tty)) continue;
    if (serial_devices::is_console(dirs.sys, tty)) continue;
    // Being listed under sys is not enough; a line without a node under dev could not be opened.
    if (!exists(dirs.dev + "/" + tty)) continue;
    ttys.push_back(tty);
  }
  std::sort(ttys.begin(), ttys.end(), [](const auto& a, const auto& b) { return line_order(a) < line_order(b); });
  // The stable names of USB adapters and the like, by the device they lead to.
  const std::string by_id = dirs.dev + "/serial/by-id/";
  std::vector<std::pair<std::string, std::string>> stable;  // (device, by-id path)
  // Links are resolved once here, so matching the lines below needs no further lookups for them.
  for (const std::string& id : folder_entries(by_id)) stable.emplace_back(real_path(by_id + id), by_id + id);
  std::vector<std::string> lines;
  for (const std::string& tty : ttys) {
    // The plain dev path is the default. It is replaced by the first by-id name leading to the
    // same device, since kernel numbers can change when an adapter is plugged in again.
    std::string path = dirs.dev + "/" + tty;
    const std::string device = real_path(path);
    for (const auto& [target, name] : stable)
      if (!device.empty() && target == device) {
        path = name;
        break;
      }
    lines.push_back(path);
  }
  return lines;
}

// Lines already in the table keep their names, so running this again adds only new ones. It stops
// at the first failure, and ports registered before that stay registered and in `added`.
DWORD serial_fill_port_table(const SerialMachineDirs& dirs, std::vector<SerialPortInfo>* added) {
  std::vector<SerialPortInfo> table = read_table();
  auto listed = [&](const std::string& line) {
    const std::string device = real_path(line);
    return std::any_of(table.begin(), table.end(), [&](const SerialPortInfo& e) {
      // The resolved paths are compared too, so a device registered as /dev/ttyUSB0 is not added
      // again under its by-id name.
      return e.device == line || (!device.empty() && real_path(e.device) == device);
    });
  };
  auto name_taken = [&](const std::u16string& name) {
    return std::any_of(table.begin(), table.end(), [&](const SerialPortInfo& e) { return same_name(e.name, name); });
  };
  for (const std::string& line : serial_machine_lines(dirs)) {
    if (listed(line)) continue;
    std::u16string name;
    // Takes the lowest free number: with COM1 and COM3 in use, the new port becomes COM2. The
    // empty test only forces the first round.
    for (int n = 1; name.empty() || name_taken(name); ++n) name = u"COM" + utf8_to_utf16(std::to_string(n));
    if (DWORD r = serial_register_port(name, line)) return r;
    // `listed` and `name_taken` both search this copy, so it must gain each new port or the next
    // line would be given the same name.
    table.push_back({name, line});
    if (added) added->push_back(table.back());
  }
  return 0;
}

}  // namespace platform
