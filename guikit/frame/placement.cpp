// Saved placement text, the frame's open and close steps, docking rectangles.
#include "wexa/placement.h"

#include <cstdio>

// Turns a window placement into one line of ten comma-separated numbers and back, plans how a
// frame opens and closes, and works out docking rectangles. The text holds the flags, the show
// command, the minimised and maximised points and the normal rectangle; writer and parser must
// keep the same order. wexaPlanFrameOpen reads the kind of text that wexaPlanFrameClose produces.
CString wexaFormatPlacement(const WINDOWPLACEMENT& wp) {
  // Formatted without a fixed-size buffer: ten numbers of up to eleven
  // characters each do not fit the 66 characters once allowed for them.
  CString s;
  s.Format(u"%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", wp.flags, wp.showCmd, wp.ptMinPosition.x, wp.ptMinPosition.y,
           wp.ptMaxPosition.x, wp.ptMaxPosition.y, wp.rcNormalPosition.left, wp.rcNormalPosition.top,
           wp.rcNormalPosition.right, wp.rcNormalPosition.bottom);
  return s;
}

std::optional<WINDOWPLACEMENT> wexaParsePlacement(const CString& text) {
  if (text.IsEmpty()) return std::nullopt;
  unsigned flags = 0, show = 0;
  int v[8] = {};
  const std::string utf8 = text.utf8();
  const int n = std::sscanf(utf8.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &show, &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7]);
  // Text with fewer than ten readable numbers is refused whole, so a half-filled placement never
  // gets out.
  if (n != 10) return std::nullopt;
  WINDOWPLACEMENT wp;
  wp.flags = flags;
  wp.showCmd = show;
  wp.ptMinPosition = {v[0], v[1]};
  wp.ptMaxPosition = {v[2], v[3]};
  wp.rcNormalPosition = {v[4], v[5], v[6], v[7]};
  return wp;
}

WexaFrameOpenPlan wexaPlanFrameOpen(UINT showMax, const CString& windowPos, int appCmdShow) {
  WexaFrameOpenPlan plan;
  plan.appCmdShow = appCmdShow;
  if (auto wp = wexaParsePlacement(windowPos)) {
    wp->length = 44;
    wp->flags = 0;
    // The saved show command gives way to the caller's. The maximised override below changes only
    // plan.appCmdShow, not this field.
    wp->showCmd = UINT(appCmdShow);
    plan.placement = *wp;
  }
  if (showMax != 0) plan.appCmdShow = 3;  // SW_SHOWMAXIMIZED
  return plan;
}

WexaFrameClosePlan wexaPlanFrameClose(const WINDOWPLACEMENT& wp) {
  return {wp.showCmd == 3 ? 1u : 0u, wexaFormatPlacement(wp)};
}

WEXA_RECT wexaDockRect(WexaDockBeside where, WEXA_RECT ref, WEXA_SIZE refFixed, WEXA_SIZE bar) {
  // An empty reference keeps its top left corner and takes the size refFixed.
  if (ref.IsRectEmpty()) {
    ref.right = ref.left + refFixed.cx;
    ref.bottom = ref.top + refFixed.cy;
  }
  WEXA_RECT r;
  switch (where) {
    case WexaDockBeside::LeftOf:
      r.left = ref.left - 1;
      r.top = ref.top;
      break;
    case WexaDockBeside::RightOf:
      // With ref.right at 100 and a bar 50 wide, the result runs from 101 to 151.
      r.left = ref.right + 1;
      r.top = ref.top;
      break;
    case WexaDockBeside::BottomOf:
      r.left = ref.left;
      r.top = ref.bottom + 1;
      break;
  }
  r.right = r.left + bar.cx;
  r.bottom = r.top + bar.cy;
  return r;
}

// An id that is none of the four dock bars leaves every side false.
WexaDockSide wexaDockSideOf(UINT id) {
  WexaDockSide s;
  s.top = id == AFX_IDW_DOCKBAR_TOP;
  s.left = id == AFX_IDW_DOCKBAR_LEFT;
  s.right = id == AFX_IDW_DOCKBAR_RIGHT;
  s.bottom = id == AFX_IDW_DOCKBAR_BOTTOM;
  return s;
}
