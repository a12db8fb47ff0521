// Tab strips: layout along a side, hit tests, scroll items, selection with veto.
#include "wexa/advtab.h"

#include <algorithm>

namespace {
// Lays out tab items along one side of a rectangle, tracks the hot, pressed and selected ones, and
// switches pages as the selection moves. A strip keeps its scroll items at indexes below base_ and
// its content items from base_ on; firstShown_ up to but not including endShown_ is the range that
// fits. RecalcLayout sets the rectangles that hit tests and centring rely on, so it has to run
// first. DoItem asks for consent, moves the selection and reports it. CWEXAMultiTabCore owns
// several strips, stacks them against the client edges and shows the selected page in what
// remains.
constexpr LONG kImageGap = 3;  // pixels between an image and its caption
}  // namespace

CWEXAAdvancedTab::CWEXAAdvancedTab(UINT id, ULONG tabStyle, IWEXATabOwner* parent)
    : style_(tabStyle),
      id_(id),
      parent_(parent),
      colors_{RGB(209, 217, 185), RGB(255, 226, 191), RGB(128, 192, 255), RGB(242, 242, 242),
              RGB(168, 182, 128), RGB(255, 242, 204)} {}

CWEXAAdvancedTab::~CWEXAAdvancedTab() = default;

CWEXAAdvancedTabItem* CWEXAAdvancedTab::AddItem(UINT id, UINT image, LPCWSTR text, wxWindow* wnd) {
  // The strip owns the item. Since the vector holds pointers, the returned address stays valid
  // while other items come and go, until this item is deleted.
  items_.push_back(std::make_unique<CWEXAAdvancedTabItem>(id, image, text, wnd));
  if (parent_) parent_->OnItemAdded(items_.back().get());
  return items_.back().get();
}

void CWEXAAdvancedTab::DelItem(ULONG index) {
  if (index >= items_.size()) return;
  CWEXAAdvancedTabItem* item = items_[index].get();
  // The raw pointers are dropped before the erase below destroys the item they refer to.
  if (hot_ == item) hot_ = nullptr;
  if (pressed_ == item) pressed_ = nullptr;
  if (pressedScroll_ == item) pressedScroll_ = nullptr;
  // Deleting the selected item leaves no selection and doesn't call OnItemDeactivate. Deleting an
  // earlier one shifts the index: with 4 selected, removing item 2 makes it 3.
  if (selected_ == LONG(index))
    selected_ = -1;
  else if (selected_ > LONG(index))
    --selected_;
  // An index below base_ is a scroll item, so the content items now start one place earlier.
  if (index < base_) --base_;
  items_.erase(items_.begin() + index);
}

void CWEXAAdvancedTab::DelAllItems() {
  items_.clear();
  hot_ = pressed_ = pressedScroll_ = nullptr;
  selected_ = -1;
  base_ = firstShown_ = endShown_ = 0;
  // The image lists go along with the items, so SetImageList has to be called again before images
  // can be drawn.
  for (auto& l : images_) l.reset();
}

CWEXAAdvancedTabItem* CWEXAAdvancedTab::GetItem(ULONG index) const {
  return index < items_.size() ? items_[index].get() : nullptr;
}

LONG CWEXAAdvancedTab::IndexOf(const CWEXAAdvancedTabItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return LONG(i);
  return -1;
}

BOOL CWEXAAdvancedTab::AddItemBase(UINT id) {
  if (id < WEXA_TAB_PAGEFWD) return 0;
  // Scroll items stay in front of the content items.
  items_.insert(items_.begin() + base_, std::make_unique<CWEXAAdvancedTabItem>(id, UINT(-1), u"", nullptr));
  // Compared with base_ before it grows: the new item pushes the content items up by one, so a
  // selection of 2 becomes 3. A selection of -1 stays as it is.
  if (selected_ >= LONG(base_)) ++selected_;
  ++base_;
  return 1;
}

