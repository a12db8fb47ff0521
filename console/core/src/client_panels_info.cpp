// The console's wall model: its overrides, helpers and selection queries.
#include "wallconsole/client_panels_info.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <string_view>
#include <unordered_map>

using wallmodel::kFlagEnabled;
using wallmodel::kFlagSelected;

namespace {
// Answers questions about the wall and its selection, and keeps the data derived from the panel
// matrix in step with it. A new matrix enters through ReplacePanels, which rebuilds the index and
// then the selection; collecting the selection in turn notifies the listener and recounts the
// ports. Most selection queries reach the records through SelectedRecord and are reduced by
// TriState, for yes or no properties, or by CommonValue, for values shared by the powered panels.
// Both stop at the first difference they meet.
constexpr size_t kMinInfoBlock = 100;
constexpr LONG kNormalScreen = 8;
constexpr LONG kStateOn = 2;
constexpr LONG kStateBusy = 3;
}  // namespace

void _ClientPanelsInfo::Clear() {
  _PanelsInfo3::Clear();
  selection.clear();
}

void _ClientPanelsInfo::CollectSelection() {
  _PanelsInfo3::CollectSelection();
  // The listener runs before the recount, so it may read the new selection but still finds the
  // previous PortTally.
  if (onSelectionCollected) onSelectionCollected();
  RebuildPortTally();
}

void _ClientPanelsInfo::RebuildPortTally() {
  PortTally.clear();
  // Each port's place in the tally, so that a wall of many ports and panels
  // is counted in one pass; the tally keeps the ports' first appearance.
  std::unordered_map<std::u16string_view, size_t> place;
  for (const _OnePanelInfo3& r : panels.items()) {
    // The tally's size before the push is the index the new entry will have. Ports COM2, COM1,
    // COM2 get places 0 and 1, and the panel counts end as 2 and 1. The keys are views of the
    // records' own strings, so no port may change while the map is in use.
    const auto [it, added] = place.try_emplace(r.port.str(), PortTally.size());
    if (added) PortTally.push_back(PortTallyEntry{r.port});
    ++PortTally[it->second].panels;
  }
  for (const _PanelSelectionInfo& s : selection) {
    const _OnePanelInfo3* r = panels.At(s.row, s.col);
    if (!r) continue;
    // The lookup cannot fail, because the first loop entered the port of each record in the
    // matrix.
    ++PortTally[place.at(r->port.str())].selected;
  }
}

// Returns 1 for a missing or too short block, E_INVALIDARG for one the reader refuses, and 0 when
// the record was filled.
LONG _ClientPanelsInfo::UnpackPanelInfo(const BYTE* block, size_t size, _OnePanelInfo3& record) {
  if (!block || size < kMinInfoBlock) return 1;
  // The service's own reader of the block: all or nothing.
  return record.ReadPanelBlob(block, size) == S_OK ? 0 : E_INVALIDARG;
}

// The pointer leads into the panel matrix, so it must not be kept across ReplacePanels. It is null
// when either lookup finds nothing, which callers have to allow for.
_OnePanelInfo3* _ClientPanelsInfo::SelectedRecord(DWORD i) {
  const _PanelSelectionInfo* s = GetSelectionItem(i);
  return s ? GetPanel(s->row, s->col) : nullptr;
}

DWORD _ClientPanelsInfo::CountEnabledPanels() const {
  DWORD n = 0;
  for (const _OnePanelInfo3& r : panels.items())
    if (r.flags & kFlagEnabled) ++n;
  return n;
}

