// Which devices a port may be opened on, and the port table filled from the
// machine's serial lines.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "vwtest.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A pseudo-terminal whose slave side the port opens; the creator owns it.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    char name[128] = {};
    ::ptsname_r(master_, name, sizeof name);
    path_ = name;
  }
  ~Pty() { ::close(master_); }
  const std::string& path() const { return path_; }
  std::u16string name() const { return utf8_to_utf16(path_); }

 private:
  int master_ = -1;
  std::string path_;
};

class PolicyScope {
 public:
  explicit PolicyScope(SerialOpenPolicy p) : old_(serial_open_policy()) { serial_set_open_policy(p); }
  ~PolicyScope() { serial_set_open_policy(old_); }

 private:
  SerialOpenPolicy old_;
};

DWORD openResult(const std::u16string& name) {
  SerialPort port;
  return port.open(name);
}

// Character devices that are no serial line, and the terminals that are
// never a panel line: refused whatever the policy and whatever the table says.
std::vector<std::pair<std::string, DWORD>> NeverLines() {
  std::vector<std::pair<std::string, DWORD>> cases = {
      {"/dev/null", ERROR_FILE_NOT_FOUND},     {"/dev/kmsg", ERROR_FILE_NOT_FOUND},
      {"/dev/fuse", ERROR_FILE_NOT_FOUND},     {"/dev/watchdog", ERROR_FILE_NOT_FOUND},
      {"/dev/console", ERROR_ACCESS_DENIED},   {"/dev/tty", ERROR_ACCESS_DENIED},
      {"/dev/tty1", ERROR_ACCESS_DENIED},      {"/dev/ptmx", ERROR_ACCESS_DENIED},
  };
  // The system console, also when it is a serial port (console=ttyS0).
  std::ifstream active("/sys/class/tty/console/active");
  for (std::string tty; active >> tty;) cases.push_back({"/dev/" + tty, ERROR_ACCESS_DENIED});
  std::vector<std::pair<std::string, DWORD>> present;
  for (const auto& c : cases)
    if (::access(c.first.c_str(), F_OK) == 0) present.push_back(c);
  return present;
}

}  // namespace

// Whether a device node was opened (read, written or both) since watch().
class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() { ::close(fd_); }
  bool watch(const std::string& path) { return ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0; }
  bool opened() {
    char buf[4096];
    return ::read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_;
};

TEST(SerialLines, DevicesThatAreNoPanelLineAreRefusedWithoutBeingOpened) {
  for (SerialOpenPolicy policy : {SerialOpenPolicy::OwnTerminals, SerialOpenPolicy::PortTableOnly}) {
    PolicyScope scope(policy);
    for (const auto& [path, expected] : NeverLines()) {
      OpenWatch watch;
      const bool watched = watch.watch(path);  // needs read access to the node
      EXPECT_EQ(openResult(utf8_to_utf16(path)), expected) << path;
      // Opening some devices does something (a watchdog arms itself).
      if (watched) {
        EXPECT_FALSE(watch.opened()) << path << " was opened";
      }
    }
  }
}

TEST(SerialLines, MachineWideServiceOpensOnlyThePortTablesLines) {
  if (::geteuid() != 0) GTEST_SKIP() << "the port table is in the machine hive, which only root writes";
  vwtest::TempMachineRoot machine;
  Pty listed, rootSession;  // both owned by root, the service's own account
  ASSERT_EQ(serial_register_port(u"COM3", listed.path()), 0u);
  // A table entry does not make a device a line.
  if (::access("/dev/kmsg", F_OK) == 0) {
    ASSERT_EQ(serial_register_port(u"COM9", "/dev/kmsg"), 0u);
  }

  PolicyScope scope(SerialOpenPolicy::PortTableOnly);
  EXPECT_EQ(openResult(u"COM3"), 0u);
  EXPECT_EQ(openResult(listed.name()), 0u);  // by the device path the table holds
  EXPECT_EQ(openResult(rootSession.name()), ERROR_ACCESS_DENIED);
  if (::access("/dev/kmsg", F_OK) == 0) {
    EXPECT_EQ(openResult(u"COM9"), ERROR_FILE_NOT_FOUND);
  }
  // A link to a listed line reaches the same device.
  const std::string link = machine.path() + "/line";
  ASSERT_EQ(::symlink(listed.path().c_str(), link.c_str()), 0);
  EXPECT_EQ(openResult(utf8_to_utf16(link)), 0u);
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(rootSession.path().c_str(), link.c_str()), 0);
  EXPECT_EQ(openResult(utf8_to_utf16(link)), ERROR_ACCESS_DENIED);
}

