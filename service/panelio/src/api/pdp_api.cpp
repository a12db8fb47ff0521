// Frames, answers and the operations every panel generation shares.
#include "panelio/pdp_api.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace panelio {

namespace {

// Send modes per operation: generation 1/2, generation 3.
struct ModePair {
  LONG gen12;
  LONG gen3;
};
// SendMode indexes this by the value of PanelOp, so the rows must stay in the order of the enum.
// On the generation-1/2 port only the three queries (4, 3, 2) read an answer; modes 1 and 7 just
// write.
constexpr ModePair kModes[] = {
    {1, 7},  // Power
    {1, 1},  // Reset
    {1, 7},  // AutoTracking
    {7, 7},  // TestPattern
    {1, 1},  // Mode
    {1, 1},  // FactoryMode
    {1, 7},  // MultiScale
    {1, 7},  // PictureValue
    {1, 1},  // TrackingValue
    {4, 4},  // QueryTracking
    {3, 3},  // QueryStatusBlock
    {2, 2},  // QueryFirmware
};
// Catches a missing or extra row, but not two rows that changed places.
static_assert(std::size(kModes) == static_cast<std::size_t>(PanelOp::QueryFirmware) + 1);

// Waits longer than a DWORD can count are cut to the longest bounded wait.
DWORD ClampWait(std::uint64_t ms) {
  // INFINITE itself is left out because it would turn a long wait into an endless one.
  constexpr std::uint64_t kLongest = INFINITE - 1;
  return static_cast<DWORD>(std::min(ms, kLongest));
}

constexpr BYTE kHeader[] = {'6', ';', '4', '='};
constexpr BYTE kEnd = 0x0D;

}  // namespace

LONG SendMode(PanelOp op, bool generation3) {
  const ModePair& m = kModes[static_cast<int>(op)];
  return generation3 ? m.gen3 : m.gen12;
}

// The count is taken after the push, and one more time-out is added, so a command that the port
// thread has already taken (count 0) still gets a full one. With 2 queued and 1000 ms the wait is
// 3000 ms. The sum is done in 64 bits so that it can't wrap before the clamp.
DWORD QueueWaitMs(DWORD queuedAfterPush, DWORD responseTimeoutMs) {
  return ClampWait((std::uint64_t{queuedAfterPush} + 1) * responseTimeoutMs);
}

// Each command ahead counts for two time-outs, on top of a fixed 6000 ms: 3 ahead at 1000 ms give
// 12000 ms. An empty queue, or no port at all, gives the 6000 ms alone.
DWORD Port3WaitMs(DWORD queuedBefore, DWORD responseTimeoutMs) {
  return ClampWait(std::uint64_t{responseTimeoutMs} * queuedBefore * 2 + 6000);
}


VXPdpApi::VXPdpApi(const PortOptions& options, LONG creatorNumber, LONG configId)
    : creatorNumber_(creatorNumber),
      portName_(options.portName),
      responseWaitingTimeout_(options.responseTimeout),
      readingIntervalTimeout_(options.readingInterval),
      readingTotalTimeout_(options.readingTotal),
      configId_(configId),
      clock_(options.timeSource()) {}

VXPdpApi::~VXPdpApi() = default;

// Only stores the values; the derived classes call this first and then pass them on to their link.
// Senders read the response time-out when they start to wait, so a wait already running keeps its
// old length.
LONG VXPdpApi::applyPortSettings(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) {
  responseWaitingTimeout_ = responseWaiting;
  readingIntervalTimeout_ = readingInterval;
  readingTotalTimeout_ = readingTotal;
  return 0;
}

namespace {
// Per thread, so a scope opened on one thread doesn't make the sends of another cancellable.
thread_local bool t_cancellableSends = false;
}  // namespace

// Remembers the previous state so that the end of a nested scope doesn't switch off the one around
// it.
CancellableSends::CancellableSends() : outer_(t_cancellableSends) { t_cancellableSends = true; }
CancellableSends::~CancellableSends() { t_cancellableSends = outer_; }
bool CancellableSends::active() { return t_cancellableSends; }

