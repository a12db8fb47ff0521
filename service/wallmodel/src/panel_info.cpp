/*
 * Translates command codes to names, block indexes and setting places, and turns panel records
 * into versioned byte blobs and back. The lookup tables are shared by the whole process: the first
 * live RecordCounter builds them and the last one frees them, with one mutex guarding both the
 * count and the tables. While no counter is alive, lookups answer as if the code were unknown.
 * Reading or writing a setting goes through these tables to find its byte, either in the tracking
 * bytes or in the block of the record's current source. Both record types share one blob layout,
 * and the second appends its extension after the port text.
 */
#include "wallmodel/panel_info.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/winerror.h"

namespace {

using wallmodel::kPictureBlocks;
using wallmodel::kPictureBytes;
using wallmodel::SettingPlace;

struct NameRow {
  const char16_t* name;
  LONG code;
};

// Names and codes must stay unique: the maps keep the first entry of a duplicate and drop the
// later one silently.
constexpr NameRow kNames[] = {
    {u"DA_CMD_TESTPATTERN_RED", 4},
    {u"DA_CMD_TESTPATTERN_GREEN", 5},
    {u"DA_CMD_TESTPATTERN_BLUE", 6},
    {u"DA_CMD_TESTPATTERN_WHITE", 7},
    {u"DA_CMD_TESTPATTERN_SCREEN", 8},
    {u"DA_CMD_TESTPATTERN_VPC_ON", 9},
    {u"DA_CMD_TESTPATTERN_VPC_OFF", 10},
    {u"DA_CMD_TESTPATTERN_MDIN_IN_ON", 11},
    {u"DA_CMD_TESTPATTERN_MDIN_IN_OFF", 12},
    {u"DA_CMD_TESTPATTERN_MDIN_OUT_ON", 13},
    {u"DA_CMD_TESTPATTERN_MDIN_OUT_OFF", 14},
    {u"DA_CMD_MODE_VGA", 15},
    {u"DA_CMD_MODE_WVGA", 16},
    {u"DA_CMD_MODE_XGA", 17},
    {u"DA_CMD_MODE_WXGA", 18},
    {u"DA_CMD_MULTI_SCALE_SOURCE_DVI", 24},
    {u"DA_CMD_MULTI_SCALE_SOURCE_PC", 25},
    {u"DA_CMD_MULTI_SCALE_SOURCE_DTV", 26},
    {u"DA_CMD_MULTI_SCALE_SOURCE_DVD", 27},
    {u"DA_CMD_MULTI_SCALE_SOURCE_SVIDEO", 28},
    {u"DA_CMD_MULTI_SCALE_SOURCE_VIDEO", 29},
};

// The maps of the name table.  Built by the first record, freed by the last.
struct NameTables {
  // std::less<> lets a string view be looked up without building a string first.
  std::map<std::u16string, LONG, std::less<>> nameToCode;
  std::map<LONG, std::u16string> codeToName;
  std::map<WORD, int> sourceIndex;
  std::map<LONG, int> modeIndex;
  std::map<LONG, SettingPlace> settingOffset;
};

// Default picture block, in block byte order.
constexpr BYTE kDefaultPicture[kPictureBytes] = {15, 20, 15, 15, 15, 76, 80, 88, 50, 50, 50, 98, 98, 98, 50,
                                                 76, 71, 75, 77, 76, 72, 40, 40, 20, 197, 25, 138, 53, 125};

// Guards g_records and g_tables together, so the tables exist exactly when the count says they
// should.
std::mutex g_tableLock;
LONG g_records = 0;
std::unique_ptr<NameTables> g_tables;

// The caller holds g_tableLock.
void BuildCommandNameTables(NameTables& t) {
  if (t.nameToCode.empty())
    for (const NameRow& r : kNames) t.nameToCode.emplace(r.name, r.code);
  if (t.codeToName.empty())
    for (const NameRow& r : kNames) t.codeToName.emplace(r.code, r.name);
  if (t.sourceIndex.empty())
    for (int i = 0; i < kPictureBlocks; ++i) t.sourceIndex.emplace(DA_CMD_NameTable::kSourceOrder[i], i);
  if (t.modeIndex.empty())
    for (int i = 0; i < 4; ++i) t.modeIndex.emplace(15 + i, i);
  if (t.settingOffset.empty()) {
    // Settings 30 to 50 reach block bytes 0 to 20.
    for (int s = 30; s <= 50; ++s) t.settingOffset.emplace(s, SettingPlace{false, s - 30});
    // These share bytes with the range above: settings 51 and 30 both lead to byte 0.
    for (int s = 51; s <= 65; ++s) t.settingOffset.emplace(s, SettingPlace{false, s - 51});
    // Continues after the first range: 66 gives byte 21 and 73 gives byte 28.
    for (int s = 66; s <= 73; ++s) t.settingOffset.emplace(s, SettingPlace{false, s - 66 + 21});
    for (int s = 74; s <= 77; ++s) t.settingOffset.emplace(s, SettingPlace{true, s - 74});
  }
}

template <class Fn>
auto WithTables(Fn fn) {
  // The lock is held while `fn` runs and is not recursive, so `fn` must not create or destroy a
  // record or start another lookup. It should return values, not pointers into the tables, which
  // may be freed once the lock is released.
  std::lock_guard<std::mutex> lock(g_tableLock);
  return fn(g_tables.get());
}

template <class Map, class Key, class Value>
Value Find(const Map& m, const Key& k, Value missing) {
  auto it = m.find(k);
  return it == m.end() ? missing : it->second;
}

// Low byte first: 0x1234 in two bytes becomes 34 12. GetLE is the inverse.
void PutLE(std::vector<BYTE>& out, DWORD v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

DWORD GetLE(const BYTE* p, int bytes) {
  DWORD v = 0;
  for (int i = 0; i < bytes; ++i) v |= DWORD(p[i]) << (8 * i);
  return v;
}

// Size of the fixed part of a blob, before the port length byte.
constexpr std::size_t kBlobFixed = 1 + 4 + 1 + 3 + 2 + 4 + 4 + 2 + 2 + 6 + 4 + kPictureBlocks * kPictureBytes;
// ext10, ext9, extByte and extColor, in that order.
constexpr std::size_t kBlobExtension = 10 + 9 + 1 + 4;

}  // namespace

// The position here is the block's index in `picture`, so 26 owns block 1 and 25 block 2. Blobs
// store the blocks in this order, so changing it would change what existing blobs mean.
const WORD DA_CMD_NameTable::kSourceOrder[wallmodel::kPictureBlocks] = {24, 26, 25, 27, 28, 29};

CComBSTR DA_CMD_NameTable::CodeToName(LONG code) {
  return WithTables([&](NameTables* t) {
    if (!t) return CComBSTR();
    auto it = t->codeToName.find(code);
    return it == t->codeToName.end() ? CComBSTR() : CComBSTR(std::u16string_view(it->second));
  });
}

// An unknown name gives 0, which no entry of the table uses as a code.
LONG DA_CMD_NameTable::NameToCode(std::u16string_view name) {
  return WithTables([&](NameTables* t) { return t ? Find(t->nameToCode, name, LONG(0)) : 0; });
}

int DA_CMD_NameTable::SourceIndex(LONG code) {
  // The map key is 16 bits wide; without this check 65560 would be cut to 24 and found.
  if (code < 0 || code > 0xFFFF) return -1;
  return WithTables([&](NameTables* t) { return t ? Find(t->sourceIndex, WORD(code), -1) : -1; });
}

int DA_CMD_NameTable::ModeIndex(LONG code) {
  return WithTables([&](NameTables* t) { return t ? Find(t->modeIndex, code, -1) : -1; });
}

// Callers recognise an unknown setting by a negative offset.
SettingPlace DA_CMD_NameTable::SettingOffset(LONG setting) {
  return WithTables([&](NameTables* t) { return t ? Find(t->settingOffset, setting, SettingPlace{}) : SettingPlace{}; });
}

LONG DA_CMD_NameTable::InstanceCount() {
  return WithTables([](NameTables*) { return g_records; });
}

bool DA_CMD_NameTable::IsBuilt() {
  return WithTables([](NameTables* t) { return t != nullptr; });
}

namespace wallmodel {

RecordCounter::RecordCounter() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  // Built under the lock, so no other thread can look something up in half-filled maps.
  if (g_records++ == 0) {
    g_tables = std::make_unique<NameTables>();
    BuildCommandNameTables(*g_tables);
  }
}

// A copy is one more live record and must be counted, since its destructor will count down as
// well.
RecordCounter::RecordCounter(const RecordCounter&) : RecordCounter() {}

RecordCounter::~RecordCounter() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  if (--g_records == 0) g_tables.reset();
}

}  // namespace wallmodel

