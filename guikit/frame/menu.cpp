// Menu helpers over wx menus and plain menus, and the owner-draw menu object.
#include "wexa/menu.h"

#include <dlfcn.h>

#include <algorithm>

#include <wx/frame.h>
#include <wx/window.h>

#include "wexa/profile.h"

// Finds, reads and updates menu items by caption or command id in two kinds of menu, plain
// WexaMenu trees and live wx menus, and builds the second kind from the first. Command ids pass
// through wexaCommandToWx or wexaCommandFromWx on the way between the two, and an id that maps to
// kNone counts as having no item. CreatePopup collects the items' data values in the bar's
// itemData, from which WEXA_MENU::GetMenuData later reads them by wx id.
CString wexaMenuLabel(const CString& itemText) {
  CString label, shortcut;
  wexaSplitMenuText(itemText, label, shortcut);
  return label;
}

// Cuts at the first tab: "&Open\tCtrl+O" gives the label "Open" and the shortcut "Ctrl+O". Without
// a tab the shortcut comes back empty. Ampersands are taken out of the label alone.
void wexaSplitMenuText(const CString& itemText, CString& label, CString& shortcut) {
  const int tab = itemText.Find(u'\t');
  label = tab < 0 ? itemText : itemText.Left(tab);
  shortcut = tab < 0 ? CString() : itemText.Mid(tab + 1);
  label.Remove(u'&');
}

// Trailing spaces of the pane string shrink to exactly one before the text: "Ln   " and "5" give
// "Ln 5".
CString wexaIndicatorPaneText(const CString& paneString, const CString& text) {
  CString s = paneString;
  s.TrimRight(u' ');
  return s + u" " + text;
}

// ---- plain menus ----

namespace {

// Searches depth first: a popup's own caption, then its children, then the next sibling, so the
// first of two equal captions wins. The comparison is exact, ampersands included. The result
// points into the vector and lasts only as long as its items stay put.
const WexaMenuItem* FindPopup(const std::vector<WexaMenuItem>& items, const CString& caption) {
  for (const WexaMenuItem& it : items) {
    if (!it.IsPopup()) continue;
    if (CString(it.text) == caption) return &it;
    if (const WexaMenuItem* hit = FindPopup(it.items, caption)) return hit;
  }
  return nullptr;
}

// Popups are searched but never returned, and separators are passed over, so an id they happen to
// carry cannot be taken for a command.
const WexaMenuItem* FindCommand(const std::vector<WexaMenuItem>& items, UINT id) {
  for (const WexaMenuItem& it : items) {
    if (it.IsPopup()) {
      if (const WexaMenuItem* hit = FindCommand(it.items, id)) return hit;
    } else if (!it.IsSeparator() && it.id == id) {
      return &it;
    }
  }
  return nullptr;
}

// Id of a wx menu item as the framework numbers commands.
UINT IdOf(const wxMenuItem* item) {
  return item->IsSubMenu() ? WexaMenuItem::kPopupId : wexaCommandFromWx(item->GetId());
}

}  // namespace

const WexaMenuItem* wexaGetSubMenu(const WexaMenu& menu, const CString& caption) {
  return FindPopup(menu.items, caption);
}

// The text comes back raw, with its ampersand and shortcut, and stays untouched when the id is not
// found.
BOOL wexaGetMenuString(const WexaMenu& menu, UINT nID, CString& text) {
  if (const WexaMenuItem* it = FindCommand(menu.items, nID)) {
    text = CString(it->text);
    return TRUE;
  }
  return FALSE;
}

// Unlike wexaGetMenuString, this searches only inside the top-level popups and gives the bare
// label, without ampersand or shortcut.
BOOL wexaGetIndicatorText(const WexaMenu& menu, UINT nCmdID, CString& text) {
  for (const WexaMenuItem& top : menu.items) {
    if (!top.IsPopup()) continue;
    if (const WexaMenuItem* it = FindCommand(top.items, nCmdID)) {
      text = wexaMenuLabel(CString(it->text));
      return TRUE;
    }
  }
  return FALSE;
}

// ---- wx menus ----

