#pragma once
// The console's texts by string id, exactly as the operator sees them.
#include "platform/cstring.h"
#include "platform/wintypes.h"

enum ConsoleStringId : UINT {
  IDS_CANNOT_OPEN_CONFIGURATION = 101,
  IDS_SENDING_DATA = 165,
  IDS_WAITING_FOR_RESPONSE = 166,
  IDS_OPERATION_COMPLETED = 168,
  IDS_DISJOINT_RANGE = 169,
  IDS_UNAVAILABLE_PORTS = 170,
  IDS_LOAD_ANYWAY = 171,
  IDS_CANNOT_FIND_PATH = 180,
  IDS_DUPLICATE_ID = 203,
  IDS_UNNAMED = 210,
  IDS_CANNOT_SET_CONFIGURATION = 215,
};

// The text of a string id; empty for an id the console does not have.
CString ConsoleString(UINT id);
