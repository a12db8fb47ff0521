// Serial ports over pseudo-terminals: names, exclusive open, read time-out
// rules, cancel and a vanished device.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/serial.h"
#include "platform/text.h"
#include "vwtest.h"

using namespace platform;

namespace {

// A pseudo-terminal: the test plays the device on the master side.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    char name[128];
    ::ptsname_r(master_, name, sizeof name);
    path_ = name;
  }
  ~Pty() { closeMaster(); }
  const std::string& path() const { return path_; }
  std::u16string name() const { return utf8_to_utf16(path_); }
  void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string receive(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(master_, out.data() + got, n - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    out.resize(got);
    return out;
  }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

using Clock = std::chrono::steady_clock;
long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string readAll(SerialPort& port, DWORD size, DWORD* result = nullptr) {
  std::string buf(size, '\0');
  DWORD got = 0;
  DWORD r = port.read(buf.data(), size, got);
  if (result) *result = r;
  buf.resize(got);
  return buf;
}

}  // namespace

TEST(SerialPortTable, NamesMapToDevicesAndEnumerate) {
  if (::geteuid() != 0) GTEST_SKIP() << "the port table is in the machine hive, which only root writes";
  vwtest::TempMachineRoot machine;  // a port table of its own
  Pty pty;
  EXPECT_EQ(serial_device_path(u"COM7"), "");
  ASSERT_EQ(serial_register_port(u"COM7", pty.path()), 0u);
  EXPECT_EQ(serial_device_path(u"com7"), pty.path());
  EXPECT_EQ(serial_device_path(u"\\\\.\\COM7"), pty.path());
  EXPECT_EQ(serial_device_path(u"/dev/anything"), "/dev/anything");
  // Registering the name again moves it to the new device.
  Pty other;
  ASSERT_EQ(serial_register_port(u"COM7", other.path()), 0u);
  EXPECT_EQ(serial_device_path(u"COM7"), other.path());
  ASSERT_EQ(serial_register_port(u"COM10", pty.path()), 0u);
  ASSERT_EQ(serial_register_port(u"COM9", "/dev/no-such-device"), 0u);
  auto ports = serial_enumerate_ports();
  ASSERT_EQ(ports.size(), 2u);  // the missing device is left out
  EXPECT_EQ(ports[0].name, u"COM7");
  EXPECT_EQ(ports[1].name, u"COM10");

  SerialPort port;
  EXPECT_EQ(port.open(u"COM10"), 0u);
  EXPECT_EQ(port.devicePath(), pty.path());
  EXPECT_EQ(serial_unregister_port(u"COM10"), 0u);
  EXPECT_EQ(serial_unregister_port(u"COM10"), ERROR_FILE_NOT_FOUND);
  SerialPort missing;
  EXPECT_EQ(missing.open(u"COM10"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.open(u"/dev/null"), ERROR_FILE_NOT_FOUND);  // not a serial device
  EXPECT_EQ(serial_register_port(u"COM1", "relative/path"), ERROR_INVALID_PARAMETER);
}

TEST(SerialPort, OpenIsExclusiveEvenForRoot) {
  Pty pty;
  SerialPort first, second;
  ASSERT_EQ(first.open(pty.name()), 0u);
  EXPECT_EQ(second.open(pty.name()), ERROR_ACCESS_DENIED);
  first.close();
  EXPECT_EQ(second.open(pty.name()), 0u);
}

TEST(SerialPort, LineSettingsAndDataBothWays) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.open(pty.name()), 0u);
  DCB dcb;
  dcb.BaudRate = 115200;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;  // refused by a pseudo-terminal, never fatal
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  EXPECT_EQ(port.setState(dcb), 0u);
  dcb.BaudRate = 12345;
  EXPECT_EQ(port.setState(dcb), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(port.setTimeouts({0, 0, 500, 2, 0}), 0u);

  DWORD written = 0;
  std::string frame = "\r6;4=05526>\r";  // raw: no CR/LF translation
  EXPECT_EQ(port.write(frame.data(), DWORD(frame.size()), written), 0u);
  EXPECT_EQ(written, frame.size());
  EXPECT_EQ(pty.receive(frame.size()), frame);

  pty.send("ab\r\n");
  ASSERT_EQ(port.waitReadable(2000), 0u);
  DWORD queued = 0;
  for (int i = 0; i < 100 && queued < 4; ++i) port.bytesQueued(queued);
  EXPECT_EQ(queued, 4u);
  EXPECT_EQ(readAll(port, 4), "ab\r\n");

  pty.send("stale");
  ASSERT_EQ(port.waitReadable(2000), 0u);
  EXPECT_EQ(port.purge(PURGE_RXCLEAR | PURGE_TXCLEAR), 0u);
  EXPECT_EQ(port.bytesQueued(queued), 0u);
  EXPECT_EQ(queued, 0u);
}

