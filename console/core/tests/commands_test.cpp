// The update rules of every document command, offline and attached, and the
// wall-changing handlers.
#include <gtest/gtest.h>

#include <map>

#include "core_test_util.h"
#include "vwtest.h"
#include "wallconsole/doc_commands.h"

using namespace cctest;

namespace {

// Enabled state of every command for one selected, enabled and powered
// panel of a 2 x 2 wall with an undo step behind it and panels on the
// clipboard.
TEST(DocCommands, EnableRuleOfEveryCommandOfflineAndAttached) {
  // Expected enabled state of one command without a control and with one; check marks are left to
  // the tests below.
  struct Rule {
    bool offline;
    bool attached;
  };
  // Commands that reshape or readdress the wall are offline only, those that need the service are
  // attached only, and switching panels works in both. Redo is off in both because nothing has
  // been undone.
  const std::map<UINT, Rule> rules = {
      {ID_FILE_NEW, {true, false}},        {ID_FILE_ERASE, {false, true}},       {ID_CONNECT, {true, false}},
      {ID_CONNECT_LAST, {true, false}},    {ID_DISCONNECT, {false, true}},       {ID_CONFIG_LIST, {false, true}},
      {ID_CONFIG_PROPERTIES, {true, true}}, {ID_EDIT_UNDO, {true, false}},       {ID_EDIT_REDO, {false, false}},
      {ID_EDIT_CUT, {true, false}},        {ID_EDIT_COPY, {true, true}},         {ID_EDIT_PASTE, {true, false}},
      {ID_SELECT_ALL, {true, true}},       {ID_VIDEOWALL_SIZE, {true, false}},   {ID_ROW_ADD, {true, false}},
      {ID_ROW_INSERT, {true, false}},      {ID_ROW_DELETE, {true, false}},       {ID_COL_ADD, {true, false}},
      {ID_COL_INSERT, {true, false}},      {ID_COL_DELETE, {true, false}},       {ID_ENABLE, {true, false}},
      {ID_POWER, {true, true}},            {ID_AUTO_POWER, {true, true}},        {ID_TX_ENABLE, {true, true}},
      {ID_APL, {true, true}},              {ID_STUDIO_MODE, {true, true}},       {ID_OSD_INFO, {true, true}},
      {ID_SOURCE_DVI, {true, true}},       {ID_SOURCE_DVD, {true, true}},        {ID_SOURCE_PC, {true, true}},
      {ID_SOURCE_SVIDEO, {true, true}},    {ID_SOURCE_DTV, {true, true}},        {ID_SOURCE_VIDEO, {true, true}},
      {ID_MODE_VGA, {true, true}},         {ID_MODE_WVGA, {true, true}},         {ID_MODE_XGA, {true, true}},
      {ID_MODE_WXGA, {true, true}},        {ID_MULTISCALE, {true, true}},        {ID_AUTOFILL_HORIZONTAL, {true, false}},
      {ID_AUTOFILL_VERTICAL, {true, false}}, {ID_AUTOFILL_BY_PORT, {true, false}}, {ID_PANEL_PROPERTIES, {true, true}},
      {ID_SERVICE_SETTINGS, {false, true}}, {ID_CLIENT_SETTINGS, {true, true}},  {ID_WHITE_BALANCE_WIZARD, {false, true}},
      {ID_ANTIBURN_WIZARD, {false, true}},
  };
  // The equal counts catch a row left over here, and rules.at(id) below throws for a command that
  // has no row, so a new command needs an entry in this table.
  ASSERT_EQ(rules.size(), DocumentCommands().size());
  // Declared before the document and so destroyed after it: the document still has this control
  // set when the test ends.
  FakeService service;
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 2, 2);
  doc.UndoManager().Init();
  // State 2 is powered on. Without it the source and mode commands would be disabled, as the next
  // test shows.
  doc.m_panels.GetPanel(0, 0)->state = 2;
  Select(doc.m_panels, {{0, 0}});
  doc.ModelChanged(false);  // one undo step
  for (bool attached : {false, true}) {
    doc.SetControl(attached ? cctest::Unowned(service) : nullptr);
    for (UINT id : DocumentCommands()) {
      const Rule rule = rules.at(id);
      // The last argument says whether the clipboard holds panels; true here keeps an empty
      // clipboard from being the reason Paste is off.
      EXPECT_EQ(UpdateCommand(doc, id, true).enabled, attached ? rule.attached : rule.offline)
          << id << (attached ? " attached" : " offline");
    }
  }
}

