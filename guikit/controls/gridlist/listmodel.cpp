// The grid list's rules: pages, scrolling, selection, keys and mouse.
#include "wexa/listmodel.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr LONG kZone = 5;     // pixels on each side of a separator edge
constexpr LONG kMinSize = 5;  // smallest size a drag leaves
}  // namespace

// Both axes start empty. Until SetWindow reports a window, PageEnd yields 0 and UpdateBar does
// nothing.
CWEXAListModel::CWEXAListModel(LONG colTitleHeight) : colHeight_(colTitleHeight) {}

// --- records ----------------------------------------------------------------

void CWEXAListModel::InvokeHook(int a, bool insert, LONG index) {
  if (a == kRows)
    insert ? OnInsertRow(index) : OnDeleteRow(index);
  else
    insert ? OnInsertCol(index) : OnDeleteCol(index);
}

// An index below 0 or past the end appends. The hook gets the index as the caller gave it: -1 on a
// list of three stores the record at 3 but reports -1.
void CWEXAListModel::Insert(int a, LONG index, LPCWSTR text, LONG style, LONG size) {
  tagWEXA_LHI rec{size, style, CString(text)};
  auto& v = hdr_[a];
  if (index < 0 || index >= Count(a))
    v.push_back(std::move(rec));
  else
    v.insert(v.begin() + index, std::move(rec));
  if (Count(a) > 0) {
    // Inserting scrolls this axis back to its start and works out the page anew.
    first_[a] = 0;
    end_[a] = PageEnd(a, 0);
    UpdateBar(a);
  }
  InvokeHook(a, true, index);
}

void CWEXAListModel::InsertRow(LONG index, LPCWSTR text, LONG style, LONG height, int) {
  Insert(kRows, index, text, style, height);
}
void CWEXAListModel::InsertCol(LONG index, LPCWSTR text, LONG style, LONG width, int) {
  Insert(kCols, index, text, style, width);
}

// Shrinks the selection to its first cell, or to (0, 0) if there was none, without calling
// OnSelItem. The cell is then clamped: with row 4 selected in a grid that drops from five rows to
// four, it becomes row 3. An empty axis gives 0.
void CWEXAListModel::CutSelection() {
  if (sel_.empty())
    sel_.push_back({0, 0});
  else
    sel_.resize(1);
  // The remaining cell stays inside the grid.
  auto& c = sel_.front();
  c.row = std::clamp<LONG>(c.row, 0, std::max<LONG>(0, Count(kRows) - 1));
  c.col = std::clamp<LONG>(c.col, 0, std::max<LONG>(0, Count(kCols) - 1));
}

// The index must exist, since the erase does not check it.
void CWEXAListModel::Delete(int a, LONG index) {
  InvokeHook(a, false, index);
  // When records remain, both values are recomputed further down. This adjustment is what stays
  // after the last record goes: a page end of 1 becomes 0.
  if (Visible(a, index)) {
    if (index < first_[a])
      --first_[a];
    else if (index <= end_[a])
      --end_[a];
  }
  hdr_[a].erase(hdr_[a].begin() + index);
  CutSelection();
  if (Count(a) > 0) {
    first_[a] = 0;
    end_[a] = PageEnd(a, 0);
    UpdateBar(a);
  }
}

void CWEXAListModel::DeleteRow(LONG index) { Delete(kRows, index); }
void CWEXAListModel::DeleteCol(LONG index) { Delete(kCols, index); }

void CWEXAListModel::DeleteAll(int a) {
  // The hooks run in rising order before anything is removed, so each index still names its own
  // record.
  for (LONG i = 0; i < Count(a); ++i) InvokeHook(a, false, i);
  hdr_[a].clear();
  CutSelection();
  first_[a] = end_[a] = 0;
  UpdateBar(a);
}

void CWEXAListModel::DeleteAllRows() { DeleteAll(kRows); }
void CWEXAListModel::DeleteAllCols() { DeleteAll(kCols); }

