#pragma once
// The handheld's string table: messages, state names, tab titles and column
// headings, by their resource numbers.
#include "platform/wintypes.h"

namespace palmconsole {

enum : UINT {
  IDS_SOCKETS_INIT_FAILED = 103,
  IDS_COLUMN_NAME = 104,
  IDS_STATE_OFF = 105,  // 105 to 109: the panel states 0 to 4
  IDS_STATE_UNKNOWN = 109,
  IDS_TAB_CONNECT = 110,  // 110 to 116: the seven tabs in page order
  IDS_COLUMN_DESCRIPTION = 118,
  IDS_ADDRESS_NOT_VALID = 119,
  IDS_CONNECT_FAILED = 120,
  IDS_SOCKET_FAILED = 121,
  IDS_AUTOMATION_FAILED = 123,
  // A console (or its relay's call to it) that failed or went away after
  // the connection was made.
  IDS_CONSOLE_LOST = 124,
};

// The text of a string-table entry; empty for a number without one.
const char16_t* LoadHandheldString(UINT id);

// The name of a panel state 0..4 (105 + state); any other value has none and
// gives the empty string, never another entry of the table.
const char16_t* PanelStateText(LONG state);

}  // namespace palmconsole
