#pragma once
// The console's texts by string id, exactly as the operator sees them.
#include "platform/cstring.h"
#include "platform/wintypes.h"

enum ConsoleStringId : UINT {
  IDS_CANNOT_OPEN_CONFIGURATION = 101,
  IDS_SENDING_DATA = 165,
  IDS_WAITING_FOR_RESPONSE = 166,
  IDS_RECEIVING_DATA = 167,
  IDS_OPERATION_COMPLETED = 168,
  IDS_DISJOINT_RANGE = 169,
  IDS_UNAVAILABLE_PORTS = 170,
  IDS_LOAD_ANYWAY = 171,
  IDS_CANNOT_FIND_PATH = 180,
  IDS_DUPLICATE_ID = 203,
  IDS_UNNAMED = 210,
  IDS_CANNOT_OPEN_PORT = 175,
  IDS_REALLY_CLOSE_CONFIGURATION = 177,
  IDS_CONNECTION_TO_SERVER = 181,
  IDS_CALLBACK_ERROR = 204,
  IDS_CANNOT_PROCESS_COMMAND_LINE = 213,
  IDS_CANNOT_GET_CONFIGURATION = 214,
  IDS_CANNOT_CLOSE_CONFIGURATION = 176,
  IDS_CANNOT_SET_CONFIGURATION = 215,
  IDS_CANNOT_INSERT_CONFIGURATION = 216,
  IDS_NOTHING_SENT = 320,
  IDS_COMMANDS_FAILED = 321,
  IDS_CONFIGURATION_CLOSED = 322,
  IDS_CONNECTION_LOST = 323,
};

// The text of a string id; empty for an id the console does not have.
CString ConsoleString(UINT id);

// The system's words for a failed call and its code: "Access is denied.
// (0x80070005)", or "error 0x..." for a code without a text.
CString ErrorReason(HRESULT hr);
