// The console's wall grid (CChildView) drawn under a private Xvfb, against one
// frame at 60 Hz (16.7 ms), side by side in one run.
//
// The view fills the client area of a frame of its own, kViewWidth x
// kViewHeight pixels (more than the grid's 650 x 520 in the console's
// default 1000 x 720 window), on a side x side document: every panel enabled, most
// of them on with a source (a coloured cell), every seventh switched off,
// every thirteenth disabled, a block of selected panels and the cursor.
//
// BM_FullRedraw/side: the whole client area invalidated, painted (Update) and
// the X server caught up (XSync on wx's own connection), so each iteration is
// the time until the picture is on the server.
// BM_OnePanelUpdate/side: one panel's state changes (as a service event
// changes it) and the view is told the way the main frame tells it after an
// applied event, an update naming that panel (UpdateView below); painted and
// synced the same way.
//
// Each reports ms per iteration and x_frame, that time over 16.7 ms (the
// goal: at most 1 for the full redraw of a 256 x 256 wall).  A case whose
// paints did not all run reports an error instead of a figure.
//
// --screenshots=DIR runs no benchmark: it writes the view's pixels as the X
// server shows them for each side (DIR/grid_SIDE.png), to compare the
// picture before and after a change to the drawing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "gui_harness.h"
#include "vwtest.h"
#include "wallviews/childview.h"
#include "wexa/app.h"
#include "xvfb.h"

// After the view: Xlib defines names (None) the grid model uses.
#include <X11/Xlib.h>

namespace {

constexpr int kViewWidth = 1000, kViewHeight = 600;
constexpr double kFrameMs = 1000.0 / 60.0;

class BenchApp : public CWEXAApp {
 public:
  bool OnInit() override { return true; }
};

struct Host : IGridViewHost {
  CCLRegMan registry{u"Velmora", u"Tarnview", u"2.0", u"WallConsole"};
  CClientDoc doc{registry};
  CClientDoc& Doc() override { return doc; }
};

// Panel k of a side x side wall in row-major order, in one of the states an
// operator sees at once on a running wall.
void MakeWall(_ClientPanelsInfo& m, DWORD side) {
  m.Resize(side, side);
  for (DWORD k = 0; k < side * side; ++k) {
    const DWORD r = k / side, c = k % side;
    _OnePanelInfo3& p = *m.GetPanel(r, c);
    if (k % 13 != 0) p.flags |= wallmodel::kFlagEnabled;
    p.state = k % 7 == 0 ? 0 : 2;
    p.source = DA_CMD_NameTable::kSourceOrder[k % 6];
    if (r >= 2 && r < 6 && c >= 2 && c < 6) p.flags |= wallmodel::kFlagSelected;
  }
  m.CollectSelection();
}

// What the main frame does to the view after an applied event changed one
// panel: the update names the panel's place.
void UpdateView(CChildView* view, DWORD row, DWORD col) {
  const PanelUpdateHint hint{{{row, col}}};
  view->OnUpdate(&hint);
}

// Paints what is invalid now and waits until the X server has drawn it.
void PaintAndSync(CChildView* view) {
  view->Update();
  XSync(wxGetX11Display(), False);
}

struct Window {
  explicit Window(DWORD side) {
    MakeWall(host.doc.m_panels, side);
    frame = new wxFrame(nullptr, wxID_ANY, "grid");
    view = new CChildView(&host, frame);
    view->Selection().SetCursor({1, 1});
    view->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
      ++paints;
      e.Skip();
    });
    frame->SetClientSize(kViewWidth, kViewHeight);
    frame->Show();
    // Until the frame is mapped and its first picture is drawn.
    for (int i = 0; i < 200 && !(frame->IsShownOnScreen() && paints > 0); ++i) {
      wxEventLoopBase::GetActive()->DispatchTimeout(10);
      wxTheApp->ProcessPendingEvents();
    }
    PaintAndSync(view);
  }
  ~Window() {
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxEventLoopBase::GetActive()->ProcessIdle();  // deletes the frame
  }
  bool Ready() const { return frame->IsShownOnScreen() && view->GetClientSize() == wxSize(kViewWidth, kViewHeight); }

  Host host;
  wxFrame* frame = nullptr;
  CChildView* view = nullptr;
  long paints = 0;
};

void Report(benchmark::State& state, double seconds, long iterations) {
  const double ms = seconds * 1000.0 / double(iterations);
  state.counters["ms"] = ms;
  state.counters["x_frame"] = ms / kFrameMs;
}

void BM_FullRedraw(benchmark::State& state) {
  Window w(DWORD(state.range(0)));
  if (!w.Ready()) return state.SkipWithError("the window was not shown at its size");
  const long before = w.paints;
  long iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    w.view->Refresh(false);
    PaintAndSync(w.view);
    ++iterations;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (w.paints - before != iterations) return state.SkipWithError("not every redraw painted");
  Report(state, seconds, iterations);
}
BENCHMARK(BM_FullRedraw)->Arg(16)->Arg(64)->Arg(256)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnePanelUpdate(benchmark::State& state) {
  const DWORD side = DWORD(state.range(0));
  Window w(side);
  if (!w.Ready()) return state.SkipWithError("the window was not shown at its size");
  // A panel in the middle of the wall, switched between on and initialising
  // (as an event of the service's monitor switches it).
  _OnePanelInfo3* panel = w.host.doc.m_panels.GetPanel(side / 2, side / 2 + 1);
  const long before = w.paints;
  long iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    panel->state = panel->state == 2 ? 1 : 2;
    UpdateView(w.view, side / 2, side / 2 + 1);
    PaintAndSync(w.view);
    ++iterations;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (w.paints - before != iterations) return state.SkipWithError("not every update painted");
  Report(state, seconds, iterations);
}
BENCHMARK(BM_OnePanelUpdate)->Arg(16)->Arg(64)->Arg(256)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

// The view's pixels of each side's wall into DIR; false when one failed.
bool WriteScreenshots(const std::string& dir) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  for (DWORD side : {16u, 64u, 256u}) {
    Window w(side);
    const wxBitmap shot = wexatest::CaptureScreen(w.view->GetScreenRect());
    const std::string path = dir + "/grid_" + std::to_string(side) + ".png";
    if (!w.Ready() || !shot.IsOk() || !shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string screenshots;
  if (argc > 1 && std::strncmp(argv[argc - 1], "--screenshots=", 14) == 0) screenshots = argv[--argc] + 14;
  // --help is answered before anything is set up.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vwtest::TempMachineRoot root;  // never the host's registry or files
  vwtest::XvfbServer xvfb;
  if (!xvfb.ok()) {
    std::fprintf(stderr, "%s\n", xvfb.error().c_str());
    return 1;
  }
  // wx's errors go to standard error: no message box stops the run.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString&) {
    std::fprintf(stderr, "wx assertion %s:%d %s: %s\n", file.utf8_str().data(), line, func.utf8_str().data(),
                 cond.utf8_str().data());
  });
  auto* app = new BenchApp;
  wxApp::SetInstance(app);
  int wxArgc = 1;
  static char name[] = "grid_redraw_bench";
  static char* wxArgv[] = {name, nullptr};
  if (!wxEntryStart(wxArgc, wxArgv) || !app->CallOnInit()) {
    std::fprintf(stderr, "wx did not start on %s\n", xvfb.display().c_str());
    return 1;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  bool ok = true;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    if (screenshots.empty())
      benchmark::RunSpecifiedBenchmarks();
    else
      ok = WriteScreenshots(screenshots);
  }
  app->OnExit();
  wxEntryCleanup();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
