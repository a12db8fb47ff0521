// The firmware version form: six bytes, the year low byte first.
#include "wallmodel/firmware_version.h"

namespace wallmodel {

// The year 2023 (0x07E7) is stored as E7 07, whatever the byte order of the host.
std::vector<BYTE> FirmwareVersionBytes(const FirmwareVersion& v) {
  return {v.major, v.minor, BYTE(v.year & 0xFF), BYTE(v.year >> 8), v.month, v.day};
}

// Too few bytes give false and leave `v` as it was; bytes beyond the form are ignored.
bool ReadFirmwareVersion(const std::vector<BYTE>& bytes, FirmwareVersion& v) {
  if (bytes.size() < kFirmwareVersionBytes) return false;
  v.major = bytes[0];
  v.minor = bytes[1];
  v.year = WORD(bytes[2] | bytes[3] << 8);
  v.month = bytes[4];
  v.day = bytes[5];
  return true;
}

CString FirmwareVersionText(const FirmwareVersion& v) {
  CString text;
  text.Format(u"%d.%d", int(v.major), int(v.minor));
  return text;
}

CString FirmwareDateText(const FirmwareVersion& v) {
  CString text;
  // Nothing is padded: 5 March 2021 gives "5.3.2021".
  text.Format(u"%d.%d.%d", int(v.day), int(v.month), int(v.year));
  return text;
}

}  // namespace wallmodel
