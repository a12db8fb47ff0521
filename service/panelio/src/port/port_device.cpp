// Opening a port's device and the line settings both port layers share.
#include "port_device.h"

#include "platform/event_log.h"
#include "platform/text.h"

namespace panelio {

void reportPortRefusal(const CString& portName, const std::string& why) {
  const std::string port = platform::utf16_to_utf8(portName.str());
  const std::string device = platform::serial_device_path(portName.str());
  std::string line = "port " + port;
  // A port named by its own device path, or one with no known path, is reported without the
  // parentheses, which would only repeat the name or stand empty.
  if (!device.empty() && device != port) line += " (" + device + ")";
  line += " not opened: " + why;
  platform::report_event(platform::LogFacility::Daemon, platform::LogPriority::Warning, line);
}

std::unique_ptr<platform::SerialDevice> openPortDevice(const PortOptions& options) {
  // A caller-supplied opener replaces the serial port entirely; a null from it is passed on
  // without a journal line.
  if (options.openDevice) return options.openDevice(options.portName);
  auto port = std::make_unique<platform::SerialPort>();
  if (port->open(options.portName.str()) != 0) {
    // Reported here because the reason is held by the port object, which is destroyed on return.
    reportPortRefusal(options.portName, port->refusal());
    return nullptr;
  }
  return port;
}

DWORD setUpPortDevice(platform::SerialDevice& device, const PortOptions& options, bool modemLines) {
  platform::DCB dcb;
  dcb.BaudRate = 115200;
  dcb.fBinary = true;
  // The generation-1/2 queue manager passes true, the generation-3 port false.
  dcb.fDtrControl = modemLines ? platform::DTR_CONTROL_ENABLE : platform::DTR_CONTROL_DISABLE;
  dcb.fRtsControl = modemLines ? platform::RTS_CONTROL_ENABLE : platform::RTS_CONTROL_DISABLE;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 8;
  dcb.Parity = platform::NOPARITY;
  dcb.StopBits = platform::ONESTOPBIT;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  platform::COMMTIMEOUTS timeouts;
  timeouts.ReadIntervalTimeout = options.readingInterval;
  // With no per-byte share, a read's total limit is readingTotal however many bytes are requested.
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = options.readingTotal;
  // A 10-byte frame gets 20 ms.
  timeouts.WriteTotalTimeoutMultiplier = 2;
  timeouts.WriteTotalTimeoutConstant = 0;
  // Discards leftover bytes, so that they are not taken for an answer.
  device.purge(platform::PURGE_TXABORT | platform::PURGE_RXABORT | platform::PURGE_TXCLEAR |
               platform::PURGE_RXCLEAR);
  if (DWORD r = device.setState(dcb)) return r;
  device.setupQueues(4096, 4096);
  return device.setTimeouts(timeouts);
}

}  // namespace panelio