// ---- _OnePanelInfo1 ----------------------------------------------------------

_OnePanelInfo1::_OnePanelInfo1() {
  for (int b = 0; b < kPictureBlocks; ++b) std::memcpy(picture + b * kPictureBytes, kDefaultPicture, kPictureBytes);
}

// Null when the source code has no block. Otherwise the pointer leads into this record's own
// `picture` and lives no longer than the record.
BYTE* _OnePanelInfo1::SourceBlock(LONG sourceCode) {
  int i = DA_CMD_NameTable::SourceIndex(sourceCode);
  return i < 0 ? nullptr : picture + i * kPictureBytes;
}

const BYTE* _OnePanelInfo1::SourceBlock(LONG sourceCode) const {
  return const_cast<_OnePanelInfo1*>(this)->SourceBlock(sourceCode);
}

// Tracking settings ignore the source; the others change only the block of the current source.
// With source 25, setting 66 writes byte 21 of block 2.
HRESULT _OnePanelInfo1::SetSetting(LONG setting, BYTE value) {
  SettingPlace place = DA_CMD_NameTable::SettingOffset(setting);
  if (place.offset < 0) return E_INVALIDARG;
  if (place.tracking) {
    tracking[place.offset] = static_cast<signed char>(value);
    return S_OK;
  }
  BYTE* block = SourceBlock(source);
  if (!block) return E_INVALIDARG;
  block[place.offset] = value;
  return S_OK;
}

