// The shared GUI values from an injected system source.
#include <gtest/gtest.h>

#include <map>

#include "wexa/data.h"

namespace {

// Answers only what it was given.
class StubSource : public IWEXASystemSource {
 public:
  // An empty optional means the system has no answer and the caller must use its own default.
  // Returning 0 instead would pass for black.
  std::optional<COLORREF> Color(WexaColor i) const override {
    auto it = colors.find(i);
    return it == colors.end() ? std::nullopt : std::optional<COLORREF>(it->second);
  }
  std::optional<int> Metric(WexaMetric i) const override {
    auto it = metrics.find(i);
    return it == metrics.end() ? std::nullopt : std::optional<int>(it->second);
  }
  std::optional<WexaFontDesc> MenuFont() const override { return std::nullopt; }
  std::map<WexaColor, COLORREF> colors;
  std::map<WexaMetric, int> metrics;
};

TEST(Data, MenuImageCellIsAtLeastSixteen) {
  // A check mark of 13 is raised to the minimum of 16, while 20 is kept as it is.
  for (auto [check, cell] : {std::pair{13, 16}, std::pair{20, 20}}) {
    CWEXA_DATA_VALUES data;
    auto src = std::make_unique<StubSource>();
    src->metrics = {{WEXA_SM_CXMENUCHECK, check}, {WEXA_SM_CYMENUCHECK, check}};
    data.SetSystemSource(std::move(src));
    // Metrics are read before the custom values are built, so the stub's check size is known by
    // then.
    data.UpdateMetrics();
    data.UpdateCustomUI();
    EXPECT_EQ(data.menuImageCx, cell);
    EXPECT_EQ(data.menuImageCy, cell);
    EXPECT_EQ(data.splitterWidth, 5);
    EXPECT_EQ(data.marginLeft, 11);
  }
}

TEST(Data, UnansweredValuesTakeTheClassicDefaults) {
  CWEXA_DATA_VALUES data;
  auto src = std::make_unique<StubSource>();
  src->colors = {{WEXA_CLR_BTNFACE, RGB(1, 2, 3)}};
  data.SetSystemSource(std::move(src));
  data.UpdateColors();
  data.UpdateMetrics();
  EXPECT_EQ(data.clr[WEXA_CLR_BTNFACE], RGB(1, 2, 3));
  // The stub knows one colour and no metrics, so this and the two sizes below come from the
  // built-in defaults.
  EXPECT_EQ(data.clr[WEXA_CLR_HIGHLIGHT], RGB(10, 36, 106));
  EXPECT_EQ(data.metric[WEXA_SM_CYSMCAPTION], 15);
  EXPECT_EQ(data.metric[WEXA_SM_CXMENUCHECK], 13);
}

TEST(Data, RepeatedColourChangesReplaceTheDrawingObjects) {
  CWEXA_DATA_VALUES data;
  auto owned = std::make_unique<StubSource>();
  // Ownership moves to data in the next line. The plain pointer stays usable because moving a
  // unique_ptr does not move the object, and data lives until the test ends.
  StubSource* src = owned.get();
  data.SetSystemSource(std::move(owned));
  for (int i = 0; i < 50; ++i) {
    src->colors[WEXA_CLR_MENU] = RGB(BYTE(i), 0, 0);
    // A new system colour is picked up only here, so the brushes have to be rebuilt after this
    // call.
    data.UpdateColors();
    data.UpdateBrushes();
    data.UpdateCustomUI();
    // The count stays at 6 through all fifty rounds; a growing number would mean that old objects
    // are kept.
    EXPECT_EQ(data.CustomObjectCount(), 6);
    EXPECT_EQ(wexaColorRef(data.brMenu.GetColour()), RGB(BYTE(i), 0, 0));
  }
  // A COLORREF holds blue, green, red from high to low byte, so this is red FF, green E1, blue AC.
  EXPECT_EQ(data.clrInfoBk, 0x00ACE1FFu);
  data.DeleteCustomUI();
  EXPECT_EQ(data.CustomObjectCount(), 0);
}

}  // namespace
