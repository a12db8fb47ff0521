// The archive encoding of strings, integers and floating-point values.
#include <gtest/gtest.h>

#include "platform/archive.h"

namespace {

// The bytes are taken while ar is still open, so the tests rely on << having reached the file by
// then, with no Close or flush in between.
std::vector<BYTE> Store(const CString& s) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  ar << s;
  return f.Data();
}

// Write leaves the position at the end of the data, so without the seek the archive would start
// reading there and find nothing.
CString Load(const std::vector<BYTE>& bytes) {
  CMemFile f;
  f.Write(bytes.data(), bytes.size());
  f.SeekToBegin();
  CArchive ar(&f, CArchive::load);
  CString s;
  ar >> s;
  return s;
}

TEST(Archive, StringLengthPrefixes) {
  struct Case {
    int length;
    std::vector<BYTE> prefix;
  };
  // After the marker FF FE FF comes the length in the shortest field that holds it. The top value
  // of a field is the escape to the next one: 254 is the byte FE, but 255 becomes FF and the
  // 16-bit FF 00, and 0xFFFE becomes FF, FF FF and the 32-bit FE FF 00 00.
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
    // This has to hold before the comparison below, since std::equal reads c.prefix.size() bytes
    // from the stored data without checking its end.
    ASSERT_EQ(bytes.size(), c.prefix.size() + size_t(c.length) * 2) << c.length;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
    // The empty string has no character behind its prefix to index.
    if (c.length) {
      EXPECT_EQ(bytes[c.prefix.size()], 0x16);  // UTF-16LE
      EXPECT_EQ(bytes[c.prefix.size() + 1], 0x04);
    }
    EXPECT_EQ(Load(bytes), s) << c.length;
  }
}

TEST(Archive, EightBitStringsAreReadInTheAnsiCodePage) {
  EXPECT_EQ(Load({3, 'a', 'b', 0xC6}), CString(u"ab\u0416"));  // Windows-1251
  // FF escapes to a 16-bit length, here 2, even though a single byte would have held it.
  EXPECT_EQ(Load({0xFF, 2, 0, 'h', 'i'}), CString(u"hi"));
}

TEST(Archive, ShortInputThrowsBeforeTakingMemory) {
  // A length of 2^32-1 characters with nothing behind it.
  EXPECT_THROW(Load({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), CArchiveException);
  // Four characters need 8 bytes and 2 follow.
  EXPECT_THROW(Load({0xFF, 0xFE, 0xFF, 4, 'a', 0}), CArchiveException);
  CMemFile f;
  CArchive ar(&f, CArchive::load);
  DWORD d;
  EXPECT_THROW(ar >> d, CArchiveException);
}

TEST(Archive, IntegersAreLittleEndian) {
  CMemFile f;
  CArchive out(&f, CArchive::store);
  out << BYTE(1) << WORD(0x0203) << DWORD(0x04050607) << LONG(-2);
  EXPECT_EQ(f.Data(), (std::vector<BYTE>{1, 3, 2, 7, 6, 5, 4, 0xFE, 0xFF, 0xFF, 0xFF}));
  // out and in share the file's one position, which stands at 11 after the store (1 + 2 + 4 + 4
  // bytes).
  f.SeekToBegin();
  CArchive in(&f, CArchive::load);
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

namespace {

TEST(Archive, EightBitStringsUseThePrefixWithoutMarker) {
  struct Case {
    size_t length;
    std::vector<BYTE> prefix;
  };
  // The same escapes as for wide strings, but the length counts bytes, one per character.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    CMemFile f;
    CArchive out(&f, CArchive::store);
    const std::string s(c.length, 'x');
    out << s;
    ASSERT_EQ(f.GetLength(), c.prefix.size() + c.length) << c.length;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), f.Data().begin())) << c.length;
    f.SeekToBegin();
    CArchive in(&f, CArchive::load);
    std::string back;
    in >> back;
    EXPECT_EQ(back, s) << c.length;
  }
}

TEST(Archive, WideStringReadAsEightBitGoesToTheAnsiCodePage) {
  CMemFile f;
  CArchive out(&f, CArchive::store);
  out << CString(u"a\u0416");
  f.SeekToBegin();
  CArchive in(&f, CArchive::load);
  std::string s;
  in >> s;
  EXPECT_EQ(s, std::string("a\xC6"));  // Windows-1251
}

TEST(Archive, FloatsAndDoublesAreLittleEndianIeee) {
  CMemFile f;
  CArchive out(&f, CArchive::store);
  out << 1.5f << -2.0 << ULONGLONG(0x0102030405060708ull);
  // 1.5f is 0x3FC00000 and -2.0 is 0xC000000000000000, so the sign and exponent bytes come last in
  // each.
  EXPECT_EQ(f.Data(), (std::vector<BYTE>{0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0, 8, 7, 6, 5, 4, 3, 2, 1}));
  f.SeekToBegin();
  CArchive in(&f, CArchive::load);
  float fl;
  double d;
  ULONGLONG q;
  in >> fl >> d >> q;
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(q, 0x0102030405060708ull);
}

TEST(Archive, WrongDirectionAndShortReadsThrowTheirCause) {
  CMemFile f;
  CArchive out(&f, CArchive::store);
  DWORD d = 0;
  try {
    out >> d;
    // FAIL is reached if nothing was thrown, and returns from the test.
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  const BYTE three[] = {1, 2, 3};
  // One byte fewer than a DWORD takes.
  CMemFile g(three, sizeof three);
  CArchive in(&g, CArchive::load);
  try {
    in << d;
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
  try {
    in >> d;
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
  EXPECT_EQ(in.BytesLeft(), 3u);  // a short read consumes nothing
  // The refused << has not added to the file either.
  EXPECT_EQ(g.Data().size(), 3u);
}

}  // namespace

// A file written in small pieces with a small growth step grows its buffer
// geometrically: writing 1 MiB in 100-byte pieces with a 512-byte step
// reallocates a few dozen times, not once per step (about 2000 times).
TEST(MemFile, SmallWritesGrowTheBufferGeometrically) {
  CMemFile f(512);
  const BYTE piece[100] = {7};
  size_t reallocations = 0, capacity = f.Data().capacity();
  for (int i = 0; i < 10486; ++i) {
    f.Write(piece, sizeof piece);
    // A changed capacity stands for one reallocation.
    if (f.Data().capacity() != capacity) ++reallocations, capacity = f.Data().capacity();
  }
  EXPECT_EQ(f.GetLength(), 1048600u);
  // Doubling from 512 passes 1048600 after 12 reallocations, and growing by half after 19, so the
  // bound does not tie the buffer to one factor.
  EXPECT_LT(reallocations, 40u);
  EXPECT_EQ(f.Data()[1048599], 0);
  // The last of the 10486 pieces starts at 10485 * 100 = 1048500 with its single 7; the other 99
  // bytes of a piece are 0.
  EXPECT_EQ(f.Data()[1048500], 7);
}
