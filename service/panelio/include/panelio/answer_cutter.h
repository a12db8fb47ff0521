#pragma once
// Cuts the byte stream of a generation-3 port into answers.
//
// Bytes collect in a 512-byte buffer.  Repeatedly, from the start of the
// buffer: the bytes before the first '6' form an answer when their last byte
// is at most 0x0D (the 0x0A 0x0D lead of an echo); then the bytes up to and
// including the first 0x0D or 0x0A form an answer under the same rule.  Bytes
// that form no answer yet wait for more.  When the buffer is full and nothing
// can be cut, its oldest bytes are dropped up to the next '6', so a stream of
// noise never blocks the answers after it.
#include <vector>

#include "panelio/port.h"

namespace panelio {

class AnswerCutter {
 public:
  // Appends the bytes and returns the answers now complete, in order.
  std::vector<PanelFrame> feed(const BYTE* bytes, size_t size);
  // Bytes waiting for the rest of their answer.
  size_t pending() const { return buffer_.length; }
  void reset() { buffer_.clear(); }

 private:
  void cut(std::vector<PanelFrame>& answers);
  void drop(size_t count);
  PanelFrame buffer_;
};

}  // namespace panelio