// Returns 0 with port and id filled in for a clash, and 1 with both untouched when there is none.
// Disabled panels may repeat an address without counting.
LONG _ClientPanelsInfo::FindDuplicateAddress(CString& port, BYTE& id) const {
  // The addresses the enabled records use once and more than once, then the
  // first record in storage order whose address is used again: the one that
  // comparing each record with every later one would name, in linear time
  // (a 256 x 256 wall has 65 536 records).
  struct Uses {
    std::bitset<256> once, again;
  };
  std::unordered_map<std::u16string_view, Uses> byPort;
  const auto& items = panels.items();
  for (const _OnePanelInfo3& r : items) {
    if (!(r.flags & kFlagEnabled)) continue;
    // The first use of an index sets its bit in once, a later one in again. Ids 5, 7, 5 on one
    // port leave once with 5 and 7 and again with 5, so the second loop names the first of the
    // three records.
    Uses& u = byPort[r.port.str()];
    (u.once.test(r.index) ? u.again : u.once).set(r.index);
  }
  for (const _OnePanelInfo3& r : items) {
    if (!(r.flags & kFlagEnabled) || !byPort.at(r.port.str()).again.test(r.index)) continue;
    port = r.port;
    id = r.index;
    return 0;
  }
  return 1;
}

// Writes one byte into the record's block for the given source. An unknown source, a setting
// without a place and a tracking setting, which is not kept in these blocks, are refused before
// anything is written.
HRESULT _ClientPanelsInfo::SetPictureSetting(_OnePanelInfo3& record, LONG source, LONG setting, BYTE value) {
  BYTE* block = record.SourceBlock(source);
  const wallmodel::SettingPlace place = DA_CMD_NameTable::SettingOffset(setting);
  if (!block || place.offset < 0 || place.tracking) return E_INVALIDARG;
  block[place.offset] = value;
  return S_OK;
}

void _ClientPanelsInfo::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    wallmodel::StorePanelMatrix(ar, panels);
    return;
  }
  // Read into a separate matrix first: if the archive throws, the current panels, index and
  // selection are still the old ones.
  wallmodel::PanelMatrix3 next;
  wallmodel::LoadPanelMatrix(ar, next);
  ReplacePanels(std::move(next));
}

// The index and the selection both describe the old matrix once it is replaced, so both are
// rebuilt here before a caller can use them.
void _ClientPanelsInfo::ReplacePanels(wallmodel::PanelMatrix3&& matrix) {
  panels = std::move(matrix);
  RebuildIndex();
  CollectSelection();
}

// ---- selection queries ----

bool _ClientPanelsInfo::IsPowered(const _OnePanelInfo3& r) {
  return (r.flags & kFlagEnabled) && (r.state == kStateOn || r.state == kStateBusy);
}

// Gives -1 for an empty selection, 0 or 1 when the panels agree, and 2 for a mixture: values 1, 1,
// 0 return 2 at the third panel.
template <class F>
LONG _ClientPanelsInfo::TriState(F value) {
  const DWORD n = GetSelectionCount();
  if (n == 0) return -1;
  LONG first = -1;
  for (DWORD i = 0; i < n; ++i) {
    const _OnePanelInfo3* r = SelectedRecord(i);
    if (!r) continue;
    const LONG v = value(*r) ? 1 : 0;
    if (first < 0)
      first = v;
    else if (v != first)
      return 2;
  }
  return first;
}

LONG _ClientPanelsInfo::FlagState(SHORT mask) {
  return TriState([mask](const _OnePanelInfo3& r) { return (r.flags & mask) != 0; });
}

LONG _ClientPanelsInfo::selEnabledState() { return FlagState(kFlagEnabled); }
LONG _ClientPanelsInfo::selAutoPowerState() { return FlagState(kFlagAutoPower); }
LONG _ClientPanelsInfo::selGlobalOffsetState() { return FlagState(kFlagGlobalOffset); }
LONG _ClientPanelsInfo::selStudioModeState() { return FlagState(kFlagStudioMode); }
LONG _ClientPanelsInfo::selAplState() { return FlagState(kFlagApl); }
LONG _ClientPanelsInfo::selTxState() { return FlagState(kFlagTx); }

LONG _ClientPanelsInfo::selPoweredState() { return TriState(IsPowered); }

