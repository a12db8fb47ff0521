#pragma once
// The program's own string table (texts of the windows, bars and panes);
// the document's texts come from the core's table.
#include <utility>
#include <vector>

#include "platform/cstring.h"
#include "platform/wintypes.h"

enum AppStringId : UINT {
  IDS_OLE_INIT_FAILED = 100,
  IDR_MAINFRAME = 104,
  IDS_BAR_STANDARD = 160,
  IDS_BAR_PROPERTIES = 161,
  IDS_BAR_MODES = 162,
  IDS_QUICK_PORT = 163,
  IDS_QUICK_ID = 164,
  IDS_QUICK_STATE_ON = 185,
  IDS_QUICK_STATE_INIT = 186,
  IDS_QUICK_STATE_OFF = 188,
  IDS_QUICK_STATE_NOT_RESPONDING = 189,
  IDS_QUICK_STATE_REQUERING = 190,
  IDS_QUICK_DISABLED = 193,
  IDS_QUICK_EMPTY = 196,
  IDS_NOT_CONNECTED = 209,
  // The status pane of the document's status texts ("Sending data...",
  // "Operation completed"); the first pane is the menus' prompt line.
  ID_PANE_STATUS_TEXT = 59148,
};

// Every string of the program's table, the core's included, by id.
const std::vector<std::pair<UINT, CString>>& AppStringTable();
// One string; empty for an id the program does not have.
CString AppString(UINT id);
