// CWEXAApp: registry identity and the profile over the same key.
#include "wexa/app.h"

// Gives a wxWidgets application its registry identity and passes parameter access on to m_regMan.
// SetRegInfo sets up the identity, the profile key, the wx vendor and application names and the
// global wx configuration together. The CU and LM overloads then forward their arguments unchanged
// and keep no values here, so SetRegInfo belongs before the first use of the profile or of wx's
// configuration.
CWEXAApp::CWEXAApp() = default;
CWEXAApp::~CWEXAApp() = default;

// The dynamic_cast yields null when no application exists or when it is of another class, so
// callers must check the result.
CWEXAApp* CWEXAApp::GetCurrent() { return dynamic_cast<CWEXAApp*>(wxApp::GetInstance()); }

// m_regMan must be set first, because the key and the names below are read back from it.
// wxConfigBase::Set takes over the new object and returns the previous one, which is deleted here
// to avoid a leak.
void CWEXAApp::SetRegInfo(LPCWSTR company, LPCWSTR product, LPCWSTR version, LPCWSTR component) {
  m_regMan.SetRegInfo(company, product, version, component);
  SetKey(m_regMan.GetRegInfo(), m_regMan.GetProfileName());
  SetVendorName(wexaToWx(m_regMan.GetOneCompany()));
  SetAppName(wexaToWx(m_regMan.GetProfileName()));
  // wx's own users of the configuration read and write the same key.
  delete wxConfigBase::Set(new CWEXARegConfig(HKEY_CURRENT_USER, CString(u"SOFTWARE\\") + m_regMan.GetRegInfo()));
}

void CWEXAApp::GetCUParameter(LPCWSTR section, LPCWSTR name, CString& value) const {
  m_regMan.GetCUParameter(section, name, value);
}
DWORD CWEXAApp::GetCUParameter(LPCWSTR section, LPCWSTR name, DWORD dwDefault) const {
  return m_regMan.GetCUParameter(section, name, dwDefault);
}
LONG CWEXAApp::GetCUParameter(LPCWSTR section, LPCWSTR name, void* pData, DWORD& cbData) const {
  return m_regMan.GetCUParameter(section, name, pData, cbData);
}
void CWEXAApp::SetCUParameter(LPCWSTR section, LPCWSTR name, const CString& value) const {
  m_regMan.SetCUParameter(section, name, value);
}
void CWEXAApp::SetCUParameter(LPCWSTR section, LPCWSTR name, DWORD value) const {
  m_regMan.SetCUParameter(section, name, value);
}
void CWEXAApp::SetCUParameter(LPCWSTR section, LPCWSTR name, const void* pData, DWORD cbData) const {
  m_regMan.SetCUParameter(section, name, pData, cbData);
}
void CWEXAApp::GetLMParameter(LPCWSTR section, LPCWSTR name, CString& value) const {
  m_regMan.GetLMParameter(section, name, value);
}
DWORD CWEXAApp::GetLMParameter(LPCWSTR section, LPCWSTR name, DWORD dwDefault) const {
  return m_regMan.GetLMParameter(section, name, dwDefault);
}
LONG CWEXAApp::GetLMParameter(LPCWSTR section, LPCWSTR name, void* pData, DWORD& cbData) const {
  return m_regMan.GetLMParameter(section, name, pData, cbData);
}
void CWEXAApp::SetLMParameter(LPCWSTR section, LPCWSTR name, const CString& value) const {
  m_regMan.SetLMParameter(section, name, value);
}
void CWEXAApp::SetLMParameter(LPCWSTR section, LPCWSTR name, DWORD value) const {
  m_regMan.SetLMParameter(section, name, value);
}
void CWEXAApp::SetLMParameter(LPCWSTR section, LPCWSTR name, const void* pData, DWORD cbData) const {
  m_regMan.SetLMParameter(section, name, pData, cbData);
}
