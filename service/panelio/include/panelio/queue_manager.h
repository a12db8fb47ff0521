#pragma once
// The generation-1/2 serial port: VXQueueManager holds the port (plain
// blocking I/O under the read time-outs) and the queue of commands that
// senders wait on; Gen12PortDriver runs the port thread that creates the
// manager and processes the queue, and the watchdog that restarts the port
// when failures pile up.  See panelio/port.h for how a sender uses them.
//
// Send modes: 0 is taken and dropped unsent; 2 to 6 write the frame and read
// the answer (it must start with 0x0D or a digit and ends at a 0x0D from its
// second byte on); every other mode writes the frame only.  A failed write or
// read returns kIoFailure and leaves the sender to its time-out.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "panelio/port.h"

namespace panelio {

class VXQueueManager {
 public:
  using RecordPtr = std::shared_ptr<PortCommand>;
  static constexpr LONG kIoFailure = 16777112;

  // Opens and sets up the port and sets *ready to 1.
  // Throws PortOpenError("Can't open com port!").
  VXQueueManager(const PortOptions& options, std::atomic<bool>* ready);
  virtual ~VXQueueManager();  // clears *ready
  VXQueueManager(const VXQueueManager&) = delete;
  VXQueueManager& operator=(const VXQueueManager&) = delete;

  virtual int push(RecordPtr record);  // 0
  virtual RecordPtr popRecord();       // null when empty
  // Takes the head record, writes it and reads its answer: 0 done, 1 nothing
  // to do (empty queue, mode 0), kIoFailure.
  virtual LONG processHead();
  // Withdraws a record that its sender gave up on; 0.
  virtual int removeRecord(const RecordPtr& record);
  virtual size_t count() const;
  // Replaces the read interval and total time-outs of the open port: 0, or 1
  // when the port refused them.
  virtual int setReadTimeouts(DWORD interval, DWORD total);
  // True once the device vanished or the manager was released.
  bool failed() const;
  // Clears the ready flag, empties the queue and closes the port at once,
  // although senders may still hold the manager (a restart or a stop).
  void release();

 private:
  LONG readAnswer(PanelFrame& answer);
  void drainInput();

  mutable std::mutex queueLock_;
  std::deque<RecordPtr> queue_;
  std::unique_ptr<platform::SerialDevice> port_;
  std::atomic<bool>* ready_;
  DWORD readingInterval_;
  DWORD readingTotal_;
};

// The port thread and watchdog of a generation-1/2 API.
class Gen12PortDriver {
 public:
  // Thresholds at which the watchdog restarts the port.
  static constexpr LONG kFailureLimit = 1001;
  static constexpr LONG kTimeoutLimit = 501;

  explicit Gen12PortDriver(PortOptions options);
  ~Gen12PortDriver();  // stop()
  Gen12PortDriver(const Gen12PortDriver&) = delete;
  Gen12PortDriver& operator=(const Gen12PortDriver&) = delete;

  // Starts the port thread and the watchdog.
  void start();
  // Stops and joins both threads and destroys the manager.
  void stop();

  std::shared_ptr<VXQueueManager> manager() const;
  bool ready() const { return ready_; }
  // Waits up to the time-out (checking every 100 ms) for the port to be ready.
  bool waitReady(DWORD timeout_ms) const;
  // The counters the watchdog watches: I/O failures and not-ready events,
  // and sender time-outs.
  void countFailure() { ++failures_; }
  void countTimeout() { ++timeouts_; }
  LONG failures() const { return failures_; }
  LONG timeouts() const { return timeouts_; }
  // How many times the watchdog restarted the port.
  int restarts() const;
  // Stores new reading time-outs and applies them to the open port.
  void applyReadTimeouts(DWORD interval, DWORD total);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> ready_{false};
  std::atomic<LONG> failures_{0};
  std::atomic<LONG> timeouts_{0};
};

}  // namespace panelio
