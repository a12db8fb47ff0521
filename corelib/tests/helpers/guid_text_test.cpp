/*
 * Checks the text form of generated GUIDs and their uniqueness through both overloads of
 * vcGetGuid. The pointer overload hands back a BSTR that the caller must free; the CString
 * overload fills the caller's string.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/bstr.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/guid_text.h"

TEST(GuidText, FormatAndUniqueness) {
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    WCHAR* text = nullptr;
    ASSERT_EQ(vcGetGuid(&text), S_OK);
    ASSERT_TRUE(text);
    // 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(SysStringLen(text), 38u);
    std::string s = platform::utf16_to_utf8(text);
    SysFreeString(text);
    EXPECT_TRUE(std::regex_match(s, form)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 1000u);

  CString a, b;
  EXPECT_EQ(vcGetGuid(a), S_OK);
  EXPECT_EQ(vcGetGuid(b), S_OK);
  EXPECT_EQ(a.GetLength(), 38);
  EXPECT_EQ(a[0], u'{');
  EXPECT_NE(a, b);
  EXPECT_EQ(vcGetGuid(static_cast<WCHAR**>(nullptr)), E_POINTER);
}