// Replaces the whole style word along with the text, so flags such as visibility must be passed
// again. The row must exist.
void CWEXAListModel::SetRowText(LONG row, LPCWSTR text, LONG style, int redraw) {
  hdr_[kRows][row].text = text;
  hdr_[kRows][row].style = style;
  if (redraw) WndInvalidate();
}
void CWEXAListModel::SetColText(LONG col, LPCWSTR text, LONG style, int redraw) {
  hdr_[kCols][col].text = text;
  hdr_[kCols][col].style = style;
  if (redraw) WndInvalidate();
}
void CWEXAListModel::SetRowHeight(LONG row, LONG h) {
  hdr_[kRows][row].size = h;
  UpdateBar(kRows);
}
void CWEXAListModel::SetColWidth(LONG col, LONG w) {
  hdr_[kCols][col].size = w;
  SetLeft(first_[kCols]);
  UpdateBar(kCols);
}
void CWEXAListModel::ModifyRowStyle(LONG row, LONG remove, LONG add, int update) {
  auto& s = hdr_[kRows][row].style;
  // Bits are removed before others are added, so a bit named in both masks ends up set.
  s = (s & ~remove) | add;
  if (update) UpdateBar(kRows);
}
void CWEXAListModel::ModifyColStyle(LONG col, LONG remove, LONG add, int update) {
  auto& s = hdr_[kCols][col].style;
  s = (s & ~remove) | add;
  if (update) UpdateBar(kCols);
}
void CWEXAListModel::SetRowWidth(LONG w) {
  rowWidth_ = w;
  // The width of the row titles is taken from the space for columns, so it is the column bar that
  // changes. SetColHeight mirrors this for rows.
  UpdateBar(kCols);
}
LONG CWEXAListModel::GetRowWidth() const {
  // The stored width survives while the band is hidden. Layout code sees 0 and needs no special
  // case for missing titles.
  return (style_ & WEXA_LCS_ROWTITLES) && Count(kRows) > 0 ? rowWidth_ : 0;
}
void CWEXAListModel::SetColHeight(LONG h) {
  colHeight_ = h;
  UpdateBar(kRows);
}
LONG CWEXAListModel::GetColHeight() const {
  return (style_ & WEXA_LCS_COLTITLES) && Count(kCols) > 0 ? colHeight_ : 0;
}
void CWEXAListModel::SetMargins(LONG x, LONG y) {
  marginX_ = x;
  marginY_ = y;
  WndInvalidate();
}

// Client coordinate where record i begins, measured from the first shown record; hidden records
// add nothing. With a title of 23, rows of 20 and first row 2, Edge of row 4 is 23 + 40 = 63 and
// Edge of row 1 is 23 - 20 = 3. In pixel mode the offset, zero or negative, moves all of them: -7
// turns 63 into 56.
LONG CWEXAListModel::Edge(int a, LONG i) const {
  LONG pos = TitleExtent(a);
  if (style_ & (a == kRows ? WEXA_LCS_VPIXEL : WEXA_LCS_HPIXEL)) pos += offset_[a];
  if (i >= first_[a]) {
    for (LONG k = first_[a]; k < i && k < Count(a); ++k)
      if (Visible(a, k)) pos += hdr_[a][k].size;
  } else {
    for (LONG k = i; k < first_[a]; ++k)
      if (Visible(a, k)) pos -= hdr_[a][k].size;
  }
  return pos;
}

void CWEXAListModel::GetItemRect(LONG row, LONG col, WEXA_RECT& r) const {
  r = {};
  // Outside the page the rectangle stays all zero. The index equal to the page end still passes,
  // which is why the counts are checked as well.
  if (row < first_[kRows] || row > end_[kRows] || col < first_[kCols] || col > end_[kCols]) return;
  if (row >= Count(kRows) || col >= Count(kCols)) return;
  r.left = Edge(kCols, col);
  r.top = Edge(kRows, row);
  r.right = r.left + hdr_[kCols][col].size;
  r.bottom = r.top + hdr_[kRows][row].size;
}

// --- selection --------------------------------------------------------------

LONG CWEXAListModel::Extreme(bool col, bool last) const {
  if (sel_.empty()) return -1;
  LONG v = col ? sel_[0].col : sel_[0].row;
  for (const auto& c : sel_) {
    LONG x = col ? c.col : c.row;
    v = last ? std::max(v, x) : std::min(v, x);
  }
  return v;
}
LONG CWEXAListModel::GetSelFirstRow() const { return Extreme(false, false); }
LONG CWEXAListModel::GetSelLastRow() const { return Extreme(false, true); }
LONG CWEXAListModel::GetSelFirstCol() const { return Extreme(true, false); }
LONG CWEXAListModel::GetSelLastCol() const { return Extreme(true, true); }

