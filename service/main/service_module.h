#pragma once
// The wallsvc program's module: its command line, the registration of its
// classes, type library and application identity, its installation as a
// service (a systemd unit), the start decision and the run of the server.
//
//   wallsvc /RegServer     remove the service if installed; register the
//                          AppID keys, the classes and the type library
//   wallsvc /UnregServer   remove the service, the AppID keys, the classes
//                          and the type library
//   wallsvc /Service       as RegServer, then set "LocalService" in the AppID
//                          key and install the service (an installed one is
//                          kept as it is, its unit written anew)
// Registering again writes only the values that are not stored yet: the
// administrator's port, address, lists and run-as account stay.
//   wallsvc                start: as a service when the AppID key has
//                          "LocalService" (runs until SIGTERM; as root
//                          only, in its unit's sandbox, which it applies to
//                          itself when root started it by hand), else as a
//                          plain local server that ends when its last
//                          client has gone, with its configurations
// Switches follow "-" or "/" and are compared without regard to case; the
// "-Embedding" that activation adds is a plain start.
#include <string>

#include "platform/com/objbase.h"
#include "platform/event_log.h"
#include "platform/scm.h"

namespace wallsvc {

// The service's AppID key below HKEY_CLASSES_ROOT, and its value that names
// the system service the server runs as.
std::u16string AppIdKey();
inline constexpr const char16_t* kLocalService = u"LocalService";

// Where the server writes what the system log cannot take (no /dev/log):
// wallsvc.log in its log folder (platform::log_folder), logs/wallsvc.log
// below the machine root for the machine's service.
std::string LogFile();

enum class Switch { Start, RegServer, UnregServer, Service };

// The switch of a command line; Start when it names none of the three.
Switch ParseSwitch(int argc, char** argv);

// The registration of the running executable (its quoted path).
vw::com::ServerRegistration Registration();

HRESULT RegisterServer(bool asService);
// Sets (service mode) or removes the AppID's "LocalService" value.
HRESULT SetLocalService(bool asService);
HRESULT UnregisterServer();

enum class StartMode { Service, LocalServer };
// From the AppID key: Service when it has "LocalService".  A missing key
// gives its registry error (and `mode` is left).
LONG DecideStart(StartMode& mode);

// The service as the service manager installs it, for the executable at
// `executable`: the unit the package ships is made from the same.
platform::ServiceDefinition ServiceDefinition(const std::string& executable);

// Reports a text to the event log (cut to 255 characters) with its priority.
// A service's entry that the log cannot take goes to standard error; a
// process that does not run as a service also writes it to standard output.
void LogEvent(const std::u16string& text, bool serviceMode,
              platform::LogPriority priority = platform::LogPriority::Information);

// Registers the class objects and serves until stopped (service mode: by
// SIGTERM) or, as a plain server, until idle.  Returns the exit code.
int RunServer(bool serviceMode);
// The service's main function: the control handler on SIGTERM, the status
// reports, then RunServer.
int RunService();

// The entry: the switch, then registration or the start.
int ServiceMain(int argc, char** argv);

}  // namespace wallsvc
