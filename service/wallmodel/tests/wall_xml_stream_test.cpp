// The stream reader against the former tree-walking reader (dom_wall_reader.h):
// for every text of the table both must leave the same model and give the
// same result, in all three generations, from text and from files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dom_wall_reader.h"
#include "platform/text.h"
#include "wall_test_util.h"

namespace {

using wmtest::MapText;
using wmtest::ReadFileBytes;

std::string Golden(const char* name) { return ReadFileBytes(std::string(WALLMODEL_TEST_DATA "/") + name); }

// A one-cell map: `inside` goes inside the map element.
std::string Map(const std::string& inside, const std::string& attributes = "rows=\"2\" cols=\"2\" name=\"n\"") {
  return "<map " + attributes + ">" + inside + "</map>";
}
const std::string kPanel = "<panel id=\"1\" row=\"0\" col=\"0\"/>";
std::string Group(const std::string& inside = kPanel, const std::string& port = "COM1") {
  return "<group port=\"" + port + "\">" + inside + "</group>";
}
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Texts in UTF-8; each is read as text (UTF-16) and from a file.
std::vector<std::string> Texts() {
  const std::string g1 = Golden("default_1x1.xml"), g2 = Golden("wall_2x2.xml");
  std::vector<std::string> t = {
      g1, g2, "", "not xml", "<map", "<map rows=\"1\" cols=\"1\"/>", "<other/>",
      // Missing and odd attributes.
      Map(Group(), "rows=\"2\""), Map(Group(), "cols=\"2\""), Map(Group(), "rows=\"300\" cols=\"1\""),
      Map(Group(), "rows=\"x\" cols=\" +2abc\""), Map(Group(), "rows=\"-1\" cols=\"2\""),
      Map(Group(), "rows=\"99999999999\" cols=\"1\""), Map("<group>" + kPanel + "</group>"),
      Map(Group("<panel row=\"0\" col=\"0\"/>")), Map(Group("<panel id=\"1\" col=\"0\"/>")),
      Map(Group("<panel id=\"1\" row=\"0\"/>")), Map(Group("<panel id=\"1\" row=\"2\" col=\"0\"/>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"-1\"/>")), Map(Group("<panel id=\"1\" row=\"256\" col=\"0\"/>")),
      Map(Group("<panel id=\"999\" row=\"1\" col=\"1\" config_flag=\"65537\" multiscale_cols=\"3\"/>")),
      Map(Group("<panel id=\"2\" row=\"1\" col=\"0\" source=\"PDP_SUB_SOURCE_PC\" mode=\"bogus\" "
                "pattern=\"PDP_SUB_TESTPATTERN_RED\" multiscale_rows=\"4\"/>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><trackingdata Frequency=\"-31\" Phase=\"1\" "
                "LineStart=\"2\"/></panel>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><totaldata><data Brightness=\"1\"/></totaldata></panel>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><totaldata><data source=\"DA_CMD_MODE_VGA\"/></totaldata></panel>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><totaldata><data source=\"DA_CMD_SOURCE_PC\" "
                "Brightness=\"7\"/></totaldata></panel>")),
      // A failure in the panel's children comes before the check of its position.
      Map(Group("<panel id=\"1\" row=\"9\" col=\"0\"><trackingdata/></panel>")),
      // Extra nodes: they count in group numbers and are skipped otherwise.
      Map("<x/>text<!--c--><?pi d?><![CDATA[c]]>" + Group() + "  " + Group(kPanel, "COM2")),
      Map("<![CDATA[a]]><![CDATA[b]]>" + Group()), Map("a<!--c-->b" + Group()), Map("&#32;&#10;" + Group()),
      Map("<?group?>" + Group()), Map(Group("<?panel?>")), Map("<?map?>" + Group()),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><?trackingdata?></panel>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><totaldata><?data?></totaldata></panel>")),
      Map(Group("<panel id=\"1\" row=\"0\" col=\"0\"><?totaldata?><other><trackingdata/></other></panel>")),
      Map(Group(Group("<panel/>") + "<panel id=\"3\" row=\"1\" col=\"1\"><panel/></panel>")),
      "<?map?>" + Map(Group()), Map(Group()) + "<?map?>", "<!--c-->" + Map(Group()) + "<!--d-->",
      Map(Group() + Group(kPanel, "COM1")),  // the later panel of one cell wins
      // Namespaces.
      "<p:map xmlns:p=\"urn:x\" rows=\"1\" cols=\"1\">" + Group() + "</p:map>",
      "<map xmlns=\"urn:x\" rows=\"1\" cols=\"1\">" + Group() + "</map>",
      Map("<group xmlns:p=\"urn:x\" p:port=\"COM1\">" + kPanel + "</group>"),
      // Escapes, entities and the document type.
      Map(Group(kPanel, "C&amp;&lt;&#x42;&#10;"), "rows=\"1\" cols=\"1\" name=\"a&quot;b\" description=\"&#9;\""),
      "<!DOCTYPE map [<!ENTITY n \"Lobby\">]>" + Map(Group(), "rows=\"1\" cols=\"1\" name=\"&n; &n;\""),
      "<!DOCTYPE map [<!ENTITY g '<group port=\"COM5\">" + kPanel + "</group>'>]>" + Map("&g;<x/>&g;"),
      "<!DOCTYPE map [<!ENTITY t \"text\"><!ENTITY e \"\">]>" + Map("&t;&e;&t;" + Group()),
      "<!DOCTYPE map [<!ENTITY t \"text\">]>" + Map(Group(), "rows=\"1\" cols=\"1\" name=\"&t;\"") ,
      "<!DOCTYPE map [<!ENTITY t \"text\">]><map rows=\"1\" cols=\"1\" name=\"&t;\">&t;" + Group() + "</map>",
      "<!DOCTYPE map [<!ENTITY c \"<![CDATA[x]]>\">]>" + Map("<![CDATA[y]]>&c;&c;" + Group()),
      "<!DOCTYPE map [<!ENTITY i \"<?p?>\"><!ENTITY o \"&i;<!--c-->&i;\">]>" + Map("&o;&i;" + Group()),
      "<!DOCTYPE map [<!ENTITY group SYSTEM \"g.xml\">]>" + Map("&group;"),
      "<!DOCTYPE map [<!ENTITY ext SYSTEM \"g.xml\">]>" + Map("&ext;" + Group()),
      "<!DOCTYPE map SYSTEM \"map.dtd\">" + Map("&undeclared;" + Group()),
      "<!DOCTYPE map [<!ENTITY bad \"<group>\">]>" + Map("&bad;"),
      Map("&undeclared;" + Group()),
      "<!DOCTYPE map [<!ATTLIST map cols CDATA \"3\"><!ATTLIST group port CDATA \"COM7\">]>" +
          Map(Group(), "rows=\"1\""),
      "<!DOCTYPE map [<!ATTLIST panel id ID #IMPLIED>]>" +
          Map(Group("<panel id=\"a\" row=\"0\" col=\"0\"/><panel id=\"a\" row=\"0\" col=\"1\"/>")),
      Map(Group("<panel xml:id=\"p1\" id=\"1\" row=\"0\" col=\"0\"/>")),
      Map(Group("<panel xml:id=\"1 2\" id=\"1\" row=\"0\" col=\"0\"/>")),
      Map(Group("<panel xml:id=\"a\" id=\"1\" row=\"0\" col=\"0\"/><panel xml:id=\"a\" id=\"1\" row=\"0\" col=\"1\"/>")),
      "<!DOCTYPE map [<!-- c --><?pi?>]>" + Map(Group()),
      // IDs: those of an entity's content count once; a duplicate after a reader failure still fails.
      "<!DOCTYPE map [<!ENTITY g '<group xml:id=\"g\" port=\"COM5\">" + kPanel + "</group>'>]>" + Map("&g;&g;"),
      "<!DOCTYPE map [<!ENTITY g '<group xml:id=\"g\" port=\"COM5\"/>'>]>" + Map("<x xml:id=\"g\"/>&g;"),
      "<!DOCTYPE map [<!ENTITY g '<group xml:id=\"1\" port=\"COM5\"/>'>]>" + Map("&g;&g;"),
      Map("<group/><x xml:id=\"a\"/><x xml:id=\"a\"/>"),
      Map(Group("<panel id=\"1\" row=\"5\" col=\"0\"/>") + "<x xml:id=\"a\"/><x xml:id=\"a\"/>"),
      // Byte-order marks.
      "\xEF\xBB\xBF" + g1, "\xEF\xBB\xBF\xEF\xBB\xBF" + g1, "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" + g1,
      // A reader failure before text that is not well-formed: the parse decides.
      Map("<group/>") + "<broken", Map(Group(), "rows=\"1\" cols=\"1\" name=\"new\"") + "<",
  };
  // Entity nesting deeper than the loader expands.
  std::string deep = "<!DOCTYPE map [<!ENTITY e0 '<group port=\"COM9\">" + kPanel + "</group>'>";
  for (int i = 1; i <= 36; ++i) deep += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
  for (int n : {30, 31, 32, 33, 36}) t.push_back(deep + "]>" + Map("&e" + std::to_string(n) + ";"));
  // Many expansions of one entity.
  t.push_back("<!DOCTYPE map [<!ENTITY group \"<?x?>\">]>" + Map(Repeat("&group;", 40000) + Group()));
  // Cut short anywhere.
  for (std::size_t at = 0; at < g2.size(); at += 997) t.push_back(g2.substr(0, at));
  return t;
}

template <class M>
struct Outcome {
  HRESULT hr = S_OK;
  std::u16string text;  // what the writer makes of the model
  std::vector<int> groups;
  std::map<DWORD, DWORD> index;
};

// A model with a state of its own, read by `read`.
template <class M, class Read>
Outcome<M> ReadInto(Read&& read) {
  M m;
  m.name = u"Before";
  m.Resize(1, 1);
  Outcome<M> o;
  o.hr = read(m);
  o.text = MapText(m);
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) o.groups.push_back(m.GetPanel(r, c)->group);
  o.index = m.index;
  return o;
}

