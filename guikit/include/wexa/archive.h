#pragma once
// The class framework's archive encoding over a file in memory: every integer
// little-endian, nothing padded; a string is the byte 0xFF, the WORD 0xFFFE,
// its length in characters (a BYTE below 255; else 0xFF and a WORD below
// 0xFFFE; else 0xFF, 0xFFFF and a DWORD) and its UTF-16LE characters.  A
// reader also takes a length without the marker, announcing 8-bit
// characters of the ANSI code page.  Documents serialise themselves with it
// (undo snapshots), and so do the consoles' binary record forms.
#include <stdexcept>
#include <vector>

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wexa/export.h"

// A growable byte file in memory with a position; writing past the end
// extends it; bytes beyond what a writer wrote stay as they were.
class WEXA_API CWEXAMemFile {
 public:
  explicit CWEXAMemFile(UINT nGrowBytes = 1024) : grow_(nGrowBytes ? nGrowBytes : 1024) {}
  virtual ~CWEXAMemFile() = default;

  void SeekToBegin() { pos_ = 0; }
  size_t Seek(size_t pos) { return pos_ = pos; }
  size_t GetPosition() const { return pos_; }
  size_t GetLength() const { return data_.size(); }
  void SetLength(size_t n) { data_.resize(n); }
  // Bytes read (fewer at the end of the file).
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  const std::vector<BYTE>& Data() const { return data_; }

 private:
  std::vector<BYTE> data_;
  size_t pos_ = 0;
  UINT grow_;
};

class WEXA_API CWEXAArchiveException : public std::runtime_error {
 public:
  enum Cause { endOfFile = 3, badIndex = 5 };
  CWEXAArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
  Cause m_cause;
};

class WEXA_API CWEXAArchive {
 public:
  enum Mode { store = 0, load = 1 };
  CWEXAArchive(CWEXAMemFile* file, Mode mode) : file_(file), mode_(mode) {}

  bool IsStoring() const { return mode_ == store; }
  bool IsLoading() const { return mode_ == load; }
  CWEXAMemFile* GetFile() const { return file_; }

  // Raw bytes.  Read throws endOfFile unless all `count` bytes are there.
  void Write(const void* data, size_t count) { file_->Write(data, count); }
  void Read(void* data, size_t count);

  CWEXAArchive& operator<<(BYTE v);
  CWEXAArchive& operator<<(WORD v);
  CWEXAArchive& operator<<(DWORD v);
  CWEXAArchive& operator<<(LONG v) { return *this << DWORD(v); }
  CWEXAArchive& operator<<(SHORT v) { return *this << WORD(v); }
  CWEXAArchive& operator<<(signed char v) { return *this << BYTE(v); }
  CWEXAArchive& operator<<(const CString& s);

  CWEXAArchive& operator>>(BYTE& v);
  CWEXAArchive& operator>>(WORD& v);
  CWEXAArchive& operator>>(DWORD& v);
  CWEXAArchive& operator>>(LONG& v);
  CWEXAArchive& operator>>(SHORT& v);
  CWEXAArchive& operator>>(signed char& v);
  // Throws endOfFile for a string cut short (before taking any memory for
  // it), badIndex for a marker that announces neither form.
  CWEXAArchive& operator>>(CString& s);

 private:
  CWEXAMemFile* file_;
  Mode mode_;
};
