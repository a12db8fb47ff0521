#pragma once
// The handheld's window tests: a private X server and wx for the whole test
// process (wx assertions fail the running test), the event loop run for a
// while, screenshots, and the mouse and keyboard as a user works them,
// through the XTEST extension on a connection of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "xvfb.h"

namespace palmconsole::windowtest {

// Register one per test process with ::testing::AddGlobalTestEnvironment.
class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // Runs the event loop for `ms` milliseconds: pending events, drawing and
  // idle work.
  static void Settle(int ms);

 private:
  std::unique_ptr<vwtest::XvfbServer> xvfb_;
  std::unique_ptr<wxGUIEventLoop> loop_;
  std::unique_ptr<wxEventLoopActivator> active_;
};

// The window's client area as the X server shows it, once its drawing is
// done.
wxImage Shot(wxWindow* w);
// The same as the X server shows it now, running no events: for a look
// taken while the window is busy.
wxImage ShotAsIs(wxWindow* w);
// Saved among the build's screenshots.
void Save(const wxImage& img, const std::string& name);

// The pointer to a point of `w` (its client coordinates), then a press and
// release of `button` (1 the left button; 4 and 5 a notch of the wheel up
// and down).  The events then run.
void Click(wxWindow* w, const wxPoint& at, unsigned button = 1);
// The same, leaving the events to whatever runs next.
void ClickQueued(wxWindow* w, const wxPoint& at);
void ClickCentre(wxWindow* w, unsigned button = 1);
// The left button pressed at `from`, the pointer moved to `to` and the
// button released there (points of `w`).
void Drag(wxWindow* w, const wxPoint& from, const wxPoint& to);
// Types `text` (digits, letters and '.') on the keyboard into the window
// that has the focus.
void Type(const std::string& text);

// The screen rectangle of an open menu's pop-up window, as GDK has it from
// the X server; empty while the menu is not on the screen.
wxRect MenuOnScreen(wxMenu& menu);

}  // namespace palmconsole::windowtest
