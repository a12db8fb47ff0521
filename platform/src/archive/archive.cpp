// The archive encoding over a memory file.
#include "platform/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

// Keeps a growable byte buffer with one position shared by reading and writing, and streams typed
// values through it. Integers travel low byte first through PutLE and GetLE, and end in
// CArchive::Write or Read, which check the archive's direction; floating-point values travel as
// integer bit patterns. Strings are a length prefix followed by raw characters, with a marker
// ahead of the prefix for UTF-16. No type tags are stored, so values must be loaded in the order
// and with the widths they were stored.
CMemFile::CMemFile(const BYTE* bytes, size_t count, UINT nGrowBytes) : CMemFile(nGrowBytes) {
  if (count) data_.assign(bytes, bytes + count);
}

size_t CMemFile::Read(void* buffer, size_t count) {
  const size_t n = std::min(count, Remaining());
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

void CMemFile::Write(const void* buffer, size_t count) {
  if (pos_ + count > data_.size()) {
    // With grow_ 1024, capacity 1400 and need 1500, rounding gives 2048 but doubling gives 2800,
    // so 2800 is reserved.
    const size_t need = pos_ + count;
    // At least doubles, so a file written in small pieces is copied a
    // bounded number of times rather than once per growth step.
    if (need > data_.capacity())
      data_.reserve(std::max((need + grow_ - 1) / grow_ * grow_, 2 * data_.capacity()));
    // Only the size the data needs, so spare capacity never counts as file content.
    data_.resize(need);
  }
  if (count) std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
}

void CArchive::Write(const void* data, size_t count) {
  if (!IsStoring()) throw CArchiveException(CArchiveException::readOnly, "archive: storing into a loading archive");
  file_->Write(data, count);
}

void CArchive::Read(void* data, size_t count) {
  if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly, "archive: loading from a storing archive");
  // Checked before copying, because CMemFile::Read would just return fewer bytes; on failure the
  // position and the target stay unchanged.
  if (count > file_->Remaining()) throw CArchiveException(CArchiveException::endOfFile, "archive: end of file");
  file_->Read(data, count);
}

namespace {
// Little-endian bytes of an unsigned value of N bytes.
template <typename T>
void PutLE(CArchive& ar, T v) {
  BYTE b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = BYTE(v >> (8 * i));
  ar.Write(b, sizeof(T));
}
template <typename T>
T GetLE(CArchive& ar) {
  BYTE b[sizeof(T)];
  ar.Read(b, sizeof(T));
  T v = 0;
  // Widened to T before shifting: a BYTE promotes only to int, too narrow for the upper bytes of a
  // ULONGLONG.
  for (size_t i = 0; i < sizeof(T); ++i) v |= T(b[i]) << (8 * i);
  return v;
}
}  // namespace

CArchive& CArchive::operator<<(BYTE v) { return PutLE(*this, v), *this; }
CArchive& CArchive::operator<<(WORD v) { return PutLE(*this, v), *this; }
CArchive& CArchive::operator<<(DWORD v) { return PutLE(*this, v), *this; }
CArchive& CArchive::operator<<(ULONGLONG v) { return PutLE(*this, v), *this; }
CArchive& CArchive::operator<<(float v) {
  DWORD bits;
  // Copies the bit pattern; a numeric conversion would turn 1.5 into 1.
  std::memcpy(&bits, &v, sizeof bits);
  return *this << bits;
}
CArchive& CArchive::operator<<(double v) {
  ULONGLONG bits;
  std::memcpy(&bits, &v, sizeof bits);
  return *this << bits;
}