// An id of 0 or one not found falls back to the first enabled content item. A match that is
// disabled passes the selection on to the next enabled item.
BOOL CWEXAAdvancedTab::SelectItem(UINT id) {
  if (id != 0) {
    for (ULONG i = base_; i < items_.size(); ++i)
      if (items_[i]->GetID() == id) return DoItem(i, +1);
  }
  for (ULONG i = base_; i < items_.size(); ++i)
    if (!(items_[i]->GetState() & WEXA_TIS_DISABLED)) return DoItem(i, +1);
  // With no enabled content item, the out-of-range index makes DoItem clear the selection.
  return DoItem(ULONG(-1), +1);
}

void CWEXAAdvancedTab::SetImageList(ImageKind kind, std::unique_ptr<IWEXATabImages> list) {
  images_[kind] = std::move(list);
}

IWEXATabImages* CWEXAAdvancedTab::GetImageList(const CWEXAAdvancedTabItem* item) const {
  IWEXATabImages* chosen = nullptr;
  if (item && (item->GetState() & WEXA_TIS_HOT))
    chosen = images_[kHot].get();
  else if (item && (item->GetState() & WEXA_TIS_DISABLED))
    chosen = images_[kDisabled].get();
  // A missing hot or disabled list falls back to the normal one. That may be null too, so callers
  // have to test the result.
  return chosen ? chosen : images_[kNormal].get();
}

COLORREF CWEXAAdvancedTab::ItemColor(const CWEXAAdvancedTabItem& item) const {
  const LONG s = item.GetState();
  // The order of the tests is the precedence: a selected tab keeps its selection colour under the
  // pointer, and a disabled one never shows another state.
  if (s & WEXA_TIS_DISABLED) return GetDisableColor();
  if (s & WEXA_TIS_ACTIVE) return GetSelectColor();
  if (s & WEXA_TIS_HOT) return GetHilightColor();
  if (s & WEXA_TIS_FILL) return GetFillColor();
  return GetNormalColor();
}

bool CWEXAAdvancedTab::ShowsCaption(const CWEXAAdvancedTabItem& item) const {
  if (!(style_ & WEXA_TS_CAPTIONS)) return false;
  return !(style_ & WEXA_TS_SELECTEDLABEL) || (item.GetState() & WEXA_TIS_LABELLED);
}

void CWEXAAdvancedTab::LabelOnly(const CWEXAAdvancedTabItem* labelled) {
  // The bit is taken from each item and put back on the labelled one alone. Passing null leaves no
  // item labelled.
  for (auto& it : items_) it->ModifyState(WEXA_TIS_LABELLED, it.get() == labelled ? WEXA_TIS_LABELLED : 0);
}

LONG CWEXAAdvancedTab::Length(ULONG i) const {
  // Reads the stored rectangle, so an item must have been placed before its length can be asked
  // for.
  const WEXA_RECT& r = items_[i]->GetItemRect();
  return IsHorizontal() ? r.Width() : r.Height();
}

