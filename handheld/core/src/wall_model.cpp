/*
 * Keeps the handheld's copy of the wall and boils its selection down to single results for the
 * controls. ReadDump replaces panels and selection together; the query functions then walk the
 * selection list, look each entry up in the grid and fold the panels found into one result.
 */
#include "palmconsole/wall_model.h"

#include <optional>

namespace palmconsole {

void CHandheldWallModel::Clear() {
  _PanelsInfo::Clear();
  selection.clear();
}

void CHandheldWallModel::ReadDump(CArchive& ar) {
  // The shared readers check sizes against the bytes and leave the archive
  // where it was when they throw; nothing here changes until both parts read.
  wallmodel::PanelMatrix3 matrix;
  wallmodel::PanelSelection read;
  const size_t start = ar.GetFile()->GetPosition();
  try {
    wallmodel::LoadPanelMatrix(ar, matrix);
    wallmodel::LoadPanelSelectionList(ar, read);
  } catch (...) {
    // The selection reader restores only its own start, so if it fails after the matrix was read,
    // this seek takes the archive back over the matrix too.
    ar.GetFile()->Seek(start);
    throw;
  }
  // Entries are checked against the matrix just read, not the old panels, so a selected cell that
  // the new wall lacks is dropped.
  wallmodel::PanelSelection kept;
  for (const _PanelSelectionInfo& s : read)
    if (matrix.At(s.row, s.col)) kept.push_back(s);
  panels = std::move(matrix);
  index.clear();
  selection = std::move(kept);
}

void CHandheldWallModel::WriteSelection(CArchive& ar) const { wallmodel::StorePanelSelectionList(ar, selection); }

bool CHandheldWallModel::IsActive(const _OnePanelInfo3& r) {
  return (r.flags & wallmodel::kFlagEnabled) && (r.state == 2 || r.state == 3);
}

namespace {

// Calls `f` with each selected record that the grid holds, in list order.
template <class F>
void ForSelected(CHandheldWallModel& model, F&& f) {
  for (const _PanelSelectionInfo& s : model.selection)
    if (const _OnePanelInfo3* r = model.GetPanel(s.row, s.col)) f(*r);
}

// The value common to the active selected panels; `value` gives a panel's
// value or nothing to leave the panel out.
template <class V>
LONG CommonActive(CHandheldWallModel& model, V&& value) {
  if (model.selection.empty()) return -1;
  // An optional marks "no value yet", since no LONG has to be set aside for it. Values 40 and 40
  // give 40; 40 and 41, or no active panel at all, give kMixed.
  std::optional<LONG> common;
  bool mixed = false;
  ForSelected(model, [&](const _OnePanelInfo3& r) {
    if (!CHandheldWallModel::IsActive(r)) return;
    const std::optional<LONG> v = value(r);
    if (!v) return;
    if (!common)
      common = v;
    else if (*common != *v)
      mixed = true;
  });
  return (!common || mixed) ? kMixed : *common;
}

}  // namespace

// Gives -1 for an empty selection, 0 when no panel is active, 1 when all are and 2 for a mixture:
// one active out of three gives 2.
LONG SelectionActivity(CHandheldWallModel& model) {
  if (model.selection.empty()) return -1;
  size_t active = 0, all = 0;
  ForSelected(model, [&](const _OnePanelInfo3& r) {
    ++all;
    if (CHandheldWallModel::IsActive(r)) ++active;
  });
  if (active == 0) return 0;
  return active == all ? 1 : 2;
}

LONG CommonTracking(CHandheldWallModel& model, int item) {
  if (item < 0 || item >= wallmodel::kTrackingBytes) return kMixed;
  return CommonActive(model, [item](const _OnePanelInfo3& r) { return std::optional<LONG>(r.tracking[item]); });
}

LONG CommonWindowSize(CHandheldWallModel& model) {
  return CommonActive(model, [](const _OnePanelInfo3& r) { return std::optional<LONG>(r.extByte); });
}

LONG CommonPicture(CHandheldWallModel& model, int item) {
  if (item < 0 || item >= wallmodel::kPictureBytes) return kMixed;
  return CommonActive(model, [item](const _OnePanelInfo3& r) -> std::optional<LONG> {
    // A panel without a block for its current source is left out, so it does not turn the result
    // into kMixed.
    const BYTE* block = r.SourceBlock(r.source);
    if (!block) return std::nullopt;
    return block[item];
  });
}

// Inactive panels count here, unlike in CommonActive. A bit is 0 or 1, so -1 can mean "none seen
// yet", and once the result is 2 it stays 2.
LONG CommonGlobalOffset(CHandheldWallModel& model) {
  if (model.selection.empty()) return -1;
  LONG common = -1;
  ForSelected(model, [&](const _OnePanelInfo3& r) {
    const LONG bit = (r.flags & kFlagGlobalOffset) ? 1 : 0;
    if (common == -1)
      common = bit;
    else if (common != bit)
      common = 2;
  });
  return common;
}

bool AnyActiveWithSource(CHandheldWallModel& model, WORD low, WORD high) {
  bool found = false;
  ForSelected(model, [&](const _OnePanelInfo3& r) {
    if (CHandheldWallModel::IsActive(r) && r.source >= low && r.source <= high) found = true;
  });
  return found;
}

}  // namespace palmconsole
