#pragma once
// New GUIDs as text: 38 characters, braces round upper-case hex digits in
// groups of 8, 4, 4, 4 and 12 separated by hyphens.
#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "vcore/export.h"

// A new BSTR holding the text, which the caller frees.  S_OK; E_POINTER for a
// null `text`; E_OUTOFMEMORY.
VCORE_API LONG vcGetGuid(WCHAR** text);
// The same into a CString.
VCORE_API LONG vcGetGuid(CString& text);
