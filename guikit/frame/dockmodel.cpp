// Dock rows and bar dragging, without windows.
#include "wexa/dockmodel.h"

#include <algorithm>
#include <cstdlib>

// ---- rows ----

int CWEXADockRows::RowOf(Key bar) const {
  // Searches row by row and gives the index of the first row holding the bar, or -1 when it is not
  // docked here. Remove and Insert drop empty rows, so an index is good only until the next
  // change.
  for (size_t r = 0; r < rows_.size(); ++r)
    for (const Slot& s : rows_[r])
      if (s.bar == bar) return int(r);
  return -1;
}

// Gives the position the bar asked for, which may differ from where Layout puts it. Insert and
// Drop store no negative position, so -1 can only mean that the bar is absent.
LONG CWEXADockRows::PosOf(Key bar) const {
  for (const auto& row : rows_)
    for (const Slot& s : row)
      if (s.bar == bar) return s.pos;
  return -1;
}

std::vector<CWEXADockRows::Key> CWEXADockRows::Bars() const {
  std::vector<Key> out;
  for (const auto& row : rows_)
    for (const Slot& s : row) out.push_back(s.bar);
  return out;
}

void CWEXADockRows::Remove(Key bar) {
  // Keys are compared by address and never followed, so a bar whose object is already going away
  // can still be removed.
  for (auto& row : rows_) std::erase_if(row, [bar](const Slot& s) { return s.bar == bar; });
  std::erase_if(rows_, [](const auto& row) { return row.empty(); });
}

void CWEXADockRows::Insert(Key bar, int row, LONG pos) {
  // The row index counts the rows as they stand with the bar still in
  // them: a row the bar leaves empty is removed only after it lands.
  for (auto& r : rows_) std::erase_if(r, [bar](const Slot& s) { return s.bar == bar; });
  // An index equal to the row count asks for a new last row. Out-of-range values, such as those
  // read from a profile, land on the first row or on a new last one.
  row = std::clamp(row, 0, int(rows_.size()));
  if (row == int(rows_.size())) rows_.emplace_back();
  auto& slots = rows_[size_t(row)];
  pos = std::max<LONG>(pos, 0);
  // Keeps the slots sorted by position, which Layout relies on. An equal position goes behind the
  // bars already there: adding 50 to slots at 0, 50 and 80 gives 0, 50, new 50, 80.
  const auto at = std::find_if(slots.begin(), slots.end(), [pos](const Slot& s) { return s.pos > pos; });
  slots.insert(at, Slot{bar, pos});
  std::erase_if(rows_, [](const auto& r) { return r.empty(); });
}

LONG CWEXADockRows::RowThickness(const std::vector<Slot>& row, const InfoOf& info, Key counted) const {
  LONG thick = 0;
  for (const Slot& s : row) {
    const BarInfo i = info(s.bar);
    // Hidden bars take no room, except the one named by counted, which lets Drop measure a row as
    // if the dropped bar were shown. Callers without such a bar pass nullptr.
    if (!i.shown && s.bar != counted) continue;
    thick = std::max(thick, horz_ ? i.size.cy : i.size.cx);
  }
  return thick;
}

void CWEXADockRows::Drop(Key bar, LONG across, LONG along, const InfoOf& info) {
  LONG start = 0;
  for (size_t r = 0; r < rows_.size(); ++r) {
    // Can hold only for the first row, since passing a row means across is at least the next
    // start. With rows 20 and 30 thick, -5 makes a new front row, 19 picks row 0, 20 picks row 1
    // and 50 makes a new last row.
    if (across < start) {
      // Before the first row: a new row at the front.
      for (auto& row : rows_) std::erase_if(row, [bar](const Slot& s) { return s.bar == bar; });
      // The bar's old slot must be gone before this insertion, or the erase would take the new
      // slot too. The row it left may be empty now and is cleared afterwards, when r is no longer
      // needed.
      rows_.insert(rows_.begin() + long(r), std::vector<Slot>{Slot{bar, std::max<LONG>(along, 0)}});
      std::erase_if(rows_, [](const auto& row) { return row.empty(); });
      return;
    }
    const LONG thick = RowThickness(rows_[r], info, bar);
    // A row whose bars are all hidden has no thickness; counting it as one unit here keeps it
    // reachable.
    if (across < start + std::max<LONG>(thick, 1)) {
      Insert(bar, int(r), along);
      return;
    }
    start += thick;
  }
  Insert(bar, int(rows_.size()), along);
}