// Panels that are not powered are left out of the comparison. none is returned for an empty
// selection; mixed stands for differing values, for a value that cannot be read, and for a
// selection without a powered panel.
template <class T, class F>
T _ClientPanelsInfo::CommonValue(F value, T none, T mixed) {
  const DWORD n = GetSelectionCount();
  if (n == 0) return none;
  std::optional<T> first;
  for (DWORD i = 0; i < n; ++i) {
    const _OnePanelInfo3* r = SelectedRecord(i);
    if (!r || !IsPowered(*r)) continue;
    const std::optional<T> v = value(*r);
    if (!v) return mixed;
    if (!first)
      first = v;
    else if (*v != *first)
      return mixed;
  }
  return first ? *first : mixed;
}

WORD _ClientPanelsInfo::selCommonSource() {
  return CommonValue<WORD>([](const _OnePanelInfo3& r) { return std::optional<WORD>(r.source); }, 0xFFFF, 0xFFFF);
}
LONG _ClientPanelsInfo::selCommonMode() {
  return CommonValue<LONG>([](const _OnePanelInfo3& r) { return std::optional<LONG>(r.mode); }, -1, -1);
}
LONG _ClientPanelsInfo::selCommonTestPattern() {
  return CommonValue<LONG>([](const _OnePanelInfo3& r) { return std::optional<LONG>(r.pattern); }, -1, -1);
}
BYTE _ClientPanelsInfo::selCommonWindowSize() {
  return CommonValue<BYTE>([](const _OnePanelInfo3& r) { return std::optional<BYTE>(r.extByte); }, 0xFF, 0xFF);
}

// Each panel is read from the block of its own current source, so panels on different sources
// still agree when their bytes do.
LONG _ClientPanelsInfo::CommonPicture(int place) {
  if (place < 0 || place >= wallmodel::kPictureBytes) return kMixedPicture;
  return CommonValue<LONG>(
      [place](const _OnePanelInfo3& r) -> std::optional<LONG> {
        const BYTE* block = r.SourceBlock(r.source);
        if (!block) return std::nullopt;  // no block for its source: counts as different
        return LONG(block[place]);
      },
      -1, kMixedPicture);
}

// The picture block holds its groups one after another: user mode at 0 to 4, white balance at 5 to
// 14, RGB and YUV at 15 to 20, component data at 21 to 28. White balance item 3 is thus byte 8.
// Checking item against its group keeps it from reading a neighbour's bytes.
LONG _ClientPanelsInfo::selCommonUserMode(int item) { return item >= 0 && item < 5 ? CommonPicture(item) : kMixedPicture; }
LONG _ClientPanelsInfo::selCommonWhiteBalance(int item) {
  return item >= 0 && item < 10 ? CommonPicture(5 + item) : kMixedPicture;
}
LONG _ClientPanelsInfo::selCommonRgbYuv(int item) { return item >= 0 && item < 6 ? CommonPicture(15 + item) : kMixedPicture; }
LONG _ClientPanelsInfo::selCommonComponentData(int item) {
  return item >= 0 && item < 8 ? CommonPicture(21 + item) : kMixedPicture;
}
LONG _ClientPanelsInfo::selCommonTracking(int item) {
  if (item < 0 || item >= wallmodel::kTrackingBytes) return kMixedPicture;
  return CommonValue<LONG>([item](const _OnePanelInfo3& r) { return std::optional<LONG>(r.tracking[item]); }, -1,
                           kMixedPicture);
}

// Looks at the state alone: unlike IsPowered, it also counts a busy panel that is not enabled.
LONG _ClientPanelsInfo::anySelectedBusy() {
  for (DWORD i = 0; i < GetSelectionCount(); ++i)
    if (const _OnePanelInfo3* r = SelectedRecord(i); r && r->state == kStateBusy) return 1;
  return 0;
}

// Unpowered panels are passed over, so an empty selection, or one with nothing powered, gives 1.
LONG _ClientPanelsInfo::selAllNormalScreen() {
  for (DWORD i = 0; i < GetSelectionCount(); ++i)
    if (const _OnePanelInfo3* r = SelectedRecord(i); r && IsPowered(*r) && r->pattern != kNormalScreen) return 0;
  return 1;
}
