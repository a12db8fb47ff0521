#pragma once
// What the program takes from the pages library: the adjustment sheet of
// the Settings bar and the dialogs its menus and bars open, over the
// console's document and its connection to the service.
#include <functional>

#include <wx/window.h>

#include "platform/cstring.h"
#include "platform/wintypes.h"

class CClientDoc;
class ServiceConnection;

// The adjustment property sheet as a child of `parent` (the Settings bar).
wxWindow* CreateAdjustmentSheet(wxWindow* parent, CClientDoc& doc, ServiceConnection& connection);
// Refreshes the sheet's pages from the selection and the model (every page;
// `page` is kept for callers that name the page that changed).
void RefreshAdjustmentSheet(wxWindow* sheet, int page);
// What "Send" and "Get" of the "Additional" page start: the document's
// synchronisation with the service (mode 0 send, 1 get).
void SetAdjustmentSynchronisation(wxWindow* sheet, std::function<void(int mode)> start);
// Runs a command's dialog modally over `parent` and applies its result:
// "Videowall size...", "Properties..." of the configuration and of the
// panels, "Multiscale...", "Service Settings...", "Client Settings..." and
// the quick-command bar's "Group" (kQuickGroupCommand).  True when the id is
// one of them (whether the operator pressed OK or not); false when the
// library has no dialog for it.  After "Client Settings..." the caller
// switches the frame's interface schema.
inline constexpr UINT kQuickGroupCommand = 1145;
bool RunCommandDialog(UINT commandId, wxWindow* parent, CClientDoc& doc, ServiceConnection& connection);
// The warning about doubled panel ids: 1 OK, 1123 "Disconnect && Open", 2
// Cancel.
int RunDoublingIdDialog(wxWindow* parent, const CString& message, LONG offerDisconnect);