void wexaUpdateMenu(wxWindow* pTarget, wxMenu* pMenu) {
  if (!pTarget || !pMenu) return;
  for (wxMenuItem* item : pMenu->GetMenuItems()) {
    const UINT id = IdOf(item);
    // Submenus are not descended into, so a caller that wants their items updated has to pass each
    // submenu itself.
    if (id == 0 || item->IsSeparator() || item->IsSubMenu()) continue;
    wxUpdateUIEvent ev(item->GetId());
    // wexaCheckMenuItem casts this object back to a menu to find the item; without it the event
    // would be handled like one from a tool.
    ev.SetEventObject(pMenu);
    // The target's own handler first, then the chain it passes events to.
    if (!pTarget->GetEventHandler()->ProcessEvent(ev)) continue;
    // Only what the handler set is applied, so an item keeps its other states when, say, just the
    // text was changed.
    if (ev.GetSetEnabled()) item->Enable(ev.GetEnabled());
    if (ev.GetSetChecked() && item->IsCheckable()) item->Check(ev.GetChecked());
    if (ev.GetSetText()) item->SetItemLabel(ev.GetText());
  }
}

wxMenu* wexaGetSubMenu(wxMenu* pMenu, const CString& caption) {
  if (!pMenu || pMenu->GetMenuItemCount() == 0) return nullptr;
  for (wxMenuItem* item : pMenu->GetMenuItems()) {
    if (!item->IsSubMenu()) continue;
    // The shortcut after the tab is left out of the comparison, but the ampersand is not: the
    // caption "&File" matches and "File" does not.
    if (wexaFromWx(item->GetItemLabel().BeforeFirst('\t')) == caption) return item->GetSubMenu();
    if (wxMenu* hit = wexaGetSubMenu(item->GetSubMenu(), caption)) return hit;
  }
  return nullptr;
}

wxMenu* wexaGetSubMenu(wxMenuBar* bar, const CString& caption) {
  if (!bar) return nullptr;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    if (wexaFromWx(bar->GetMenuLabel(i)) == caption) return bar->GetMenu(i);
    if (wxMenu* hit = wexaGetSubMenu(bar->GetMenu(i), caption)) return hit;
  }
  return nullptr;
}

BOOL wexaGetMenuString(wxMenu* pMenu, UINT nID, CString& text) {
  if (!pMenu) return FALSE;
  const int id = wexaCommandToWx(nID);
  // FindItem also looks into submenus, so one call per top-level menu covers a whole bar.
  wxMenuItem* item = id == CWEXACommandIdMap::kNone ? nullptr : pMenu->FindItem(id);
  if (!item || item->IsSubMenu()) return FALSE;
  text = wexaFromWx(item->GetItemLabel());
  return TRUE;
}

BOOL wexaGetMenuString(wxMenuBar* bar, UINT nID, CString& text) {
  if (!bar) return FALSE;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i)
    if (wexaGetMenuString(bar->GetMenu(i), nID, text)) return TRUE;
  return FALSE;
}

BOOL wexaGetMenuString(wxMenuBar* bar, UINT nID, LPWSTR pszText, int cchMax) {
  CString text;
  if (!pszText || cchMax <= 0 || !wexaGetMenuString(bar, nID, text)) return FALSE;
  // One place is kept for the terminating zero: with cchMax 5, "&Save" becomes "&Sav". A shortened
  // text still returns TRUE.
  const int n = std::min(text.GetLength(), cchMax - 1);
  std::copy_n(text.GetString(), n, pszText);
  pszText[n] = 0;
  return TRUE;
}

BOOL wexaGetIndicatorText(wxMenuBar* bar, UINT nCmdID, CString& text) {
  if (!bar || bar->GetMenuCount() == 0) return FALSE;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    CString raw;
    if (wexaGetMenuString(bar->GetMenu(i), nCmdID, raw)) {
      text = wexaMenuLabel(raw);
      return TRUE;
    }
  }
  return FALSE;
}

namespace {
// The data map is handed down through the recursion, so items of all depths end up in one flat map
// keyed by wx id. Items without a wx id are left out. AppendSubMenu gives each nested menu to its
// parent; the outermost belongs to the caller.
wxMenu* CreatePopup(const std::vector<WexaMenuItem>& items, const std::function<bool(UINT)>& checkable,
                    std::map<int, DWORD>* data = nullptr) {
  auto* menu = new wxMenu;
  for (const WexaMenuItem& it : items) {
    if (it.IsPopup())
      menu->AppendSubMenu(CreatePopup(it.items, checkable, data), wexaToWx(it.text.c_str()));
    else if (it.IsSeparator())
      menu->AppendSeparator();
    else if (const int id = wexaCommandToWx(it.id); id != CWEXACommandIdMap::kNone) {
      // An empty checkable is tested before the call, since calling an empty std::function throws.
      // Items made plain here are passed over later when marks are set.
      menu->Append(id, wexaToWx(it.text.c_str()), wxString(),
                   it.check || (checkable && checkable(it.id)) ? wxITEM_CHECK : wxITEM_NORMAL);
      // Zero is not stored, because GetItemData already answers 0 for an id it does not hold.
      if (data && it.data) (*data)[id] = it.data;
    }
  }
  return menu;
}
}  // namespace

