#pragma once
// The wall configuration XML text: the pieces the writer appends, and the
// rules that differ between the readers of the panel generations.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bstr.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "wallmodel/panel_info.h"

namespace wallmodel {

// Largest grid: a record keeps its row and column in 8 bits.
constexpr DWORD kMaxGridSide = 256;

// Attribute names of the picture block bytes and of the tracking bytes, in
// field order.
extern const char16_t* const kPictureAttributes[kPictureBytes];
extern const char16_t* const kTrackingAttributes[kTrackingBytes];

// Appends `s` as attribute text: '&', '<', '>', '"' and the line breaks and
// tabs become character references, characters XML cannot carry become U+FFFD.
void AppendXmlEscaped(std::u16string& out, std::u16string_view s);

// The writer's pieces, in the order the map text is built: into UTF-16 text,
// or straight into UTF-8 (the same text, converted).
void AppendMapStart(std::u16string& out, DWORD rows, DWORD cols, std::u16string_view name,
                    std::u16string_view description);
void AppendMapStart(std::string& out, DWORD rows, DWORD cols, std::u16string_view name,
                    std::u16string_view description);
void AppendGroupStart(std::u16string& out, std::u16string_view port);
void AppendGroupStart(std::string& out, std::u16string_view port);
void AppendPanelXml(std::u16string& out, const _OnePanelInfo1& record);
void AppendPanelXml(std::string& out, const _OnePanelInfo1& record);
void AppendGroupEnd(std::u16string& out);
void AppendGroupEnd(std::string& out);
void AppendMapEnd(std::u16string& out);
void AppendMapEnd(std::string& out);

// A long text gathered in blocks on huge pages: a large wall's text (529 MiB
// of UTF-16 at 256 x 256) would otherwise fault in 4 KiB at a time, which
// costs more than writing it.  Blocks grow from 2 MiB to 64 MiB, so a small
// text touches little.
class HugeText {
 public:
  HugeText() = default;
  HugeText(const HugeText&) = delete;
  HugeText& operator=(const HugeText&) = delete;
  ~HugeText();

  // False when no more memory can be had (the text then stays incomplete).
  bool Append(std::u16string_view s);
  std::size_t size() const { return size_; }
  // The blocks' filled parts, in order.
  std::vector<std::u16string_view> Blocks() const;

 private:
  struct Block {
    char16_t* data;
    std::size_t used, capacity;  // in characters
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

// Frees *out and hands it a new string holding `text`.
HRESULT AssignBstr(BSTR* out, std::u16string_view text);
HRESULT AssignBstr(BSTR* out, const HugeText& text);

// Writes a UTF-8 file through a temporary file that replaces the old file
// only when complete: `produce` appends the text to the buffer it is given and
// calls `flush` now and then, which writes out what the buffer holds and
// empties it.  S_OK or the failure as a Win32 HRESULT.
using Utf8Flush = std::function<void(std::string& buffer)>;
HRESULT WriteUtf8File(const std::string& path, const std::function<void(std::string& buffer, const Utf8Flush& flush)>& produce);

// What the readers of the generations do differently.
struct ReaderRules {
  bool acceptPdpSub;       // "PDP_SUB_" in value names reads as "DA_CMD_"
  HRESULT resultNoGroups;  // result when the text held no group element
};
constexpr ReaderRules kGeneration1Rules{false, S_OK};
constexpr ReaderRules kGeneration23Rules{true, E_FAIL};

// Code of a value name read from the text, under the rules of a generation.
LONG ValueNameToCode(std::u16string_view name, const ReaderRules& rules);

// A number as the readers take it: a C `long` (32-bit) from the start of the
// text; leading white space and a sign are allowed, non-numeric text gives 0,
// values beyond the range give the nearest limit.
LONG ParseXmlNumber(std::u16string_view text);
LONG ParseXmlNumber(std::string_view text);

}  // namespace wallmodel
