#pragma once
// What the panel command APIs and the serial port layers share: the panel
// frame, the command a sender queues on a port, and the settings of a port.
//
// How a sender talks to a port
// ----------------------------
// A sender builds a PanelFrame, wraps it in a PortCommand together with the
// send mode (and, for generation 3, a unique tag) and hands the command to the
// port as a std::shared_ptr.  The port layer and the sender both own the
// command, so a sender that gives up never leaves the port thread writing into
// freed memory: the port completes the command into the shared object and
// nobody reads it.
//
// Generation 3 (PdpPort3, panelio/pdp_port3.h):
//     CString tag = /* a new GUID as text */;            // the unique tag
//     auto cmd = std::make_shared<panelio::PortCommand>(frame, mode, tag);
//     auto port = driver.port();                         // null while closed
//     size_t queued = 0;
//     if (port) { queued = port->count(); port->enqueue(cmd); }
//     if (!cmd->wait(response * queued * 2 + 6000)) {    // time-out
//       if (port) port->removeByTag(tag);
//       return 1;
//     }
//     frame = cmd->frame();                              // the answer (or the frame sent)
//     return cmd->result();                              // 0, or E_FAIL: no answer
//
// Generations 1 and 2 (VXQueueManager, panelio/queue_manager.h):
//     if (!driver.waitReady(2000) || !driver.manager()) { driver.countFailure(); return 1; }
//     auto manager = driver.manager();
//     auto cmd = std::make_shared<panelio::PortCommand>(frame, mode);
//     manager->push(cmd);
//     if (cmd->wait((manager->count() + 1) * response)) { frame = cmd->frame(); return 0; }
//     if (driver.waitReady(2000)) { if (auto m = driver.manager()) m->removeRecord(cmd); driver.countTimeout(); }
//     return 1;
//
// Send modes: 0 and 1 take the first answer (gen 3) / 0 is dropped unsent and
// 1 is written only (gen 1/2); 2 to 6 are queries whose data answer is read;
// 7 is written without waiting for any answer.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/cstring.h"
#include "platform/device_wait.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"

namespace panelio {

// The unit in which commands and answers travel: 512 bytes and the number in use.
struct PanelFrame {
  static constexpr WORD kCapacity = 512;
  BYTE data[kCapacity] = {};
  WORD length = 0;

  void clear() {
    std::memset(data, 0, sizeof data);
    length = 0;
  }
  // Replaces the contents with `n` bytes (cut to the capacity).
  void assign(const BYTE* bytes, size_t n) {
    clear();
    length = static_cast<WORD>(n < kCapacity ? n : kCapacity);
    if (length) std::memcpy(data, bytes, length);
  }
  bool operator==(const PanelFrame& o) const {
    return length == o.length && std::memcmp(data, o.data, length) == 0;
  }
};

// One command on its way through a port, shared by the sender and the port.
class PortCommand {
 public:
  PortCommand(const PanelFrame& frame, LONG mode, CString tag = CString())
      : frame_(frame), mode_(mode), tag_(std::move(tag)) {}
  PortCommand(const PortCommand&) = delete;
  PortCommand& operator=(const PortCommand&) = delete;

  LONG mode() const { return mode_; }
  const CString& tag() const { return tag_; }

  // Sender side.  Waits until the port completed the command; false on
  // time-out or when the sender's wait was cut short (abandon).  The sender
  // waits on the line meanwhile (a remote caller is told its call is being
  // worked on).
  bool wait(DWORD timeout_ms, platform::Clock& clock = platform::real_clock()) {
    const platform::DeviceWait on_the_line;
    const std::uint64_t deadline = clock.deadline_after(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex_);
    clock.wait_until(lock, doneChanged_, deadline, [this] { return done_ || abandoned_; });
    return done_;
  }
  // Ends the sender's wait at once (the port is being closed); a completion
  // that comes later is still stored, and nobody reads it.
  void abandon() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
    }
    doneChanged_.notify_all();
  }
  bool completed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // The frame: as sent until the port stores an answer into it.
  PanelFrame frame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
  }
  // 0 when the port completed the command; E_FAIL while it has not (or, on
  // generation 3, when it waited in vain for an answer).
  HRESULT result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }

  // Port side.  Stores the result and, when given, the answer; wakes the sender.
  void complete(HRESULT result, const PanelFrame* answer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (answer) frame_ = *answer;
      result_ = result;
      done_ = true;
    }
    doneChanged_.notify_all();
  }

 private:
  // The command's own lock and wake-up: the sender and the port meet here
  // alone, not on the lock every platform event shares.
  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  bool abandoned_ = false;
  PanelFrame frame_;
  const LONG mode_;
  const CString tag_;
  HRESULT result_ = E_FAIL;
};

// Thrown by the port constructors when the port cannot be opened.
class PortOpenError : public std::runtime_error {
 public:
  explicit PortOpenError(const char* what) : std::runtime_error(what) {}
};

// The settings with which a port layer opens its port.
struct PortOptions {
  CString portName;              // "COM1" (through the port table) or a device path
  DWORD responseTimeout = 1000;  // ms a command waits for an answer
  DWORD readingInterval = 15;    // ms allowed between two bytes of an answer
  DWORD readingTotal = 1000;     // ms allowed for one read
  // Called with the port name when the port cannot be opened or fails while
  // open (the service reports it to its clients as a port failure).
  std::function<void(const CString& portName)> onPortFailure;
  // Opens the device behind the port name; null: a platform::SerialPort.
  // Tests and the panel simulator put an in-memory device here.
  std::function<std::unique_ptr<platform::SerialDevice>(const CString& portName)> openDevice;
  // The clock of the port threads' timed waits (response, pacing, watchdog);
  // null: the real one.  Tests give a platform::ManualClock.
  platform::Clock* clock = nullptr;

  platform::Clock& timeSource() const { return clock ? *clock : platform::real_clock(); }
};

// Opens the device for `options` (through openDevice when set); null when it
// cannot be opened.
std::unique_ptr<platform::SerialDevice> openPortDevice(const PortOptions& options);

}  // namespace panelio
