#pragma once
// Start-up without a window: the framework's part of the command line (the
// shell command, embedding and automation switches, the document file) and
// the automation server's registration.
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "wallconsole/command_line.h"

enum ShellCommand { kFileNew, kFileOpen, kFilePrint, kFilePrintTo, kFileDDE, kAppRegister, kAppUnregister, kFileNothing };

struct ShellCommandLine {
  bool showSplash = true;
  bool runEmbedded = false;
  bool runAutomated = false;
  ShellCommand shellCommand = kFileNew;
  CString fileName;
};

// Parses argv: every parameter goes through the batch parser of the console
// and then through the framework's own switches ("/" or "-" options).
void ParseConsoleCommandLine(int argc, char** argv, ShellCommandLine& shell, CWallConsoleCommandLineInfo& batch);

// Whether this process may write HKEY_CLASSES_ROOT.
bool MayWriteClassesRoot();

// The link opener's rule: only texts that begin with "http://" or
// "mailto:" are opened.
bool LinkMayOpen(const CString& link);
// The maker's web page and support address behind the Help menu's links.
extern const char16_t kHomePageLink[];
extern const char16_t kFeedbackLink[];

// The /Regserver (register) and /Unregserver switches: the automation
// library's entries (class, ProgID, type library, application identity) or
// their removal.
// No window is involved.  0 on success; otherwise the failure is written to
// standard error and 1 is returned.
int RunRegistrationSwitch(bool registering, const std::string& exePath);
// A normal start refreshes the automation server's entries where this user
// may write them, silently.
void RefreshAutomationRegistration(const std::string& exePath);
