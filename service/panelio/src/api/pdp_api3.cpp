// Generation 3: its table, lead, multi-screen order and firmware digits, and
// the send path over the tagged command queue of the I/O thread's port.
#include <cstdint>
#include <exception>
#include <random>

#include "panelio/pdp_api.h"
#include "platform/winerror.h"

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

// A new random GUID as "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", the tag of
// one command.  The bits come from a generator each thread seeds once from
// the system's random source: a command costs no system call for its tag.
CString NewCommandTag() {
  thread_local std::mt19937_64 bits = [] {
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source(), source(), source(), source(), source()};
    return std::mt19937_64(seed);
  }();
  BYTE id[16];
  for (int half = 0; half < 2; ++half) {
    const std::uint64_t v = bits();
    for (int i = 0; i < 8; ++i) id[half * 8 + i] = static_cast<BYTE>(v >> (8 * i));
  }
  id[6] = static_cast<BYTE>((id[6] & 0x0F) | 0x40);  // version 4
  id[8] = static_cast<BYTE>((id[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  char16_t text[39];
  int n = 0;
  text[n++] = u'{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = u'-';
    text[n++] = kHex[id[i] >> 4];
    text[n++] = kHex[id[i] & 15];
  }
  text[n++] = u'}';
  text[n] = 0;
  return CString(text);
}

}  // namespace

VXPdpApi3::VXPdpApi3(const PortOptions& options, LONG creatorNumber, DWORD delayBetweenCommands, LONG configId,
                     std::unique_ptr<Port3Link> link)
    : VXPdpApi(options, creatorNumber, configId), delay_(delayBetweenCommands), link_(std::move(link)) {
  table_.FillPanelCommandCodes3();
}

VXPdpApi3::~VXPdpApi3() = default;

LONG VXPdpApi3::sendFrame(PanelFrame& frame, LONG mode) {
  if (cancelled()) return 1;
  // A failed port answers as a port that never answers would, without the wait.
  if (link_->failed()) return 1;
  if (delay_) clock_.Sleep(delay_);
  std::shared_ptr<PortCommand> cmd;
  CString tag;
  try {
    tag = NewCommandTag();
    cmd = std::make_shared<PortCommand>(frame, mode, tag);
  } catch (const std::exception&) {  // no memory, or no random source to seed from
    return 1;
  }
  InFlight inFlight(*this, cmd);
  if (!inFlight.admitted()) return 1;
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