TEST(SerialLines, OwnAccountServerAlsoOpensItsOwnTerminals) {
  PolicyScope scope(SerialOpenPolicy::OwnTerminals);
  Pty own;
  EXPECT_EQ(openResult(own.name()), 0u);
  if (::geteuid() != 0) GTEST_SKIP() << "handing a terminal to another account needs root";
  Pty someoneElses;
  ASSERT_EQ(::chown(someoneElses.path().c_str(), vwtest::kUnprivilegedId, vwtest::kUnprivilegedId), 0);
  EXPECT_EQ(openResult(someoneElses.name()), ERROR_ACCESS_DENIED);
}

// An entry of the table names a device path, and a pseudo-terminal's number
// goes to whoever asks next: an entry left behind may name a terminal of
// another account.  Neither kind of server opens it; the table's lines that
// belong to root stay usable.
TEST(SerialLines, AnotherAccountsTerminalIsNeverOpenedWhateverTheTableSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a terminal to another account needs root";
  vwtest::TempMachineRoot machine;
  Pty someoneElses, roots;
  ASSERT_EQ(::chown(someoneElses.path().c_str(), vwtest::kUnprivilegedId, vwtest::kUnprivilegedId), 0);
  ASSERT_EQ(serial_register_port(u"COM4", someoneElses.path()), 0u);
  ASSERT_EQ(serial_register_port(u"COM5", roots.path()), 0u);
  for (SerialOpenPolicy policy : {SerialOpenPolicy::OwnTerminals, SerialOpenPolicy::PortTableOnly}) {
    PolicyScope scope(policy);
    for (const std::u16string& name : {std::u16string(u"COM4"), someoneElses.name()}) {
      SerialPort port;
      EXPECT_EQ(port.open(name), ERROR_ACCESS_DENIED);
      EXPECT_EQ(port.refusal(), "a terminal of another account (uid " + std::to_string(vwtest::kUnprivilegedId) + ")");
    }
    EXPECT_EQ(openResult(u"COM5"), 0u);
  }
}

