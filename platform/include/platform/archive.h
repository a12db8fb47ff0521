#pragma once
// The class framework's archive encoding over a file in memory: every value
// little-endian, nothing padded.  A wide string is the byte 0xFF, the WORD
// 0xFFFE, its length in characters (a BYTE below 255; else 0xFF and a WORD
// below 0xFFFE; else 0xFF, 0xFFFF and a DWORD) and its UTF-16LE characters.
// An 8-bit string is the same length prefix without the marker, then its
// bytes; a reader of a wide string takes that form too and converts it from
// the ANSI code page.  Documents serialise themselves with it (undo
// snapshots), and so do the consoles' binary record forms and the relay.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/cstring.h"
#include "platform/export.h"
#include "platform/wintypes.h"

// A growable byte file in memory with a position; writing past the end
// extends it (in steps of the growth size, at least doubling); bytes beyond what a writer wrote
// stay as they were.
class PLATFORM_API CMemFile {
 public:
  explicit CMemFile(UINT nGrowBytes = 1024) : grow_(nGrowBytes ? nGrowBytes : 1024) {}
  // A file holding `bytes`, positioned at its beginning.
  CMemFile(const BYTE* bytes, size_t count, UINT nGrowBytes = 1024);
  virtual ~CMemFile() = default;

  void SeekToBegin() { pos_ = 0; }
  size_t Seek(size_t pos) { return pos_ = pos; }
  size_t GetPosition() const { return pos_; }
  size_t GetLength() const { return data_.size(); }
  void SetLength(size_t n) { data_.resize(n); }
  // Bytes between the position and the end (0 when positioned past it).
  size_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  // Bytes read (fewer at the end of the file).
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  const std::vector<BYTE>& Data() const { return data_; }
  // Room for `n` bytes in all: a writer that knows its size up front grows
  // the file without copying it.
  void Reserve(size_t n) { data_.reserve(n); }
  // Hands the bytes over; the file is left empty, at its beginning.
  std::vector<BYTE> Detach() {
    pos_ = 0;
    return std::exchange(data_, {});
  }

 private:
  std::vector<BYTE> data_;
  size_t pos_ = 0;
  UINT grow_;
};

class PLATFORM_API CArchiveException : public std::runtime_error {
 public:
  enum Cause { none = 0, genericException = 1, readOnly = 2, endOfFile = 3, writeOnly = 4, badIndex = 5 };
  CArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
  Cause m_cause;
};

class PLATFORM_API CArchive {
 public:
  enum Mode { store = 0, load = 1 };
  CArchive(CMemFile* file, Mode mode) : file_(file), mode_(mode) {}

  bool IsStoring() const { return mode_ == store; }
  bool IsLoading() const { return mode_ == load; }
  CMemFile* GetFile() const { return file_; }
  // Bytes a loading archive still has to read.
  size_t BytesLeft() const { return file_->Remaining(); }

  // Raw bytes.  Write throws readOnly on a loading archive; Read throws
  // writeOnly on a storing one and endOfFile unless all `count` bytes are
  // there (it then consumes nothing).
  void Write(const void* data, size_t count);
  void Read(void* data, size_t count);

  CArchive& operator<<(BYTE v);
  CArchive& operator<<(WORD v);
  CArchive& operator<<(DWORD v);
  CArchive& operator<<(ULONGLONG v);
  CArchive& operator<<(LONG v) { return *this << DWORD(v); }
  CArchive& operator<<(SHORT v) { return *this << WORD(v); }
  CArchive& operator<<(signed char v) { return *this << BYTE(v); }
  CArchive& operator<<(LONGLONG v) { return *this << ULONGLONG(v); }
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const CString& s);
  // An 8-bit string: its bytes as they are, behind the length prefix.
  CArchive& operator<<(const std::string& s);

  CArchive& operator>>(BYTE& v);
  CArchive& operator>>(WORD& v);
  CArchive& operator>>(DWORD& v);
  CArchive& operator>>(ULONGLONG& v);
  CArchive& operator>>(LONG& v);
  CArchive& operator>>(SHORT& v);
  CArchive& operator>>(signed char& v);
  CArchive& operator>>(LONGLONG& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  // Throws endOfFile for a string cut short (before taking any memory for
  // it), badIndex for a marker that announces neither form.
  CArchive& operator>>(CString& s);
  // An 8-bit string; a wide one is converted to the ANSI code page.
  CArchive& operator>>(std::string& s);

  // The bytes a wide string of `chars` characters takes: the marker, the
  // length prefix and the characters.
  static constexpr size_t WideStringBytes(size_t chars) {
    return 3 + (chars < 0xFF ? 1 : chars < 0xFFFE ? 3 : 7) + 2 * chars;
  }

 private:
  void WriteLength(DWORD n);
  // Reads a length prefix; `wide` tells whether the marker announced UTF-16.
  DWORD ReadLength(bool& wide);
  std::u16string ReadChars(DWORD n, bool wide);

  CMemFile* file_;
  Mode mode_;
};
