// The tab window's sources built alone and hidden, as the handheld console
// builds them: this program links them and nothing else of the library, and
// supplies the look and the image helpers' colours itself.
#include <gtest/gtest.h>

#include "wexa/advtab.h"
#include "wexa/bufferedwnd.h"
#include "wexa/images.h"
#include "wexa/multitab.h"
#include "wexa/wxconv.h"

WexaTabLook wexaDefaultTabLook() {
  WexaTabLook look;
  look.pageArea = 0x808080;
  return look;
}

WexaImageColours wexaImageColours() { return {}; }

namespace {

// Every character is 10 x 13 pixels.
class FakeMeasure : public IWEXATextMeasure {
 public:
  WEXA_SIZE TextExtent(const CString& t) const override { return {10 * t.GetLength(), 13}; }
};

TEST(TabsStandalone, WindowCodeLinksWithoutTheLibrary) {
  // Taking these addresses pulls the window, drawing and routing objects into
  // the link; an unresolved library symbol would fail the build.
  volatile const void* used[] = {reinterpret_cast<const void*>(&wexaRouteCommand),
                                 reinterpret_cast<const void*>(&wexaVirtualKey)};
  bool (CWEXAMultiTab::*create)(long, const wxRect&, wxWindow*, UINT) = &CWEXAMultiTab::Create;
  void (*draw)(wxDC&, const wxPoint&, const wxSize&, LPCWSTR, LONG, LONG) = &DrawState;
  EXPECT_NE(used[0], nullptr);
  EXPECT_NE(create, nullptr);
  EXPECT_NE(draw, nullptr);
  EXPECT_EQ(wexaFromWx(wexaToWx(CString(u"Gr\u00fc\u00dfe \u20ac"))), CString(u"Gr\u00fc\u00dfe \u20ac"));
  EXPECT_EQ(wexaColorRef(wexaColour(0x00112233)), COLORREF(0x00112233));
}

TEST(TabsStandalone, BottomStripLaysOutAsInTheHandheld) {
  CWEXAMultiTabCore tabs;
  CWEXAAdvancedTab* strip = tabs.AddTab(0, 0x21187);
  strip->AddItem(0, 0, u"Connect", nullptr);
  strip->AddItem(1, 1, u"Control", nullptr);
  tabs.LayoutStrips(FakeMeasure(), {0, 0, 240, 300});
  // Items: label + 3, with insets of 2 on each side; the band adds the margins 3 + 3.
  EXPECT_EQ(strip->GetTabRect(), (WEXA_RECT{0, 277, 240, 300}));
  EXPECT_EQ(strip->GetItem(0)->GetItemRect(), (WEXA_RECT{3, 280, 80, 297}));
  WEXA_RECT free;
  tabs.GetClientRectEx(free);
  EXPECT_EQ(free, (WEXA_RECT{0, 0, 240, 277}));
}

TEST(TabsStandalone, OnlyTheSelectedTabIsLabelled) {
  CWEXAMultiTabCore tabs;
  CWEXAAdvancedTab* strip = tabs.AddTab(0, 0x21187 | WEXA_TS_SELECTEDLABEL);
  strip->AddItem(1, 0, u"Connect", nullptr);
  strip->AddItem(2, 1, u"Control", nullptr);
  ASSERT_NE(strip->SelectItem(UINT(2)), 0);
  tabs.LayoutStrips(FakeMeasure(), {0, 0, 240, 300});
  // No image lists here: an unlabelled tab is its insets only, the labelled
  // one its label, the gap of 3 and the insets.
  EXPECT_EQ(strip->GetItem(0)->GetItemRect().Width(), 4);
  EXPECT_EQ(strip->GetItem(1)->GetItemRect().Width(), 70 + 3 + 4);
}

}  // namespace
