#pragma once
// CWEXAApp: the application base that a program derives its wxApp from.  It
// holds the program's registry identity in one CCLRegMan and points the
// application's profile functions (and wx's global configuration) at the same
// key, so that framework values and the program's own parameters share it.
#include <wx/app.h>

#include "vcore/regman.h"
#include "wexa/export.h"
#include "wexa/profile.h"

// Show commands of a main window.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

class WEXA_API CWEXAApp : public wxApp, public CWEXAProfile {
 public:
  ~CWEXAApp() override;

  // Sets the identity; the profile (and wxConfigBase::Get()) then keep values
  // below HKEY_CURRENT_USER\SOFTWARE\company\product\version\component, and
  // the profile name becomes the component.
  void SetRegInfo(LPCWSTR company, LPCWSTR product, LPCWSTR version, LPCWSTR component);
  LPCWSTR GetRegInfo() const { return m_regMan.GetRegInfo(); }
  CCLRegMan& GetRegMan() { return m_regMan; }

  void GetCUParameter(LPCWSTR section, LPCWSTR name, CString& value) const;
  DWORD GetCUParameter(LPCWSTR section, LPCWSTR name, DWORD dwDefault) const;
  LONG GetCUParameter(LPCWSTR section, LPCWSTR name, void* pData, DWORD& cbData) const;
  void SetCUParameter(LPCWSTR section, LPCWSTR name, const CString& value) const;
  void SetCUParameter(LPCWSTR section, LPCWSTR name, DWORD value) const;
  void SetCUParameter(LPCWSTR section, LPCWSTR name, const void* pData, DWORD cbData) const;
  void GetLMParameter(LPCWSTR section, LPCWSTR name, CString& value) const;
  DWORD GetLMParameter(LPCWSTR section, LPCWSTR name, DWORD dwDefault) const;
  LONG GetLMParameter(LPCWSTR section, LPCWSTR name, void* pData, DWORD& cbData) const;
  void SetLMParameter(LPCWSTR section, LPCWSTR name, const CString& value) const;
  void SetLMParameter(LPCWSTR section, LPCWSTR name, DWORD value) const;
  void SetLMParameter(LPCWSTR section, LPCWSTR name, const void* pData, DWORD cbData) const;

  // How the main window is to be shown (SW_*); frames that restore a
  // maximised placement set it to SW_SHOWMAXIMIZED.
  int m_nCmdShow = SW_SHOWNORMAL;

  // The running application when it is a CWEXAApp, else null.
  static CWEXAApp* GetCurrent();

 protected:
  CWEXAApp();

 private:
  CCLRegMan m_regMan;
};
