#pragma once
// Resources of one module (the library, a program): strings, bitmaps,
// cursors, menus and dialogs, each under a numeric id that is scoped to its
// module.  A lookup searches the module that is active on the UI thread (see
// CWEXAManageState) and then the application's own module, so the library's
// ids never clash with the program's.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/cursor.h>

class wxDialog;
class wxWindow;

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wexa/export.h"

// One item of a menu: a command (id != 0), a separator (id 0, no popup) or a
// popup (id 0xFFFFFFFF) with its own items.  Texts keep their "&" access keys
// and "\t" shortcuts as written.
struct WEXA_API WexaMenuItem {
  static constexpr UINT kPopupId = 0xFFFFFFFFu;
  UINT id = 0;
  std::u16string text;
  std::vector<WexaMenuItem> items;
  DWORD data = 0;  // the item's own value, read back with WEXA_MENU::GetMenuData
  bool check = false;  // a command that carries a check mark (a toggle)

  bool IsPopup() const { return id == kPopupId; }
  bool IsSeparator() const { return id == 0; }
  static WexaMenuItem Command(UINT id, std::u16string text) { return {id, std::move(text), {}}; }
  static WexaMenuItem Check(UINT id, std::u16string text) { return {id, std::move(text), {}, 0, true}; }
  static WexaMenuItem Separator() { return {}; }
  static WexaMenuItem Popup(std::u16string text, std::vector<WexaMenuItem> items) {
    return {kPopupId, std::move(text), std::move(items)};
  }
};

// A menu bar: its top-level items (as a rule popups).  `loaded` is false for a
// menu whose resource could not be found.
struct WEXA_API WexaMenu {
  std::vector<WexaMenuItem> items;
  bool loaded = true;
};

using WexaBitmapFactory = std::function<wxBitmap()>;
using WexaCursorFactory = std::function<wxCursor()>;

class WEXA_API CWEXAResourceModule {
 public:
  explicit CWEXAResourceModule(std::string name);
  CWEXAResourceModule(const CWEXAResourceModule&) = delete;
  CWEXAResourceModule& operator=(const CWEXAResourceModule&) = delete;

  const std::string& GetName() const { return name_; }

  void AddString(UINT id, std::u16string text);
  void AddBitmap(UINT id, WexaBitmapFactory make);
  void AddCursor(UINT id, WexaCursorFactory make);
  void AddMenu(UINT id, WexaMenu menu);
  // A dialog as XRC text whose top-level object is a wxDialog.
  void AddDialog(UINT id, std::string xrc);

  const std::u16string* FindString(UINT id) const;
  const WexaBitmapFactory* FindBitmap(UINT id) const;
  const WexaCursorFactory* FindCursor(UINT id) const;
  const WexaMenu* FindMenu(UINT id) const;
  const std::string* FindDialog(UINT id) const;

  // The program's own module (searched after the active one) and the
  // library's module.
  static CWEXAResourceModule& App();
  static CWEXAResourceModule& Library();

 private:
  std::string name_;
  std::map<UINT, std::u16string> strings_;
  std::map<UINT, WexaBitmapFactory> bitmaps_;
  std::map<UINT, WexaCursorFactory> cursors_;
  std::map<UINT, WexaMenu> menus_;
  std::map<UINT, std::string> dialogs_;
};

// Makes a module the active one for the guard's lifetime (nested guards
// restore the previous module).  The library's exported functions hold one
// for the library's module while they run.
class WEXA_API CWEXAManageState {
 public:
  explicit CWEXAManageState(CWEXAResourceModule& module);
  ~CWEXAManageState();
  CWEXAManageState(const CWEXAManageState&) = delete;
  CWEXAManageState& operator=(const CWEXAManageState&) = delete;
  static CWEXAResourceModule& Active();

 private:
  CWEXAResourceModule* previous_;
};

// Lookups through the active module, then the application's.  A missing
// string gives FALSE and leaves `text` empty; a missing bitmap or cursor an
// invalid object; a missing menu an empty menu that is not `loaded`.
WEXA_API BOOL wexaLoadString(UINT id, CString& text);
WEXA_API CString wexaLoadString(UINT id);
WEXA_API wxBitmap wexaLoadBitmap(UINT id);
WEXA_API wxCursor wexaLoadCursor(UINT id);
WEXA_API WexaMenu wexaLoadMenu(UINT id);
// The dialog's XRC text, or nullptr.
WEXA_API const std::string* wexaFindDialog(UINT id);
// Creates `dlg` (made with the default constructor) from the dialog resource;
// false when there is none or its XRC text does not describe a dialog.
WEXA_API bool wexaLoadDialog(wxDialog* dlg, wxWindow* parent, UINT id);