// No range check: i must be a valid position in the selection.
void CWEXAListModel::GetSel(LONG i, LONG& row, LONG& col) const {
  row = sel_[i].row;
  col = sel_[i].col;
}

// Replaces, extends or toggles the selection. Order carries meaning: the last cell in sel_ is the
// anchor for the next extension. An extension onto that anchor returns before any hook or repaint.
void CWEXAListModel::Sel(LONG row, LONG col, LONG flags) {
  const tagWEXA_LCCI target{row, col};
  if ((flags & WEXA_SEL_EXTEND) && !sel_.empty() && sel_.back() == target) return;
  const bool multi = (style_ & WEXA_LCS_MULTISEL) != 0;
  // Without the multi-selection style, extend and toggle flags also end here and replace the cell.
  if (!multi || !(flags & (WEXA_SEL_EXTEND | WEXA_SEL_TOGGLE))) {
    // Working on a copy keeps the loop valid if a hook changes the selection. The old cells are
    // reported as cleared before the new one is stored.
    const auto old = sel_;
    for (const auto& c : old) OnSelItem(c.row, c.col, 0, flags);
    sel_.assign(1, target);
    OnSelItem(row, col, 1, flags);
  } else if (flags & WEXA_SEL_EXTEND) {
    const tagWEXA_LCCI anchor = sel_.empty() ? target : sel_.back();
    // The block is filled from the target towards the anchor, so the anchor goes in last and stays
    // the anchor. Anchor (2,1) and target (4,2) store (4,2), (4,1), (3,2), (3,1), (2,2), (2,1);
    // the next extension starts from (2,1) again.
    const LONG dr = anchor.row >= row ? 1 : -1, dc = anchor.col >= col ? 1 : -1;
    sel_.clear();
    for (LONG r = row;; r += dr) {
      for (LONG c = col;; c += dc) {
        sel_.push_back({r, c});
        if (c == anchor.col) break;
      }
      if (r == anchor.row) break;
    }
    const auto cells = sel_;
    for (const auto& c : cells) OnSelItem(c.row, c.col, 1, flags);
  } else {
    auto it = std::find(sel_.begin(), sel_.end(), target);
    if (it == sel_.end()) {
      sel_.push_back(target);
      // A toggled cell goes to the back and becomes the new anchor. Toggling the sole selected
      // cell off does nothing, so a toggle cannot empty the selection.
      OnSelItem(row, col, 1, flags);
    } else if (sel_.size() > 1) {
      sel_.erase(it);
      OnSelItem(row, col, 0, flags);
    }
  }
  WndInvalidate();
}

// --- pages and scrolling -----------------------------------------------------

LONG CWEXAListModel::TitleExtent(int a) const { return a == kRows ? GetColHeight() : GetRowWidth(); }
LONG CWEXAListModel::Available(int a) const { return ClientExtent(a) - TitleExtent(a); }

// One past the last record that shows at least partly when t is first. With 100 pixels free and
// rows of 30, a page from 0 ends at 4, the fourth row being cut. Hidden records are passed over
// without using space, and with no space at all the result is t.
LONG CWEXAListModel::PageEnd(int a, LONG t) const {
  if (!window_) return 0;
  const LONG n = Count(a);
  LONG h = Available(a), i = t;
  while (h > 0 && i < n) {
    if (Visible(a, i)) h -= hdr_[a][i].size;
    ++i;
  }
  return std::min(i, n);
}

// First record of the page before e, the counterpart of PageEnd. With 100 pixels and rows of 30, e
// = 10 gives 6, and a page from 6 ends at 10 again. k is 0 for any e inside the list.
LONG CWEXAListModel::PageStart(int a, LONG e) const {
  const LONG n = Count(a);
  if (!window_ || n == 0) return 0;
  LONG h = Available(a);
  LONG k = std::max<LONG>(0, e - n + 1), i = std::min(e, n - 1);
  while (h > 0 && i > 0) {
    if (Visible(a, i)) h -= hdr_[a][i].size;
    --i;
  }
  if (i == 0 && h > 0) {
    while (h > 0 && k > 0 && k < n) {
      if (Visible(a, k)) h -= hdr_[a][k].size;
      --k;
    }
  }
  return std::max<LONG>(0, i + k);
}

