// The per-process GUI environment: Xvfb, then wx on it; torn down in reverse.
#include "gui_harness.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>

#include <wx/evtloop.h>
#include <wx/bookctrl.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "xvfb.h"

namespace wexatest {

void TestLog::DoLogTextAtLevel(wxLogLevel level, const wxString& msg) {
  if (level <= wxLOG_Warning)
    ADD_FAILURE() << "wx logged: " << msg.utf8_str().data();
  else
    fprintf(stderr, "wx: %s\n", msg.utf8_str().data());
}

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A wx assertion fails the running test; it never opens a dialog.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
      ADD_FAILURE_AT(file.utf8_str().data(), line)
          << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
          << msg.utf8_str().data();
    });
    xvfb_ = std::make_unique<vwtest::XvfbServer>();
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    app_ = new TestApp;
    wxApp::SetInstance(app_);
    int argc = 1;
    static char name[] = "wexa_xvfb_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "wx did not start on " << xvfb_->display();
    ASSERT_TRUE(app_->CallOnInit());
    delete wxLog::SetActiveTarget(new TestLog);
    loop_ = std::make_unique<wxGUIEventLoop>();
    activator_ = std::make_unique<wxEventLoopActivator>(loop_.get());
  }

  void TearDown() override {
    if (app_) {
      // Windows the tests left open go first.
      for (wxWindow* w : wxTopLevelWindows) w->Destroy();
      Pump();
      activator_.reset();
      loop_.reset();
      app_->OnExit();
      wxEntryCleanup();
      app_ = nullptr;
    }
    xvfb_.reset();
  }

  TestApp* app_ = nullptr;

 private:
  std::unique_ptr<vwtest::XvfbServer> xvfb_;
  std::unique_ptr<wxGUIEventLoop> loop_;
  std::unique_ptr<wxEventLoopActivator> activator_;
};

GuiEnvironment* g_env = static_cast<GuiEnvironment*>(::testing::AddGlobalTestEnvironment(new GuiEnvironment));

}  // namespace

TestApp& App() { return *g_env->app_; }

void Pump() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  for (int i = 0; i < 100 && loop->Pending(); ++i) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  loop->ProcessIdle();
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    loop->DispatchTimeout(10);  // returns as soon as an event came
    Pump();
  }
  return true;
}

wxBitmap Capture(wxWindow* window) {
  // The screen area of the window, read from the server's root window on a
  // connection of our own (no window manager: nothing covers the window).
  window->Update();
  Pump();
  return CaptureScreen(window->GetScreenRect());
}

wxBitmap CaptureScreen(const wxRect& r) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return wxBitmap();
  XSync(dpy, False);
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes,
                          ZPixmap);
  wxBitmap out;
  if (img) {
    wxImage image(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    XDestroyImage(img);
    out = wxBitmap(image);
  }
  XCloseDisplay(dpy);
  return out;
}

namespace {
// The mapped top-level X window that covers the middle of `want`, or 0.
Window ViewableWindowAt(Display* dpy, const wxRect& want) {
  Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return 0;
  const wxPoint middle = want.GetTopLeft() + wxPoint(want.width / 2, want.height / 2);
  for (unsigned int i = count; i-- > 0 && !found;) {  // topmost first
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
        wxRect(a.x, a.y, a.width, a.height).Contains(middle))
      found = children[i];
  }
  XFree(children);
  return found;
}
}  // namespace

bool FocusWindow(wxWindow* window) {
  wxWindow* top = wxGetTopLevelParent(window);
  if (!top || !top->IsShown()) return false;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  // No window manager runs on the test server: once the server shows the
  // frame, the focus goes straight to its X window.
  Window found = 0;
  WaitFor([&] { return (found = ViewableWindowAt(dpy, top->GetScreenRect())) != 0; }, 5000);
  if (found) XSetInputFocus(dpy, found, RevertToParent, CurrentTime);
  // The toolkit gives the focus later with the time of the last input it
  // saw, which the server ignores when it is older than this change: a key
  // without effect (Shift) brings that time up to now, as an operator's own
  // input would.
  int event = 0, error = 0, major = 0, minor = 0;
  if (found && XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (!found) return false;
  window->SetFocus();
  if (!WaitFor([window] { return wxWindow::FindFocus() == window; }, 5000)) return false;
  // What the window does on taking the focus (selecting an edit's text) is
  // done before the next key.
  Pump();
  return true;
}

bool PressKey(unsigned long keysym, std::initializer_list<unsigned long> modifiers) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  int event, error, major, minor;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    XCloseDisplay(dpy);
    return false;
  }
  for (unsigned long m : modifiers) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), True, CurrentTime);
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, *it), False, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  Pump();
  return true;
}

