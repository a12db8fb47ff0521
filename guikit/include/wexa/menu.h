#pragma once
// Menu helpers (command-UI update of a menu, a popup by its caption, an
// item's text by command id) and the shared owner-draw menu object, to which
// frames route menu initialisation, measuring and drawing.  Each helper has a
// form over wx menus and one over the plain WexaMenu of the resources.
#include <functional>
#include <map>

#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "platform/cstring.h"
#include "wexa/cmdids.h"
#include "wexa/export.h"
#include "wexa/resources.h"

class wxFrame;
class wxWindow;

// An item text as shown in a status pane: cut at its first tab, every "&"
// removed.
WEXA_API CString wexaMenuLabel(const CString& itemText);
// An item text split at its first tab into label and shortcut, "&" removed
// from the label.
WEXA_API void wexaSplitMenuText(const CString& itemText, CString& label, CString& shortcut);

// Offers every item of the menu (separators skipped, popups not entered) to
// the target as an update-UI event; items nobody handles keep their state.
WEXA_API void wexaUpdateMenu(wxWindow* pTarget, wxMenu* pMenu);

// Depth first in item order: the first popup whose text (with "&", case
// counting) equals the caption; null when none does.
WEXA_API wxMenu* wexaGetSubMenu(wxMenu* pMenu, const CString& strCaption);
WEXA_API wxMenu* wexaGetSubMenu(wxMenuBar* pMenuBar, const CString& strCaption);
WEXA_API const WexaMenuItem* wexaGetSubMenu(const WexaMenu& menu, const CString& strCaption);

// The text of the item with command id nID, searched through every popup;
// FALSE when there is none.
WEXA_API BOOL wexaGetMenuString(wxMenuBar* pMenuBar, UINT nID, CString& strText);
WEXA_API BOOL wexaGetMenuString(wxMenu* pMenu, UINT nID, CString& strText);
WEXA_API BOOL wexaGetMenuString(const WexaMenu& menu, UINT nID, CString& strText);
// Copies into a buffer of cchMax characters (cut to fit, always terminated).
WEXA_API BOOL wexaGetMenuString(wxMenuBar* pMenuBar, UINT nID, LPWSTR pszText, int cchMax);

// The status-pane text of a command: the text of the first top-level popup,
// first to last, that holds the id, passed through wexaMenuLabel.
WEXA_API BOOL wexaGetIndicatorText(const WexaMenu& menu, UINT nCmdID, CString& text);
WEXA_API BOOL wexaGetIndicatorText(wxMenuBar* pMenuBar, UINT nCmdID, CString& text);
// A pane's text: the pane's own string with trailing blanks trimmed, one
// blank, then the text.
WEXA_API CString wexaIndicatorPaneText(const CString& paneString, const CString& text);

// Sets a check item's state: 0 unchecked, 1 checked, 2 indeterminate (a
// dash where the toolkit draws one).  Plain items are left alone.
WEXA_API void wexaCheckMenuItem(wxMenuItem* item, int state);
// The same from a command-update handler: the item the event is for, when it
// is a menu's check item, or the tool (2 shows as unchecked); a plain menu
// item is not asked to carry a mark.
WEXA_API void wexaCheckMenuItem(wxUpdateUIEvent& event, int state);

// A menu bar built from a plain menu; it keeps the items' own values.
class WEXA_API CWEXAMenuBar : public wxMenuBar {
 public:
  // The value of the item with this wx id (0 for none).
  DWORD GetItemData(int wxId) const;
  std::map<int, DWORD> itemData;
};

// Builds a wx menu from the items of a plain popup (the caller owns it).
WEXA_API wxMenu* wexaCreatePopupMenu(const WexaMenuItem& popup);
// Builds a wx menu bar from a plain menu (the frame owns what it is given);
// commands for which `checkable` holds become check items.
WEXA_API wxMenuBar* wexaCreateMenuBar(const WexaMenu& menu, const std::function<bool(UINT)>& checkable = {});

// The shared owner-draw menu object.  Its switch starts off and nothing in
// the library turns it on; while off every operation returns at once and the
// system draws menus as usual.
class WEXA_API WEXA_MENU {
 public:
  WEXA_MENU() = default;
  virtual ~WEXA_MENU() = default;
  WEXA_MENU(const WEXA_MENU&) = default;
  WEXA_MENU& operator=(const WEXA_MENU&) = default;

  BOOL IsEnabled() const { return enabled_; }
  BOOL SetOwnerDrawMenu(wxMenuBar* menu, BOOL bPopup);
  BOOL SetOwnerDrawMenu(wxMenu* menu, BOOL bPopup);
  BOOL AppendImages2Storage(wxToolBar* bar);
  BOOL AppendImages2Storage(wxFrame* frame);
  // Empties the shared image storage; TRUE.
  static BOOL ClearImageStorage();
  // The value of the item with command id nID in a menu bar built by
  // wexaCreateMenuBar (0 if there is none).
  DWORD GetMenuData(wxMenuBar* menu, UINT nID) const;

  static size_t StoredImageCount() { return mimages_id2idx.size(); }

 private:
  BOOL enabled_ = FALSE;
  void* menu_ = nullptr;  // the menu last passed to SetOwnerDrawMenu

  static std::map<UINT, int> mimages_id2idx;
  static wxImageList* mimages_imagelist;
  static wxImageList* mimages_imagelist_disabled;
};

WEXA_API extern WEXA_MENU wexaMenu;