// Sends outside a CancellableSends scope carry on even after cancelWaits().
bool VXPdpApi::cancelled() const { return cancelled_ && CancellableSends::active(); }

// Setting the flag and copying the list under one lock leaves no gap: a cancellable command is
// either in the copy and gets abandoned, or finds the flag set in InFlight and is refused.
void VXPdpApi::cancelWaits() {
  std::vector<std::shared_ptr<PortCommand>> waiting;
  {
    std::lock_guard<std::mutex> l(inFlightLock_);
    cancelled_ = true;
    waiting = inFlight_;
  }
  // Done without the lock, because a sender that wakes up needs it to take its command off the
  // list. The copied pointers keep the commands alive meanwhile.
  for (auto& cmd : waiting) cmd->abandon();
}

VXPdpApi::InFlight::InFlight(VXPdpApi& api, const std::shared_ptr<PortCommand>& cmd)
    : api_(api), cmd_(cmd), listed_(CancellableSends::active()) {
  if (!listed_) {
    admitted_ = true;
    return;
  }
  std::lock_guard<std::mutex> l(api_.inFlightLock_);
  // Checked again under the lock, since cancelWaits() may have run after the sender's own first
  // test.
  admitted_ = !api_.cancelled_;
  listed_ = admitted_;
  if (listed_) api_.inFlight_.push_back(cmd_);
}

VXPdpApi::InFlight::~InFlight() {
  if (!listed_) return;
  std::lock_guard<std::mutex> l(api_.inFlightLock_);
  auto& list = api_.inFlight_;
  // The command is surely found, as listed_ is true only after the push and nothing else removes
  // entries; erasing end() would be undefined.
  list.erase(std::find(list.begin(), list.end(), cmd_));
}

// --- digits ---------------------------------------------------------------

WORD VXPdpApi::encodeByte(BYTE v) {
  // Each half byte is added to '0', so 10 to 15 become ':' to '?' and not letters: 0x3A gives
  // "3:", packed as 0x333A with the first character in the high byte.
  return static_cast<WORD>(((u'0' + (v >> 4)) << 8) | ('0' + (v & 15)));
}

LONG VXPdpApi::decodePair(BYTE high, BYTE low) {
  // Reverses encodeByte: '3' and ':' give 3 * 16 + 10 = 58. The characters aren't checked to be
  // digits.
  return static_cast<BYTE>(high - '0') * 16 + static_cast<BYTE>(low - '0');
}

// --- building -------------------------------------------------------------

void VXPdpApi::appendByte(PanelFrame& f, BYTE b) {
  // A full frame drops further bytes silently, so the length never passes kCapacity.
  if (f.length < PanelFrame::kCapacity) f.data[f.length++] = b;
}

void VXPdpApi::appendDigits(PanelFrame& f, BYTE v) {
  WORD d = encodeByte(v);
  appendByte(f, HIBYTE(d));
  appendByte(f, LOBYTE(d));
}

void VXPdpApi::appendCode(PanelFrame& f, DWORD code) {
  // Sends all four bytes, zeros included. A two-character sub-code would go out with two leading
  // zero bytes, hence appendSubCode.
  for (int shift = 24; shift >= 0; shift -= 8) appendByte(f, static_cast<BYTE>(code >> shift));
}

void VXPdpApi::appendSubCode(PanelFrame& f, LONG codeIndex) const {
  DWORD sub = table_.codeAt(codeIndex);
  appendByte(f, HIBYTE(sub));
  appendByte(f, LOBYTE(sub));
}

void VXPdpApi::appendEnd(PanelFrame& f) { appendByte(f, kEnd); }

void VXPdpApi::appendCommand(PanelFrame& f, BYTE index, LONG codeIndex) const {
  // Index 1 with code "5261" gives "6;4=" "01" "5261".
  for (BYTE b : kHeader) appendByte(f, b);
  appendDigits(f, index);
  appendCode(f, table_.codeAt(codeIndex));
}

