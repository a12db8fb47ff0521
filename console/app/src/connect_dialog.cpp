// "Connection": the GUI library's dialog (kept apart from the core's
// presenter of the same name).
#include "config_list_dialog.h"
#include "wexa/connectdlg.h"

bool RunConnectionDialog(CString& server) {
  int autoconnect = 0;
  return DoConnectDlg(server, autoconnect, 0) == 1;
}
