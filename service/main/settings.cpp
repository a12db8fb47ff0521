#include "settings.h"

#include "service_module.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {
namespace {

constexpr const char16_t* kTcpPort = u"TcpPort";
constexpr const char16_t* kTcpBind = u"TcpBind";

enum class Kind { Show, Port, Bind };

struct Request {
  Kind kind = Kind::Show;
  std::string value;  // the text after the colon
};

// "Settings", "TcpPort:..." or "TcpBind:..." after an optional "-" or "/".
bool Parse(const char* arg, Request& r) {
  if (*arg == '-' || *arg == '/') ++arg;
  const std::string text = arg;
  const std::size_t colon = text.find(':');
  const std::string word = text.substr(0, colon);
  if (colon == std::string::npos) {
    r.kind = Kind::Show;
    return ::strcasecmp(word.c_str(), "Settings") == 0;
  }
  r.value = text.substr(colon + 1);
  if (::strcasecmp(word.c_str(), "TcpPort") == 0) r.kind = Kind::Port;
  else if (::strcasecmp(word.c_str(), "TcpBind") == 0) r.kind = Kind::Bind;
  else return false;
  return true;
}

// A port number of 1 to 65535 in decimal digits.
bool ParsePort(const std::string& text, DWORD& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  if (n < 1 || n > 65535) return false;
  port = DWORD(n);
  return true;
}

// An IPv4 or IPv6 address written out (an IPv6 one also in brackets).
bool ParseAddress(std::string& text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  unsigned char address[16];
  return ::inet_pton(AF_INET, text.c_str(), address) == 1 || ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

std::string ErrorText(LSTATUS r) {
  return win_error_message(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(DWORD(r)))) + " (error " +
         std::to_string(r) + ")";
}

bool ReadText(HKEY key, const char16_t* name, std::u16string& value) {
  char16_t buf[1024] = {};
  DWORD type = 0, size = sizeof buf - sizeof(char16_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  value.assign(buf, size / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return true;
}

void Show(HKEY app, std::FILE* out) {
  std::u16string service;
  const bool asService = ReadText(app, kLocalService, service);
  std::fprintf(out, "HKEY_CLASSES_ROOT\\%s: %s\n", platform::utf16_to_utf8(AppIdKey()).c_str(),
               asService ? ("the machine's service \"" + platform::utf16_to_utf8(service) + "\" (unit " +
                            platform::service_unit_file_name(service) + ")")
                               .c_str()
                         : "a plain local server of each account that starts it");
  DWORD port = 0, type = 0, size = sizeof port;
  if (RegQueryValueExW(app, kTcpPort, nullptr, &type, reinterpret_cast<BYTE*>(&port), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    std::fprintf(out, "  TcpPort = %u\n", unsigned(port));
  else
    std::fprintf(out, "  TcpPort = (none: no consoles of other machines)\n");
  std::u16string bind;
  if (ReadText(app, kTcpBind, bind) && !bind.empty())
    std::fprintf(out, "  TcpBind = %s\n", platform::utf16_to_utf8(bind).c_str());
  else
    std::fprintf(out, "  TcpBind = (none: every address)\n");
  std::fprintf(out, "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM (the port table):\n");
  const std::vector<platform::SerialPortInfo> table = platform::serial_port_table();
  if (table.empty()) std::fprintf(out, "  (empty)\n");
  for (const platform::SerialPortInfo& p : table)
    std::fprintf(out, "  %s = %s%s\n", platform::utf16_to_utf8(p.name).c_str(), p.device.c_str(),
                 ::access(p.device.c_str(), F_OK) == 0 ? "" : " (not plugged in)");
}

}  // namespace

bool IsSettingsSwitch(const char* arg) {
  Request r;
  return Parse(arg, r);
}

int RunSettings(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::string& problem) {
  // Every switch is checked before anything is written.
  std::vector<Request> changes;
  for (const std::string& arg : args) {
    Request r;
    DWORD port = 0;
    if (!Parse(arg.c_str(), r))
      problem = "unknown argument " + arg;
    else if (r.kind == Kind::Port && !ParsePort(r.value, port))
      problem = "TcpPort takes a port number from 1 to 65535, not \"" + r.value + "\"";
    else if (r.kind == Kind::Bind && !r.value.empty() && !ParseAddress(r.value))
      problem = "TcpBind takes an IPv4 or IPv6 address of this machine (or nothing: every address), not \"" +
                r.value + "\"";
    if (!problem.empty()) return 2;
    if (r.kind != Kind::Show) changes.push_back(r);
  }
  if (!changes.empty() && ::geteuid() != 0) {
    std::fprintf(err, "wallsvc: changing the settings needs root; run it as root (for example with sudo)\n");
    return 1;
  }
  HKEY app = nullptr;
  if (LSTATUS r = RegOpenKeyExW(HKEY_CLASSES_ROOT, AppIdKey().c_str(), 0, changes.empty() ? KEY_READ : KEY_ALL_ACCESS,
                                &app)) {
    if (r == ERROR_FILE_NOT_FOUND)
      std::fprintf(err, "wallsvc: not registered; run wallsvc Service (as root) first\n");
    else
      std::fprintf(err, "wallsvc: cannot open the application's settings: %s\n", ErrorText(r).c_str());
    const std::string hive = platform::reg_hive_problem(HKEY_CLASSES_ROOT);
    if (!hive.empty()) std::fprintf(err, "wallsvc: %s\n", hive.c_str());
    return 1;
  }
  int code = 0;
  for (const Request& c : changes) {
    LSTATUS r = ERROR_SUCCESS;
    if (c.kind == Kind::Port) {
      DWORD port = 0;
      ParsePort(c.value, port);
      r = RegSetValueExW(app, kTcpPort, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);
    } else if (c.value.empty()) {
      r = RegDeleteValueW(app, kTcpBind);
      if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
    } else {
      const std::u16string bind = platform::utf8_to_utf16(c.value);
      r = RegSetValueExW(app, kTcpBind, 0, REG_SZ, reinterpret_cast<const BYTE*>(bind.c_str()),
                         DWORD((bind.size() + 1) * sizeof(char16_t)));
    }
    if (r != ERROR_SUCCESS) {
      std::fprintf(err, "wallsvc: cannot write %s: %s\n", c.kind == Kind::Port ? "TcpPort" : "TcpBind",
                   ErrorText(r).c_str());
      code = 1;
      break;
    }
  }
  Show(app, out);
  if (!changes.empty() && code == 0) {
    std::u16string service;
    if (ReadText(app, kLocalService, service))
      std::fprintf(out, "The running service keeps its port until it restarts: systemctl restart '%s'\n",
                   platform::service_unit_file_name(service).c_str());
    else
      std::fprintf(out, "Servers started from now on listen there.\n");
  }
  RegCloseKey(app);
  return code;
}

}  // namespace wallsvc