namespace {
// Runs `fake` on a connection of our own when the server has XTEST.
template <class Fake>
bool WithXTest(Fake fake) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  int event, error, major, minor;
  const bool ok = XTestQueryExtension(dpy, &event, &error, &major, &minor);
  if (ok) fake(dpy);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  // The program sees the events once its loop has run.
  WaitFor([] { return false; }, 30);
  return ok;
}
}  // namespace

bool MoveMouse(const wxPoint& p) {
  return WithXTest([p](Display* dpy) { XTestFakeMotionEvent(dpy, -1, p.x, p.y, CurrentTime); });
}

bool LeftButton(bool down) {
  return WithXTest([down](Display* dpy) { XTestFakeButtonEvent(dpy, 1, down ? True : False, CurrentTime); });
}

bool ClickAt(const wxPoint& p, std::initializer_list<unsigned long> modifiers) {
  if (!MoveMouse(p)) return false;
  const std::vector<unsigned long> held(modifiers);
  const auto keys = [&](bool down) {
    return WithXTest([&](Display* dpy) {
      for (unsigned long m : held) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), down ? True : False, CurrentTime);
    });
  };
  if (!held.empty() && !keys(true)) return false;
  const bool clicked = LeftButton(true) && LeftButton(false);
  if (!held.empty()) keys(false);
  return clicked;
}

bool DoubleClickAt(const wxPoint& p) {
  if (!MoveMouse(p)) return false;
  // Both clicks go to the server at once, well inside the toolkit's double
  // click time.
  return WithXTest([](Display* dpy) {
    for (int i = 0; i < 2; ++i) {
      XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
      XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    }
  });
}

bool Click(wxWindow* w) {
  if (!w || !ScrollIntoView(w) || !w->IsShownOnScreen()) return false;
  return ClickAt(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
}

bool TurnWheel(int notches) {
  // The X server reports the wheel as buttons 4 (up) and 5 (down).
  const unsigned int button = notches > 0 ? 4 : 5;
  bool ok = true;
  for (int i = 0; i < std::abs(notches) && ok; ++i)
    ok = WithXTest([button](Display* dpy) {
      XTestFakeButtonEvent(dpy, button, True, CurrentTime);
      XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    });
  return ok;
}

bool ScrollIntoView(wxWindow* w) {
  wxWindow* holder = w->GetParent();
  while (holder && !dynamic_cast<wxScrollHelperBase*>(holder)) holder = holder->GetParent();
  const auto inside = [&] {
    return !holder || holder->GetScreenRect().Contains(w->GetScreenRect());
  };
  if (inside()) return true;
  auto* scroll = dynamic_cast<wxScrollHelperBase*>(holder);
  int ux = 0, uy = 0, vx = 0, vy = 0;
  scroll->GetScrollPixelsPerUnit(&ux, &uy);
  scroll->GetViewStart(&vx, &vy);
  // The window's place in the scrolled area, then the view's start to put
  // it in the middle of what the holder shows.
  const wxPoint at = w->GetScreenPosition() - holder->GetScreenPosition() + wxPoint(vx * ux, vy * uy);
  const wxSize shown = holder->GetClientSize();
  const int x = ux > 0 ? std::max(0, at.x - (shown.x - w->GetSize().x) / 2) / ux : -1;
  const int y = uy > 0 ? std::max(0, at.y - (shown.y - w->GetSize().y) / 2) / uy : -1;
  scroll->Scroll(x, y);
  return WaitFor(inside, 2000);
}

namespace {

// The X window of a top-level window's widget (0 while it has none).
Window XWindowOf(wxWindow* top) {
  using GetWindow = void* (*)(void*);
  using GetXid = unsigned long (*)(void*);
  static const auto gdkWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto xid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  if (!top || !top->GetHandle() || !gdkWindow || !xid) return 0;
  void* gdk = gdkWindow(top->GetHandle());
  return gdk ? Window(xid(gdk)) : 0;
}

bool Viewable(Display* dpy, Window w) {
  XWindowAttributes a;
  return w && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// The top-level windows of the program in the server's stacking order,
// lowest first.
std::vector<Window> Stack(Display* dpy) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return out;
  out.assign(children, children + count);
  XFree(children);
  return out;
}

}  // namespace

bool OnTop(wxWindow* top) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  const Window mine = XWindowOf(top);
  const std::vector<Window> stack = Stack(dpy);
  const auto place = [&](Window w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
  bool above = mine && Viewable(dpy, mine) && place(mine) < std::ptrdiff_t(stack.size());
  for (wxWindow* other : wxTopLevelWindows) {
    if (!above) break;
    const Window w = XWindowOf(other);
    if (other == top || w == mine || other->HasFlag(wxSTAY_ON_TOP) || !Viewable(dpy, w)) continue;
    above = place(w) < place(mine);
  }
  XCloseDisplay(dpy);
  return above;
}

wxWindow* TransientFor(wxWindow* top) {
  using GetTransient = void* (*)(void*);
  static const auto transient = reinterpret_cast<GetTransient>(dlsym(RTLD_DEFAULT, "gtk_window_get_transient_for"));
  void* owner = top && top->GetHandle() && transient ? transient(top->GetHandle()) : nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (owner && w->GetHandle() == owner) return w;
  return nullptr;
}

bool HasKeyboard(wxWindow* top) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  const Window mine = XWindowOf(top);
  // The focus may rest on a window inside it.
  bool inside = false;
  for (Window w = focus; w && w != PointerRoot && !inside;) {
    inside = w == mine;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent == root ? 0 : parent;
  }
  XCloseDisplay(dpy);
  return inside;
}

