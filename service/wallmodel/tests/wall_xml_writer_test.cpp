/*
 * Checks the text the model writes, and the file it saves, against golden files and exact
 * fragments. Apart from the test that calls AppendXmlEscaped directly, the tests fill a model and
 * take its text from MapText as UTF-16, converting to UTF-8 where file bytes are compared. The
 * fragments include the writer's uneven spacing around equals signs, so a change of layout alone
 * fails them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "platform/winerror.h"
#include "wall_test_util.h"
#include "wallmodel/panels_info.h"

namespace {

using wmtest::MapText;
using wmtest::ReadFileBytes;
using wmtest::TwoByTwoWall;

TEST(WallXmlWriter, DefaultOneByOneMatchesGolden) {
  _PanelsInfo3 m;
  m.Resize(1, 1);
  EXPECT_EQ(platform::utf16_to_utf8(MapText(m)), ReadFileBytes(WALLMODEL_TEST_DATA "/default_1x1.xml"));
}

TEST(WallXmlWriter, TwoByTwoWithTwoPortsMatchesGolden) {
  _PanelsInfo3 m = TwoByTwoWall<_PanelsInfo3>();
  // Groups follow the first appearance of their port row by row: COM2 first.
  EXPECT_EQ(platform::utf16_to_utf8(MapText(m)), ReadFileBytes(WALLMODEL_TEST_DATA "/wall_2x2.xml"));
  _PanelsInfo1 g1 = TwoByTwoWall<_PanelsInfo1>();
  EXPECT_EQ(MapText(g1), MapText(m));  // every generation writes the same text
}

TEST(WallXmlWriter, EmptyModelWritesMapOnly) {
  _PanelsInfo3 m;
  m.name = u"N";
  m.description = u"D";
  EXPECT_EQ(MapText(m),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<map rows = \"0\" cols = \"0\" name =\"N\" description = "
            u"\"D\" >\n</map>");
}

TEST(WallXmlWriter, PanelElementAndOutStringReplaced) {
  _PanelsInfo3 m = TwoByTwoWall<_PanelsInfo3>();
  // Starts non-empty: if the call appended, both searches below would fail.
  CComBSTR text(u"previous");
  ASSERT_EQ(m.WritePanelXml(&text, 1, 1), S_OK);
  std::u16string all = MapText(m);
  // The panel's text carries no newline at either end, so the test adds them; the closing tag
  // shows this panel ends its group.
  EXPECT_NE(all.find(std::u16string(u"\n") + std::u16string(text.view()) + u"\n\t</group>"), std::u16string::npos);
  EXPECT_EQ(text.view().substr(0, 19), u"\t<panel id = \"4\" ro");
}

TEST(WallXmlWriter, EscapesSpecialCharactersInNamesAndPorts) {
  _PanelsInfo3 m;
  m.Resize(1, 1);
  m.name = u"A&B <\"x\">";
  m.description = u"line1\nline2\ttab";
  m.GetPanel(0, 0)->port = u"C&\"";
  std::u16string text = MapText(m);
  EXPECT_NE(text.find(u"name =\"A&amp;B &lt;&quot;x&quot;&gt;\""), std::u16string::npos);
  // A parser turns a literal newline or tab in an attribute into a space; character references
  // survive reading.
  EXPECT_NE(text.find(u"description = \"line1&#10;line2&#9;tab\""), std::u16string::npos);
  EXPECT_NE(text.find(u"<group port = \"C&amp;&quot;\">"), std::u16string::npos);
}

TEST(WallXmlWriter, CharactersXmlCannotCarryBecomeReplacement) {
  std::u16string out;
  // Seven UTF-16 units: the emoji takes two. The literal is split so that c is not read as another
  // hex digit of D800.
  wallmodel::AppendXmlEscaped(out, std::u16string(u"a\u0001b\xD800" u"c\U0001F600", 7));
  EXPECT_EQ(out, u"a\uFFFDb\uFFFDc\U0001F600");
}

TEST(WallXmlWriter, UnnamedCodesWriteEmptyNames) {
  _PanelsInfo3 m;
  m.Resize(1, 1);
  m.GetPanel(0, 0)->mode = 99;
  EXPECT_NE(MapText(m).find(u"\n\t\tmode = \"\"\n"), std::u16string::npos);
}

TEST(WallXmlWriter, SaveFileWritesUtf8AndReplacesOldFile) {
  std::string dir = vwtest_temp_dir();
  std::string path = dir + "/wall.xml";
  { std::ofstream(path) << "old content"; }
  _PanelsInfo3 m;
  m.Resize(1, 1);
  m.name = u"Стена";  // non-ASCII goes out as UTF-8
  ASSERT_EQ(m.SaveXmlFile(path), S_OK);
  EXPECT_EQ(ReadFileBytes(path), platform::utf16_to_utf8(MapText(m)));
  // The first two letters as fixed bytes, independent of the converter used above.
  EXPECT_NE(ReadFileBytes(path).find("name =\"\xD0\xA1\xD1\x82"), std::string::npos);
  EXPECT_FAILED_HR(m.SaveXmlFile(dir + "/missing/dir/wall.xml"));
}

}  // namespace
