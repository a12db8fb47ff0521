#pragma once
// The registry parameter store: free functions that read, write, delete and
// test one named value below "SOFTWARE\<key>" of a root key, and CCLRegMan,
// which holds a product's registry identity (company, product, version,
// component) and keeps its values in named sections below
// SOFTWARE\company\product\version\component of the current user or of the
// local machine.
//
// Reads never create a key and fall back to the caller's default: a text read
// leaves the caller's string as it was, a number read returns the default.
// Writes, deletes and checks create the key when it is missing and fail
// silently (deletes and checks then return 0).  Every call may come from any
// thread.
#include "platform/cstring.h"
#include "platform/registry.h"
#include "platform/wintypes.h"
#include "vcore/export.h"

// Largest text value read, in bytes with its NUL (16383 characters).
constexpr DWORD kRegTextCapacity = 32767;

// Reads a REG_SZ value of 1 to 32767 bytes into `value`: the text up to its
// first NUL or to the end of the value.  Anything else (no key, no value,
// another type, an empty or larger value) leaves `value` unchanged.
VCORE_API void GetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, CString& value);
// The REG_DWORD value, or `def`.
VCORE_API DWORD GetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, DWORD def);
// Reads the value's bytes whatever its type.  `size`: the buffer's capacity in
// bytes on entry, the value's size on return.  ERROR_BADKEY (1010) when the key
// cannot be opened, otherwise the registry's code: 0, 2 for a missing value,
// 234 when the buffer is too small (a null buffer asks for the size).
VCORE_API LONG GetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, void* buffer, DWORD& size);

// Writes REG_SZ of 2 bytes per character, without the terminating NUL.
VCORE_API void SetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, const CString& value);
// Writes REG_DWORD.
VCORE_API void SetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, DWORD value);
// Writes REG_BINARY of `size` bytes.
VCORE_API void SetSysParameter(HKEY root, LPCWSTR key, LPCWSTR name, const void* data, DWORD size);

// 1 when a value of exactly this name (letter case counts) was found and
// deleted, else 0.
VCORE_API int DelSysParameter(HKEY root, LPCWSTR key, LPCWSTR name);
// 1 when a value of exactly this name (letter case counts) exists, else 0.
VCORE_API int CheckSysParameter(HKEY root, LPCWSTR key, LPCWSTR name);

class VCORE_API CCLRegMan {
 public:
  CCLRegMan() = default;
  CCLRegMan(LPCWSTR company, LPCWSTR product, LPCWSTR version, LPCWSTR component);

  // Sets the identity (a null pointer gives an empty text) and builds the
  // product name company\product\version and the registry path
  // company\product\version\component.
  void SetRegInfo(LPCWSTR company, LPCWSTR product, LPCWSTR version, LPCWSTR component);

  // The identity texts; valid while the object lives and is not changed.
  LPCWSTR GetOneCompany() const { return company_; }
  LPCWSTR GetOneProduct() const { return product_; }
  LPCWSTR GetOneVersion() const { return version_; }
  LPCWSTR GetOneComponent() const { return component_; }
  LPCWSTR GetProductName() const { return productName_; }
  LPCWSTR GetProfileName() const { return profileName_; }
  LPCWSTR GetRegInfo() const { return regPath_; }

  // Values of a section (registry path\section) of the current user.
  void GetCUParameter(LPCWSTR section, LPCWSTR name, CString& value) const;
  DWORD GetCUParameter(LPCWSTR section, LPCWSTR name, DWORD def) const;
  LONG GetCUParameter(LPCWSTR section, LPCWSTR name, void* buffer, DWORD& size) const;
  void SetCUParameter(LPCWSTR section, LPCWSTR name, const CString& value) const;
  void SetCUParameter(LPCWSTR section, LPCWSTR name, DWORD value) const;
  void SetCUParameter(LPCWSTR section, LPCWSTR name, const void* data, DWORD size) const;
  int DelCUParameter(LPCWSTR section, LPCWSTR name) const;

  // The same in the local machine.
  void GetLMParameter(LPCWSTR section, LPCWSTR name, CString& value) const;
  DWORD GetLMParameter(LPCWSTR section, LPCWSTR name, DWORD def) const;
  LONG GetLMParameter(LPCWSTR section, LPCWSTR name, void* buffer, DWORD& size) const;
  void SetLMParameter(LPCWSTR section, LPCWSTR name, const CString& value) const;
  void SetLMParameter(LPCWSTR section, LPCWSTR name, DWORD value) const;
  void SetLMParameter(LPCWSTR section, LPCWSTR name, const void* data, DWORD size) const;
  int DelLMParameter(LPCWSTR section, LPCWSTR name) const;

 private:
  CString SectionKey(LPCWSTR section) const;

  // In this order; copied and assigned field by field.
  CString company_;
  CString product_;
  CString version_;
  CString component_;
  CString productName_;
  CString profileName_;
  CString regPath_;
};