void CWEXAAdvancedTab::RecalcLayout(const IWEXATextMeasure& measure, const WEXA_RECT& free) {
  const bool horz = IsHorizontal();
  const bool images = style_ & WEXA_TS_IMAGES;
  const ULONG n = ULONG(items_.size());
  // 1. Measure the content items.
  std::vector<WEXA_SIZE> sizes(n);
  LONG thickness = 0;
  for (ULONG i = base_; i < n; ++i) {
    CWEXAAdvancedTabItem& item = *items_[i];
    // Content items all start out as laid out; step 5 takes the mark from those that aren't shown.
    item.ModifyState(0, WEXA_TIS_LAIDOUT);
    WEXA_SIZE img;
    if (images) {
      if (const IWEXATabImages* list = GetImageList(&item)) img = list->ImageSize();
    }
    WEXA_SIZE txt;
    const bool captions = ShowsCaption(item);
    if (captions) {
      txt = measure.TextExtent(item.GetText());
      // Text turned by a quarter swaps its extents: 60 by 14 takes up 14 by 60.
      if (style_ & (WEXA_TS_ROT90 | WEXA_TS_ROT270)) std::swap(txt.cx, txt.cy);
    }
    WEXA_SIZE content;
    // A 16 by 16 image beside a 40 by 12 caption needs 16 + 40 + 3 = 59 by 16. Stacked, the same
    // pair needs 40 by 31.
    if (captions && images) {
      if (style_ & (WEXA_TS_IMAGEABOVE | WEXA_TS_IMAGEBELOW))
        content = {std::max(img.cx, txt.cx), img.cy + txt.cy + kImageGap};
      else
        content = {img.cx + txt.cx + kImageGap, std::max(img.cy, txt.cy)};
    } else if (captions) {
      content = txt;
    } else if (images) {
      content = img;
    }
    sizes[i] = {content.cx + itemBorders_.left + itemBorders_.right,
                content.cy + itemBorders_.top + itemBorders_.bottom};
    thickness = std::max(thickness, horz ? sizes[i].cy : sizes[i].cx);
  }
  // 2. The strip takes its side of the free area.
  tabRect_ = free;
  const LONG across = horz ? borders_.top + borders_.bottom : borders_.left + borders_.right;
  // Only the edge facing the free area moves. LayoutStrips then reads that edge to shrink the area
  // for the next strip.
  switch (style_ & WEXA_TS_SIDEMASK) {
    case WEXA_TS_TOP: tabRect_.bottom = tabRect_.top + across + thickness; break;
    case WEXA_TS_BOTTOM: tabRect_.top = tabRect_.bottom - across - thickness; break;
    case WEXA_TS_RIGHT: tabRect_.left = tabRect_.right - across - thickness; break;
    default: tabRect_.right = tabRect_.left + across + thickness; break;
  }
  // Places an item of `len` at `pos` along the strip, full thickness across.
  auto place = [&](CWEXAAdvancedTabItem& item, LONG pos, LONG len) {
    WEXA_RECT r;
    if (horz)
      r = {pos, tabRect_.top + borders_.top, pos + len, tabRect_.top + borders_.top + thickness};
    else
      r = {tabRect_.left + borders_.left, pos, tabRect_.left + borders_.left + thickness, pos + len};
    item.SetItemRect(r);
  };
  // 3. Scroll items first, squares of the thickness.
  const LONG start = horz ? tabRect_.left + borders_.left : tabRect_.top + borders_.top;
  const LONG length = horz ? tabRect_.Width() - borders_.left - borders_.right
                           : tabRect_.Height() - borders_.top - borders_.bottom;
  LONG pos = start;
  for (ULONG i = 0; i < base_ && i < n; ++i) {
    place(*items_[i], pos, thickness);
    pos += thickness + space_;
  }
  // What the scroll items leave over: a length of 300 with two scroll items of 20 and a space of 2
  // leaves 256. It is kept in a member because Selection2Center needs it later.
  usable_ = length - (pos - start);
  // Content items get their measured length along the strip.
  for (ULONG i = base_; i < n; ++i) place(*items_[i], 0, horz ? sizes[i].cx : sizes[i].cy);
  // 4. Which items are shown.
  firstShown_ = std::clamp<ULONG>(firstShown_, base_, std::max(base_, n));
  LONG rest = usable_;
  ULONG end = firstShown_;
  while (end < n) {
    // Each item is charged its length plus one space, the last one included. With 100 usable,
    // length 30 and space 2, three items fit and 4 pixels remain.
    rest -= Length(end) + space_;
    if (rest < 0) break;
    ++end;
  }
  if (end == n) {
    // When the last item fits and room is left, as after widening the strip or deleting items,
    // earlier items are pulled back in. With 70 left and 32 per item, two more appear.
    while (firstShown_ > base_ && rest - (Length(firstShown_ - 1) + space_) >= 0) {
      rest -= Length(firstShown_ - 1) + space_;
      --firstShown_;
    }
  }
  endShown_ = end;
  // 5. Content items from first shown on follow the scroll items.
  for (ULONG i = base_; i < n; ++i) {
    CWEXAAdvancedTabItem& item = *items_[i];
    const LONG len = Length(i);
    if (i >= firstShown_) {
      place(item, pos, len);
      pos += len + space_;
    }
    // The item at endShown_ itself stays laid out, so the tab cut off at the edge can still be
    // clicked. Items before firstShown_ keep rectangles from the measuring pass, and clearing the
    // mark stops HitTest from finding them there.
    if (i < firstShown_ || i > endShown_) item.ModifyState(WEXA_TIS_LAIDOUT, 0);
  }
  // 6. Scroll items are enabled while there is somewhere to go.
  const bool atStart = firstShown_ == base_;
  // Once the last item is the first shown, no forward step is left, even if that item is too long
  // to fit.
  const bool atEnd = endShown_ >= n || firstShown_ + 1 >= n;
  for (ULONG i = 0; i < base_ && i < n; ++i) {
    CWEXAAdvancedTabItem& item = *items_[i];
    const bool back = item.GetID() == WEXA_TAB_PAGEBACK || item.GetID() == WEXA_TAB_STEPBACK;
    item.ModifyState(WEXA_TIS_DISABLED, (back ? atStart : atEnd) ? WEXA_TIS_DISABLED : 0);
  }
}

