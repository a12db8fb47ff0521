#pragma once
// What sysfs says about character devices, for the port opener and the
// port table filler.  `sys` is the sysfs root ("/sys", or a test's folder).
#include <string>
#include <vector>

namespace platform::serial_devices {

// True when `sys` has the character device map (dev/char).
bool has_char_map(const std::string& sys);
// The kernel name ("ttyS0") of the character device major:minor when sysfs
// puts it in the tty class; "" otherwise.
std::string tty_name(const std::string& sys, unsigned maj, unsigned min);
// The kernel names of the devices that make up the system console
// (class/tty/console/active: "ttyS0", "tty0", ...).
std::vector<std::string> console_names(const std::string& sys);
bool is_console(const std::string& sys, const std::string& tty_name);

// True when a port of the table is the character device `rdev`.
bool table_lists(unsigned long rdev);

// A process whose controlling terminal is the character device `rdev` (a
// login session's, or a program's console), or 0 when /proc shows none.
int session_using(unsigned long rdev);

}  // namespace platform::serial_devices
