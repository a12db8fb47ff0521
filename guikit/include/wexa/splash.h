#pragma once
// The splash screen: a borderless picture window, centred, shown while a
// program starts, with an optional progress text and thin progress bar drawn
// over the picture.  All settings are library-wide; there is at most one
// splash window at a time.
#include <wx/bitmap.h>
#include <wx/frame.h>

#include "platform/cstring.h"
#include "wexa/export.h"
#include "wexa/placement.h"

// Where the progress overlay draws, for an origin (x, y), a width w and a
// percentage (held to 0..100): the outer rectangle, the sunken frame inside
// it and the filled bar.
struct WexaSplashBar {
  WEXA_RECT outer, frame, bar;
};
WEXA_API WexaSplashBar wexaSplashProgressRects(LONG x, LONG y, LONG w, UINT percent);

// The library-wide settings as they stand.
struct WexaSplashSettings {
  BOOL enabled = TRUE;
  UINT bitmapId = 0xFFFFFFFFu;
  CString imageFile;
  LONG x = 25, y = 10;
  LONG width = 235;
  UINT percent = 0;
  CString text;
  BOOL showProgress = FALSE;
};
WEXA_API const WexaSplashSettings& wexaSplashSettings();

class WEXA_API CWEXASplashWnd : public wxFrame {
 public:
  // Creates the window over `parent` (or the screen) with the picture; false
  // when the window could not be made.
  bool Create(wxWindow* parent, const wxBitmap& picture);
  ~CWEXASplashWnd() override;
  const wxBitmap& GetPicture() const { return picture_; }
  // Waits (bounded) until the server shows the window and it has painted.
  void PaintNow();
  bool IsPainted() const { return painted_; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxBitmap picture_;
  bool painted_ = false;
};

WEXA_API void setBMP(UINT nID);
WEXA_API void setBMP(const CString& strFile);
WEXA_API void setTopLeft(LONG x, LONG y);
WEXA_API void setWidth(LONG w);
WEXA_API void EnableSplashScreen(BOOL bEnable);
WEXA_API void ShowProgress(BOOL bShow);
// Shows the splash window unless disabled or one is shown already; a missing
// picture shows nothing.
WEXA_API void ShowSplashScreen(wxWindow* pParent);
WEXA_API void HideSplashScreen();
WEXA_API void SetProgress(UINT nPercent);
WEXA_API void SetProgress(const CString& strText);
// The splash window while one is shown, else null.
WEXA_API CWEXASplashWnd* wexaGetSplashWnd();