CWEXAAdvancedTabItem* CWEXAAdvancedTab::HitTest(const WEXA_POINT& pt) const {
  // The cut-off tab's rectangle may reach past the strip, so a point outside the strip is ruled
  // out first.
  if (!wexaPtInRect(tabRect_, pt)) return nullptr;
  for (const auto& item : items_)
    if ((item->GetState() & WEXA_TIS_LAIDOUT) && wexaPtInRect(item->GetItemRect(), pt)) return item.get();
  return nullptr;
}

int CWEXAAdvancedTab::DoScroll(CWEXAAdvancedTabItem* item) {
  if (!item || !item->IsScrollItem() || (item->GetState() & WEXA_TIS_DISABLED)) return 0;
  const ULONG n = ULONG(items_.size());
  switch (item->GetID()) {
    case WEXA_TAB_PAGEBACK:
      // The comparison comes before the subtraction because the unsigned index would wrap below
      // zero. With base_ = 2, a page back from 7 goes to 2, and from 15 to 5.
      firstShown_ = firstShown_ >= base_ + 10 ? firstShown_ - 10 : base_;
      break;
    case WEXA_TAB_STEPBACK:
      if (firstShown_ > base_) --firstShown_;
      break;
    case WEXA_TAB_STEPFWD:
      if (firstShown_ + 1 < n) ++firstShown_;
      break;
    case WEXA_TAB_PAGEFWD: {
      const ULONG beyond = n > endShown_ ? n - endShown_ : 0;
      // Moves by at most 10 and by no more than the number of items beyond the shown range. With
      // 30 items, 15 first shown and endShown_ = 25, the new first item is 20.
      firstShown_ = std::min(firstShown_ + std::min<ULONG>(10, beyond), n > 0 ? n - 1 : 0);
      break;
    }
  }
  // Only firstShown_ has moved. endShown_, the rectangles and the scroll items' disabled state are
  // out of date until the next RecalcLayout.
  return 2;
}

int CWEXAAdvancedTab::DoItem(ULONG index, int direction) {
  if (selected_ >= 0) {
    CWEXAAdvancedTabItem* old = items_[selected_].get();
    // A refusal returns before anything has changed, so the old item stays selected and active.
    if (!OnItemDeactivate(old)) return 0;
    old->ModifyState(WEXA_TIS_ACTIVE, 0);
  }
  // Only content items are selectable; wrapping stays among them.
  const ULONG n = ULONG(items_.size());
  LONG chosen = -1;
  // An index outside the content items, such as ULONG(-1), leaves chosen at -1 and so clears the
  // selection.
  if (index >= base_ && index < n) {
    const ULONG count = n - base_;
    ULONG i = index;
    // Direction 0 accepts the given item or nothing; other values search up or down. With base_ =
    // 2 and six items, going up from a disabled item 5 continues at 2. The bound ends the search
    // when all content items are disabled.
    for (ULONG step = 0; step <= count; ++step) {
      if (!(items_[i]->GetState() & WEXA_TIS_DISABLED)) {
        chosen = LONG(i);
        break;
      }
      if (direction == 0) break;
      if (direction > 0)
        i = i + 1 < n ? i + 1 : base_;
      else
        i = i > base_ ? i - 1 : n - 1;
    }
  }
  selected_ = chosen;
  // The label follows the selection before the owner hears of it, so that
  // its layout after the activation sees the new label.
  if (style_ & WEXA_TS_SELECTEDLABEL) LabelOnly(chosen >= 0 ? items_[chosen].get() : nullptr);
  if (chosen >= 0) {
    items_[chosen]->ModifyState(0, WEXA_TIS_ACTIVE);
    OnItemActivate(items_[chosen].get());
  }
  // Called even when the selection has just been cleared, unlike OnItemActivate.
  OnItemChanged();
  return Selection2Center();
}

