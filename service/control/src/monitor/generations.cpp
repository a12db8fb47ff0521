// How each panel generation is polled and how its real port API is made; the
// anti-burn walk; the generation-3 delay setting.
#include <algorithm>
#include <cstring>

#include "control/control_settings.h"
#include "control/pdp_watch.h"

namespace control {

namespace {

constexpr LONG kWriteOnlyMode = 7;  // written without waiting for an answer
constexpr LONG kTransmitterOn = 99;
constexpr LONG kTransmitterOff = 100;
// An answer of 21 bytes or less counts as no answer in WatchGeneration3::poll().
constexpr DWORD kShortestStatusAnswer = 22;
constexpr BYTE kStatusUnanswered = 0x42;  // status bytes before the panel's answer

panelio::PortOptions OptionsOf(const ApiSpec& spec) {
  panelio::PortOptions o;
  o.portName = spec.portName;
  o.responseTimeout = spec.port.responseWaitingTimeout;
  o.readingInterval = spec.port.readingTimeout;
  o.readingTotal = spec.port.maximumReadingTimeout;
  o.onPortFailure = spec.onPortFailure;
  o.clock = spec.clock;
  return o;
}

}  // namespace

// Returns the result of sendFrame() unchanged; WatchGeneration3::poll() takes 0 as success.
LONG SendPlainCode(panelio::VXPdpApi& api, BYTE index, LONG codeIndex, LONG mode) {
  panelio::PanelFrame frame;
  api.buildCodeFrame(index, frame, codeIndex);
  return api.sendFrame(frame, mode);
}

// The firmware record starts zeroed, so a query that returns 0 but leaves the year at 0 still
// counts as failed.
PollOutcome WatchGeneration1::poll(Api& api, BYTE index) {
  panelio::PanelFirmware firmware{};
  return api.queryFirmware(index, firmware) == 0 && firmware.year != 0 ? PollOutcome::Answered : PollOutcome::Failed;
}

std::shared_ptr<WatchGeneration1::Api> WatchGeneration1::createApi(const ApiSpec& spec) {
  return std::make_shared<Api>(OptionsOf(spec), spec.creatorNumber, spec.configId);
}

// The query's return value is ignored and the first status byte alone decides. The buffer is
// prefilled with 0x42 because a zeroed one would make a silent panel look switched off; left
// untouched, it ends in Failed.
PollOutcome WatchGeneration2::poll(Api& api, BYTE index) {
  BYTE status[panelio::kPanelStatusBytes];
  std::memset(status, kStatusUnanswered, sizeof status);
  api.queryPanelStatus(index, status);
  if (status[0] == 1) return PollOutcome::Answered;
  if (status[0] == 0) return PollOutcome::ReportedOff;
  return PollOutcome::Failed;
}

std::shared_ptr<WatchGeneration2::Api> WatchGeneration2::createApi(const ApiSpec& spec) {
  return std::make_shared<Api>(OptionsOf(spec), spec.creatorNumber, spec.configId);
}

// The off code goes out even when the query brought nothing, so that the transmitter is not left
// on. Length starts at 0, so a query that doesn't set it fails the poll.
PollOutcome WatchGeneration3::poll(Api& api, BYTE index) {
  SendPlainCode(api, index, kTransmitterOn, kWriteOnlyMode);
  DWORD length = 0;
  api.queryStatusLength(index, length);
  LONG off = SendPlainCode(api, index, kTransmitterOff, kWriteOnlyMode);
  return off == 0 && length >= kShortestStatusAnswer ? PollOutcome::Answered : PollOutcome::Failed;
}

// The notify thread calls this once, before its first round, to put the group's panels in the
// transmitter-off state that poll() also ends with.
void WatchGeneration3::beforePolling(Api& api, const std::vector<BYTE>& indexes) {
  for (BYTE index : indexes) SendPlainCode(api, index, kTransmitterOff, kWriteOnlyMode);
}

std::shared_ptr<WatchGeneration3::Api> WatchGeneration3::createApi(const ApiSpec& spec) {
  return std::make_shared<Api>(OptionsOf(spec), spec.creatorNumber, spec.delayBetweenCommands, spec.configId);
}

// Walks the edge of a square, turning only at corners; elsewhere the last step is repeated. With
// limit 2, (-2,-2) sets step (1,0) and moves to (-1,-2); at (2,-2) the step becomes (0,1). A full
// round takes 16 steps.
void AntiBurnWalk::advance() {
  const LONG x = shiftX, y = shiftY, l = shiftLimit;
  if (x <= -l && y <= -l) stepX = 1, stepY = 0;
  if (x >= l && y <= -l) stepX = 0, stepY = 1;
  if (x >= l && y >= l) stepX = -1, stepY = 0;
  if (x <= -l && y >= l) stepX = 0, stepY = -1;
  shiftY += stepY;
  shiftX += stepX;
}

DWORD ReadDelayBetweenCommands(const CCLRegMan& store) {
  // The spelling of the key must stay, or values already stored under it are no longer found.
  DWORD delay = store.GetCUParameter(u"Configuration", u"Delay beetween commands", DWORD{50});
  // Writes the value back uncut, so the store can hold more than this function returns.
  store.SetCUParameter(u"Configuration", u"Delay beetween commands", delay);
  return std::min(delay, kMaxPortTimeoutMs);  // a pause nobody could wait out is cut
}

}  // namespace control
