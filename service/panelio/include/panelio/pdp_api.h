#pragma once
// The panel command API: one object per serial port in use.  An operation
// builds a panel frame (address and a four-character command code between
// carriage returns, with value digits where the command carries values),
// hands it to the port layer with a send mode, waits until the port layer is
// done with it and, for queries, decodes the panel's answer.
//
// Results of the operations: 0 when the command went through, 1 when the port
// was not ready, the wait timed out or the answer was unusable, E_FAIL
// (generation 3) when the port waited in vain for an answer.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "panelio/command_codes.h"
#include "panelio/port.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wallmodel/firmware_version.h"

namespace panelio {

// The operations that pick their send mode by generation.
enum class PanelOp {
  Power,
  Reset,
  AutoTracking,
  TestPattern,
  Mode,
  FactoryMode,
  MultiScale,
  PictureValue,
  TrackingValue,
  QueryTracking,
  QueryStatusBlock,
  QueryFirmware,
};

// Send mode of an operation on generation 1/2 or generation 3.  Modes as the
// port layers treat them: 7 and 1 write without awaiting an answer on
// generation 1/2; 2 to 6 read an answer; generation 3 waits for an answer in
// every mode but 7.
LONG SendMode(PanelOp op, bool generation3);

// How long a generation-1/2 sender waits for its command: (commands queued
// after its push + 1) x the response time-out.
DWORD QueueWaitMs(DWORD queuedAfterPush, DWORD responseTimeoutMs);
// How long a generation-3 sender waits: response time-out x commands queued
// before it x 2, plus 6000 ms.
DWORD Port3WaitMs(DWORD queuedBefore, DWORD responseTimeoutMs);

constexpr int kTrackingValues = 4;
constexpr int kStatusBlockBytes = 29;
constexpr int kPanelStatusBytes = 9;     // generation 2
constexpr int kSerialNumberBytes = 10;   // generation 2

// A panel's firmware version as its answer gives it.
using PanelFirmware = wallmodel::FirmwareVersion;

// What the send paths need of a port layer.  The API objects own one; the
// real ones run the port threads, and tests put an in-memory port in place.
class PortLink {
 public:
  virtual ~PortLink() = default;
  // Waits until the port completed the command or `ms` of `clock` time
  // passed; false on time-out.
  virtual bool await(PortCommand& cmd, DWORD ms, platform::Clock& clock) { return cmd.wait(ms, clock); }
  // New time-outs from applyPortSettings, in milliseconds.
  virtual void applyTimeouts(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) = 0;
};

// The queue of a generation-1/2 port.
class QueuePortLink : public PortLink {
 public:
  // Waits up to `ms` for the port to be open with its queue; false when not.
  virtual bool waitReady(DWORD ms) = 0;
  // Queues the command; the number of commands queued after it, or nothing
  // when the queue is gone.
  virtual std::optional<DWORD> push(const std::shared_ptr<PortCommand>& cmd) = 0;
  // Takes a command the sender gave up on out of the queue, if still there.
  virtual void withdraw(const std::shared_ptr<PortCommand>& cmd) = 0;
  // Failure counters that make the port restart when they pile up.
  virtual void countNotReady() = 0;
  virtual void countTimeout() = 0;
};

// The command queue of a generation-3 port.
class Port3Link : public PortLink {
 public:
  // Queues the command; the number of commands queued before it, or nothing
  // (and nothing queued) while the port object does not exist.
  virtual std::optional<DWORD> enqueue(const std::shared_ptr<PortCommand>& cmd) = 0;
  // Takes the command with this tag out of the queue, if still there.
  virtual void removeByTag(const CString& tag) = 0;
  // True once the port could not be opened or its device vanished: nothing
  // will serve a command any more, so commands fail at once.
  virtual bool failed() const { return false; }
};

// While one lives, the calling thread's sends are ones that cancelWaits
// ends: a monitor's own threads, whose stop must not wait out the time-outs
// of a dead port.
class CancellableSends {
 public:
  CancellableSends();
  ~CancellableSends();
  CancellableSends(const CancellableSends&) = delete;
  CancellableSends& operator=(const CancellableSends&) = delete;
  static bool active();

 private:
  bool outer_;
};

class VXPdpApi {
 public:
  virtual ~VXPdpApi();
  VXPdpApi(const VXPdpApi&) = delete;
  VXPdpApi& operator=(const VXPdpApi&) = delete;

  // Commands.  `index` is the panel's address on the port.
  virtual LONG cmdPower(BYTE index, bool on);
  virtual LONG cmdReset(BYTE index);
  virtual LONG cmdAutoTracking(BYTE index);
  virtual LONG cmdTestPattern(BYTE index, LONG pattern);
  virtual LONG cmdMode(BYTE index, LONG mode);
  virtual LONG cmdFactoryMode(BYTE index, LONG value);
  // a, b, c: position, rows and columns of the multi-screen block; source: the
  // code index of the source's sub-code (24-29).
  virtual LONG cmdMultiScale(BYTE index, BYTE a, BYTE b, BYTE c, LONG source);
  // One picture setting (code index 30-73) to `value`.
  virtual LONG cmdPictureValue(BYTE index, LONG codeIndex, BYTE value);
  // One manual-tracking setting (code index 74-77) to a signed value.
  virtual LONG cmdTrackingValue(BYTE index, LONG codeIndex, LONG value);

