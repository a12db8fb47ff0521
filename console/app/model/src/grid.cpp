// The wall grid's geometry, look and selection gestures.
#include "wallconsole/app/grid.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns window positions into wall cells and cells into pixel rectangles, derives a cell's colour
// and text lines from its panel, and runs selection by mouse and keyboard. The geometry and text
// functions keep no state. GridSelection's gestures set the selected flag on the wall's panels and
// then have the wall collect its selection list again; the touched cells are remembered until
// TakeChanges hands them over as the hint that GridUpdateRects turns into rectangles. The gestures
// share four cells: the start of the press, the far corner of the drag, the cursor and the anchor
// for Shift.
constexpr const char16_t* kSourceNames[6] = {u"DVI", u"DTV", u"PC", u"DVD", u"SVIDEO", u"VIDEO"};
// The name tables and kGridSourceColours are indexed by what SourceIndex and ModeIndex return, so
// their order must follow DA_CMD_NameTable's.
constexpr const char16_t* kModeNames[4] = {u"VGA", u"WVGA", u"XGA", u"WXGA"};

// Row or column of a coordinate: trunc(pos * count / length), computed as
// an integer product and a floating-point division.
LONG Slot(int pos, int length, DWORD count) {
  // The product is widened to 64 bits so that it cannot overflow. With 3 columns on 100 pixels, x
  // = 33 gives 0.99 and column 0, while x = 34 gives 1.02 and column 1; Edge puts the border at
  // ceil(33.3) = 34 to match.
  return LONG(std::trunc(double(int64_t(pos) * int64_t(count)) / double(length)));
}

// Cell edges round up, so that every pixel of a drawn cell maps back to it.
int Edge(DWORD i, int length, DWORD count) { return int(std::ceil(double(i) * double(length) / double(count))); }

}  // namespace

GridCell GridCellAt(int x, int y, int width, int height, DWORD rows, DWORD cols, bool clamp) {
  if (rows == 0 || cols == 0 || width <= 0 || height <= 0) return {};
  const bool inside = x >= 0 && y >= 0 && x < width && y < height;
  // Without clamp a point outside the window has no cell; with it the point goes to the nearest
  // border cell, so a drag may leave the window.
  if (!inside && !clamp) return {};
  GridCell c{Slot(y, height, rows), Slot(x, width, cols)};
  c.row = std::clamp<LONG>(c.row, 0, LONG(rows) - 1);
  c.col = std::clamp<LONG>(c.col, 0, LONG(cols) - 1);
  return c;
}

GridRect GridCellRect(DWORD row, DWORD col, int width, int height, DWORD rows, DWORD cols) {
  if (rows == 0 || cols == 0 || width <= 0 || height <= 0 || row >= rows || col >= cols) return {};
  // Right and bottom are the next cell's left and top, so neighbours neither overlap nor leave a
  // gap.
  return {Edge(col, width, cols), Edge(row, height, rows), Edge(col + 1, width, cols), Edge(row + 1, height, rows)};
}

std::optional<std::vector<GridRect>> GridUpdateRects(const PanelUpdateHint& hint, int width, int height, DWORD rows,
                                                     DWORD cols) {
  // No value means the hint names too many cells to be worth separate rectangles; an empty list
  // means that nothing in it lies on the wall.
  if (hint.positions.size() > kGridMostHintCells) return std::nullopt;
  std::vector<GridRect> rects;
  for (const _PanelSelectionInfo& at : hint.positions) {
    if (at.row >= rows || at.col >= cols || width <= 0 || height <= 0) continue;
    const GridRect r = GridCellRect(at.row, at.col, width, height, rows, cols);
    // Each rectangle grows by kGridMarkReach, since marks reach beyond the cell's own edges, and
    // is then cut to the window.
    rects.push_back({std::max(r.left - kGridMarkReach, 0), std::max(r.top - kGridMarkReach, 0),
                     std::min(r.right + kGridMarkReach, width), std::min(r.bottom + kGridMarkReach, height)});
  }
  return rects;
}

