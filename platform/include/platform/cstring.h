#pragma once
// CString: the wide string class of the Windows class framework, over UTF-16.
// Indices and lengths count UTF-16 code units, as there.
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

class PLATFORM_API CString {
 public:
  CString() = default;
  CString(const WCHAR* s) : s_(s ? s : u"") {}
  CString(const WCHAR* s, int length) : s_(s ? std::u16string(s, length > 0 ? length : 0) : std::u16string()) {}
  CString(WCHAR c, int repeat = 1) : s_(repeat > 0 ? repeat : 0, c) {}
  CString(std::u16string s) : s_(std::move(s)) {}
  CString(std::u16string_view s) : s_(s) {}
  // Narrow text is taken in the ANSI code page, as the framework's wide
  // string does with 8-bit text.
  explicit CString(const char* ansi);

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const WCHAR* GetString() const { return s_.c_str(); }
  operator const WCHAR*() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string& str() { return s_; }
  // UTF-8 and ANSI forms, for logs and 8-bit interfaces.
  std::string utf8() const;
  std::string ansi() const;

  WCHAR GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[i] : WCHAR(0); }
  void SetAt(int i, WCHAR c) {
    if (i >= 0 && i < GetLength()) s_[i] = c;
  }
  WCHAR operator[](int i) const { return GetAt(i); }

  CString& operator=(const WCHAR* s) {
    s_ = s ? s : u"";
    return *this;
  }
  CString& operator=(WCHAR c) {
    s_.assign(1, c);
    return *this;
  }
  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  CString& operator+=(const WCHAR* s) {
    if (s) s_ += s;
    return *this;
  }
  CString& operator+=(WCHAR c) {
    s_.push_back(c);
    return *this;
  }
  void Append(const WCHAR* s) { *this += s; }
  void Append(const WCHAR* s, int n) {
    if (s && n > 0) s_.append(s, n);
  }
  void AppendChar(WCHAR c) { s_.push_back(c); }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const WCHAR* b) { return CString(a.s_ + (b ? b : u"")); }
  friend CString operator+(const WCHAR* a, const CString& b) { return CString((a ? a : u"") + b.s_); }
  friend CString operator+(const CString& a, WCHAR b) { return CString(a.s_ + b); }
  friend CString operator+(WCHAR a, const CString& b) { return CString(std::u16string(1, a) + b.s_); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const WCHAR* b) { return a.s_ == (b ? b : u""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const WCHAR* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  int Compare(const WCHAR* s) const;
  int CompareNoCase(const WCHAR* s) const;

  // Windows-style formatting: %s takes a wide string (see platform::wformat).
  void Format(const WCHAR* fmt, ...);
  void AppendFormat(const WCHAR* fmt, ...);

  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  int Find(WCHAR c, int start = 0) const;
  int Find(const WCHAR* sub, int start = 0) const;
  int ReverseFind(WCHAR c) const;
  int FindOneOf(const WCHAR* chars) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim(WCHAR c);
  CString& TrimLeft(WCHAR c);
  CString& TrimRight(WCHAR c);
  int Replace(WCHAR from, WCHAR to);
  int Replace(const WCHAR* from, const WCHAR* to);
  int Remove(WCHAR c);
  int Insert(int index, WCHAR c);
  int Insert(int index, const WCHAR* s);
  int Delete(int index, int count = 1);
  CString SpanIncluding(const WCHAR* chars) const;
  CString SpanExcluding(const WCHAR* chars) const;
  // The next token after `start` separated by any of `delims`; `start` becomes
  // -1 when there is none.
  CString Tokenize(const WCHAR* delims, int& start) const;

  // Direct buffer access: GetBuffer gives room for at least `min_length`
  // characters plus a NUL; ReleaseBuffer(-1) takes the text up to the first NUL.
  WCHAR* GetBuffer(int min_length = 0);
  WCHAR* GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);

  // A new BSTR holding the text; the caller frees it.
  BSTR AllocSysString() const;

 private:
  std::u16string s_;
};

using CStringW = CString;
