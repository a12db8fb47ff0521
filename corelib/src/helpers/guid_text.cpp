// New GUIDs as text.
#include "vcore/guid_text.h"

#include <uuid/uuid.h>

#include "platform/bstr.h"
#include "platform/text.h"
#include "platform/winerror.h"

// Makes a random GUID as upper-case text in braces, 38 characters long, which the caller frees
// with SysFreeString; the CString overload copies the text and frees it itself.
LONG vcGetGuid(WCHAR** text) {
  if (!text) return E_POINTER;
  uuid_t id;
  uuid_generate_random(id);
  char buf[37];
  uuid_unparse_upper(id, buf);
  std::u16string s = u"{" + platform::utf8_to_utf16(buf) + u"}";
  *text = SysAllocString(s.c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

LONG vcGetGuid(CString& text) {
  BSTR b = nullptr;
  LONG hr = vcGetGuid(&b);
  if (SUCCEEDED(hr)) text = CString(b);
  SysFreeString(b);
  return hr;
}
