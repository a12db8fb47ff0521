#pragma once
// The administrator's switches of wallsvc: show and change the settings the
// service reads when it starts, in the registry's own terms.
//
//   wallsvc Settings          shows the application's TcpPort and TcpBind,
//                             how it runs (the machine's service or a plain
//                             server), the port table ("COMn" = device), and
//                             who may launch, activate and access it: each
//                             DCOM list a caller must pass, its entries, and
//                             a warning for a list that names neither root
//                             (Administrators) nor the service's own account
//                             (SELF)
//   wallsvc TcpPort:N         the TCP port consoles on other machines reach
//                             (1 to 65535)
//   wallsvc TcpBind:ADDRESS   the address it listens on (an IPv4 or IPv6
//                             address this machine has now); "TcpBind:"
//                             alone listens on every address
// The switches follow "-" or "/" like the others and compare without regard
// to case; TcpPort and TcpBind may be given together.  Changing needs root
// (the values are in the machine hive) and a registered application; every
// switch is checked before anything is written.  A running service keeps the
// port it listens on until it is restarted.
#include <cstdio>
#include <string>
#include <vector>

namespace wallsvc {

// A switch of this family (Settings, TcpPort:..., TcpBind:...).
bool IsSettingsSwitch(const char* arg);

// Runs the settings switches of the command line (every argument must be
// one); writes the settings to `out` and failures to `err`.  The exit code:
// 0 done, 1 refused or failed, 2 an argument it cannot use (then nothing is
// written and `problem` says what is wrong).
int RunSettings(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::string& problem);

}  // namespace wallsvc
