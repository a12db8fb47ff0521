// UI schemas: bars, status panes and menu per schema, switched on a frame.
#include "wexa/schema.h"

// Keeps, for each schema number, a list of bars with their visible states, a list of status panes
// and a menu, and applies one schema at a time to a frame through the host interface. Bars, panes
// and menus are registered first; SetUISchema then does the switch. Without a host the manager
// still stores and answers, but touches no window. LoadSettings and SaveSettings carry the bar
// states to and from the profile.
CWEXASchemaMan::CWEXASchemaMan(UINT nSchema) : current_(nSchema) {}
// The menus are held by shared_ptr, so a copy shares them with the original, and DestroyMenu on
// one leaves the other's menus alive.
CWEXASchemaMan::CWEXASchemaMan(const CWEXASchemaMan&) = default;
CWEXASchemaMan& CWEXASchemaMan::operator=(const CWEXASchemaMan&) = default;
CWEXASchemaMan::~CWEXASchemaMan() { DestroyMenu(); }

BOOL CWEXASchemaMan::Create(IWEXABarHost* pHost) {
  // A manager serves one host at a time: a second Create fails until Destroy has cleared the
  // first.
  if (host_) return FALSE;
  host_ = pHost;
  return TRUE;
}

// Only the menus, the current schema and the host are dropped; the registered bars and panes stay.
void CWEXASchemaMan::Destroy() {
  DestroyMenu();
  current_ = kNone;
  host_ = nullptr;
}

void CWEXASchemaMan::AddToolBar(UINT s, UINT nBarID, UINT nState) {
  // A full schema ignores further bars, which keeps barCount_ within the fixed arrays.
  if (!Valid(s) || barCount_[s] >= kBars) return;
  barIds_[s][barCount_[s]] = nBarID;
  barStates_[s][barCount_[s]] = nState;
  ++barCount_[s];
}

void CWEXASchemaMan::AddIndicator(UINT s, UINT nIndicatorID, UINT nTipID) {
  if (!Valid(s) || indCount_[s] >= kIndicators) return;
  indIds_[s][indCount_[s]] = nIndicatorID;
  indTips_[s][indCount_[s]] = nTipID;
  ++indCount_[s];
}

void CWEXASchemaMan::AddMenu(UINT s, UINT nMenuID) {
  if (!Valid(s)) return;
  // The resource is looked up now, so the module that holds the menu must be active during this
  // call. An unknown id still fills the slot, with a menu whose loaded flag is false, and Validate
  // reports it.
  menus_[s] = std::make_shared<WexaMenu>(wexaLoadMenu(nMenuID));
}

WexaMenu* CWEXASchemaMan::GetMenu(UINT s) const { return Valid(s) ? menus_[s].get() : nullptr; }

// Takes ownership of the menu in either case: it is deleted at once when the schema number is
// refused, so the caller must not use it after that.
void CWEXASchemaMan::SetMenu(UINT s, WexaMenu* menu) {
  if (!Valid(s)) {
    delete menu;
    return;
  }
  menus_[s].reset(menu);
}

BOOL CWEXASchemaMan::SetUISchema(UINT n) {
  if (n != kNone && !Valid(n)) return FALSE;
  if (host_) {
    // The current schema's bars are recorded as the user left them before
    // any bar is hidden: a bar it shares with another schema would otherwise
    // be recorded as hidden.
    if (Valid(current_))
      for (UINT i = 0; i < barCount_[current_]; ++i)
        if (host_->HasBar(barIds_[current_][i]))
          barStates_[current_][i] = host_->IsBarVisible(barIds_[current_][i]) ? 1 : 0;
    // Bars of every schema are hidden, not just the current one's, so the frame starts from none
    // of them showing. With kNone the switch ends there, apart from the layout.
    for (UINT s = 0; s < kSchemas; ++s)
      for (UINT i = 0; i < barCount_[s]; ++i) {
        const UINT id = barIds_[s][i];
        if (host_->HasBar(id) && host_->IsBarVisible(id)) host_->ShowControlBar(id, FALSE, TRUE);
      }
  }
  current_ = n;
  if (!host_) return TRUE;
  if (n != kNone) {
    // Only a state of exactly 1 shows a bar. If schema 0 holds a bar with state 1 and schema 1
    // holds it with state 0, going from 0 to 1 hides it and going back shows it again.
    for (UINT i = 0; i < barCount_[n]; ++i)
      if (barStates_[n][i] == 1 && host_->HasBar(barIds_[n][i])) host_->ShowControlBar(barIds_[n][i], TRUE, TRUE);
    UpdateStatusBar(indCount_[n], indIds_[n].data(), indTips_[n].data());
    if (menus_[n]) host_->DelayUpdateFrameMenu(menus_[n].get());
  }
  // One layout at the end covers all the bars hidden and shown above.
  host_->RecalcLayout(TRUE);
  return TRUE;
}