// Smallest first record with which the given last one still fits completely. With 100 pixels and
// rows of 30, last = 9 gives 7, since a fourth row would need 120. A record taller than the page
// yields itself; an empty list, passed as -1, yields 0.
LONG CWEXAListModel::FirstOfPageEndingAt(int a, LONG last) const {
  if (!window_ || last < 0) return 0;
  LONG h = Available(a), t = last;
  for (LONG i = last; i >= 0; --i) {
    const LONG s = Visible(a, i) ? hdr_[a][i].size : 0;
    if (h - s < 0) break;
    h -= s;
    t = i;
  }
  return t;
}

void CWEXAListModel::SetFirst(int a, LONG t) {
  // An index outside the list changes nothing, which also covers an empty list. There is no stop
  // at the last page here; ScrollTo adds that.
  if (t < 0 || t >= Count(a)) return;
  first_[a] = t;
  end_[a] = PageEnd(a, t);
  UpdateBar(a);
}

// Scrolling by the user stops at the last page.
void CWEXAListModel::ScrollTo(int a, LONG t) {
  SetFirst(a, std::clamp<LONG>(t, 0, FirstOfPageEndingAt(a, Count(a) - 1)));
}

void CWEXAListModel::CheckFirst(int a) {
  // Free space after the last row after a resize: re-anchor on the last page.
  const LONG last = FirstOfPageEndingAt(a, Count(a) - 1);
  // Ten rows of 30 with first row 7 suit 100 pixels; if the space grows to 160, the last page
  // starts at 5 and the list moves back to it. When everything fits, it starts at 0.
  if (first_[a] > last) SetFirst(a, last);
}

// The bar counts pixels of visible records, not indices. Ten rows of 30 give max 299, and first
// row 2 gives position 60. Without the scroll style a default info goes out. Every call with a
// window also repaints, but the page end is left for the caller to update.
void CWEXAListModel::UpdateBar(int a) {
  if (!window_) return;
  const LONG bit = a == kRows ? WEXA_LCS_VSCROLL : WEXA_LCS_HSCROLL;
  WexaScrollInfo info;
  if (style_ & bit) {
    LONG total = 0, above = 0;
    for (LONG i = 0; i < Count(a); ++i) {
      if (!Visible(a, i)) continue;
      total += hdr_[a][i].size;
      if (i < first_[a]) above += hdr_[a][i].size;
    }
    // The offset is zero or negative, so subtracting it adds the hidden part of the first record:
    // 60 - (-7) = 67.
    if (style_ & (a == kRows ? WEXA_LCS_VPIXEL : WEXA_LCS_HPIXEL)) above -= offset_[a];
    info = {0, total - 1, Available(a), above};
  }
  bar_[a] = info;
  WndScrollBar(a == kRows);
  WndInvalidate();
}

// Finds the record at a thumb position and leaves in pos the pixels into it. With rows of 30, 67
// returns 2 and leaves 7. A position past the last record falls back to the current first one.
LONG CWEXAListModel::Neighbour(int a, LONG& pos) const {
  for (LONG i = 0; i < Count(a); ++i) {
    if (!Visible(a, i)) continue;
    if (pos - hdr_[a][i].size < 0) return i;
    pos -= hdr_[a][i].size;
  }
  return first_[a];
}