// The toolkit's focus is inside `w` (on a part of its own, such as the
// button of a drop-down list, which wx does not count as its focus).
bool ToolkitFocusInside(wxWindow* w) {
  using GetFocus = void* (*)(void*);
  using IsAncestor = int (*)(void*, void*);
  static const auto focusOf = reinterpret_cast<GetFocus>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
  static const auto isAncestor = reinterpret_cast<IsAncestor>(dlsym(RTLD_DEFAULT, "gtk_widget_is_ancestor"));
  wxWindow* top = wxGetTopLevelParent(w);
  void* focus = top && top->GetHandle() && focusOf ? focusOf(top->GetHandle()) : nullptr;
  return focus && w->GetHandle() && isAncestor && (focus == w->GetHandle() || isAncestor(focus, w->GetHandle()));
}

bool FocusShown(wxWindow* w) {
  if (!w || !w->IsShownOnScreen()) return false;
  if (wxWindow::FindFocus() != w && !(wxWindow::FindFocus() == nullptr && ToolkitFocusInside(w))) return false;
  const wxRect r = w->GetScreenRect();
  for (wxWindow* p = w->GetParent(); p && !p->IsTopLevel(); p = p->GetParent())
    if (!wxRect(p->GetScreenPosition() + p->GetClientAreaOrigin(), p->GetClientSize()).Contains(r)) {
      // Group boxes draw their frame around controls that reach their edge.
      if (!dynamic_cast<wxStaticBox*>(p)) return false;
    }
  return HasKeyboard(wxGetTopLevelParent(w));
}

wxPoint TabPoint(wxWindow* window, size_t page) {
  auto* book = dynamic_cast<wxBookCtrlBase*>(window);
  if (!book) return wxDefaultPosition;
  // The middle of the points of the tab along the strip's first rows, once
  // the toolkit has placed the tabs.
  int first = -1, last = -1, row = -1;
  WaitFor([&] {
    const wxSize size = book->GetSize();
    for (int y = 2; y < std::min(size.y, 60) && row < 0; y += 2)
      for (int x = 0; x < size.x; ++x)
        if (book->HitTest(wxPoint(x, y)) == int(page)) {
          if (first < 0) first = x, row = y;
          last = x;
        }
    return row >= 0;
  }, 2000);
  if (row < 0) return wxDefaultPosition;
  return book->ClientToScreen(wxPoint((first + last) / 2, row + 6));
}

