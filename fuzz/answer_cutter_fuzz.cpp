// The generation-3 answer cutter, fed the payload in pieces whose sizes the
// selector byte chooses.  Every answer is 1 to 512 bytes ending at or below
// 0x0D, and no more than 512 bytes ever wait.
#include <algorithm>
#include <cstdint>

#include "fuzz_support.h"
#include "panelio/answer_cutter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  const size_t piece = size_t(in.selector) * 3 + 1;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(in.payload.data());
  size_t left = in.payload.size();
  size_t fed = 0, answered = 0;
  panelio::AnswerCutter cutter;
  while (left > 0) {
    const size_t n = std::min(piece, left);
    for (const panelio::PanelFrame& answer : cutter.feed(bytes, n)) {
      FUZZ_CHECK(answer.length >= 1 && answer.length <= panelio::PanelFrame::kCapacity);
      FUZZ_CHECK(answer.data[answer.length - 1] <= 0x0D);
      answered += answer.length;
    }
    FUZZ_CHECK(cutter.pending() <= panelio::PanelFrame::kCapacity);
    bytes += n;
    left -= n;
    fed += n;
    // Nothing comes out that did not go in.
    FUZZ_CHECK(answered + cutter.pending() <= fed);
  }
  return 0;
}