// On failure `value` is left as it was.
HRESULT _OnePanelInfo1::GetSetting(LONG setting, BYTE& value) const {
  SettingPlace place = DA_CMD_NameTable::SettingOffset(setting);
  if (place.offset < 0) return E_INVALIDARG;
  if (place.tracking) {
    value = static_cast<BYTE>(tracking[place.offset]);
    return S_OK;
  }
  const BYTE* block = SourceBlock(source);
  if (!block) return E_INVALIDARG;
  value = block[place.offset];
  return S_OK;
}

HRESULT _OnePanelInfo1::WritePanelBlob(std::vector<BYTE>& out) const { return WriteBlob(out, kBlobVersion); }

HRESULT _OnePanelInfo1::ReadPanelBlob(const BYTE* data, std::size_t size) {
  // Decoding into a copy keeps this record unchanged when the blob turns out to be bad.
  _OnePanelInfo1 r(*this);
  BYTE version = 0;
  std::size_t pos = 0;
  HRESULT hr = r.ReadBlob(data, size, version, pos);
  if (hr != S_OK) return hr;
  *this = r;
  return S_OK;
}

// Appends to `out`; a port that is too long is refused before anything is added.
HRESULT _OnePanelInfo1::WriteBlob(std::vector<BYTE>& out, BYTE version) const {
  const std::u16string& p = port.str();
  if (p.size() > wallmodel::kMaxBlobPortLength) return E_INVALIDARG;
  out.reserve(out.size() + kBlobFixed + 1 + 2 * p.size() + kBlobExtension);
  out.push_back(version);
  out.insert(out.end(), {group, index, row, col, multiscaleGroup, multiscaleIndex, multiscaleRows, multiscaleCols});
  // The source is stored high byte first, unlike the other numbers: 24 becomes 00 18.
  out.push_back(static_cast<BYTE>(source >> 8));
  out.push_back(static_cast<BYTE>(source));
  PutLE(out, static_cast<DWORD>(mode), 4);
  PutLE(out, static_cast<DWORD>(pattern), 4);
  PutLE(out, sourceMask, 2);
  PutLE(out, static_cast<WORD>(flags), 2);
  PutLE(out, static_cast<DWORD>(aux32), 4);
  PutLE(out, aux16, 2);
  for (signed char t : tracking) out.push_back(static_cast<BYTE>(t));
  out.insert(out.end(), std::begin(picture), std::end(picture));
  // The length counts bytes, not characters, and has to fit in one byte: "AB" is stored as 4.
  out.push_back(static_cast<BYTE>(2 * p.size()));
  for (char16_t c : p) PutLE(out, c, 2);
  return S_OK;
}

