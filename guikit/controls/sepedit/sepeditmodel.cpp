// Masked edit text rules: fields, separators, values, undo, layout.
#include "wexa/sepeditmodel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <string>

namespace {
// Keeps a text made of fields and fixed separators, and inserts only characters that fit the mask.
// Typing, pasting and SetValue share one route through InsertChar, which uses PosAt to translate
// the caret into a mask position; deletions leave separators standing, so the number of fields
// stays the same. The first change saves the text for Undo, until a focus change, Return or Escape
// empties the buffer. The layout methods turn indexes into pixel positions and back, with
// CharWidth as their common measure.
const LONG kHmsUnits[4] = {3600000, 60000, 1000, 1};
// The divisor 1000 makes SetValue write milliseconds as decimals: with a last field three wide,
// 3723045 becomes 1, 2, 3 and 045.
const LONG kHmsDivisors[4] = {1, 1, 1, 1000};

bool IsMaskChar(WCHAR c) { return c == u'S' || c == u'D' || c == u'A'; }

WCHAR ClassOf(WCHAR c) {
  if (c == u'+' || c == u'-') return u'S';
  if (c >= u'0' && c <= u'9') return u'D';
  if (std::iswalpha(wint_t(c))) return u'A';
  return 0;
}
}  // namespace

void CSepEditModel::SetEditMask(const CString& mask) {
  mask_ = mask;
  DWORD count = 0;
  for (int i = 0; i < mask.GetLength(); ++i) {
    const WCHAR c = mask[i];
    if (IsMaskChar(c)) {
      ++count;
      continue;
    }
    text_ += c;
    separators_ += c;
    // The count belongs to the field before this separator; mask DD:DD:DD gives widths 2 and 2,
    // restLength_ 2, and adds two colons to the text.
    sepWidths_.push_back(count);
    count = 0;
  }
  restLength_ = count;
  Changed();
}

DWORD CSepEditModel::FieldWidth(int field) const {
  return field < GetSepCount() ? sepWidths_[field] : restLength_;
}

CSepEditModel::MaskPos CSepEditModel::PosAt(int caret) const {
  MaskPos p{0, 0, 0, 0};
  for (int i = 0; i < caret && i < text_.GetLength(); ++i) {
    if (IsSeparator(text_[i])) {
      ++p.field;
      p.inField = 0;
    } else {
      ++p.inField;
    }
  }
  // Earlier fields count with their full mask width, even when partly filled. For DD:DD with text
  // 1:2 and the caret at 3, the mask index is 2 + 1 + 1 = 4.
  for (int f = 0; f < p.field; ++f) p.maskIndex += int(FieldWidth(f)) + 1;
  p.maskIndex += p.inField;
  // The field's whole length, also after the caret.
  int start = caret;
  while (start > 0 && !IsSeparator(text_[start - 1])) --start;
  int end = start;
  while (end < text_.GetLength() && !IsSeparator(text_[end])) ++end;
  p.fieldLength = end - start;
  return p;
}

// --- values -------------------------------------------------------------------

BOOL CSepEditModel::GetValue(LONG& value, LONG count, const LONG* units, const LONG*) const {
  if (count != GetSepCount() + 1 || !units) return FALSE;
  long long sum = 0;
  int field = 0;
  int i = 0;
  const int len = text_.GetLength();
  while (field < count) {
    // Leading decimal digits of the field (a sign character is skipped; the
    // text's leading "-" gives the sign of the whole value).
    int j = i;
    if (j < len && (text_[j] == u'-' || text_[j] == u'+')) ++j;
    long long v = 0;
    while (j < len && text_[j] >= u'0' && text_[j] <= u'9') v = v * 10 + (text_[j++] - u'0');
    // A field without digits adds 0. With units 60 and 1, -1:30 sums to 90 and the sign makes it
    // -90.
    sum += v * units[field];
    while (i < len && !IsSeparator(text_[i])) ++i;
    ++i;  // past the separator
    ++field;
  }
  if (len > 0 && text_[0] == u'-') sum = -sum;
  value = LONG(sum);
  return TRUE;
}

