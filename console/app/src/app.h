#pragma once
// CwallconsoleApp: starts and ends the console: platform, registry
// identity, automation start, splash, the shell command (a new document or
// the file named), the main window, dropped files, tip of the day, and the
// command line's batch actions, after which the program ends.
#include <memory>
#include <string>

#include "wallconsole/app/startup.h"
#include "wexa/app.h"

class CMainFrame;

class CwallconsoleApp : public CWEXAApp {
 public:
  CwallconsoleApp(ShellCommandLine shell, CWallConsoleCommandLineInfo batch, std::string exePath);
  ~CwallconsoleApp() override;

  // InitInstance: true only when the console runs on (interactive or for
  // automation); the batch run happens inside it.
  bool OnInit() override;
  // ExitInstance.
  int OnExit() override;

  // The process's exit status once OnInit has returned false: 0 after a
  // successful batch or registration, 1 after a failure.
  int ExitCode() const { return exitCode_; }
  CMainFrame* Frame() const { return frame_; }

 private:
  // Runs the event loop for `ms` without sleeping the UI thread.
  void WaitWithoutBlocking(int ms);
  bool ProcessShellCommand();
  void OnDropFiles(wxDropFilesEvent& e);

  ShellCommandLine shell_;
  CWallConsoleCommandLineInfo batch_;
  std::string exePath_;
  CMainFrame* frame_ = nullptr;
  bool comInitialised_ = false;
  int exitCode_ = 1;
};

// The program's main: the registration switches without any window, the
// batch without windows when there is no display, the windowed console
// otherwise.
int WallConsoleMain(int argc, char** argv);
