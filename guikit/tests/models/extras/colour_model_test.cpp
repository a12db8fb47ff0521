// The colour chooser's texts, table, geometry and keyboard moves.
#include <gtest/gtest.h>

#include "vcore/html_colors.h"
#include "wexa/colourpicker.h"

namespace {

const WexaColourTable& T() { return wexaDefaultColourTable(); }

TEST(ColourText, NamesOfTheTableAndHexOtherwise) {
  EXPECT_EQ(T().rows, 5);
  EXPECT_EQ(T().cols, 8);
  struct Case {
    COLORREF colour;
    const char16_t* text;
  };
  const Case cases[] = {
      {0x003399, u"Brown"},          {0x800000, u"Dark blue"}, {0xCCFFCC, u"Pale green "},
      {RGB(1, 2, 3), u"#10203"},     {RGB(0, 0, 255), u"Blue"}, {RGB(0, 0, 254), u"#fe"},
      {RGB(255, 255, 254), u"#fffffe"},
  };
  for (const Case& c : cases) EXPECT_EQ(wexaColour2Text(T(), c.colour), CString(c.text)) << std::hex << c.colour;
}

TEST(ColourText, TextsReadAsNamesIgnoringCaseOrAsHex) {
  struct Case {
    const char16_t* text;
    COLORREF colour;
    bool valid;
    const char16_t* normalised;
  };
  const Case cases[] = {
      {u"#10203", RGB(1, 2, 3), true, u"10203"},
      {u"dark BLUE", 0x800000, true, u"dark BLUE"},
      {u"  Gold ", 0x00CCFF, true, u"Gold"},
      {u"#FF0000", 0x0000FF, true, u"FF0000"},
      {u"Pale green", 0x00EEEE, false, u"Pale green"},  // the table's name ends with a blank
      {u"", 0, true, u""},
      {u"   ", 0, true, u""},
      {u"#zz", 0, false, u"zz"},
      {u"1234567", 0, false, u"1234567"},
  };
  for (const Case& c : cases) {
    CString text(c.text);
    COLORREF colour = 0x00EEEE;
    EXPECT_EQ(wexaParseColourText(T(), text, colour), c.valid) << CString(c.text).utf8();
    EXPECT_EQ(text, CString(c.normalised));
    if (c.valid) {
      EXPECT_EQ(colour, c.colour) << CString(c.text).utf8();
    }
    CString again(c.text);
    EXPECT_EQ(wexaText2Colour(T(), again), c.valid ? c.colour : 0u);  // unreadable text: black
  }
}

TEST(ColourText, HexTextRoundTrips) {
  for (COLORREF c : {RGB(1, 2, 3), RGB(0, 0, 1), RGB(200, 100, 50)}) {
    CString text = wexaColour2Text(T(), c);
    EXPECT_EQ(wexaText2Colour(T(), text), c);
  }
}

TEST(ColourText, AnotherTableServesTheSameRules) {
  // The HTML palette of the utility library, 5 x 8 as well.
  const WexaColourTable html{5, 8, get_htmlColorValue_Ex(), get_hk_htmlColorName_Ex()};
  EXPECT_EQ(wexaColour2Text(html, RGB(0, 0, 128)), CString(u"navy"));
  CString text(u"NAVY");
  EXPECT_EQ(wexaText2Colour(html, text), RGB(0, 0, 128));
}

TEST(ColourPlaceGeometry, CellsCustomStripAndHits) {
  WexaColourPlaceGeometry g;  // classic metrics: 16 x 16 cells, frame 3, menu 19, border 1
  EXPECT_EQ(g.ClientSize(), (WEXA_SIZE{8 * 16 + 6, 6 * 16 + 19 + 2 * (3 + 2)}));
  EXPECT_EQ(g.CellRect(1, 2), (WEXA_RECT{3 + 32, 3 + 16, 3 + 48, 3 + 32}));
  EXPECT_EQ(g.SwatchRect(0, 0), (WEXA_RECT{5, 5, 17, 17}));
  int row = -1, col = -1;
  ASSERT_TRUE(g.HitCell({3 + 16 * 7 + 15, 3 + 16 * 4 + 15}, row, col));
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 7);
  EXPECT_FALSE(g.HitCell({1, 20}, row, col));           // the frame
  EXPECT_FALSE(g.HitCell({20, 3 + 16 * 5 + 2}, row, col));  // below the grid
  const WEXA_RECT custom = g.CustomRect();
  EXPECT_EQ(custom.Height(), 19 + 4);
  EXPECT_EQ(custom.bottom, g.ClientSize().cy - 3);
  EXPECT_TRUE(g.HitCustom({40, custom.top + 2}));
  EXPECT_FALSE(g.HitCustom({40, custom.top - 1}));
}