BOOL CSepEditModel::SetValue(LONG value, LONG count, const LONG* units, const LONG* divisors) {
  if (count != GetSepCount() + 1 || !units || !divisors) return FALSE;
  std::u16string sign;
  std::vector<std::u16string> fields;
  long long rest = value;
  if (rest < 0) {
    sign = u"-";
    rest = -rest;
  }
  for (LONG i = 0; i < count; ++i) {
    const long long q = units[i] ? rest / units[i] : 0;
    rest -= q * units[i];
    char buf[64];
    if (divisors[i] <= 1) {
      std::snprintf(buf, sizeof buf, "%lld", q);
    } else {
      std::snprintf(buf, sizeof buf, "%.*f", int(FieldWidth(i)), double(q) / divisors[i]);
      const char* dot = std::strchr(buf, '.');
      // Moves the decimals to the front together with the terminating zero: 0.045 becomes 045.
      if (dot) std::memmove(buf, dot + 1, std::strlen(dot));
    }
    fields.emplace_back();
    for (const char* p = buf; *p; ++p) fields.back() += WCHAR(*p);
  }
  // With the old text selected, the first character typed removes it but leaves the separators for
  // the new fields.
  SetSel(0, text_.GetLength());
  for (WCHAR c : sign) InsertChar(c);
  for (LONG i = 0; i < count; ++i) {
    for (WCHAR c : fields[i]) InsertChar(c);
    // A full field has already moved the caret over its separator; typing
    // the separator again would skip the next field.
    if (i < GetSepCount() && PosAt(caret_).field <= i) InsertChar(separators_[i]);
  }
  caret_ = anchor_ = selBegin_ = selEnd_ = 0;
  Changed();
  return TRUE;
}

BOOL CSepEditModel::GetValueHMSMs(LONG& ms) const { return GetValue(ms, 4, kHmsUnits, kHmsDivisors); }
BOOL CSepEditModel::SetValueHMSMs(LONG ms) { return SetValue(ms, 4, kHmsUnits, kHmsDivisors); }

// --- selection and undo ---------------------------------------------------------

void CSepEditModel::SetSel(int begin, int end) {
  const int len = text_.GetLength();
  selBegin_ = std::clamp(begin, 0, len);
  // A negative or too large end means the end of the text, so SetSel(0, -1) selects everything.
  selEnd_ = (end < 0 || end > len) ? len : end;
  caret_ = selEnd_;
  anchor_ = selBegin_;
}

void CSepEditModel::EmptyUndoBuffer() {
  undoValid_ = 0;
  undoText_ = separators_;
}

void CSepEditModel::CheckPoint(BOOL force) {
  // Unless forced, only the first change after EmptyUndoBuffer is saved, so Undo goes back to
  // before the whole run of edits.
  if (undoValid_ && !force) return;
  undoText_ = text_;
  undoValid_ = 1;
}

void CSepEditModel::Undo() {
  if (!undoValid_) return;
  if (undoText_.IsEmpty()) undoText_ = separators_;
  // undoValid_ stays 1 after the swap, so another call brings the edited text back.
  std::swap(text_, undoText_);
  caret_ = anchor_ = selBegin_ = selEnd_ = 0;
  Changed();
}

// --- editing ----------------------------------------------------------------------

