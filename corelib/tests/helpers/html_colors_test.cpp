/*
 * Checks the lookup between HTML colour names and their values, as separate components and as one
 * packed DWORD, and the palette tables that pair a name with a value by index. Name lookup ignores
 * case. The palette test feeds its plain names back through the lookup, so both sources of colours
 * must agree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text.h"
#include "vcore/html_colors.h"

TEST(HtmlColors, NamesToValues) {
  struct Case {
    const WCHAR* name;
    int result;
    USHORT r, g, b;
  } cases[] = {
      {u"Orange", 0, 255, 160, 0}, {u"black", 0, 0, 0, 0},     {u"NAVY", 0, 0, 0, 128},
      {u"fuchsia", 0, 255, 0, 255}, {u"Серый", -1, 7, 7, 7},    {u"grey", -1, 7, 7, 7},
      {u"", -1, 7, 7, 7},           {nullptr, -1, 7, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? platform::utf16_to_utf8(c.name) : "null");
    // Sevens mark the components as untouched: a failed lookup must leave them alone.
    USHORT r = 7, g = 7, b = 7;
    EXPECT_EQ(html_color_name2rgb(c.name, r, g, b), c.result);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
    DWORD ref = 0x12345678;
    EXPECT_EQ(html_color_name2colorref(c.name, ref), c.result);
    // Unlike the three components, the packed value does not survive a failed lookup: it is set to
    // 0.
    EXPECT_EQ(ref, c.result == 0 ? RGB(BYTE(c.r), BYTE(c.g), BYTE(c.b)) : 0u);
  }
  DWORD red = 1;
  EXPECT_EQ(html_color_name2colorref(u"red", red), 0);
  // RGB keeps red in the lowest byte, so pure red is 0x0000FF and not 0xFF0000.
  EXPECT_EQ(red, 0x0000FFu);
}

TEST(HtmlColors, ValuesToNames) {
  USHORT r = 0, g = 0, b = 0;
  EXPECT_EQ(std::u16string(html_rgb2color_name(r, g, b)), u"black");
  r = 1, g = 2, b = 3;
  EXPECT_EQ(html_rgb2color_name(r, g, b), nullptr);
  DWORD ref = RGB(0, 128, 128);
  EXPECT_EQ(std::u16string(html_colorref2color_name(ref)), u"teal");
  ref = RGB(255, 160, 0) | 0xFF000000u;  // the top byte is not a colour
  EXPECT_EQ(std::u16string(html_colorref2color_name(ref)), u"orange");
  ref = RGB(1, 2, 3);
  EXPECT_EQ(html_colorref2color_name(ref), nullptr);
}

TEST(HtmlColors, PaletteNamesMatchTheirValues) {
  DWORD* values = get_htmlColorValue_Ex();
  WCHAR** names = get_hk_htmlColorName_Ex();
  ASSERT_TRUE(values && names);
  EXPECT_EQ(get_htmlColorValue_Ex(), values);  // one static table
  std::set<DWORD> distinct;
  for (int i = 0; i < kHtmlPaletteSize; ++i) {
    SCOPED_TRACE(i);
    std::u16string name = names[i];
    distinct.insert(values[i]);
    // A palette colour without an HTML name is called by its value, as '#' and six lower-case hex
    // digits in the order red, green, blue.
    if (name[0] == u'#') {
      ASSERT_EQ(name.size(), 7u);
      // '#', six digits and the terminating zero.
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", GetRValue(values[i]), GetGValue(values[i]),
                    GetBValue(values[i]));
      EXPECT_EQ(platform::utf16_to_utf8(name), hex);
    } else {
      DWORD named = 0;
      ASSERT_EQ(html_color_name2colorref(name.c_str(), named), 0);
      EXPECT_EQ(named, values[i]);
    }
  }
  // No value may appear twice among the entries.
  EXPECT_EQ(distinct.size(), 40u);
  EXPECT_EQ(std::u16string(names[0]), u"black");
  EXPECT_EQ(values[1], RGB(160, 64, 0));
  EXPECT_EQ(std::u16string(names[17]), u"orange");
  EXPECT_EQ(values[38], RGB(208, 160, 255));
  EXPECT_EQ(std::u16string(names[39]), u"white");
}
