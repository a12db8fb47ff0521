#pragma once
// The generation-3 serial port: PdpPort3 queues the commands of its senders,
// writes one at a time, reads what the panels send on its reading thread, cuts
// it into answers and completes each command with the right answer.
// Gen3PortDriver is the I/O thread that a generation-3 panel command API runs:
// it opens the port (creating PdpPort3), feeds it the queued commands and
// closes it when stopped.  See panelio/port.h for how a sender uses them.
//
// Answers by send mode: 7 completes once written (with the last answer that
// was still unclaimed, or an empty frame); 0 and 1 complete with the first
// answer; 2 to 6 pass over the first answer and complete with the first later
// one longer than 8 bytes whose fourth byte is '>'.  No answer within the
// response time-out: result E_FAIL.  A malformed frame (empty, over 512 bytes,
// last byte above 0x0D) is dropped without completing its command.
#include <atomic>
#include <memory>
#include <thread>

#include "panelio/port.h"
#include "panelio/port_trace_log.h"

namespace panelio {

class PdpPort3 {
 public:
  using CommandPtr = std::shared_ptr<PortCommand>;

  // Opens the port, sets it up and starts the reading thread.
  // Throws PortOpenError("can't open port").
  explicit PdpPort3(const PortOptions& options, TimeOfDaySource logClock = {});
  ~PdpPort3();  // close()
  PdpPort3(const PdpPort3&) = delete;
  PdpPort3& operator=(const PdpPort3&) = delete;

  // Sender side.
  int enqueue(CommandPtr command);  // 0
  int removeByTag(const CString& tag);  // 0
  size_t count() const;

  // I/O-thread side.  One command is in flight at a time: written, it waits
  // for its answer, which the reading thread cuts and completes it with; one
  // whose answer does not come within the response time-out is completed
  // with E_FAIL by the I/O thread's waits below.
  CommandPtr popCommand();  // null when the queue is empty
  // Waits up to the time-out until a command is queued and none is in
  // flight; false on time-out or when the port is closing or has failed.
  bool waitForCommand(DWORD timeout_ms);
  // Writes the head command and leaves it in flight (mode 7: completes it):
  // 0; E_FAIL when the write failed (completed with E_FAIL); 1 when there was
  // none, one is still in flight, or it was malformed (dropped unsent).
  HRESULT startHead();
  // startHead, then waits until the command is complete: its result.
  HRESULT processHead();
  // How long a command waits for each answer, from the next command on.
  void setResponseTimeout(DWORD ms);
  // Ends the I/O thread's waits at once (the port is being stopped).
  void requestStop();
  // True once the device vanished (end of file or device error).  Commands
  // queued then, or later, complete at once with result 1.
  bool failed() const;
  // Stops the reading thread and closes the port.  Idempotent.  Call it only
  // once the I/O thread no longer uses the port.
  void close();

  const PortTraceLog& log() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The I/O thread of a generation-3 API.
class Gen3PortDriver {
 public:
  explicit Gen3PortDriver(PortOptions options, TimeOfDaySource logClock = {});
  ~Gen3PortDriver();  // stop()
  Gen3PortDriver(const Gen3PortDriver&) = delete;
  Gen3PortDriver& operator=(const Gen3PortDriver&) = delete;

  // Starts the I/O thread and waits up to `started_timeout_ms` for it to
  // start; false when it did not.
  bool start(DWORD started_timeout_ms = 10000);
  // Closes the port and joins the I/O thread: 0, or E_FAIL when the thread
  // did not stop within 20000 ms (it is then left to finish on its own).
  HRESULT stop();
  // The port; null before it is open, when it could not be opened and after
  // stop.  A port whose device vanished stays until stop (see failed()).
  std::shared_ptr<PdpPort3> port() const;
  bool running() const;
  // New time-outs: the response time-out takes effect with the next command,
  // the reading time-outs when the port is next opened.
  void setTimeouts(DWORD response, DWORD readingInterval, DWORD readingTotal);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace panelio