bool ClickTab(wxWindow* window, size_t page) {
  auto* book = dynamic_cast<wxBookCtrlBase*>(window);
  if (!book || page >= book->GetPageCount()) return false;
  const auto shown = [&] { return book->GetSelection() == int(page) && book->GetPage(page)->IsShownOnScreen(); };
  for (size_t tries = 0; tries <= book->GetPageCount() && !shown(); ++tries) {
    wxPoint at = TabPoint(book, page);
    if (at == wxDefaultPosition) {
      // The arrows lie at the ends of the strip, on the row of the tabs.
      const wxPoint current = TabPoint(book, size_t(std::max(0, book->GetSelection())));
      if (current == wxDefaultPosition) return false;
      const int x = int(page) > book->GetSelection() ? book->GetSize().x - 6 : 6;
      at = wxPoint(book->GetScreenPosition().x + x, current.y);
    }
    if (!ClickAt(at)) return false;
    WaitFor(shown, 1000);
  }
  return shown();
}

namespace {

std::string Describe(wxWindow* w) {
  std::string name = w->GetClassInfo() ? std::string(wxString(w->GetClassInfo()->GetClassName()).utf8_str()) : "?";
  const wxString label = w->GetLabel();
  if (!label.empty()) name += " \"" + std::string(label.utf8_str()) + "\"";
  const wxRect r = w->GetRect();
  return name + " (" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + ")";
}

// A child's rectangle as its parent places it (a scrolled parent: in its
// virtual area).
wxRect ChildRect(wxWindow* child) {
  wxRect r = child->GetRect();
  if (auto* scroll = dynamic_cast<wxScrollHelperBase*>(child->GetParent())) {
    int ux = 0, uy = 0, vx = 0, vy = 0;
    scroll->GetScrollPixelsPerUnit(&ux, &uy);
    scroll->GetViewStart(&vx, &vy);
    r.Offset(vx * ux, vy * uy);
  }
  return r;
}

// The area a child may take, in the same coordinates: the client area; a
// top-level window's whole area (its menu and status bars lie outside the
// client area); a scrolled window's virtual area; a notebook's own
// rectangle (GTK places the pages in the notebook's parent's coordinates).
wxRect ChildArea(wxWindow* parent) {
  if (parent->IsTopLevel()) return wxRect(wxPoint(0, 0), parent->GetSize());
  if (dynamic_cast<wxBookCtrlBase*>(parent)) return parent->GetRect();
  wxSize size = parent->GetClientSize();
  if (dynamic_cast<wxScrollHelperBase*>(parent)) size.IncTo(parent->GetVirtualSize());
  return wxRect(wxPoint(0, 0), size);
}

void Collect(wxWindow* parent, std::vector<std::string>& faults) {
  std::vector<wxWindow*> shown;
  for (wxWindow* child : parent->GetChildren())
    // A window without width or height shows nothing (an empty dock area).
    if (!child->IsTopLevel() && child->IsShown() && child->GetSize().x > 0 && child->GetSize().y > 0)
      shown.push_back(child);
  const wxRect area = ChildArea(parent);
  for (wxWindow* child : shown) {
    const wxRect r = ChildRect(child);
    if (r.width <= 0 || r.height <= 0 || !area.Contains(r))
      faults.push_back(Describe(child) + " is not inside " + Describe(parent));
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const wxRect a = ChildRect(shown[i]), b = ChildRect(shown[j]);
      if (!a.Intersects(b)) continue;
      // A group box frames the controls inside it.
      if (dynamic_cast<wxStaticBox*>(shown[i]) && a.Contains(b)) continue;
      if (dynamic_cast<wxStaticBox*>(shown[j]) && b.Contains(a)) continue;
      faults.push_back(Describe(shown[i]) + " overlaps " + Describe(shown[j]));
    }
  for (wxWindow* child : shown) Collect(child, faults);
}

}  // namespace

std::vector<std::string> LayoutFaults(wxWindow* top) {
  std::vector<std::string> faults;
  if (top) Collect(top, faults);
  return faults;
}

}  // namespace wexatest
