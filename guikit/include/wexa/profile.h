#pragma once
// The application's profile: named values in sections, kept in the registry
// below the application's key (the current user's SOFTWARE key of company,
// product, version and component), the same key where CCLRegMan keeps its
// current-user sections.  CWEXARegConfig is the wxConfigBase over that key, so wx's own
// users of the configuration (file history, persistence) land there too.
#include <memory>
#include <vector>

#include <wx/config.h>

#include "platform/cstring.h"
#include "platform/registry.h"
#include "wexa/export.h"
#include "wexa/wxconv.h"  // wexaToWx, wexaFromWx

// wxConfigBase over one registry key: groups are subkeys, entries are values;
// numbers are REG_DWORD, texts REG_SZ.  Nothing is cached, so several objects
// over the same key always agree.
class WEXA_API CWEXARegConfig : public wxConfigBase {
 public:
  // `key`: the root key's subkey that holds the configuration, e.g.
  // "SOFTWARE\Company\Product\2.0\Program".
  CWEXARegConfig(HKEY root, const CString& key);

  void SetPath(const wxString& path) override;
  const wxString& GetPath() const override { return path_; }
  bool GetFirstGroup(wxString& name, long& index) const override;
  bool GetNextGroup(wxString& name, long& index) const override;
  bool GetFirstEntry(wxString& name, long& index) const override;
  bool GetNextEntry(wxString& name, long& index) const override;
  size_t GetNumberOfEntries(bool recursive = false) const override;
  size_t GetNumberOfGroups(bool recursive = false) const override;
  bool HasGroup(const wxString& name) const override;
  bool HasEntry(const wxString& name) const override;
  bool Flush(bool currentOnly = false) override { return true; }
  bool RenameEntry(const wxString& oldName, const wxString& newName) override;
  bool RenameGroup(const wxString& oldName, const wxString& newName) override;
  bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
  bool DeleteGroup(const wxString& key) override;
  bool DeleteAll() override;

  // The registry key (below the root) of the current path.
  CString CurrentKey() const;

 protected:
  bool DoReadString(const wxString& key, wxString* value) const override;
  bool DoReadLong(const wxString& key, long* value) const override;
  bool DoWriteString(const wxString& key, const wxString& value) override;
  bool DoWriteLong(const wxString& key, long value) override;
  bool DoReadBinary(const wxString& key, wxMemoryBuffer* buf) const override;
  bool DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf) override;

 private:
  // Splits "a/b/name" against the current path into (key, value name).
  void Resolve(const wxString& entry, CString& key, CString& name) const;
  bool ReadRaw(const wxString& entry, DWORD& type, std::vector<BYTE>& data) const;
  bool WriteRaw(const wxString& entry, DWORD type, const void* data, DWORD size);
  // Values (or subkeys) of the current key, with those below it when recursive.
  size_t Count(bool groups, bool recursive) const;
  bool EnumKey(DWORD index, wxString& name) const;
  bool EnumValue(DWORD index, wxString& name) const;

  HKEY root_;
  CString base_;
  wxString path_;
};

// The profile functions of an application: integers and strings by section
// and entry, through a CWEXARegConfig.  Empty (every read gives the default,
// writes fail) until SetKey names the key.
class WEXA_API CWEXAProfile {
 public:
  CWEXAProfile();
  virtual ~CWEXAProfile();
  CWEXAProfile(const CWEXAProfile&) = delete;
  CWEXAProfile& operator=(const CWEXAProfile&) = delete;

  // Keeps values below HKEY_CURRENT_USER\SOFTWARE\<regPath>; `profileName` is
  // the prefix of the sections that frames, bars and schemas make.
  void SetKey(const CString& regPath, const CString& profileName);

  LPCWSTR GetProfileName() const { return profileName_; }
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int nDefault) const;
  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int nValue);
  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR lpszDefault = nullptr) const;
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR lpszValue);
  // The configuration behind the functions (null before SetKey).
  wxConfigBase* GetConfig() const { return config_.get(); }

 private:
  std::unique_ptr<CWEXARegConfig> config_;
  CString profileName_;
};

