// CCLRegMan: a product's registry identity and its sections.
#include "vcore/regman.h"

CCLRegMan::CCLRegMan(LPCWSTR company, LPCWSTR product, LPCWSTR version, LPCWSTR component) {
  SetRegInfo(company, product, version, component);
}

void CCLRegMan::SetRegInfo(LPCWSTR company, LPCWSTR product, LPCWSTR version, LPCWSTR component) {
  company_ = company;  // a null pointer gives an empty text
  product_ = product;
  version_ = version;
  component_ = component;
  profileName_ = component;
  // With "A", "B", "2" and "C" this gives A\B\2, and regPath_ then becomes A\B\2\C, so
  // productName_ must be formatted first.
  productName_.Format(u"%s\\%s\\%s", company_.GetString(), product_.GetString(), version_.GetString());
  regPath_.Format(u"%s\\%s", productName_.GetString(), profileName_.GetString());
}

CString CCLRegMan::SectionKey(LPCWSTR section) const {
  CString key;
  // A null section leaves a trailing backslash, as in A\B\2\C\.
  key.Format(u"%s\\%s", regPath_.GetString(), section ? section : u"");
  return key;
}

// The caller's value stays as it was if the key cannot be opened or the name holds no REG_SZ data,
// so a default can be placed in it beforehand.
void CCLRegMan::GetCUParameter(LPCWSTR section, LPCWSTR name, CString& value) const {
  GetSysParameter(HKEY_CURRENT_USER, SectionKey(section), name, value);
}
DWORD CCLRegMan::GetCUParameter(LPCWSTR section, LPCWSTR name, DWORD def) const {
  return GetSysParameter(HKEY_CURRENT_USER, SectionKey(section), name, def);
}
LONG CCLRegMan::GetCUParameter(LPCWSTR section, LPCWSTR name, void* buffer, DWORD& size) const {
  return GetSysParameter(HKEY_CURRENT_USER, SectionKey(section), name, buffer, size);
}
void CCLRegMan::SetCUParameter(LPCWSTR section, LPCWSTR name, const CString& value) const {
  SetSysParameter(HKEY_CURRENT_USER, SectionKey(section), name, value);
}
void CCLRegMan::SetCUParameter(LPCWSTR section, LPCWSTR name, DWORD value) const {
  SetSysParameter(HKEY_CURRENT_USER, SectionKey(section), name, value);
}
void CCLRegMan::SetCUParameter(LPCWSTR section, LPCWSTR name, const void* data, DWORD size) const {
  SetSysParameter(HKEY_CURRENT_USER, SectionKey(section), name, data, size);
}
// Returns 1 if the value was deleted and 0 otherwise; the stored name must match in letter case
// too.
int CCLRegMan::DelCUParameter(LPCWSTR section, LPCWSTR name) const {
  return DelSysParameter(HKEY_CURRENT_USER, SectionKey(section), name);
}

void CCLRegMan::GetLMParameter(LPCWSTR section, LPCWSTR name, CString& value) const {
  GetSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name, value);
}
DWORD CCLRegMan::GetLMParameter(LPCWSTR section, LPCWSTR name, DWORD def) const {
  return GetSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name, def);
}
// On entry size is the buffer's capacity in bytes, and on success the length of the data.
// ERROR_BADKEY means the key could not be opened.
LONG CCLRegMan::GetLMParameter(LPCWSTR section, LPCWSTR name, void* buffer, DWORD& size) const {
  return GetSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name, buffer, size);
}
void CCLRegMan::SetLMParameter(LPCWSTR section, LPCWSTR name, const CString& value) const {
  SetSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name, value);
}
void CCLRegMan::SetLMParameter(LPCWSTR section, LPCWSTR name, DWORD value) const {
  SetSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name, value);
}
void CCLRegMan::SetLMParameter(LPCWSTR section, LPCWSTR name, const void* data, DWORD size) const {
  SetSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name, data, size);
}
int CCLRegMan::DelLMParameter(LPCWSTR section, LPCWSTR name) const {
  return DelSysParameter(HKEY_LOCAL_MACHINE, SectionKey(section), name);
}
