// Resource modules and the active-module switch.
#include "wexa/resources.h"

// Keeps strings, menus, dialog texts and factories for bitmaps and cursors in maps keyed by id,
// one set per module. The wexaLoad functions and wexaFindDialog search the module that the
// innermost CWEXAManageState guard made active on this thread, then the application's module. With
// no guard alive, the application's module is the active one.
CWEXAResourceModule::CWEXAResourceModule(std::string name) : name_(std::move(name)) {}

// Adding an id a second time replaces the earlier entry.
void CWEXAResourceModule::AddString(UINT id, std::u16string text) { strings_[id] = std::move(text); }
void CWEXAResourceModule::AddBitmap(UINT id, WexaBitmapFactory make) { bitmaps_[id] = std::move(make); }
void CWEXAResourceModule::AddCursor(UINT id, WexaCursorFactory make) { cursors_[id] = std::move(make); }
void CWEXAResourceModule::AddMenu(UINT id, WexaMenu menu) { menus_[id] = std::move(menu); }
void CWEXAResourceModule::AddDialog(UINT id, std::string xrc) { dialogs_[id] = std::move(xrc); }

namespace {
template <typename Map>
const typename Map::mapped_type* find_in(const Map& m, UINT id) {
  auto it = m.find(id);
  // The result points into the map, so replacing the entry changes what a kept pointer sees.
  return it == m.end() ? nullptr : &it->second;
}

// The module made active by the innermost guard; null = the application's.
thread_local CWEXAResourceModule* g_active = nullptr;

// Runs `find` on the active module, then on the application's.
template <typename F>
auto lookup(F find) -> decltype(find(CWEXAResourceModule::App())) {
  CWEXAResourceModule& active = CWEXAManageState::Active();
  if (auto* r = find(active)) return r;
  // A miss in the application's own module is not searched for twice.
  if (&active != &CWEXAResourceModule::App()) return find(CWEXAResourceModule::App());
  return nullptr;
}
}  // namespace

const std::u16string* CWEXAResourceModule::FindString(UINT id) const { return find_in(strings_, id); }
const WexaBitmapFactory* CWEXAResourceModule::FindBitmap(UINT id) const { return find_in(bitmaps_, id); }
const WexaCursorFactory* CWEXAResourceModule::FindCursor(UINT id) const { return find_in(cursors_, id); }
const WexaMenu* CWEXAResourceModule::FindMenu(UINT id) const { return find_in(menus_, id); }
const std::string* CWEXAResourceModule::FindDialog(UINT id) const { return find_in(dialogs_, id); }

CWEXAResourceModule& CWEXAResourceModule::App() {
  static CWEXAResourceModule app("application");
  return app;
}

// Guards form a stack through previous_, so they must end in reverse order on the thread that made
// them: after A, then B, ending B makes A active again.
CWEXAManageState::CWEXAManageState(CWEXAResourceModule& module) : previous_(g_active) { g_active = &module; }
CWEXAManageState::~CWEXAManageState() { g_active = previous_; }
CWEXAResourceModule& CWEXAManageState::Active() { return g_active ? *g_active : CWEXAResourceModule::App(); }

BOOL wexaLoadString(UINT id, CString& text) {
  // Emptied first, so a failed load leaves no old text behind.
  text.Empty();
  const std::u16string* s = lookup([id](CWEXAResourceModule& m) { return m.FindString(id); });
  if (!s) return FALSE;
  text = CString(*s);
  return TRUE;
}

CString wexaLoadString(UINT id) {
  CString s;
  wexaLoadString(id, s);
  return s;
}

wxBitmap wexaLoadBitmap(UINT id) {
  const WexaBitmapFactory* f = lookup([id](CWEXAResourceModule& m) { return m.FindBitmap(id); });
  // The factory runs on each call; an unknown id gives a bitmap whose IsOk is false.
  return f ? (*f)() : wxBitmap();
}

wxCursor wexaLoadCursor(UINT id) {
  const WexaCursorFactory* f = lookup([id](CWEXAResourceModule& m) { return m.FindCursor(id); });
  return f ? (*f)() : wxCursor();
}

WexaMenu wexaLoadMenu(UINT id) {
  const WexaMenu* m = lookup([id](CWEXAResourceModule& mod) { return mod.FindMenu(id); });
  if (m) return *m;
  WexaMenu missing;
  // Callers tell an unknown id from an empty menu by this flag.
  missing.loaded = false;
  return missing;
}

const std::string* wexaFindDialog(UINT id) {
  return lookup([id](CWEXAResourceModule& m) { return m.FindDialog(id); });
}
