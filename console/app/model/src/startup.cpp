// The framework's command line and the automation server's registry entries.
#include "wallconsole/app/startup.h"

#include <cstdio>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

bool Is(const std::u16string& word, const char16_t* name) { return platform::wcsicmp16(word, name) == 0; }

void ParseFrameworkParam(const std::u16string& p, bool flag, bool last, ShellCommandLine& s) {
  if (flag) {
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
  if (last && s.shellCommand == kFileNew && !s.fileName.IsEmpty()) s.shellCommand = kFileOpen;
}

std::u16string Braced(const GUID& g) { return vw::com::guid_to_text(g); }

}  // namespace

void ParseConsoleCommandLine(int argc, char** argv, ShellCommandLine& shell, CWallConsoleCommandLineInfo& batch) {
  for (int i = 1; i < argc; ++i) {
    std::string p = argv[i];
    const bool flag = !p.empty() && (p[0] == '/' || p[0] == '-');
    if (flag) p.erase(0, 1);
    const std::u16string text = platform::utf8_to_utf16(p);
    batch.ParseParam(CString(text), flag, i + 1 == argc);
    ParseFrameworkParam(text, flag, i + 1 == argc, shell);
  }
}

const GUID kDocumentClsid = vw::com::guid("{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}");
const GUID kTypeLibId = vw::com::guid("{559836FB-C704-4B92-9482-EFCFE707006B}");
const GUID kConsoleAppId = vw::com::guid("{8BD129AB-D85A-4B40-87FB-F98AE6E83970}");

std::vector<ClassesEntry> AutomationEntries(const std::string& exePath) {
  const std::u16string clsidKey = u"CLSID\\" + Braced(kDocumentClsid);
  const std::u16string progid = kDocumentProgId;
  return {
      {clsidKey, u"", progid},
      {clsidKey + u"\\ProgID", u"", progid},
      {clsidKey + u"\\LocalServer32", u"", u"\"" + platform::utf8_to_utf16(exePath) + u"\" /Automation"},
      {progid, u"", progid},
      {progid + u"\\CLSID", u"", Braced(kDocumentClsid)},
      {u"TypeLib\\" + Braced(kTypeLibId) + u"\\1.0", u"", u"wallconsole 1.0 Type Library"},
  };
}

std::vector<ClassesEntry> AppIdEntries() {
  return {
      {u"AppID\\" + Braced(kConsoleAppId), u"", u"wallconsole"},
      {u"AppID\\wallconsole.EXE", u"AppID", Braced(kConsoleAppId)},
  };
}

std::vector<std::u16string> AutomationKeys() {
  return {u"CLSID\\" + Braced(kDocumentClsid), kDocumentProgId, u"TypeLib\\" + Braced(kTypeLibId)};
}

std::vector<std::u16string> AppIdKeys() { return {u"AppID\\" + Braced(kConsoleAppId), u"AppID\\wallconsole.EXE"}; }

HRESULT WriteClassesEntries(const std::vector<ClassesEntry>& entries) {
  std::vector<std::u16string> created;
  LSTATUS rc = ERROR_SUCCESS;
  for (const ClassesEntry& e : entries) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, e.key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS)
      RegCloseKey(key);
    else
      created.push_back(e.key);
    key = nullptr;
    DWORD disposition = 0;
    rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, e.key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition);
    if (rc == ERROR_SUCCESS) {
      rc = RegSetValueExW(key, e.name.empty() ? nullptr : e.name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(e.value.c_str()), DWORD((e.value.size() + 1) * 2));
      RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) break;
  }
  if (rc == ERROR_SUCCESS) return S_OK;
  for (auto it = created.rbegin(); it != created.rend(); ++it) RegDeleteTreeW(HKEY_CLASSES_ROOT, it->c_str());
  return HRESULT_FROM_WIN32(DWORD(rc));
}

HRESULT RemoveClassesKeys(const std::vector<std::u16string>& keys) {
  for (const std::u16string& k : keys) {
    const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(DWORD(rc));
  }
  return S_OK;
}

bool MayWriteClassesRoot() {
  HKEY key = nullptr;
  const LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_WRITE, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc != ERROR_ACCESS_DENIED;
}

bool LinkMayOpen(const CString& link) { return link.Left(7) == u"http://" || link.Left(7) == u"mailto:"; }

const char16_t kHomePageLink[] = u"http://www.velmora.example/tarnview/";
const char16_t kFeedbackLink[] = u"mailto:support@velmora.example?subject=Wall%20Console";

int RunRegistrationSwitch(bool registering, const std::string& exePath) {
  HRESULT hr = S_OK;
  if (registering) {
    hr = WriteClassesEntries(AutomationEntries(exePath));
    if (SUCCEEDED(hr)) hr = WriteClassesEntries(AppIdEntries());
  } else {
    hr = RemoveClassesKeys(AutomationKeys());
    const HRESULT appid = RemoveClassesKeys(AppIdKeys());
    if (SUCCEEDED(hr)) hr = appid;
  }
  if (SUCCEEDED(hr)) return 0;
  std::fprintf(stderr, "wallconsole: %s failed: 0x%08X %s\n", registering ? "registering" : "unregistering",
               unsigned(hr), win_error_message(std::uint32_t(hr)).c_str());
  return 1;
}

void RefreshAutomationRegistration(const std::string& exePath) {
  if (MayWriteClassesRoot()) WriteClassesEntries(AutomationEntries(exePath));
}
