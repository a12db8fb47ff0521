#pragma once
// A panel's firmware version as the service hands it to clients
// (getFirmWareVersion) and as the consoles show it.  The form is six bytes:
// major, minor, the year as a 16-bit value low byte first (a WORD as it
// lies in memory), month, day.  The service writes it and every reader
// decodes it here, so both sides agree on the byte order.
#include <cstddef>
#include <vector>

#include "platform/cstring.h"
#include "platform/wintypes.h"

namespace wallmodel {

struct FirmwareVersion {
  BYTE major = 0;
  BYTE minor = 0;
  WORD year = 0;
  BYTE month = 0;
  BYTE day = 0;
};

constexpr std::size_t kFirmwareVersionBytes = 6;

std::vector<BYTE> FirmwareVersionBytes(const FirmwareVersion& v);
// False when fewer than six bytes are given (bytes beyond six are ignored).
bool ReadFirmwareVersion(const std::vector<BYTE>& bytes, FirmwareVersion& v);

// "major.minor", and the date as day.month.year ("3.11.2008").
CString FirmwareVersionText(const FirmwareVersion& v);
CString FirmwareDateText(const FirmwareVersion& v);

}  // namespace wallmodel
