/*
 * Holds the logic behind the handheld's pages: the remembered servers, the reading of typed values
 * and the state of the picture and tracking pages. Typed text becomes a byte to send through
 * EditValueToSend, and EditValueOfByte turns such a byte back into a number. The two page
 * functions read the selection's aggregates from the model, turn them into text and decide which
 * controls are enabled.
 */
#include "palmconsole/pages.h"

#include <algorithm>
#include <charconv>

#include "platform/text.h"
#include "vcore/regman.h"

namespace palmconsole {
namespace {

constexpr int kServersRead = 5;
constexpr const char16_t* kServerSection = u"Configuration";

CString ServerValueName(size_t i) { return CString(platform::wformat(u"Server %d", int(i))); }

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view TrimSpace(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

}  // namespace

void ServerList::Load(const CCLRegMan& registry) {
  entries_.clear();
  for (int i = 0; i < kServersRead; ++i) {
    CString value;
    registry.GetCUParameter(kServerSection, ServerValueName(size_t(i)).GetString(), value);
    // Empty and repeated values are skipped, so the entries close up and may get other numbers at
    // the next Save.
    if (value.IsEmpty() || std::find(entries_.begin(), entries_.end(), value) != entries_.end()) continue;
    entries_.push_back(value);
  }
}

void ServerList::Save(const CCLRegMan& registry) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    registry.SetCUParameter(kServerSection, ServerValueName(i).GetString(), entries_[i]);
}

void ServerList::Remember(const CString& server) {
  // A new server goes to the front, while a known one keeps its place. Load reads back only the
  // first five, so the entries at the end drop out first.
  if (std::find(entries_.begin(), entries_.end(), server) == entries_.end()) entries_.insert(entries_.begin(), server);
}

std::string TrimmedAddress(const CString& typed) {
  return platform::utf16_to_utf8(TrimSpace(typed.str()));
}

std::optional<BYTE> EditValueToSend(const CString& text, EditRange range) {
  const std::string s = platform::utf16_to_utf8(TrimSpace(text.str()));
  long long v = 0;
  const char* begin = s.data();
  // from_chars takes a minus sign but not a plus, so the plus is stepped over.
  if (!s.empty() && s[0] == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (s.empty() || end != s.data() + s.size()) return std::nullopt;
  // A number too large to read is past the range all the same.
  if (ec == std::errc::result_out_of_range) v = (s[0] == '-') ? range.low : range.high;
  else if (ec != std::errc()) return std::nullopt;
  // In a range of -128 to 127, "-5" is sent as byte 251, which EditValueOfByte reads back as -5;
  // "300" becomes 127.
  return BYTE(std::clamp<long long>(v, range.low, range.high));
}

LONG EditValueOfByte(BYTE value, EditRange range) {
  return range.low < 0 ? LONG(static_cast<signed char>(value)) : LONG(value);
}

CString CommonValueText(LONG value) {
  if (value == kMixed) return CString();
  return CString(platform::wformat(u"%d", value));
}

PicturePageState PicturePage(CHandheldWallModel& model, bool connected) {
  PicturePageState page;
  page.enabled = CommandsEnabled(model, connected);
  for (int i = 0; i < 5; ++i) page.values[size_t(i)] = CommonValueText(CommonPicture(model, i));
  return page;
}

TrackingPageState TrackingPage(CHandheldWallModel& model, bool connected) {
  TrackingPageState page;
  for (int i = 0; i < 4; ++i) page.tracking[size_t(i)] = CommonValueText(CommonTracking(model, i));
  page.windowSize = CommonValueText(CommonWindowSize(model));
  // The values above are still shown when commands are off; the controls below keep their
  // defaults.
  if (!CommandsEnabled(model, connected)) return page;
  // Panels that differ (2) or an empty selection (-1) leave the box unticked.
  const bool checked = CommonGlobalOffset(model) == 1;
  page.globalOffset = checked;
  page.checkBoxEnabled = true;
  constexpr WORD kDvi = 24, kPc = 25, kDtv = 26, kVideo = 29;
  page.trackingEnabled = AnyActiveWithSource(model, kPc, kPc);
  page.windowSizeEnabled = AnyActiveWithSource(model, kDtv, kVideo);
  // A PC source alone allows positioning only with the box ticked; sources 26 to 29 allow it
  // either way.
  page.positionEnabled = page.windowSizeEnabled || (checked && AnyActiveWithSource(model, kDvi, kPc));
  return page;
}

}  // namespace palmconsole