TEST(SerialPort, ReadQueuedTakesWhatIsThereWithoutWaitingForMore) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.open(pty.name()), 0u);
  // A plain read of more than is there would wait a minute for the rest.
  ASSERT_EQ(port.setTimeouts({0, 0, 60000, 0, 0}), 0u);
  char buf[8];
  DWORD got = 99;
  EXPECT_EQ(port.readQueued(buf, sizeof buf, got), 0u);
  EXPECT_EQ(got, 0u);
  pty.send("6;4>05\r");
  std::string read;
  while (read.size() < 7 && port.waitReadable(2000) == 0) {
    ASSERT_EQ(port.readQueued(buf, 4, got), 0u);
    EXPECT_LE(got, 4u);
    read.append(buf, got);
  }
  EXPECT_EQ(read, "6;4>05\r");
  pty.closeMaster();
  ASSERT_EQ(port.waitReadable(2000), ERROR_GEN_FAILURE);
  EXPECT_EQ(port.readQueued(buf, sizeof buf, got), ERROR_GEN_FAILURE);
  EXPECT_EQ(got, 0u);
}

TEST(SerialPort, AnswerSplitByShortGapsReadsWhole) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.open(pty.name()), 0u);
  // Interval well above the gaps; the total bounds the whole read.
  ASSERT_EQ(port.setTimeouts({200, 0, 5000, 0, 0}), 0u);
  auto writer = std::async(std::launch::async, [&] {
    for (const char* piece : {"\r6;4>", "055241", "7f7f7f7f\r"}) {
      pty.send(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string answer;
  while (answer.size() < 20) {
    std::string part = readAll(port, 64);
    if (part.empty()) break;
    answer += part;
    if (answer.back() == '\r' && answer.size() > 1) break;
  }
  writer.get();
  EXPECT_EQ(answer, "\r6;4>0552417f7f7f7f\r");
}

TEST(SerialPort, ReadTimeoutRules) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.open(pty.name()), 0u);

  // Silence: the read returns empty after the total time-out, with success.
  ASSERT_EQ(port.setTimeouts({15, 0, 120, 0, 0}), 0u);
  auto start = Clock::now();
  DWORD r = 1;
  EXPECT_EQ(readAll(port, 16, &r), "");
  EXPECT_EQ(r, 0u);
  EXPECT_GE(msSince(start), 120);

  // Bytes then silence: the interval ends the read although no total is set.
  ASSERT_EQ(port.setTimeouts({30, 0, 0, 0, 0}), 0u);
  pty.send("AB");
  EXPECT_EQ(readAll(port, 16), "AB");

  // A full buffer ends the read at once.
  pty.send("12345");
  ASSERT_EQ(port.setTimeouts({0, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(readAll(port, 3), "123");

  // MAXDWORD interval without totals: what is there, at once.
  ASSERT_EQ(port.setTimeouts({MAXDWORD, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(readAll(port, 16), "45");
  EXPECT_EQ(readAll(port, 16), "");

  // MAXDWORD interval and multiplier: the first bytes, or empty after the constant.
  ASSERT_EQ(port.setTimeouts({MAXDWORD, MAXDWORD, 50, 0, 0}), 0u);
  start = Clock::now();
  EXPECT_EQ(readAll(port, 16), "");
  EXPECT_GE(msSince(start), 50);
  pty.send("X");
  EXPECT_EQ(readAll(port, 16), "X");
}

TEST(SerialPort, CancelEndsAWaitWithoutLimit) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.open(pty.name()), 0u);
  auto waiter = std::async(std::launch::async, [&] { return port.waitReadable(INFINITE); });
  port.cancel();
  EXPECT_EQ(waiter.get(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(port.waitReadable(0), ERROR_OPERATION_ABORTED);  // until reset
  port.resetCancel();
  EXPECT_EQ(port.waitReadable(0), ERROR_TIMEOUT);
}

TEST(SerialPort, VanishedDeviceFailsThePortForGood) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.open(pty.name()), 0u);
  ASSERT_EQ(port.setTimeouts({15, 0, 1000, 0, 0}), 0u);
  auto waiter = std::async(std::launch::async, [&] { return port.waitReadable(INFINITE); });
  pty.closeMaster();
  EXPECT_EQ(waiter.get(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(port.failed());
  DWORD r = 0;
  readAll(port, 8, &r);
  EXPECT_EQ(r, ERROR_GEN_FAILURE);
  DWORD written = 0;
  EXPECT_EQ(port.write("x", 1, written), ERROR_GEN_FAILURE);
  EXPECT_EQ(port.waitReadable(INFINITE), ERROR_GEN_FAILURE);  // at once, never a hang
}
