#pragma once
// wexaData: the library's one cache of system colours, brushes, metrics,
// cursors and fonts, read by every drawing control and by the host program.
// Values come from a system source: the desktop's answers (wxSystemSettings)
// with the classic defaults where GTK has none, or a source a test injects.
#include <array>
#include <memory>
#include <optional>

#include <wx/brush.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/pen.h>

#include "platform/wintypes.h"
#include "wexa/export.h"
#include "wexa/wxconv.h"  // wexaColour, wexaColorRef

// Indices of the 25 colours (and brushes), in cache order.
enum WexaColor : int {
  WEXA_CLR_BTNSHADOW, WEXA_CLR_3DDKSHADOW, WEXA_CLR_BTNFACE, WEXA_CLR_BTNHIGHLIGHT, WEXA_CLR_ACTIVEBORDER,
  WEXA_CLR_ACTIVECAPTION, WEXA_CLR_INACTIVEBORDER, WEXA_CLR_INACTIVECAPTION, WEXA_CLR_BACKGROUND,
  WEXA_CLR_CAPTIONTEXT, WEXA_CLR_WINDOW, WEXA_CLR_WINDOWFRAME, WEXA_CLR_WINDOWTEXT, WEXA_CLR_GRAYTEXT,
  WEXA_CLR_HIGHLIGHTTEXT, WEXA_CLR_BTNTEXT, WEXA_CLR_MENUTEXT, WEXA_CLR_MENU, WEXA_CLR_MENUHILIGHT,
  WEXA_CLR_MENUBAR, WEXA_CLR_3DSHADOW, WEXA_CLR_3DHILIGHT, WEXA_CLR_3DLIGHT, WEXA_CLR_3DFACE, WEXA_CLR_HIGHLIGHT,
  WEXA_CLR_COUNT
};

// Indices of the 33 metrics, in cache order (the border pair appears three
// times, as the cache has always held it).
enum WexaMetric : int {
  WEXA_SM_CXICON, WEXA_SM_CYICON, WEXA_SM_CXSMICON, WEXA_SM_CYSMICON, WEXA_SM_CXBORDER, WEXA_SM_CYBORDER,
  WEXA_SM_CXBORDER2, WEXA_SM_CXBORDER3, WEXA_SM_CYBORDER2, WEXA_SM_CYBORDER3, WEXA_SM_CXEDGE, WEXA_SM_CYEDGE,
  WEXA_SM_CXFIXEDFRAME, WEXA_SM_CYFIXEDFRAME, WEXA_SM_CXDLGFRAME, WEXA_SM_CYDLGFRAME, WEXA_SM_CXSIZEFRAME,
  WEXA_SM_CYSIZEFRAME, WEXA_SM_CXFRAME, WEXA_SM_CYFRAME, WEXA_SM_CXSIZE, WEXA_SM_CYSIZE, WEXA_SM_CXSMSIZE,
  WEXA_SM_CYSMSIZE, WEXA_SM_CXVSCROLL, WEXA_SM_CYHSCROLL, WEXA_SM_CYMENU, WEXA_SM_CXMENUCHECK, WEXA_SM_CYMENUCHECK,
  WEXA_SM_CXMENUSIZE, WEXA_SM_CYMENUSIZE, WEXA_SM_CXHTHUMB, WEXA_SM_CYVTHUMB, WEXA_SM_CYCAPTION,
  WEXA_SM_CYSMCAPTION, WEXA_SM_COUNT
};

