/*
 * Maps wall cells to screen rectangles and back, decides how a cell looks and turns stylus strokes
 * into a selection. HitTest gives the cell that StylusDown and StylusMove take. Those two change
 * the selected bit in the model's panel records, then call CollectSelection so that the selection
 * list follows the bits; LookOfCell reads the same bit for the frame. A stroke starts with
 * StylusDown, which sets the anchor StylusMove works from, and StylusUp ends it.
 */
#include "palmconsole/grid.h"

#include <algorithm>

namespace palmconsole {

GridRect GridGeometry::CellRect(DWORD row, DWORD col) const {
  const double w = CellWidth(), h = CellHeight();
  GridRect r;
  r.left = LONG(client_.left + col * w);
  r.top = LONG(client_.top + row * h);
  // The extra unit covers the fraction cut from the left edge, so neighbours overlap rather than
  // leave a gap. With cells 33.3 wide, column 1 runs from 33 to 67 and column 2 starts at 66.
  r.right = r.left + LONG(w + 1.0);
  r.bottom = r.top + LONG(h + 1.0);
  return r;
}

GridCell GridGeometry::HitTest(LONG x, LONG y) const {
  if (!Drawable()) return {};
  const int64_t W = client_.Width(), H = client_.Height();
  // A point outside is pulled to the nearest edge cell, so a drag may leave the grid. Stopping at
  // W - 1 keeps the index below the column count: for W = 100 and 3 columns, 99 * 3 / 100 is 2,
  // while 100 would give 3.
  const int64_t dx = std::clamp<int64_t>(int64_t(x) - client_.left, 0, W - 1);
  const int64_t dy = std::clamp<int64_t>(int64_t(y) - client_.top, 0, H - 1);
  return {LONG(dy * rows_ / H), LONG(dx * cols_ / W)};
}

namespace {

// Fill colours of an enabled panel that is on, by its source's place in the
// source list (DVI, DTV, PC, DVD, SVIDEO, VIDEO).
constexpr uint32_t kSourceColours[wallmodel::kPictureBlocks] = {0xFFFFC0, 0xC0FFC0, 0xF0C8FA,
                                                               0xFFC8C8, 0x6EB8B8, 0xC8C8FF};

bool SameGroup(const CHandheldWallModel& model, DWORD row, DWORD col, BYTE group) {
  const _OnePanelInfo3* r = model.GetPanel(row, col);
  return r && r->multiscaleGroup == group;
}

}  // namespace

CellLook LookOfCell(const CHandheldWallModel& model, DWORD row, DWORD col) {
  CellLook look;
  const _OnePanelInfo3* r = model.GetPanel(row, col);
  if (!r) return look;
  const bool enabled = r->flags & wallmodel::kFlagEnabled;
  look.fill = enabled ? 0x808080 : 0x646464;
  look.selectedFrame = r->flags & wallmodel::kFlagSelected;
  if (!enabled) return look;
  if (r->state == 2) {
    const int place = DA_CMD_NameTable::SourceIndex(r->source);
    // A source outside the list keeps the grey fill.
    if (place >= 0) look.fill = kSourceColours[place];
  }
  if (r->state >= 0 && r->state <= 4) look.statePicture = r->state;
  // The links look left, down, right and up, in that order, along the whole row or column, so
  // members of a group are linked even with other panels between them. Group 0 means no group.
  if ((r->state == 2 || r->state == 3) && r->multiscaleGroup != 0) {
    const BYTE g = r->multiscaleGroup;
    const DWORD rows = model.GetRows(), cols = model.GetCols();
    for (DWORD c = 0; c < col; ++c) look.links[0] |= SameGroup(model, row, c, g);
    for (DWORD i = row + 1; i < rows; ++i) look.links[1] |= SameGroup(model, i, col, g);
    for (DWORD c = col + 1; c < cols; ++c) look.links[2] |= SameGroup(model, row, c, g);
    for (DWORD i = 0; i < row; ++i) look.links[3] |= SameGroup(model, i, col, g);
  }
  return look;
}

namespace {

bool SetSelected(CHandheldWallModel& model, DWORD row, DWORD col, bool on) {
  _OnePanelInfo3* r = model.GetPanel(row, col);
  if (!r) return false;
  const SHORT before = r->flags;
  if (on)
    r->flags |= wallmodel::kFlagSelected;
  else
    r->flags &= ~wallmodel::kFlagSelected;
  return r->flags != before;
}

bool Inside(GridCell a, GridCell b, DWORD row, DWORD col) {
  return LONG(row) >= std::min(a.row, b.row) && LONG(row) <= std::max(a.row, b.row) &&
         LONG(col) >= std::min(a.col, b.col) && LONG(col) <= std::max(a.col, b.col);
}

}  // namespace

bool GridSelector::StylusDown(CHandheldWallModel& model, GridCell cell, bool control) {
  dragging_ = true;
  // Only a plain tap on a panel sets the anchor again below, so a control tap or a miss cannot
  // grow into a rectangle.
  anchor_ = last_ = GridCell{};
  if (!cell.valid() || !model.GetPanel(DWORD(cell.row), DWORD(cell.col))) return false;
  bool changed = false;
  if (control) {
    const _OnePanelInfo3* r = model.GetPanel(DWORD(cell.row), DWORD(cell.col));
    changed = SetSelected(model, DWORD(cell.row), DWORD(cell.col), !(r->flags & wallmodel::kFlagSelected));
  } else {
    // Clearing includes the tapped panel, so a tap on a panel that was already selected still
    // reports a change.
    for (DWORD i = 0; i < model.GetRows(); ++i)
      for (DWORD j = 0; j < model.GetCols(); ++j) changed |= SetSelected(model, i, j, false);
    changed |= SetSelected(model, DWORD(cell.row), DWORD(cell.col), true);
    anchor_ = last_ = cell;
  }
  model.CollectSelection();
  return changed;
}

bool GridSelector::StylusMove(CHandheldWallModel& model, GridCell cell, bool control) {
  if (!dragging_ || control || !anchor_.valid() || !cell.valid() || cell == last_) return false;
  // Only the strips between the old and the new corner change.
  bool changed = false;
  const LONG top = std::min({anchor_.row, last_.row, cell.row}), bottom = std::max({anchor_.row, last_.row, cell.row});
  const LONG left = std::min({anchor_.col, last_.col, cell.col}), right = std::max({anchor_.col, last_.col, cell.col});
  for (LONG i = top; i <= bottom; ++i)
    for (LONG j = left; j <= right; ++j) {
      // With the anchor at (0,0), a move from (2,2) to (1,3) clears row 2 and selects column 3 in
      // rows 0 and 1; cells in both rectangles are left alone.
      const bool was = Inside(anchor_, last_, DWORD(i), DWORD(j)), now = Inside(anchor_, cell, DWORD(i), DWORD(j));
      if (was != now) changed |= SetSelected(model, DWORD(i), DWORD(j), now);
    }
  last_ = cell;
  if (changed) model.CollectSelection();
  return changed;
}

bool GridSelector::StylusUp() {
  const bool was = dragging_;
  dragging_ = false;
  return was;
}

}  // namespace palmconsole
