/*
 * Gives window tests a running wx on an X server of their own, plus faked input and screenshots
 * taken through Xlib. The environment brings up the server, wx and an event loop that is made
 * active but never run as a main loop, so windows react only while `Settle` pumps it. Input goes
 * out on a short-lived second connection and normally ends in a `Settle`, so its effects are there
 * when the helper returns. Screenshots read the root window's pixels rather than asking wx to
 * draw.
 */
#include "window_rig.h"

#include <dlfcn.h>

#include <chrono>
#include <filesystem>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
// Last: its macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace palmconsole::windowtest {
namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Runs `fake` on a display connection of its own, then lets the events run
// unless told to leave them.
template <class Fake>
void WithXTest(Fake fake, bool settle = true) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  fake(dpy);
  // Waits until the server has handled the faked input; without it the loop could start before the
  // events exist.
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (settle) WindowEnvironment::Settle(100);
}

}  // namespace

void WindowEnvironment::SetUp() {
  // Installed before wx starts, so an assertion during start-up is reported too.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line) << "wx assertion in " << func.utf8_str().data() << ": "
                                                 << cond.utf8_str().data() << " " << msg.utf8_str().data();
  });
  xvfb_ = std::make_unique<vwtest::XvfbServer>();
  ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
  wxApp::SetInstance(new TestApp);
  int argc = 1;
  static char name[] = "palmconsole_window_tests";
  static char* argv[] = {name, nullptr};
  ASSERT_TRUE(wxEntryStart(argc, argv));
  // `wxEntryStart` does not call `OnInit`; that takes this separate call.
  ASSERT_TRUE(wxTheApp->CallOnInit());
  // Log messages go to the test's output, never into a message box.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxImage::AddHandler(new wxPNGHandler);
  loop_ = std::make_unique<wxGUIEventLoop>();
  // Makes `loop_` the one `wxEventLoopBase::GetActive` returns, which `Settle` dereferences
  // unchecked.
  active_ = std::make_unique<wxEventLoopActivator>(loop_.get());
}

void WindowEnvironment::TearDown() {
  // `Destroy` on a top-level window defers the deletion to idle time, so the `Settle` below must
  // run while the loop is still active.
  for (wxWindow* w : wxTopLevelWindows) w->Destroy();
  Settle(50);
  // The activator goes before the loop it refers to, and wx shuts down before its X server goes.
  active_.reset();
  loop_.reset();
  wxTheApp->OnExit();
  wxEntryCleanup();
  xvfb_.reset();
}

void WindowEnvironment::Settle(int ms) {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    // Waits at most 10 ms for an event, so a quiet loop neither spins nor overruns the deadline by
    // much. A slow handler can still overrun it, as the time is checked only between rounds.
    loop->DispatchTimeout(10);
    while (loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    loop->ProcessIdle();
  }
}

wxImage Shot(wxWindow* w) {
  w->Update();
  WindowEnvironment::Settle(300);
  return ShotAsIs(w);
}

wxImage ShotAsIs(wxWindow* w) {
  const wxRect r(w->GetScreenPosition(), w->GetClientSize());
  // Starts out black, so a failed capture gives a black image of the expected size, not an invalid
  // one.
  wxImage image(r.width, r.height);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return image;
  XSync(dpy, False);
  if (XImage* x = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes,
                            ZPixmap)) {
    for (int y = 0; y < r.height; ++y)
      for (int col = 0; col < r.width; ++col) {
        // Takes the pixel as 0xRRGGBB: 0x3366CC becomes red 51, green 102, blue 204.
        const unsigned long p = XGetPixel(x, col, y);
        image.SetRGB(col, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    XDestroyImage(x);
  }
  XCloseDisplay(dpy);
  return image;
}

void Save(const wxImage& img, const std::string& name) {
  std::filesystem::create_directories(PALMCONSOLE_SCREENSHOT_DIR);
  ASSERT_TRUE(img.SaveFile(std::string(PALMCONSOLE_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

namespace {

void FakeClick(wxWindow* w, const wxPoint& at, unsigned button, bool settle) {
  const wxPoint screen = w->ClientToScreen(at);
  WithXTest(
      [&](Display* dpy) {
        // XTEST wants root coordinates, hence `screen`; -1 means the screen the pointer is on. The
        // last argument is a delay in milliseconds, and `CurrentTime` is 0, so nothing waits.
        XTestFakeMotionEvent(dpy, -1, screen.x, screen.y, CurrentTime);
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
      },
      settle);
}

}  // namespace

void Click(wxWindow* w, const wxPoint& at, unsigned button) { FakeClick(w, at, button, true); }

void ClickQueued(wxWindow* w, const wxPoint& at) { FakeClick(w, at, 1, false); }

void ClickCentre(wxWindow* w, unsigned button) {
  const wxSize size = w->GetClientSize();
  Click(w, wxPoint(size.x / 2, size.y / 2), button);
}

void Drag(wxWindow* w, const wxPoint& from, const wxPoint& to) {
  // Both ends are fixed in screen coordinates first, so a window that moves during the drag does
  // not shift the target.
  const wxPoint a = w->ClientToScreen(from), b = w->ClientToScreen(to);
  WithXTest([&](Display* dpy) {
    XTestFakeMotionEvent(dpy, -1, a.x, a.y, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  });
  // A stop halfway, with its own `Settle`, lets wx handle a motion with the button held before the
  // release. From (10, 10) to (50, 30) it is (30, 20). The button stays down between connections
  // because the server holds its state.
  WithXTest([&](Display* dpy) { XTestFakeMotionEvent(dpy, -1, (a.x + b.x) / 2, (a.y + b.y) / 2, CurrentTime); });
  WithXTest([&](Display* dpy) {
    XTestFakeMotionEvent(dpy, -1, b.x, b.y, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  });
}

void Type(const std::string& text) {
  WithXTest([&](Display* dpy) {
    for (const char c : text) {
      // For ASCII letters and digits the keysym equals the character code: '7' is 0x37, the value
      // of `XK_7`.
      const KeySym sym = c == '.' ? XK_period : KeySym(c);
      const KeyCode code = XKeysymToKeycode(dpy, sym);
      XTestFakeKeyEvent(dpy, code, True, CurrentTime);
      XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    }
  });
}

wxRect MenuOnScreen(wxMenu& menu) {
  using Widget = void* (*)(void*);
  using Origin = int (*)(void*, int*, int*);
  using Extent = int (*)(void*);
  using Mapped = int (*)(void*);
  // Looks GTK and GDK up among the libraries already loaded, once per process, so no GTK headers
  // are needed here. The aliases above must match the C signatures, since the casts go unchecked.
  static const auto toplevel = reinterpret_cast<Widget>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_toplevel"));
  static const auto window = reinterpret_cast<Widget>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto mapped = reinterpret_cast<Mapped>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
  static const auto origin = reinterpret_cast<Origin>(::dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
  static const auto width = reinterpret_cast<Extent>(::dlsym(RTLD_DEFAULT, "gdk_window_get_width"));
  static const auto height = reinterpret_cast<Extent>(::dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
  if (!toplevel || !window || !mapped || !origin || !width || !height) return {};
  void* top = toplevel(menu.m_menu);
  // The pop-up's top-level widget can exist while hidden, so being mapped is what counts as open.
  if (!top || !mapped(top)) return {};
  void* gdk = window(top);
  if (!gdk) return {};
  int x = 0, y = 0;
  origin(gdk, &x, &y);
  return wxRect(x, y, width(gdk), height(gdk));
}

}  // namespace palmconsole::windowtest