void CWEXAListModel::Scroll(int a, UINT code, LONG thumbPos) {
  const LONG t = first_[a];
  const LONG last = FirstOfPageEndingAt(a, Count(a) - 1);
  switch (code) {
    case WEXA_SB_LINEUP:
      if (t > 0) ScrollTo(a, t - 1);
      break;
    case WEXA_SB_LINEDOWN:
      if (t < last) ScrollTo(a, t + 1);
      break;
    case WEXA_SB_PAGEUP:
      // With no room beside the titles PageStart returns t itself; the min still moves the list by
      // one.
      if (t > 0) ScrollTo(a, std::min(PageStart(a, t), t - 1));
      break;
    case WEXA_SB_PAGEDOWN:
      // The last shown record, which may be cut off, becomes the first: a page 0 to 4 moves to 3.
      // The max guarantees progress when a single record fills the page.
      ScrollTo(a, std::max(t + 1, end_[a] - 1));
      break;
    case WEXA_SB_THUMBTRACK:
    case WEXA_SB_THUMBPOSITION: {
      LONG pos = thumbPos;
      const LONG row = Neighbour(a, pos);
      const bool pixel = style_ & (a == kRows ? WEXA_LCS_VPIXEL : WEXA_LCS_HPIXEL);
      if (row > last) {
        // The offset is set before the scroll call, since that call sends the new position to the
        // bar.
        offset_[a] = 0;
        ScrollTo(a, last);
      } else {
        offset_[a] = pixel ? -pos : 0;
        SetFirst(a, row);
      }
      WndInvalidate();
      // Leaves before the common ending, which would clear the offset just stored.
      return;
    }
    case WEXA_SB_TOP:
      ScrollTo(a, 0);
      break;
    case WEXA_SB_BOTTOM:
      ScrollTo(a, last);
      break;
    default:
      return;
  }
  // Steps other than thumb moves line up with a whole record. The bar is updated again because
  // ScrollTo still used the old offset.
  offset_[a] = 0;
  UpdateBar(a);
}

void CWEXAListModel::VScroll(UINT code, LONG thumbPos) { Scroll(kRows, code, thumbPos); }
void CWEXAListModel::HScroll(UINT code, LONG thumbPos) { Scroll(kCols, code, thumbPos); }

// Brings the current cell into the page: a cell before it becomes the first record, and one after
// it is placed as the last that fits. A row cut off at the bottom counts as shown and does not
// scroll. An axis without a current cell is skipped.
void CWEXAListModel::ScrollShift() {
  offset_[kRows] = offset_[kCols] = 0;
  for (int a : {kCols, kRows}) {
    const LONG cur = a == kRows ? GetCurRow() : GetCurCol();
    if (cur < 0) continue;
    if (cur < first_[a])
      SetFirst(a, cur);
    else if (cur > end_[a] - 1)
      ScrollTo(a, FirstOfPageEndingAt(a, cur));
  }
}

// Called when the window appears and when it goes. On appearing, both axes start again from record
// 0.
void CWEXAListModel::SetWindow(bool exists, LONG cx, LONG cy) {
  window_ = exists;
  cx_ = cx;
  cy_ = cy;
  if (!exists) return;
  for (int a : {kCols, kRows}) {
    if (Count(a) > 0) {
      first_[a] = 0;
      end_[a] = PageEnd(a, 0);
    }
    UpdateBar(a);
  }
}

// The new size is stored first because the page computations read it. The last two calls then pull
// the list back if growth left free space behind the last record.
void CWEXAListModel::Resized(LONG cx, LONG cy) {
  cx_ = cx;
  cy_ = cy;
  SetTop(first_[kRows]);
  SetLeft(first_[kCols]);
  UpdateBar(kRows);
  UpdateBar(kCols);
  CheckTop();
  CheckLeft();
}

// --- keyboard -----------------------------------------------------------------

