// Tab strips without a window: layout, hit tests, scroll items, selection.
#include "wexa/advtab.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Every character is 10 x 13 pixels.
class FakeMeasure : public IWEXATextMeasure {
 public:
  // Fixed sizes make each expected rectangle a plain sum, whatever fonts the machine has: "One" is
  // 30 wide.
  WEXA_SIZE TextExtent(const CString& t) const override { return {10 * t.GetLength(), 13}; }
};

// Layout needs only an image's size, so no picture stands behind this.
class FakeImages : public IWEXATabImages {
 public:
  WEXA_SIZE ImageSize() const override { return {16, 16}; }
};

// Records what happens to page windows; the pointers are never dereferenced.
class TestMultiTab : public CWEXAMultiTabCore {
 public:
  // One entry per call in the order made, 'S' for show and 'H' for hide, so that tests can check
  // the order as well as the windows.
  std::vector<std::pair<char, wxWindow*>> pages;
  BOOL veto = FALSE;
  int changed = 0;
  BOOL OnItemDeactivate(CWEXAAdvancedTabItem* item) override {
    // A veto answers FALSE without reaching the base class; otherwise the base class does its
    // normal work and its answer counts.
    return veto ? FALSE : CWEXAMultiTabCore::OnItemDeactivate(item);
  }
  void OnItemChanged() override { ++changed; }
  void PageShow(wxWindow* w, const WEXA_RECT&) override { pages.emplace_back('S', w); }
  void PageHide(wxWindow* w) override { pages.emplace_back('H', w); }
};

// Makes distinct non-null pointers that serve only as identities: Page(2) is 0x2000. Numbers must
// start at 1, since Page(0) would be null.
wxWindow* Page(int n) { return reinterpret_cast<wxWindow*>(uintptr_t(0x1000 * n)); }

const FakeMeasure kMeasure;

TEST(TabStrip, TopStripLaysOutItemsAndTakesItsBand) {
  TestMultiTab mt;
  CWEXAAdvancedTab* s = mt.AddTab(1, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_TOP);
  s->AddItem(1, 0, u"One", nullptr);
  s->AddItem(2, 0, u"Three", nullptr);
  mt.LayoutStrips(kMeasure, {0, 0, 300, 200});
  // Thickness = 13 + item borders 2 + 2; the band adds the strip borders 3 + 3.
  EXPECT_EQ(s->GetTabRect(), (WEXA_RECT{0, 0, 300, 23}));
  // Width is 30 for the text plus 4 of borders, from 3 to 37. One pixel of space follows, so the
  // next item starts at 38 and ends at 38 + 50 + 4 = 92.
  EXPECT_EQ(s->GetItem(0)->GetItemRect(), (WEXA_RECT{3, 3, 37, 20}));
  EXPECT_EQ(s->GetItem(1)->GetItemRect(), (WEXA_RECT{38, 3, 92, 20}));
  WEXA_RECT free;
  mt.GetClientRectEx(free);
  EXPECT_EQ(free, (WEXA_RECT{0, 23, 300, 200}));
  EXPECT_EQ(s->HitTest({40, 10}), s->GetItem(1));
  // Right edges are exclusive: x = 37 is already outside the first item, and the second starts at
  // 38.
  EXPECT_EQ(s->HitTest({37, 10}), nullptr);  // the space between items
}

