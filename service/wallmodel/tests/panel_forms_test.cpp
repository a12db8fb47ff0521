// The binary panel forms: golden bytes composed field by field from the
// forms' layout, round trips, and damaged input that must change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wallmodel/panel_forms.h"

using namespace wallmodel;

namespace {

using Bytes = std::vector<BYTE>;

// Little-endian pieces of a form, written out by hand.
void Put(Bytes& b, std::initializer_list<BYTE> v) { b.insert(b.end(), v); }
// The casts drop the high bits, so the low byte goes first: 300 (0x012C) becomes 2C 01.
void Put16(Bytes& b, WORD v) { Put(b, {BYTE(v), BYTE(v >> 8)}); }
void Put32(Bytes& b, DWORD v) { Put(b, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}); }
void PutZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }
// A wide string: FF FE FF, the length prefix, UTF-16LE.
void PutWide(Bytes& b, const std::u16string& s) {
  // The three marker bytes come before the length in both length forms.
  Put(b, {0xFF, 0xFE, 0xFF});
  // 0xFF is the escape to the longer form, so a string of exactly 255 units already needs it.
  // Length 4 is written as 04, length 300 as FF 2C 01.
  if (s.size() < 0xFF) {
    Put(b, {BYTE(s.size())});
  } else {
    Put(b, {0xFF});
    Put16(b, WORD(s.size()));
  }
  for (char16_t c : s) Put16(b, c);
}

// One picture block; a record holds six of them back to back, 174 bytes in all.
const BYTE kDefaultBlock[29] = {15, 20, 15, 15, 15, 76, 80, 88, 50, 50, 50, 98, 98, 98, 50,
                                76, 71, 75, 77, 76, 72, 40, 40, 20, 197, 25, 138, 53, 125};

// The record of a new panel at (row, col) on `port`, with `flags` and `id`.
Bytes NewRecordBytes(const std::u16string& port, WORD flags, BYTE id, BYTE row, BYTE col) {
  // With a four-character port the record is 290 bytes: 46 up to the tracking values, 174 of
  // picture blocks, then 70 of flags, state, extension and trailer. A longer port shifts
  // everything behind it, so tests that patch bytes near the end count from the back.
  Bytes b;
  Put32(b, 2);
  PutWide(b, port);
  Put16(b, flags);
  Put16(b, 25);                         // source PC
  Put32(b, 15);                         // mode VGA
  Put32(b, 8);                          // pattern: normal screen
  Put(b, {255, id, row, col, 1, 1, 1, 0});  // group, id, row, col, multiscale index, rows, cols, group
  PutZeros(b, 6);                       // extraValue, extraWord
  // The tracking values are signed bytes, so -31 is stored as 256 - 31 = 225, which is 0xE1.
  Put(b, {0x00, 0x07, 0x01, 0xE1});     // Frequency 0, Phase 7, LineStart 1, PixelStart -31
  for (int k = 0; k < 6; ++k) b.insert(b.end(), kDefaultBlock, kDefaultBlock + 29);
  Put16(b, 0);                          // readFlags
  Put32(b, 0);                          // state
  PutZeros(b, 10 + 9 + 1 + 44);         // serialNumber, panelStatus, videoWindowSize, trailer
  return b;
}

// Runs one writer against a memory file and returns what it wrote. The bytes are fetched while the
// archive is still open, so this relies on stores reaching the file without a close.
Bytes Stored(const std::function<void(CArchive&)>& store) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  store(ar);
  return f.Data();
}

TEST(PanelForms, NewRecordOnCom1) {
  // These 46 bytes are spelled out without the Put helpers, so they check NewRecordBytes as well
  // as the writer. The other golden data in this file rest on that helper.
  const Bytes want_start = {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0x04, 0x43, 0x00, 0x4F, 0x00, 0x4D, 0x00, 0x31,
                            0x00, 0x01, 0x00, 0x19, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xFF, 0x01,
                            0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x01,
                            0xE1};
  const Bytes got = Stored([](CArchive& ar) { StorePanelRecord(ar, _OnePanelInfo3()); });
  ASSERT_EQ(got.size(), 290u);
  EXPECT_TRUE(std::equal(want_start.begin(), want_start.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.end() - 44, got.end(), [](BYTE b) { return b == 0; }));
  EXPECT_EQ(got, NewRecordBytes(u"COM1", 1, 1, 0, 0));
}

// A 2 x 2 wall: a Cyrillic port name, a port name of 300 characters (the
// second length form), one disabled panel and two selected ones.
struct GoldenWall {
  std::u16string longPort = std::u16string(300, u'P');
  Bytes matrix;
  Bytes selection;

