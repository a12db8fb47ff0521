// wallrun: the system on its embedded machine: wallsvc with simulated panels
// of all three generations, and the console on the 4 x 4 wall.
//  1. starts panel simulators on pseudo-terminals: four lines of generation
//     3 (panels 1..4 each, the 4 x 4 wall: line c is column c, panel r + 1
//     is row r), one line of generation 1 and one of generation 2 (panels 1
//     and 2 each); as root the lines are registered as COM1..COM6 in the
//     port table, otherwise they are named by device path;
//  2. registers wallsvc and the console, stores the 4 x 4 wall as the
//     service's configuration "Demo wall 4x4", loads a 1 x 2 wall into a
//     control object of generation 1 and one of generation 2 and switches
//     those panels on;
//  3. with a display: opens the console attached to the 4 x 4 wall until
//     the operator closes it;
//     with --screenshot PATH (no display needed: the script runs it under
//     Xvfb): runs "wallconsole /connect:localhost /get:Demo wall 4x4
//     /power:on" and waits for it to end, then opens the console attached
//     to the wall, selects every panel, and once the grid shows every panel
//     on and its window no longer changes, saves a picture of the window and
//     prints the path (the same picture on every run);
//  4. closes the configurations and stops the simulators and the wallsvc
//     that its activation started (also when wallrun is stopped by a
//     signal: then the service, which still holds the configurations, is
//     ended with the rest).
// The 4 x 4 wall is also saved as a file in the operator's documents
// folder, where the handheld's configuration list looks by default.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "platform/program_options.h"
#include "mainframe.h"
#include "platform/com/objbase.h"
#include "vwtools/child_program.h"
#include "platform/machine_root.h"
#include "platform/special_folders.h"
#include "platform/text.h"
#include "svccom/wallsvc_tlb.h"
#include "wallconsole/doc_commands.h"
#include "wallmodel/panels_info.h"
#include "wexa/app.h"
#include "wexa/cmdids.h"


namespace {

const char16_t kWallName[] = u"Demo wall 4x4";

// The programs wallrun started (the simulators, the console's batch and the
// service its activation started); a signal that stops wallrun stops them
// first.
constexpr int kServiceSlot = 7;
volatile pid_t g_children[8] = {};

void StopChildrenAndDie(int sig) {
  for (volatile pid_t& pid : g_children)
    if (pid > 0) ::kill(pid, SIGTERM);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void Watch(int slot, const vwtools::ChildProgram& child) { g_children[slot] = child.pid; }
using Child = vwtools::ChildProgram;
using vwtools::BesideMe;

// The machine root a process runs on ("" for the default one).
std::string MachineRootOf(const std::filesystem::path& proc) {
  std::ifstream environ(proc / "environ", std::ios::binary);
  const std::string prefix = std::string(platform::kMachineRootEnv) + "=";
  for (std::string entry; std::getline(environ, entry, '\0');)
    if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
  return {};
}

// The wallsvc processes (the one beside wallrun) on wallrun's machine root.
std::vector<pid_t> ServicePids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::canonical(BesideMe("wallsvc"), ec);
  const char* root = std::getenv(platform::kMachineRootEnv);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link;
    if (std::filesystem::read_symlink(entry.path() / "exe", link) != exe) continue;
    if (MachineRootOf(entry.path()) == (root ? root : "")) pids.push_back(pid_t(std::stol(name)));
  }
  return pids;
}

// Notes the wallsvc that appeared since `before` as the one wallrun started.
void WatchStartedService(const std::vector<pid_t>& before) {
  for (pid_t pid : ServicePids())
    if (std::find(before.begin(), before.end(), pid) == before.end()) g_children[kServiceSlot] = pid;
}

// Ends the service wallrun started and waits until it has ended (it is not
// wallrun's child: activation started it on its own); bounded by 30 s, after
// which it is killed.
void StopStartedService() {
  const pid_t pid = g_children[kServiceSlot];
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int waited = 0; waited < 30000 && std::filesystem::exists(proc); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (std::filesystem::exists(proc)) ::kill(pid, SIGKILL);
  g_children[kServiceSlot] = 0;
}

