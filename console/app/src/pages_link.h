#pragma once
// What the program takes from the adjustment pages and dialogs library
// (console/pages): the property sheet of the Settings bar and the dialogs
// the menus open.  Until that library is linked, pages_stub.cpp stands in:
// the sheet is an empty panel and the dialogs report that they are missing.
#include <wx/window.h>

#include "platform/wintypes.h"

class CClientDoc;
class ServiceConnection;

// The adjustment property sheet as a child of `parent` (the Settings bar).
wxWindow* CreateAdjustmentSheet(wxWindow* parent, CClientDoc& doc, ServiceConnection& connection);
// Reloads the sheet's active page from the selection when `page` is -1 or
// the active page.
void RefreshAdjustmentSheet(wxWindow* sheet, int page);
// Runs the dialog of a command (wall size, configuration properties, panel
// properties, multiscale, service settings, client settings) modally over
// `parent`; false when the library has no dialog for it.
bool RunCommandDialog(UINT commandId, wxWindow* parent, CClientDoc& doc, ServiceConnection& connection);
