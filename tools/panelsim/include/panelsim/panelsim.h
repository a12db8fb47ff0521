#pragma once
// Panel simulator: plasma panels of one generation on one serial line.
//
// Library (link `panelsim`):
//   PanelSimulator  the panels themselves: feed it the bytes the service
//                   writes, it returns what the panels send back (with delays)
//                   and records every frame it received.
//   PtyPanelLine    runs a PanelSimulator on a pseudo-terminal: the service
//                   opens devicePath(), a symlink made by link(), or the
//                   "COMn" name entered by registerPort().  vanish() closes the
//                   terminal as if the device were unplugged.
//   MemoryLine      an in-memory platform::SerialDevice talking to a
//                   PanelSimulator, for tests that need no terminal.
//
//   auto sim = std::make_shared<panelsim::PanelSimulator>(3, std::vector<int>{1, 2});
//   panelsim::PtyPanelLine line(sim);
//   line.start();                       // then open line.devicePath()
//   sim->waitForFrames(1, 2000);        // what the service sent: sim->frames()
//
// Protocol: a frame is [lead] "6;4=" address(2 digits) code(4) values(2 digits
// each) 0x0D, the lead being 0x0D (generations 1/2) or 0x0A 0x0D (generation 3);
// a digit is '0' + nibble ("0123456789:;<=>?").  Generation 1/2 panels are
// silent on set commands and answer queries with 0x0D "6;4>" address code
// data-digits 0x0D.  Generation 3 panels echo every frame and answer queries
// after the echo with "6;4>" address code data-digits 0x0D.  Address 254
// ("?>") reaches every panel and gets no answer beyond the echo.  A panel in
// standby (switched off) answers no query, except that a generation-2 panel
// answers its panel-status query with status byte 0.
//
// Program:
//   panelsim --gen 1|2|3 --panels 1,2,3 [--link PATH] [--register COMn]
//            [--delay MS] [--no-echo] [--garbage HEX] [--split BYTES:GAPMS]
//            [--no-answer] [--vanish-after MS] [--verbose]
// creates a pseudo-terminal, prints "panelsim: <device>" on its first line,
// makes the symlink / registers the port name (machine hive of the machine
// root, so root only; never a name the table gives a serial line), answers
// until SIGINT, SIGTERM, SIGHUP or SIGQUIT, then removes both.
// --vanish-after closes the terminal after MS ms, as if the device were
// unplugged; --verbose prints every frame received as hex.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"

namespace panelsim {

using Bytes = std::string;

// What one panel knows about itself.
struct PanelState {
  bool power = true;
  std::string source = "70";  // multi-screen source sub-code: "69" DVI, "70" PC, "74" DTV, ...
  BYTE screen[3] = {};        // multi-screen values a, b, c
  int mode = 15;              // code index of the last mode command
  int testPattern = 0;        // code index of the last test pattern, 0 none
  BYTE graphics[29] = {};     // picture block of the graphics sources (DVI, PC)
  BYTE video[29] = {};        // picture block of the video sources
  BYTE tracking[4] = {127, 127, 127, 127};  // as sent: value + 127
  BYTE firmware[6] = {1, 0, 2, 3, 4, 5};    // gen 1/2: a, b, c high, c low, d, e
  BYTE firmware3[4] = {0x20, 0x08, 0x11, 0x03};  // gen 3: c high, c low, d, e (read as decimal): 2008-11-03
  BYTE serial[10] = {'S', 'I', 'M', '0', '0', '0', '0', '0', '0', '0'};
  BYTE status[9] = {};        // gen 2 panel status; byte 0 follows power
  BYTE windowSize = 0;
  bool autoPower = false, alwaysPower = false, globalOffset = false;
  bool transmitter = false, apl = false, studio = false;
  int resets = 0;
};

// How the line misbehaves.
struct Knobs {
  unsigned answerDelayMs = 0;  // before each reply
  bool noEcho = false;         // generation 3 without its echo
  Bytes garbage;               // sent before each reply
  size_t splitBytes = 0;       // write replies in pieces of this many bytes ...
  unsigned splitGapMs = 0;     // ... this far apart
  bool noAnswer = false;       // the panels send nothing at all
};

// Bytes to send after a pause.
struct Chunk {
  unsigned delayMs = 0;
  Bytes bytes;
};

class PanelSimulator {
 public:
  PanelSimulator(int generation, const std::vector<int>& addresses);

