// A frame numbered as the desktop console numbers its commands (its own ids
// from 32768 up and the framework's edit and bar ids near 60000): the schema
// menu, the toolbar and the accelerators take them without a wx assertion,
// and each command reaches its handler.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <map>

#include <wx/panel.h>

#include "gui_harness.h"
#include "wexa/bars.h"
#include "wexa/cmdids.h"
#include "wexa/frame.h"
#include "wexa/menu.h"
#include "wexa/resources.h"

namespace wexatest {
namespace {

// Builds a real frame with a menu, a toolbar, accelerators and status panes on high command ids,
// then triggers commands through each and checks the effect. CreateControlBars registers the menu
// and strings, makes the bars and lists them in the schema manager. SetUp then selects schema 0,
// shows the frame and routes five commands into the hits map. The library's own functions take the
// command id as it is, while ids passed to plain wx calls go through wexaCommandToWx first.
enum : UINT {
  ID_FILE_NEW = 57600, ID_EDIT_UNDO = 57643, ID_EDIT_REDO = 57644,
  ID_SETTINGS_BAR = 32840, ID_CLIENT_SETTINGS = 32913, ID_SERVICE_SETTINGS = 32914,
  ID_STANDARD_BAR = 59392, ID_MAIN_MENU = 105,
  ID_PANE_SUCCEEDED = 59144, ID_PANE_SELECTION = 59147,
};

class ConsoleFrame : public CWEXAFrameWnd {
 public:
  BOOL CreateControlBars(wxWindow*) override {
    CWEXAResourceModule& m = CWEXAResourceModule::App();
    using I = WexaMenuItem;
    WexaMenuItem serviceSettings = I::Command(ID_SERVICE_SETTINGS, u"&Service settings...");
    // No other item here is given a value, so reading 0x5EC back proves that the lookup found this
    // very item.
    serviceSettings.data = 0x5EC;
    m.AddMenu(ID_MAIN_MENU,
              WexaMenu{{I::Popup(u"&File", {I::Command(ID_FILE_NEW, u"&New\tCtrl+N")}),
                        I::Popup(u"&Edit", {I::Command(ID_EDIT_UNDO, u"&Undo\tCtrl+Z"),
                                            I::Command(ID_EDIT_REDO, u"&Redo\tCtrl+Y")}),
                        I::Popup(u"&View", {I::Command(ID_STANDARD_BAR, u"&Toolbar")}),
                        I::Popup(u"&Tools", {I::Command(ID_CLIENT_SETTINGS, u"&Client settings..."),
                                             serviceSettings})}});
    // The part after the newline is the short form: the toolbar test finds "Undo" as the button's
    // short help.
    m.AddString(ID_EDIT_UNDO, u"Undo the last change\nUndo");
    m.AddString(ID_PANE_SUCCEEDED, u" Succeded: 00000000");
    m.AddString(ID_PANE_SELECTION, u" Selection: 00000");
    // The toolkit's own status bar, not the library's.
    CreateStatusBar(1);
    bar = new CWEXAToolBarIE;
    if (!bar->Create(GetDockBar(AFX_IDW_DOCKBAR_TOP), ID_STANDARD_BAR)) return FALSE;
    // A 0 makes a separator and still takes up an index, so the six entries put ID_CLIENT_SETTINGS
    // at index 5.
    const UINT buttons[] = {ID_FILE_NEW, 0, ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_CLIENT_SETTINGS};
    if (!bar->SetButtons(buttons, 6)) return FALSE;
    DockControlBar(bar, AFX_IDW_DOCKBAR_TOP);
    SetClientWindow(view = new wxPanel(this, wxID_ANY));
    schemas.AddToolBar(0, ID_STANDARD_BAR, 1);
    schemas.AddMenu(0, ID_MAIN_MENU);
    // Id 0 has no string added here and takes the first pane. With the two below it the schema has
    // three panes, so the status bar created with one field must grow to three.
    schemas.AddIndicator(0, 0, 0);
    schemas.AddIndicator(0, ID_PANE_SUCCEEDED, 0);
    schemas.AddIndicator(0, ID_PANE_SELECTION, 0);
    SetAcceleratorTable(wexaCreateAcceleratorTable({{wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},
                                                    {wxACCEL_NORMAL, WXK_F2, ID_CLIENT_SETTINGS}}));
    // A false result here makes the creation of the bars fail, just as a toolbar that can't be
    // built does above.
    return schemas.Create(this);
  }
  void DeleteControlBars() override { schemas.Destroy(); }