TEST(DocCommands, SelectionDependentRules) {
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 1, 2);
  // Nothing selected: toggles unchecked and disabled, copy off.
  Select(doc.m_panels, {});
  EXPECT_FALSE(UpdateCommand(doc, ID_ENABLE, false).enabled);
  EXPECT_EQ(UpdateCommand(doc, ID_POWER, false).check, 0);
  EXPECT_FALSE(UpdateCommand(doc, ID_EDIT_COPY, false).enabled);
  // Mixed enabled: Enable disabled and indeterminate.
  doc.m_panels.GetPanel(0, 1)->flags = 0;
  Select(doc.m_panels, {{0, 0}, {0, 1}});
  // Check values are 0 for off, 1 for on and 2 for mixed; here (0, 0) is enabled and (0, 1) is
  // not.
  EXPECT_EQ(UpdateCommand(doc, ID_ENABLE, false).check, 2);
  EXPECT_FALSE(UpdateCommand(doc, ID_ENABLE, false).enabled);
  EXPECT_FALSE(UpdateCommand(doc, ID_ROW_ADD, false).enabled);  // two selected
  EXPECT_FALSE(UpdateCommand(doc, ID_EDIT_PASTE, false).enabled);  // clipboard empty
  // All switched off: source and mode unavailable.
  EXPECT_FALSE(UpdateCommand(doc, ID_SOURCE_PC, false).enabled);
  // Powered PC panel: its source item checked.
  doc.m_panels.GetPanel(0, 0)->state = 2;
  Select(doc.m_panels, {{0, 0}});
  EXPECT_EQ(UpdateCommand(doc, ID_SOURCE_PC, false).check, 1);
  EXPECT_EQ(UpdateCommand(doc, ID_SOURCE_DVI, false).check, 0);
  // The test sets no source or mode itself, so PC and VGA are what MakeWall gives a panel.
  EXPECT_EQ(UpdateCommand(doc, ID_MODE_VGA, false).check, 1);
  // One-column wall: no column delete; 256 rows: no row add.
  EXPECT_FALSE(UpdateCommand(doc, ID_ROW_DELETE, false).enabled);
  // The wall is 1 x 2: its single row must stay, while one of its two columns may go.
  EXPECT_TRUE(UpdateCommand(doc, ID_COL_DELETE, false).enabled);
  // Resizes the panels directly to reach the limit of 256 rows in one step.
  doc.m_panels.Resize(256, 2);
  Select(doc.m_panels, {{255, 0}});
  EXPECT_FALSE(UpdateCommand(doc, ID_ROW_ADD, false).enabled);
  EXPECT_FALSE(UpdateCommand(doc, ID_ROW_INSERT, false).enabled);
  // The handlers check the limit themselves and do not rely on the command being disabled; a
  // refusal leaves the row count alone.
  EXPECT_FALSE(RowAdd(doc));
  EXPECT_FALSE(RowInsert(doc));
  EXPECT_EQ(doc.m_panels.GetRows(), 256u);
  // Rows and columns are limited separately: 256 rows do not stop a third column.
  EXPECT_TRUE(UpdateCommand(doc, ID_COL_ADD, false).enabled);
}