// Fills this object as it goes and may leave it half changed on failure, so callers run it on a
// copy. On success `pos` is just past the port text, where an extension would begin.
HRESULT _OnePanelInfo1::ReadBlob(const BYTE* data, std::size_t size, BYTE& version, std::size_t& pos) {
  // Covers everything up to and including the port length byte, so the reads before that need no
  // checks of their own.
  if (!data || size < kBlobFixed + 1) return E_FAIL;
  version = data[0];
  const BYTE* p = data + 1;
  group = p[0];
  index = p[1];
  row = p[2];
  col = p[3];
  multiscaleGroup = p[4];
  multiscaleIndex = p[5];
  multiscaleRows = p[6];
  multiscaleCols = p[7];
  p += 8;
  source = static_cast<WORD>((p[0] << 8) | p[1]);
  p += 2;
  mode = static_cast<LONG>(GetLE(p, 4));
  pattern = static_cast<LONG>(GetLE(p + 4, 4));
  sourceMask = static_cast<WORD>(GetLE(p + 8, 2));
  flags = static_cast<SHORT>(GetLE(p + 10, 2));
  aux32 = static_cast<LONG>(GetLE(p + 12, 4));
  aux16 = static_cast<WORD>(GetLE(p + 16, 2));
  p += 18;
  for (signed char& t : tracking) t = static_cast<signed char>(*p++);
  std::memcpy(picture, p, sizeof picture);
  pos = kBlobFixed;
  std::size_t len = data[pos++];
  // An odd length cannot be UTF-16 text, and the text must lie within the blob before it is read.
  if (len % 2 != 0 || size < pos + len) return E_FAIL;
  std::u16string name(len / 2, u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(GetLE(data + pos + 2 * i, 2));
  port = CString(std::move(name));
  pos += len;
  return S_OK;
}

// ---- _OnePanelInfo2 ----------------------------------------------------------

_OnePanelInfo2::_OnePanelInfo2(const _OnePanelInfo2& o)
    : _OnePanelInfo1(o), extByte(o.extByte), extColor(o.extColor) {
  // ext9 is not copied, neither here nor by assignment; code that needs it has to copy it itself.
  std::memcpy(ext10, o.ext10, sizeof ext10);
}

_OnePanelInfo2& _OnePanelInfo2::operator=(const _OnePanelInfo2& o) {
  _OnePanelInfo1::operator=(o);
  std::memcpy(ext10, o.ext10, sizeof ext10);
  extByte = o.extByte;
  extColor = o.extColor;
  return *this;
}

HRESULT _OnePanelInfo2::WritePanelBlob(std::vector<BYTE>& out) const {
  // When this fails nothing has been appended, so no extension is left without its fixed part.
  HRESULT hr = WriteBlob(out, kBlobVersionExtended);
  if (hr != S_OK) return hr;
  out.insert(out.end(), std::begin(ext10), std::end(ext10));
  out.insert(out.end(), std::begin(ext9), std::end(ext9));
  out.push_back(extByte);
  PutLE(out, extColor, 4);
  return S_OK;
}

HRESULT _OnePanelInfo2::ReadPanelBlob(const BYTE* data, std::size_t size) {
  _OnePanelInfo2 r(*this);
  BYTE version = 0;
  std::size_t pos = 0;
  HRESULT hr = r.ReadBlob(data, size, version, pos);
  if (hr != S_OK) return hr;
  if (version != kBlobVersionExtended) {
    *this = r;  // no extension in the blob: ours stays
    return S_OK;
  }
  // Has to come before ext9 is copied: that goes straight into this object, so a short blob must
  // be refused while nothing has changed.
  if (size < pos + kBlobExtension) return E_FAIL;
  std::memcpy(r.ext10, data + pos, sizeof ext10);
  std::memcpy(ext9, data + pos + 10, sizeof ext9);  // assignment below leaves ext9 alone
  r.extByte = data[pos + 19];
  r.extColor = GetLE(data + pos + 20, 4);
  *this = r;
  return S_OK;
}
