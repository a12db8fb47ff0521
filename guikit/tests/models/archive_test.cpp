// The archive encoding of strings and integers.
#include <gtest/gtest.h>

#include "wexa/archive.h"

namespace {

// Writes s through a storing archive and returns every byte it produced, prefix included; Load is
// the reverse. The data is read while ar is still alive, so this relies on operator<< having
// reached the file without a close or flush.
std::vector<BYTE> Store(const CString& s) {
  CWEXAMemFile f;
  CWEXAArchive ar(&f, CWEXAArchive::store);
  ar << s;
  return f.Data();
}

CString Load(const std::vector<BYTE>& bytes) {
  CWEXAMemFile f;
  f.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end, so without this the archive would find nothing to
  // read.
  f.SeekToBegin();
  CWEXAArchive ar(&f, CWEXAArchive::load);
  CString s;
  ar >> s;
  return s;
}

TEST(Archive, StringLengthPrefixes) {
  struct Case {
    int length;
    std::vector<BYTE> prefix;
  };
  // The lengths sit on both sides of each change of form. After FF FE FF comes one length byte up
  // to 254, then FF and a 16-bit length up to 0xFFFD, then FF FF FF and a 32-bit length. So 255 is
  // stored as FF, FF 00.
  const Case cases[] = {
      {0, {0xFF, 0xFE, 0xFF, 0x00}},
      {254, {0xFF, 0xFE, 0xFF, 0xFE}},
      {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    const CString s(u'\u0416', c.length);
    const std::vector<BYTE> bytes = Store(s);
    // Two bytes per character: length 255 gives 6 + 510 = 516 bytes.
    ASSERT_EQ(bytes.size(), c.prefix.size() + size_t(c.length) * 2) << c.length;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
    if (c.length) {
      EXPECT_EQ(bytes[c.prefix.size()], 0x16);  // UTF-16LE
      EXPECT_EQ(bytes[c.prefix.size() + 1], 0x04);
    }
    EXPECT_EQ(Load(bytes), s) << c.length;
  }
}

TEST(Archive, EightBitStringsAreReadInTheAnsiCodePage) {
  // Without the FF FE FF mark the characters are single bytes. The first byte, 3, is the count,
  // and 0xC6 becomes U+0416.
  EXPECT_EQ(Load({3, 'a', 'b', 0xC6}), CString(u"ab\u0416"));  // Windows-1251
  // A count byte of FF means that a 16-bit count follows, here 2.
  EXPECT_EQ(Load({0xFF, 2, 0, 'h', 'i'}), CString(u"hi"));
}

TEST(Archive, ShortInputThrowsBeforeTakingMemory) {
  // A length of 2^32-1 characters with nothing behind it.
  EXPECT_THROW(Load({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), CWEXAArchiveException);
  // Four characters need 8 bytes but only 2 follow, so the read must throw and not return a
  // shortened string.
  EXPECT_THROW(Load({0xFF, 0xFE, 0xFF, 4, 'a', 0}), CWEXAArchiveException);
  CWEXAMemFile f;
  CWEXAArchive ar(&f, CWEXAArchive::load);
  DWORD d;
  EXPECT_THROW(ar >> d, CWEXAArchiveException);
}

TEST(Archive, IntegersAreLittleEndian) {
  CWEXAMemFile f;
  CWEXAArchive out(&f, CWEXAArchive::store);
  out << BYTE(1) << WORD(0x0203) << DWORD(0x04050607) << LONG(-2);
  EXPECT_EQ(f.Data(), (std::vector<BYTE>{1, 3, 2, 7, 6, 5, 4, 0xFE, 0xFF, 0xFF, 0xFF}));
  f.SeekToBegin();
  CWEXAArchive in(&f, CWEXAArchive::load);
  BYTE b;
  WORD w;
  DWORD d;
  LONG l;
  in >> b >> w >> d >> l;
  EXPECT_EQ(b, 1);
  EXPECT_EQ(w, 0x0203);
  EXPECT_EQ(d, 0x04050607u);
  EXPECT_EQ(l, -2);
}

}  // namespace