// Builds the shown range outward from the selected item, taking items after and before it in turn.
// With 100 usable and 32 per item, selecting 5 takes 5, 4 and 6, giving the range 4 to 7 with the
// end excluded. It uses usable_ and the lengths from the last RecalcLayout.
int CWEXAAdvancedTab::Selection2Center() {
  const ULONG n = ULONG(items_.size());
  const ULONG center = selected_ >= 0 ? ULONG(selected_) : base_;
  ULONG first = center, end = center;
  LONG rest = usable_;
  bool after = true;
  while (true) {
    const bool canAfter = end < n, canBefore = first > base_;
    if (!canAfter && !canBefore) break;
    // When one side has run out, the other takes each turn. The first item that doesn't fit ends
    // the search, even if a shorter one waits on the other side.
    if ((after && canAfter) || !canBefore) {
      const LONG need = Length(end) + space_;
      if (rest - need < 0) break;
      rest -= need;
      ++end;
    } else {
      const LONG need = Length(first - 1) + space_;
      if (rest - need < 0) break;
      rest -= need;
      --first;
    }
    after = !after;
  }
  // Without a selection the shown range stays untouched. Otherwise 2 reports a changed range and 1
  // an unchanged one.
  if (selected_ < 0) return 0;
  const bool changed = first != firstShown_ || end != endShown_;
  firstShown_ = first;
  endShown_ = end;
  return changed ? 2 : 1;
}

int CWEXAAdvancedTab::MouseMove(UINT, const WEXA_POINT& pt) {
  CWEXAAdvancedTabItem* hit = HitTest(pt);
  // A disabled item counts as no hit, so moving onto one also takes the hot state from the
  // previous item.
  if (hit && (hit->GetState() & WEXA_TIS_DISABLED)) hit = nullptr;
  if (hit == hot_) return 0;
  if (hot_) hot_->ModifyState(WEXA_TIS_HOT, 0);
  hot_ = hit;
  if (hot_) hot_->ModifyState(0, WEXA_TIS_HOT);
  return 1;
}

int CWEXAAdvancedTab::MouseDown(UINT, const WEXA_POINT&) {
  // The point is ignored: the press goes to the item that the last MouseMove made hot.
  if (!hot_ || (hot_->GetState() & WEXA_TIS_DISABLED)) return 0;
  if (hot_->IsScrollItem()) {
    DoScroll(hot_);
    // A scroll item acts at once on the press and is remembered so that Scroll can repeat it. A
    // content item waits for the release.
    pressedScroll_ = hot_;
  } else {
    pressed_ = hot_;
  }
  return 1;
}

int CWEXAAdvancedTab::MouseUp(UINT, const WEXA_POINT&) {
  CWEXAAdvancedTabItem* pressed = pressed_;
  pressed_ = pressedScroll_ = nullptr;
  // The selection changes only if the button is released over the item it was pressed on. A scroll
  // item never gets this far, since its press leaves pressed_ null.
  if (!hot_ || hot_ != pressed) return 0;
  DoItem(ULONG(IndexOf(pressed)), 0);
  return 1;
}

int CWEXAAdvancedTab::Scroll() {
  // Repeating pauses while the pointer is off the item and stops once a layout has disabled it at
  // the end of the range.
  if (!pressedScroll_ || pressedScroll_ != hot_ || (hot_->GetState() & WEXA_TIS_DISABLED)) return 0;
  return DoScroll(pressedScroll_);
}

// --- the strips of a multi-tab window ---------------------------------------

CWEXAAdvancedTab* CWEXAMultiTabCore::AddTab(UINT id, ULONG tabStyle) {
  strips_.push_back(std::make_unique<CWEXAAdvancedTab>(id, tabStyle, this));
  return strips_.back().get();
}

