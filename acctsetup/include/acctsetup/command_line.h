#pragma once
// The setup tool's command line: switches separated by "/", values of a
// switch separated by ":".
//
//   add | del | desktop | anonymous | interactive | usrvelmora
//   appid:<value>                       AppID "{<value>}" (value as it stands)
//   group:<name>[:<comment>]            one more local group entry
//   service:<name>[:<display>[:<description>]]
//
// Runs of "/" and of ":" count as one separator.  Each switch is trimmed of
// white space; parsing ends at the first switch that is empty after trimming.
// Keywords compare exactly (case-sensitively); those that take values match
// as a prefix of the switch.  Values of "group" and "service" are trimmed and
// their list ends at the first empty one.  Unknown switches are ignored.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace acctsetup {

// One account the tool creates or removes: a user when it has a password
// (the built-in account), else a local group.
struct AccountEntry {
  std::u16string name;
  std::u16string comment;
  std::u16string password;
  bool user = false;
};

// The entry table holds 16 entries; with "usrvelmora" the built-in account
// takes one of them, so groups beyond the room left are ignored.
inline constexpr std::size_t kMaxEntries = 16;

struct SetupRequest {
  bool add = false;
  bool del = false;
  bool desktop = false;
  bool anonymous = false;
  bool interactive = false;
  bool builtInAccount = false;
  std::u16string appId;  // with braces; empty when none was given
  std::vector<AccountEntry> groups;  // in command-line order
  std::u16string serviceName;  // empty when none was given
  std::u16string serviceDisplayName;
  std::u16string serviceDescription;
};

SetupRequest ParseCommandLine(std::u16string_view line);

// The program's arguments (UTF-8) joined with blanks into one line.
std::u16string JoinArguments(int argc, const char* const* argv);
// True when every argument is valid UTF-8 (text in another encoding would
// name accounts after replacement characters).
bool ArgumentsAreUtf8(int argc, const char* const* argv);

}  // namespace acctsetup