wxMenu* wexaCreatePopupMenu(const WexaMenuItem& popup) { return CreatePopup(popup.items, {}); }

DWORD CWEXAMenuBar::GetItemData(int wxId) const {
  auto it = itemData.find(wxId);
  return it == itemData.end() ? 0 : it->second;
}

// A null bar, or one not made by wexaCreateMenuBar's class, fails the cast and gives 0.
DWORD WEXA_MENU::GetMenuData(wxMenuBar* menu, UINT nID) const {
  auto* bar = dynamic_cast<CWEXAMenuBar*>(menu);
  const int id = wexaCommandToWx(nID);
  return bar && id != CWEXACommandIdMap::kNone ? bar->GetItemData(id) : 0;
}

// Top-level entries that are not popups are skipped, since a wx menu bar holds only menus. The bar
// owns the menus appended to it.
wxMenuBar* wexaCreateMenuBar(const WexaMenu& menu, const std::function<bool(UINT)>& checkable) {
  auto* bar = new CWEXAMenuBar;
  for (const WexaMenuItem& it : menu.items)
    if (it.IsPopup()) bar->Append(CreatePopup(it.items, checkable, &bar->itemData), wexaToWx(it.text.c_str()));
  return bar;
}

void wexaCheckMenuItem(wxMenuItem* item, int state) {
  if (!item || !item->IsCheckable()) return;
  // State 2 counts as unchecked here; the mixed mark is laid over it below.
  item->Check(state == 1);
  // GTK draws a check item's third state ("inconsistent") as a dash; wx has
  // no call for it, so the toolkit's own function is looked up in the
  // process, which the toolkit is loaded into.
#ifdef __WXGTK__
  using SetInconsistent = void (*)(void*, int);
  static const auto set = reinterpret_cast<SetInconsistent>(dlsym(RTLD_DEFAULT, "gtk_check_menu_item_set_inconsistent"));
  // Set on every call, not just for state 2, so that the dash disappears when the item goes back
  // to 0 or 1.
  if (set && item->GetMenuItem()) set(item->GetMenuItem(), state == 2 ? 1 : 0);
#endif
}

void wexaCheckMenuItem(wxUpdateUIEvent& event, int state) {
  auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject());
  if (!menu) {
    // A tool or another control: a toggle shows the mixed state as off.
    event.Check(state == 1);
    return;
  }
  wxMenuItem* item = menu->FindItem(event.GetId());
  // A plain item carries no mark; asking it to would be a toolkit error.
  if (!item || !item->IsCheckable()) return;
  // The event gets the plain on or off value for whoever applies it; the item itself is then set
  // directly, because the event cannot carry the mixed state.
  event.Check(state == 1);
  wexaCheckMenuItem(item, state);
}

// ---- owner-draw menu object ----

WEXA_MENU wexaMenu;
// The image storage is static, so clearing it through one WEXA_MENU object clears it for all of
// them.
std::map<UINT, int> WEXA_MENU::mimages_id2idx;
wxImageList* WEXA_MENU::mimages_imagelist = nullptr;
wxImageList* WEXA_MENU::mimages_imagelist_disabled = nullptr;

BOOL WEXA_MENU::SetOwnerDrawMenu(wxMenuBar* menu, BOOL) {
  // Being disabled is no error: the call still reports TRUE and leaves menu_ as it was.
  if (!enabled_) return TRUE;
  menu_ = menu;
  return TRUE;
}

BOOL WEXA_MENU::SetOwnerDrawMenu(wxMenu* menu, BOOL) {
  if (!enabled_) return TRUE;
  menu_ = menu;
  return TRUE;
}

BOOL WEXA_MENU::AppendImages2Storage(wxToolBar*) { return TRUE; }
BOOL WEXA_MENU::AppendImages2Storage(wxFrame*) { return TRUE; }

BOOL WEXA_MENU::ClearImageStorage() {
  mimages_id2idx.clear();
  delete mimages_imagelist;
  // Resetting the pointers lets the storage be cleared again, as deleting a null pointer does
  // nothing.
  mimages_imagelist = nullptr;
  delete mimages_imagelist_disabled;
  mimages_imagelist_disabled = nullptr;
  return TRUE;
}
