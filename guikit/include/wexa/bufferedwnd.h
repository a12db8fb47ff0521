#pragma once
// Shared pieces of the owner-drawn controls and the tab window: command
// routing to a page, the toolkit's key codes as virtual-key codes, and text
// measuring in a window's font.
#include <wx/dcclient.h>
#include <wx/window.h>

#include "platform/wintypes.h"
#include "wexa/advtab.h"  // IWEXATextMeasure
#include "wexa/export.h"

// Offers a command event the window did not handle to `target` (a page or
// pane), without letting it travel back up; true when the target took it.
WEXA_API bool wexaRouteCommand(wxEvent& e, wxWindow* target);

// WXK_* to the virtual-key code the models read; 0 for keys they ignore.
WEXA_API UINT wexaVirtualKey(int wxKeyCode);

// Text extent in a window's current font.
class WEXA_API CWEXAWindowMeasure : public IWEXATextMeasure {
 public:
  explicit CWEXAWindowMeasure(const wxWindow* w, const wxFont* font = nullptr) : w_(w), font_(font) {}
  WEXA_SIZE TextExtent(const CString& text) const override;

 private:
  const wxWindow* w_;
  const wxFont* font_;
};

// wx rectangle of a model rectangle and back.
inline wxRect wexaWxRect(const WEXA_RECT& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }
inline WEXA_RECT wexaRect(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