  // Queries: on success the output holds the decoded answer and the result is
  // 0; otherwise the output is left as it was.
  virtual LONG queryTracking(BYTE index, signed char out[kTrackingValues]);
  virtual LONG queryStatusBlock(BYTE index, BYTE out[kStatusBlockBytes]);
  virtual LONG queryFirmware(BYTE index, PanelFirmware& out);

  // Hands the frame to the port layer and waits until it is done with it; for
  // reading modes the answer replaces the frame's content.
  virtual LONG sendFrame(PanelFrame& frame, LONG mode) = 0;

  // A byte as two digit characters '0' + high nibble, '0' + low nibble (the
  // sixteen digits are "0123456789:;<=>?"), the first in the high byte.
  static WORD encodeByte(BYTE v);
  // Two digit characters back to a value; callers keep the low 8 bits.
  static LONG decodePair(BYTE high, BYTE low);

  // Frame builders: each clears nothing, appends at the frame's length and
  // ends the frame with 0x0D.  Those marked "lead" start with the
  // generation's lead (0x0D; generation 3 0x0A 0x0D).
  LONG buildPowerFrame(BYTE index, PanelFrame& f, LONG codeIndex) const;          // lead
  LONG buildResetFrame(BYTE index, PanelFrame& f) const;
  LONG buildAutoTrackingFrame(BYTE index, PanelFrame& f) const;                   // lead
  // Header, address and the code at `codeIndex`: test pattern, mode, factory
  // mode and every plain command the control implementation sends.
  LONG buildCodeFrame(BYTE index, PanelFrame& f, LONG codeIndex) const;
  // The block's three bytes and the low two bytes of the source's sub-code,
  // in the generation's order.
  LONG buildMultiScaleFrame(BYTE index, PanelFrame& f, BYTE a, BYTE b, BYTE c, LONG source) const;
  // Header, address, the code and the digits of one value.
  LONG buildValueFrame(BYTE index, PanelFrame& f, LONG codeIndex, BYTE value) const;
  // As buildValueFrame with the value sent as (value + 127) mod 256.
  LONG buildTrackingValueFrame(BYTE index, PanelFrame& f, LONG codeIndex, LONG value) const;
  // The lead alone, for commands that need it before buildCodeFrame.
  virtual void appendLead(PanelFrame& f) const;

  // Answer parsers: data pairs start ten characters after the answer's first
  // '6'.  0 on success; 1 when the answer ends before the last pair, and the
  // output is left as it was.
  virtual LONG parseFirmware(PanelFirmware& out, const PanelFrame& answer) const;
  LONG parseTracking(signed char out[kTrackingValues], const PanelFrame& answer) const;
  LONG parseStatusBlock(BYTE out[kStatusBlockBytes], const PanelFrame& answer) const;

  // New port time-outs; generation 1/2 applies the reading time-outs to an
  // open port at once, generation 3 when the port is next opened.
  virtual LONG applyPortSettings(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal);

  // The port is being closed: every waiting sender of a thread that marked
  // its sends cancellable (CancellableSends) gets 1 at once, and so does
  // every later send of such a thread.  For good; the API goes next.  Other
  // senders (a worker finishing its sequence) go on as before.
  void cancelWaits();
  // Whether the calling thread's sends to this port give up at once.
  bool cancelled() const;

  const CommandCodeTable& table() const { return table_; }
  const CString& portName() const { return portName_; }
  LONG creatorNumber() const { return creatorNumber_; }
  LONG configId() const { return configId_; }
  DWORD responseWaitingTimeout() const { return responseWaitingTimeout_; }
  DWORD readingIntervalTimeout() const { return readingIntervalTimeout_; }
  DWORD readingTotalTimeout() const { return readingTotalTimeout_; }
  // The clock of the senders' waits: the one the port options name.
  platform::Clock& clock() const { return clock_; }

 protected:
  // `options` gives the port name and the three time-outs.
  VXPdpApi(const PortOptions& options, LONG creatorNumber, LONG configId);

  // True for the generation-3 protocol (send modes, lead, multi-screen order).
  virtual bool generation3() const { return false; }
  LONG modeOf(PanelOp op) const { return SendMode(op, generation3()); }

  // Appends one byte at the frame's length; a full frame takes no more.
  static void appendByte(PanelFrame& f, BYTE b);
  // Appends header, address and the code at `codeIndex` (no end).
  void appendCommand(PanelFrame& f, BYTE index, LONG codeIndex) const;
  static void appendDigits(PanelFrame& f, BYTE v);
  // Appends the four code bytes, most significant first.
  static void appendCode(PanelFrame& f, DWORD code);
  // Appends the low two bytes of the entry at `codeIndex` (a multi-screen
  // source sub-code), the higher first.
  void appendSubCode(PanelFrame& f, LONG codeIndex) const;
  static void appendEnd(PanelFrame& f);