// A line of simulated panels; its port name.
bool StartLine(Child& sim, int generation, const char* panels, int comNumber, std::string& port) {
  std::vector<std::string> args{BesideMe("panelsim"), "--gen", std::to_string(generation), "--panels", panels};
  if (::geteuid() == 0) {
    args.push_back("--register");
    args.push_back("COM" + std::to_string(comNumber));
  }
  if (!sim.start(args, true)) return false;
  const std::string line = sim.readLine();
  if (line.rfind("panelsim: ", 0) != 0) return false;
  port = ::geteuid() == 0 ? "COM" + std::to_string(comNumber) : line.substr(10);
  return true;
}

template <class Wall>
CComBSTR WallText(Wall& wall, const std::vector<std::string>& columns, DWORD rows, const char16_t* name) {
  wall.name = name;
  wall.description = u"Simulated panels";
  wall.Resize(rows, DWORD(columns.size()));
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < columns.size(); ++c) {
      auto* p = wall.GetPanel(r, c);
      p->port = platform::utf8_to_utf16(columns[c]).c_str();
      p->index = BYTE(r + 1);
      p->flags = wallmodel::kFlagEnabled;
    }
  wall.Resize(rows, DWORD(columns.size()));
  CComBSTR xml;
  wall.WriteMapXml(&xml);
  return xml;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "wallrun: %s failed (0x%08X)\n", what, unsigned(hr));
  return 1;
}