  CWEXAToolBarIE* bar = nullptr;
  wxPanel* view = nullptr;
  CWEXASchemaMan schemas;
};

class CommandIds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registration names the profile key, so it has to come before the write below; a profile
    // without a key refuses writes.
    App().SetRegInfo(u"Velmora", u"Wall", u"2.0", u"CommandIdTest");
    // ShowMax 1 stands for a maximised start, and 0 leaves the frame with the show command it is
    // given.
    App().WriteProfileInt(u"Settings", u"ShowMax", 0);
    frame = new ConsoleFrame;
    ASSERT_TRUE(frame->Create(nullptr, wxID_ANY, "Console", wxPoint(0, 0), wxSize(640, 400)));
    frame->schemas.SetUISchema(0);
    frame->Show();
    // The window system maps the window asynchronously, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(WaitFor([this] { return frame->IsShownOnScreen(); }));
    // ID_STANDARD_BAR is left out on purpose of the last test, which relies on the frame's own
    // handling of that id.
    for (UINT cmd : {ID_FILE_NEW, ID_EDIT_UNDO, ID_EDIT_REDO, ID_CLIENT_SETTINGS, ID_SERVICE_SETTINGS})
      wexaOnCommand(frame, cmd, [this](UINT c) { ++hits[c]; });
  }
  void TearDown() override {
    // Destroy on a top-level window defers the deletion to event processing, hence the Pump. The
    // command handlers capture this fixture, so the frame should be gone before the fixture is.
    frame->Destroy();
    Pump();
  }

  ConsoleFrame* frame = nullptr;
  // Indexing creates a missing entry as 0, so a command that has not arrived compares as zero
  // hits.
  std::map<UINT, int> hits;
};

TEST_F(CommandIds, MenuItemsCarryTheConsoleCommandsAndReachTheirHandlers) {
  wxMenuBar* menus = frame->GetMenuBar();
  ASSERT_NE(menus, nullptr);
  ASSERT_EQ(menus->GetMenuCount(), 4u);
  CString text;
  ASSERT_TRUE(wexaGetMenuString(menus, ID_SERVICE_SETTINGS, text));
  EXPECT_EQ(text, CString(u"&Service settings..."));
  // A click on an item: GTK's activation hands the item's id to its menu.
  for (UINT cmd : {ID_FILE_NEW, ID_EDIT_UNDO, ID_EDIT_REDO, ID_CLIENT_SETTINGS, ID_SERVICE_SETTINGS}) {
    wxMenu* owner = nullptr;
    wxMenuItem* item = menus->FindItem(wexaCommandToWx(cmd), &owner);
    ASSERT_NE(item, nullptr) << cmd;
    // The item already carries the wx id, so it is sent without another conversion.
    owner->SendEvent(item->GetId());
    EXPECT_EQ(hits[cmd], 1) << cmd;
  }
  // Item values come back by command id.
  EXPECT_EQ(wexaMenu.GetMenuData(menus, ID_SERVICE_SETTINGS), 0x5ECu);
  EXPECT_EQ(wexaMenu.GetMenuData(menus, ID_CLIENT_SETTINGS), 0u);
  // An unknown id gives 0, the same as an item without a value, so the result alone can't tell the
  // two apart.
  EXPECT_EQ(wexaMenu.GetMenuData(menus, 12345), 0u);
  // Status texts find the items by the same ids.
  ASSERT_TRUE(frame->GetIndicatorText(ID_CLIENT_SETTINGS, text));
  EXPECT_EQ(text, CString(u"Client settings..."));
}

TEST_F(CommandIds, StatusPanesWorkOnTheToolkitsOwnStatusBar) {
  wxStatusBar* sb = frame->GetStatusBar();
  ASSERT_NE(sb, nullptr);
  ASSERT_EQ(sb->GetFieldsCount(), 3);
  EXPECT_EQ(sb->GetStatusText(2), " Selection: 00000");
  // The command's menu text, without its "&", is joined to the pane's own string with one space.
  frame->UpdateIndicator(ID_CLIENT_SETTINGS, ID_PANE_SUCCEEDED);
  EXPECT_EQ(sb->GetStatusText(1), " Succeded: 00000000 Client settings...");
  frame->UpdateIndicator(CString(u"12"), ID_PANE_SELECTION);
  // The pane's string stays in front and "12" follows it. The leading space belongs to the string
  // added in CreateControlBars.
  EXPECT_EQ(sb->GetStatusText(2), " Selection: 00000 12");
}

