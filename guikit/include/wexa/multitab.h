#pragma once
// CWEXAMultiTab: a child window holding tab strips along its edges; the page
// window of the active item fills the space they leave.  Strip and item
// logic is in advtab.h; this window lays the strips out in its font, paints
// them, feeds them the mouse (hover, press, scroll repeat) and moves pages.
// The handheld console builds these sources into its own program with its
// own look (wexaDefaultTabLook) and image colours (wexaImageColours); the
// build rule is wexa_add_tab_sources in guikit/CMakeLists.txt.
#include <memory>

#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/imaglist.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "wexa/advtab.h"
#include "wexa/export.h"

// Font, cursor and system colours the strips are drawn with.
struct WEXA_API WexaTabLook {
  wxFont font;
  wxCursor cursor;
  COLORREF pageArea = 0x808080;     // button shadow: behind the strips and pages
  COLORREF outline = 0x99B4D1;      // active caption: item outlines
  COLORREF captionText = 0xFFFFFF;  // labels on dark items
  COLORREF windowText = 0x000000;   // labels on light items, arrows
  COLORREF highlight = 0xFFFFFF;    // sunken edges
  COLORREF shadow = 0x808080;
};
// The library's look, from wexaData (the handheld supplies its own).
WEXA_API WexaTabLook wexaDefaultTabLook();

// A toolkit image list held by a strip.
class WEXA_API CWEXATabImageList : public IWEXATabImages {
 public:
  explicit CWEXATabImageList(wxImageList* list) : list_(list) {}
  WEXA_SIZE ImageSize() const override;
  wxImageList* List() override { return list_.get(); }

 private:
  std::unique_ptr<wxImageList> list_;
};

class WEXA_API CWEXAMultiTab : public wxWindow, public CWEXAMultiTabCore {
 public:
  CWEXAMultiTab();
  ~CWEXAMultiTab() override;
  virtual bool Create(long style, const wxRect& rect, wxWindow* parent, UINT id);
  void SetLook(const WexaTabLook& look);
  const WexaTabLook& GetLook() const { return look_; }

  void RecalcLayout();
  // Mouse steps; each lays out and repaints as needed.
  virtual int MouseMove(UINT flags, const WEXA_POINT& pt);
  virtual int MouseDown(UINT flags, const WEXA_POINT& pt);
  virtual int MouseUp(UINT flags, const WEXA_POINT& pt);
  virtual int Scroll();

  void OnItemChanged() override;
  bool AcceptsFocus() const override { return true; }

 protected:
  void PageShow(wxWindow* page, const WEXA_RECT& area) override;
  void PageHide(wxWindow* page) override;
  // Commands this window leaves go to the active item's page window.
  bool TryAfter(wxEvent& e) override;

 private:
  void OnPaint(wxPaintEvent&);
  void OnSize(wxSizeEvent&);
  void OnMouse(wxMouseEvent&);
  void OnTimer(wxTimerEvent&);
  void OnCaptureLost(wxMouseCaptureLostEvent&);
  void OnSetFocus(wxFocusEvent&);
  void CheckHover();

  WexaTabLook look_;
  wxTimer hover_, scrollDelay_, scrollRepeat_;
};
