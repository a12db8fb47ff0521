// The archive encoding over a memory file.
#include "wexa/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

// Stores integers and strings as little-endian bytes in a growing memory buffer and reads them
// back. The memory file moves one shared position for reads and writes and reports a short count
// at its end; the archive turns that into an exception. Strings carry a length prefix of variable
// size, which the two CString operators must treat alike.
size_t CWEXAMemFile::Read(void* buffer, size_t count) {
  const size_t n = pos_ < data_.size() ? std::min(count, data_.size() - pos_) : 0;
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

void CWEXAMemFile::Write(const void* buffer, size_t count) {
  if (pos_ + count > data_.size()) {
    // Grow in steps of the growth size, as a memory file does.
    const size_t need = pos_ + count;
    // Rounds the capacity up to a multiple of grow_, which must not be zero: a need of 1030 with
    // steps of 1024 reserves 2048. The length itself still grows to exactly need.
    if (need > data_.capacity()) data_.reserve((need + grow_ - 1) / grow_ * grow_);
    data_.resize(need);
  }
  if (count) std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
}

// The bytes that were available are consumed even when this throws.
void CWEXAArchive::Read(void* data, size_t count) {
  if (file_->Read(data, count) != count) throw CWEXAArchiveException(CWEXAArchiveException::endOfFile, "archive: end of file");
}

CWEXAArchive& CWEXAArchive::operator<<(BYTE v) {
  Write(&v, 1);
  return *this;
}
CWEXAArchive& CWEXAArchive::operator<<(WORD v) {
  const BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
  Write(b, 2);
  return *this;
}
CWEXAArchive& CWEXAArchive::operator<<(DWORD v) {
  const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  Write(b, 4);
  return *this;
}

CWEXAArchive& CWEXAArchive::operator<<(const CString& s) {
  const DWORD n = DWORD(s.GetLength());
  *this << BYTE(0xFF) << WORD(0xFFFE);
  // 0xFF and 0xFFFE are markers, so lengths from those values on move to the next wider form.
  // "abc" is written as FF FE FF 03 and then three 16-bit characters; a length of 300 is written
  // as FF 2C 01 after the marker.
  if (n < 0xFF) {
    *this << BYTE(n);
  } else if (n < 0xFFFE) {
    *this << BYTE(0xFF) << WORD(n);
  } else {
    *this << BYTE(0xFF) << WORD(0xFFFF) << n;
  }
  for (char16_t c : s.str()) *this << WORD(c);
  return *this;
}

CWEXAArchive& CWEXAArchive::operator>>(BYTE& v) {
  Read(&v, 1);
  return *this;
}
CWEXAArchive& CWEXAArchive::operator>>(WORD& v) {
  BYTE b[2];
  Read(b, 2);
  v = WORD(b[0] | (b[1] << 8));
  return *this;
}
CWEXAArchive& CWEXAArchive::operator>>(DWORD& v) {
  BYTE b[4];
  Read(b, 4);
  v = DWORD(b[0]) | (DWORD(b[1]) << 8) | (DWORD(b[2]) << 16) | (DWORD(b[3]) << 24);
  return *this;
}
CWEXAArchive& CWEXAArchive::operator>>(LONG& v) {
  DWORD d;
  *this >> d;
  // Keeps the bit pattern, so FF FF FF FF reads as -1.
  v = LONG(d);
  return *this;
}
CWEXAArchive& CWEXAArchive::operator>>(SHORT& v) {
  WORD w;
  *this >> w;
  v = SHORT(w);
  return *this;
}
CWEXAArchive& CWEXAArchive::operator>>(signed char& v) {
  BYTE b;
  *this >> b;
  v = static_cast<signed char>(b);
  return *this;
}

CWEXAArchive& CWEXAArchive::operator>>(CString& s) {
  // Length prefix; 0xFF 0xFFFE first announces UTF-16 characters.
  bool wide = false;
  DWORD n = 0;
  BYTE b;
  *this >> b;
  if (b < 0xFF) {
    n = b;
  } else {
    WORD w;
    *this >> w;
    if (w == 0xFFFE) {
      wide = true;
      *this >> b;
      if (b < 0xFF) {
        n = b;
      } else {
        *this >> w;
        if (w < 0xFFFE) {
          n = w;
        } else if (w == 0xFFFF) {
          *this >> n;
        } else {
          // The wide marker may appear once; a second one where the length belongs is rejected.
          throw CWEXAArchiveException(CWEXAArchiveException::badIndex, "archive: bad string length");
        }
      }
    } else if (w < 0xFFFE) {
      n = w;
    } else {
      *this >> n;  // 0xFFFF: a 32-bit length of 8-bit characters
    }
  }
  const size_t bytes = size_t(n) * (wide ? 2 : 1);
  // The comparison comes first because an unsigned subtraction would wrap if the position lay past
  // the end.
  const size_t left = file_->GetLength() > file_->GetPosition() ? file_->GetLength() - file_->GetPosition() : 0;
  // Checked before allocating, so a damaged length cannot request a huge buffer. s is assigned
  // last and keeps its value on a throw.
  if (bytes > left) throw CWEXAArchiveException(CWEXAArchiveException::endOfFile, "archive: string cut short");
  std::string raw(bytes, '\0');
  Read(raw.data(), bytes);
  if (wide) {
    std::u16string text(n, u'\0');
    for (DWORD i = 0; i < n; ++i) text[i] = char16_t(BYTE(raw[2 * i]) | (BYTE(raw[2 * i + 1]) << 8));
    s = CString(std::move(text));
  } else {
    s = CString(platform::ansi_to_utf16(raw));
  }
  return *this;
}
