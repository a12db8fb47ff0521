// The wall configuration text, built piece by piece exactly as the stored
// files and the clients expect it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "wallmodel/wall_xml.h"

namespace wallmodel {

// Entry i names byte i of a picture block, so reordering entries would store settings under the
// wrong names. A list shorter than kPictureBytes still compiles and leaves null pointers at its
// end.
const char16_t* const kPictureAttributes[kPictureBytes] = {
    u"Brightness",      u"Contrast",     u"Sharpness",    u"Saturation",           u"Hue",
    u"WB_GainR",        u"WB_GainG",     u"WB_GainB",     u"WB_GammaR",            u"WB_GammaG",
    u"WB_GammaB",       u"WB_CscR",      u"WB_CscG",      u"WB_CscB",              u"WB_Bias",
    u"YUV_GainR",       u"YUV_GainG",    u"YUV_GainB",    u"YUV_OffsetR",          u"YUV_OffsetG",
    u"YUV_OffsetB",     u"Component_Cr", u"Component_Cb", u"Component_Tint",       u"Component_Brightness",
    u"Component_Contrast", u"Luma_Brightness", u"Luma_Contrast", u"Luma_Color"};

const char16_t* const kTrackingAttributes[kTrackingBytes] = {u"Frequency", u"Phase", u"LineStart", u"PixelStart"};

namespace {

// UTF-16 text into either kind of output: as it is, or as UTF-8.
void Put(std::u16string& out, std::u16string_view s) { out += s; }
// The first unit from 0x80 up sends the whole piece through the converter, as nothing has been
// appended by then. A piece must therefore not end between the halves of a surrogate pair.
void Put(std::string& out, std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80) {
      out += platform::utf16_to_utf8(s);
      return;
    }
  out.append(s.begin(), s.end());
}

template <class Out>
void AppendInt(Out& out, std::int64_t v) {
  char buf[24];
  int n = 0;
  // Negating v + 1 instead of v keeps the lowest 64-bit value from overflowing: -5 gives 4, then
  // 5.
  std::uint64_t u = v < 0 ? std::uint64_t(-(v + 1)) + 1 : std::uint64_t(v);
  // The body runs at least once so that zero prints as "0"; the digits come lowest first and are
  // pushed out in reverse.
  do {
    buf[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) out.push_back('-');
  while (n) out.push_back(buf[--n]);
}

// Only the two specialisations below have bodies, so a new output type needs its own.
template <class Out>
void AppendEscaped(Out& out, std::u16string_view s);

// `before` "value" `after`, with the value escaped.
template <class Out>
void AppendText(Out& out, std::u16string_view before, std::u16string_view value, std::u16string_view after) {
  // Only the value is escaped; `before` and `after` go out as they are and must already be valid
  // markup.
  Put(out, before);
  AppendEscaped(out, value);
  Put(out, after);
}

template <class Out>
void AppendNumber(Out& out, std::u16string_view before, std::int64_t value, std::u16string_view after) {
  Put(out, before);
  AppendInt(out, value);
  Put(out, after);
}

// `before` must open the quoted value, because the closing quote is added here.
template <class Out>
void AppendCodeName(Out& out, std::u16string_view before, LONG code) {
  CComBSTR name = DA_CMD_NameTable::CodeToName(code);
  AppendText(out, before, name.view(), u"\"");
}

// The characters XML 1.0 permits. The others are not allowed even as numeric references, which is
// why AppendEscaped replaces them instead of escaping them.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

template <>
void AppendEscaped(std::u16string& out, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    switch (c) {
      // `continue` goes on with the for loop, so an escaped character skips the surrogate and
      // range checks below the switch.
      case u'&': out += u"&amp;"; continue;
      case u'<': out += u"&lt;"; continue;
      case u'>': out += u"&gt;"; continue;
      case u'"': out += u"&quot;"; continue;
      // Attribute values lose raw line breaks and tabs when read; references keep them.
      case u'\t': out += u"&#9;"; continue;
      case u'\n': out += u"&#10;"; continue;
      case u'\r': out += u"&#13;"; continue;
      default: break;
    }
    // A valid pair is copied whole and ++i consumes its second half. A high half followed by 'A'
    // becomes U+FFFD, and 'A' is then handled on its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out.push_back(c);
      out.push_back(s[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(u'\uFFFD');  // a lone surrogate
    } else {
      out.push_back(IsXmlChar(c) ? c : u'\uFFFD');
    }
  }
}

// UTF-8: the UTF-16 escaping, converted (the escaped text has no lone
// surrogates, so piece by piece gives the bytes of the whole).
template <>
void AppendEscaped(std::string& out, std::u16string_view s) {
  std::u16string escaped;
  AppendEscaped(escaped, s);
  Put(out, escaped);
}

template <class Out>
void MapStart(Out& out, DWORD rows, DWORD cols, std::u16string_view name, std::u16string_view description) {
  Put(out, u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  // The LONG cast prints the count as a signed number.
  AppendNumber(out, u"\n<map rows = \"", LONG(rows), u"\"");
  AppendNumber(out, u" cols = \"", LONG(cols), u"\"");
  AppendText(out, u" name =\"", name, u"\"");
  AppendText(out, u" description = \"", description, u"\" >");
}

// The element starts with a tab but no line break, so it continues the line of the group tag or of
// the panel before it.
template <class Out>
void PanelXml(Out& out, const _OnePanelInfo1& r) {
  AppendNumber(out, u"\t<panel id = \"", r.index, u"\"");
  AppendNumber(out, u" row = \"", r.row, u"\"");
  AppendNumber(out, u" col = \"", r.col, u"\"");
  AppendCodeName(out, u"\n\t\tsource = \"", r.source);
  AppendCodeName(out, u"\n\t\tmode = \"", r.mode);
  AppendCodeName(out, u"\n\t\tpattern = \"", r.pattern);
  AppendNumber(out, u"\n\t\tmultiscale_group = \"", r.multiscaleGroup, u"\"");
  AppendNumber(out, u"\n\t\tmultiscale_index = \"", r.multiscaleIndex, u"\"");
  AppendNumber(out, u"\n\t\tmultiscale_cols = \"", r.multiscaleCols, u"\"");
  // This piece ends with a line break and the next begins with one; the empty line between them is
  // part of the text.
  AppendNumber(out, u"\n\t\tmultiscale_rows = \"", r.multiscaleRows, u"\"\n");
  AppendNumber(out, u"\n\t\tconfig_flag = \"", r.flags, u"\"\n>\n");
  Put(out, u"\t\t<trackingdata");
  for (int i = 0; i < kTrackingBytes; ++i) {
    Put(out, u"\n\t\t\t");
    Put(out, kTrackingAttributes[i]);
    // The last attribute also closes the element, so no separate end tag is written.
    AppendNumber(out, u" = \"", r.tracking[i], i + 1 < kTrackingBytes ? u"\"" : u"\"/>");
  }
  // "\n\t\t\t\tName=\"" of every picture attribute, made once.
  static const std::vector<std::u16string> pictureLines = [] {
    // The static is filled on the first call, which the language makes thread-safe, and each
    // output type has its own copy.
    std::vector<std::u16string> lines;
    for (const char16_t* name : kPictureAttributes) lines.push_back(u"\n\t\t\t\t" + std::u16string(name) + u"=\"");
    return lines;
  }();
  Put(out, u"\n\t\t<totaldata>");
  for (int b = 0; b < kPictureBlocks; ++b) {
    // Block b is labelled with entry b of kSourceOrder, so that table must follow the order in
    // which the blocks lie in `picture`.
    AppendCodeName(out, u"\n\t\t\t<data source =\"", DA_CMD_NameTable::kSourceOrder[b]);
    const BYTE* block = r.picture + b * kPictureBytes;
    for (int i = 0; i < kPictureBytes; ++i)
      AppendNumber(out, pictureLines[i], block[i], i + 1 < kPictureBytes ? u"\"" : u"\"/>");
  }
  Put(out, u"\n\t\t</totaldata>\n\t</panel>");
}

}  // namespace

void AppendXmlEscaped(std::u16string& out, std::u16string_view s) { AppendEscaped(out, s); }

// A document is put together as map start, then for each group its start, panels and end, then map
// end. These functions keep no state, so the caller must keep that order.
void AppendMapStart(std::u16string& out, DWORD rows, DWORD cols, std::u16string_view name,
                    std::u16string_view description) {
  MapStart(out, rows, cols, name, description);
}
void AppendMapStart(std::string& out, DWORD rows, DWORD cols, std::u16string_view name,
                    std::u16string_view description) {
  MapStart(out, rows, cols, name, description);
}

void AppendGroupStart(std::u16string& out, std::u16string_view port) {
  AppendText(out, u"\n\t<group port = \"", port, u"\">");
}
void AppendGroupStart(std::string& out, std::u16string_view port) {
  AppendText(out, u"\n\t<group port = \"", port, u"\">");
}

void AppendGroupEnd(std::u16string& out) { out += u"\n\t</group>"; }
void AppendGroupEnd(std::string& out) { out += "\n\t</group>"; }

void AppendMapEnd(std::u16string& out) { out += u"\n</map>"; }
void AppendMapEnd(std::string& out) { out += "\n</map>"; }

void AppendPanelXml(std::u16string& out, const _OnePanelInfo1& record) { PanelXml(out, record); }
void AppendPanelXml(std::string& out, const _OnePanelInfo1& record) { PanelXml(out, record); }

// Frees the old string before copying, so *out must be null or a valid BSTR and `text` must not
// point into it. If allocation fails, *out is left null.
HRESULT AssignBstr(BSTR* out, std::u16string_view text) {
  if (!out) return E_POINTER;
  SysFreeString(*out);
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HugeText::~HugeText() {
  // Unmapping takes the size in bytes, computed just as it was for mapping.
  for (const Block& b : blocks_) platform::unmap_huge(b.data, b.capacity * sizeof(char16_t));
}

// Fills the last block and maps another when it is full, so text already stored is never moved. A
// false result can leave the first part of `s` appended.
bool HugeText::Append(std::u16string_view s) {
  constexpr std::size_t kFirst = platform::kHugePageBytes / sizeof(char16_t), kLargest = 32 * kFirst;
  while (!s.empty()) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
      // Each block doubles the one before up to the limit: 1, 2, 4, 8, 16, 32 and then 32 again,
      // in units of kFirst.
      const std::size_t capacity = blocks_.empty() ? kFirst : std::min(2 * blocks_.back().capacity, kLargest);
      void* p = platform::map_huge(capacity * sizeof(char16_t));
      if (!p) return false;
      blocks_.push_back({static_cast<char16_t*>(p), 0, capacity});
    }
    Block& b = blocks_.back();
    const std::size_t n = std::min(s.size(), b.capacity - b.used);
    std::copy_n(s.data(), n, b.data + b.used);
    b.used += n;
    size_ += n;
    s.remove_prefix(n);
  }
  return true;
}

// The views point into the mapped blocks and must not outlive this object; each covers only the
// used part.
std::vector<std::u16string_view> HugeText::Blocks() const {
  std::vector<std::u16string_view> filled;
  for (const Block& b : blocks_) filled.emplace_back(b.data, b.used);
  return filled;
}

HRESULT AssignBstr(BSTR* out, const HugeText& text) {
  if (!out) return E_POINTER;
  SysFreeString(*out);
  // The total is checked before it is narrowed to UINT, since a wrapped length would give a string
  // too small for the copy below. Too long a text and a failed allocation both end in
  // E_OUTOFMEMORY with *out null.
  const std::size_t total = text.size();
  *out = total > UINT_MAX / sizeof(OLECHAR) ? nullptr : SysAllocStringLen(nullptr, static_cast<UINT>(total));
  if (!*out) return E_OUTOFMEMORY;
  OLECHAR* at = *out;
  for (std::u16string_view b : text.Blocks()) at = std::copy(b.begin(), b.end(), at);
  return S_OK;
}

// With acceptPdpSub set, every PDP_SUB_ in the name is read as DA_CMD_ before the lookup, so
// PDP_SUB_X is looked up as DA_CMD_X.
LONG ValueNameToCode(std::u16string_view name, const ReaderRules& rules) {
  if (!rules.acceptPdpSub) return DA_CMD_NameTable::NameToCode(name);
  static constexpr std::u16string_view kOld = u"PDP_SUB_", kNew = u"DA_CMD_";
  if (name.find(kOld) == std::u16string_view::npos) return DA_CMD_NameTable::NameToCode(name);
  std::u16string s(name);
  // The search resumes after the inserted text, which is one unit shorter than the old: a second
  // prefix directly after the first is found at 7, not 8.
  for (std::size_t at = s.find(kOld); at != std::u16string::npos; at = s.find(kOld, at + kNew.size()))
    s.replace(at, kOld.size(), kNew);
  return DA_CMD_NameTable::NameToCode(s);
}

namespace {

// Skips leading white space, takes one optional sign and stops at the first non-digit, without
// reporting errors: " -12px" gives -12, while "abc" and empty text give 0.
template <class Char>
LONG ParseNumber(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // The limit is one above INT32_MAX so that -2147483648 is still read exactly. Stopping here
    // also keeps v far from 64-bit overflow however many digits follow; the result is clamped
    // below.
    if (v > std::int64_t(INT32_MAX) + 1) break;  // saturated
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

}  // namespace

LONG ParseXmlNumber(std::u16string_view text) { return ParseNumber(text); }
LONG ParseXmlNumber(std::string_view text) { return ParseNumber(text); }

}  // namespace wallmodel
