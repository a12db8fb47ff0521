// The console's string table.
#include "wallconsole/strings.h"

#include <cstdio>
#include <string>

#include "platform/winerror.h"

// Supplies the console's texts: ConsoleString maps a string id to its message, and ErrorReason
// words an HRESULT for display. Some messages are format strings, so their placeholders must agree
// in order and type with the arguments callers pass to Format.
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
      // Takes the port as a string first, then the panel's ID as an integer.
      return CString(u"There are two or more panels with the same ID on one port.\n\nPort: %s.\nID: %d.");
    case IDS_UNNAMED: return CString(u"Unnamed");
    case IDS_CANNOT_SET_CONFIGURATION: return CString(u"Cannot set current configuration.");
    case IDS_RECEIVING_DATA: return CString(u"Receiving data...");
    // ApplyServiceEvent fills %s with the port text carried by the event record.
    case IDS_CANNOT_OPEN_PORT: return CString(u"Cannot open port %s.\nClosing configuration.");
    case IDS_CANNOT_CLOSE_CONFIGURATION: return CString(u"Cannot close configuration.");
    case IDS_REALLY_CLOSE_CONFIGURATION: return CString(u"Do you really want to close selected configuration?");
    case IDS_CONNECTION_TO_SERVER: return CString(u"Connection to server %s");
    case IDS_CALLBACK_ERROR: return CString(u"Cannot connect to the '%s'.\nAccess denied: callback error.");
    case IDS_CANNOT_PROCESS_COMMAND_LINE: return CString(u"Cannot process command line.");
    case IDS_CANNOT_GET_CONFIGURATION: return CString(u"Cannot get the selected configuration.");
    case IDS_CANNOT_INSERT_CONFIGURATION: return CString(u"Cannot insert current configuration.");
    case IDS_OPERATION_COMPLETED: return CString(u"Operation completed");
    case IDS_NOTHING_SENT: return CString(u"Nothing sent: none of the selected panels is on.");
    // Takes two integers and then a string; reordering the words must not reorder these.
    case IDS_COMMANDS_FAILED: return CString(u"%d of %d commands failed: %s");
    case IDS_CONFIGURATION_CLOSED:
      return CString(u"The configuration '%s' was closed on the server.");
    case IDS_CONNECTION_LOST:
      return CString(u"The connection to the server '%s' was lost.\nThe wall shown is out of date.");
    // An id without a case gives an empty string rather than an error, so a new id needs its case
    // here.
    default: return CString();
  }
}

CString ErrorReason(HRESULT hr) {
  // The code needs 11 characters: "0x", eight digits and the terminator.
  char code[16];
  // The cast to unsigned prints a negative HRESULT as its eight hex digits, for example
  // 0x80004005.
  std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
  const std::string text = win_error_message(std::uint32_t(hr));
  // Without a system text, 0x80004005 reads "error 0x80004005"; with one, the text comes first and
  // the code follows in parentheses.
  return text.empty() ? CString(u"error ") + CString(code)
                      : CString(text.c_str()) + CString(u" (") + CString(code) + CString(u")");
}
