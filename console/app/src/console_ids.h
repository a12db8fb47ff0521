#pragma once
// Ids of the program's windows, bars, menus, bitmaps and the commands the
// framework and the application handle (the document's commands are in
// wallconsole/doc_commands.h).
#include "platform/wintypes.h"

enum ConsoleResourceId : UINT {
  // Menus: full main menus, context menu, reduced main menus.
  IDR_MENU_FULL = 104,
  IDR_MENU_FULL_EXTRA = 105,
  IDR_MENU_CONTEXT = 106,
  IDR_MENU_REDUCED = 107,
  IDR_MENU_REDUCED_EXTRA = 108,
  IDI_MAINFRAME = 104,
  // Toolbar image strips: normal, hot, disabled.
  IDB_TOOLBAR1 = 122, IDB_TOOLBAR1_HOT = 121, IDB_TOOLBAR1_DISABLED = 123,
  IDB_TOOLBAR2 = 312, IDB_TOOLBAR2_HOT = 311, IDB_TOOLBAR2_DISABLED = 310,
  // Power buttons of the quick bar: up, down, focused, disabled.
  IDB_POWER_ON_UP = 124, IDB_POWER_ON_DOWN, IDB_POWER_ON_FOCUS, IDB_POWER_ON_DISABLED,
  IDB_POWER_OFF_UP = 128, IDB_POWER_OFF_DOWN, IDB_POWER_OFF_FOCUS, IDB_POWER_OFF_DISABLED,
  // The wait and sync windows' animation: its background (frames 133..140,
  // 150, 151).
  IDB_WAIT_BACKGROUND = 132,
};

enum ConsoleBarId : UINT {
  ID_BAR_STANDARD = 59392,
  ID_BAR_SECOND = 59150,
  ID_BAR_SETTINGS = 32840,
  ID_BAR_QUICK = 32841,
  ID_BAR_STATUS = 59393,
};

enum AppCommandId : UINT {
  ID_FILE_OPEN = 57601,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_FILE_MRU_FIRST = 57616,
  ID_FILE_MRU_LAST = 57631,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP_INDEX = 57666,
  ID_HELP_FINDER = 57667,
  ID_HELP = 57670,
  ID_HOME_PAGE = 32892,
  ID_SEND_FEEDBACK = 32893,
  ID_TIP_OF_THE_DAY = 32894,
};

// Controls of the quick-command bar.
enum QuickControlId : UINT {
  IDC_SOURCE_DVI = 1101, IDC_SOURCE_DVD, IDC_SOURCE_PC, IDC_SOURCE_SVIDEO, IDC_SOURCE_DTV, IDC_SOURCE_VIDEO,
  IDC_MODE_VGA = 1113, IDC_MODE_WVGA, IDC_MODE_XGA, IDC_MODE_WXGA,
  IDC_UNGROUP = 1142,
  IDC_POWER_ON = 1143,
  IDC_POWER_OFF = 1144,
  IDC_GROUP = 1145,
  IDC_ENABLE = 1138,
  IDC_INFO = 1170,
};

// Controls of the "Synchronizing . . ." window.
enum SyncWindowId : int { kSyncGaugeId = 1179, kSyncCancelId = 1180, kSyncAnimationId = 1181 };

// Registers the program's strings, menus and bitmaps in its resource module
// (once).
void RegisterConsoleResources();

#include <vector>
// The buttons of the two toolbars (0: a separator), in bar order.
const std::vector<UINT>& StandardBarButtons();
const std::vector<UINT>& SecondBarButtons();