void CWEXAMultiTabCore::DelTab(ULONG index) {
  // Selections are cleared in all strips first, so pages are hidden while their items still exist.
  // This happens even when index matches no strip.
  SelectItems(ULONG(-1));
  if (index < strips_.size()) strips_.erase(strips_.begin() + index);
}

void CWEXAMultiTabCore::DelAllTabs() {
  SelectItems(ULONG(-1));
  strips_.clear();
  active_ = nullptr;
}

CWEXAAdvancedTab* CWEXAMultiTabCore::GetTab(ULONG index) const {
  return index < strips_.size() ? strips_[index].get() : nullptr;
}

void CWEXAMultiTabCore::SelectItems(ULONG index) {
  // The index counts scroll items too. In a strip where it names a scroll item, a disabled item or
  // none at all, the selection is cleared.
  for (auto& s : strips_) s->DoItem(index, 0);
}

void CWEXAMultiTabCore::LayoutStrips(const IWEXATextMeasure& measure, const WEXA_RECT& client) {
  free_ = client;
  // The strips' order decides who gets the full edge: in a 400 by 300 client, a top strip 24 high
  // leaves a later left strip only the 276 pixels below it.
  for (auto& s : strips_) {
    if (!(s->GetTabStyle() & WEXA_TS_SHOWN)) continue;
    s->RecalcLayout(measure, free_);
    const WEXA_RECT& r = s->GetTabRect();
    switch (s->GetTabStyle() & WEXA_TS_SIDEMASK) {
      case WEXA_TS_TOP: free_.top = r.bottom; break;
      case WEXA_TS_BOTTOM: free_.bottom = r.top; break;
      case WEXA_TS_RIGHT: free_.right = r.left; break;
      default: free_.left = r.right; break;
    }
  }
}

void CWEXAMultiTabCore::UpdateWndPos() {
  for (auto& s : strips_) {
    CWEXAAdvancedTabItem* item = s->GetSelectedItem();
    if (item && item->GetWnd()) {
      PageShow(item->GetWnd(), free_);
      // The first strip whose selected item has a window provides the page. The position comes
      // from free_, so LayoutStrips should run before this.
      return;
    }
  }
}

int CWEXAMultiTabCore::StripsMouseMove(UINT flags, const WEXA_POINT& pt) {
  // The move isn't cut short at the first hit, because the strip the pointer has left must hear of
  // it to drop its hot item.
  int changed = 0;
  for (auto& s : strips_)
    if (TakesMouse(*s)) changed |= s->MouseMove(flags, pt);
  return changed;
}

void CWEXAMultiTabCore::StripsMouseDown(UINT flags, const WEXA_POINT& pt) {
  for (auto& s : strips_)
    if (TakesMouse(*s)) s->MouseDown(flags, pt);
}

void CWEXAMultiTabCore::StripsMouseUp(UINT flags, const WEXA_POINT& pt) {
  for (auto& s : strips_)
    if (TakesMouse(*s)) s->MouseUp(flags, pt);
}

int CWEXAMultiTabCore::StripsScroll() {
  int scrolled = 0;
  for (auto& s : strips_)
    if (TakesMouse(*s)) scrolled |= s->Scroll();
  return scrolled;
}

bool CWEXAMultiTabCore::AnyHot() const {
  for (const auto& s : strips_)
    for (ULONG i = 0; i < s->GetItemCount(); ++i)
      if (s->GetItem(i)->GetState() & WEXA_TIS_HOT) return true;
  return false;
}

BOOL CWEXAMultiTabCore::OnItemDeactivate(CWEXAAdvancedTabItem* item) {
  if (item && item->GetWnd()) PageHide(item->GetWnd());
  // active_ is reset here, so it stays null when DoItem finds no new item to activate.
  active_ = nullptr;
  // Always agrees, so within these strips DoItem is never stopped by its owner.
  return TRUE;
}

void CWEXAMultiTabCore::OnItemActivate(CWEXAAdvancedTabItem* item) {
  // The page gets the area from the last LayoutStrips call, and active_ is set only after it has
  // been shown.
  if (item && item->GetWnd()) PageShow(item->GetWnd(), free_);
  active_ = item;
}
