#pragma once
// Geometry helpers and key codes shared by the controls' plain models: the
// point, rectangle and size types are the frames' own; the window adapters
// translate the toolkit's key codes into the virtual-key codes below.
#include "platform/wintypes.h"
#include "wexa/placement.h"

inline bool wexaPtInRect(const WEXA_RECT& r, WEXA_POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Virtual-key codes.
enum WexaKey : UINT {
  WEXA_VK_BACK = 0x08, WEXA_VK_TAB = 0x09, WEXA_VK_RETURN = 0x0D, WEXA_VK_SHIFT = 0x10,
  WEXA_VK_CONTROL = 0x11, WEXA_VK_ESCAPE = 0x1B, WEXA_VK_PRIOR = 0x21, WEXA_VK_NEXT = 0x22,
  WEXA_VK_END = 0x23, WEXA_VK_HOME = 0x24, WEXA_VK_LEFT = 0x25, WEXA_VK_UP = 0x26,
  WEXA_VK_RIGHT = 0x27, WEXA_VK_DOWN = 0x28, WEXA_VK_INSERT = 0x2D, WEXA_VK_DELETE = 0x2E,
  WEXA_VK_LSHIFT = 0xA0, WEXA_VK_RSHIFT = 0xA1, WEXA_VK_LCONTROL = 0xA2, WEXA_VK_RCONTROL = 0xA3,
};

// Scroll-bar requests.
enum WexaScrollCode : UINT {
  WEXA_SB_LINEUP = 0, WEXA_SB_LINEDOWN = 1, WEXA_SB_PAGEUP = 2, WEXA_SB_PAGEDOWN = 3,
  WEXA_SB_THUMBPOSITION = 4, WEXA_SB_THUMBTRACK = 5, WEXA_SB_TOP = 6, WEXA_SB_BOTTOM = 7,
  WEXA_SB_ENDSCROLL = 8,
};