  // Composes the matrix as rows, columns and then the cells row by row, and the selection as a
  // count followed by pairs with the row before the column. Flag bit 1 marks a selected panel, so
  // the flags 1, 3, 0, 3 select the second and fourth cells, (0, 1) and (1, 1).
  GoldenWall() {
    Put32(matrix, 2);
    Put32(matrix, 2);
    const Bytes cells[4] = {NewRecordBytes(u"COM1", 1, 1, 0, 0), NewRecordBytes(u"\u041F\u041E\u0420\u0422", 3, 2, 0, 1),
                            NewRecordBytes(longPort, 0, 3, 1, 0), NewRecordBytes(u"COM1", 3, 4, 1, 1)};
    for (const Bytes& c : cells) matrix.insert(matrix.end(), c.begin(), c.end());
    Put32(selection, 2);
    Put32(selection, 0);  // (0, 1)
    Put32(selection, 1);
    Put32(selection, 1);  // (1, 1)
    Put32(selection, 1);
  }
  Bytes Dump() const {
    Bytes d = matrix;
    d.insert(d.end(), selection.begin(), selection.end());
    return d;
  }
  // Builds the same wall through the model's own calls. Fields not set here must keep the defaults
  // that NewRecordBytes writes, and row and col come from Resize. CollectSelection has to run
  // after the flags are set, because it derives the list from them.
  _PanelsInfo3 Model() const {
    _PanelsInfo3 m;
    m.Resize(2, 2);
    m.GetPanel(0, 1)->port = CString(u"\u041F\u041E\u0420\u0422");
    m.GetPanel(1, 0)->port = CString(longPort);
    const SHORT flags[4] = {1, 3, 0, 3};
    for (int i = 0; i < 4; ++i) {
      _OnePanelInfo3* p = m.GetPanel(i / 2, i % 2);
      p->flags = flags[i];
      p->index = BYTE(i + 1);
    }
    m.CollectSelection();
    return m;
  }
};

TEST(PanelForms, GoldenTwoByTwoDumpWritesReadsAndRewrites) {
  const GoldenWall golden;
  _PanelsInfo3 model = golden.Model();
  // Each part is compared alone before the whole dump, so a mismatch shows which writer went
  // wrong.
  EXPECT_EQ(Stored([&](CArchive& ar) { StorePanelMatrix(ar, model.panels); }), golden.matrix);
  EXPECT_EQ(Stored([&](CArchive& ar) { StorePanelSelectionList(ar, model.selection); }), golden.selection);
  EXPECT_EQ(Stored([&](CArchive& ar) { WritePanelsDataDump(ar, model); }), golden.Dump());

  const Bytes dump = golden.Dump();
  CMemFile f(dump.data(), dump.size());
  CArchive in(&f, CArchive::load);
  PanelMatrix3 matrix;
  PanelSelection selection;
  ReadPanelsDataDump(in, matrix, selection);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(matrix.GetRows(), 2u);
  EXPECT_EQ(matrix.At(1, 0)->port.str(), golden.longPort);
  EXPECT_EQ(matrix.At(0, 1)->port.str(), u"\u041F\u041E\u0420\u0422");
  // Writing the loaded objects again compares all the stored fields at once, including those
  // without an expectation of their own above.
  EXPECT_EQ(Stored([&](CArchive& ar) {
              StorePanelMatrix(ar, matrix);
              StorePanelSelectionList(ar, selection);
            }),
            dump);
}

TEST(PanelForms, OlderVersionKeepsTheExtensionAndConsumesTheSameBytes) {
  Bytes rec = NewRecordBytes(u"COM3", 1, 9, 0, 0);
  // The version is a little-endian 32-bit number at the start, so changing its low byte turns 2
  // into 1.
  rec[0] = 1;
  rec[rec.size() - 44 - 1] = 7;  // videoWindowSize in the bytes: dropped for version 1
  rec.push_back(0xAA);           // what follows stays unread
  _OnePanelInfo3 r;
  // Values that differ from both the defaults and the bytes in the record; they survive only if
  // the reader skips over the extension without storing it.
  r.extByte = 5;
  r.ext10[0] = 0x42;
  CMemFile f(rec.data(), rec.size());
  CArchive ar(&f, CArchive::load);
  LoadPanelRecord(ar, r);
  // Only the 0xAA is left: the extension bytes are consumed for version 1 even though their values
  // are dropped.
  EXPECT_EQ(ar.BytesLeft(), 1u);
  EXPECT_EQ(r.port.str(), u"COM3");
  EXPECT_EQ(r.index, 9);
  EXPECT_EQ(r.extByte, 5);
  EXPECT_EQ(r.ext10[0], 0x42);
}

