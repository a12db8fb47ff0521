/*
 * Checks the string layer from raw code units up to the Windows-style string types. The first
 * tests pin the exact bytes of conversions between UTF-8, UTF-16 and the ANSI code page, including
 * what malformed or unmappable input turns into. Comparison and wide formatting follow, then
 * CString, whose narrow constructor relies on that same code page. The BSTR tests are about the
 * stored length and about who frees each string. The code page is a shared setting, so the test
 * that changes it sets it again before it ends.
 */
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/cstring.h"
#include "platform/text.h"

using namespace platform;

TEST(Text, Utf8RoundTripAndMalformedInput) {
  const std::u16string w = u"Панель \U0001F600 ok";
  // The emoji lies beyond U+FFFF, so the round trip has to join a surrogate pair into one
  // four-byte sequence and split it again.
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(w)), w);
  // Invalid bytes, overlong forms and a lone surrogate become U+FFFD.
  EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a\uFFFDb");
  // Each offending byte yields its own U+FFFD: two for the overlong NUL, and two for the cut-off
  // three-byte sequence on the next line.
  EXPECT_EQ(utf8_to_utf16("\xC0\x80"), u"\uFFFD\uFFFD");
  EXPECT_EQ(utf8_to_utf16("\xE2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("Привет"));
  // 0xCF opens a two-byte sequence, but 0xF0 is no continuation byte, so the check fails at once.
  EXPECT_FALSE(is_valid_utf8("\xCF\xF0\xE8"));  // "При" in Windows-1251
}

// Each length of UTF-8 sequence, pairs and lone surrogates in every position:
// the converter sizes its output before writing, so a miscount shows here.
TEST(Text, Utf16ToUtf8GivesExactlyTheEncodedBytes) {
  // The rows sit on the length limits: U+07FF is the last two-byte character, U+0800 and U+FFFF
  // bound the three-byte ones, and U+10000 is the first that needs a pair.
  struct Case {
    std::u16string in;
    std::string want;
  } const cases[] = {
      {u"", ""},
      {u"A~", "A~"},
      {u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
      {u"\u0800\u20AC\uFFFF", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {u"x\U00010000\U0010FFFF", "x\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {std::u16string{char16_t(0xDC00), u'a'}, "\xEF\xBF\xBD" "a"},                        // lone low
      {std::u16string{u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},                        // high at the end
      {std::u16string{char16_t(0xD83D), u'b'}, "\xEF\xBF\xBD" "b"},                      // high, then no low
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  // Code units and bytes do not grow alike: a pair is 2 units and 4 bytes, a lone surrogate 1 unit
  // and 3 bytes. The last row, a lone high before a full pair, must therefore give 3 + 4 = 7
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.want) << c.want;
}

TEST(Text, AnsiCodePageIsWindows1251ByDefault) {
  EXPECT_EQ(ansi_codepage(), "WINDOWS-1251");
  EXPECT_EQ(utf16_to_ansi(u"Привет"), "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(ansi_to_utf16("\xCF\xF0\xE8\xE2\xE5\xF2"), u"Привет");
  EXPECT_EQ(utf16_to_ansi(u"a\u4E2Db"), "a?b");  // not in the code page
  // The setting governs later ANSI conversions, so é, which Windows-1251 lacks, now has a byte.
  set_ansi_codepage("WINDOWS-1252");
  EXPECT_EQ(utf16_to_ansi(u"\u00E9"), "\xE9");
  set_ansi_codepage("");
  std::u16string out;
  // decode_to_utf16 takes its encoding by name, apart from the ANSI setting. It is also strict:
  // bad bytes or an unknown encoding return false, where utf8_to_utf16 would put in U+FFFD.
  EXPECT_TRUE(decode_to_utf16("\xE9", "ISO-8859-1", out));
  EXPECT_EQ(out, u"\u00E9");
  EXPECT_FALSE(decode_to_utf16("\xFF", "UTF-8", out));
  EXPECT_FALSE(decode_to_utf16("x", "NO-SUCH-ENCODING", out));
}

TEST(Text, CaseInsensitiveCompareCoversCyrillic) {
  EXPECT_EQ(wcsicmp16(u"Orange", u"oRANGE"), 0);
  EXPECT_EQ(wcsicmp16(u"Конфигурация", u"КОНФИГУРАЦИЯ"), 0);
  // ё (U+0451) lies outside the run а to я (U+0430 to U+044F), so folding by a fixed offset over
  // that run would miss it.
  EXPECT_EQ(wcsicmp16(u"ёж", u"ЁЖ"), 0);
  // Order is decided after folding: by raw code unit 'c' (0x63) would sort after 'D' (0x44).
  EXPECT_LT(wcsicmp16(u"abc", u"ABD"), 0);
  EXPECT_GT(wcsicmp16(u"abcd", u"ABC"), 0);
  EXPECT_EQ(wcsicmp16(static_cast<const char16_t*>(nullptr), u""), 0);
}

TEST(Text, WideFormattingTakesWideStringsForPercentS) {
  // Follows the Windows rule for wide formats: %s takes a wide string and %S a narrow one. The
  // numbers probe width: 1 << 40 needs 64 bits, 4000000000 does not fit a signed 32-bit value, and
  // the zero-padded -3 counts its sign within the five places.
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {wformat(u"%s\\%s", u"SOFTWARE", u"Velmora"), u"SOFTWARE\\Velmora"},
      {wformat(u"%S!", "narrow"), u"narrow!"},
      {wformat(u"[%5d|%-4d|%05d]", 42, 7, -3), u"[   42|7   |-0003]"},
      {wformat(u"%08X %x %lu %ld", 0xBEEFu, 255u, 4000000000u, -5), u"0000BEEF ff 4000000000 -5"},
      {wformat(u"%I64d %lld", static_cast<long long>(1) << 40, -1ll), u"1099511627776 -1"},
      {wformat(u"%.2f%%", 3.14159), u"3.14%"},
      {wformat(u"%c%c", u'Ж', u'!'), u"Ж!"},
      {wformat(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]"},
      {wformat(u"%*d", 4, 1), u"   1"},
      {wformat(u"%02d:%02d:%02d.%03d", 1, 2, 3, 4), u"01:02:03.004"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << utf16_to_utf8(c.want);
}

TEST(CStringTest, EditingOperations) {
  CString s(u"  Panel 1  ");
  s.Trim();
  EXPECT_EQ(s, u"Panel 1");
  EXPECT_EQ(s.Left(3), u"Pan");
  EXPECT_EQ(s.Right(1), u"1");
  EXPECT_EQ(s.Mid(6), u"1");
  // A start past the end gives an empty string and no error; the trimmed text has 7 characters.
  EXPECT_EQ(s.Mid(10), u"");
  EXPECT_EQ(s.Find(u'e'), 3);
  EXPECT_EQ(s.Find(u"el"), 3);
  EXPECT_EQ(s.Find(u'z'), -1);
  EXPECT_EQ(s.ReverseFind(u'l'), 4);
  // Replace edits the string in place and returns the number of replacements.
  EXPECT_EQ(CString(u"a\\b\\c").Replace(u"\\", u"/"), 2);
  CString t;
  t.Format(u"%s-%d", u"row", 3);
  t.AppendFormat(u"/%s", u"col");
  EXPECT_EQ(t, u"row-3/col");
  EXPECT_EQ(CString(u"MiXeD").MakeUpper(), u"MIXED");
  EXPECT_EQ(CString(u"abc").CompareNoCase(u"ABC"), 0);
  EXPECT_NE(CString(u"abc").Compare(u"ABC"), 0);
  // Narrow input is decoded through the ANSI code page, here Windows-1251, and not as UTF-8.
  EXPECT_EQ(CString("\xCF\xF0\xE8"), u"При");
}

TEST(CStringTest, TokenizeAndBuffer) {
  CString s(u"a,,b;c");
  int pos = 0;
  std::u16string got;
  // Tokenize moves pos forward and sets it to -1 only on the call that finds no more tokens, so
  // pos is tested before tok is used and "c" is not lost. Runs of separators give no empty tokens.
  for (CString tok = s.Tokenize(u",;", pos); pos != -1; tok = s.Tokenize(u",;", pos)) got += tok.str() + u"|";
  EXPECT_EQ(got, u"a|b|c|");
  CString b;
  WCHAR* p = b.GetBuffer(10);
  p[0] = u'h';
  p[1] = u'i';
  p[2] = 0;
  // The text was written behind the string's back, so ReleaseBuffer must measure it again up to
  // the NUL: 2 characters, not the 10 reserved.
  b.ReleaseBuffer();
  EXPECT_EQ(b.GetLength(), 2);
  EXPECT_EQ(b, u"hi");
}

TEST(Bstr, LengthPrefixAndOwnership) {
  BSTR b = SysAllocString(u"Wall");
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(SysStringByteLen(b), 8u);
  // The terminator sits after the counted characters and is not part of the length.
  EXPECT_EQ(b[4], 0);
  SysFreeString(b);
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // The prefix counts bytes, so 3 bytes make 3 / 2 = 1 whole character while the byte length stays
  // 3.
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // Embedded NULs are kept.
  const OLECHAR two[] = {u'a', 0, u'b'};
  // The length comes from the prefix and not from a search for NUL, so all three characters count.
  BSTR e = SysAllocStringLen(two, 3);
  EXPECT_EQ(SysStringLen(e), 3u);
  SysFreeString(e);
}

TEST(Bstr, CComBstrCopiesAppendsAndCompares) {
  CComBSTR a(u"Velmora");
  CComBSTR b = a;
  // A copy has a buffer of its own; with a shared one both destructors would free the same string.
  EXPECT_NE(a.m_str, b.m_str);
  EXPECT_TRUE(a == b);
  b.Append(u" PDP");
  EXPECT_EQ(b, u"Velmora PDP");
  CComBSTR empty;
  EXPECT_TRUE(!empty);
  EXPECT_TRUE(empty == u"");
  empty += u"x";
  EXPECT_EQ(empty.Length(), 1u);
  BSTR out = nullptr;
  // CopyTo hands out a separate string that the caller must free, and a keeps its own.
  EXPECT_EQ(a.CopyTo(&out), 0);
  EXPECT_EQ(SysStringLen(out), 7u);
  SysFreeString(out);
  CComBSTR moved(std::move(a));
  EXPECT_TRUE(!a);
  EXPECT_EQ(moved.utf8(), "Velmora");
  // Detach gives up the string without freeing it, and Attach takes it back. The destructor of
  // moved then frees it, so raw must not be freed here.
  BSTR raw = moved.Detach();
  EXPECT_TRUE(!moved);
  moved.Attach(raw);
  EXPECT_EQ(moved.Length(), 7u);
}
