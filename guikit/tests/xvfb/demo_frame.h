#pragma once
// A main frame as a program builds it on the library: two toolbars with
// text labels and a drop-down button, a fly bar with a tree on the left, a
// fix bar on the right, a status bar with panes, a schema manager with two
// schemas, and a client window.  Its resources live in the application's
// module.
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "wexa/bars.h"
#include "wexa/frame.h"
#include "wexa/schema.h"

namespace wexatest {

enum : UINT {
  ID_OPEN = 1001, ID_SAVE, ID_CONNECT, ID_POWER_ON, ID_POWER_OFF, ID_SOURCE,
  ID_BAR_FILE = 0xE900, ID_BAR_PANEL, ID_BAR_TREE, ID_BAR_INFO,
  ID_PANE_MODE = 2001, ID_PANE_PANEL, ID_PANE_CONN,
  ID_TIP_MODE = 2101, ID_TIP_PANEL, ID_TIP_CONN,
  ID_MENU_OFFLINE = 3001, ID_MENU_ONLINE,
  ID_BMP_FILE = 4001, ID_BMP_PANEL,
};

// Registers the strings, menus and image strips above (once).
void RegisterDemoResources();

class DemoFrame : public CWEXAFrameWnd {
 public:
  BOOL CreateControlBars(wxWindow* parent) override;
  void DeleteControlBars() override { deleted = true; }

  CWEXAToolBarIE* fileBar = nullptr;
  CWEXAToolBarIE* panelBar = nullptr;
  CWEXAFlyBar* treeBar = nullptr;
  CWEXAFixBar* infoBar = nullptr;
  CWEXAStatusBar* status = nullptr;
  CWEXASchemaMan schemas;
  bool deleted = false;
};

}  // namespace wexatest