LONG CWEXADockRows::Thickness(const InfoOf& info) const {
  LONG total = 0;
  for (const auto& row : rows_) total += RowThickness(row, info, nullptr);
  return total;
}

std::vector<CWEXADockRows::Placed> CWEXADockRows::Layout(const InfoOf& info) const {
  std::vector<Placed> out;
  LONG start = 0;
  for (const auto& row : rows_) {
    LONG next = 0;
    for (const Slot& s : row) {
      const BarInfo i = info(s.bar);
      if (!i.shown) continue;
      // A bar is pushed along when its neighbour reaches past its wanted position: one 50 long at
      // 0 without a gripper moves a bar wanting 30 to 50. The stored position stays at 30, so the
      // bar moves back once there is room.
      const LONG at = std::max(s.pos, next);
      const LONG grip = i.gripper ? kGripper : 0;
      const LONG length = horz_ ? i.size.cx : i.size.cy;
      const LONG thick = horz_ ? i.size.cy : i.size.cx;
      Placed p{s.bar, {}, {}};
      if (horz_) {
        p.rect = {at + grip, start, at + grip + length, start + thick};
        if (grip) p.gripper = {at, start, at + grip, start + thick};
      } else {
        p.rect = {start, at + grip, start + thick, at + grip + length};
        if (grip) p.gripper = {start, at, start + thick, at + grip};
      }
      out.push_back(p);
      next = at + grip + length;
    }
    start += RowThickness(row, info, nullptr);
  }
  return out;
}

// ---- dragging ----

void CWEXABarDragModel::Begin(WEXA_POINT pointer, WEXA_POINT barOrigin, bool floating, LONG captionHeight) {
  start_ = pointer;
  // The offset is taken from the bar's window, not its gripper, so a press on a gripper to the
  // left of the window gives a negative x.
  grab_ = {pointer.x - barOrigin.x, pointer.y - barOrigin.y};
  floating_ = floating;
  moved_ = false;
  caption_ = std::max<LONG>(captionHeight, 0);
}

// Turns the pointer into the top left corner of the floating window, whose caption lies above the
// bar. With grab (10, 5) and caption 16, pointer (200, 200) gives (190, 179).
WEXA_POINT CWEXABarDragModel::FloatCorner(WEXA_POINT p) const { return {p.x - grab_.x, p.y - grab_.y - caption_}; }

UINT CWEXABarDragModel::ZoneAt(WEXA_POINT p, const std::vector<WexaDockZone>& zones) {
  // The outer loop fixes the priority: where the widened areas overlap near a corner, top and
  // bottom win over left and right, whatever the order of the zones.
  for (const UINT id : {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT})
    for (const WexaDockZone& z : zones) {
      if (z.dockBarId != id) continue;
      WEXA_RECT r = z.rect;
      // The area reaches a little further towards the middle, where a bar
      // let go makes a new row (an empty area is caught that deep too).
      if (id == AFX_IDW_DOCKBAR_TOP) r.bottom += kCatchDepth;
      if (id == AFX_IDW_DOCKBAR_BOTTOM) r.top -= kCatchDepth;
      if (id == AFX_IDW_DOCKBAR_LEFT) r.right += kCatchDepth;
      if (id == AFX_IDW_DOCKBAR_RIGHT) r.left -= kCatchDepth;
      if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return id;
    }
  return 0;
}

CWEXABarDragModel::Step CWEXABarDragModel::Move(WEXA_POINT p, const std::vector<WexaDockZone>& zones) {
  // Both distances must be small for the press to count as a click still. Once moved_ is set,
  // coming back to the start does not stop the drag.
  if (!moved_ && std::abs(p.x - start_.x) < kStartDistance && std::abs(p.y - start_.y) < kStartDistance) return {};
  moved_ = true;
  if (floating_) return {Step::MoveFloat, 0, FloatCorner(p)};
  if (ZoneAt(p, zones)) return {};  // still over a dock area: decided on release
  // The bar leaves: it floats with the pointer on its window's caption.
  floating_ = true;
  // Half a caption above the bar is the middle of the caption: with 16, grab y becomes -8 and the
  // corner lies at p.y + 8 - 16, 8 above the pointer.
  grab_ = {std::max<LONG>(grab_.x, 0), -caption_ / 2};
  return {Step::Float, 0, FloatCorner(p)};
}

