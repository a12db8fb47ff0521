// Cutting the byte stream of a generation-3 port into answers.
#include "panelio/answer_cutter.h"

#include <algorithm>
#include <cstring>

namespace panelio {

namespace {

// An answer is 1 to 512 bytes whose last byte is at most 0x0D.
bool isAnswer(const BYTE* bytes, size_t size) {
  return size >= 1 && size <= PanelFrame::kCapacity && bytes[size - 1] <= 0x0D;
}

}  // namespace

std::vector<PanelFrame> AnswerCutter::feed(const BYTE* bytes, size_t size) {
  std::vector<PanelFrame> answers;
  while (size > 0) {
    if (buffer_.length == PanelFrame::kCapacity) {
      // Full and nothing to cut: drop the oldest bytes up to the next '6'.
      const BYTE* six = std::find(buffer_.data + 1, buffer_.data + buffer_.length, BYTE('6'));
      drop(static_cast<size_t>(six - buffer_.data));
    }
    size_t take = std::min<size_t>(size, PanelFrame::kCapacity - buffer_.length);
    std::memcpy(buffer_.data + buffer_.length, bytes, take);
    buffer_.length = static_cast<WORD>(buffer_.length + take);
    bytes += take;
    size -= take;
    cut(answers);
  }
  return answers;
}

void AnswerCutter::cut(std::vector<PanelFrame>& answers) {
  auto emit = [&](size_t n) {
    PanelFrame answer;
    answer.assign(buffer_.data, n);
    answers.push_back(answer);
    drop(n);
  };
  for (bool progress = true; progress && buffer_.length > 0;) {
    progress = false;
    const BYTE* begin = buffer_.data;
    const BYTE* end = begin + buffer_.length;
    // The lead before a '6' (all bytes when there is none).
    size_t lead = static_cast<size_t>(std::find(begin, end, BYTE('6')) - begin);
    if (isAnswer(begin, lead)) {
      emit(lead);
      progress = true;
    }
    begin = buffer_.data;
    end = begin + buffer_.length;
    // Up to and including the first line end (all bytes when there is none).
    const BYTE* eol = std::find_if(begin, end, [](BYTE b) { return b == 0x0D || b == 0x0A; });
    size_t line = static_cast<size_t>(eol - begin) + (eol != end ? 1 : 0);
    if (isAnswer(begin, line)) {
      emit(line);
      progress = true;
    }
  }
}

void AnswerCutter::drop(size_t count) {
  if (count >= buffer_.length) {
    buffer_.clear();
    return;
  }
  std::memmove(buffer_.data, buffer_.data + count, buffer_.length - count);
  buffer_.length = static_cast<WORD>(buffer_.length - count);
  std::memset(buffer_.data + buffer_.length, 0, PanelFrame::kCapacity - buffer_.length);
}

}  // namespace panelio