TEST_F(CommandIds, ToolbarButtonsFromATableReachTheirHandlers) {
  ASSERT_EQ(frame->bar->GetToolsCount(), 6u);
  EXPECT_EQ(frame->bar->GetItemID(2), ID_EDIT_UNDO);
  EXPECT_EQ(frame->bar->GetItemID(1), 0u);
  EXPECT_EQ(frame->bar->CommandToIndex(ID_CLIENT_SETTINGS), 5);
  EXPECT_EQ(frame->bar->FindById(wexaCommandToWx(ID_EDIT_UNDO))->GetShortHelp(), "Undo");
  for (UINT cmd : {ID_FILE_NEW, ID_EDIT_UNDO, ID_EDIT_REDO, ID_CLIENT_SETTINGS}) {
    frame->bar->OnLeftClick(wexaCommandToWx(cmd), false);  // what GTK's "clicked" calls
    EXPECT_EQ(hits[cmd], 1) << cmd;
  }
}

TEST_F(CommandIds, AcceleratorKeysReachTheirHandlers) {
  // Key events go to the focused window, here the client panel, and the frame's accelerator table
  // has to catch them from there.
  ASSERT_TRUE(FocusWindow(frame->view));
  ASSERT_TRUE(PressKey(XK_z, {XK_Control_L}));
  // The key press travels through the X server, so the hit arrives some time after PressKey
  // returns.
  EXPECT_TRUE(WaitFor([this] { return hits[ID_EDIT_UNDO] == 1; }));
  ASSERT_TRUE(PressKey(XK_F2));
  EXPECT_TRUE(WaitFor([this] { return hits[ID_CLIENT_SETTINGS] == 1; }));
}

TEST_F(CommandIds, UpdateHandlersDisableItemsAndButtonsByCommand) {
  // Only redo gets an update handler. Undo has none and serves as the control that must stay
  // enabled.
  wexaOnUpdateCommand(frame, ID_EDIT_REDO, [](wxUpdateUIEvent& e) { e.Enable(false); });
  wxMenuBar* menus = frame->GetMenuBar();
  // Index 1 is the Edit popup, second in the menu added by CreateControlBars. Menu and toolbar are
  // updated by separate calls, and both ask the same handler.
  wexaUpdateMenu(frame, menus->GetMenu(1));
  frame->bar->UpdateWindowUI(wxUPDATE_UI_NONE);
  EXPECT_FALSE(menus->FindItem(wexaCommandToWx(ID_EDIT_REDO))->IsEnabled());
  EXPECT_TRUE(menus->FindItem(wexaCommandToWx(ID_EDIT_UNDO))->IsEnabled());
  EXPECT_FALSE(frame->bar->GetToolEnabled(wexaCommandToWx(ID_EDIT_REDO)));
  EXPECT_TRUE(frame->bar->GetToolEnabled(wexaCommandToWx(ID_EDIT_UNDO)));
}

TEST_F(CommandIds, TheBarsIdAsACommandShowsAndHidesTheBarWithItsCheckMark) {
  wxMenuBar* menus = frame->GetMenuBar();
  wxMenu* owner = nullptr;
  wxMenuItem* item = menus->FindItem(wexaCommandToWx(ID_STANDARD_BAR), &owner);
  ASSERT_NE(item, nullptr);
  // The item was built with I::Command like its neighbours, yet it must be checkable here for the
  // check mark to work.
  ASSERT_TRUE(item->IsCheckable());
  ASSERT_TRUE(frame->bar->IsShown());
  owner->SendEvent(item->GetId());
  EXPECT_FALSE(frame->bar->IsShown());
  // The check mark is read after an update pass, which brings it in line with the bar's
  // visibility.
  wexaUpdateMenu(frame, owner);
  EXPECT_FALSE(item->IsChecked());
  // The same command sent again brings the bar back, so it works as a toggle.
  owner->SendEvent(item->GetId());
  EXPECT_TRUE(frame->bar->IsShown());
  wexaUpdateMenu(frame, owner);
  EXPECT_TRUE(item->IsChecked());
}

}  // namespace
}  // namespace wexatest