TEST(TabStrip, SidesImagesAndRotationShapeTheItems) {
  struct Case {
    ULONG style;
    WEXA_RECT item;  // of the single item "Ab" on a 300 x 200 area
  };
  // "Ab" is 20 x 13, so with borders of 4 a plain item is 24 x 17. On the bottom edge its top is
  // 200 - 3 - 17 = 180. Turning the caption swaps the two sizes. An image beside the text gives 16
  // + 3 + 20 + 4 = 43 by 20; an image above it gives 24 by 16 + 3 + 13 + 4 = 36. An image alone
  // has no gap: 20 x 20.
  const Case cases[] = {
      {WEXA_TS_CAPTIONS | WEXA_TS_BOTTOM, {3, 180, 27, 197}},
      {WEXA_TS_CAPTIONS | WEXA_TS_RIGHT, {273, 3, 297, 20}},
      {WEXA_TS_CAPTIONS | WEXA_TS_ROT90, {3, 3, 20, 27}},  // left strip, caption turned
      {WEXA_TS_CAPTIONS | WEXA_TS_IMAGES | WEXA_TS_TOP, {3, 3, 46, 23}},
      {WEXA_TS_CAPTIONS | WEXA_TS_IMAGES | WEXA_TS_IMAGEABOVE | WEXA_TS_TOP, {3, 3, 27, 39}},
      {WEXA_TS_IMAGES | WEXA_TS_TOP, {3, 3, 23, 23}},
  };
  for (const auto& c : cases) {
    // The strip has no owner here, so the test lays it out itself through RecalcLayout.
    CWEXAAdvancedTab s(0, c.style | WEXA_TS_SHOWN, nullptr);
    s.SetImageList(CWEXAAdvancedTab::kNormal, std::make_unique<FakeImages>());
    s.AddItem(1, 0, u"Ab", nullptr);
    s.RecalcLayout(kMeasure, {0, 0, 300, 200});
    EXPECT_EQ(s.GetItem(0)->GetItemRect(), c.item) << std::hex << c.style;
  }
}

TEST(TabStrip, OnASelectedLabelStripOnlyTheSelectedTabShowsItsCaption) {
  // The handheld's strip: captions, images, shown, along the bottom edge,
  // rounded frames; 16-pixel images and 10-pixel characters here.
  TestMultiTab mt;
  CWEXAAdvancedTab* s = mt.AddTab(0, 0x21187 | WEXA_TS_SELECTEDLABEL);
  s->SetImageList(CWEXAAdvancedTab::kNormal, std::make_unique<FakeImages>());
  for (UINT id = 1; id <= 3; ++id) s->AddItem(id, id - 1, id == 2 ? u"Control" : u"Info", nullptr);
  mt.LayoutStrips(kMeasure, {0, 0, 240, 300});
  // Before any selection no tab is labelled: every tab is its image plus 4.
  for (ULONG i = 0; i < 3; ++i) EXPECT_EQ(s->GetItem(i)->GetItemRect().Width(), 20) << i;
  EXPECT_EQ(s->GetItem(0)->GetItemRect().Height(), 20);

  // With one argument SelectItem takes an item id, not a position: id 2 is the item at index 1.
  // The form with a direction takes the index.
  ASSERT_NE(s->SelectItem(UINT(2)), 0);
  mt.LayoutStrips(kMeasure, {0, 0, 240, 300});
  EXPECT_EQ(s->GetItem(1)->GetState() & WEXA_TIS_LABELLED, WEXA_TIS_LABELLED);
  // The 7 is a gap of 3 between image and label plus insets of 4; a tab without its label loses
  // the gap too and is 16 + 4 = 20 wide.
  EXPECT_EQ(s->GetItem(1)->GetItemRect().Width(), 16 + 70 + 7);  // image, label, gap and insets
  EXPECT_EQ(s->GetItem(0)->GetItemRect().Width(), 20);
  EXPECT_EQ(s->GetItem(2)->GetItemRect().Width(), 20);

  // The label moves with the selection.
  ASSERT_NE(s->SelectItem(UINT(3)), 0);
  mt.LayoutStrips(kMeasure, {0, 0, 240, 300});
  EXPECT_EQ(s->GetItem(1)->GetState() & WEXA_TIS_LABELLED, 0);
  EXPECT_EQ(s->GetItem(1)->GetItemRect().Width(), 20);
  EXPECT_EQ(s->GetItem(2)->GetItemRect().Width(), 16 + 40 + 7);

  // Without the style every caption shows, labelled or not.
  s->ModifyTabStyle(WEXA_TS_SELECTEDLABEL, 0);
  mt.LayoutStrips(kMeasure, {0, 0, 240, 300});
  EXPECT_EQ(s->GetItem(0)->GetItemRect().Width(), 16 + 40 + 7);
  EXPECT_EQ(s->GetItem(1)->GetItemRect().Width(), 16 + 70 + 7);
}