  // Takes bytes from the line; returns the chunks to send back, in order.
  std::vector<Chunk> receive(const BYTE* bytes, size_t size);

  int generation() const { return generation_; }
  // Every frame received (lead and final 0x0D included), oldest first.
  std::vector<Bytes> frames() const;
  void clearFrames();
  // Waits until at least `count` frames were received; false on time-out.
  bool waitForFrames(size_t count, unsigned timeout_ms) const;

  // The state of the panel at an address (a copy) and a way to change it.
  PanelState panel(int address) const;
  void setPanel(int address, const PanelState& state);
  bool hasPanel(int address) const;
  Knobs knobs() const;
  void setKnobs(const Knobs& knobs);

 private:
  Bytes handleFrame(const Bytes& frame);
  Bytes answerQuery(int address, const PanelState& p, const std::string& code);
  void applySet(PanelState& p, const std::string& code, const std::vector<BYTE>& values,
                const Bytes& tail);

  const int generation_;
  mutable std::mutex lock_;
  mutable std::condition_variable framesChanged_;
  std::map<int, PanelState> panels_;
  Knobs knobs_;
  Bytes pending_;
  std::vector<Bytes> frames_;
};

// A PanelSimulator on a pseudo-terminal.
class PtyPanelLine {
 public:
  explicit PtyPanelLine(std::shared_ptr<PanelSimulator> sim);
  ~PtyPanelLine();  // stop()
  PtyPanelLine(const PtyPanelLine&) = delete;
  PtyPanelLine& operator=(const PtyPanelLine&) = delete;

  // Creates the terminal and starts answering; false when no terminal could be made.
  bool start();
  void stop();
  // The terminal's device (/dev/pts/N).
  const std::string& devicePath() const { return device_; }
  // A symlink to the device, removed by stop(); false when it cannot be made.
  bool link(const std::string& path);
  // Enters the port name into the port table, removed by stop(); Win32
  // error.  A name the table gives a serial line (plugged in or not) is not
  // taken over: ERROR_ALREADY_EXISTS.
  DWORD registerPort(const std::u16string& name);
  // Closes the terminal as if the device were unplugged.
  void vanish();

 private:
  void run();
  std::shared_ptr<PanelSimulator> sim_;
  int master_ = -1, slave_ = -1, wake_ = -1;
  std::string device_, link_;
  std::u16string registered_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, vanish_{false};
};

// An in-memory serial device wired to a PanelSimulator.  Reads follow the
// total and interval time-outs; replies become readable after their delays.
class MemoryLine final : public platform::SerialDevice {
 public:
  explicit MemoryLine(std::shared_ptr<PanelSimulator> sim);
  // Makes the device fail as if it were unplugged.
  void vanish();

  DWORD setState(const platform::DCB&) override { return failed_ ? ERROR_GEN_FAILURE : 0; }
  DWORD getTimeouts(platform::COMMTIMEOUTS& t) override;
  DWORD setTimeouts(const platform::COMMTIMEOUTS& t) override;
  DWORD purge(DWORD flags) override;
  DWORD read(void* buf, DWORD size, DWORD& got) override;
  DWORD write(const void* buf, DWORD size, DWORD& written) override;
  DWORD bytesQueued(DWORD& count) override;
  DWORD waitReadable(DWORD timeout_ms) override;
  void cancel() override;
  void resetCancel() override;
  bool failed() const override { return failed_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Timed {
    Clock::time_point due;
    Bytes bytes;
  };
  size_t dueBytes(Clock::time_point now) const;
  Clock::time_point nextDue() const;

  std::shared_ptr<PanelSimulator> sim_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Timed> inbox_;
  platform::COMMTIMEOUTS timeouts_;
  bool cancelled_ = false;
  std::atomic<bool> failed_{false};
};

}  // namespace panelsim
