// Parsing of the setup tool's command line.
#include "acctsetup/command_line.h"

#include <algorithm>
#include <cwctype>

#include "platform/text.h"

namespace acctsetup {
namespace {

bool is_space(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The pieces of `s` between separators; runs of the separator count as one
// and separators at either end yield nothing.
std::vector<std::u16string_view> split(std::u16string_view s, char16_t separator) {
  std::vector<std::u16string_view> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (s[pos] == separator) {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(s.find(separator, pos), s.size());
    out.push_back(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The values after the keyword piece of a switch (which starts with its
// keyword, so never with a separator).
std::vector<std::u16string_view> values_of(std::u16string_view sw) {
  std::vector<std::u16string_view> pieces = split(sw, u':');
  if (!pieces.empty()) pieces.erase(pieces.begin());
  return pieces;
}

// Trimmed values, ending at the first that is empty after trimming.
std::vector<std::u16string> trimmed_values(std::u16string_view sw) {
  std::vector<std::u16string> out;
  for (std::u16string_view v : values_of(sw)) {
    v = trim(v);
    if (v.empty()) break;
    out.emplace_back(v);
  }
  return out;
}

bool starts_with(std::u16string_view s, std::u16string_view keyword) { return s.substr(0, keyword.size()) == keyword; }

}  // namespace

SetupRequest ParseCommandLine(std::u16string_view line) {
  SetupRequest r;
  // White space before the first switch is the gap after the program name.
  for (std::u16string_view piece : split(trim(line), u'/')) {
    const std::u16string_view sw = trim(piece);
    if (sw.empty()) break;
    if (sw == u"add") {
      r.add = true;
    } else if (sw == u"del") {
      r.del = true;
    } else if (sw == u"desktop") {
      r.desktop = true;
    } else if (sw == u"anonymous") {
      r.anonymous = true;
    } else if (sw == u"interactive") {
      r.interactive = true;
    } else if (sw == u"usrvelmora") {
      r.builtInAccount = true;
    } else if (starts_with(sw, u"appid")) {
      // An "appid" without a value names no application.
      const auto values = values_of(sw);
      if (!values.empty()) r.appId = u"{" + std::u16string(values.front()) + u"}";
    } else if (starts_with(sw, u"group")) {
      const auto values = trimmed_values(sw);
      if (!values.empty()) r.groups.push_back({values[0], values.size() > 1 ? values[1] : u"", u"", false});
    } else if (starts_with(sw, u"service")) {
      const auto values = trimmed_values(sw);
      if (!values.empty()) {
        r.serviceName = values[0];
        r.serviceDisplayName = values.size() > 1 ? values[1] : u"";
        r.serviceDescription = values.size() > 2 ? values[2] : u"";
      }
    }
  }
  const std::size_t room = r.builtInAccount ? kMaxEntries - 1 : kMaxEntries;
  if (r.groups.size() > room) r.groups.resize(room);
  return r;
}

std::u16string JoinArguments(int argc, const char* const* argv) {
  std::u16string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += u' ';
    line += platform::utf8_to_utf16(argv[i]);
  }
  return line;
}

bool ArgumentsAreUtf8(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (!platform::is_valid_utf8(argv[i])) return false;
  return true;
}

}  // namespace acctsetup