// A top strip with room for five 11-pixel items (borders 0, text "x").
std::unique_ptr<CWEXAAdvancedTab> NarrowStrip(std::vector<UINT> scrollIds, int items) {
  auto s = std::make_unique<CWEXAAdvancedTab>(0, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_TOP, nullptr);
  // Without borders an item is 10 wide, and the pixel of space after it makes the step of 11.
  s->SetItemBorders({0, 0, 0, 0});
  // Scroll items go in first and hold the lowest indexes, so with two of them the first ordinary
  // item has index 2.
  for (UINT id : scrollIds) EXPECT_TRUE(s->AddItemBase(id));
  for (int i = 0; i < items; ++i) s->AddItem(100 + i, 0, u"x", nullptr);
  return s;
}

TEST(TabStrip, ScrollItemsPageAndStep) {
  auto s = NarrowStrip({WEXA_TAB_PAGEBACK, WEXA_TAB_PAGEFWD}, 19);
  EXPECT_FALSE(s->AddItemBase(5));
  EXPECT_EQ(s->GetItemBase(), 2u);
  const WEXA_RECT area{0, 0, 6 + 28 + 60, 100};  // borders, two 13-pixel squares + space, 60
  s->RecalcLayout(kMeasure, area);
  // The items start at x = 31, 42, 53, 64 and 75; a sixth would end at 96, past the inner edge at
  // 91. The end index is exclusive, so items 2 to 6 are shown.
  EXPECT_EQ(s->GetFirstShown(), 2u);
  EXPECT_EQ(s->GetEndShown(), 7u);
  EXPECT_TRUE(s->GetItem(0)->GetState() & WEXA_TIS_DISABLED);  // nothing before
  EXPECT_FALSE(s->GetItem(1)->GetState() & WEXA_TIS_DISABLED);
  EXPECT_EQ(s->GetItem(1)->GetItemRect(), (WEXA_RECT{17, 3, 30, 16}));
  EXPECT_EQ(s->GetItem(2)->GetItemRect(), (WEXA_RECT{31, 3, 41, 16}));
  EXPECT_EQ(s->DoScroll(s->GetItem(1)), 2);  // 14 beyond: by 10
  // The next scroll depends on how many items lie beyond the last one shown, and that is known
  // only after a new layout. Of 21 items, 21 - 17 = 4 are then left, so the second page moves by 4
  // and stops with the last item in view.
  s->RecalcLayout(kMeasure, area);
  EXPECT_EQ(s->GetFirstShown(), 12u);
  EXPECT_EQ(s->GetEndShown(), 17u);
  s->DoScroll(s->GetItem(1));  // 4 beyond: by 4
  s->RecalcLayout(kMeasure, area);
  EXPECT_EQ(s->GetFirstShown(), 16u);
  EXPECT_TRUE(s->GetItem(1)->GetState() & WEXA_TIS_DISABLED);
  EXPECT_EQ(s->DoScroll(s->GetItem(1)), 0);  // disabled
  EXPECT_EQ(s->DoScroll(s->GetItem(5)), 0);  // not a scroll item
  // Item 10 lies before the first shown item, 16, so the layout passes over it.
  EXPECT_FALSE(s->GetItem(10)->GetState() & WEXA_TIS_LAIDOUT);

  auto b = NarrowStrip({WEXA_TAB_PAGEBACK, WEXA_TAB_STEPFWD}, 19);
  b->RecalcLayout(kMeasure, area);
  // Each step moves the first shown item by one, from 2 to 7, with no layout needed in between.
  for (int i = 0; i < 5; ++i) b->DoScroll(b->GetItem(1));
  EXPECT_EQ(b->GetFirstShown(), 7u);
  b->RecalcLayout(kMeasure, area);
  // Only five items lie before the first shown one, so paging back stops at index 2, the first
  // ordinary item.
  b->DoScroll(b->GetItem(0));
  EXPECT_EQ(b->GetFirstShown(), 2u);
}