template <class M>
void ExpectSame(const Outcome<M>& stream, const Outcome<M>& dom, const std::string& what) {
  EXPECT_EQ(stream.hr, dom.hr) << what;
  EXPECT_TRUE(stream.text == dom.text) << what;
  EXPECT_EQ(stream.groups, dom.groups) << what;
  EXPECT_EQ(stream.index, dom.index) << what;
}

std::string Shown(const std::string& text) { return text.size() > 300 ? text.substr(0, 300) + "..." : text; }

template <class M>
class WallXmlStream : public ::testing::Test {};
using Generations = ::testing::Types<_PanelsInfo1, _PanelsInfo2, _PanelsInfo3>;
TYPED_TEST_SUITE(WallXmlStream, Generations);

template <class M>
const wallmodel::ReaderRules& Rules() {
  return std::is_same_v<M, _PanelsInfo1> ? wallmodel::kGeneration1Rules : wallmodel::kGeneration23Rules;
}

TYPED_TEST(WallXmlStream, TextReadsAsTheTreeReaderReadsIt) {
  for (const std::string& utf8 : Texts()) {
    const std::u16string text = platform::utf8_to_utf16(utf8);
    auto stream = ReadInto<TypeParam>([&](TypeParam& m) { return m.LoadXml(text); });
    auto dom = ReadInto<TypeParam>([&](TypeParam& m) { return wmtest::dom::ReadText(m, text, Rules<TypeParam>()); });
    ExpectSame(stream, dom, Shown(utf8));
  }
}