const COLORREF kGridSourceColours[6] = {RGB(255, 255, 192), RGB(192, 255, 192), RGB(240, 200, 250),
                                        RGB(255, 200, 200), RGB(110, 184, 184), RGB(200, 200, 255)};

COLORREF GridCellBackground(const _OnePanelInfo3& panel, COLORREF standard, COLORREF disabled) {
  // Disabled comes before the state, so a disabled panel that is on still gets the disabled
  // colour. Only state 2, on, shows a source colour.
  if (!(panel.flags & wallmodel::kFlagEnabled)) return disabled;
  if (panel.state != 2) return standard;
  const int source = DA_CMD_NameTable::SourceIndex(panel.source);
  return source >= 0 ? kGridSourceColours[source] : standard;
}

std::vector<CString> GridStateLines(LONG state, bool live) {
  switch (state) {
    case 0: return {CString(u"State: off")};
    case 1:
      if (!live) return {CString(u"State: initializing")};
      return {CString(u"State: initializing..."), CString(u"Please, wait.")};
    case 3: return {CString(u"State: not responding")};
    case 4:
      if (!live) return {CString(u"State: unknown")};
      return {CString(u"State: requering..."), CString(u"Please, wait.")};
    // State 2 ends here too: its text needs the source and mode, which GridCellLines adds itself.
    default: return {};
  }
}

std::vector<CString> GridCellLines(const _OnePanelInfo3& panel, size_t maxLines, bool live) {
  std::vector<CString> lines;
  auto add = [&](const CString& line) {
    // Lines beyond maxLines are dropped, so the order of the calls is their priority: with room
    // for two, a panel that is on shows its state and source but not its mode, port or ID.
    if (lines.size() < maxLines) lines.push_back(line);
  };
  if (!(panel.flags & wallmodel::kFlagEnabled)) {
    add(CString(u"Disabled panel"));
  } else if (panel.state == 2) {
    add(CString(u"State: on"));
    const int source = DA_CMD_NameTable::SourceIndex(panel.source);
    add(CString(u"Source: ") + CString(source >= 0 ? kSourceNames[source] : u"Empty"));
    const int mode = DA_CMD_NameTable::ModeIndex(panel.mode);
    add(CString(u"Mode: ") + CString(mode >= 0 ? kModeNames[mode] : u"Empty"));
  } else {
    for (const CString& line : GridStateLines(panel.state, live)) add(line);
  }
  add(CString(u"Port: ") + (panel.port.IsEmpty() ? CString(u"Empty") : panel.port));
  CString id;
  id.Format(u"ID: %d", int(panel.index));
  add(id);
  return lines;
}

// ---- selection ----

_OnePanelInfo3* GridSelection::At(GridCell c) {
  return c.valid() ? wall_.GetPanel(DWORD(c.row), DWORD(c.col)) : nullptr;
}

bool GridSelection::SetSelected(GridCell c, bool on) {
  _OnePanelInfo3* p = At(c);
  // True is returned only for a real change, so cells already in the wanted state are not recorded
  // for repainting.
  if (!p || bool(p->flags & wallmodel::kFlagSelected) == on) return false;
  p->flags = SHORT(on ? (p->flags | wallmodel::kFlagSelected) : (p->flags & ~wallmodel::kFlagSelected));
  Touch(c);
  return true;
}

void GridSelection::Touch(GridCell c) {
  if (tooManyChanged_ || !c.valid()) return;
  // Once the list is full it is given up for good until Shown; repeated cells count towards the
  // limit, as they are merged only in TakeChanges.
  if (changed_.size() >= kGridMostHintCells) {
    tooManyChanged_ = true;
    changed_.clear();
    return;
  }
  changed_.push_back({DWORD(c.row), DWORD(c.col)});
}

