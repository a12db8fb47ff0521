// Reading the numeric edits of the console's dialogs and pages.
#include "wallpages/dialog_fields.h"

#include <climits>

namespace {

// An optional sign and decimal digits from `pos` on; `pos` ends after them
// and `digits` tells whether there were any.  Saturated well outside the
// 32-bit range, so that range checks still see the overflow.
long long ReadSignedDigits(std::u16string_view s, size_t& pos, bool& digits) {
  bool negative = false;
  if (pos < s.size() && (s[pos] == u'-' || s[pos] == u'+')) negative = s[pos++] == u'-';
  long long v = 0;
  const size_t start = pos;
  for (; pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9'; ++pos)
    if ((v = v * 10 + (s[pos] - u'0')) > (1LL << 33)) v = 1LL << 33;
  digits = pos > start;
  return negative ? -v : v;
}

}  // namespace

bool ReadRangeField(const RangeField& field, const CString& text, LONG& value, CString& message) {
  CString t = text;
  t.Trim();
  size_t pos = 0;
  bool digits = false;
  const long long v = ReadSignedDigits(t.str(), pos, digits);
  if (!digits || pos != t.str().size()) {
    message = CString(u"Please enter an integer.");
    return false;
  }
  if (v < field.min || v > field.max) {
    message.Format(u"Please enter an integer between %d and %d.", field.min, field.max);
    return false;
  }
  value = LONG(v);
  return true;
}

LONG LeadingInteger(const CString& text) {
  CString t = text;
  t.TrimLeft();
  size_t pos = 0;
  bool digits = false;
  const long long v = ReadSignedDigits(t.str(), pos, digits);
  return LONG(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v));
}
