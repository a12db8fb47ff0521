// Command routing, key codes and text measuring.
#include "wexa/bufferedwnd.h"

#include "wexa/wxconv.h"

// Links wx to the library's own conventions: a command event can be offered to another window, a
// wx key code becomes a virtual-key number, and text is measured through a window. The functions
// keep no state of their own and can be used separately.
bool wexaRouteCommand(wxEvent& e, wxWindow* target) {
  // The event object test keeps a command raised by the target from being handed back to it.
  if (!target || !e.IsCommandEvent() || e.GetEventObject() == target) return false;
  return target->GetEventHandler()->ProcessEventLocally(e);
}

UINT wexaVirtualKey(int k) {
  switch (k) {
    case WXK_BACK: return WEXA_VK_BACK;
    case WXK_TAB: return WEXA_VK_TAB;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return WEXA_VK_RETURN;
    case WXK_SHIFT: return WEXA_VK_SHIFT;
    case WXK_CONTROL: return WEXA_VK_CONTROL;
    case WXK_ESCAPE: return WEXA_VK_ESCAPE;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: return WEXA_VK_PRIOR;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: return WEXA_VK_NEXT;
    case WXK_END: case WXK_NUMPAD_END: return WEXA_VK_END;
    case WXK_HOME: case WXK_NUMPAD_HOME: return WEXA_VK_HOME;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return WEXA_VK_LEFT;
    case WXK_UP: case WXK_NUMPAD_UP: return WEXA_VK_UP;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return WEXA_VK_RIGHT;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return WEXA_VK_DOWN;
    case WXK_INSERT: case WXK_NUMPAD_INSERT: return WEXA_VK_INSERT;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return WEXA_VK_DELETE;
    // Zero means no counterpart, which is also the answer for character keys.
    default: return 0;
  }
}

WEXA_SIZE CWEXAWindowMeasure::TextExtent(const CString& text) const {
  int w = 0, h = 0;
  w_->GetTextExtent(wexaToWx(text), &w, &h, nullptr, nullptr, font_);
  return {w, h};
}
