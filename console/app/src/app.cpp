// Start-up and shutdown of the console.
#include "app.h"

#include <cstring>
#include <filesystem>

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "console_ids.h"
#include "mainframe.h"
#include "platform/com/objbase.h"
#include "platform/program_options.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "wallconsole/app/app_strings.h"
#include "wallconsole/app/headless_batch.h"
#include "wallconsole/automation_server.h"
#include "wallconsole/dcom_service.h"
#include "wallconsole/strings.h"
#include "wexa/cmdids.h"
#include "wexa/resources.h"
#include "wexa/splash.h"
#include "wexa/tipdlg.h"
#include "wexa/wxconv.h"

namespace {
// Starts the console, chooses how it runs and shuts it down. WallConsoleMain answers the standard
// options, parses the command line and branches into registration, automation without a window, a
// batch without a display, or the windowed program. In the windowed case OnInit prepares COM and
// the settings, shows the splash, creates the frame through ProcessShellCommand and returns true
// for an interactive session. A batch instead runs to its end inside OnInit, which then returns
// false and leaves the result in exitCode_.
constexpr int kSplashMs = 1500;
}

CwallconsoleApp::CwallconsoleApp(ShellCommandLine shell, CWallConsoleCommandLineInfo batch, std::string exePath)
    : shell_(std::move(shell)), batch_(std::move(batch)), exePath_(std::move(exePath)) {}

CwallconsoleApp::~CwallconsoleApp() {
  // Balances CoInitializeEx only if it succeeded, as COM requires.
  if (comInitialised_) CoUninitialize();
}

void CwallconsoleApp::WaitWithoutBlocking(int ms) {
  // A nested event loop keeps windows painting during the wait, which a plain sleep would not. The
  // timer is declared after the loop and so is destroyed before the loop its handler refers to.
  wxGUIEventLoop loop;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
  timer.StartOnce(ms);
  loop.Run();
}

bool CwallconsoleApp::OnInit() {
  wxInitAllImageHandlers();
  // The platform: the UI thread is the program's COM apartment; calls for
  // it wake the event loop.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    wxMessageBox(wexaToWx(AppString(IDS_OLE_INIT_FAILED)), "wallconsole", wxOK);
    return false;
  }
  comInitialised_ = true;
  CoSetApartmentWakeup([] { wxWakeUpIdle(); });
  // The same four texts as RunHeadlessBatch gives its CCLRegMan, so runs with and without a
  // display name the same settings. They must be set before the first GetLMParameter below.
  SetRegInfo(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
  RegisterConsoleResources();
  // COM wants process-wide security set after the apartment exists and before the first interface
  // is marshalled, hence this early place.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IMPERSONATE,
                       nullptr, EOAC_NONE, nullptr);
  RefreshAutomationRegistration(exePath_);

  const bool batch = batch_.BatchPending();
  CString splash;
  GetLMParameter(kConfigurationSection, u"Splash", splash);
  setBMP(splash);
  EnableSplashScreen(shell_.showSplash && !batch);
  ShowSplashScreen(nullptr);
  WaitWithoutBlocking(kSplashMs);
  HideSplashScreen();

  if (!ProcessShellCommand()) return false;
  const wxBitmap icon = wexaLoadBitmap(IDI_MAINFRAME);
  if (icon.IsOk()) {
    wxIcon i;
    i.CopyFromBitmap(icon);
    frame_->SetIcon(i);
  }
  frame_->ShowWindow(m_nCmdShow);
  frame_->Update();
  // The window is shown but takes no input, so an operator cannot disturb the running batch.
  if (batch) frame_->Disable();
  frame_->DragAcceptFiles(true);
  frame_->Bind(wxEVT_DROP_FILES, &CwallconsoleApp::OnDropFiles, this);

  const bool printing = shell_.shellCommand == kFilePrint || shell_.shellCommand == kFilePrintTo ||
                        shell_.shellCommand == kFileDDE;
  if (!printing && !batch && shell_.showSplash) {
    CString tips;
    GetLMParameter(kConfigurationSection, u"Tips", tips);
    if (!tips.IsEmpty()) ShowTipAtStartup(tips.GetString(), this);
  }
  // Settings that this account cannot keep are said, not lost in silence.
  const std::string settings = platform::reg_hive_problem(HKEY_CURRENT_USER);
  if (!settings.empty()) {
    if (batch)
      PrintConsoleMessage(CString(platform::utf8_to_utf16(settings)));
    else
      CallAfter([settings] { wxMessageBox(wxString::FromUTF8(settings), "wallconsole", wxOK | wxICON_WARNING); });
  }
  if (!batch) return true;

  // The batch: run on the document, then the program ends either way.  A
  // failure is reported on standard error and by the exit status, so that
  // an unattended run never waits on a message box.
  int result = 1;
  bool done = false;
  wxGUIEventLoop loop;
  frame_->RunBatch(batch_, [&](int r) {
    result = r;
    done = true;
    if (loop.IsRunning()) loop.ScheduleExit();
  });
  // RunBatch may call back before it returns; then the loop is not running yet and there is
  // nothing to exit, so entering it would wait for an end that has already come.
  if (!done) loop.Run();
  if (result != 0) PrintConsoleMessage(ConsoleString(IDS_CANNOT_PROCESS_COMMAND_LINE));
  exitCode_ = result == 0 ? 0 : 1;
  frame_->Destroy();
  frame_ = nullptr;
  // False here does not mean a failed start: it keeps the main loop from running, and
  // WallConsoleMain takes the status from exitCode_.
  return false;
}

