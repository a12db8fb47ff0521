#pragma once
// The handheld's controls at the heights of a small screen.  GTK's default
// theme gives an edit, a combo box or a push button about 34 pixels of
// height, which leaves a 240 x 320 page room for a few rows only; the
// handheld's windows take a compact style instead (edits and combo boxes
// 20 pixels high, check boxes 16).  The style is a GTK style sheet for the
// whole program, installed once before its first window.
#include <wx/menu.h>
#include <wx/window.h>

namespace palmconsole {

inline constexpr int kCompactEditHeight = 20;

// Installs the compact style (once; later calls do nothing).
void InstallCompactStyle();

// Makes a native edit take the mouse wheel's events (GTK's entry asks for
// none), so that wxEVT_MOUSEWHEEL reaches its handlers.  Before the window
// is shown.
void AcceptWheel(wxWindow* window);

// The size a pop-up menu will take on the screen, measured before it opens;
// wxDefaultSize when it cannot be measured.
wxSize MeasurePopupMenu(wxMenu& menu);

}  // namespace palmconsole
