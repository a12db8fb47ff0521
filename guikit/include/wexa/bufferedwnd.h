#pragma once
// Shared pieces of the owner-drawn controls: a child window that paints
// through an off-screen bitmap and hands the drawing to Draw, the toolkit's
// key codes as virtual-key codes, and text measuring in a window's font.
#include <wx/dcclient.h>
#include <wx/window.h>

#include "platform/wintypes.h"
#include "wexa/advtab.h"  // IWEXATextMeasure
#include "wexa/export.h"

class WEXA_API CWEXABufferedWnd : public wxWindow {
 public:
  CWEXABufferedWnd() = default;
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "VLWEXAWnd");
  void SetBackColor(COLORREF c) { back_ = c; }
  COLORREF GetBackColor() const { return back_; }

 protected:
  // Paints `area` (client coordinates); the background is already filled.
  virtual void Draw(wxDC& dc, const wxRect& area) {}

 private:
  void OnPaint(wxPaintEvent&);
  COLORREF back_ = 0xF0F0F0;
};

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