std::optional<PanelUpdateHint> GridSelection::TakeChanges() {
  // A moved cursor alters two cells even if no selection changed: the one it left and the one it
  // reached.
  if (!(cursor_ == shownCursor_)) {
    Touch(shownCursor_);
    Touch(cursor_);
  }
  std::optional<PanelUpdateHint> hint;
  if (!tooManyChanged_) {
    // A cell let go and taken again (Shift's rectangle) is named once.
    auto key = [](const _PanelSelectionInfo& a) { return std::pair(a.row, a.col); };
    std::sort(changed_.begin(), changed_.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    changed_.erase(std::unique(changed_.begin(), changed_.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                   changed_.end());
    hint = PanelUpdateHint{std::move(changed_)};
  }
  Shown();
  return hint;
}

void GridSelection::Shown() {
  changed_.clear();
  tooManyChanged_ = false;
  shownCursor_ = cursor_;
}

bool GridSelection::ClearAll() {
  bool changed = false;
  for (DWORD r = 0; r < wall_.GetRows(); ++r)
    for (DWORD c = 0; c < wall_.GetCols(); ++c) changed |= SetSelected({LONG(r), LONG(c)}, false);
  // Uses |= and not ||, which would stop calling SetSelected after the first change.
  return changed;
}

bool GridSelection::SelectRect(GridCell a, GridCell b, bool on) {
  bool changed = false;
  // The two corners may come in any order, so a rectangle can be drawn up or to the left.
  for (LONG r = std::min(a.row, b.row); r <= std::max(a.row, b.row); ++r)
    for (LONG c = std::min(a.col, b.col); c <= std::max(a.col, b.col); ++c) changed |= SetSelected({r, c}, on);
  return changed;
}

bool GridSelection::ClickCell(GridCell cell, bool ctrl) {
  bool changed = false;
  if (ctrl) {
    // The panel is used without a test here: callers must have checked the cell with At, as
    // LeftDown and LeftUp do.
    const _OnePanelInfo3* p = At(cell);
    changed = SetSelected(cell, !(p->flags & wallmodel::kFlagSelected));
  } else {
    for (DWORD r = 0; r < wall_.GetRows(); ++r)
      for (DWORD c = 0; c < wall_.GetCols(); ++c)
        if (!(LONG(r) == cell.row && LONG(c) == cell.col)) changed |= SetSelected({LONG(r), LONG(c)}, false);
    changed |= SetSelected(cell, true);
  }
  if (!(cursor_ == cell) || !(anchor_ == cell)) changed = true;
  press_ = band_ = cursor_ = anchor_ = cell;
  if (changed) wall_.CollectSelection();
  return changed;
}

GridSelection::Press GridSelection::LeftDown(GridCell cell, bool ctrl, bool shift, bool alt, bool offline,
                                             bool* changed) {
  *changed = false;
  if (!At(cell)) return Press::None;
  // A press that may start a drag leaves the selection alone, so that all selected panels can be
  // dragged. LeftUp makes up for the click if no drag began.
  if (offline && alt && (At(cell)->flags & wallmodel::kFlagSelected)) {
    pendingDrag_ = true;
    return Press::Drag;
  }
  selecting_ = true;
  if (shift) {
    if (!At(anchor_)) anchor_ = cell;
    // Shift replaces the selection with the rectangle from the anchor, and Ctrl with Shift adds to
    // it. With the anchor at (0,0), a press on (1,2) selects six cells.
    bool c = ctrl ? false : ClearAll();
    c |= SelectRect(anchor_, cell, true);
    c |= !(cursor_ == cell);
    // The drag continues from the anchor, not from the pressed cell, so MouseMove resizes the same
    // rectangle.
    press_ = anchor_;
    band_ = cursor_ = cell;
    if (c) wall_.CollectSelection();
    *changed = c;
    return Press::Select;
  }
  *changed = ClickCell(cell, ctrl);
  return Press::Select;
}

bool GridSelection::MouseMove(GridCell cell) {
  if (!selecting_ || !At(cell) || cell == band_) return false;
  const GridCell old = band_;
  band_ = cell;
  auto inside = [&](GridCell c, GridCell corner) {
    return c.row >= std::min(press_.row, corner.row) && c.row <= std::max(press_.row, corner.row) &&
           c.col >= std::min(press_.col, corner.col) && c.col <= std::max(press_.col, corner.col);
  };
  bool changed = false;
  for (DWORD r = 0; r < wall_.GetRows(); ++r)
    for (DWORD c = 0; c < wall_.GetCols(); ++c) {
      const GridCell g{LONG(r), LONG(c)};
      const bool was = inside(g, old), is = inside(g, band_);
      // Only cells that enter or leave the rectangle are changed. Pulling the corner from (1,2)
      // back to (1,1) with the press at (0,0) releases (0,2) and (1,2), and what was selected
      // outside both rectangles stays.
      if (was && !is) changed |= SetSelected(g, false);
      if (!was && is) changed |= SetSelected(g, true);
    }
  cursor_ = band_;
  if (changed) wall_.CollectSelection();
  return true;
}

bool GridSelection::LeftUp(GridCell cell, bool ctrl, bool dragStarted) {
  const bool wasPending = pendingDrag_;
  // Both flags are cleared whatever follows, so no later move or release continues this gesture.
  selecting_ = pendingDrag_ = false;
  if (wasPending && !dragStarted && At(cell)) return ClickCell(cell, ctrl);
  return false;
}

bool GridSelection::KeyDown(Key key, bool shift, bool ctrl) {
  const DWORD rows = wall_.GetRows(), cols = wall_.GetCols();
  if (rows == 0 || cols == 0 || (rows == 1 && cols == 1) || key == kOther) return false;
  // The stored cells may lie outside the present wall; moving them inside first is what lets the
  // Space branch use the cursor's panel untested.
  KeepInside();
  if (key == kSpace) {
    const _OnePanelInfo3* p = At(cursor_);
    SetSelected(cursor_, !(p->flags & wallmodel::kFlagSelected));
    wall_.CollectSelection();
    return true;
  }
  GridCell next = cursor_;
  if (key == kLeft) next.col = std::max<LONG>(0, next.col - 1);
  if (key == kRight) next.col = std::min<LONG>(LONG(cols) - 1, next.col + 1);
  if (key == kUp) next.row = std::max<LONG>(0, next.row - 1);
  if (key == kDown) next.row = std::min<LONG>(LONG(rows) - 1, next.row + 1);
  cursor_ = next;
  // With nothing selected the anchor follows the cursor, so Shift with an arrow then selects just
  // the cell reached. With Ctrl alone only the cursor moves and the selection stays.
  if (wall_.selection.empty()) anchor_ = cursor_;
  if (shift) {
    ClearAll();
    SelectRect(anchor_, cursor_, true);
  } else if (!ctrl) {
    ClearAll();
    SetSelected(cursor_, true);
    anchor_ = cursor_;
  }
  wall_.CollectSelection();
  return true;
}

void GridSelection::SetCursor(GridCell cell) {
  cursor_ = anchor_ = press_ = band_ = cell;
  KeepInside();
}

void GridSelection::KeepInside() {
  const LONG rows = LONG(wall_.GetRows()), cols = LONG(wall_.GetCols());
  for (GridCell* c : {&press_, &band_, &cursor_, &anchor_}) {
    // The inner max keeps the upper bound at 0 for an empty wall; std::clamp is undefined when the
    // upper bound is below the lower.
    c->row = std::clamp<LONG>(c->row, 0, std::max<LONG>(0, rows - 1));
    c->col = std::clamp<LONG>(c->col, 0, std::max<LONG>(0, cols - 1));
  }
}

GridDropEffect GridDropAnswer(GridDropData data, bool attached, bool ctrl) {
  // While attached nothing may be dropped, not even files. Otherwise files are copied whatever
  // Ctrl says, and only panels can be moved.
  if (attached || data == GridDropData::Other) return GridDropEffect::None;
  if (data == GridDropData::Files) return GridDropEffect::Copy;
  return ctrl ? GridDropEffect::Copy : GridDropEffect::Move;
}
