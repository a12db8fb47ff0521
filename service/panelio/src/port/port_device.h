#pragma once
// Opening a port's device and the line settings both port layers share.
#include "panelio/port.h"

namespace panelio {

// Writes the one journal line that tells an administrator which port was
// not opened, on which device, and why ("port COM4 (/dev/pts/3) not opened:
// a terminal of another account (uid 1000)").
void reportPortRefusal(const CString& portName, const std::string& why);

// 115200 baud, 8N1, no handshake; DTR and RTS raised when `modemLines`; the
// read time-outs of the options and a write time-out of 2 ms a byte; both
// queues purged.  0 or the device's error.
DWORD setUpPortDevice(platform::SerialDevice& device, const PortOptions& options, bool modemLines);

}  // namespace panelio