UINT CWEXASchemaMan::GetToolBarCount(UINT s) const { return Valid(s) ? barCount_[s] : 0; }
UINT CWEXASchemaMan::GetToolBarID(UINT s, UINT i) const { return Valid(s) && i < barCount_[s] ? barIds_[s][i] : 0; }
UINT CWEXASchemaMan::GetToolBarState(UINT s, UINT i) const {
  return Valid(s) && i < barCount_[s] ? barStates_[s][i] : 0;
}
void CWEXASchemaMan::SetToolBarState(UINT s, UINT i, UINT state) {
  if (Valid(s) && i < barCount_[s]) barStates_[s][i] = state;
}
UINT CWEXASchemaMan::GetIndicatorCount(UINT s) const { return Valid(s) ? indCount_[s] : 0; }
const UINT* CWEXASchemaMan::GetIndicators(UINT s) const { return Valid(s) ? indIds_[s].data() : nullptr; }
const UINT* CWEXASchemaMan::GetIndicatorTips(UINT s) const { return Valid(s) ? indTips_[s].data() : nullptr; }

BOOL CWEXASchemaMan::IsBarInSchema(UINT s, UINT nBarID) const {
  if (!Valid(s)) return FALSE;
  for (UINT i = 0; i < barCount_[s]; ++i)
    if (barIds_[s][i] == nBarID) return TRUE;
  return FALSE;
}

BOOL CWEXASchemaMan::IsIndicatorInSchema(UINT s, UINT nID) const {
  if (!Valid(s)) return FALSE;
  for (UINT i = 0; i < indCount_[s]; ++i)
    if (indIds_[s][i] == nID) return TRUE;
  return FALSE;
}

BOOL CWEXASchemaMan::IsBarInSchemaVisible(UINT s, UINT nBarID) const {
  if (!Valid(s)) return FALSE;
  for (UINT i = 0; i < barCount_[s]; ++i)
    if (barIds_[s][i] == nBarID) return barStates_[s][i];
  return FALSE;
}

BOOL CWEXASchemaMan::IsMenuInSchema(UINT, const WexaMenu* menu) const {
  for (const auto& m : menus_)
    if (m.get() == menu) return TRUE;  // an empty slot matches a null menu
  return FALSE;
}

BOOL CWEXASchemaMan::Validate() const {
  for (UINT s = 0; s < kSchemas; ++s) {
    // Without a host, a single registered bar is enough to fail. A schema with no menu passes; one
    // whose menu did not load does not.
    for (UINT i = 0; i < barCount_[s]; ++i)
      if (!host_ || !host_->HasBar(barIds_[s][i])) return FALSE;
    if (menus_[s] && !menus_[s]->loaded) return FALSE;
  }
  return TRUE;
}

CString CWEXASchemaMan::Section(const CWEXAProfile* app, UINT s) const {
  CString section;
  // For a profile named App, schema 2 is kept in the section App-Schema2.
  section.Format(u"%s-Schema%d", app->GetProfileName(), int(s));
  return section;
}

BOOL CWEXASchemaMan::LoadSettings(CWEXAProfile* pApp) {
  if (!pApp) return FALSE;
  for (UINT s = 0; s < kSchemas; ++s) {
    const CString section = Section(pApp, s);
    for (UINT i = 0; i < barCount_[s]; ++i) {
      CString entry;
      entry.Format(u"Item-%d-State", int(i));
      // The present state is the default, so an entry missing from the profile changes nothing.
      // Only bars already registered are read, and none is shown or hidden here.
      barStates_[s][i] = pApp->GetProfileInt(section, entry, int(barStates_[s][i]));
    }
  }
  return TRUE;
}

BOOL CWEXASchemaMan::SaveSettings(CWEXAProfile* pApp) {
  if (!pApp) return FALSE;
  for (UINT s = 0; s < kSchemas; ++s) {
    const CString section = Section(pApp, s);
    for (UINT i = 0; i < barCount_[s]; ++i) {
      // The current schema's states are taken from the screen first, since the user may have
      // closed a bar since the last switch. Other schemas are written as last recorded.
      if (s == current_ && host_ && host_->HasBar(barIds_[s][i]))
        barStates_[s][i] = host_->IsBarVisible(barIds_[s][i]) ? 1 : 0;
      CString entry;
      entry.Format(u"Item-%d-State", int(i));
      pApp->WriteProfileInt(section, entry, int(barStates_[s][i]));
    }
  }
  return TRUE;
}

void CWEXASchemaMan::RecalcLayout() {
  if (host_) host_->RecalcLayout(TRUE);
}

void CWEXASchemaMan::UpdateStatusBar(UINT nCount, const UINT* pIDs, const UINT* pTips) {
  if (host_) host_->SetIndicators(pIDs, pTips, nCount);
}

void CWEXASchemaMan::UpdateFrameMenu(const WexaMenu* menu) {
  if (host_ && menu) host_->DelayUpdateFrameMenu(menu);
}

void CWEXASchemaMan::DestroyMenu() {
  for (auto& m : menus_) m.reset();
}
