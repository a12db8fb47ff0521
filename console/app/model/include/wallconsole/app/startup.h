#pragma once
// Start-up without a window: the framework's part of the command line (the
// shell command, embedding and automation switches, the document file) and
// the automation server's entries in HKEY_CLASSES_ROOT.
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

// Fixed identities of the program.
extern const GUID kDocumentClsid;  // {B925E60D-C6DC-43AF-B161-8A6A1890C8E5}
extern const GUID kTypeLibId;      // {559836FB-C704-4B92-9482-EFCFE707006B}
extern const GUID kConsoleAppId;   // {8BD129AB-D85A-4B40-87FB-F98AE6E83970}
constexpr const char16_t* kDocumentProgId = u"wallconsole.Document";

// One registry value below HKEY_CLASSES_ROOT (an empty name is the key's
// default value).
struct ClassesEntry {
  std::u16string key;
  std::u16string name;
  std::u16string value;
};

// The automation document's class and ProgID (started by COM with
// /Automation) and the type library, for the program at `exePath`.
std::vector<ClassesEntry> AutomationEntries(const std::string& exePath);
// The application identity's entries.
std::vector<ClassesEntry> AppIdEntries();
// The keys each list creates (removing them removes its entries; the
// parent keys CLSID, TypeLib and AppID stay).
std::vector<std::u16string> AutomationKeys();
std::vector<std::u16string> AppIdKeys();

// Writes the entries; S_OK, or the failure (E_ACCESSDENIED for a user who
// may not write the machine's classes) with nothing half written left.
HRESULT WriteClassesEntries(const std::vector<ClassesEntry>& entries);
// Removes the keys with everything below them; absent keys are no error.
HRESULT RemoveClassesKeys(const std::vector<std::u16string>& keys);
// Whether this process may write HKEY_CLASSES_ROOT.
bool MayWriteClassesRoot();

// The link opener's rule: only texts that begin with "http://" or
// "mailto:" are opened.
bool LinkMayOpen(const CString& link);
// The maker's web page and support address behind the Help menu's links.
extern const char16_t kHomePageLink[];
extern const char16_t kFeedbackLink[];

// The /Regserver (register) and /Unregserver switches: the automation
// server's entries, then the application identity's (or their removal).
// No window is involved.  0 on success; otherwise the failure is written to
// standard error and 1 is returned.
int RunRegistrationSwitch(bool registering, const std::string& exePath);
// A normal start refreshes the automation server's entries where this user
// may write them, silently.
void RefreshAutomationRegistration(const std::string& exePath);
