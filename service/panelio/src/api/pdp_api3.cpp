// Generation 3: its table, lead, multi-screen order and firmware digits, and
// the send path over the tagged command queue of the I/O thread's port.
#include <new>

#include "panelio/pdp_api.h"
#include "platform/winerror.h"
#include "vcore/guid_text.h"

namespace panelio {

namespace {

// The value's hexadecimal digits read as a decimal number, as the panel
// reports its version (0x0123 is 123); reading stops at the first digit
// above 9.
WORD HexDigitsAsDecimal(WORD v) {
  int shift = 12;
  while (shift > 0 && (v >> shift) == 0) shift -= 4;
  WORD result = 0;
  for (; shift >= 0; shift -= 4) {
    int digit = (v >> shift) & 15;
    if (digit > 9) break;
    result = static_cast<WORD>(result * 10 + digit);
  }
  return result;
}

}  // namespace

VXPdpApi3::VXPdpApi3(const PortOptions& options, LONG creatorNumber, DWORD delayBetweenCommands, LONG configId,
                     std::unique_ptr<Port3Link> link)
    : VXPdpApi(options, creatorNumber, configId), delay_(delayBetweenCommands), link_(std::move(link)) {
  table_.FillPanelCommandCodes3();
}

VXPdpApi3::~VXPdpApi3() = default;

LONG VXPdpApi3::sendFrame(PanelFrame& frame, LONG mode) {
  if (delay_) clock_.Sleep(delay_);
  CString tag;
  if (FAILED(vcGetGuid(tag))) return 1;
  std::shared_ptr<PortCommand> cmd;
  try {
    cmd = std::make_shared<PortCommand>(frame, mode, tag);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // Without a port nothing is queued and the wait runs out.
  std::optional<DWORD> queued = link_->enqueue(cmd);
  if (!link_->await(*cmd, Port3WaitMs(queued.value_or(0), responseWaitingTimeout_), clock_)) {
    link_->removeByTag(tag);
    return 1;
  }
  frame = cmd->frame();
  return cmd->result();
}

LONG VXPdpApi3::applyPortSettings(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) {
  VXPdpApi::applyPortSettings(responseWaiting, readingInterval, readingTotal);
  link_->applyTimeouts(responseWaiting, readingInterval, readingTotal);
  return 0;
}

void VXPdpApi3::appendLead(PanelFrame& f) const {
  appendByte(f, 0x0A);
  appendByte(f, 0x0D);
}

LONG VXPdpApi3::parseFirmware(PanelFirmware& out, const PanelFrame& answer) const {
  BYTE p[4];
  if (!readPairs(answer, kDataOffset, 4, p)) return 1;
  out = {0, 0, HexDigitsAsDecimal(static_cast<WORD>(p[0] * 256 + p[1])), static_cast<BYTE>(HexDigitsAsDecimal(p[2])),
         static_cast<BYTE>(HexDigitsAsDecimal(p[3]))};
  return 0;
}

LONG VXPdpApi3::queryStatusLength(BYTE index, DWORD& length) {
  PanelFrame frame;
  buildCodeFrame(index, frame, code::kStatusBlockQuery);
  LONG r = sendFrame(frame, modeOf(PanelOp::QueryStatusBlock));
  length = r == 0 ? frame.length : 0;
  return r;
}

}  // namespace panelio