// System cursors, then the library's own (resource ids 3003, 3000, 3001,
// 3002, 3004 in this order).
enum WexaCursor : int {
  WEXA_CUR_WAIT, WEXA_CUR_ARROW, WEXA_CUR_IBEAM, WEXA_CUR_SIZE, WEXA_CUR_SIZEALL, WEXA_CUR_SIZENESW,
  WEXA_CUR_SIZENS, WEXA_CUR_SIZENWSE, WEXA_CUR_SIZEWE,
  WEXA_CUR_LIB_VSPLIT,  // 3003: resize rows (top- and bottom-docked splitters)
  WEXA_CUR_LIB_HSPLIT,  // 3000: resize columns (left- and right-docked splitters)
  WEXA_CUR_LIB_MOVE,    // 3001
  WEXA_CUR_LIB_NODROP,  // 3002
  WEXA_CUR_LIB_HAND,    // 3004
  WEXA_CUR_COUNT
};
constexpr int WEXA_CUR_SYSTEM_COUNT = 9;

// The menu font as the desktop gives it.
struct WexaFontDesc {
  std::u16string face;
  int pixelHeight = 0;
};

// Where the cache reads the system's values; nullopt = no answer.
class WEXA_API IWEXASystemSource {
 public:
  virtual ~IWEXASystemSource() = default;
  virtual std::optional<COLORREF> Color(WexaColor index) const = 0;
  virtual std::optional<int> Metric(WexaMetric index) const = 0;
  virtual std::optional<WexaFontDesc> MenuFont() const = 0;
};

// The classic defaults that stand in where the system has no answer.
WEXA_API COLORREF wexaClassicColor(WexaColor index);
WEXA_API int wexaClassicMetric(WexaMetric index);

class WEXA_API CWEXA_DATA_VALUES {
 public:
  CWEXA_DATA_VALUES();
  virtual ~CWEXA_DATA_VALUES();
  CWEXA_DATA_VALUES(const CWEXA_DATA_VALUES&) = delete;
  CWEXA_DATA_VALUES& operator=(const CWEXA_DATA_VALUES&) = delete;

  // Replaces the source (null = the desktop's); takes effect at the next Update.
  void SetSystemSource(std::unique_ptr<IWEXASystemSource> source);

  void UpdateColors();
  void UpdateBrushes();
  void UpdateMetrics();
  void CreateCursors();
  void DeleteCursors();
  void UpdateCursors();
  void CreateFonts();
  void DeleteFonts();
  void UpdateFonts();
  void CreateCustomUI();
  void DeleteCustomUI();
  void UpdateCustomUI();
  void UpdateAll();
  void DeleteAll();

  // 1. colours, 2. brushes, 3. metrics, 4./5. cursors.
  std::array<COLORREF, WEXA_CLR_COUNT> clr{};
  std::array<wxBrush, WEXA_CLR_COUNT> brush;
  std::array<int, WEXA_SM_COUNT> metric{};
  std::array<wxCursor, WEXA_CUR_COUNT> cursor;
  // 6. stock fonts: fixed, variable, default GUI; 7. menu, bold menu, "Verdana".
  wxFont fontAnsiFixed, fontAnsiVar, fontDefaultGui;
  wxFont fontMenu, fontMenuBold, fontVerdana;
  // 8. the menu font's height in pixels.
  int menuFontHeight = 0;
  // 9. custom drawing values.
  int splitterWidth = 0;
  int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  int menuImageCx = 0, menuImageCy = 0;
  // 10. custom drawing objects with their colours.
  COLORREF clrMenuBar = 0, clrMenu = 0, clr3DShadowPen = 0, clrMenuHilight = 0, clrInfoBk = 0;
  wxBrush brMenuBar, brMenu, brMenuHilight, brInfoBk;
  wxPen pen3DShadow, penMenuHilight;

  // How many of the six custom drawing objects exist (for checks).
  int CustomObjectCount() const;

 private:
  const IWEXASystemSource& Source() const;
  std::unique_ptr<IWEXASystemSource> source_;
  mutable std::unique_ptr<IWEXASystemSource> desktop_;
};

// The colour RGB(255, 225, 172) of the information background brush.
constexpr COLORREF WEXA_CLR_INFOBK = 0x00ACE1FFu;


WEXA_API extern CWEXA_DATA_VALUES wexaData;
