// Menu texts for status panes and the plain menu searches.
#include <gtest/gtest.h>

#include "wexa/menu.h"

namespace {

// Builds one small menu tree in memory and runs the text and popup searches over it, so these
// checks need no window. The tree holds id 101 under both top-level popups and nests "&Recent"
// inside "&File", which lets a result show the order of the search. The last test leaves the tree
// alone and asks the shared wexaMenu object for its state.
WexaMenu SampleMenu() {
  using I = WexaMenuItem;
  WexaMenu m;
  m.items = {I::Popup(u"&File", {I::Command(100, u"&Open...\tCtrl+O"), I::Separator(),
                                 I::Popup(u"&Recent", {I::Command(101, u"Wall &A")})}),
             I::Popup(u"&Panel", {I::Command(200, u"Power &on"), I::Command(101, u"Duplicate id")})};
  return m;
}

TEST(Menu, IndicatorTextDropsAccessKeyAndShortcut) {
  const WexaMenu m = SampleMenu();
  CString text;
  ASSERT_TRUE(wexaGetIndicatorText(m, 100, text));
  EXPECT_EQ(text, CString(u"Open..."));
  ASSERT_TRUE(wexaGetIndicatorText(m, 101, text));  // the first popup that holds it
  EXPECT_EQ(text, CString(u"Wall A"));
  EXPECT_FALSE(wexaGetIndicatorText(m, 999, text));
  EXPECT_FALSE(wexaGetIndicatorText(WexaMenu{}, 100, text));
  // The three spaces that end the pane caption shrink to one before the text is joined on.
  EXPECT_EQ(wexaIndicatorPaneText(u"Panel:   ", u"Power on"), CString(u"Panel: Power on"));
}

TEST(Menu, SubMenuByCaptionIsDepthFirstAndExact) {
  const WexaMenu m = SampleMenu();
  const WexaMenuItem* recent = wexaGetSubMenu(m, u"&Recent");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->items.front().id, 101u);
  EXPECT_EQ(wexaGetSubMenu(m, u"Recent"), nullptr);   // the "&" counts
  EXPECT_EQ(wexaGetSubMenu(m, u"&recent"), nullptr);  // so does case
  EXPECT_EQ(wexaGetSubMenu(WexaMenu{}, u"&File"), nullptr);
  CString text;
  ASSERT_TRUE(wexaGetMenuString(m, 200, text));
  // The plain lookup keeps the "&", where the indicator text would give "Power on".
  EXPECT_EQ(text, CString(u"Power &on"));
}

TEST(Menu, SharedOwnerDrawObjectStaysOff) {
  EXPECT_FALSE(wexaMenu.IsEnabled());
  EXPECT_TRUE(wexaMenu.SetOwnerDrawMenu(static_cast<wxMenuBar*>(nullptr), FALSE));
  EXPECT_TRUE(WEXA_MENU::ClearImageStorage());
  EXPECT_EQ(WEXA_MENU::StoredImageCount(), 0u);
}

}  // namespace
