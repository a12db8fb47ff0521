#pragma once
// The connection's dialogs on wx: "Connection" (the machine to connect to)
// and "Select the configuration" (the list of the service's configurations
// with Get, Set, Insert and Erase).
#include <wx/window.h>

#include "platform/cstring.h"

class CConfigListDlg;

// Runs "Select the configuration" modally: its end code (1164..1167) or 2.
int RunConfigListDialog(wxWindow* parent, CConfigListDlg& dlg);
// Runs "Connection" with the server name; true on OK.
bool RunConnectionDialog(CString& server);
