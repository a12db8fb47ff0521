#pragma once
// Serial ports: open by port name, line settings, Windows read and write
// time-out rules, bytes queued, purge, an interruptible wait for input, and
// the port table that maps "COMn" names to devices.
//
// Port names: "COM3" (or "\\.\COM3") is looked up in the port table, the
// machine registry key HARDWARE\DEVICEMAP\SERIALCOMM whose values are named by
// device path and hold the port name ("/dev/ttyUSB0" = "COM3"); a name that
// starts with '/' is a device path itself.
//
// Read time-outs follow the Windows rules, in milliseconds:
// - interval MAXDWORD, both total fields 0: return at once with what is there;
// - interval MAXDWORD, multiplier MAXDWORD, 0 < constant < MAXDWORD: return as
//   soon as a byte is there, or empty after the constant;
// - otherwise the read ends when the buffer is full, when the total time
//   (multiplier x bytes asked + constant; no limit when both are 0) has run
//   out, or when more than the interval passes between two bytes after the
//   first (no interval limit when it is 0).
// Write time-outs: multiplier x bytes + constant; no limit when both are 0.
//
// Which devices open() accepts.  Always: a serial line (a terminal device
// the kernel's tty layer drives for hardware, looked at through sysfs before
// it is opened) or a pseudo-terminal; never the process's terminal, the
// system console, a virtual console, a terminal that is some session's
// controlling terminal (a login), or any other device.  Then, under
// SerialOpenPolicy::PortTableOnly (a program that serves every account: the
// machine-wide service), only a device the port table lists, by its name or
// its device path, and only while it belongs to root or to the process's
// own account: whatever the table says, another account's terminal is never
// opened.  Under OwnTerminals (the default, a program that serves its own
// account) also a terminal that the process's account owns.  The device is
// judged through a descriptor that cannot do anything (O_PATH), and that
// same device is then opened for reading and writing.
//
// Results are Win32 error codes (0 = done).  End of file or a vanished device
// makes the port failed: every later read, write or wait returns
// ERROR_GEN_FAILURE at once, so callers never spin on a dead port.
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"

namespace platform {

// Line settings (the fields of the Windows device control block in use).
constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2;
constexpr BYTE ONESTOPBIT = 0, TWOSTOPBITS = 2;
constexpr BYTE DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1;
constexpr BYTE RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1;
struct DCB {
  DWORD BaudRate = 9600;
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  BYTE fDtrControl = DTR_CONTROL_DISABLE;
  BYTE fRtsControl = RTS_CONTROL_DISABLE;
  bool fOutX = false;
  bool fInX = false;
  WORD XonLim = 2048;
  WORD XoffLim = 512;
  BYTE ByteSize = 8;
  BYTE Parity = NOPARITY;
  BYTE StopBits = ONESTOPBIT;
  char XonChar = 17;
  char XoffChar = 19;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
};

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout = 0;
  DWORD ReadTotalTimeoutMultiplier = 0;
  DWORD ReadTotalTimeoutConstant = 0;
  DWORD WriteTotalTimeoutMultiplier = 0;
  DWORD WriteTotalTimeoutConstant = 0;
};

constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
constexpr DWORD PURGE_TXABORT = 0x0001, PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004, PURGE_RXCLEAR = 0x0008;

// What the port layers need of a serial device.  SerialPort is the real one;
// tests and the panel simulator give in-memory ones.
class PLATFORM_API SerialDevice {
 public:
  virtual ~SerialDevice();
  virtual DWORD setState(const DCB& dcb) = 0;
  virtual DWORD getTimeouts(COMMTIMEOUTS& t) = 0;
  virtual DWORD setTimeouts(const COMMTIMEOUTS& t) = 0;
  // Sizes of the driver's queues: accepted, the kernel's own are used.
  virtual DWORD setupQueues(DWORD in_size, DWORD out_size) { return 0; }
  virtual DWORD purge(DWORD flags) = 0;
  // Reads up to `size` bytes under the read time-outs; `got` may be 0.
  virtual DWORD read(void* buf, DWORD size, DWORD& got) = 0;
  virtual DWORD write(const void* buf, DWORD size, DWORD& written) = 0;
  // Bytes received and not yet read.
  virtual DWORD bytesQueued(DWORD& count) = 0;
  // Reads what was received, at most `size` bytes, without waiting; `got` is
  // 0 when nothing is there.
  virtual DWORD readQueued(void* buf, DWORD size, DWORD& got);
  // Waits until input is there: 0, ERROR_TIMEOUT, ERROR_OPERATION_ABORTED after
  // cancel(), ERROR_GEN_FAILURE when the device failed.
  virtual DWORD waitReadable(DWORD timeout_ms) = 0;
  // Ends waits and reads in progress and to come with ERROR_OPERATION_ABORTED
  // until resetCancel().
  virtual void cancel() = 0;
  virtual void resetCancel() = 0;
  // True once end of file or a device error was seen.
  virtual bool failed() const = 0;
};

