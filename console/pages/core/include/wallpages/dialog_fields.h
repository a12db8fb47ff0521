#pragma once
// The data exchange of the console's dialogs: a numeric edit is read as an
// integer and checked against its range; a value that fails stays in the
// dialog with the standard message, and the dialog stays open.
#include "platform/cstring.h"
#include "platform/wintypes.h"

struct RangeField {
  UINT id;
  const char16_t* label;
  LONG min, max;
};

// Reads `text` as a whole decimal integer inside the field's range.  On
// failure `message` gets the text the operator sees ("Please enter an
// integer." or "Please enter an integer between MIN and MAX.").
bool ReadRangeField(const RangeField& field, const CString& text, LONG& value, CString& message);

// The leading decimal integer of a text (blanks, then an optional sign and
// digits), 0 when there is none; saturated to the 32-bit range.
LONG LeadingInteger(const CString& text);
