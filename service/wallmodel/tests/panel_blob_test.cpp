/*
 * Checks the binary form of panel records byte by byte and through round trips. Sample records
 * with known values are written by WritePanelBlob and compared with byte lists laid out by hand,
 * then read back by ReadPanelBlob. Records are mostly compared by writing them again and comparing
 * the blobs. Other cases cover port names that are too long, truncated or null input, and blobs of
 * one version read into a record of the other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/winerror.h"
#include "wallmodel/panel_info.h"

namespace {

// A record with every blob field away from its default.
template <class R>
R Sample() {
  R r;
  r.group = 3;
  r.index = 7;
  r.row = 2;
  r.col = 5;
  r.multiscaleGroup = 4;
  r.multiscaleIndex = 6;
  r.multiscaleRows = 2;
  r.multiscaleCols = 3;
  // The bytes within each wide value differ, so a wrong byte order shows up in the blob.
  r.source = 0x1234;
  r.mode = 0x01020304;
  r.pattern = -2;
  r.sourceMask = 0xA0B0;
  r.flags = -3;
  r.aux32 = 0x11223344;
  r.aux16 = 0x5566;
  r.tracking[0] = -1;
  r.tracking[1] = 2;
  r.tracking[2] = -128;
  r.tracking[3] = 127;
  for (int i = 0; i < 174; ++i) r.picture[i] = static_cast<BYTE>(i);
  r.port = u"COM12";
  return r;
}

_OnePanelInfo3 SampleWithExtension() {
  _OnePanelInfo3 r = Sample<_OnePanelInfo3>();
  for (int i = 0; i < 10; ++i) r.ext10[i] = static_cast<BYTE>(0xA0 + i);
  for (int i = 0; i < 9; ++i) r.ext9[i] = static_cast<BYTE>(0xB0 + i);
  r.extByte = 0xC0;
  r.extColor = 0x00D1D2D3;
  return r;
}

// The part both versions share: 33 bytes of fields, 174 of picture data, then the port. `source`
// is stored high byte first (0x12, 0x34), the other wide fields low byte first, and `flags` takes
// two bytes.
std::vector<BYTE> GoldenCommon(BYTE version) {
  std::vector<BYTE> b = {version, 3, 7, 2, 5, 4, 6, 2, 3, 0x12, 0x34, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF,
                         0xFF, 0xB0, 0xA0, 0xFD, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0xFF, 0x02, 0x80, 0x7F};
  for (int i = 0; i < 174; ++i) b.push_back(static_cast<BYTE>(i));
  // The length counts bytes, not characters: five UTF-16 units give 10.
  b.insert(b.end(), {10, 'C', 0, 'O', 0, 'M', 0, '1', 0, '2', 0});
  return b;
}

TEST(PanelBlob, Version1GoldenBytes) {
  std::vector<BYTE> out = {0xEE};  // appends after what is there
  ASSERT_EQ(Sample<_OnePanelInfo1>().WritePanelBlob(out), S_OK);
  std::vector<BYTE> want = {0xEE};
  for (BYTE b : GoldenCommon(1)) want.push_back(b);
  EXPECT_EQ(out, want);
  EXPECT_EQ(out.size(), 1u + 218u);
}

TEST(PanelBlob, Version2GoldenBytes) {
  std::vector<BYTE> out;
  ASSERT_EQ(SampleWithExtension().WritePanelBlob(out), S_OK);
  std::vector<BYTE> want = GoldenCommon(2);
  for (int i = 0; i < 10; ++i) want.push_back(static_cast<BYTE>(0xA0 + i));
  for (int i = 0; i < 9; ++i) want.push_back(static_cast<BYTE>(0xB0 + i));
  want.insert(want.end(), {0xC0, 0xD3, 0xD2, 0xD1, 0x00});
  EXPECT_EQ(out, want);
  // 218 common bytes plus 10 + 9 + 1 + 4 for the extension.
  EXPECT_EQ(out.size(), 242u);
  EXPECT_EQ(out[207], 10);
}

TEST(PanelBlob, FreshRecordBlobIsDeterministic) {
  std::vector<BYTE> a, b;
  _OnePanelInfo2().WritePanelBlob(a);
  _OnePanelInfo2().WritePanelBlob(b);
  EXPECT_EQ(a, b);
  // The last five bytes are extByte and the four of extColor, so the nine before them are ext9.
  EXPECT_EQ(std::vector<BYTE>(a.end() - 14, a.end() - 5), std::vector<BYTE>(9, 0));  // ext9 zeroed
}

TEST(PanelBlob, PortLongerThanTheLengthByteIsRefused) {
  _OnePanelInfo3 r;
  // 127 characters take 254 bytes, which fits the length byte; 128 would need 256. The refused
  // write must leave `out` at its three bytes.
  r.port = CString(u'P', 127);
  std::vector<BYTE> out;
  ASSERT_EQ(r.WritePanelBlob(out), S_OK);
  EXPECT_EQ(out[207], 254);
  r.port = CString(u'P', 128);
  out.assign(3, 0);
  EXPECT_EQ(r.WritePanelBlob(out), E_INVALIDARG);
  EXPECT_EQ(out.size(), 3u);
}

TEST(PanelBlob, ReadsBackWhatWasWritten) {
  std::vector<BYTE> blob;
  _OnePanelInfo3 written = SampleWithExtension();
  ASSERT_EQ(written.WritePanelBlob(blob), S_OK);
  _OnePanelInfo3 read;
  ASSERT_EQ(read.ReadPanelBlob(blob.data(), blob.size()), S_OK);
  std::vector<BYTE> again;
  read.WritePanelBlob(again);
  EXPECT_EQ(again, blob);

  std::vector<BYTE> v1;
  Sample<_OnePanelInfo1>().WritePanelBlob(v1);
  _OnePanelInfo1 r1;
  ASSERT_EQ(r1.ReadPanelBlob(v1.data(), v1.size()), S_OK);
  EXPECT_EQ(r1.port, u"COM12");
  EXPECT_EQ(r1.flags, -3);
}

TEST(PanelBlob, ShortBlobLeavesRecordUnchanged) {
  std::vector<BYTE> blob;
  SampleWithExtension().WritePanelBlob(blob);
  _OnePanelInfo3 r;
  std::vector<BYTE> before;
  r.WritePanelBlob(before);
  // The cuts fall at nothing, inside the picture data, just before the port length, inside the
  // port, one byte before its end, and one byte before the end of the extension.
  const std::size_t cuts[] = {0, 100, 207, 210, 217, blob.size() - 1};
  for (std::size_t n : cuts) EXPECT_EQ(r.ReadPanelBlob(blob.data(), n), E_FAIL) << n;
  EXPECT_EQ(r.ReadPanelBlob(nullptr, blob.size()), E_FAIL);
  std::vector<BYTE> after;
  r.WritePanelBlob(after);
  EXPECT_EQ(after, before);
}

// The version byte, not the reader's generation, says whether the extension
// follows the port name.
TEST(PanelBlob, VersionByteDecidesTheExtension) {
  std::vector<BYTE> v1;
  Sample<_OnePanelInfo1>().WritePanelBlob(v1);
  _OnePanelInfo3 r = SampleWithExtension();
  // These values differ from the sample's 0xA0 and 0xB8, so a read that touched the extension
  // would be noticed.
  r.ext10[0] = 0x5A;
  r.ext9[8] = 0x77;
  r.port = u"X";
  ASSERT_EQ(r.ReadPanelBlob(v1.data(), v1.size()), S_OK);
  EXPECT_EQ(r.port, u"COM12");
  EXPECT_EQ(r.ext10[0], 0x5A);  // kept: a version-1 blob has no extension
  EXPECT_EQ(r.ext9[8], 0x77);
  EXPECT_EQ(r.extColor, 0x00D1D2D3u);

  std::vector<BYTE> v2;
  SampleWithExtension().WritePanelBlob(v2);
  _OnePanelInfo1 g1;
  ASSERT_EQ(g1.ReadPanelBlob(v2.data(), v2.size()), S_OK);  // the extension is ignored
  // Writing the record again gives a version 1 blob, which shows that the shared fields arrived
  // intact.
  std::vector<BYTE> common;
  g1.WritePanelBlob(common);
  EXPECT_EQ(common, GoldenCommon(1));
}

}  // namespace