TEST(TabStrip, SelectionSkipsDisabledItemsAndWraps) {
  TestMultiTab mt;
  CWEXAAdvancedTab* s = mt.AddTab(0, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_TOP);
  // The scroll item takes index 0, so the four tabs have indexes 1 to 4 and ids 10 to 13. The
  // calls below mix the two.
  ASSERT_TRUE(s->AddItemBase(WEXA_TAB_STEPBACK));
  for (int i = 0; i < 4; ++i) s->AddItem(10 + i, 0, u"tab", Page(i + 1));
  s->GetItem(1)->SetState(WEXA_TIS_DISABLED);
  mt.LayoutStrips(kMeasure, {0, 0, 400, 100});
  // Going back from index 1 meets the scroll item at 0, which cannot be selected, so the search
  // wraps round to 4.
  EXPECT_EQ(s->SelectItem(1u, -1), 1);  // backward from the disabled first item: the last one
  EXPECT_EQ(s->GetSelectedItemNo(), 4);
  EXPECT_EQ(s->GetSelectedItemNo_MinusBase(), 3);
  EXPECT_EQ(mt.GetSelectedItem(), s->GetItem(4));
  s->GetItem(4)->SetState(WEXA_TIS_DISABLED);
  s->SelectItem(4u, +1);  // forward from the last: wraps past the disabled one, never onto a scroll item
  EXPECT_EQ(s->GetSelectedItemNo(), 2);
  s->GetItem(4)->SetState(0);
  s->SelectItem(1u, 0);  // direction 0 on a disabled item selects nothing
  EXPECT_EQ(s->GetSelectedItemNo(), -1);
  EXPECT_EQ(mt.GetSelectedItem(), nullptr);
  // Looks up by id: 12 is the tab at index 3, which was added with Page(3).
  EXPECT_TRUE(s->SelectItem(12u));
  EXPECT_EQ(s->GetSelectedItemNo(), 3);
  EXPECT_TRUE(s->GetItem(3)->GetState() & WEXA_TIS_ACTIVE);
  EXPECT_EQ(mt.pages.back(), std::make_pair('S', Page(3)));
}

TEST(TabStrip, VetoKeepsTheSelection) {
  TestMultiTab mt;
  CWEXAAdvancedTab* s = mt.AddTab(0, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_TOP);
  s->AddItem(1, 0, u"a", Page(1));
  s->AddItem(2, 0, u"b", Page(2));
  mt.LayoutStrips(kMeasure, {0, 0, 400, 100});
  s->SelectItem(0u, 0);
  mt.veto = TRUE;
  // The refused change returns 0 and leaves the old tab both selected and ACTIVE.
  EXPECT_EQ(s->SelectItem(1u, 0), 0);
  EXPECT_EQ(s->GetSelectedItemNo(), 0);
  EXPECT_TRUE(s->GetItem(0)->GetState() & WEXA_TIS_ACTIVE);
  mt.veto = FALSE;
  // Drops the entries of the first selection, so that the comparison below covers this one change:
  // the old page is hidden before the new one is shown.
  mt.pages.clear();
  s->SelectItem(1u, 0);
  EXPECT_EQ(mt.pages, (std::vector<std::pair<char, wxWindow*>>{{'H', Page(1)}, {'S', Page(2)}}));
  // ULONG(-1) stands for no item and clears the selection.
  mt.SelectItems(ULONG(-1));
  EXPECT_EQ(s->GetSelectedItemNo(), -1);
}

