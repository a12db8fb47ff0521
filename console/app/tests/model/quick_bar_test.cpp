// The quick-command bar's state from the document.
#include <gtest/gtest.h>

#include "core_test_util.h"
#include "wallconsole/app/quick_bar.h"

namespace {

using cctest::MakeWall;
using cctest::Select;

TEST(QuickBar, PowerMaskTable) {
  EXPECT_EQ(QuickPowerMask(-1), 8);
  EXPECT_EQ(QuickPowerMask(0), 4);
  EXPECT_EQ(QuickPowerMask(1), 2);
  EXPECT_EQ(QuickPowerMask(2), 1);
}

TEST(QuickBar, NothingSelectedClearsAndDisablesEverything) {
  CClientDoc doc(cctest::Registry());
  MakeWall(doc.m_panels, 2, 2);
  const QuickBarState s = ComputeQuickBar(doc, 0, 0);
  EXPECT_FALSE(s.anySelected || s.enableBoxEnabled || s.commandsEnabled || s.onEnabled || s.offEnabled);
  EXPECT_EQ(s.source, 0);
  EXPECT_EQ(s.info, CString(u"State: off\nPort: COM1\nID: 1"));
}

TEST(QuickBar, CommonValuesChecksAndPowerButtons) {
  CClientDoc doc(cctest::Registry());
  _ClientPanelsInfo& m = doc.m_panels;
  MakeWall(m, 2, 2);
  for (auto [r, c] : {std::pair{0u, 0u}, {0u, 1u}}) {
    m.GetPanel(r, c)->state = 2;
    m.GetPanel(r, c)->source = 24;
    m.GetPanel(r, c)->mode = 17;
  }
  Select(m, {{0, 0}, {0, 1}});
  QuickBarState s = ComputeQuickBar(doc, 0, 1);
  EXPECT_EQ(s.source, 24);
  EXPECT_EQ(s.mode, 17);
  EXPECT_EQ(s.enableCheck, 1);
  EXPECT_TRUE(s.enableBoxEnabled);
  EXPECT_TRUE(s.commandsEnabled);
  // On: the on button checked and disabled, off clickable.
  EXPECT_TRUE(s.onChecked && !s.onEnabled && !s.offChecked && s.offEnabled);
  EXPECT_EQ(s.info, CString(u"State: on\nPort: COM1\nID: 2"));
  // Different sources: none checked.
  m.GetPanel(0, 1)->source = 25;
  EXPECT_EQ(ComputeQuickBar(doc, 0, 0).source, 0);
  // A busy panel: both power buttons clickable and unchecked.
  m.GetPanel(0, 1)->state = 3;
  s = ComputeQuickBar(doc, 0, 0);
  EXPECT_TRUE(s.onEnabled && s.offEnabled && !s.onChecked && !s.offChecked);
  // Mixed enabling: indeterminate; all disabled: power buttons off.
  m.GetPanel(0, 1)->flags &= ~wallmodel::kFlagEnabled;
  s = ComputeQuickBar(doc, 0, 1);
  EXPECT_EQ(s.enableCheck, 2);
  EXPECT_EQ(s.info, CString(u"Disabled\nPort: COM1\nID: 2"));
  m.GetPanel(0, 0)->flags &= ~wallmodel::kFlagEnabled;
  s = ComputeQuickBar(doc, 0, 0);
  EXPECT_EQ(s.enableCheck, 0);
  EXPECT_FALSE(s.onEnabled || s.offEnabled);
}

// Offline the panel under the cursor shows its state as the grid does:
// the state last known, never a query that nobody makes.
TEST(QuickBar, OfflineInfoShowsTheStateLastKnown) {
  CClientDoc doc(cctest::Registry());
  MakeWall(doc.m_panels, 1, 1);
  doc.m_panels.GetPanel(0, 0)->state = 4;
  EXPECT_EQ(ComputeQuickBar(doc, 0, 0).info, CString(u"State: unknown\nPort: COM1\nID: 1"));
}

TEST(QuickBar, RadioButtonCodes) {
  const std::pair<UINT, LONG> codes[] = {{1101, 24}, {1102, 27}, {1103, 25}, {1104, 28}, {1105, 26}, {1106, 29},
                                         {1113, 15}, {1114, 16}, {1115, 17}, {1116, 18}, {1138, 0}};
  for (auto [id, code] : codes) EXPECT_EQ(QuickControlCode(id), code) << id;
}

}  // namespace