// VXPdpApi3 has its own lead, 0x0A 0x0D. Builders append to what the frame already holds, so the
// lead must come before the command.
void VXPdpApi::appendLead(PanelFrame& f) const { appendByte(f, 0x0D); }

LONG VXPdpApi::buildPowerFrame(BYTE index, PanelFrame& f, LONG codeIndex) const {
  appendLead(f);
  return buildCodeFrame(index, f, codeIndex);
}

LONG VXPdpApi::buildResetFrame(BYTE index, PanelFrame& f) const {
  return buildCodeFrame(index, f, code::kReset);
}

LONG VXPdpApi::buildAutoTrackingFrame(BYTE index, PanelFrame& f) const {
  appendLead(f);
  return buildCodeFrame(index, f, code::kAutoTracking);
}

LONG VXPdpApi::buildCodeFrame(BYTE index, PanelFrame& f, LONG codeIndex) const {
  appendCommand(f, index, codeIndex);
  appendEnd(f);
  return 0;
}

// After the lead, generation 1/2 sends the block's three bytes, then the
// source sub-code; generation 3 the sub-code first.
LONG VXPdpApi::buildMultiScaleFrame(BYTE index, PanelFrame& f, BYTE a, BYTE b, BYTE c, LONG source) const {
  appendLead(f);
  appendCommand(f, index, code::kMultiScale);
  // With bytes 1, 2, 3 and sub-code "69", generation 3 sends "69010203" and the others "01020369".
  if (generation3()) appendSubCode(f, source);
  appendDigits(f, a);
  appendDigits(f, b);
  appendDigits(f, c);
  if (!generation3()) appendSubCode(f, source);
  appendEnd(f);
  return 0;
}

LONG VXPdpApi::buildValueFrame(BYTE index, PanelFrame& f, LONG codeIndex, BYTE value) const {
  appendCommand(f, index, codeIndex);
  appendDigits(f, value);
  appendEnd(f);
  return 0;
}

LONG VXPdpApi::buildTrackingValueFrame(BYTE index, PanelFrame& f, LONG codeIndex, LONG value) const {
  // Shifts the signed value into a byte: -127 becomes 0, 0 becomes 127 and 127 becomes 254. -128
  // wraps to 255, which parseTracking turns back into -128.
  return buildValueFrame(index, f, codeIndex, static_cast<BYTE>((value + 127) & 0xFF));
}

// --- parsing --------------------------------------------------------------

bool VXPdpApi::readPairs(const PanelFrame& answer, int offset, int n, BYTE* out, bool fromStart) {
  const int size = std::min<int>(answer.length, PanelFrame::kCapacity);
  int start = offset;
  if (!fromStart) {
    // Offsets count from the first '6', so a lead of any length is skipped. Without a '6' the
    // start lands at or past the end and the length test fails.
    const BYTE* six = std::find(answer.data, answer.data + size, BYTE('6'));
    start += static_cast<int>(six - answer.data);
  }
  // Tested before anything is written, so a short answer leaves out untouched. Offset 11 with one
  // pair needs 13 bytes.
  if (start + 2 * n > size) return false;
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<BYTE>(decodePair(answer.data[start + 2 * i], answer.data[start + 2 * i + 1]));
  return true;
}

LONG VXPdpApi::parseFirmware(PanelFirmware& out, const PanelFrame& answer) const {
  BYTE p[6];
  if (!readPairs(answer, kDataOffset, 6, p)) return 1;
  // The third and fourth bytes form one number, high byte first: 0x01 and 0x23 give 0x0123.
  // Generation 3 replaces this parser with one that reads four pairs.
  out = {p[0], p[1], static_cast<WORD>(p[2] * 256 + p[3]), p[4], p[5]};
  return 0;
}

LONG VXPdpApi::parseTracking(signed char out[kTrackingValues], const PanelFrame& answer) const {
  BYTE p[kTrackingValues];
  if (!readPairs(answer, kDataOffset, kTrackingValues, p)) return 1;
  // Going through BYTE first makes the difference wrap modulo 256 before it is taken as signed.
  for (int i = 0; i < kTrackingValues; ++i) out[i] = static_cast<signed char>(static_cast<BYTE>(p[i] - 127));
  return 0;
}

