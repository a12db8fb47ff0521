// The setup tool's command line: switches, values and separators.
#include "acctsetup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

using acctsetup::ParseCommandLine;
using acctsetup::SetupRequest;

// A parsed request as one line of text, so a table row states all of it.
std::string describe(const SetupRequest& r) {
  std::u16string s;
  auto flag = [&](bool on, const char16_t* name) {
    if (on) s += std::u16string(name) + u" ";
  };
  flag(r.add, u"add");
  flag(r.del, u"del");
  flag(r.desktop, u"desktop");
  flag(r.anonymous, u"anonymous");
  flag(r.interactive, u"interactive");
  flag(r.builtInAccount, u"usrvelmora");
  if (!r.appId.empty()) s += u"appid=" + r.appId + u" ";
  for (const auto& g : r.groups) s += u"group=[" + g.name + u"|" + g.comment + u"] ";
  if (!r.serviceName.empty())
    s += u"service=[" + r.serviceName + u"|" + r.serviceDisplayName + u"|" + r.serviceDescription + u"] ";
  if (!s.empty()) s.pop_back();
  return platform::utf16_to_utf8(s);
}

TEST(SetupCommandLine, SwitchesValuesAndSeparators) {
  const struct {
    const char16_t* line;
    const char* parsed;
  } cases[] = {
      {u"/add/appid:1234/group:Operators:Wall operators/usrvelmora",
       "add usrvelmora appid={1234} group=[Operators|Wall operators]"},
      {u"/del/usrvelmora/appid:1234", "del usrvelmora appid={1234}"},
      // Keywords compare exactly, case-sensitively; unknown switches are ignored.
      {u"/ADD", ""},
      {u"/Add/adds/add2/deleted/group", ""},
      {u"/add/nosuch:1/del", "add del"},
      // The AppID is taken as it stands, braces and blanks included.
      {u"/add/appid:{1234}", "add appid={{1234}}"},
      {u"/appid: 12 34", "appid={ 12 34}"},
      {u"/appid", ""},
      {u"/appid:1/appid:2", "appid={2}"},
      // A switch that is empty after trimming ends the line.
      {u"/add/ /group:X", "add"},
      {u"/add/\t/group:X", "add"},
      {u"", ""},
      // Runs of "/" and ":" are one separator; blanks around a switch go.
      {u"//add///group::X:::Y//", "add group=[X|Y]"},
      {u"  /  add  /  group : X : Y  ", "add group=[X|Y]"},
      {u"add/del", "add del"},
      // Keywords with values match as a prefix of the switch.
      {u"/groups:X/appidx:7/serviceName:S", "appid={7} group=[X|] service=[S||]"},
      // Values of group and service are trimmed and end at the first empty one.
      {u"/group:  A  :  B  :C", "group=[A|B]"},
      {u"/group: :B", ""},
      {u"/group:A: :C", "group=[A|]"},
      {u"/add/group:X/service:Svc:Display:Text", "add group=[X|] service=[Svc|Display|Text]"},
      {u"/service:Svc: :Text", "service=[Svc||]"},
      {u"/service:Svc:Display/desktop", "desktop service=[Svc|Display|]"},
      {u"/anonymous/interactive/usrvelmora/usrvelmora", "anonymous interactive usrvelmora"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(ParseCommandLine(c.line)), c.parsed) << platform::utf16_to_utf8(c.line);
}

TEST(SetupCommandLine, TheEntryTableHoldsSixteen) {
  std::u16string line;
  for (int i = 0; i < 20; ++i) line += u"/group:G" + platform::utf8_to_utf16(std::to_string(i));
  const SetupRequest groups = ParseCommandLine(line);
  ASSERT_EQ(groups.groups.size(), acctsetup::kMaxEntries);
  EXPECT_EQ(groups.groups.back().name, u"G15");
  // The built-in account keeps its place, wherever its switch stands.
  const SetupRequest withBuiltIn = ParseCommandLine(line + u"/usrvelmora");
  EXPECT_TRUE(withBuiltIn.builtInAccount);
  EXPECT_EQ(withBuiltIn.groups.size(), acctsetup::kMaxEntries - 1);
}

TEST(SetupCommandLine, ArgumentsAreJoinedWithBlanks) {
  const char* argv[] = {"acctprep", "/add/group:Wall", "operators:Wall ops", "/usrvelmora", "/gr\xc3\xbcppe:x"};
  EXPECT_EQ(acctsetup::JoinArguments(5, argv), u"/add/group:Wall operators:Wall ops /usrvelmora /gr\u00fcppe:x");
  const SetupRequest r = ParseCommandLine(acctsetup::JoinArguments(5, argv));
  EXPECT_EQ(describe(r), "add usrvelmora group=[Wall operators|Wall ops]");
  EXPECT_EQ(acctsetup::JoinArguments(1, argv), u"");
}

}  // namespace
