// The panel state table over (old state, request, generation), and setState's
// handling of unknown and disabled panels, bad requests and the apply hook.
#include <gtest/gtest.h>

#include "control/panel_state.h"
#include "control_test_util.h"

namespace control {
namespace {

using test::FakeOwner;

struct Case {
  LONG oldState, request;
  int generation;
  HRESULT hr;
  LONG newState, code;
};

// Every cell of the table for generation 2 and the four columns of
// generation 1 (same values), plus the column generation 1 lacks.
const Case kCases[] = {
    // off: only request 0 acts; request 4 stays off without an event
    {0, 0, 2, S_OK, 1, kResultInit}, {0, 1, 2, S_FALSE, 0, 0}, {0, 2, 2, S_FALSE, 0, 0},
    {0, 3, 2, S_FALSE, 0, 0}, {0, 4, 2, S_OK, 0, 0},
    // initialising
    {1, 0, 2, S_OK, 1, 0}, {1, 1, 2, S_OK, 4, kResultUnknown}, {1, 2, 2, S_OK, 2, kResultOn},
    {1, 3, 2, S_OK, 3, kResultBusy}, {1, 4, 2, S_OK, 0, kResultOff},
    // on
    {2, 0, 2, S_OK, 2, 0}, {2, 1, 2, S_OK, 4, kResultUnknown}, {2, 2, 2, S_OK, 2, 0},
    {2, 3, 2, S_OK, 3, kResultBusy}, {2, 4, 2, S_OK, 0, kResultOff},
    // busy
    {3, 0, 2, S_OK, 1, kResultInit}, {3, 1, 2, S_OK, 0, kResultOff}, {3, 2, 2, S_OK, 2, kResultOn},
    {3, 3, 2, S_OK, 3, 0}, {3, 4, 2, S_OK, 0, kResultOff},
    // unknown: a first failed poll means off
    {4, 0, 2, S_OK, 1, kResultInit}, {4, 1, 2, S_OK, 4, 0}, {4, 2, 2, S_OK, 2, kResultOn},
    {4, 3, 2, S_OK, 0, kResultOff}, {4, 4, 2, S_OK, 0, kResultOff},
    // generation 1 shares the first four columns ...
    {0, 0, 1, S_OK, 1, kResultInit}, {0, 2, 1, S_FALSE, 0, 0}, {1, 1, 1, S_OK, 4, kResultUnknown},
    {2, 3, 1, S_OK, 3, kResultBusy}, {3, 1, 1, S_OK, 0, kResultOff}, {4, 3, 1, S_OK, 0, kResultOff},
    {4, 2, 1, S_OK, 2, kResultOn},
    // ... and refuses request 4; nobody takes requests outside the table
    {2, 4, 1, E_INVALIDARG, 2, 0}, {2, 5, 2, E_INVALIDARG, 2, 0}, {2, -1, 3, E_INVALIDARG, 2, 0},
    {4, 4, 3, S_OK, 0, kResultOff},
};

TEST(PanelStateTable, EveryCellByGeneration) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "old " << c.oldState << " request " << c.request << " gen " << c.generation);
    _OnePanelInfo2 r;
    r.state = c.oldState;
    StateChange ch = ApplyStateRequest(&r, c.request, c.generation);
    EXPECT_EQ(ch.hr, c.hr);
    EXPECT_EQ(r.state, c.newState);
    EXPECT_EQ(ch.code, c.code);
    EXPECT_EQ(ch.cameOn, c.code == kResultOn);
  }
}

TEST(PanelStateTable, ActionCodesFollowResultCodes) {
  EXPECT_EQ(StateActionCodeOf(kResultOn), 5);
  EXPECT_EQ(StateActionCodeOf(kResultOff), 6);
  EXPECT_EQ(StateActionCodeOf(kResultInit), 7);
  EXPECT_EQ(StateActionCodeOf(kResultBusy), 8);
  EXPECT_EQ(StateActionCodeOf(kResultUnknown), 9);
  EXPECT_EQ(StateActionCodeOf(kResultNone), 0);
}

class SetStateTest : public testing::Test {
 protected:
  void SetUp() override {
    test::BuildWall(owner.model, 1, 2, {{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2, false}});
    owner.applySettings = [this](LONG g, LONG i) {
      applied.push_back(i);
      return E_FAIL;  // dropped by setState
    };
  }
  platform::ManualClock clock;
  FakeOwner<_PanelsInfo1> owner{clock, 1};
  std::vector<LONG> applied;
};

TEST_F(SetStateTest, UnknownAndDisabledPanelsChangeNothing) {
  owner.setStoredState(0, 2, kStateOn);
  EXPECT_EQ(owner.setState(0, 9, kRequestAnswered), E_INVALIDARG);
  EXPECT_EQ(owner.setState(7, 1, kRequestAnswered), E_INVALIDARG);
  for (LONG request = 0; request < 4; ++request) EXPECT_EQ(owner.setState(0, 2, request), S_FALSE);
  EXPECT_EQ(owner.state(0, 2), kStateOn);
  EXPECT_TRUE(owner.events().empty());
}

TEST_F(SetStateTest, ComingOnResendsSettingsOnlyInSourceSwitchingMode) {
  owner.setStoredState(0, 1, kStateBusy);
  EXPECT_EQ(owner.setState(0, 1, kRequestAnswered), S_OK);
  EXPECT_TRUE(applied.empty());

  owner.serverMode = 1;
  owner.setStoredState(0, 1, kStateBusy);
  EXPECT_EQ(owner.setState(0, 1, kRequestAnswered), S_OK);  // the hook's failure is not passed on
  EXPECT_EQ(owner.setState(0, 1, kRequestAnswered), S_OK);  // already on: no change, no apply
  EXPECT_EQ(applied, std::vector<LONG>{1});
  ASSERT_EQ(owner.events().size(), 2u);
  EXPECT_EQ(owner.events()[1].code, kResultOn);
}

}  // namespace
}  // namespace control