void CSepEditModel::InsertChar(WCHAR c) {
  // A separator is not inserted: the caret jumps behind the next one of the same kind, or stays if
  // none follows.
  if (IsSeparator(c)) {
    if (HasSelection()) DeleteSelection();
    const int at = text_.Find(c, caret_);
    if (at >= 0) PlaceCaret(at + 1, false);
    return;
  }
  if (HasSelection()) DeleteSelection();
  if (!undoValid_) CheckPoint(FALSE);
  const MaskPos p = PosAt(caret_);
  const DWORD width = FieldWidth(p.field);
  if (DWORD(p.fieldLength) >= width) return;
  // The character's class must be the mask's at the caret or just after it;
  // at the mask's last position the class is checked too.
  const int m = p.maskIndex;
  const WCHAR cls = ClassOf(c);
  // Looking one position ahead lets a digit be typed first in a field masked SDD, leaving out the
  // sign.
  const bool next = m + 1 < mask_.GetLength() && cls == mask_[m + 1];
  if (cls == 0 || m >= mask_.GetLength() || (cls != mask_[m] && !next)) return;
  if (DWORD(p.inField) >= width) return;
  text_.Insert(caret_, c);
  int caret = caret_ + 1;
  // Filling a field carries the caret over its separator: in DD:DD, typing 2 into "1:" at caret 1
  // gives "12:" with the caret at 3.
  if (p.field < GetSepCount() && DWORD(p.inField + 1) == width) ++caret;
  PlaceCaret(std::min(caret, text_.GetLength()), false);
  Changed();
}

void CSepEditModel::DeleteSelection() {
  if (!HasSelection()) return;
  CheckPoint(FALSE);
  CString kept;
  // Separators inside the selection survive: deleting 1 to 4 from 12:34 leaves 1:4.
  for (int i = 0; i < text_.GetLength(); ++i)
    if (i < selBegin_ || i >= selEnd_ || IsSeparator(text_[i])) kept += text_[i];
  text_ = kept;
  caret_ = anchor_ = selEnd_ = selBegin_;
  Changed();
}

void CSepEditModel::DeleteKey() {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  if (caret_ >= text_.GetLength() || IsSeparator(text_[caret_])) return;
  CheckPoint(FALSE);
  text_.Delete(caret_, 1);
  Changed();
}

void CSepEditModel::BackspaceKey() {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  if (caret_ == 0) return;
  // The caret steps back first, so Backspace passes over a separator without removing it.
  PlaceCaret(caret_ - 1, false);
  if (IsSeparator(text_[caret_])) return;
  CheckPoint(FALSE);
  text_.Delete(caret_, 1);
  Changed();
}

void CSepEditModel::Clear() {
  SetSel(0, text_.GetLength());
  DeleteSelection();
}

CString CSepEditModel::Copy() const {
  return HasSelection() ? text_.Mid(selBegin_, selEnd_ - selBegin_) : CString();
}

CString CSepEditModel::Cut() {
  CString s = Copy();
  DeleteSelection();
  return s;
}

void CSepEditModel::Paste(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) InsertChar(text[i]);
}

void CSepEditModel::PlaceCaret(int index, bool extend) {
  index = std::clamp(index, 0, text_.GetLength());
  // Without extend, anchor and caret coincide and the selection is empty; with it, the selection
  // runs either way from the anchor, so anchor 4 and index 1 select 1 to 4.
  if (!extend) anchor_ = index;
  caret_ = index;
  selBegin_ = std::min(anchor_, index);
  selEnd_ = std::max(anchor_, index);
}

void CSepEditModel::MoveCaret(UINT key, bool extend) {
  if (extend && !HasSelection()) anchor_ = caret_;
  switch (key) {
    case WEXA_VK_HOME: PlaceCaret(0, extend); break;
    case WEXA_VK_END: PlaceCaret(text_.GetLength(), extend); break;
    case WEXA_VK_LEFT: PlaceCaret(caret_ - 1, extend); break;
    case WEXA_VK_RIGHT: PlaceCaret(caret_ + 1, extend); break;
    default: break;
  }
}

// --- focus and the end of editing -----------------------------------------------

void CSepEditModel::FocusGained() {
  active_ = 1;
  EmptyUndoBuffer();
  // The whole text is selected, as in the in-place edit.
  anchor_ = selBegin_ = 0;
  caret_ = selEnd_ = text_.GetLength();
}

void CSepEditModel::FocusLost() {
  EmptyUndoBuffer();
  // ReturnKey and EscapeKey clear active_, so a focus loss that follows sends no second notice.
  if (active_) {
    active_ = 0;
    Notify(okCode_);
  }
}

