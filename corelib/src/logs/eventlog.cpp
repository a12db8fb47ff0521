// Reports to the system log (the platform's event log), always as an error
// entry of the user facility, so that a report that does not arrive is seen
// and returned as a failure.
#include "platform/event_log.h"
#include "platform/text.h"
#include "vcore/logs.h"

void setEventLogSocketPath(const std::string& path) { platform::set_system_log_socket(path); }

LONG writeToWinEventLog(const WCHAR* text, unsigned short /*type*/) {
  return platform::send_to_system_log(platform::LogFacility::User, platform::LogPriority::Error,
                                      platform::utf16_to_utf8(text ? text : u""))
             ? S_OK
             : E_FAIL;
}
