/*
 * Shows and changes the port and address settings stored in the application's registry key, and
 * reports which accounts the DCOM lists let in. RunSettings turns the arguments into requests,
 * checks them all, writes the changing ones in order and then passes the same open key to Show.
 * Show reads everything back from the registry instead of echoing the requests, so its output is
 * what is really stored. The report on the lists tests each one against two tokens for root, one
 * with root's own names and one with all that its consoles carry. Nothing is kept between calls.
 */
#include "settings.h"

#include "service_module.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/accounts.h"
#include "platform/dcom_security.h"
#include "platform/registry.h"
#include "platform/scm.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "platform/token.h"
#include "platform/winerror.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {
namespace {

constexpr const char16_t* kTcpPort = u"TcpPort";
constexpr const char16_t* kTcpBind = u"TcpBind";

enum class Kind { Show, Port, Bind };

// One parsed switch. The value is empty for Show and for a bare "TcpBind:", which asks for the
// stored address to be removed.
struct Request {
  Kind kind = Kind::Show;
  std::string value;  // the text after the colon
};

// "Settings", "TcpPort:..." or "TcpBind:..." after an optional "-" or "/".
bool Parse(const char* arg, Request& r) {
  // At most one prefix character is skipped, so "--Settings" is not recognised.
  if (*arg == '-' || *arg == '/') ++arg;
  const std::string text = arg;
  // Only the first colon splits, which keeps IPv6 addresses whole: "TcpBind:::1" gives the word
  // "TcpBind" and the value "::1".
  const std::size_t colon = text.find(':');
  const std::string word = text.substr(0, colon);
  // Without a colon only "Settings" matches. A bare "TcpPort" is therefore refused, and so is
  // "Settings:", which takes the path below.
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
  // The digit test keeps out signs and spaces, which strtoul would accept, and five characters
  // bound the number to 99999. Leading zeros pass within that length: "00080" is 80.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  // Five digits can still exceed the range: 65536 is refused here. The caller's port is set only
  // on success.
  if (n < 1 || n > 65535) return false;
  port = DWORD(n);
  return true;
}

// An IPv4 or IPv6 address written out (an IPv6 one also in brackets).
bool ParseAddress(std::string& text) {
  // The brackets are removed in the caller's string, so "[::1]" is tested, and later stored, as
  // "::1". A lone "[]" is too short to be stripped and fails below.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // Sixteen bytes hold the longer of the two forms, an IPv6 address. The bytes themselves are not
  // used, only whether the text converts.
  unsigned char address[16];
  return ::inet_pton(AF_INET, text.c_str(), address) == 1 || ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Whether this machine has the address now: a socket binds to it (port 0,
// taken from nothing), as the service's listener binds at its start.
bool IsAddressOfThisMachine(const std::string& text) {
  // Both structures start zeroed, which leaves the port at 0, and both are declared out here
  // because the address pointer refers to one of them until the bind.
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* address = nullptr;
  socklen_t length = 0;
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    address = reinterpret_cast<const sockaddr*>(&v4);
    length = sizeof v4;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    address = reinterpret_cast<const sockaddr*>(&v6);
    length = sizeof v6;
  } else {
    return false;
  }
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only EADDRNOTAVAIL means the address is not here; another bind error says nothing against it
  // and counts as present. errno is read before close, which could overwrite it.
  const bool bound = ::bind(fd, address, length) == 0 || errno != EADDRNOTAVAIL;
  ::close(fd);
  return bound;
}

std::string ErrorText(LSTATUS r) {
  // The message is looked up by the HRESULT form, while the number printed is the plain registry
  // error: access denied shows as "(error 5)".
  return win_error_message(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(DWORD(r)))) + " (error " +
         std::to_string(r) + ")";
}

bool ReadText(HKEY key, const char16_t* name, std::u16string& value) {
  // One character is held back from the size offered, so at most 1023 characters are read. A
  // longer value fails the query and is reported as not readable, like a missing one.
  char16_t buf[1024] = {};
  DWORD type = 0, size = sizeof buf - sizeof(char16_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  // The size comes back in bytes and usually counts the stored terminator, so trailing nulls are
  // removed to let the text compare and print as plain words.
  value.assign(buf, size / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return true;
}

// ---- who may reach the service ----

std::string Utf8(std::u16string_view text) { return platform::utf16_to_utf8(text); }

// "DOMAIN\name (user)" or "(group)", or the SID's text for an account this
// machine does not know.
std::string AccountText(const void* sid) {
  const auto a = platform::lookup_account_sid(sid);
  if (!a) return Utf8(platform::sid_to_string(sid));
  return Utf8(a->domain.empty() ? a->name : a->domain + u"\\" + a->name) +
         (a->use == SidTypeUser ? " (user)" : " (group)");
}

const char* ListTitle(DWORD kind) {
  switch (kind) {
    case SDTYPE_MACHINE_LAUNCH: return "machine-wide launch and activation limit";
    case SDTYPE_MACHINE_ACCESS: return "machine-wide access limit";
    case SDTYPE_APPLICATION_LAUNCH: return "the application's launch and activation list";
    case SDTYPE_APPLICATION_ACCESS: return "the application's access list";
    case SDTYPE_DEFAULT_LAUNCH: return "the machine's default launch and activation list (the application has none)";
    default: return "the machine's default access list (the application has none)";
  }
}

std::string PlaceText(const platform::DcomListPlace& place) {
  return std::string(place.root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT\\" : "HKEY_LOCAL_MACHINE\\") +
         Utf8(place.key) + ", value " + Utf8(place.value);
}

bool IsLaunchList(DWORD kind) {
  // The test by mask relies on each list kind being a bit of its own.
  return kind & (SDTYPE_MACHINE_LAUNCH | SDTYPE_DEFAULT_LAUNCH | SDTYPE_APPLICATION_LAUNCH);
}

// What a list decides, by the words the listing uses.
std::vector<std::pair<const char*, platform::DcomRight>> RightsOf(DWORD kind) {
  using platform::DcomRight;
  if (IsLaunchList(kind)) return {{"launch", DcomRight::Launch}, {"activate", DcomRight::Activate}};
  return {{"access", DcomRight::Access}};
}

// What one entry lets in (allowed) or keeps out (denied) of what its list
// decides, each locally or remotely.
std::string EntryEffect(DWORD mask, bool allowed, DWORD kind) {
  std::string out;
  for (const auto& [word, right] : RightsOf(kind)) {
    auto holds = [&, right = right](bool remote) {
      const DWORD d = platform::dcom_desired_rights(right, remote);
      // An allowing entry must hold all the bits a right needs, but a denying entry already blocks
      // it with one of them. With two bits needed and one present, an allowing entry has no effect
      // and a denying one does.
      return allowed ? (mask & d) == d : (mask & d) != 0;
    };
    const bool local = holds(false), remote = holds(true);
    if (!local && !remote) continue;
    // Rights are joined by commas: a mask with launch both ways and activation only locally reads
    // "launch local and remote, activate local".
    out += std::string(out.empty() ? "" : ", ") + word +
           (local && remote ? " local and remote" : local ? " local" : " remote");
  }
  return out.empty() ? "nothing" : out;
}

void ShowList(const platform::DcomListInForce& list, std::FILE* out) {
  std::fprintf(out, "  %s (%s)%s\n", ListTitle(list.place.kind), PlaceText(list.place).c_str(),
               list.state == platform::DcomListState::Defaults     ? ", not stored: its default entries"
               : list.state == platform::DcomListState::Unreadable ? ", cannot be read: it lets nobody in"
                                                                   : "");
  if (list.state == platform::DcomListState::Unreadable) return;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(const_cast<BYTE*>(list.descriptor.data()), &present, &dacl, &defaulted);
  // A missing DACL and an empty one are opposites: without a DACL nobody is limited, while one
  // with no entries lets nobody in.
  if (!present || !dacl) {
    std::fprintf(out, "    everyone: no entries limit it\n");
    return;
  }
  if (dacl->AceCount == 0) std::fprintf(out, "    nobody: it has no entries\n");
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) break;
    // Allowing and denying entries share one layout, so a single cast serves both. It is used
    // beyond the header only after the type check below has skipped other kinds.
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    const bool allowed = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (!allowed && ace->Header.AceType != ACCESS_DENIED_ACE_TYPE) continue;
    std::fprintf(out, "    %s %s: %s\n", allowed ? "allowed" : "denied ", AccountText(&ace->SidStart).c_str(),
                 EntryEffect(ace->Mask, allowed, list.place.kind).c_str());
  }
}

// Root as the lists name it by itself: its user and group, Administrators,
// SYSTEM, and SELF (the service runs as root), without the entries every
// account holds (Everyone, INTERACTIVE and the like).
platform::AccessToken RootByItsOwnNames() {
  return platform::AccessToken(platform::unix_user_sid(0),
                               {platform::unix_group_sid(0), platform::well_known_sid(WinBuiltinAdministratorsSid),
                                platform::well_known_sid(WinLocalSystemSid), platform::well_known_sid(WinSelfSid)});
}

// Lists who may launch, activate and access the application, and warns for
// each list that does not name root (Administrators) or the service's own
// account (SELF) for what it decides: taking Everyone off it then refuses
// root's consoles.
void ShowWhoMayReachIt(std::FILE* out) {
  const std::u16string appId = vw::com::guid_to_text(APPID_wallsvc);
  std::fprintf(out, "Who may launch, activate and access it (a caller must pass both lists of each kind):\n");
  using platform::DcomRight;
  const platform::AccessToken rootOwn = RootByItsOwnNames();
  // Root as its consoles come: every name they carry, and SELF.
  const platform::TokenPtr root = platform::token_for_ids(0, 0);
  // The group list is copied because the token from the platform lacks SELF, which is added before
  // the second token is built.
  std::vector<platform::SidBytes> groups = root->groups();
  groups.push_back(platform::well_known_sid(WinSelfSid));
  const platform::AccessToken rootConsole(root->user(), groups);
  std::vector<std::string> warnings;
  // Two passes cover three rights, because a launch list is also tested for activation through
  // RightsOf.
  for (DcomRight kind : {DcomRight::Launch, DcomRight::Access}) {
    for (const platform::DcomListInForce& list : platform::dcom_lists_for(kind, appId)) {
      ShowList(list, out);
      for (const auto& [what, right] : RightsOf(list.place.kind)) {
        // Only the local form of the right is asked for, so a list that withholds just remote
        // rights from root gives no warning.
        const DWORD desired = platform::dcom_desired_rights(right, false);
        if (platform::dcom_list_grants(list, rootOwn, desired)) continue;
        // The second token picks the ending. If the list lets it in, root depends on an entry such
        // as Everyone; if not, root is refused already.
        warnings.push_back(std::string("warning: the ") + ListTitle(list.place.kind) +
                           " names neither root (Administrators) nor the service's own account (SELF) to " + what +
                           (platform::dcom_list_grants(list, rootConsole, desired)
                                ? ": root's consoles get in only by another entry (Everyone) and are refused "
                                  "once it goes"
                                : ": root's consoles are refused (E_ACCESSDENIED)"));
      }
    }
  }
  // Warnings are held back until every list is printed, so they stand together at the end.
  for (const std::string& w : warnings) std::fprintf(out, "%s\n", w.c_str());
  if (!warnings.empty())
    std::fprintf(out, "  bring root back: acctprep /add/appid:%s/group:Administrators\n",
                 Utf8(appId.substr(1, appId.size() - 2)).c_str());
}

void Show(HKEY app, std::FILE* out) {
  std::u16string service;
  // The presence of the value decides, the same sign that the start decision uses; its text names
  // the service and the unit.
  const bool asService = ReadText(app, kLocalService, service);
  std::fprintf(out, "HKEY_CLASSES_ROOT\\%s: %s\n", platform::utf16_to_utf8(AppIdKey()).c_str(),
               asService ? ("the machine's service \"" + platform::utf16_to_utf8(service) + "\" (unit " +
                            platform::service_unit_file_name(service) + ")")
                               .c_str()
                         : "a plain local server of each account that starts it");
  DWORD port = 0, type = 0, size = sizeof port;
  // A value of another type, or one too large for a DWORD, is shown as no port.
  if (RegQueryValueExW(app, kTcpPort, nullptr, &type, reinterpret_cast<BYTE*>(&port), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    std::fprintf(out, "  TcpPort = %u\n", unsigned(port));
  else
    std::fprintf(out, "  TcpPort = (none: no consoles of other machines)\n");
  std::u16string bind;
  // A stored empty text counts as no address. A stored address is tested again here because the
  // machine may have lost it since it was set.
  if (ReadText(app, kTcpBind, bind) && !bind.empty())
    std::fprintf(out, "  TcpBind = %s%s\n", platform::utf16_to_utf8(bind).c_str(),
                 IsAddressOfThisMachine(platform::utf16_to_utf8(bind))
                     ? ""
                     : " (not an address of this machine now: the service cannot listen there)");
  else
    std::fprintf(out, "  TcpBind = (none: every address)\n");
  std::fprintf(out, "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM (the port table):\n");
  const std::vector<platform::SerialPortInfo> table = platform::serial_port_table();
  if (table.empty()) std::fprintf(out, "  (empty)\n");
  for (const platform::SerialPortInfo& p : table)
    std::fprintf(out, "  %s = %s%s\n", platform::utf16_to_utf8(p.name).c_str(), p.device.c_str(),
                 ::access(p.device.c_str(), F_OK) == 0 ? "" : " (not plugged in)");
  ShowWhoMayReachIt(out);
}

}  // namespace

// Only the form is judged: "TcpPort:abc" is a settings switch, and RunSettings then refuses its
// value.
bool IsSettingsSwitch(const char* arg) {
  Request r;
  return Parse(arg, r);
}

// The caller must pass `problem` empty, since text already in it would end the run with 2 at the
// first argument.
int RunSettings(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::string& problem) {
  // Every switch is checked before anything is written.
  std::vector<Request> changes;
  for (const std::string& arg : args) {
    Request r;
    // This port only receives the result of the check; the number is parsed again from the text
    // when it is written.
    DWORD port = 0;
    if (!Parse(arg.c_str(), r))
      problem = "unknown argument " + arg;
    else if (r.kind == Kind::Port && !ParsePort(r.value, port))
      problem = "TcpPort takes a port number from 1 to 65535, not \"" + r.value + "\"";
    else if (r.kind == Kind::Bind && !r.value.empty() && !ParseAddress(r.value))
      problem = "TcpBind takes an IPv4 or IPv6 address of this machine (or nothing: every address), not \"" +
                r.value + "\"";
    else if (r.kind == Kind::Bind && !r.value.empty() && !IsAddressOfThisMachine(r.value))
      problem = "TcpBind: " + r.value +
                " is not an address of this machine (ip address lists them); the service could not listen there";
    if (!problem.empty()) return 2;
    // The request is kept after ParseAddress has changed it, so an address is stored without
    // brackets. Settings adds nothing here, and alone it leaves the run read-only.
    if (r.kind != Kind::Show) changes.push_back(r);
  }
  if (!changes.empty() && ::geteuid() != 0) {
    std::fprintf(err, "wallsvc: changing the settings needs root; run it as root (for example with sudo)\n");
    return 1;
  }
  HKEY app = nullptr;
  // Full access is asked for only when something will be written, so an account without write
  // rights can still look at the settings.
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
  // Requests run in command-line order, so when a switch is given twice the last value stays.
  for (const Request& c : changes) {
    LSTATUS r = ERROR_SUCCESS;
    if (c.kind == Kind::Port) {
      DWORD port = 0;
      ParsePort(c.value, port);
      r = RegSetValueExW(app, kTcpPort, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);
    } else if (c.value.empty()) {
      r = RegDeleteValueW(app, kTcpBind);
      // Removing an address that was never set already gives the wanted state and is no failure.
      if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
    } else {
      const std::u16string bind = platform::utf8_to_utf16(c.value);
      // The size is in bytes and includes the terminator: "::1" is stored as (3 + 1) * 2 = 8
      // bytes.
      r = RegSetValueExW(app, kTcpBind, 0, REG_SZ, reinterpret_cast<const BYTE*>(bind.c_str()),
                         DWORD((bind.size() + 1) * sizeof(char16_t)));
    }
    if (r != ERROR_SUCCESS) {
      std::fprintf(err, "wallsvc: cannot write %s: %s\n", c.kind == Kind::Port ? "TcpPort" : "TcpBind",
                   ErrorText(r).c_str());
      // The first failure ends the writing, but changes made before it stay. Show still runs below
      // and makes that partial state visible.
      code = 1;
      break;
    }
  }
  Show(app, out);
  if (!changes.empty() && code == 0) {
    std::u16string service;
    // A registered service is told to restart, while plain servers pick up the new values whenever
    // the next one starts.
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