void CSepEditModel::ReturnKey() {
  active_ = 0;
  EmptyUndoBuffer();
  Notify(okCode_);
}

void CSepEditModel::EscapeKey() {
  active_ = 0;
  // Undo must come before EmptyUndoBuffer, after which it would do nothing; Notify comes last,
  // when the text is already restored.
  Undo();
  EmptyUndoBuffer();
  Notify(cancelCode_);
}

// --- separators ---------------------------------------------------------------------

void CSepEditModel::AddSeparator(DWORD width, WCHAR c) {
  text_ += c;
  separators_ += c;
  sepWidths_.push_back(width);
  Changed();
}

void CSepEditModel::SetSeparator(int index, DWORD width) {
  if (index < 0 || index >= int(sepWidths_.size())) throw std::invalid_argument("separator index");
  sepWidths_[index] = width;
  Changed();
}

// Replaces separator `index` everywhere it stands: the table, the mask and the text.
void CSepEditModel::SetSeparator(int index, WCHAR c) {
  if (index < 0 || index >= GetSepCount()) throw std::invalid_argument("separator index");
  const WCHAR old = separators_[index];
  // The same character may separate several fields, so the separator is found by counting: index 1
  // in 12:34:56 is the second colon.
  auto replaceNth = [&](CString& s, bool maskText) {
    int seen = -1;
    for (int i = 0; i < s.GetLength(); ++i) {
      const bool sep = maskText ? !IsMaskChar(s[i]) : IsSeparator(s[i]);
      if (sep && ++seen == index) {
        if (s[i] == old) s.SetAt(i, c);
        return;
      }
    }
  };
  replaceNth(text_, false);
  replaceNth(undoText_, false);
  replaceNth(mask_, true);
  separators_.SetAt(index, c);
  Changed();
}

// --- layout ---------------------------------------------------------------------------

LONG CSepEditModel::CharWidth(int i, const IWEXATextMeasure& m) const {
  const WCHAR c = text_[i];
  LONG w = m.TextExtent(CString(c)).cx;
  if (!IsSeparator(c)) return w;
  const int len = text_.GetLength();
  // Each gap depends on the neighbour: with charSpace_ 1 and sepSpace_ 3, a colon 4 wide at the
  // end of "12:" takes 4 + 1 + 3 = 8.
  w += (i == 0 || IsSeparator(text_[i - 1])) ? sepSpace_ : charSpace_;
  w += (i == len - 1 || IsSeparator(text_[i + 1])) ? sepSpace_ : charSpace_;
  return w;
}

LONG CSepEditModel::PositionOf(int index, const IWEXATextMeasure& m) const {
  LONG x = 0;
  for (int i = 0; i < index && i < text_.GetLength(); ++i) x += CharWidth(i, m);
  return x;
}

int CSepEditModel::IndexAt(LONG x, const IWEXATextMeasure& m) const {
  LONG left = 0;
  for (int i = 0; i < text_.GetLength(); ++i) {
    const LONG w = CharWidth(i, m);
    // The nearer edge wins: on a first character 10 wide, x 4 gives index 0 and x 5 gives 1; a
    // negative x gives 0.
    if (x < left + w) return x >= left + w / 2 ? i + 1 : i;
    left += w;
  }
  return text_.GetLength();
}

void CSepEditModel::ScrollToCaret(LONG visibleWidth, const IWEXATextMeasure& m) {
  // Scrolls just far enough: with 100 visible, a caret at 130 moves scrollPos_ from 0 to 30, and
  // one then at 20 moves it to 20.
  const LONG x = PositionOf(caret_, m);
  if (TextWidth(m) <= visibleWidth)
    scrollPos_ = 0;
  else if (x - scrollPos_ > visibleWidth)
    scrollPos_ = x - visibleWidth;
  else if (x < scrollPos_)
    scrollPos_ = x;
}
