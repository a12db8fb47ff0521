// The library's side of the tab strips: the look from the shared GUI values
// and image lists from the library's bitmap resources.
#include "wexa/data.h"
#include "wexa/multitab.h"
#include "wexa/resources.h"

// Supplies the look used for strips that have no other, and fills their image lists from bitmap
// resources. The font and the cursor fall back to standard ones when the shared values are not
// valid, while the colours are taken as they stand.
WexaTabLook wexaDefaultTabLook() {
  WexaTabLook look;
  look.font = wexaData.fontMenu.IsOk() ? wexaData.fontMenu : *wxNORMAL_FONT;
  look.cursor = wexaData.cursor[WEXA_CUR_ARROW].IsOk() ? wexaData.cursor[WEXA_CUR_ARROW] : wxCursor(wxCURSOR_ARROW);
  look.pageArea = wexaData.clr[WEXA_CLR_BTNSHADOW];
  look.outline = wexaData.clr[WEXA_CLR_ACTIVECAPTION];
  look.captionText = wexaData.clr[WEXA_CLR_CAPTIONTEXT];
  look.windowText = wexaData.clr[WEXA_CLR_WINDOWTEXT];
  look.highlight = wexaData.clr[WEXA_CLR_BTNHIGHLIGHT];
  look.shadow = wexaData.clr[WEXA_CLR_BTNSHADOW];
  return look;
}

// The width cx cuts the bitmap into images: 96 pixels with a cx of 16 give six. A bitmap that does
// not load, or a cx of 0 or less, leaves the present list in place.
BOOL CWEXAAdvancedTab::LoadList(ImageKind kind, UINT bitmapId, int cx, int grow, COLORREF mask) {
  const wxBitmap strip = wexaLoadBitmap(bitmapId);
  if (!strip.IsOk() || cx <= 0) return FALSE;
  auto* list = new wxImageList(cx, strip.GetHeight(), true, grow);
  list->Add(strip, wexaColour(mask));
  images_[kind] = std::make_unique<CWEXATabImageList>(list);
  return TRUE;
}

BOOL CWEXAAdvancedTab::LoadImageList_n(UINT id, int cx, int grow, COLORREF m) { return LoadList(kNormal, id, cx, grow, m); }
BOOL CWEXAAdvancedTab::LoadImageList_h(UINT id, int cx, int grow, COLORREF m) { return LoadList(kHot, id, cx, grow, m); }
BOOL CWEXAAdvancedTab::LoadImageList_d(UINT id, int cx, int grow, COLORREF m) { return LoadList(kDisabled, id, cx, grow, m); }