class WallXmlStreamFile : public ::testing::Test {
 protected:
  std::string path_ = vwtest_temp_dir() + "/wall.xml";

  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  void ExpectSameFromFile(const std::string& what) {
    auto stream = ReadInto<_PanelsInfo3>([&](_PanelsInfo3& m) { return m.LoadXmlFile(path_); });
    auto dom = ReadInto<_PanelsInfo3>([&](_PanelsInfo3& m) {
      return wmtest::dom::ReadFile(m, path_, wallmodel::kGeneration23Rules);
    });
    ExpectSame(stream, dom, what);
  }
};

TEST_F(WallXmlStreamFile, FilesReadAsTheTreeReaderReadsThem) {
  for (const std::string& utf8 : Texts()) {
    Write(utf8);
    ExpectSameFromFile(Shown(utf8));
  }
}

// The loader's encodings: marks, declarations, UTF-8 that is not valid.
TEST_F(WallXmlStreamFile, EncodingsReadAsTheTreeReaderReadsThem) {
  const std::string body = Map(Group(kPanel, "COM\xC3\xA9"), "rows=\"1\" cols=\"1\" name=\"\xD0\x96\"");
  auto utf16 = [](const std::string& utf8, bool le) {
    std::string out;
    for (char16_t c : platform::utf8_to_utf16(utf8)) {
      const char lo = char(c & 0xFF), hi = char(c >> 8);
      out += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  const std::string decl8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::vector<std::string> files = {
      decl8 + body,
      "\xFF\xFE" + utf16(body, true),
      "\xFE\xFF" + utf16(body, false),
      utf16("<?xml version=\"1.0\"?>" + body, true),
      utf16("<?xml version=\"1.0\"?>" + body, false),
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Map(Group(kPanel, "COM\xE9")),
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body,
      "<?xml version=\"1.0\" encoding=\"bogus\"?>" + body,
      decl8 + Map(Group(kPanel, "COM\xE9")),  // not UTF-8: the ANSI code page
      // Not UTF-8 only far beyond the first block that is read.
      decl8 + Map(Group() + "<!--" + std::string(3 << 20, 'x') + "\xE9-->"),
      "\xEF\xBB\xBF" + Map(Group(kPanel, "\xE2\x82\xAC")),
      "\xFF\xFE" + std::string("<\0", 2),  // UTF-16 cut inside a character
  };
  for (const std::string& bytes : files) {
    Write(bytes);
    ExpectSameFromFile(Shown(bytes));
  }
}

TEST_F(WallXmlStreamFile, MissingFileOrFolderGiveTheirErrors) {
  path_ = vwtest_temp_dir() + "/none.xml";
  ExpectSameFromFile("missing");
  path_ = vwtest_temp_dir();
  ExpectSameFromFile("folder");
}

// Found by the fuzz target: a text whose only group is empty loads, but a grid
// without cells writes no group, so generations 2 and 3 cannot read the
// written text back (the no-group result), while generation 1 can.
TEST(WallXmlStreamRoundTrip, GridWithoutCellsWritesNoGroup) {
  const std::u16string text = platform::utf8_to_utf16(Map("<group port=\"COM1\"/>", "rows=\"2\" cols=\"0\""));
  _PanelsInfo3 m3;
  _PanelsInfo1 m1;
  ASSERT_EQ(m3.LoadXml(text), S_OK);
  ASSERT_EQ(m1.LoadXml(text), S_OK);
  _PanelsInfo3 again3;
  _PanelsInfo1 again1;
  EXPECT_EQ(again3.LoadXml(MapText(m3)), E_FAIL);
  EXPECT_EQ(again1.LoadXml(MapText(m1)), S_OK);
  EXPECT_EQ(MapText(again3), MapText(m3));
}

// One text node longer than the loader's tree takes.
TEST(WallXmlStreamLimits, HugeTextNodeFailsAsInTheTree) {
  const std::u16string text = platform::utf8_to_utf16(Map(std::string(10000001, 'x') + Group()));
  auto stream = ReadInto<_PanelsInfo3>([&](_PanelsInfo3& m) { return m.LoadXml(text); });
  auto dom = ReadInto<_PanelsInfo3>([&](_PanelsInfo3& m) {
    return wmtest::dom::ReadText(m, text, wallmodel::kGeneration23Rules);
  });
  ExpectSame(stream, dom, "10 MB of text");
}

}  // namespace