// The window's pixels as the X server shows them.
wxImage CaptureWindow(wxWindow* w) {
  w->Update();
  const wxRect r = w->GetScreenRect();
  wxImage image;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return image;
  XSync(dpy, False);
  if (XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes,
                              ZPixmap)) {
    image.Create(r.width, r.height);
    for (int py = 0; py < r.height; ++py)
      for (int px = 0; px < r.width; ++px) {
        const unsigned long p = XGetPixel(img, px, py);
        image.SetRGB(px, py, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return image;
}

bool SameImage(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3) == 0;
}

// The console on the 4 x 4 wall, attached through its configuration list
// (answered with the wall once; later lists are the operator's).
class ConsoleOnWallApp : public CWEXAApp {
 protected:
  CMainFrame* OpenAttached(bool quiet) {
    SetRegInfo(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
    CoSetApartmentWakeup([] { wxWakeUpIdle(); });
    GetRegMan().SetCUParameter(u"Settings", u"Server", CString(u"localhost"));
    auto* frame = new CMainFrame(GetRegMan());
    if (!frame->CreateFrame()) return nullptr;
    frame->SetQuiet(quiet);
    frame->configListAnswer = [](CConfigListDlg& dlg) {
      for (size_t i = 0; i < dlg.entries.size(); ++i)
        if (dlg.entries[i].name == CString(kWallName)) dlg.selected = LONG(i);
      return int(kListGet);
    };
    frame->ShowWindow(SW_SHOWNORMAL);
    SetTopWindow(frame);
    frame->CallAfter([frame] {
      wexaSendCommand(frame, ID_CONNECT_LAST);
      frame->configListAnswer = nullptr;
    });
    return frame;
  }
  int OnExit() override {
    CoSetApartmentWakeup({});
    return CWEXAApp::OnExit();
  }
};

class DemoApp : public ConsoleOnWallApp {
 public:
  bool OnInit() override { return OpenAttached(false) != nullptr; }
};

int RunConsoleWindow(int argc, char** argv) {
  wxApp::SetInstance(new DemoApp);
  return wxEntry(argc, argv);
}

// The console attached to the wall that the batch switched on, driven by a
// script whose steps end in the same visible state on every run: every
// panel selected, the grid's cursor on the first cell, every panel shown on.
// The picture is taken once two looks a second apart see the same window.
class ScreenshotApp : public ConsoleOnWallApp {
 public:
  explicit ScreenshotApp(std::string path) : path_(std::move(path)) {}
  bool OnInit() override {
    wxImage::AddHandler(new wxPNGHandler);
    // Quiet: no reminder or message box stops the script.
    if (!(frame_ = OpenAttached(true))) return false;
    step_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    step_.Start(250);
    return true;
  }
  bool Saved() const { return saved_; }

 private:
  bool AllShownOn() {
    CClientDoc& doc = frame_->Doc();
    if (!doc.IsConnected() || doc.m_panels.GetRows() != 4 || doc.m_panels.GetCols() != 4) return false;
    for (DWORD r = 0; r < 4; ++r)
      for (DWORD c = 0; c < 4; ++c)
        if (doc.m_panels.GetPanel(r, c)->state != 2) return false;
    return true;
  }
  void Step() {
    // About a minute for the whole script.
    if (++ticks_ > 240) return Finish();
    CClientDoc& doc = frame_->Doc();
    if (!doc.IsConnected()) return;
    if (!selected_) {
      wexaSendCommand(frame_, ID_SELECT_ALL);
      frame_->ResetScroll();
      selected_ = true;
    }
    if (!AllShownOn() || frame_->WaitWindowShown() || frame_->SyncWindowShown()) {
      last_ = wxImage();
      return;
    }
    if (ticks_ % 4 != 0) return;  // a look a second
    const wxImage now = CaptureWindow(frame_);
    if (SameImage(now, last_)) {
      saved_ = now.SaveFile(wxString::FromUTF8(path_), wxBITMAP_TYPE_PNG);
      return Finish();
    }
    last_ = now;
  }
  void Finish() {
    step_.Stop();
    frame_->Close();
  }

  std::string path_;
  CMainFrame* frame_ = nullptr;
  wxTimer step_;
  wxImage last_;
  int ticks_ = 0;
  bool selected_ = false;
  bool saved_ = false;
};

int RunBatchWithScreenshot(int argc, char** argv, const std::string& shot) {
  Child console;
  const std::string get = "/get:" + platform::utf16_to_utf8(kWallName);
  if (!console.start({BesideMe("wallconsole"), "/connect:localhost", get, "/power:on"}, false)) {
    std::fprintf(stderr, "wallrun: cannot start wallconsole\n");
    return 1;
  }
  Watch(6, console);
  const int code = console.wait();
  g_children[6] = 0;
  std::printf("wallconsole batch: exit status %d\n", code);
  std::fflush(stdout);
  auto* app = new ScreenshotApp(shot);
  wxApp::SetInstance(app);
  wxEntry(argc, argv);
  const bool saved = app->Saved();
  if (!saved) {
    std::fprintf(stderr, "wallrun: no picture of the console was taken\n");
    return 1;
  }
  std::printf("screenshot: %s\n", std::filesystem::absolute(shot).c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "wallrun", "usage: wallrun [--screenshot PATH]",
      "Runs wallsvc with simulated panels of the three generations on the machine root and the\n"
      "console on the 4 x 4 wall; without a display under Xvfb, saving a picture of the console."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  std::string shot;
  if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
    shot = argv[2];
  } else if (argc != 1) {
    return platform::usage_error(program, "unexpected arguments");
  }
  std::printf("machine root: %s\n", platform::machine_root().c_str());
  Child reg;
  if (!reg.start({BesideMe("wallsvc"), "/RegServer"}, false) || reg.wait() != 0) {
    std::fprintf(stderr, "wallrun: wallsvc /RegServer failed\n");
    return 1;
  }
  if (::geteuid() == 0) {
    Child consoleReg;
    if (consoleReg.start({BesideMe("wallconsole"), "/Regserver"}, false)) consoleReg.wait();
  }
  Child sims[6];
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, StopChildrenAndDie);
  std::vector<std::string> wallPorts(4);
  std::string gen1Port, gen2Port;
  bool started = true;
  for (int c = 0; c < 4; ++c) {
    started = started && StartLine(sims[c], 3, "1,2,3,4", c + 1, wallPorts[c]);
    Watch(c, sims[c]);
  }
  started = started && StartLine(sims[4], 1, "1,2", 5, gen1Port);
  Watch(4, sims[4]);
  started = started && StartLine(sims[5], 2, "1,2", 6, gen2Port);
  Watch(5, sims[5]);
  if (!started) {
    std::fprintf(stderr, "wallrun: the panel simulators did not start\n");
    for (Child& s : sims) s.stop();
    return 1;
  }
  std::printf("panel simulators: generation 3 on %s %s %s %s, generation 1 on %s, generation 2 on %s\n",
              wallPorts[0].c_str(), wallPorts[1].c_str(), wallPorts[2].c_str(), wallPorts[3].c_str(),
              gen1Port.c_str(), gen2Port.c_str());
  std::fflush(stdout);

  // However wallrun ends, the simulators and the service it started end too.
  struct EndStarted {
    Child* sims;
    void run() {
      for (int i = 0; i < 6; ++i) sims[i].stop();
      StopStartedService();
    }
    ~EndStarted() { run(); }
  } endStarted{sims};

  int code = 0;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    CComPtr<IVQConfMan3> manager;
    const std::vector<pid_t> servicesBefore = ServicePids();
    HRESULT hr = CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                  reinterpret_cast<void**>(&manager.p));
    WatchStartedService(servicesBefore);
    if (FAILED(hr)) return Fail("creating the configuration manager", hr);
    // A wall left by an earlier run names ports that are gone: it goes.
    LONG count = 0;
    manager->getConfigCount(&count);
    for (LONG i = count - 1; i >= 0; --i) {
      CComBSTR n, d, t;
      LONG id = 0;
      if (manager->getConfigDescription(i, &n, &d, &t, &id) == S_OK && n.view() == std::u16string_view(kWallName))
        manager->closeConfig(id);
    }
    CComPtr<IVXPdpControl3> wall;
    LONG wallId = 0;
    _PanelsInfo3 model3;
    if (FAILED(hr = manager->addConfig(&wall))) return Fail("addConfig", hr);
    wall->getID(&wallId);
    if (FAILED(hr = wall->loadConfiguration(WallText(model3, wallPorts, 4, kWallName))))
      return Fail("loading the 4 x 4 wall", hr);
    std::printf("service: configuration \"%s\" (4 x 4 panels of generation 3)\n",
                platform::utf16_to_utf8(kWallName).c_str());
    // The same wall as a file where the handheld's configuration list looks.
    std::string documents;
    if (platform::special_folder_path(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, documents) == S_OK) {
      const std::string file = documents + "/" + platform::utf16_to_utf8(kWallName) + ".xml";
      if (model3.SaveXmlFile(file) == S_OK) std::printf("wall file: %s\n", file.c_str());
    }

    // Generations 1 and 2: a control object each with two panels, switched on.
    CComPtr<IVXPdpControl> control1;
    CComPtr<IVXPdpControl2> control2;
    _PanelsInfo1 model1;
    _PanelsInfo2 model2;
    if (SUCCEEDED(CoCreateInstance(wallsvc::CLSID_VXPdpControl, nullptr, CLSCTX_LOCAL_SERVER, IVXPdpControl::iid,
                                   reinterpret_cast<void**>(&control1.p))) &&
        SUCCEEDED(control1->loadConfiguration(WallText(model1, {gen1Port}, 2, u"Generation 1")))) {
      for (LONG index = 1; index <= 2; ++index)
        std::printf("generation 1: setPower(0, %d, on): 0x%08X\n", int(index), unsigned(control1->setPower(0, index, 1)));
    }
    if (SUCCEEDED(CoCreateInstance(wallsvc::CLSID_VXPdpControl2, nullptr, CLSCTX_LOCAL_SERVER, IVXPdpControl2::iid,
                                   reinterpret_cast<void**>(&control2.p))) &&
        SUCCEEDED(control2->loadConfiguration(WallText(model2, {gen2Port}, 2, u"Generation 2")))) {
      for (LONG index = 1; index <= 2; ++index)
        std::printf("generation 2: setPower(0, %d, on): 0x%08X\n", int(index), unsigned(control2->setPower(0, index, 1)));
    }
    std::fflush(stdout);

    if (shot.empty()) {
      std::printf("console: opening, attached to \"%s\"\n", platform::utf16_to_utf8(kWallName).c_str());
      std::fflush(stdout);
      code = RunConsoleWindow(argc, argv);
    } else {
      code = RunBatchWithScreenshot(argc, argv, shot);
    }
    control1.Release();
    control2.Release();
    wall.Release();
    manager->closeConfig(wallId);
  }
  CoUninitialize();
  endStarted.run();
  for (volatile pid_t& pid : g_children) pid = 0;
  std::printf("panel simulators and the service stopped\n");
  return code;
}
