// The framework's command line and the automation server's registry entries.
#include "wallconsole/app/startup.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/registry.h"
#include "wallconsole/automation_server.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

// Splits the command line between the console's batch options and the framework's switches, and
// carries out registration of the automation server. ParseConsoleCommandLine decides for each
// parameter whether it is an option or a file, then gives it to both parsers in turn. The
// registration functions work apart from parsing and need only the program's path.
bool Is(const std::u16string& word, const char16_t* name) { return platform::wcsicmp16(word, name) == 0; }

void ParseFrameworkParam(const std::u16string& p, bool flag, bool last, ShellCommandLine& s) {
  if (flag) {
    // The words pt, p and dde must match in case; the longer switches are compared through Is,
    // which ignores it.
    if (p == u"pt")
      s.shellCommand = kFilePrintTo;
    else if (p == u"p")
      s.shellCommand = kFilePrint;
    else if (Is(p, u"Register") || Is(p, u"Regserver"))
      s.shellCommand = kAppRegister;
    else if (Is(p, u"Unregister") || Is(p, u"Unregserver"))
      s.shellCommand = kAppUnregister;
    else if (p == u"dde")
      s.shellCommand = kFileDDE;
    else if (Is(p, u"Embedding")) {
      s.runEmbedded = true;
      s.showSplash = false;
    } else if (Is(p, u"Automation")) {
      s.runAutomated = true;
      s.showSplash = false;
    }
  } else if (s.fileName.IsEmpty()) {
    s.fileName = CString(p);
  }
  // Decided at the last parameter, when every switch has been seen: "wall.xml" alone becomes
  // kFileOpen, but "/p wall.xml" stays kFilePrint.
  if (last && s.shellCommand == kFileNew && !s.fileName.IsEmpty()) s.shellCommand = kFileOpen;
}


bool IsFrameworkSwitch(const std::u16string& p) {
  return p == u"pt" || p == u"p" || p == u"dde" || Is(p, u"Register") || Is(p, u"Regserver") ||
         Is(p, u"Unregister") || Is(p, u"Unregserver") || Is(p, u"Embedding") || Is(p, u"Automation");
}

// Absolute file names begin with "/" here: such a parameter is a file when
// it names one that exists or is none of the console's options.
bool IsAbsolutePath(const std::string& p) {
  if (p.size() < 2 || p[0] != '/') return false;
  struct stat st;
  // An existing file wins over an option of the same name. If nothing exists, "/Regserver" is
  // still a switch, while "/home/a.xml" counts as a file, so opening it can report the missing
  // file.
  if (::stat(p.c_str(), &st) == 0) return true;
  const std::u16string word = platform::utf8_to_utf16(p.substr(1));
  return !CWallConsoleCommandLineInfo::IsBatchOption(CString(word)) && !IsFrameworkSwitch(word);
}

}  // namespace

void ParseConsoleCommandLine(int argc, char** argv, ShellCommandLine& shell, CWallConsoleCommandLineInfo& batch) {
  for (int i = 1; i < argc; ++i) {
    std::string p = argv[i];
    const bool flag = !p.empty() && (p[0] == '-' || (p[0] == '/' && !IsAbsolutePath(p)));
    // Only one leading character is removed, and only from options; a path keeps its "/".
    if (flag) p.erase(0, 1);
    const std::u16string text = platform::utf8_to_utf16(p);
    batch.ParseParam(CString(text), flag, i + 1 == argc);
    ParseFrameworkParam(text, flag, i + 1 == argc, shell);
  }
}

bool MayWriteClassesRoot() {
  HKEY key = nullptr;
  const LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_WRITE, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  // Only a refused access answers no; after another error the registration is still tried.
  return rc != ERROR_ACCESS_DENIED;
}

bool LinkMayOpen(const CString& link) { return link.Left(7) == u"http://" || link.Left(7) == u"mailto:"; }

const char16_t kHomePageLink[] = u"http://www.velmora.example/tarnview/";
const char16_t kFeedbackLink[] = u"mailto:support@velmora.example?subject=Wall%20Console";

int RunRegistrationSwitch(bool registering, const std::string& exePath) {
  const HRESULT hr = registering ? wallconsole::RegisterAutomationServer(exePath)
                                 : wallconsole::UnregisterAutomationServer(exePath);
  if (SUCCEEDED(hr)) return 0;
  std::fprintf(stderr, "wallconsole: %s failed: 0x%08X %s\n", registering ? "registering" : "unregistering",
               unsigned(hr), win_error_message(std::uint32_t(hr)).c_str());
  return 1;
}

void RefreshAutomationRegistration(const std::string& exePath) {
  // The result is dropped on purpose: a normal start goes on even if the entries could not be
  // written.
  if (MayWriteClassesRoot()) wallconsole::RegisterAutomationServer(exePath);
}