void CWEXAListModel::KeyDown(UINT key) {
  const LONG nr = Count(kRows), nc = Count(kCols);
  // A missing current cell, -1, is treated as 0 so that the arrow keys have a starting point.
  const LONG cr = std::max<LONG>(0, GetCurRow()), cc = std::max<LONG>(0, GetCurCol());
  const bool shift = modifier_ & 1, ctrl = modifier_ & 2;
  // With page keys Ctrl means the far end of the grid, so it must not reach Sel as a toggle as
  // well.
  const LONG pageFlags = modifier_ & ~WEXA_SEL_TOGGLE;
  bool nav = false;
  auto go = [&](LONG r, LONG c, LONG flags) { Sel(r, c, flags); };
  const bool cells = nr > 0 && nc > 0;
  switch (key) {
    case WEXA_VK_SHIFT: case WEXA_VK_LSHIFT: case WEXA_VK_RSHIFT:
      // The held keys are tracked as bits and handed to Sel as its flags, so these bit values have
      // to match the selection flags.
      modifier_ |= 1;
      break;
    case WEXA_VK_CONTROL: case WEXA_VK_LCONTROL: case WEXA_VK_RCONTROL:
      modifier_ |= 2;
      break;
    case WEXA_VK_LEFT:
      if (!cells) break;
      nav = true;
      // With Shift the block grows from its own border and stops at the grid edge. Without it the
      // cell wraps within its row: from column 0 to the last one.
      if (shift) {
        if (GetSelFirstCol() > 0) go(GetSelFirstRow(), GetSelFirstCol() - 1, modifier_);
      } else {
        go(cr, cc > 0 ? cc - 1 : nc - 1, modifier_);
      }
      break;
    case WEXA_VK_RIGHT:
      if (!cells) break;
      nav = true;
      if (shift) {
        if (GetSelLastCol() < nc - 1) go(GetSelFirstRow(), GetSelLastCol() + 1, modifier_);
      } else {
        go(cr, cc < nc - 1 ? cc + 1 : 0, modifier_);
      }
      break;
    case WEXA_VK_UP:
      if (!cells) break;
      nav = true;
      if (shift) {
        if (GetSelFirstRow() > 0) go(GetSelFirstRow() - 1, GetSelFirstCol(), modifier_);
      } else {
        go(cr > 0 ? cr - 1 : nr - 1, cc, modifier_);
      }
      break;
    case WEXA_VK_DOWN:
      if (!cells) break;
      nav = true;
      if (shift) {
        if (GetSelLastRow() < nr - 1) go(GetSelLastRow() + 1, GetSelFirstCol(), modifier_);
      } else {
        go(cr < nr - 1 ? cr + 1 : 0, cc, modifier_);
      }
      break;
    case WEXA_VK_PRIOR:
    case WEXA_VK_HOME: {
      if (!cells) break;
      nav = true;
      const int a = key == WEXA_VK_PRIOR ? kRows : kCols;
      const LONG cur = a == kRows ? cr : cc;
      LONG to = 0;
      // The first press goes to the first shown record, the next one a page back: with first row
      // 10, row 12 moves to 10 and then to 6 if four rows fill a page. Ctrl goes straight to 0.
      if (!ctrl) to = cur == first_[a] ? PageStart(a, first_[a]) : first_[a];
      a == kRows ? go(to, cc, pageFlags) : go(cr, to, pageFlags);
      break;
    }
    case WEXA_VK_NEXT:
    case WEXA_VK_END: {
      if (!cells) break;
      nav = true;
      const int a = key == WEXA_VK_NEXT ? kRows : kCols;
      const LONG n = Count(a), cur = a == kRows ? cr : cc;
      LONG to = n - 1;
      if (!ctrl) {
        to = std::clamp<LONG>(end_[a] - 1, 0, n - 1);
        if (cur == to) {
          // The target is computed before scrolling, because ScrollTo changes the page end. With
          // four rows to a page the first press goes to row 3; the second takes PageEnd of 4,
          // which is 8, so row 7 is chosen and row 4 becomes first.
          to = std::clamp<LONG>(PageEnd(a, end_[a]) - 1, 0, n - 1);
          ScrollTo(a, end_[a]);
        }
      }
      a == kRows ? go(to, cc, pageFlags) : go(cr, to, pageFlags);
      break;
    }
    case WEXA_VK_RETURN:
      if (popup_) WndEndPopup(1);
      break;
    case WEXA_VK_ESCAPE:
      if (popup_) WndEndPopup(2);
      break;
    default:
      break;
  }
  if (nav) {
    // Runs after Sel, since it reads the new current cell.
    ScrollShift();
    WndInvalidate();
  }
  // Called for every key, modifiers included, after the selection has moved.
  OnKeyItem(GetCurRow(), GetCurCol(), LONG(key));
}

void CWEXAListModel::KeyUp(UINT key) {
  switch (key) {
    case WEXA_VK_SHIFT: case WEXA_VK_LSHIFT: case WEXA_VK_RSHIFT:
      // Releasing either Shift key clears the bit, even if the other one is still held. Ctrl works
      // the same way.
      modifier_ &= ~1;
      break;
    case WEXA_VK_CONTROL: case WEXA_VK_LCONTROL: case WEXA_VK_RCONTROL:
      modifier_ &= ~2;
      break;
    default:
      break;
  }
}