LONG VXPdpApi::parseStatusBlock(BYTE out[kStatusBlockBytes], const PanelFrame& answer) const {
  BYTE p[kStatusBlockBytes];
  if (!readPairs(answer, kDataOffset, kStatusBlockBytes, p)) return 1;
  std::copy(p, p + kStatusBlockBytes, out);
  return 0;
}

// --- operations -----------------------------------------------------------

LONG VXPdpApi::cmdPower(BYTE index, bool on) {
  return command(modeOf(PanelOp::Power), [&](PanelFrame& f) {
    buildPowerFrame(index, f, on ? code::kPowerOn : code::kPowerOff);
  });
}

LONG VXPdpApi::cmdReset(BYTE index) {
  return command(modeOf(PanelOp::Reset), [&](PanelFrame& f) { buildResetFrame(index, f); });
}

LONG VXPdpApi::cmdAutoTracking(BYTE index) {
  return command(modeOf(PanelOp::AutoTracking), [&](PanelFrame& f) { buildAutoTrackingFrame(index, f); });
}

LONG VXPdpApi::cmdTestPattern(BYTE index, LONG pattern) {
  return command(modeOf(PanelOp::TestPattern), [&](PanelFrame& f) {
    // Only generation 3 puts a lead before a test pattern, whereas power and auto-tracking have
    // one in every generation.
    if (generation3()) appendLead(f);
    buildCodeFrame(index, f, pattern);
  });
}

LONG VXPdpApi::cmdMode(BYTE index, LONG mode) {
  return command(modeOf(PanelOp::Mode), [&](PanelFrame& f) { buildCodeFrame(index, f, mode); });
}

// Despite its name, value is an index into the code table, and no data digits follow the code.
LONG VXPdpApi::cmdFactoryMode(BYTE index, LONG value) {
  return command(modeOf(PanelOp::FactoryMode), [&](PanelFrame& f) { buildCodeFrame(index, f, value); });
}

LONG VXPdpApi::cmdMultiScale(BYTE index, BYTE a, BYTE b, BYTE c, LONG source) {
  return command(modeOf(PanelOp::MultiScale),
                 [&](PanelFrame& f) { buildMultiScaleFrame(index, f, a, b, c, source); });
}

LONG VXPdpApi::cmdPictureValue(BYTE index, LONG codeIndex, BYTE value) {
  return command(modeOf(PanelOp::PictureValue),
                 [&](PanelFrame& f) { buildValueFrame(index, f, codeIndex, value); });
}

LONG VXPdpApi::cmdTrackingValue(BYTE index, LONG codeIndex, LONG value) {
  return command(modeOf(PanelOp::TrackingValue),
                 [&](PanelFrame& f) { buildTrackingValueFrame(index, f, codeIndex, value); });
}

LONG VXPdpApi::queryTracking(BYTE index, signed char out[kTrackingValues]) {
  return query(
      modeOf(PanelOp::QueryTracking),
      [&](PanelFrame& f) { buildCodeFrame(index, f, code::kTrackingQuery); },
      [&](const PanelFrame& a) { return parseTracking(out, a); });
}

LONG VXPdpApi::queryStatusBlock(BYTE index, BYTE out[kStatusBlockBytes]) {
  return query(
      modeOf(PanelOp::QueryStatusBlock),
      [&](PanelFrame& f) { buildCodeFrame(index, f, code::kStatusBlockQuery); },
      [&](const PanelFrame& a) { return parseStatusBlock(out, a); });
}

LONG VXPdpApi::queryFirmware(BYTE index, PanelFirmware& out) {
  return query(
      modeOf(PanelOp::QueryFirmware),
      [&](PanelFrame& f) { buildCodeFrame(index, f, code::kFirmwareQuery); },
      [&](const PanelFrame& a) { return parseFirmware(out, a); });
}

}  // namespace panelio