TEST(DocCommands, ToggleSwitchesAMixedSelectionOff) {
  // Turns the current check state into the state to set: only a selection that is wholly off (0)
  // is switched on, while on (1) and mixed (2) both go off.
  EXPECT_EQ(ToggleArgument(0), 1);
  EXPECT_EQ(ToggleArgument(1), 0);
  EXPECT_EQ(ToggleArgument(2), 0);
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 1, 2);
  Select(doc.m_panels, {{0, 0}, {0, 1}});
  ASSERT_TRUE(ToggleEnable(doc));
  EXPECT_EQ(doc.m_panels.selEnabledState(), 0);
  // FindPanel takes a panel ID as its second argument, unlike GetPanel with its row and column.
  EXPECT_EQ(doc.m_panels.FindPanel(0, 1)->flags & 1, 0);
  ASSERT_TRUE(ToggleEnable(doc));
  EXPECT_EQ(doc.m_panels.selEnabledState(), 1);
}

TEST(DocCommands, RowAndColumnCommandsMoveTheSelection) {
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 2, 2);
  Select(doc.m_panels, {{1, 1}});
  ASSERT_TRUE(RowAdd(doc));  // appended after the last row
  EXPECT_EQ(doc.m_panels.GetRows(), 3u);
  // ID 4 sits at (1, 1) in the 2 x 2 wall. It keeps row 1 because the new row goes below it; a row
  // put in above would have moved it to row 2.
  EXPECT_EQ(doc.m_panels.FindPanel(0, 4)->row, 1);
  Select(doc.m_panels, {{2, 1}});
  ASSERT_TRUE(RowDelete(doc));  // the last row: the selection goes up
  ASSERT_EQ(doc.m_panels.GetSelectionCount(), 1u);
  // Row 2 no longer exists, so the selection moves to row 1 and keeps its column.
  EXPECT_EQ(doc.m_panels.GetSelectionItem(0)->row, 1u);
  EXPECT_EQ(doc.m_panels.GetSelectionItem(0)->col, 1u);
  Select(doc.m_panels, {{0, 0}});
  ASSERT_TRUE(ColInsert(doc));
  // The new column takes the place of the selected column 0, which pushes ID 1 from column 0 to
  // column 1.
  EXPECT_EQ(doc.m_panels.FindPanel(0, 1)->col, 1);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(ResizeWall(doc, 1, 1));
  EXPECT_EQ(doc.SizeText(), CString(u"Size: 1x1"));
  // One row over the limit of 256 is refused.
  EXPECT_FALSE(ResizeWall(doc, 257, 1));
}

}  // namespace

namespace {

TEST(DocCommands, PanelPropertiesAndClientSettings) {
  vwtest::TempMachineRoot root;
  FakeService service;
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 1, 3);
  Select(doc.m_panels, {{0, 0}, {0, 1}});
  ASSERT_TRUE(SetPanelProperties(doc, CString(u"COM5"), 9));
  EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->port, CString(u"COM5"));
  EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->index, 2);  // two selected: ids stay
  Select(doc.m_panels, {{0, 2}});
  // With a single panel selected the ID is set too, so the third panel becomes COM5, ID 9.
  ASSERT_TRUE(SetPanelProperties(doc, CString(u"COM5"), 9));
  // All three panels are on COM5 by now, so port number 0 is that port.
  EXPECT_NE(doc.m_panels.FindPanel(0, 9), nullptr);

  ClientSettings s = doc.m_settings;
  s.broadcast = 1;
  s.powerOnBlock = 4;
  doc.SetControl(cctest::Unowned(service));
  // Attached, the change is refused although the table above keeps the properties command enabled;
  // client settings can still be applied.
  EXPECT_FALSE(SetPanelProperties(doc, CString(u"COM6"), 1));
  ApplyClientSettings(doc, s);
  EXPECT_TRUE(doc.m_broadcast);
  EXPECT_EQ(doc.StatusText(), CString(u"Operation completed"));
  // The default passed is 0, so a 4 can only be the stored value.
  EXPECT_EQ(Registry().GetCUParameter(u"Settings", u"PowerOn block", DWORD(0)), 4u);
}

}  // namespace
