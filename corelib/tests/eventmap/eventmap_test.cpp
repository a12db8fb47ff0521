/*
 * Exercises CEventMap, which holds four lists of indexed names (events, event parameters, actions,
 * action parameters) and an ordered list of rules that refer to those items by index. Small
 * helpers flatten lists and rules into plain containers, so whole states can be compared at once,
 * and sample() supplies a common starting map. From there the tests follow the data out to XML
 * text or a Windows-1251 file and back, and through edits, copies and GPI range changes. Items
 * must exist before a rule can name them, both in direct calls and in loaded XML. Calls return 0
 * for success, 1 for a request that was declined or a load that did not complete, and E_FAIL for
 * bad rule values or positions and for failed saves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine_root.h"
#include "platform/text.h"
#include "vcore/eventmap.h"

namespace {

using Items = std::vector<std::pair<LONG, std::u16string>>;

// Names are copied into standard strings, so the result stays valid after the list it came from is
// gone. The order is the one the map hands out.
Items items(const VLVector<_listItem>& list) {
  Items out;
  for (const auto& i : list) out.emplace_back(i.index, std::u16string(i.name.view()));
  return out;
}

// Each rule becomes four numbers in the order event, event parameter, action, action parameter,
// the same order addEventAction takes them in.
std::vector<std::vector<LONG>> rules(const CEventMap& map) {
  std::vector<std::vector<LONG>> out;
  for (const auto& r : map.getActionList()) out.push_back({r.event, r.eventParam, r.action, r.actionParam});
  return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// save the text is still returned and compared.
std::u16string text_of(CEventMap& map) {
  CComBSTR out;
  EXPECT_EQ(map.saveToString(out), 0);
  return std::u16string(out.view());
}

// A fresh directory below the test's machine root (removed at exit).
std::string temp_dir() {
  // The counter outlives the call, so each call in this process gets a directory name of its own.
  static int n = 0;
  std::string dir = platform::machine_path("eventmap-" + std::to_string(++n));
  platform::make_directories(dir);
  return dir;
}

std::string read_bytes(const std::string& path) {
  // Binary mode keeps line ends and code page bytes as stored. A file that cannot be opened reads
  // as an empty string.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The declaration names WINDOWS-1251 even when the text is a UTF-16 string, since the same text is
// what a save converts and writes.
constexpr char16_t kHeader[] = u"<?xml version=\"1.0\" encoding=\"WINDOWS-1251\" ?>\n<eventMap>\n";
constexpr char16_t kEmptyTail[] =
    u"\t<eventParams>\n\t</eventParams>\n\t<actions>\n\t</actions>\n\t<actionParams>\n\t</actionParams>\n"
    u"\t<eventAction>\n\t</eventAction>\n</eventMap>";

// A map with one item in every list and two rules over them.
CEventMap sample() {
  CEventMap map;
  // Index 5 goes in ahead of index 0 on purpose, so a test can tell sorting by index from
  // insertion order.
  map.insertEvent(5, u"GPI 6");
  map.insertEvent(0, u"GPI 1");
  map.addEventParam(u"rise");
  map.addAction(u"power");
  map.addActionParam(u"on");
  // The rules come last because a rule naming an absent item is refused. The one for event 5
  // stands first, so rule order differs from event order.
  map.addEventAction(5, 0, 0, 0);
  map.addEventAction(0, 0, 0, 0);
  return map;
}

}  // namespace

// All five containers are written even with nothing in them, opening and closing tags on separate
// lines.
TEST(EventMapText, EmptyMap) {
  CEventMap map;
  EXPECT_EQ(text_of(map), std::u16string(kHeader) + u"\t<events>\n\t</events>\n" + kEmptyTail);
}

TEST(EventMapText, OneEvent) {
  CEventMap map;
  // The first item added to an empty list receives index 0.
  map.addEvent(u"GPI 1");
  EXPECT_EQ(text_of(map), std::u16string(kHeader) +
                              u"\t<events>\n\t\t<event index = \"0\" name = \"GPI 1\"/>\n\t</events>\n" + kEmptyTail);
}

TEST(EventMapText, ListsSortedByIndexRulesInTheirOrder) {
  CEventMap map = sample();
  // Events come out as 0 then 5 although they were inserted the other way round, while the rules
  // stay 5 then 0. The spacing is part of the format too: items have blanks around the equals
  // sign, rules have none.
  EXPECT_EQ(text_of(map),
            std::u16string(kHeader) +
                u"\t<events>\n"
                u"\t\t<event index = \"0\" name = \"GPI 1\"/>\n"
                u"\t\t<event index = \"5\" name = \"GPI 6\"/>\n"
                u"\t</events>\n"
                u"\t<eventParams>\n\t\t<eventParam index = \"0\" name = \"rise\"/>\n\t</eventParams>\n"
                u"\t<actions>\n\t\t<action index = \"0\" name = \"power\"/>\n\t</actions>\n"
                u"\t<actionParams>\n\t\t<actionParam index = \"0\" name = \"on\"/>\n\t</actionParams>\n"
                u"\t<eventAction>\n"
                u"\t\t<onEventAction event=\"5\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/>\n"
                u"\t\t<onEventAction event=\"0\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/>\n"
                u"\t</eventAction>\n"
                u"</eventMap>");
}

TEST(EventMapText, SpecialCharactersEscapedAndReadBack) {
  CEventMap map;
  // The name mixes characters that need escaping inside a double-quoted attribute, namely the
  // ampersand, the less-than sign and the double quote, with a greater-than sign and an apostrophe
  // that are written as they are.
  const std::u16string name = u"a&b<c>\"d' e";
  map.addAction(name.c_str());
  EXPECT_NE(text_of(map).find(u"name = \"a&amp;b&lt;c>&quot;d' e\"/>"), std::u16string::npos);
  CComBSTR text;
  map.saveToString(text);
  CEventMap back;
  EXPECT_EQ(back.loadFromString(text), 0);
  EXPECT_EQ(items(back.getActions()), (Items{{0, name}}));
}

TEST(EventMapText, NamelessItemIsWrittenWithEmptyName) {
  CEventMap map;
  // A missing name attribute does not drop the item; it is kept with an empty name and its given
  // index.
  EXPECT_EQ(map.loadFromString(u"<eventMap><events><event index=\"3\"/></events></eventMap>"), 0);
  EXPECT_NE(text_of(map).find(u"<event index = \"3\" name = \"\"/>"), std::u16string::npos);
}

TEST(EventMapRoundTrip, ThroughStringAndFileWithCyrillicName) {
  CEventMap map = sample();
  // "power" already has index 0, so this action gets index 1, which the rule on the next line
  // depends on.
  map.addAction(u"Включить");
  map.addEventAction(0, 0, 1, 0);
  CComBSTR text;
  map.saveToString(text);

  CEventMap fromText;
  EXPECT_EQ(fromText.loadFromString(text), 0);

  std::string dir = temp_dir();
  std::string path = dir + "/pdpGpiConfig.xml";
  EXPECT_EQ(map.saveToFile(CComBSTR(platform::utf8_to_utf16(path))), 0);
  // The file holds the text in the ANSI code page (Windows-1251).
  EXPECT_EQ(read_bytes(path), platform::utf16_to_ansi(text.view()));
  // These bytes are the Cyrillic name in Windows-1251, written out by hand. The comparison above
  // uses the platform's own conversion on the expected side, so an error in that conversion would
  // only show here.
  EXPECT_NE(read_bytes(path).find("\xC2\xEA\xEB\xFE\xF7\xE8\xF2\xFC"), std::string::npos);
  CEventMap fromFile;
  EXPECT_EQ(fromFile.loadFromFile(CComBSTR(platform::utf8_to_utf16(path))), 0);

  // Text and file must both give back the same map, with the lists, their indexes and the order of
  // the rules intact.
  for (CEventMap* back : {&fromText, &fromFile}) {
    EXPECT_EQ(items(back->getEvents()), items(map.getEvents()));
    EXPECT_EQ(items(back->getEventParams()), items(map.getEventParams()));
    EXPECT_EQ(items(back->getActions()), (Items{{0, u"power"}, {1, u"Включить"}}));
    EXPECT_EQ(items(back->getActionParams()), items(map.getActionParams()));
    EXPECT_EQ(rules(*back), rules(map));
  }
}

TEST(EventMapFile, UnwritablePathFails) {
  std::string dir = temp_dir();
  CEventMap map = sample();
  // The parent directory does not exist, and a save does not create it.
  EXPECT_EQ(map.saveToFile(CComBSTR(platform::utf8_to_utf16(dir + "/missing/map.xml"))), E_FAIL);
  // A directory in the way: nothing replaces it.
  std::string blocked = dir + "/blocked";
  // The inner entry makes the directory non-empty, so it cannot be mistaken for something a save
  // may remove.
  platform::make_directories(blocked + "/inner");
  EXPECT_EQ(map.saveToFile(CComBSTR(platform::utf8_to_utf16(blocked))), E_FAIL);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// Saving over a symbolic link writes the file behind it and keeps its mode.
TEST(EventMapFile, SaveWritesThroughALinkAndKeepsTheMode) {
  std::string dir = temp_dir();
  CEventMap map = sample();
  platform::make_directories(dir + "/real");
  ASSERT_EQ(map.saveToFile(CComBSTR(platform::utf8_to_utf16(dir + "/real/map.xml"))), 0);
  // A mode narrower than the usual default, so a save that put a newly created file in place
  // without copying the mode would be noticed.
  std::filesystem::permissions(dir + "/real/map.xml", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
  // A relative link target is resolved from the link's own directory, which makes it
  // dir/real/map.xml.
  std::filesystem::create_symlink("real/map.xml", dir + "/pdpGpiConfig.xml");
  // Changes the content, so that the comparison below cannot pass on the bytes of the first save.
  map.addAction(u"later");
  ASSERT_EQ(map.saveToFile(CComBSTR(platform::utf8_to_utf16(dir + "/pdpGpiConfig.xml"))), 0);
  // Replacing the link itself with a regular file would also produce the right text when read
  // through that path, hence this check.
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/pdpGpiConfig.xml"));
  CComBSTR text;
  map.saveToString(text);
  EXPECT_EQ(read_bytes(dir + "/real/map.xml"), platform::utf16_to_ansi(text.view()));
  EXPECT_EQ(std::filesystem::status(dir + "/real/map.xml").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A large map loads whole, with its duplicates dropped as single entries
// would drop them.  (How long it takes is measured in bench/.)
TEST(EventMapLoad, LargeMapKeepsEveryEntryAndDropsDuplicates) {
  constexpr LONG kEntries = 20000;
  std::u16string text = u"<eventMap><events>";
  // Event i is named "GPI i+1", so indexes run from 0 to 19999 and names from "GPI 1" to "GPI
  // 20000".
  for (LONG i = 0; i < kEntries; ++i)
    text += u"<event index=\"" + platform::utf8_to_utf16(std::to_string(i)) + u"\" name=\"GPI " +
            platform::utf8_to_utf16(std::to_string(i + 1)) + u"\"/>";
  // The first extra entry repeats an index and the second a name. Both must be dropped, and the
  // index 99999 of the second must not count as the highest one.
  text += u"<event index=\"5\" name=\"taken index\"/><event index=\"99999\" name=\"GPI 1\"/>";
  // An event without an index follows the last accepted one. The other three lists get one item
  // each before any rule appears, because rules are checked while the text is being read.
  text += u"<event name=\"after the last\"/></events><actions><action index=\"0\" name=\"a\"/></actions>"
          u"<eventParams><eventParam index=\"0\" name=\"p\"/></eventParams>"
          u"<actionParams><actionParam index=\"0\" name=\"q\"/></actionParams><eventAction>";
  for (LONG i = 0; i < kEntries; ++i)
    text += u"<onEventAction event=\"" + platform::utf8_to_utf16(std::to_string(i)) +
            u"\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/>";
  // Index 20001 lies one past the last event, so this rule names nothing and is dropped.
  text += u"<onEventAction event=\"" + platform::utf8_to_utf16(std::to_string(kEntries + 1)) +
          u"\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/></eventAction></eventMap>";
  CEventMap map;
  ASSERT_EQ(map.loadFromString(CComBSTR(std::u16string_view(text))), 0);
  const VLVector<_listItem> events = map.getEvents();
  // The 20000 numbered events plus the unnumbered one.
  ASSERT_EQ(events.size(), std::size_t(kEntries + 1));
  // The unnumbered event gets 19999 + 1 = 20000; had the dropped entry counted, it would be
  // 100000.
  EXPECT_EQ(events.back().index, kEntries);
  EXPECT_EQ(events.back().name, u"after the last");
  EXPECT_EQ(map.getActionList().size(), std::size_t(kEntries));
}

TEST(EventMapFile, MissingFileLoadsNothing) {
  // Starts from a filled map to show that a failed load discards the earlier content and does not
  // keep it.
  CEventMap map = sample();
  EXPECT_EQ(map.loadFromFile(u"/nonexistent/pdpGpiConfig.xml"), 1);
  EXPECT_TRUE(map.getEvents().empty());
}

TEST(EventMapFile, IndentedFileWithOtherLineEndsLoadsCompletely) {
  std::string dir = temp_dir();
  std::string path = dir + "/map.xml";
  // Differs from the saved form in line ends, indentation and the blanks around equals signs,
  // which must make no difference. The escaped bytes are Cyrillic letters in Windows-1251, read
  // back below as Unicode.
  std::ofstream(path, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\" ?>\r\n<eventMap>\r\n  <events>\r\n"
         "    <event index=\"2\" name=\"\xCF\xE8\xED 3\"/>\r\n  </events>\r\n  <actions>\r\n"
         "    <action index=\"1\" name=\"a\"/>\r\n  </actions>\r\n  <eventParams>\r\n"
         "    <eventParam index=\"0\" name=\"p\"/>\r\n  </eventParams>\r\n  <actionParams>\r\n"
         "    <actionParam index=\"0\" name=\"q\"/>\r\n  </actionParams>\r\n  <eventAction>\r\n"
         "    <onEventAction event=\"2\" eventParam=\"0\" action=\"1\" actionParam=\"0\"/>\r\n"
         "  </eventAction>\r\n</eventMap>\r\n";
  CEventMap map;
  EXPECT_EQ(map.loadFromFile(CComBSTR(platform::utf8_to_utf16(path))), 0);
  EXPECT_EQ(items(map.getEvents()), (Items{{2, u"Пин 3"}}));
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{2, 0, 1, 0}}));
}

TEST(EventMapLists, AddAndInsertTable) {
  struct Case {
    const char* what;
    Items before;
    bool insert;
    // Used by insert cases only; an add picks its own index.
    LONG index;
    std::u16string name;
    LONG result;
    Items after;
  };
  // Adding takes the highest index plus one, so 5 leads to 6 and -3 to -2. Behind INT32_MAX there
  // is no next index, and the add is declined. Inserting requires that neither the index nor the
  // name is taken, and a declined call leaves the list as it was.
  const Case cases[] = {
      {"add to empty list", {}, false, 0, u"x", 0, {{0, u"x"}}},
      {"add after the highest index", {{5, u"b"}, {0, u"a"}}, false, 0, u"x", 0, {{0, u"a"}, {5, u"b"}, {6, u"x"}}},
      {"add a present name", {{0, u"x"}}, false, 0, u"x", 1, {{0, u"x"}}},
      {"names are case-sensitive", {{0, u"x"}}, false, 0, u"X", 0, {{0, u"x"}, {1, u"X"}}},
      {"add after a negative index", {{-3, u"a"}}, false, 0, u"x", 0, {{-3, u"a"}, {-2, u"x"}}},
      {"add after the largest index", {{INT32_MAX, u"a"}}, false, 0, u"x", 1, {{INT32_MAX, u"a"}}},
      {"insert a free index", {{3, u"b"}}, true, 1, u"a", 0, {{3, u"b"}, {1, u"a"}}},
      {"insert a taken index", {{3, u"b"}}, true, 3, u"a", 1, {{3, u"b"}}},
      {"insert a taken name", {{3, u"b"}}, true, 4, u"b", 1, {{3, u"b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every list behaves alike; the actions stand for them here, the events
    // are checked below.
    CEventMap map;
    // Inserting, not adding, lets each case start from the exact indexes it lists.
    for (const auto& [index, name] : c.before) map.insertAction(index, name.c_str());
    LONG result = c.insert ? map.insertAction(c.index, c.name.c_str()) : map.addAction(c.name.c_str());
    EXPECT_EQ(result, c.result);
    Items expected = c.after;
    // The map returns its items by ascending index, while the table lists them as they were
    // entered, so the expectation is sorted before comparing.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(items(map.getActions()), expected);
  }
}

TEST(EventMapLists, EachListKeepsItsOwnItems) {
  CEventMap map;
  EXPECT_EQ(map.addEvent(u"e"), 0);
  EXPECT_EQ(map.addEventParam(u"ep"), 0);
  EXPECT_EQ(map.insertAction(7, u"a"), 0);
  EXPECT_EQ(map.insertActionParam(2, u"ap"), 0);
  EXPECT_EQ(map.insertEventParam(4, u"ep2"), 0);
  // Index 9 is free, but the name is already present among the events.
  EXPECT_EQ(map.insertEvent(9, u"e"), 1);
  EXPECT_EQ(items(map.getEvents()), (Items{{0, u"e"}}));
  // Index 0 is used by the events as well; uniqueness applies within one list and not across
  // lists.
  EXPECT_EQ(items(map.getEventParams()), (Items{{0, u"ep"}, {4, u"ep2"}}));
  EXPECT_EQ(items(map.getActions()), (Items{{7, u"a"}}));
  EXPECT_EQ(items(map.getActionParams()), (Items{{2, u"ap"}}));
}

TEST(EventMapLists, LookUps) {
  CEventMap map = sample();
  VLVector<_listItem> events = map.getEvents();
  EXPECT_EQ(map.getValueByIndex(events, 5), u"GPI 6");
  // An index that is not in the list gives an empty string.
  EXPECT_EQ(map.getValueByIndex(events, 4).Length(), 0u);
  EXPECT_EQ(map.getIndexByValue(events, u"GPI 6"), 5);
  // An absent name gives 0, which is also a valid index: "GPI 1" has it in this very list. A
  // caller who must tell the two apart has to check for the name separately.
  EXPECT_EQ(map.getIndexByValue(events, u"absent"), 0);
}

TEST(EventMapRules, AddChangeMoveDelete) {
  CEventMap map = sample();
  // Values that name no item are refused and change nothing.
  EXPECT_EQ(map.addEventAction(1, 0, 0, 0), E_FAIL);
  EXPECT_EQ(map.addEventAction(0, 0, 0, -1), E_FAIL);
  // The first argument is the rule's position, followed by its four new values. Here the event is
  // unknown; on the next line position 2 is outside a list of two.
  EXPECT_EQ(map.changeEventAction(0, 0, 1, 0, 0), E_FAIL);
  EXPECT_EQ(map.changeEventAction(2, 0, 0, 0, 0), E_FAIL);
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{5, 0, 0, 0}, {0, 0, 0, 0}}));

  map.addAction(u"second");
  EXPECT_EQ(map.changeEventAction(1, 0, 0, 1, 0), 0);
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{5, 0, 0, 0}, {0, 0, 1, 0}}));

  // These are the positions just outside either end of a list with two rules.
  for (LONG bad : {-1, 2}) {
    EXPECT_EQ(map.moveUpEventAction(bad), E_FAIL);
    EXPECT_EQ(map.moveDownEventAction(bad), E_FAIL);
    EXPECT_EQ(map.deleteEventAction(bad), E_FAIL);
  }
  // Moving the first rule up or the last one down is not an error: the position is valid, but
  // there is no neighbour to swap with, so the result is 1.
  EXPECT_EQ(map.moveUpEventAction(0), 1);
  EXPECT_EQ(map.moveDownEventAction(1), 1);
  EXPECT_EQ(map.moveUpEventAction(1), 0);
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{0, 0, 1, 0}, {5, 0, 0, 0}}));
  EXPECT_EQ(map.moveDownEventAction(0), 0);
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{5, 0, 0, 0}, {0, 0, 1, 0}}));

  EXPECT_EQ(map.deleteEventAction(0), 0);
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{0, 0, 1, 0}}));
  // Clearing reports 0 when there was something to remove and 1 when the rules were already gone.
  EXPECT_EQ(map.clearEventActionList(), 0);
  EXPECT_EQ(map.clearEventActionList(), 1);
  // Clearing the rules leaves the item lists alone; clearAll below empties those too.
  EXPECT_EQ(items(map.getEvents()).size(), 2u);
  EXPECT_EQ(map.clearAll(), 0);
  EXPECT_TRUE(map.getEvents().empty() && map.getActions().empty());
}

TEST(EventMapRules, CopiesAreIndependent) {
  CEventMap map = sample();
  CEventMap copy = map;
  // Both lists and rules of the copy are changed, so storage shared with the original would show
  // in either count.
  copy.addEvent(u"new");
  copy.deleteEventAction(0);
  EXPECT_EQ(items(map.getEvents()).size(), 2u);
  EXPECT_EQ(rules(map).size(), 2u);
}

TEST(EventMapLoad, Table) {
  struct Case {
    const char* what;
    std::u16string xml;
    LONG result;
    Items events;
    Items actions;
    std::vector<std::vector<LONG>> rules;
  };
  // One item with index 0 in each list, the least a rule of four zeros needs. It is placed before
  // or after the rule to show that order matters.
  const std::u16string lists =
      u"<events><event index=\"0\" name=\"e\"/></events><eventParams><eventParam index=\"0\" name=\"p\"/>"
      u"</eventParams><actions><action index=\"0\" name=\"a\"/></actions><actionParams>"
      u"<actionParam index=\"0\" name=\"q\"/></actionParams>";
  // The element name decides which list an item joins, even inside another list's container. For
  // the index, " -7x" reads as -7 and "z" as 0, while a missing index becomes the highest plus
  // one, as in 3 then 4. A rule that lacks an attribute or names an absent item is dropped without
  // failing the load. A comment among the events stops the reading with result 1 and keeps what
  // came before; one ahead of the root does no harm.
  const Case cases[] = {
      {"not well-formed", u"<eventMap><events>", 1, {}, {}, {}},
      {"another root", u"<other><events><event index=\"0\" name=\"e\"/></events></other>", 0, {}, {}, {}},
      {"root name is case-sensitive", u"<EventMap><events><event name=\"e\"/></events></EventMap>", 0, {}, {}, {}},
      {"event inside actions", u"<eventMap><actions><event index=\"4\" name=\"e\"/></actions></eventMap>", 0,
       {{4, u"e"}}, {}, {}},
      {"unknown container skipped",
       u"<eventMap><other><event index=\"1\" name=\"x\"/></other><events><event name=\"e\"/></events></eventMap>",
       0, {{0, u"e"}}, {}, {}},
      {"no index: next free one",
       u"<eventMap><events><event index=\"3\" name=\"a\"/><event name=\"b\"/></events></eventMap>", 0,
       {{3, u"a"}, {4, u"b"}}, {}, {}},
      {"taken name or index dropped",
       u"<eventMap><events><event index=\"1\" name=\"a\"/><event index=\"1\" name=\"b\"/>"
       u"<event index=\"2\" name=\"a\"/></events></eventMap>",
       0, {{1, u"a"}}, {}, {}},
      {"index read as _wtol does",
       u"<eventMap><events><event index=\" -7x\" name=\"a\"/><event index=\"z\" name=\"b\"/></events></eventMap>",
       0, {{-7, u"a"}, {0, u"b"}}, {}, {}},
      {"unknown entry adds nothing", u"<eventMap><events><pin index=\"0\" name=\"p\"/></events></eventMap>", 0, {},
       {}, {}},
      {"rules after their lists", u"<eventMap>" + lists +
       u"<eventAction><onEventAction event=\"0\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/>"
       u"<onEventAction event=\"0\" eventParam=\"0\" action=\"0\"/>"
       u"<onEventAction event=\"1\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/></eventAction></eventMap>",
       0, {{0, u"e"}}, {{0, u"a"}}, {{0, 0, 0, 0}}},
      {"rule before its lists is dropped",
       u"<eventMap><eventAction><onEventAction event=\"0\" eventParam=\"0\" action=\"0\" actionParam=\"0\"/>"
       u"</eventAction>" + lists + u"</eventMap>",
       0, {{0, u"e"}}, {{0, u"a"}}, {}},
      {"comment ends the reading",
       u"<eventMap><events><event name=\"a\"/><!-- c --><event name=\"b\"/></events><actions>"
       u"<action name=\"x\"/></actions></eventMap>",
       1, {{0, u"a"}}, {}, {}},
      {"every eventMap node is read", u"<!-- c --><eventMap><events><event name=\"a\"/></events></eventMap>", 0,
       {{0, u"a"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case loads over a filled map, so the expected lists also prove that nothing of the old
    // content remains, even when the load returns 1.
    CEventMap map = sample();
    EXPECT_EQ(map.loadFromString(c.xml.c_str()), c.result);
    EXPECT_EQ(items(map.getEvents()), c.events);
    EXPECT_EQ(items(map.getActions()), c.actions);
    EXPECT_EQ(rules(map), c.rules);
  }
}

TEST(EventMapGpiRange, RefusesToDropUsedEventsUnlessForced) {
  CEventMap map = sample();  // "GPI 6" (index 5) and "GPI 1" (index 0), both used
  map.addAction(u"keep");
  // GPI numbers start at 1 and indexes at 0, so the range 1 to 4 covers indexes 0 to 3. Event 5
  // lies outside and a rule uses it, so the call is declined and changes nothing.
  EXPECT_EQ(map.setGPIEventRange(1, 4, 0), 1);
  EXPECT_EQ(items(map.getEvents()), (Items{{0, u"GPI 1"}, {5, u"GPI 6"}}));
  EXPECT_EQ(rules(map).size(), 2u);

  // With force, event 5 goes together with its rule. "GPI 1" stays with its rule, and the three
  // missing events are filled in.
  EXPECT_EQ(map.setGPIEventRange(1, 4, 1), 0);
  EXPECT_EQ(items(map.getEvents()), (Items{{0, u"GPI 1"}, {1, u"GPI 2"}, {2, u"GPI 3"}, {3, u"GPI 4"}}));
  EXPECT_EQ(rules(map), (std::vector<std::vector<LONG>>{{0, 0, 0, 0}}));
  // "power" and "keep" are both still there; only events and the rules that use dropped events are
  // affected.
  EXPECT_EQ(items(map.getActions()).size(), 2u);

  // Dropping unused events needs no force; first > last empties the list.
  EXPECT_EQ(map.setGPIEventRange(1, 1, 0), 0);
  EXPECT_EQ(items(map.getEvents()), (Items{{0, u"GPI 1"}}));
  // The range is empty, yet the remaining rule still uses "GPI 1", so force is needed here as
  // well.
  EXPECT_EQ(map.setGPIEventRange(2, 1, 0), 1);
  EXPECT_EQ(map.setGPIEventRange(2, 1, 1), 0);
  EXPECT_TRUE(map.getEvents().empty());
  EXPECT_TRUE(rules(map).empty());
}
