#pragma once
// Byte blocks as hex text: two upper-case digits per byte.
#include <string>

#include "platform/wintypes.h"
#include "vcore/export.h"

// The hex text of `length` bytes; empty for a null block or length <= 0.
// Safe to call from several threads at once.
VCORE_API std::string storeDataToString(const void* data, LONG length);
// Reads exactly 2 x `length` hex characters into `out` (first character the
// high nibble, digits decoded by hex2dec); returns 0.  Text of another length,
// a negative length or a null `out` give -1 and nothing is written.
VCORE_API int loadDataFromString(std::string text, void* out, LONG length);
// '0'-'9' give 0-9, an upper-case letter c - 55 (A = 10), a lower-case letter
// c - 87 (a = 10), anything else 0.  Letters past F are not refused (G = 16).
VCORE_API char hex2dec(char c);