CArchive& CArchive::operator>>(BYTE& v) { return v = GetLE<BYTE>(*this), *this; }
CArchive& CArchive::operator>>(WORD& v) { return v = GetLE<WORD>(*this), *this; }
CArchive& CArchive::operator>>(DWORD& v) { return v = GetLE<DWORD>(*this), *this; }
CArchive& CArchive::operator>>(ULONGLONG& v) { return v = GetLE<ULONGLONG>(*this), *this; }
CArchive& CArchive::operator>>(LONG& v) { return v = LONG(GetLE<DWORD>(*this)), *this; }
CArchive& CArchive::operator>>(SHORT& v) { return v = SHORT(GetLE<WORD>(*this)), *this; }
CArchive& CArchive::operator>>(signed char& v) { return v = static_cast<signed char>(GetLE<BYTE>(*this)), *this; }
CArchive& CArchive::operator>>(LONGLONG& v) { return v = LONGLONG(GetLE<ULONGLONG>(*this)), *this; }
CArchive& CArchive::operator>>(float& v) {
  const DWORD bits = GetLE<DWORD>(*this);
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}
CArchive& CArchive::operator>>(double& v) {
  const ULONGLONG bits = GetLE<ULONGLONG>(*this);
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}

// 5 is stored as 05, 300 as FF 2C 01, and 65534 as FF FF FF FE FF 00 00. 0xFFFE cannot use the
// WORD form because ReadLength takes it for the UTF-16 marker.
void CArchive::WriteLength(DWORD n) {
  if (n < 0xFF) {
    *this << BYTE(n);
  } else if (n < 0xFFFE) {
    *this << BYTE(0xFF) << WORD(n);
  } else {
    *this << BYTE(0xFF) << WORD(0xFFFF) << n;
  }
}

// "AB" becomes FF FE FF 02 41 00 42 00: marker, length in UTF-16 units, then the units.
CArchive& CArchive::operator<<(const CString& s) {
  *this << BYTE(0xFF) << WORD(0xFFFE);
  WriteLength(DWORD(s.GetLength()));
  for (char16_t c : s.str()) *this << WORD(c);
  return *this;
}

CArchive& CArchive::operator<<(const std::string& s) {
  WriteLength(DWORD(s.size()));
  Write(s.data(), s.size());
  return *this;
}

// Undoes WriteLength and sets `wide` when the marker came first, so either string operator can
// load either stored form.
DWORD CArchive::ReadLength(bool& wide) {
  wide = false;
  BYTE b;
  *this >> b;
  if (b < 0xFF) return b;
  WORD w;
  *this >> w;
  if (w == 0xFFFE) {
    // The UTF-16 marker; the length follows in its own prefix.
    wide = true;
    *this >> b;
    if (b < 0xFF) return b;
    *this >> w;
    // The marker may appear only once; a second one is no length.
    if (w == 0xFFFE) throw CArchiveException(CArchiveException::badIndex, "archive: bad string length");
  }
  // What remains is 0xFFFF, which announces a DWORD length.
  if (w < 0xFFFE) return w;
  DWORD n;
  *this >> n;
  return n;
}

std::u16string CArchive::ReadChars(DWORD n, bool wide) {
  const size_t bytes = size_t(n) * (wide ? 2 : 1);
  // Tested before allocating, so a damaged length cannot request a huge buffer.
  if (bytes > BytesLeft()) throw CArchiveException(CArchiveException::endOfFile, "archive: string cut short");
  std::string raw(bytes, '\0');
  Read(raw.data(), bytes);
  if (!wide) return platform::ansi_to_utf16(raw);
  std::u16string text(n, u'\0');
  // The BYTE casts stop a negative char such as 0xE9 from sign-extending over the high byte.
  for (DWORD i = 0; i < n; ++i) text[i] = char16_t(BYTE(raw[2 * i]) | (BYTE(raw[2 * i + 1]) << 8));
  return text;
}

CArchive& CArchive::operator>>(CString& s) {
  bool wide;
  const DWORD n = ReadLength(wide);
  s = CString(ReadChars(n, wide));
  return *this;
}

CArchive& CArchive::operator>>(std::string& s) {
  bool wide;
  const DWORD n = ReadLength(wide);
  if (wide) {
    s = platform::utf16_to_ansi(ReadChars(n, true));
    return *this;
  }
  // Narrow bytes are taken as stored, not through ReadChars, whose trip through UTF-16 could alter
  // them.
  if (n > BytesLeft()) throw CArchiveException(CArchiveException::endOfFile, "archive: string cut short");
  std::string raw(n, '\0');
  Read(raw.data(), n);
  s = std::move(raw);
  return *this;
}
