/*
 * Tests reading a wall from XML text and from files, in all three generations of the model. A load
 * clears the model, sizes the grid, stores the panels one by one and then numbers the groups and
 * fills the index, so a failure on the way can leave a partly filled grid. The results differ by
 * cause: S_FALSE for text that does not parse or lacks a required attribute, E_INVALIDARG for a
 * size or position out of range, and E_FAIL for a map without groups in the later generations.
 * Several tests write the loaded model again and compare the texts, which covers the fields they
 * do not check singly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/text.h"
#include "platform/winerror.h"
#include "wall_test_util.h"
#include "wallmodel/panels_info.h"

namespace {

using wmtest::MapText;
using wmtest::ReadFileBytes;
using wmtest::TwoByTwoWall;

// The tests below edit this text by literal search, so they depend on its exact spacing around the
// equals signs and on its tabs.
std::u16string Golden1x1() { return platform::utf8_to_utf16(ReadFileBytes(WALLMODEL_TEST_DATA "/default_1x1.xml")); }

// `text` with the first occurrence of `what` replaced by `with`.
std::u16string Replace(std::u16string text, std::u16string_view what, std::u16string_view with) {
  std::size_t at = text.find(what);
  // A missing pattern is reported here but does not stop the test, so the check below is still
  // needed: replace at npos would throw.
  EXPECT_NE(at, std::u16string::npos) << platform::utf16_to_utf8(what);
  if (at != std::u16string::npos) text.replace(at, what.size(), with);
  return text;
}

// A one-cell map holding the given panel element text in one group.
std::u16string OnePanel(std::u16string_view panel, std::u16string_view map = u"rows=\"1\" cols=\"1\"") {
  // The port differs from the COM1 of a new record, so a port taken from the group element can be
  // told from a default.
  return u"<map " + std::u16string(map) + u"><group port=\"COM3\">" + std::u16string(panel) + u"</group></map>";
}

template <class M>
class WallXmlReaderAll : public ::testing::Test {};
using Generations = ::testing::Types<_PanelsInfo1, _PanelsInfo2, _PanelsInfo3>;
// Each TYPED_TEST below runs once for each of the three model types.
TYPED_TEST_SUITE(WallXmlReaderAll, Generations);

// Every field the text carries, away from its default, survives a write and a
// read; group becomes the position of its group element.
TYPED_TEST(WallXmlReaderAll, RoundTripOfNonDefaultRecords) {
  TypeParam m = TwoByTwoWall<TypeParam>();
  auto* p = m.GetPanel(0, 1);
  p->source = 29;
  p->mode = 18;
  p->pattern = 14;
  p->multiscaleGroup = 200;
  p->multiscaleIndex = 255;
  p->flags = -2;  // every bit but "enabled"; negative on purpose
  p->tracking[0] = 127;
  p->tracking[3] = -1;
  // All 174 bytes get different values, from 255 down to 82, so two attributes swapped between
  // writer and reader would show up.
  for (int i = 0; i < 174; ++i) p->picture[i] = static_cast<BYTE>(255 - i);
  m.name = u"Name with & and \"quotes\" <tags>";
  // A parser turns raw line breaks and tabs in an attribute into spaces, so these survive only if
  // the writer escapes them.
  m.description = u"Строка 1\nline\t2\r";
  std::u16string text = MapText(m);

  TypeParam back;
  ASSERT_EQ(back.LoadXml(text), S_OK);
  EXPECT_EQ(back.name, m.name);
  EXPECT_EQ(back.description, m.description);
  ASSERT_EQ(back.GetRows(), 2u);
  ASSERT_EQ(back.GetCols(), 2u);
  // Compares everything the text carries, picture and tracking values included.
  EXPECT_EQ(MapText(back), text);
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 2; ++c) {
      const auto* b = back.GetPanel(r, c);
      EXPECT_EQ(b->group, c == 0 ? 0 : 1);  // COM2's group comes first
      EXPECT_EQ(b->port, m.GetPanel(r, c)->port);
      EXPECT_EQ(b->state, 0);
    }
  // What the text does not carry comes back at its default.
  EXPECT_EQ(back.GetPanel(1, 1)->sourceMask, 0);
  // The field was never changed, so this expects the default of a new record and not a value taken
  // from the text.
  EXPECT_EQ(back.GetPanel(1, 1)->aux32, 0);
  // Only enabled panels enter the index.
  EXPECT_NE(back.FindPanel(1, 4), nullptr);
  EXPECT_EQ(back.FindPanel(1, 2), nullptr);  // flags -2: disabled
  EXPECT_EQ(back.FindPanel(0, 3), nullptr);  // flags 2: disabled
}

TYPED_TEST(WallXmlReaderAll, MissingRequiredAttributeFailsWithOne) {
  // Most rows remove one attribute. The last two keep the source but give it a known name that is
  // no source and an unknown name, and both must count as missing.
  struct Case {
    const char16_t* what;
    const char16_t* with;
  } cases[] = {
      {u"rows = \"1\"", u""},          {u"cols = \"1\"", u""},          {u"port = \"COM1\"", u""},
      {u"id = \"1\"", u""},            {u"row = \"0\"", u""},           {u"col = \"0\"", u""},
      {u"Frequency = \"0\"", u""},     {u"Phase = \"7\"", u""},         {u"LineStart = \"1\"", u""},
      {u"PixelStart = \"-31\"", u""},  {u"source =\"DA_CMD_MULTI_SCALE_SOURCE_DTV\"", u""},
      {u"source =\"DA_CMD_MULTI_SCALE_SOURCE_DTV\"", u"source =\"DA_CMD_MODE_VGA\""},
      {u"source =\"DA_CMD_MULTI_SCALE_SOURCE_DTV\"", u"source =\"bogus\""},
  };
  for (const Case& c : cases) {
    TypeParam m;
    // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to notice an
    // incomplete load.
    EXPECT_EQ(m.LoadXml(Replace(Golden1x1(), c.what, c.with)), S_FALSE) << platform::utf16_to_utf8(c.what);
  }
  for (const char16_t* name : wallmodel::kPictureAttributes) {
    // The line break and tabs in front tie the search to a whole attribute name, so a longer name
    // with the same ending cannot match.
    std::u16string attr = u"\n\t\t\t\t" + std::u16string(name) + u"=\"";
    std::u16string text = Golden1x1();
    // By searching from the end, the test lets the earlier data elements load first, so the reader
    // has to check the last one too.
    std::size_t at = text.rfind(attr);  // in the last data element
    ASSERT_NE(at, std::u16string::npos);
    // Removes everything from the line break through the closing quote, found by searching past
    // the opening one.
    text.erase(at, text.find(u'"', at + attr.size()) + 1 - at);
    TypeParam m;
    EXPECT_EQ(m.LoadXml(text), S_FALSE) << platform::utf16_to_utf8(name);
    EXPECT_EQ(m.GetRows(), 1u);  // the grid stays, the broken panel is not stored
    EXPECT_TRUE(m.index.empty());
  }
}

TYPED_TEST(WallXmlReaderAll, OptionalAttributesTakeTheirDefaults) {
  TypeParam m;
  // The map attributes are given in reverse order, and multiscale_rows stands without its partner.
  ASSERT_EQ(m.LoadXml(OnePanel(u"<panel id=\"5\" row=\"0\" col=\"0\" multiscale_rows=\"3\" multiscale_index=\"x\"/>",
                               u"cols=\"1\" rows=\"1\"")),
            S_OK);
  // Not the "Unnamed" of a new model: a load sets the name even when the attribute is absent.
  EXPECT_EQ(m.name, u"...");
  EXPECT_EQ(m.description, u"...");
  const auto* p = m.GetPanel(0, 0);
  EXPECT_EQ(p->source, 24);  // DVI, while a new record holds PC
  EXPECT_EQ(p->mode, 15);
  EXPECT_EQ(p->pattern, 8);
  EXPECT_EQ(p->multiscaleGroup, 0);
  EXPECT_EQ(p->multiscaleIndex, 0);  // present but not a number
  EXPECT_EQ(p->multiscaleRows, 1);   // cols missing: both become 1
  EXPECT_EQ(p->multiscaleCols, 1);
  EXPECT_EQ(p->flags, 1);
  EXPECT_EQ(p->port, u"COM3");
  EXPECT_EQ(p->group, 0);
  // There is no trackingdata element, so the values of a new record remain.
  EXPECT_EQ(p->tracking[3], -31);
  EXPECT_EQ(m.FindPanel(0, 5), p);
}

TYPED_TEST(WallXmlReaderAll, NumbersAreCutToTheirField) {
  TypeParam m;
  // A number is read up to the first character that does not fit, after leading spaces and a sign:
  // "0x1" gives 0 and "12abc" gives 12. An empty value counts as 0.
  ASSERT_EQ(m.LoadXml(OnePanel(u"<panel id=\" 300\" row=\"0\" col=\"0x1\" multiscale_group=\"12abc\" "
                               u"multiscale_cols=\"-1\" multiscale_rows=\"99999999999\" config_flag=\"65533\">"
                               u"<trackingdata Frequency=\"-31\" Phase=\"+5\" LineStart=\"383\" PixelStart=\"\"/>"
                               u"</panel>")),
            S_OK);
  const auto* p = m.GetPanel(0, 0);
  // 300 - 256 = 44.
  EXPECT_EQ(p->index, 44);
  EXPECT_EQ(p->multiscaleGroup, 12);
  EXPECT_EQ(p->multiscaleCols, 255);
  // The 32-bit limit is 0x7FFFFFFF, whose low byte is 255.
  EXPECT_EQ(p->multiscaleRows, 255);  // saturated at the 32-bit limit, then cut
  // The flags are a signed 16-bit field: 65533 - 65536 = -3.
  EXPECT_EQ(p->flags, -3);
  EXPECT_EQ(p->tracking[0], -31);
  EXPECT_EQ(p->tracking[1], 5);
  // 383 is 256 + 127, so 127 remains.
  EXPECT_EQ(p->tracking[2], 127);
  EXPECT_EQ(p->tracking[3], 0);
}

TEST(WallXmlReader, PdpSubNamesDependOnTheGeneration) {
  std::u16string text = Replace(Golden1x1(), u"DA_CMD_MODE_VGA", u"PDP_SUB_MODE_XGA");
  text = Replace(text, u"DA_CMD_TESTPATTERN_SCREEN", u"PDP_SUB_TESTPATTERN_RED");
  _PanelsInfo1 g1;
  _PanelsInfo2 g2;
  _PanelsInfo3 g3;
  ASSERT_EQ(g1.LoadXml(text), S_OK);
  ASSERT_EQ(g2.LoadXml(text), S_OK);
  ASSERT_EQ(g3.LoadXml(text), S_OK);
  // For an optional attribute the first generation stores 0 for a name it does not know, and the
  // load still succeeds.
  EXPECT_EQ(g1.GetPanel(0, 0)->mode, 0);
  EXPECT_EQ(g1.GetPanel(0, 0)->pattern, 0);
  EXPECT_EQ(g2.GetPanel(0, 0)->mode, 17);
  EXPECT_EQ(g3.GetPanel(0, 0)->mode, 17);
  EXPECT_EQ(g3.GetPanel(0, 0)->pattern, 4);

  // The source of a data element is required, so here the same unknown prefix makes the first
  // generation fail.
  std::u16string data = Replace(Golden1x1(), u"source =\"DA_CMD_MULTI_SCALE_SOURCE_DVI\"",
                                u"source =\"PDP_SUB_MULTI_SCALE_SOURCE_DVI\"");
  EXPECT_EQ(g1.LoadXml(data), S_FALSE);
  EXPECT_EQ(g3.LoadXml(data), S_OK);
}

// Groups are numbered by their port's first appearance row by row, as the
// writer orders them and the monitor opens the ports: nothing else in the
// text shifts the numbers.
TEST(WallXmlReader, GroupsAreNumberedByTheirPortsFirstCell) {
  struct Case {
    const char* name;
    const char16_t* text;
  };
  // In the second text B's group is written first, but A owns cell (0, 0) and so gets number 0.
  // The two groups of B count as one port and share number 1, which lets both texts have the same
  // expectations.
  const Case cases[] = {
      {"comments and other elements",
       u"<map rows=\"1\" cols=\"3\"><!-- first --><group port=\"A\"><panel id=\"1\" row=\"0\" col=\"0\"/></group>"
       u"<note/><group port=\"B\"><!-- x --><panel id=\"2\" row=\"0\" col=\"1\"/>"
       u"<panel id=\"3\" row=\"0\" col=\"2\"/></group></map>"},
      {"groups out of grid order, one port in two groups",
       u"<map rows=\"1\" cols=\"3\"><group port=\"B\"><panel id=\"2\" row=\"0\" col=\"1\"/></group>"
       u"<group port=\"A\"><panel id=\"1\" row=\"0\" col=\"0\"/></group>"
       u"<group port=\"B\"><panel id=\"3\" row=\"0\" col=\"2\"/></group></map>"},
  };
  for (const Case& c : cases) {
    _PanelsInfo3 m;
    ASSERT_EQ(m.LoadXml(c.text), S_OK) << c.name;
    EXPECT_EQ(m.GetPanel(0, 0)->group, 0) << c.name;
    EXPECT_EQ(m.GetPanel(0, 1)->group, 1) << c.name;
    EXPECT_EQ(m.GetPanel(0, 2)->group, 1) << c.name;
    // The index must be built with the final group numbers, so the panels are also looked up by
    // them.
    EXPECT_EQ(m.FindPanel(0, 1), m.GetPanel(0, 0)) << c.name;
    EXPECT_EQ(m.FindPanel(1, 2), m.GetPanel(0, 1)) << c.name;
    EXPECT_EQ(m.FindPanel(1, 3), m.GetPanel(0, 2)) << c.name;
    // What the system writes reads back to the same text.
    const std::u16string written = MapText(m);
    _PanelsInfo3 back;
    ASSERT_EQ(back.LoadXml(written), S_OK) << c.name;
    EXPECT_EQ(MapText(back), written) << c.name;
  }
}

TEST(WallXmlReader, EmptyMapAndNoGroupsByGeneration) {
  _PanelsInfo3 written;
  written.name = u"Empty";
  written.description = u"none";
  std::u16string text = MapText(written);
  _PanelsInfo1 g1;
  _PanelsInfo2 g2;
  _PanelsInfo3 g3;
  EXPECT_EQ(g1.LoadXml(text), S_OK);
  // The first generation accepts a map without groups; the later ones refuse it, but only after
  // name and description have been stored.
  EXPECT_EQ(g2.LoadXml(text), E_FAIL);
  EXPECT_EQ(g3.LoadXml(text), E_FAIL);
  EXPECT_EQ(g3.name, u"Empty");
  EXPECT_EQ(g3.description, u"none");
  EXPECT_EQ(g3.GetRows(), 0u);
  // A different root element gives the same results as a map without groups.
  EXPECT_EQ(g1.LoadXml(u"<other/>"), S_OK);
  EXPECT_EQ(g3.LoadXml(u"<other/>"), E_FAIL);
}

TEST(WallXmlReader, TextThatIsNotXmlLeavesTheModelEmpty) {
  // Starts from a filled wall, because the old contents must be gone even when nothing can be read
  // in their place.
  _PanelsInfo3 m = TwoByTwoWall<_PanelsInfo3>();
  EXPECT_EQ(m.LoadXml(u"<map rows=\"1\" cols=\"1\">"), S_FALSE);
  EXPECT_EQ(m.GetRows(), 0u);
  EXPECT_TRUE(m.index.empty());
}

TEST(WallXmlReader, GridSizeAndPositionsAreChecked) {
  _PanelsInfo3 m;
  EXPECT_EQ(m.LoadXml(u"<map rows=\"257\" cols=\"1\"/>"), E_INVALIDARG);
  EXPECT_EQ(m.LoadXml(u"<map rows=\"1\" cols=\"-1\"/>"), E_INVALIDARG);
  // The product, 10^10, does not fit in 32 bits, so each side has to be checked by itself.
  EXPECT_EQ(m.LoadXml(u"<map rows=\"100000\" cols=\"100000\"/>"), E_INVALIDARG);
  EXPECT_EQ(m.GetRows(), 0u);
  // A panel outside the grid ends the load; what was stored before stays.
  const char16_t* text =
      u"<map rows=\"2\" cols=\"2\"><group port=\"A\"><panel id=\"7\" row=\"1\" col=\"1\"/>"
      u"<panel id=\"8\" row=\"0\" col=\"2\"/><panel id=\"9\" row=\"0\" col=\"0\"/></group></map>";
  // Panel 7 is stored, panel 8 ends the load and panel 9 is never reached. Index 1 in the other
  // cells is the default of a new record.
  EXPECT_EQ(m.LoadXml(text), E_INVALIDARG);
  EXPECT_EQ(m.GetRows(), 2u);
  EXPECT_EQ(m.GetPanel(1, 1)->index, 7);
  EXPECT_EQ(m.GetPanel(0, 1)->index, 1);  // (0, 2) was not written to the next row
  EXPECT_EQ(m.GetPanel(1, 0)->index, 1);
  EXPECT_EQ(m.GetPanel(0, 0)->index, 1);
  // Positions are checked before they are cut to 8 bits: 256 is not row 0.
  const char16_t* wrapped[] = {u"row=\"256\" col=\"0\"", u"row=\"0\" col=\"-1\"", u"row=\"4294967296\" col=\"0\""};
  for (const char16_t* at : wrapped) {
    _PanelsInfo3 w;
    std::u16string panel = u"<panel id=\"3\" " + std::u16string(at) + u"/>";
    // The grid has the full 256 rows and columns, so each position fails by itself and not because
    // the wall is small. 4294967296 is 2^32 and would become row 0 if it wrapped.
    EXPECT_EQ(w.LoadXml(OnePanel(panel, u"rows=\"256\" cols=\"256\"")), E_INVALIDARG) << platform::utf16_to_utf8(at);
    // The cells where the cut values would have landed: row 256 becomes 0, and column -1 becomes
    // 255.
    EXPECT_EQ(w.GetPanel(0, 0)->index, 1);
    EXPECT_EQ(w.GetPanel(0, 255)->index, 1);
  }
  _PanelsInfo3 big;
  EXPECT_EQ(big.LoadXml(u"<map rows=\"256\" cols=\"256\"><group port=\"A\"><panel id=\"1\" row=\"255\" col=\"255\"/>"
                        u"</group></map>"),
            S_OK);
  // The cells without a panel element hold default records on "COM1",
  // whose group comes first.
  EXPECT_EQ(big.FindPanel(1, 1), big.GetPanel(255, 255));
  EXPECT_EQ(big.GetPanel(255, 255)->group, 1);
}

// A 64 x 64 wall is about 18 MB of text, more than the parser takes in one
// piece.
TEST(WallXmlReader, LargeWallReadsBack) {
  _PanelsInfo3 m;
  ASSERT_EQ(m.Resize(64, 64), S_OK);
  // A mark in the very last cell shows that the end of the text was read as well.
  m.GetPanel(63, 63)->index = 9;
  std::u16string text = MapText(m);
  _PanelsInfo3 back;
  ASSERT_EQ(back.LoadXml(text), S_OK);
  EXPECT_EQ(MapText(back), text);
}

TEST(WallXmlReader, EscapedCharactersAreUnescaped) {
  _PanelsInfo3 m;
  // Line breaks and tabs written as character references keep their value, unlike raw ones in an
  // attribute.
  ASSERT_EQ(m.LoadXml(u"<map rows=\"1\" cols=\"1\" name=\"A&amp;B &lt;&quot;x&quot;&gt;\" description=\"l1&#10;l2&#9;&#x416;\">"
                      u"<group port=\"C&amp;1\"><panel id=\"1\" row=\"0\" col=\"0\"/></group></map>"),
            S_OK);
  EXPECT_EQ(m.name, u"A&B <\"x\">");
  EXPECT_EQ(m.description, u"l1\nl2\t\u0416");
  EXPECT_EQ(m.GetPanel(0, 0)->port, u"C&1");
}

TEST(WallXmlReader, DisabledPanelsAreFoundAfterTheNextGridEdit) {
  _PanelsInfo3 m;
  ASSERT_EQ(m.LoadXml(OnePanel(u"<panel id=\"4\" row=\"0\" col=\"0\" config_flag=\"0\"/>")), S_OK);
  EXPECT_EQ(m.GetPanel(0, 0)->index, 4);
  EXPECT_EQ(m.FindPanel(0, 4), nullptr);
  // The load indexed only enabled panels, whereas the rebuild after a grid edit takes all of them,
  // so the same panel can now be found.
  m.AddRow();
  EXPECT_EQ(m.FindPanel(0, 4), m.GetPanel(0, 0));
}

TEST(WallXmlReader, CellsWithoutPanelElementsKeepTheirPlaceThroughSaveAndLoad) {
  _PanelsInfo3 m;
  ASSERT_EQ(m.LoadXml(OnePanel(u"<panel id=\"5\" row=\"0\" col=\"0\"/>", u"rows=\"2\" cols=\"1\"")), S_OK);
  // No element describes this cell; its row comes from the sizing of the grid.
  EXPECT_EQ(m.GetPanel(1, 0)->row, 1);
  _PanelsInfo3 back;
  ASSERT_EQ(back.LoadXml(MapText(m)), S_OK);
  EXPECT_EQ(back.GetPanel(0, 0)->index, 5);
  EXPECT_EQ(back.GetPanel(0, 0)->port, u"COM3");
  // The default cell was saved in a COM1 group of its own, so the second load does not put it
  // under COM3.
  EXPECT_EQ(back.GetPanel(1, 0)->port, u"COM1");
}

TEST(WallXmlReader, LaterPanelOfTheSameCellWins) {
  _PanelsInfo3 m;
  ASSERT_EQ(m.LoadXml(OnePanel(u"<panel id=\"1\" row=\"0\" col=\"0\"/><panel id=\"2\" row=\"0\" col=\"0\"/>")), S_OK);
  EXPECT_EQ(m.GetPanel(0, 0)->index, 2);
  // Each panel element adds its own address to the index, so the replaced id still leads to the
  // cell, which now holds panel 2.
  EXPECT_EQ(m.FindPanel(0, 1), m.GetPanel(0, 0));
  EXPECT_EQ(m.FindPanel(0, 2), m.GetPanel(0, 0));
}

TEST(WallXmlReader, LoadRunsTheOverriddenClear) {
  // The base Clear keeps the selection, so an empty list after the load proves that the reader
  // called the derived version.
  struct ClientModel : _PanelsInfo3 {
    void Clear() override {
      _PanelsInfo3::Clear();
      selection.clear();
    }
  } m;
  m.SetSelectionCount(2);
  ASSERT_EQ(m.LoadXml(Golden1x1()), S_OK);
  EXPECT_EQ(m.GetSelectionCount(), 0u);
}

class WallXmlFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    std::string path = vwtest_temp_dir() + "/wall.xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(WallXmlFile, SavedFileReadsBack) {
  _PanelsInfo3 m = TwoByTwoWall<_PanelsInfo3>();
  // Combines letters outside ASCII with characters that must be escaped, so the encoding of the
  // file and the escaping are tested together.
  m.name = u"Зал & <холл>";
  std::string path = vwtest_temp_dir() + "/saved.xml";
  ASSERT_EQ(m.SaveXmlFile(path), S_OK);
  _PanelsInfo3 back;
  ASSERT_EQ(back.LoadXmlFile(path), S_OK);
  EXPECT_EQ(MapText(back), MapText(m));
}

TEST_F(WallXmlFile, AnsiFileThatClaimsUtf8IsReadInTheAnsiCodePage) {
  // "Стена" and "Зал" in Windows-1251 under a UTF-8 declaration.
  std::string bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<map rows = \"1\" cols = \"1\" name =\"\xD1\xF2\xE5\xED\xE0\" "
      "description = \"\xC7\xE0\xEB\" >\n\t<group port = \"COM1\">\n\t<panel id = \"2\" row = \"0\" col = \"0\"/>"
      "\n\t</group>\n</map>";
  // The bytes of both texts are not valid UTF-8: D1 would need a continuation byte, and F2 is
  // none. Read strictly as declared, the file could not be loaded.
  _PanelsInfo3 m;
  ASSERT_EQ(m.LoadXmlFile(Write(bytes)), S_OK);
  EXPECT_EQ(m.name, u"Стена");
  EXPECT_EQ(m.description, u"Зал");
  EXPECT_EQ(m.GetPanel(0, 0)->index, 2);
}

TEST_F(WallXmlFile, MissingOrBrokenFileFails) {
  _PanelsInfo3 m;
  // A missing file gives a Win32 error code, while a file that can be read but does not parse
  // gives the same S_FALSE as broken text.
  EXPECT_EQ(m.LoadXmlFile(vwtest_temp_dir() + "/absent.xml"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(m.LoadXmlFile(Write("<map rows=\"1\"")), S_FALSE);
  EXPECT_EQ(m.GetRows(), 0u);
}

}  // namespace
