// The console's string table.
#include "wallconsole/strings.h"

CString ConsoleString(UINT id) {
  switch (id) {
    case IDS_CANNOT_OPEN_CONFIGURATION: return CString(u"Cannot open configuration.");
    case IDS_SENDING_DATA: return CString(u"Sending data...");
    case IDS_WAITING_FOR_RESPONSE: return CString(u"Waiting for response...");
    case IDS_DISJOINT_RANGE: return CString(u"Could not copy disjoint range!");
    case IDS_UNAVAILABLE_PORTS: return CString(u"Unavailable ports:\n");
    case IDS_LOAD_ANYWAY: return CString(u"Do you want to load configuration anyway?");
    case IDS_CANNOT_FIND_PATH: return CString(u"Cannot find specified path.");
    case IDS_DUPLICATE_ID:
      return CString(u"There are two or more panels with the same ID on one port.\n\nPort: %s.\nID: %d.");
    case IDS_UNNAMED: return CString(u"Unnamed");
    case IDS_CANNOT_SET_CONFIGURATION: return CString(u"Cannot set current configuration.");
    case IDS_OPERATION_COMPLETED: return CString(u"Operation completed");
    default: return CString();
  }
}
