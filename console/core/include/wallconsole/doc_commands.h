#pragma once
// The document's commands by id: their update rules (enabled, check state)
// and the handlers that only change the wall.  The frame binds them to its
// menus and bars; commands that need a dialog or the service take their
// logic from the connection and dialog code.
#include <vector>

#include "wallconsole/client_doc.h"

enum ClientCommandId : UINT {
  ID_FILE_NEW = 57600,
  ID_FILE_ERASE = 57602,
  ID_CONNECT = 32830,
  ID_CONNECT_LAST = 32909,
  ID_DISCONNECT = 32831,
  ID_CONFIG_LIST = 32919,
  ID_CONFIG_PROPERTIES = 32916,
  ID_EDIT_UNDO = 57643,
  ID_EDIT_REDO = 57644,
  ID_EDIT_CUT = 57635,
  ID_EDIT_COPY = 57634,
  ID_EDIT_PASTE = 57637,
  ID_SELECT_ALL = 32832,
  ID_VIDEOWALL_SIZE = 32925,
  ID_ROW_ADD = 32850,
  ID_ROW_INSERT = 32851,
  ID_ROW_DELETE = 32852,
  ID_COL_ADD = 32853,
  ID_COL_INSERT = 32854,
  ID_COL_DELETE = 32855,
  ID_ENABLE = 32857,
  ID_POWER = 32858,
  ID_AUTO_POWER = 32926,
  ID_TX_ENABLE = 32930,
  ID_APL = 32931,
  ID_STUDIO_MODE = 32932,
  ID_OSD_INFO = 32933,
  ID_SOURCE_DVI = 32860,
  ID_SOURCE_DVD = 32861,
  ID_SOURCE_PC = 32862,
  ID_SOURCE_SVIDEO = 32863,
  ID_SOURCE_DTV = 32864,
  ID_SOURCE_VIDEO = 32865,
  ID_MODE_VGA = 32867,
  ID_MODE_WVGA = 32868,
  ID_MODE_XGA = 32869,
  ID_MODE_WXGA = 32870,
  ID_MULTISCALE = 32910,
  ID_AUTOFILL_HORIZONTAL = 32924,
  ID_AUTOFILL_VERTICAL = 32922,
  ID_AUTOFILL_BY_PORT = 32921,
  ID_PANEL_PROPERTIES = 32856,
  ID_SERVICE_SETTINGS = 32914,
  ID_CLIENT_SETTINGS = 32913,
  ID_WHITE_BALANCE_WIZARD = 32929,
  ID_ANTIBURN_WIZARD = 32928,
};

// How a command shows: enabled or not, and its check state (-1 no check
// mark, 0 unchecked, 1 checked, 2 indeterminate).
struct CommandUi {
  bool enabled = false;
  int check = -1;
};

// Every command id above.
const std::vector<UINT>& DocumentCommands();
// The update rule of a command; `clipboardHasPanels` tells whether the
// clipboard holds the console's format.
CommandUi UpdateCommand(CClientDoc& doc, UINT id, bool clipboardHasPanels);
// The source or mode code of a Source or Mode command; 0 for other ids.
LONG CommandCode(UINT id);
// A toggle switches on when every selected panel is off (0), else off.
inline LONG ToggleArgument(LONG triState) { return triState == 0 ? 1 : 0; }

// ---- handlers that change the wall (each ends with the document's common
// ending; FALSE and nothing changed when the rule does not allow it) ----
BOOL SelectAll(CClientDoc& doc);
BOOL ResizeWall(CClientDoc& doc, DWORD rows, DWORD cols);
BOOL RowAdd(CClientDoc& doc);
BOOL RowInsert(CClientDoc& doc);
BOOL RowDelete(CClientDoc& doc);
BOOL ColAdd(CClientDoc& doc);
BOOL ColInsert(CClientDoc& doc);
BOOL ColDelete(CClientDoc& doc);
// Enable toggle: sets or clears the enabled flag of the selected panels.
BOOL ToggleEnable(CClientDoc& doc);
BOOL SetConfigProperties(CClientDoc& doc, const CString& name, const CString& description);
// Panel properties accepted offline: every selected panel takes the port
// name, a single selected panel also the id.
BOOL SetPanelProperties(CClientDoc& doc, const CString& port, BYTE id);
// Client settings accepted: into the document and the registry; the
// broadcast switch follows the dialog.
void ApplyClientSettings(CClientDoc& doc, const ClientSettings& settings);
BOOL UndoCommand(CClientDoc& doc);
BOOL RedoCommand(CClientDoc& doc);