// A terminal that is a session's controlling terminal (someone's login) is
// in use, also for the account that owns it; once the session has gone it
// is a line like any other.
TEST(SerialLines, ASessionsTerminalIsInUse) {
  PolicyScope scope(SerialOpenPolicy::OwnTerminals);
  Pty login;
  int ready[2], hold[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t session = ::fork();
  if (session == 0) {
    // A session leader's first terminal becomes its controlling terminal.
    char c = 0;
    ::close(ready[0]);
    ::close(hold[1]);  // its input ends when the test closes its end
    if (::setsid() < 0 || ::open(login.path().c_str(), O_RDWR) < 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  SerialPort port;
  EXPECT_EQ(port.open(login.name()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(port.refusal(), "in use as the terminal of a session (process " + std::to_string(session) + ")");
  ::close(hold[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(session, &status, 0), session);
  ::close(ready[0]);
  EXPECT_EQ(port.open(login.name()), 0u);
  EXPECT_EQ(port.refusal(), "");
}

// Why a port was not opened, in the words the service's journal line uses.
TEST(SerialLines, RefusalsSayWhy) {
  PolicyScope scope(SerialOpenPolicy::OwnTerminals);
  Pty pty;
  SerialPort holder;
  ASSERT_EQ(holder.open(pty.name()), 0u);
  const struct {
    std::u16string name;
    DWORD result;
    const char* why;
  } cases[] = {
      {u"COM9", ERROR_FILE_NOT_FOUND, "not in the port table"},
      {u"/dev/null", ERROR_FILE_NOT_FOUND, "not a serial device"},
      {u"/no/such/device", ERROR_FILE_NOT_FOUND, "no such device"},
      {pty.name(), ERROR_ACCESS_DENIED, "in use"},
  };
  for (const auto& c : cases) {
    SerialPort port;
    EXPECT_EQ(port.open(c.name), c.result) << c.why;
    EXPECT_EQ(port.refusal(), c.why);
  }
  if (::geteuid() != 0) return;
  PolicyScope machineWide(SerialOpenPolicy::PortTableOnly);
  Pty unlisted;
  SerialPort port;
  EXPECT_EQ(port.open(unlisted.name()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(port.refusal(), "not in the port table");
}

// ---- filling the table from a machine's devices (a fake /dev and /sys) ----

namespace {

class FakeMachine {
 public:
  FakeMachine() : root_(vwtest::make_temp_dir("vw-serial-")) {
    dirs.dev = root_ + "/dev";
    dirs.sys = root_ + "/sys";
    fs::create_directories(dirs.dev + "/serial/by-id");
    fs::create_directories(dirs.sys + "/class/tty/console");
    write(dirs.sys + "/class/tty/console/active", "tty0 ttyS2\n");
  }
  ~FakeMachine() { fs::remove_all(root_); }

  // A tty as sysfs shows it; `hardware` gives it a device, `uartType` a type file.
  void tty(const std::string& name, bool hardware, int uartType = -1) {
    const std::string folder = dirs.sys + "/class/tty/" + name;
    fs::create_directories(folder);
    if (hardware) fs::create_directories(folder + "/device");
    if (uartType >= 0) write(folder + "/type", std::to_string(uartType) + "\n");
    write(dirs.dev + "/" + name, "");
  }
  void unplug(const std::string& name) {
    fs::remove_all(dirs.sys + "/class/tty/" + name);
    fs::remove(dirs.dev + "/" + name);
  }
  std::string byId(const std::string& id, const std::string& tty) {
    const std::string path = dirs.dev + "/serial/by-id/" + id;
    fs::remove(path);
    fs::create_symlink("../../" + tty, path);
    return path;
  }
  void removeId(const std::string& id) { fs::remove(dirs.dev + "/serial/by-id/" + id); }

  SerialMachineDirs dirs;

 private:
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  std::string root_;
};

std::u16string nameOf(const std::string& device) {
  std::u16string found;
  // The table by name: each port name to its device.
  for (int n = 1; n < 20; ++n) {
    const std::u16string name = u"COM" + utf8_to_utf16(std::to_string(n));
    if (serial_device_path(name) == device) found = name;
  }
  return found;
}

}  // namespace

TEST(SerialPortTableFill, LinesOfTheMachineByStableNameNeverTheConsole) {
  FakeMachine m;
  m.tty("ttyS0", true, 4);     // a built-in port with a UART
  m.tty("ttyS1", true, 0);     // listed by the kernel, no UART behind it
  m.tty("ttyS2", true, 4);     // the system console
  m.tty("tty1", false);        // a virtual console
  m.tty("ttyUSB0", true);      // an adapter with a stable name
  m.tty("ttyACM0", true);      // a device without one
  m.tty("ttyS10", true, 4);
  const std::string adapter = m.byId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  EXPECT_EQ(serial_machine_lines(m.dirs),
            (std::vector<std::string>{m.dirs.dev + "/ttyS0", m.dirs.dev + "/ttyS10", m.dirs.dev + "/ttyACM0", adapter}));
}

TEST(SerialPortTableFill, NamesStayWithTheirDevicesAcrossReboots) {
  if (::geteuid() != 0) GTEST_SKIP() << "the port table is in the machine hive, which only root writes";
  vwtest::TempMachineRoot machine;
  FakeMachine m;
  Pty simulator;
  ASSERT_EQ(serial_register_port(u"COM1", simulator.path()), 0u);  // already taken
  m.tty("ttyS0", true, 4);
  m.tty("ttyUSB0", true);
  const std::string first = m.byId("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyUSB0");

  std::vector<SerialPortInfo> added;
  ASSERT_EQ(serial_fill_port_table(m.dirs, &added), 0u);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(nameOf(simulator.path()), u"COM1");
  EXPECT_EQ(nameOf(m.dirs.dev + "/ttyS0"), u"COM2");
  EXPECT_EQ(nameOf(first), u"COM3");

  // Next boot: the first adapter is away, another one came and took its
  // kernel name.  It gets a new name; COM3 waits for its own adapter.
  m.removeId("usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  const std::string second = m.byId("usb-Prolific_PL2303-if00-port0", "ttyUSB0");
  added.clear();
  ASSERT_EQ(serial_fill_port_table(m.dirs, &added), 0u);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(nameOf(second), u"COM4");
  EXPECT_EQ(nameOf(first), u"COM3");

  // The first adapter back under another kernel name: nothing new, COM3 is it.
  m.tty("ttyUSB1", true);
  m.byId("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyUSB1");
  added.clear();
  ASSERT_EQ(serial_fill_port_table(m.dirs, &added), 0u);
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(nameOf(first), u"COM3");
  EXPECT_EQ(nameOf(second), u"COM4");
  EXPECT_EQ(nameOf(m.dirs.dev + "/ttyS0"), u"COM2");
}
