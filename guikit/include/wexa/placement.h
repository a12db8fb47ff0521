#pragma once
// The plain logic behind the frames: the saved placement text, what a frame
// does with its saved values when it opens and what it writes when it
// closes, and where the docking helpers put a toolbar.
#include <optional>

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wexa/export.h"

struct WEXA_POINT {
  LONG x = 0, y = 0;
  friend bool operator==(const WEXA_POINT&, const WEXA_POINT&) = default;
};
struct WEXA_RECT {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const WEXA_RECT&, const WEXA_RECT&) = default;
};
struct WEXA_SIZE {
  LONG cx = 0, cy = 0;
  friend bool operator==(const WEXA_SIZE&, const WEXA_SIZE&) = default;
};

struct WINDOWPLACEMENT {
  UINT length = 44;
  UINT flags = 0;
  UINT showCmd = 1;
  WEXA_POINT ptMinPosition{-1, -1};
  WEXA_POINT ptMaxPosition{-1, -1};
  WEXA_RECT rcNormalPosition;
  friend bool operator==(const WINDOWPLACEMENT&, const WINDOWPLACEMENT&) = default;
};

// "flags,showCmd,minX,minY,maxX,maxY,left,top,right,bottom" (%u,%u then %d).
WEXA_API CString wexaFormatPlacement(const WINDOWPLACEMENT& wp);
// The placement when the text starts with all ten numbers (as a scanf of the
// format reads it); anything else gives nothing.
WEXA_API std::optional<WINDOWPLACEMENT> wexaParsePlacement(const CString& text);

// What a frame does on creation with its profile values "ShowMax" (read with
// default 1) and "WindowPos": the placement to apply (flags 0, showCmd = the
// application's show command) and the show command the application keeps.
struct WexaFrameOpenPlan {
  std::optional<WINDOWPLACEMENT> placement;
  int appCmdShow = 1;
};
WEXA_API WexaFrameOpenPlan wexaPlanFrameOpen(UINT showMax, const CString& windowPos, int appCmdShow);

// What a frame writes on closing: "ShowMax" and "WindowPos".
struct WexaFrameClosePlan {
  UINT showMax = 0;
  CString windowPos;
};
WEXA_API WexaFrameClosePlan wexaPlanFrameClose(const WINDOWPLACEMENT& wp);

// Where DockControlBarLeftOf / RightOf / BottomOf put a bar: `reference` is
// the reference bar's window rectangle (empty when it is hidden or not laid
// out yet, then completed from `referenceFixed`, its horizontal fixed size),
// `barSize` the bar's own horizontal fixed size.
enum class WexaDockBeside { LeftOf, RightOf, BottomOf };
WEXA_API WEXA_RECT wexaDockRect(WexaDockBeside where, WEXA_RECT reference, WEXA_SIZE referenceFixed, WEXA_SIZE barSize);

// Dock-bar ids: a bar's side is the id of the window that holds it.
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT AFX_IDW_DOCKBAR_FLOAT = 0xE81F;

struct WexaDockSide {
  bool top = false, left = false, right = false, bottom = false;
  bool IsHorz() const { return top || bottom; }
  bool IsVert() const { return left || right; }
  bool IsFloat() const { return !top && !left && !right && !bottom; }
};
WEXA_API WexaDockSide wexaDockSideOf(UINT parentId);
