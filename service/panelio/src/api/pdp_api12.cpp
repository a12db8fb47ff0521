// Generations 1 and 2: the send path over the queue manager of the port
// thread, and the generation-2 status, serial-number and window-size commands.
#include <new>

#include "panelio/pdp_api.h"

namespace panelio {

namespace {

constexpr DWORD kReadyWaitMs = 2000;

// Generation-2 answers carry their data at fixed places: the first pair at
// bytes 11 and 12 (after one leading 0x0D).
constexpr int kFixedDataStart = 11;

// Generation-2 send modes; all but the serial-number write read an answer.
constexpr LONG kPanelStatusMode = 5;
constexpr LONG kSerialNumberWriteMode = 1;
constexpr LONG kSerialNumberQueryMode = 6;
constexpr LONG kWindowSizeQueryMode = 5;

}  // namespace

VXPdpApi1::VXPdpApi1(const PortOptions& options, LONG creatorNumber, LONG configId,
                     std::unique_ptr<QueuePortLink> link)
    : VXPdpApi(options, creatorNumber, configId), link_(std::move(link)) {}

VXPdpApi1::~VXPdpApi1() = default;

LONG VXPdpApi1::sendFrame(PanelFrame& frame, LONG mode) {
  if (cancelled()) return 1;
  if (!link_->waitReady(kReadyWaitMs)) {
    link_->countNotReady();
    return 1;
  }
  std::shared_ptr<PortCommand> cmd;
  try {
    cmd = std::make_shared<PortCommand>(frame, mode);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  InFlight inFlight(*this, cmd);
  if (!inFlight.admitted()) return 1;
  std::optional<DWORD> queued = link_->push(cmd);
  if (!queued) {  // the port closed since the ready check
    link_->countNotReady();
    return 1;
  }
  if (link_->await(*cmd, QueueWaitMs(*queued, responseWaitingTimeout_), clock_)) {
    frame = cmd->frame();
    return 0;
  }
  // Gave up: withdraw the command so the port does not send it late.  Should
  // the port thread hold it already, it completes into the shared command,
  // which nobody reads any more.
  if (cancelled()) {
    link_->withdraw(cmd);  // the port is closing: no time-out to count
  } else if (link_->waitReady(kReadyWaitMs)) {
    link_->withdraw(cmd);
    link_->countTimeout();
  }
  return 1;
}

LONG VXPdpApi1::applyPortSettings(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) {
  VXPdpApi::applyPortSettings(responseWaiting, readingInterval, readingTotal);
  link_->applyTimeouts(responseWaiting, readingInterval, readingTotal);
  return 0;
}

LONG VXPdpApi2::queryPanelStatus(BYTE index, BYTE out[kPanelStatusBytes]) {
  return query(
      kPanelStatusMode, [&](PanelFrame& f) { buildCodeFrame(index, f, code::kPanelStatusQuery); },
      [&](const PanelFrame& a) { return readPairs(a, kFixedDataStart, kPanelStatusBytes, out, true) ? 0 : 1; });
}

LONG VXPdpApi2::writeSerialNumber(BYTE index, const BYTE serial[kSerialNumberBytes]) {
  return command(kSerialNumberWriteMode, [&](PanelFrame& f) {
    appendCommand(f, index, code::kSerialNumberWrite);
    for (int i = 0; i < kSerialNumberBytes; ++i) appendDigits(f, serial[i]);
    appendEnd(f);
  });
}

LONG VXPdpApi2::querySerialNumber(BYTE index, BYTE out[kSerialNumberBytes]) {
  return query(
      kSerialNumberQueryMode, [&](PanelFrame& f) { buildCodeFrame(index, f, code::kSerialNumberQuery); },
      [&](const PanelFrame& a) { return readPairs(a, kFixedDataStart, kSerialNumberBytes, out, true) ? 0 : 1; });
}

LONG VXPdpApi2::queryWindowSize(BYTE index, BYTE& out) {
  return query(
      kWindowSizeQueryMode, [&](PanelFrame& f) { buildCodeFrame(index, f, code::kWindowSizeQuery); },
      [&](const PanelFrame& a) { return readPairs(a, kFixedDataStart, 1, &out, true) ? 0 : 1; });
}

}  // namespace panelio
