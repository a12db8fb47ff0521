#pragma once
// Window tests run in one wx application per test process, on a private
// Xvfb that the process starts before the GUI and stops after it.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/window.h>

#include "wexa/app.h"

namespace wexatest {

class TestApp : public CWEXAApp {
 public:
  bool OnInit() override { return true; }
};

// wx's own log would show a modal message box at the next idle time, which
// blocks the test process; this one fails the running test with the text of
// an error or warning, and sends other messages to standard error.  It is
// the active log of every test process.
class TestLog : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override;
};

TestApp& App();
// Runs the event loop (and idle handling) until `done` holds or `timeout_ms`
// passes; true when it holds.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000);
// Lets pending events and idle work run.
void Pump();
// The window's pixels as the X server shows them (the window must be mapped).
wxBitmap Capture(wxWindow* window);
// A screen rectangle as the X server shows it now, without running any of
// the program's events first.
wxBitmap CaptureScreen(const wxRect& r);
// Gives the window the keyboard focus, then presses and releases a key (an X
// keysym) with optional modifier keysyms held, through the XTEST extension,
// as a user at the keyboard would.  False when the server lacks XTEST.
bool FocusWindow(wxWindow* window);
bool PressKey(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {});
// The mouse as a user moves it, through XTEST: the pointer to a screen
// point, the left button down or up.  Each lets the events run.
bool MoveMouse(const wxPoint& screenPt);
bool LeftButton(bool down);
// A left click at a screen point: the pointer moves there, the button goes
// down and up, with the modifier keysyms held (Shift_L, Control_L...).
bool ClickAt(const wxPoint& screenPt, std::initializer_list<unsigned long> modifiers = {});
// Two left clicks at a screen point, quick enough to be a double click.
bool DoubleClickAt(const wxPoint& screenPt);
// A left click in the middle of a window that the screen shows (a window in
// a scrolled one is scrolled into view first).
bool Click(wxWindow* w);
// The wheel under the pointer turned by `notches`: positive away from the
// user (up), negative towards.
bool TurnWheel(int notches);

// Scrolls the scrolled window that holds `w` (if any) until `w` lies
// wholly inside what it shows; true when it does.
bool ScrollIntoView(wxWindow* w);

// A screen point inside the tab of `page` on a notebook's tab strip, as the
// notebook's hit test finds it (wxDefaultPosition when the tab is not
// shown, such as one scrolled out of a strip that is too short).
wxPoint TabPoint(wxWindow* book, size_t page);

// Chooses page `page` of a notebook with the mouse, as an operator does: a
// click on its tab, or, while its tab is scrolled out of a short strip, on
// the strip's arrow towards it.  True once the notebook shows that page.
bool ClickTab(wxWindow* book, size_t page);

// Top-level windows as the X server stacks them (no window manager runs on
// the test server, so nothing but the program keeps a dialog over its
// window).  A top-level window counts when the server shows it; windows that
// stay on top by design (wxSTAY_ON_TOP) are left out of the comparison.
// True when `top` lies above every other such window of the program.
bool OnTop(wxWindow* top);
// The program's top-level window that `top` is transient for, or null.
wxWindow* TransientFor(wxWindow* top);
// True when the server's keyboard focus is in `top`'s window.
bool HasKeyboard(wxWindow* top);
// The focus shows on `w`: it has the focus (wx's, or the toolkit's on a
// part of it such as a drop-down list's button), the screen shows it whole
// inside every window around it (a scrolled page shows it, not a part
// scrolled away), and its top-level window has the keyboard.
bool FocusShown(wxWindow* w);

// What is wrong with the layout of a window's visible controls, one line per
// fault: two visible siblings that overlap (a control inside a group box
// that is its sibling is in its place), or a control that does not lie
// wholly inside its parent (a scrolled parent: inside its virtual area).
// Empty when every control is whole and apart.
std::vector<std::string> LayoutFaults(wxWindow* top);

}  // namespace wexatest
