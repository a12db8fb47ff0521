// The library's tab look, from the shared GUI values.
#include "wexa/data.h"
#include "wexa/multitab.h"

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