TEST(ColourPlaceNav, KeysWalkTheGridThroughTheCustomButton) {
  using K = WexaColourKey;
  CWEXAColourPlaceNav nav;
  auto at = [&nav](int r, int c) { return !nav.customHot && nav.hotRow == r && nav.hotCol == c; };
  // No hot cell: the first key starts at 0,0.
  EXPECT_EQ(nav.Key(K::Right), WexaColourKeyResult::Moved);
  EXPECT_TRUE(at(0, 1));
  nav.Key(K::End);
  EXPECT_TRUE(at(0, 7));
  nav.Key(K::Right);  // wraps to the next row
  EXPECT_TRUE(at(1, 0));
  nav.Key(K::Left);
  EXPECT_TRUE(at(0, 7));
  nav.Key(K::PageDown);
  EXPECT_TRUE(at(4, 7));
  nav.Key(K::Down);  // from the last cell to the custom button
  EXPECT_TRUE(nav.customHot);
  nav.Key(K::Right);  // and from there to the first cell
  EXPECT_TRUE(at(0, 0));
  nav.Key(K::Up);
  EXPECT_TRUE(nav.customHot);
  nav.Key(K::Left);
  EXPECT_TRUE(at(4, 7));
  nav.Key(K::Home);
  nav.Key(K::PageUp);
  nav.Key(K::Down);
  EXPECT_TRUE(at(1, 0));
  nav.Key(K::PageDown);
  nav.Key(K::Down);  // last row: row 0 of the next column
  EXPECT_TRUE(at(0, 1));
  nav.Key(K::Up);  // row 0: the last row of the previous column
  EXPECT_TRUE(at(4, 0));
  EXPECT_EQ(nav.Key(K::Return), WexaColourKeyResult::Pick);
  EXPECT_EQ(nav.Key(K::Escape), WexaColourKeyResult::Cancel);
}

TEST(ColourCombo, LayoutOfButtonSwatchAndName) {
  const WexaColourMetrics m;
  WexaColourComboLayout l = wexaColourComboLayout({120, 22}, 0, m);
  EXPECT_EQ(l.button, (WEXA_RECT{118 - 14, 2, 118, 20}));
  EXPECT_EQ(l.swatch, (WEXA_RECT{2, 2, 103, 20}));
  EXPECT_TRUE(l.name.IsRectEmpty());
  l = wexaColourComboLayout({120, 22}, WEXA_CCB_NARROW_BUTTON | WEXA_CCB_SHOW_TEXT, m);
  EXPECT_EQ(l.button.Width(), 14 * 3 / 4);
  EXPECT_EQ(l.swatch, (WEXA_RECT{4, 5, 16, 17}));  // a cell at the left, inset by 2, centred
  EXPECT_EQ(l.name, (WEXA_RECT{2 + 16 + 1, 2, l.button.left - 1, 20}));
}