// A serial device opened through termios.
class PLATFORM_API SerialPort final : public SerialDevice {
 public:
  SerialPort();
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens by port name, exclusively (a second open of the same device, by this
  // or another process, gives ERROR_ACCESS_DENIED), in raw 8N1 mode.
  // ERROR_FILE_NOT_FOUND when the name maps to no device.
  DWORD open(const std::u16string& name);
  void close();
  bool isOpen() const;
  const std::string& devicePath() const;
  // Why the last open() failed, in words for a log ("not in the port table",
  // "a terminal of another account (uid 1000)", "not a serial device",
  // "in use", ...); empty after one that succeeded.
  const std::string& refusal() const;

  DWORD setState(const DCB& dcb) override;
  DWORD getTimeouts(COMMTIMEOUTS& t) override;
  DWORD setTimeouts(const COMMTIMEOUTS& t) override;
  DWORD purge(DWORD flags) override;
  DWORD read(void* buf, DWORD size, DWORD& got) override;
  DWORD write(const void* buf, DWORD size, DWORD& written) override;
  DWORD bytesQueued(DWORD& count) override;
  DWORD readQueued(void* buf, DWORD size, DWORD& got) override;
  DWORD waitReadable(DWORD timeout_ms) override;
  void cancel() override;
  void resetCancel() override;
  bool failed() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class SerialOpenPolicy { OwnTerminals, PortTableOnly };
// For the whole process; the machine-wide service sets PortTableOnly at start.
PLATFORM_API void serial_set_open_policy(SerialOpenPolicy policy);
PLATFORM_API SerialOpenPolicy serial_open_policy();

// The device a port name stands for ("" when the table has no such port).
PLATFORM_API std::string serial_device_path(const std::u16string& name);
// Enters "COMn" -> device into the port table (root only: it is in the machine
// hive), replacing an earlier device of that name.  Win32 error code.
PLATFORM_API DWORD serial_register_port(const std::u16string& name, const std::string& device);
PLATFORM_API DWORD serial_unregister_port(const std::u16string& name);

struct SerialPortInfo {
  std::u16string name;  // "COM3"
  std::string device;   // "/dev/ttyUSB0"
};
// Every entry of the table, plugged in or not, by name (COM2 before COM10).
PLATFORM_API std::vector<SerialPortInfo> serial_port_table();
// The ports of the table whose devices exist, by name.
PLATFORM_API std::vector<SerialPortInfo> serial_enumerate_ports();

// Where the machine's devices are seen: the device folder and sysfs.  Tests
// give folders of their own.
struct SerialMachineDirs {
  std::string dev = "/dev";
  std::string sys = "/sys";
};
// The machine's serial lines as the port table names them: every tty that
// sysfs shows with a device behind it (a built-in port only when a UART was
// found), never the system console; by its stable /dev/serial/by-id name
// where it has one, else by its kernel name ("/dev/ttyS0").  Sorted by path.
PLATFORM_API std::vector<std::string> serial_machine_lines(const SerialMachineDirs& dirs = {});
// Enters every machine line that the table does not hold yet under the
// lowest free "COMn" name (root only).  Entries already there are kept, also
// for devices that are not plugged in now, so a name once given stays with
// its device.  `added` (optional) receives the new entries.  Win32 error code.
PLATFORM_API DWORD serial_fill_port_table(const SerialMachineDirs& dirs = {},
                                          std::vector<SerialPortInfo>* added = nullptr);

}  // namespace platform