CWEXABarDragModel::Step CWEXABarDragModel::Release(WEXA_POINT p, const std::vector<WexaDockZone>& zones) {
  if (!moved_) return {};
  if (const UINT id = ZoneAt(p, zones)) {
    // Along the area the bar keeps its place under the pointer; across it,
    // the pointer picks the row.
    const bool horz = id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_BOTTOM;
    return {Step::Dock, id, horz ? WEXA_POINT{p.x - grab_.x, p.y} : WEXA_POINT{p.x, p.y - grab_.y}};
  }
  if (floating_) return {Step::MoveFloat, 0, FloatCorner(p)};
  // A docked bar let go outside the dock areas has not floated yet. With no zones passed, Move
  // cannot find an area and returns the Float step.
  return Move(p, {});
}

// ---- saved bar state ----

namespace {
CString BarSection(LPCWSTR prefix, int n) {
  CString section;
  section.Format(u"%s-Bar%d", prefix, n);
  return section;
}
CString SummarySection(LPCWSTR prefix) {
  CString summary;
  summary.Format(u"%s-Summary", prefix);
  return summary;
}
// A range test, which works because the ids of the four sides and the floating one follow each
// other.
bool KnownDock(UINT id) { return id >= AFX_IDW_DOCKBAR_TOP && id <= AFX_IDW_DOCKBAR_FLOAT; }
}  // namespace

void wexaSaveBarState(CWEXAProfile& profile, LPCWSTR prefix, const std::vector<WexaBarState>& bars) {
  int n = 0;
  for (const WexaBarState& b : bars) {
    const CString section = BarSection(prefix, n++);
    profile.WriteProfileInt(section, u"BarID", int(b.barId));
    profile.WriteProfileInt(section, u"Visible", b.visible ? 1 : 0);
    profile.WriteProfileInt(section, u"DockBarID", int(b.dockBarId));
    if (b.dockBarId == AFX_IDW_DOCKBAR_FLOAT) {
      profile.WriteProfileInt(section, u"FloatX", int(b.floatAt.x));
      profile.WriteProfileInt(section, u"FloatY", int(b.floatAt.y));
    } else {
      profile.WriteProfileInt(section, u"Row", b.row);
      profile.WriteProfileInt(section, u"Pos", int(b.pos));
    }
  }
  // The count bounds what loading reads, so sections left over from an earlier, longer list are
  // ignored.
  profile.WriteProfileInt(SummarySection(prefix), u"Bars", n);
}

std::vector<WexaBarState> wexaLoadBarState(const CWEXAProfile& profile, LPCWSTR prefix) {
  std::vector<WexaBarState> out;
  const int n = int(profile.GetProfileInt(SummarySection(prefix), u"Bars", 0));
  // The limit of 256 keeps a damaged count from causing a long loop; a negative count reads
  // nothing.
  for (int i = 0; i < n && i < 256; ++i) {
    const CString section = BarSection(prefix, i);
    WexaBarState b;
    b.barId = profile.GetProfileInt(section, u"BarID", 0);
    b.dockBarId = profile.GetProfileInt(section, u"DockBarID", 0);
    if (b.barId == 0 || !KnownDock(b.dockBarId)) continue;  // damaged values
    b.visible = profile.GetProfileInt(section, u"Visible", 1) != 0;
    if (b.dockBarId == AFX_IDW_DOCKBAR_FLOAT) {
      // Going through int brings back negative coordinates, as on a display left of the main one,
      // before widening to LONG.
      b.floatAt = {LONG(int(profile.GetProfileInt(section, u"FloatX", 0))),
                   LONG(int(profile.GetProfileInt(section, u"FloatY", 0)))};
    } else {
      b.row = int(profile.GetProfileInt(section, u"Row", 0));
      b.pos = LONG(int(profile.GetProfileInt(section, u"Pos", 0)));
    }
    out.push_back(b);
  }
  return out;
}