TEST(TabStrip, MouseClickSelectsAndHiddenStripsTakeNothing) {
  TestMultiTab mt;
  CWEXAAdvancedTab* hidden = mt.AddTab(0, WEXA_TS_CAPTIONS | WEXA_TS_TOP);
  hidden->AddItem(1, 0, u"hidden", nullptr);
  CWEXAAdvancedTab* s = mt.AddTab(1, WEXA_TS_CAPTIONS | WEXA_TS_SHOWN | WEXA_TS_TOP);
  s->AddItem(1, 0, u"a", nullptr);
  s->AddItem(2, 0, u"b", nullptr);
  mt.LayoutStrips(kMeasure, {0, 0, 400, 100});
  EXPECT_EQ(s->GetTabRect().top, 0);  // the hidden strip takes no space
  const WEXA_POINT onB{s->GetItem(1)->GetItemRect().left + 2, 10};
  // Returns 1 when the hot item changes; the same point again changes nothing and gives 0.
  EXPECT_EQ(mt.StripsMouseMove(0, onB), 1);
  EXPECT_EQ(mt.StripsMouseMove(0, onB), 0);
  EXPECT_TRUE(s->GetItem(1)->GetState() & WEXA_TIS_HOT);
  EXPECT_FALSE(hidden->GetItem(0)->GetState() & WEXA_TIS_HOT);
  // The click is a press and a release on the same tab, and together they report one change.
  mt.StripsMouseDown(0, onB);
  mt.StripsMouseUp(0, onB);
  EXPECT_EQ(s->GetSelectedItemNo(), 1);
  EXPECT_EQ(mt.changed, 1);
  s->ModifyTabStyle(0, WEXA_TS_NOMOUSE);
  // This point is outside every tab and would normally clear the hot state.
  mt.StripsMouseMove(0, {-5, -5});
  EXPECT_TRUE(mt.AnyHot());  // a strip that ignores the mouse keeps its state
}

TEST(TabStrip, SelectionIsCentred) {
  auto s = NarrowStrip({WEXA_TAB_STEPBACK, WEXA_TAB_STEPFWD}, 19);
  s->RecalcLayout(kMeasure, {0, 0, 94, 100});
  // Five items fit, so centring item 12 puts two on each side: 10 to 14 are shown and the
  // exclusive end is 15.
  EXPECT_EQ(s->DoItem(12, 0), 2);
  EXPECT_EQ(s->GetFirstShown(), 10u);
  EXPECT_EQ(s->GetEndShown(), 15u);
  EXPECT_EQ(s->Selection2Center(), 1);
  // The LAIDOUT bits checked below are read after this layout, which starts from the scrolled
  // position.
  s->RecalcLayout(kMeasure, {0, 0, 94, 100});
  EXPECT_TRUE(s->GetItem(12)->GetState() & WEXA_TIS_LAIDOUT);
  EXPECT_FALSE(s->GetItem(9)->GetState() & WEXA_TIS_LAIDOUT);
}

// When several states are set one colour wins: DISABLED goes before ACTIVE, ACTIVE before HOT, and
// HOT before FILL. An item with no state gets the basic colour.
TEST(TabStrip, ItemColourFollowsState) {
  CWEXAAdvancedTab s(0, 0, nullptr);
  CWEXAAdvancedTabItem item;
  EXPECT_EQ(s.ItemColor(item), RGB(209, 217, 185));
  item.SetState(WEXA_TIS_FILL | WEXA_TIS_HOT);
  EXPECT_EQ(s.ItemColor(item), RGB(255, 226, 191));
  item.SetState(WEXA_TIS_ACTIVE | WEXA_TIS_HOT);
  EXPECT_EQ(s.ItemColor(item), RGB(128, 192, 255));
  item.SetState(WEXA_TIS_DISABLED | WEXA_TIS_ACTIVE);
  EXPECT_EQ(s.ItemColor(item), RGB(242, 242, 242));
}

}  // namespace