TEST(ColourCombo, GridOpensBelowOrAboveWithinTheWorkArea) {
  const WEXA_RECT work{0, 0, 800, 600};
  EXPECT_EQ(wexaColourPopupPos({100, 100, 220, 122}, {134, 140}, work), (WEXA_POINT{100, 122}));
  // No room below: above the combo.
  EXPECT_EQ(wexaColourPopupPos({100, 500, 220, 522}, {134, 140}, work), (WEXA_POINT{100, 360}));
  // Past the right edge: moved left to end there; past the left edge: moved right.
  EXPECT_EQ(wexaColourPopupPos({700, 100, 790, 122}, {134, 140}, work), (WEXA_POINT{666, 122}));
  EXPECT_EQ(wexaColourPopupPos({-50, 100, 40, 122}, {134, 140}, work), (WEXA_POINT{0, 122}));
}

TEST(ColourPlaceNav, MouseTracksTheHotCellAndReleasesPickWhatIsUnderIt) {
  WexaColourPlaceGeometry g;
  CWEXAColourPlaceNav nav;
  bool newCell = false;
  EXPECT_TRUE(nav.Track(g, {3 + 16 * 2 + 4, 3 + 16 + 4}, newCell));  // cell (1, 2)
  EXPECT_TRUE(newCell);
  EXPECT_EQ(nav.hotRow, 1);
  EXPECT_EQ(nav.hotCol, 2);
  EXPECT_FALSE(nav.Track(g, {3 + 16 * 2 + 8, 3 + 16 + 8}, newCell));  // the same cell
  EXPECT_FALSE(newCell);
  // The release of the click that opened the grid does nothing; the next counts.
  EXPECT_EQ(nav.Release(true), WexaColourPick::Nothing);
  nav.buttonDown = 1;
  EXPECT_EQ(nav.Release(true), WexaColourPick::Cell);
  // The custom strip, then nothing hot: OK inside the grid, Cancel outside.
  const WEXA_RECT custom = g.CustomRect();
  EXPECT_TRUE(nav.Track(g, {40, custom.top + 2}, newCell));
  EXPECT_FALSE(nav.HasHotCell());
  nav.buttonDown = 1;
  EXPECT_EQ(nav.Release(true), WexaColourPick::Custom);
  EXPECT_EQ(nav.Picked(), WexaColourPick::Custom);
  nav.LeaveHot();
  EXPECT_EQ(nav.Picked(), WexaColourPick::Cell);
  const struct {
    bool inside;
    WexaColourPick pick;
  } ends[] = {{true, WexaColourPick::Ok}, {false, WexaColourPick::Cancel}};
  for (const auto& e : ends) {
    nav.buttonDown = 1;
    EXPECT_EQ(nav.Release(e.inside), e.pick);
  }
}

TEST(ColourCombo, ClicksOpenOrCloseTheGridAndTheEdit) {
  const WexaColourComboLayout l = wexaColourComboLayout({120, 22}, WEXA_CCB_SHOW_TEXT, WexaColourMetrics());
  const WEXA_POINT button{l.button.left + 2, 10}, swatch{l.swatch.left + 2, 10}, name{l.name.left + 2, 10};
  const struct {
    bool place, edit;
    WEXA_POINT at;
    WexaComboClick click;
  } cases[] = {
      {false, false, button, WexaComboClick::OpenPlace}, {false, false, swatch, WexaComboClick::OpenPlace},
      {false, false, name, WexaComboClick::OpenEdit},    {false, false, {1, 1}, WexaComboClick::Nothing},
      {true, false, name, WexaComboClick::ClosePlace},   {false, true, button, WexaComboClick::CloseEdit},
  };
  for (const auto& c : cases) EXPECT_EQ(wexaColourComboClick(c.place, c.edit, l, c.at), c.click) << c.at.x;
  EXPECT_EQ(wexaColourComboNotice(true, WEXA_CCB_NOTIFY, 4, 5), 4u);
  EXPECT_EQ(wexaColourComboNotice(false, WEXA_CCB_NOTIFY, 4, 5), 5u);
  EXPECT_EQ(wexaColourComboNotice(true, 0, 4, 5), 0u);  // without the notify style
}

}  // namespace