// --- mouse --------------------------------------------------------------------

bool CWEXAListModel::ZoneAt(WEXA_POINT pt, int& axis, LONG& index) const {
  for (int a : {kRows, kCols}) {
    const LONG sizeBit = a == kRows ? WEXA_LCS_ROWSIZE : WEXA_LCS_COLSIZE;
    const LONG allBit = a == kRows ? WEXA_LCS_ROWSIZEALL : WEXA_LCS_COLSIZEALL;
    if (!(style_ & sizeBit)) continue;
    const int o = Other(a);
    const LONG pos = Coord(a, pt);
    const bool inTitleBand = Coord(o, pt) < TitleExtent(o);
    const LONG title = TitleExtent(a);
    // The border of the title band itself can be dragged just inside the other band, that is, in
    // the corner.
    if (title > 0 && inTitleBand && std::abs(pos - title) <= kZone) {
      axis = a;
      index = WEXA_LIST_TITLE;
      return true;
    }
    // Separators react in the title band; the "all" style makes them react across the cells too.
    if (!inTitleBand && !(style_ & allBit)) continue;
    for (LONG i = first_[a]; i < end_[a] && i < Count(a); ++i) {
      if (!Visible(a, i) || !(hdr_[a][i].style & WEXA_LHS_SIZABLE)) continue;
      const LONG edge = Edge(a, i) + hdr_[a][i].size;
      if (std::abs(pos - edge) <= kZone) {
        axis = a;
        index = i;
        return true;
      }
    }
  }
  return false;
}

int CWEXAListModel::SeparatorAt(WEXA_POINT pt) const {
  int a;
  LONG i;
  if (!ZoneAt(pt, a, i)) return 0;
  return a == kRows ? 1 : 2;
}

// Titles and the blank area after the last record give false, and row and col are then untouched.
// Each record covers its start but not its end, so neighbours do not both match.
bool CWEXAListModel::CellAt(WEXA_POINT pt, LONG& row, LONG& col) const {
  LONG found[2] = {-1, -1};
  for (int a : {kRows, kCols}) {
    const LONG pos = Coord(a, pt);
    if (pos < TitleExtent(a)) return false;
    for (LONG i = first_[a]; i < end_[a] && i < Count(a); ++i) {
      if (!Visible(a, i)) continue;
      const LONG e = Edge(a, i);
      if (pos >= e && pos < e + hdr_[a][i].size) {
        found[a] = i;
        break;
      }
    }
    if (found[a] < 0) return false;
  }
  row = found[kRows];
  col = found[kCols];
  return true;
}

void CWEXAListModel::ButtonDown(WEXA_POINT pt, bool ctrl, bool shift) {
  int a;
  LONG idx;
  // Separators come before cells, so a press close to an edge starts a resize and leaves the
  // selection alone.
  if (ZoneAt(pt, a, idx)) {
    resizeAxis_ = a;
    resizeIndex_ = idx;
    // The start of the record, so that pointer minus origin is directly its new size. For a title
    // band the pointer coordinate is already the size.
    dragOrigin_ = idx == WEXA_LIST_TITLE ? 0 : Edge(a, idx);
    WndCapture(true);
    return;
  }
  LONG r, c;
  if (!CellAt(pt, r, c)) return;
  const LONG flags = (ctrl ? WEXA_SEL_TOGGLE : 0) | (shift ? WEXA_SEL_EXTEND : 0);
  // The selection changes before the click hook runs, so the hook sees the new state.
  Sel(r, c, flags);
  WEXA_RECT cell;
  GetItemRect(r, c, cell);
  OnClickItem(r, c, flags, pt, cell);
}