// Creates the frame and, for opening and printing, loads the named document. On failure the frame
// is destroyed and frame_ reset, so a true result guarantees that OnInit finds a frame.
bool CwallconsoleApp::ProcessShellCommand() {
  frame_ = new CMainFrame(GetRegMan());
  if (!frame_->CreateFrame()) {
    frame_->Destroy();
    frame_ = nullptr;
    return false;
  }
  SetTopWindow(frame_);
  // A batch run reports on standard error, never in a message box.
  if (batch_.BatchPending()) frame_->SetQuiet(true);
  if (shell_.shellCommand == kFileOpen || shell_.shellCommand == kFilePrint || shell_.shellCommand == kFilePrintTo) {
    if (!frame_->OpenDocument(shell_.fileName.utf8())) {
      frame_->Destroy();
      frame_ = nullptr;
      return false;
    }
  }
  return true;
}

void CwallconsoleApp::OnDropFiles(wxDropFilesEvent& e) {
  // Of several dropped files only the first is opened.
  if (e.GetNumberOfFiles() > 0 && frame_) frame_->OpenDroppedFile(e.GetFiles()[0].utf8_string());
}

int CwallconsoleApp::OnExit() {
  // The hook calls into wxWidgets, so it is taken away before the toolkit is shut down.
  CoSetApartmentWakeup({});
  exitCode_ = 0;
  return CWEXAApp::OnExit();
}

namespace {

std::string ExePath() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the bare program name stands in for the full path.
  return ec ? std::string("wallconsole") : p.string();
}

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // Either display system is enough; a variable that is set but empty counts as absent.
  return (x && *x) || (w && *w);
}

}  // namespace

int WallConsoleMain(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "wallconsole",
      "usage: wallconsole [FILE] [/Regserver | /Unregserver | /Automation | /Embedding] [/connect:HOST] [ACTION...]",
      "The desktop console.  Opens FILE (a wall description), or registers (/Regserver, as root)\n"
      "or removes (/Unregserver) its automation class.  With /connect:HOST and batch actions\n"
      "(/get:NAME, /getinsert:NAME, /power:on ...) it runs without windows when no display is\n"
      "available; the exit status is 0 only on success."};
  // A code of 0 or more means the options were answered and the program ends with it; a negative
  // one means carry on.
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  // Must precede the parsers, which would strip one "-" and treat the rest as a switch.
  for (int i = 1; i < argc; ++i)
    if (!std::strncmp(argv[i], "--", 2)) return platform::usage_error(program, std::string("unknown option ") + argv[i]);
  ShellCommandLine shell;
  CWallConsoleCommandLineInfo batch;
  ParseConsoleCommandLine(argc, argv, shell, batch);
  // Registration and automation are settled before the display is looked for, so both work without
  // one.
  if (shell.shellCommand == kAppRegister || shell.shellCommand == kAppUnregister)
    return RunRegistrationSwitch(shell.shellCommand == kAppRegister, ExePath());
  // Started for automation: no window until a client asks; the automation
  // library serves the document until the last client lets go.
  if (shell.runEmbedded || shell.runAutomated) {
    DcomServiceFactory factory;
    return wallconsole::RunHeadlessAutomation(factory);
  }
  if (!HaveDisplay()) {
    if (batch.BatchPending()) return RunHeadlessBatch(batch);
    std::fprintf(stderr, "wallconsole: no display; without one only batch actions run\n");
    return 2;
  }
  // The app gets copies of shell and batch, which leaves batch intact for the fallback below if
  // the display cannot be opened.
  auto* app = new CwallconsoleApp(shell, batch, ExePath());
  wxApp::SetInstance(app);
  // wxWidgets is given the program name only, so it does not try to interpret the console's own
  // switches.
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv)) {
    // The display could not be opened: a batch still runs without it.
    wxApp::SetInstance(nullptr);
    delete app;
    if (batch.BatchPending()) return RunHeadlessBatch(batch);
    std::fprintf(stderr, "wallconsole: cannot open the display\n");
    return 2;
  }
  int code = 1;
  if (wxTheApp->CallOnInit()) {
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    code = 0;
  } else {
    // Read before wxEntryCleanup, which deletes the app object.
    code = app->ExitCode();
  }
  wxEntryCleanup();
  return code;
}
