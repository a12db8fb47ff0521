/*
 * Implements a mutable UTF-16 string class over one std::u16string, s_, with conversion,
 * comparison, formatting and case mapping handed to the platform text functions. Positions and
 * lengths are ints counted in UTF-16 units, and -1 means not found. Out-of-range positions are
 * mostly clamped rather than rejected. The editing methods change s_ in place, while the
 * extracting ones return new strings. Code that writes through GetBuffer must call ReleaseBuffer
 * afterwards to set the real length.
 */
#include "platform/cstring.h"

#include <cstdarg>

#include "platform/bstr.h"
#include "platform/text.h"

namespace {
// The range covers tab, line feed, vertical tab, form feed and carriage return.
bool is_space16(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool contains(const WCHAR* set, WCHAR c) {
  // A null set contains nothing, and the scan stops at the terminator, so a NUL character never
  // matches.
  for (; set && *set; ++set)
    if (*set == c) return true;
  return false;
}
}  // namespace

CString::CString(const char* ansi) : s_(ansi ? platform::ansi_to_utf16(ansi) : std::u16string()) {}

std::string CString::utf8() const { return platform::utf16_to_utf8(s_); }
std::string CString::ansi() const { return platform::utf16_to_ansi(s_); }

// Passing c_str() makes the comparison stop at the first embedded NUL.
int CString::Compare(const WCHAR* s) const { return platform::wcscmp16(s_.c_str(), s); }
int CString::CompareNoCase(const WCHAR* s) const { return platform::wcsicmp16(s_.c_str(), s); }

void CString::Format(const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The new text is complete before it replaces s_, so an argument may point into this string's
  // old text.
  s_ = platform::wvformat(fmt, ap);
  va_end(ap);
}

void CString::AppendFormat(const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  s_ += platform::wvformat(fmt, ap);
  va_end(ap);
}

CString CString::Left(int n) const {
  if (n <= 0) return CString();
  // substr clamps the count, so an `n` past the end returns the whole string.
  return CString(s_.substr(0, static_cast<std::size_t>(n)));
}

CString CString::Right(int n) const {
  if (n <= 0) return CString();
  if (n >= GetLength()) return *this;
  // For "abcdef" and n = 2 the copy starts at 6 - 2 = 4 and gives "ef".
  return CString(s_.substr(s_.size() - static_cast<std::size_t>(n)));
}

// The full length is more than remains after `first`, and the clamp in substr cuts it down.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // A negative start moves to 0 without shortening `count`: Mid(-2, 3) of "abcdef" is "abc".
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= GetLength()) return CString();
  return CString(s_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Find(WCHAR c, int start) const {
  // A start equal to the length is allowed; there an empty `sub` is found and a character is not.
  if (start < 0 || start > GetLength()) return -1;
  auto p = s_.find(c, static_cast<std::size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const WCHAR* sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto p = s_.find(sub, static_cast<std::size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(WCHAR c) const {
  auto p = s_.rfind(c);
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const WCHAR* chars) const {
  for (std::size_t i = 0; i < s_.size(); ++i)
    if (contains(chars, s_[i])) return static_cast<int>(i);
  return -1;
}

CString& CString::MakeUpper() {
  s_ = platform::to_upper16(s_);
  return *this;
}

CString& CString::MakeLower() {
  s_ = platform::to_lower16(s_);
  return *this;
}

CString& CString::TrimLeft() {
  std::size_t i = 0;
  while (i < s_.size() && is_space16(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && is_space16(s_.back())) s_.pop_back();
  return *this;
}

// The right end goes first, so that the erase at the front has fewer characters to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(WCHAR c) {
  std::size_t i = 0;
  while (i < s_.size() && s_[i] == c) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight(WCHAR c) {
  while (!s_.empty() && s_.back() == c) s_.pop_back();
  return *this;
}

CString& CString::Trim(WCHAR c) { return TrimRight(c).TrimLeft(c); }

int CString::Replace(WCHAR from, WCHAR to) {
  int n = 0;
  for (auto& ch : s_)
    if (ch == from) {
      ch = to;
      ++n;
    }
  return n;
}

int CString::Replace(const WCHAR* from, const WCHAR* to) {
  // Copies, because `from` or `to` may point into s_, which changes during the loop.
  const std::u16string f = from ? from : u"";
  const std::u16string t = to ? to : u"";
  // An empty pattern matches at every position, so it is turned away before the loop.
  if (f.empty()) return 0;
  int n = 0;
  std::size_t p = 0;
  while ((p = s_.find(f, p)) != std::u16string::npos) {
    s_.replace(p, f.size(), t);
    // Steps over the inserted text so that it is not searched again; replacing "a" with "aa"
    // therefore ends. Matches do not overlap: "aaa" with "aa" to "b" gives "ba" and 1.
    p += t.size();
    ++n;
  }
  return n;
}

int CString::Remove(WCHAR c) {
  const auto old = s_.size();
  std::erase(s_, c);
  return static_cast<int>(old - s_.size());
}

int CString::Insert(int index, WCHAR c) {
  // Positions outside the string insert at the nearer end.
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  s_.insert(s_.begin() + index, c);
  return GetLength();
}

int CString::Insert(int index, const WCHAR* s) {
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  if (s) s_.insert(static_cast<std::size_t>(index), s);
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  // erase clamps the count to what remains after `index`.
  if (count > 0 && index < GetLength()) s_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  return GetLength();
}

CString CString::SpanIncluding(const WCHAR* chars) const {
  std::size_t i = 0;
  while (i < s_.size() && contains(chars, s_[i])) ++i;
  return CString(s_.substr(0, i));
}

CString CString::SpanExcluding(const WCHAR* chars) const {
  std::size_t i = 0;
  while (i < s_.size() && !contains(chars, s_[i])) ++i;
  return CString(s_.substr(0, i));
}

// Call with `start` at 0 and repeat until it becomes -1. Runs of delimiters count as one, so no
// empty token comes from the middle: "a,,b" gives "a" with start 2, then "b" with start 4, then an
// empty string with start -1.
CString CString::Tokenize(const WCHAR* delims, int& start) const {
  if (start < 0) return CString();
  std::size_t i = static_cast<std::size_t>(start);
  while (i < s_.size() && contains(delims, s_[i])) ++i;
  if (i >= s_.size()) {
    start = -1;
    return CString();
  }
  std::size_t j = i;
  while (j < s_.size() && !contains(delims, s_[j])) ++j;
  // Steps over the delimiter that ended the token; at the end of the text it stays there, and the
  // next call reports -1.
  start = static_cast<int>(j < s_.size() ? j + 1 : j);
  return CString(s_.substr(i, j - i));
}

WCHAR* CString::GetBuffer(int min_length) {
  // Growing fills with NULs and raises GetLength() until ReleaseBuffer cuts it back. The pointer
  // holds only until the string is next resized or reassigned.
  if (min_length > GetLength()) s_.resize(static_cast<std::size_t>(min_length));
  return s_.data();
}

WCHAR* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
  return s_.data();
}

void CString::ReleaseBuffer(int new_length) {
  // A negative length means the text ends at the first NUL; without one the length stays. A length
  // beyond the buffer is ignored.
  if (new_length < 0) {
    const auto p = s_.find(u'\0');
    if (p != std::u16string::npos) s_.resize(p);
  } else if (static_cast<std::size_t>(new_length) <= s_.size()) {
    s_.resize(static_cast<std::size_t>(new_length));
  }
}

// The caller frees the result with SysFreeString. An empty string gives an allocated BSTR of
// length 0, because data() is never null.
BSTR CString::AllocSysString() const { return SysAllocStringLen(s_.data(), static_cast<UINT>(s_.size())); }