void CWEXAListModel::DragTo(WEXA_POINT pt) {
  const int a = resizeAxis_;
  const LONG v = Coord(a, pt) - dragOrigin_;
  // Below the minimum the last accepted size stays.
  if (v < kMinSize) return;
  if (resizeIndex_ == WEXA_LIST_TITLE) {
    (a == kRows ? colHeight_ : rowWidth_) = v;
  } else {
    auto& h = hdr_[a];
    const LONG keepBit = a == kRows ? WEXA_LCS_ROWKEEPSUM : WEXA_LCS_COLKEEPSUM;
    if ((style_ & keepBit) && resizeIndex_ + 1 < Count(a)) {
      // Moves the border between two records with their sum fixed. Sizes 40 and 60 dragged to 70
      // become 70 and 30; dragged to 98 they become 95 and 5, because the neighbour keeps
      // kMinSize. The last record has no neighbour and changes alone.
      const LONG sum = h[resizeIndex_].size + h[resizeIndex_ + 1].size;
      h[resizeIndex_ + 1].size = std::max(kMinSize, sum - v);
      h[resizeIndex_].size = sum - h[resizeIndex_ + 1].size;
    } else {
      h[resizeIndex_].size = v;
    }
  }
  for (int b : {kRows, kCols}) {
    // Smaller records let more of them onto the page, so its end is found again before the bar is
    // updated.
    end_[b] = PageEnd(b, first_[b]);
    UpdateBar(b);
  }
}

void CWEXAListModel::MouseMove(WEXA_POINT pt, bool leftHeld) {
  // During a resize no movement selects cells or starts the timer.
  if (resizeAxis_ >= 0) {
    if (leftHeld) DragTo(pt);
    return;
  }
  // Each movement with the button held restarts the interval, so ticks arrive once the pointer
  // rests. Outside the cells the selection waits for those ticks.
  WndAutoScrollTimer(false);
  if (!leftHeld) return;
  WndAutoScrollTimer(true);
  LONG r, c;
  if (CellAt(pt, r, c)) Sel(r, c, WEXA_SEL_EXTEND);
}

void CWEXAListModel::ButtonUp(WEXA_POINT pt) {
  WndAutoScrollTimer(false);
  if (resizeAxis_ >= 0) {
    resizeAxis_ = -1;
    resizeIndex_ = -1;
    dragOrigin_ = 0;
    // A pop-up keeps the capture, since it still has to notice clicks outside its frame.
    if (!popup_) WndCapture(false);
  }
  if (popup_) {
    // While this flag is set, one release is swallowed, so letting go of the press that opened the
    // list does not close it.
    if (popupOpening_) {
      popupOpening_ = 0;
      return;
    }
    const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < cx_ && pt.y < cy_;
    WndEndPopup(inside ? 1 : 2);
  }
}

void CWEXAListModel::DoubleClick(WEXA_POINT pt, bool ctrl, bool shift) {
  int a;
  LONG idx, r, c;
  if (ZoneAt(pt, a, idx) || !CellAt(pt, r, c)) return;
  // The selection is not touched here; the first press of the double click has already set it.
  const LONG flags = (ctrl ? WEXA_SEL_TOGGLE : 0) | (shift ? WEXA_SEL_EXTEND : 0);
  WEXA_RECT cell;
  GetItemRect(r, c, cell);
  OnDblClickItem(r, c, flags, pt, cell);
}

// Scrolls one record per axis when the pointer is outside the client area and extends the
// selection to the record that came into view. At either end of the list shown stays -1 and the
// selection is left alone. A pointer past a corner moves both axes in one tick.
void CWEXAListModel::AutoScrollTick(WEXA_POINT pt) {
  for (int a : {kCols, kRows}) {
    const LONG pos = Coord(a, pt);
    const LONG n = Count(a);
    LONG shown = -1;
    if (pos < 0 && first_[a] > 0) {
      ScrollTo(a, first_[a] - 1);
      shown = first_[a];
    } else if (pos >= ClientExtent(a) && first_[a] < FirstOfPageEndingAt(a, n - 1)) {
      ScrollTo(a, first_[a] + 1);
      shown = std::min(end_[a], n) - 1;
    }
    if (shown < 0) continue;
    if (a == kCols)
      Sel(std::max<LONG>(0, GetCurRow()), shown, WEXA_SEL_EXTEND);
    else
      Sel(shown, std::max<LONG>(0, GetCurCol()), WEXA_SEL_EXTEND);
  }
}

void CWEXAListModel::CaptureLost() {
  // The matching key release may go to another window, so held modifiers are forgotten. A pop-up
  // is cancelled because it can no longer see clicks outside itself.
  modifier_ = 0;
  resizeAxis_ = -1;
  resizeIndex_ = -1;
  dragOrigin_ = 0;
  if (popup_) WndEndPopup(2);
}