TEST(PanelForms, EmptyMatrixReadsNoRecordAndDumpEndsWithZero) {
  _PanelsInfo3 empty;
  // Twelve zero bytes are three 32-bit numbers: rows, columns and the selection count.
  EXPECT_EQ(Stored([&](CArchive& ar) { WritePanelsDataDump(ar, empty); }), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // No rows but five columns: the product is zero, so the reader must not look for a record.
  const Bytes zeroRows = {0, 0, 0, 0, 5, 0, 0, 0};
  CMemFile f(zeroRows.data(), zeroRows.size());
  CArchive ar(&f, CArchive::load);
  PanelMatrix3 m;
  // Starts from a filled matrix to show that a valid empty one replaces the old contents.
  m.Resize(2, 2, _OnePanelInfo3());
  LoadPanelMatrix(ar, m);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(ar.BytesLeft(), 0u);
}

// Every reader against damaged input: an archive exception, nothing
// assigned, nothing consumed.
TEST(PanelForms, DamagedInputChangesNothing) {
  const GoldenWall golden;
  const Bytes dump = golden.Dump();
  const Bytes record = NewRecordBytes(u"COM1", 1, 1, 0, 0);
  Bytes hugeRows = {0x01, 0x01, 0, 0, 1, 0, 0, 0};  // 257 rows
  Bytes hugeCount = {0xFF, 0xFF, 0xFF, 0xFF};
  // The count promises three pairs, 24 bytes, but a single pair of 8 bytes follows.
  Bytes countBeyondBytes = {3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // 256 is still an allowed side, so this input has to fail for its missing records and not for
  // its size.
  Bytes manyCells = {0, 1, 0, 0, 0, 1, 0, 0};  // 256 x 256 with no records behind
  Bytes badMarker = record;
  // Index 7 is the one-byte length, behind four version bytes and the three-byte marker. With the
  // two inserted bytes, the 16-bit length reads 0xFFFE.
  badMarker[7] = 0xFF;  // FF FE FF FF then FE FF: a length form that does not exist
  badMarker.insert(badMarker.begin() + 8, {0xFE, 0xFF});
  // Each length field is at its escape value until a 32-bit length of 0x7FFFFFFF, with no
  // characters behind it. The reader has to compare the length with the bytes left before it
  // relies on it.
  Bytes longString = {2, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  // The matrix part is intact, so the error appears only after all the records have parsed. The
  // target matrix must still be unchanged, which means nothing may be assigned until the selection
  // has been checked too.
  Bytes outsideSelection = golden.matrix;
  Put32(outsideSelection, 1);
  Put32(outsideSelection, 2);  // row 2 of a two-row wall
  Put32(outsideSelection, 0);

  enum Reader { kRecord, kMatrix, kSelection, kDump };
  struct Case {
    const char* name;
    Reader reader;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"257 rows", kMatrix, hugeRows},
      {"256 x 256 cells without records", kMatrix, manyCells},
      {"selection count 2^32-1", kSelection, hugeCount},
      {"selection count beyond its bytes", kSelection, countBeyondBytes},
      {"undefined string length form", kRecord, badMarker},
      {"string longer than its bytes", kRecord, longString},
      {"dump selection outside the wall", kDump, outsideSelection},
  };
  // Every form cut short anywhere.
  for (size_t n = 0; n < record.size(); n += 7) cases.push_back({"record cut", kRecord, Bytes(record.begin(), record.begin() + n)});
  // The matrix takes 1762 of the 1782 bytes, so the cuts at 1768 and 1781 fall inside the
  // selection. Each loop starts at zero, the empty input, and stops short of the complete form.
  for (size_t n = 0; n < dump.size(); n += 13) cases.push_back({"dump cut", kDump, Bytes(dump.begin(), dump.begin() + n)});
  for (size_t n = 0; n < golden.matrix.size(); n += 29)
    cases.push_back({"matrix cut", kMatrix, Bytes(golden.matrix.begin(), golden.matrix.begin() + n)});
  for (size_t n = 0; n < golden.selection.size(); ++n)
    cases.push_back({"selection cut", kSelection, Bytes(golden.selection.begin(), golden.selection.begin() + n)});

  // The targets are made anew for each case and hold values that none of the inputs carry: port
  // KEEP, three columns, and a selection at column 2.
  for (const Case& c : cases) {
    CMemFile f(c.bytes.data(), c.bytes.size());
    CArchive ar(&f, CArchive::load);
    _OnePanelInfo3 record;
    record.port = CString(u"KEEP");
    PanelMatrix3 matrix;
    matrix.Resize(1, 3, _OnePanelInfo3());
    PanelSelection selection(std::vector<_PanelSelectionInfo>{{0, 2}});
    switch (c.reader) {
      case kRecord: EXPECT_THROW(LoadPanelRecord(ar, record), CArchiveException) << c.name; break;
      case kMatrix: EXPECT_THROW(LoadPanelMatrix(ar, matrix), CArchiveException) << c.name; break;
      case kSelection: EXPECT_THROW(LoadPanelSelectionList(ar, selection), CArchiveException) << c.name; break;
      case kDump: EXPECT_THROW(ReadPanelsDataDump(ar, matrix, selection), CArchiveException) << c.name; break;
    }
    // The size is printed because all cuts of one form share a name.
    EXPECT_EQ(f.GetPosition(), 0u) << c.name << " " << c.bytes.size();
    EXPECT_EQ(record.port.str(), u"KEEP") << c.name;
    EXPECT_EQ(matrix.GetCols(), 3u) << c.name;
    // An assertion, since the next line reads element 0.
    ASSERT_EQ(selection.size(), 1u) << c.name;
    EXPECT_EQ(selection[0].col, 2u) << c.name;
  }
}

}  // namespace
