// Schema switching on a frame stand-in, and the schema profile values.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "vwtest.h"
#include "wexa/schema.h"

namespace {

// A frame stand-in: bars by id with their visibility, the last status panes
// and menu, and how often the layout was recalculated.
class FakeFrame : public IWEXABarHost {
 public:
  bool HasBar(UINT id) const override { return bars.count(id) != 0; }
  bool IsBarVisible(UINT id) const override { return bars.at(id); }
  void ShowControlBar(UINT id, BOOL show, BOOL) override { bars[id] = show != FALSE; }
  void SetIndicators(const UINT* ids, const UINT* tips, UINT n) override {
    panes.assign(ids, ids + n);
    paneTips.assign(tips, tips + n);
  }
  void DelayUpdateFrameMenu(const WexaMenu* m) override { menu = m; }
  void RecalcLayout(BOOL) override { ++layouts; }

  std::map<UINT, bool> bars;
  std::vector<UINT> panes, paneTips;
  const WexaMenu* menu = nullptr;
  int layouts = 0;
};

// Bars 1 and 2 in schema 0, bars 2 and 3 in schema 1 (bar 2 in both).
struct Schemas : ::testing::Test {
  void SetUp() override {
    frame.bars = {{1, false}, {2, false}, {3, false}};
    sm.AddToolBar(0, 1, 1);
    sm.AddToolBar(0, 2, 1);
    sm.AddToolBar(1, 2, 0);
    sm.AddToolBar(1, 3, 1);
    sm.AddIndicator(0, 0xE801, 11);
    sm.AddIndicator(1, 0xE802, 12);
    sm.AddIndicator(1, 0xE803, 13);
    sm.SetMenu(0, new WexaMenu);
    sm.SetMenu(1, new WexaMenu);
    ASSERT_TRUE(sm.Create(&frame));
  }
  FakeFrame frame;
  CWEXASchemaMan sm;
};

TEST_F(Schemas, SwitchingShowsTheSchemasBarsPanesAndMenu) {
  EXPECT_FALSE(sm.Create(&frame));  // attached already
  ASSERT_TRUE(sm.SetUISchema(0));
  EXPECT_EQ(frame.bars, (std::map<UINT, bool>{{1, true}, {2, true}, {3, false}}));
  EXPECT_EQ(frame.panes, (std::vector<UINT>{0xE801}));
  EXPECT_EQ(frame.menu, sm.GetMenu(0));

  sm.SetUISchema(1);  // bar 2 is shown in 0 and hidden in 1
  EXPECT_EQ(frame.bars, (std::map<UINT, bool>{{1, false}, {2, false}, {3, true}}));
  EXPECT_EQ(frame.panes, (std::vector<UINT>{0xE802, 0xE803}));
  EXPECT_EQ(frame.paneTips, (std::vector<UINT>{12, 13}));
  EXPECT_EQ(frame.menu, sm.GetMenu(1));
  EXPECT_TRUE(sm.IsBarInSchemaVisible(0, 2));
  EXPECT_FALSE(sm.IsBarInSchemaVisible(1, 2));
}

TEST_F(Schemas, ABarHiddenByHandStaysHiddenWhenTheSchemaComesBack) {
  sm.SetUISchema(0);
  frame.bars[1] = false;  // the user hides bar 1
  sm.SetUISchema(1);
  sm.SetUISchema(0);
  EXPECT_FALSE(frame.bars[1]);
  EXPECT_TRUE(frame.bars[2]);
}

TEST_F(Schemas, ASharedBarKeepsItsStateInTheHigherSchema) {
  sm.SetUISchema(1);
  EXPECT_TRUE(frame.bars[3]);
  frame.bars[2] = true;  // the user shows bar 2, which schema 0 lists first
  sm.SetUISchema(0);
  EXPECT_TRUE(sm.IsBarInSchemaVisible(1, 2));
  EXPECT_TRUE(sm.IsBarInSchemaVisible(1, 3));
  sm.SetUISchema(1);
  EXPECT_TRUE(frame.bars[2]);
  EXPECT_TRUE(frame.bars[3]);
}

TEST_F(Schemas, NoSchemaHidesAllBarsAndKeepsPanesAndMenu) {
  sm.SetUISchema(1);
  const int layouts = frame.layouts;
  EXPECT_TRUE(sm.SetUISchema(CWEXASchemaMan::kNone));
  EXPECT_EQ(frame.bars, (std::map<UINT, bool>{{1, false}, {2, false}, {3, false}}));
  EXPECT_EQ(frame.panes.size(), 2u);
  EXPECT_EQ(frame.menu, sm.GetMenu(1));
  EXPECT_EQ(frame.layouts, layouts + 1);
  EXPECT_EQ(sm.GetUISchema(), CWEXASchemaMan::kNone);
}

TEST_F(Schemas, BadSchemasAndCapacitiesAreRefused) {
  EXPECT_FALSE(sm.SetUISchema(16));
  sm.AddToolBar(16, 9, 1);
  EXPECT_EQ(sm.GetToolBarCount(16), 0u);
  for (UINT i = 0; i < 70; ++i) sm.AddToolBar(5, 100 + i, 1);
  EXPECT_EQ(sm.GetToolBarCount(5), 64u);
  for (UINT i = 0; i < 20; ++i) sm.AddIndicator(5, 100 + i, 0);
  EXPECT_EQ(sm.GetIndicatorCount(5), 16u);
}

TEST_F(Schemas, MenusAndValidation) {
  EXPECT_TRUE(sm.IsMenuInSchema(5, sm.GetMenu(0)));  // any schema's menu counts
  EXPECT_TRUE(sm.Validate());
  sm.AddMenu(2, 0xDEAD);  // no such menu resource
  EXPECT_FALSE(sm.Validate());
  sm.SetMenu(2, nullptr);
  sm.AddToolBar(3, 77, 1);  // no such bar in the frame
  EXPECT_FALSE(sm.Validate());
  sm.SetUISchema(3);  // the missing bar is skipped
}

TEST_F(Schemas, CopiesShareMenusUntilTheLastGoes) {
  WexaMenu* menu = sm.GetMenu(0);
  {
    CWEXASchemaMan copy(sm);
    EXPECT_EQ(copy.GetMenu(0), menu);
    EXPECT_EQ(copy.GetToolBarCount(1), 2u);
  }
  EXPECT_EQ(sm.GetMenu(0), menu);  // still alive for the original
  sm.Destroy();
  EXPECT_EQ(sm.GetMenu(0), nullptr);
  EXPECT_TRUE(sm.Create(&frame));
}

TEST_F(Schemas, SettingsLiveInSectionsNamedAfterTheProfile) {
  vwtest::TempMachineRoot root;
  CWEXAProfile app;
  app.SetKey(u"Co\\Pr\\2.0\\App", u"App");
  sm.AddToolBar(2, 1, 1);
  sm.AddToolBar(2, 3, 0);
  sm.SetUISchema(0);
  frame.bars[2] = false;  // the user hides bar 2 in the current schema
  ASSERT_TRUE(sm.SaveSettings(&app));
  EXPECT_EQ(app.GetProfileInt(u"App-Schema0", u"Item-1-State", 9), 0u);
  EXPECT_EQ(app.GetProfileInt(u"App-Schema2", u"Item-0-State", 9), 1u);
  EXPECT_EQ(app.GetProfileInt(u"App-Schema2", u"Item-1-State", 9), 0u);
  EXPECT_EQ(app.GetProfileInt(u"App-Schema3", u"Item-0-State", 9), 9u);  // no bars, no values

  CWEXASchemaMan fresh;
  fresh.AddToolBar(0, 1, 1);
  fresh.AddToolBar(0, 2, 1);
  ASSERT_TRUE(fresh.LoadSettings(&app));
  EXPECT_EQ(fresh.GetToolBarState(0, 1), 0u);
  EXPECT_FALSE(fresh.LoadSettings(nullptr));
  EXPECT_FALSE(fresh.SaveSettings(nullptr));
}

}  // namespace