  // A command on its way, known to cancelWaits while its sender waits when
  // the sender's thread is cancellable.  Not `admitted` when the port is
  // being closed for such a sender: it gives up at once.
  class InFlight {
   public:
    InFlight(VXPdpApi& api, const std::shared_ptr<PortCommand>& cmd);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool admitted() const { return admitted_; }

   private:
    VXPdpApi& api_;
    std::shared_ptr<PortCommand> cmd_;
    bool listed_;  // known to cancelWaits (a cancellable sender's command)
    bool admitted_;
  };

  // Builds a frame into a fresh buffer, sends it and parses the answer with
  // `parse` when the send went through.
  template <class Build, class Parse>
  LONG query(LONG mode, Build build, Parse parse) {
    PanelFrame frame;
    build(frame);
    LONG r = sendFrame(frame, mode);
    return r != 0 ? r : parse(frame);
  }
  template <class Build>
  LONG command(LONG mode, Build build) {
    PanelFrame frame;
    build(frame);
    return sendFrame(frame, mode);
  }

  // Data pairs start this many bytes after the answer's first '6' (the
  // header, address and code come before them).
  static constexpr int kDataOffset = 10;
  // Reads `n` data pairs starting `offset` bytes after the answer's first
  // '6' (at fixed positions from byte `offset` when `fromStart`); false, and
  // nothing written, when they run past the answer.
  static bool readPairs(const PanelFrame& answer, int offset, int n, BYTE* out, bool fromStart = false);

  CommandCodeTable table_;
  LONG creatorNumber_;
  CString portName_;
  std::atomic<DWORD> responseWaitingTimeout_;
  std::atomic<DWORD> readingIntervalTimeout_;
  std::atomic<DWORD> readingTotalTimeout_;
  LONG configId_;
  platform::Clock& clock_;

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex inFlightLock_;
  std::vector<std::shared_ptr<PortCommand>> inFlight_;
};

// Generation 1: frames go through the queue manager of a port thread, which a
// watchdog thread restarts when failures pile up.
class VXPdpApi1 : public VXPdpApi {
 public:
  // Starts the port thread and the watchdog on the port of `options`, which
  // also gives the time-outs and who hears of a port that cannot be opened.
  VXPdpApi1(const PortOptions& options, LONG creatorNumber, LONG configId);
  // Runs over the given port layer.
  VXPdpApi1(const PortOptions& options, LONG creatorNumber, LONG configId, std::unique_ptr<QueuePortLink> link);
  ~VXPdpApi1() override;

  // Waits up to 2 s for the port, queues the frame and waits (commands queued
  // + 1) x the response time-out for the port to finish it.
  LONG sendFrame(PanelFrame& frame, LONG mode) override;
  LONG applyPortSettings(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) override;

 private:
  std::unique_ptr<QueuePortLink> link_;
};

// Generation 2: generation 1 and the panel-status, serial-number and
// video-window-size commands.
class VXPdpApi2 : public VXPdpApi1 {
 public:
  using VXPdpApi1::VXPdpApi1;

  // Nine status bytes.
  LONG queryPanelStatus(BYTE index, BYTE out[kPanelStatusBytes]);
  LONG writeSerialNumber(BYTE index, const BYTE serial[kSerialNumberBytes]);
  LONG querySerialNumber(BYTE index, BYTE out[kSerialNumberBytes]);
  LONG queryWindowSize(BYTE index, BYTE& out);
};

// Generation 3: its own table, a lead of 0x0A 0x0D, the multi-screen sub-code
// before the block bytes, firmware digits read as decimal, and frames tagged
// and queued on the overlapped port of an I/O thread.
class VXPdpApi3 : public VXPdpApi {
 public:
  // Starts the I/O thread on the port of `options` and waits up to 10 s
  // until it runs.  `delayBetweenCommands` ("Delay beetween commands", ms)
  // paces the commands.
  VXPdpApi3(const PortOptions& options, LONG creatorNumber, DWORD delayBetweenCommands, LONG configId);
  // Runs over the given port layer.
  VXPdpApi3(const PortOptions& options, LONG creatorNumber, DWORD delayBetweenCommands, LONG configId,
            std::unique_ptr<Port3Link> link);
  ~VXPdpApi3() override;

  // Pauses the delay between commands, queues the frame under a new tag and
  // waits response time-out x commands queued before it x 2 + 6000 ms.
  LONG sendFrame(PanelFrame& frame, LONG mode) override;
  LONG applyPortSettings(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) override;

  void appendLead(PanelFrame& f) const override;
  LONG parseFirmware(PanelFirmware& out, const PanelFrame& answer) const override;

  // Sends the status-block query; `length` is the answer's length when the
  // result is 0, otherwise 0.
  LONG queryStatusLength(BYTE index, DWORD& length);

  DWORD delayBetweenCommands() const { return delay_; }

 protected:
  bool generation3() const override { return true; }

 private:
  DWORD delay_;
  std::unique_ptr<Port3Link> link_;
};

}  // namespace panelio
