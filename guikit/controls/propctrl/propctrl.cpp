// Registry of property controls by property name.
#include "wexa/propctrl.h"

// Both add forms replace an earlier entry for the same name, and get creates a default entry when
// the name is unknown.
void WEXAPropertyCtrlManager::add(const std::u16string& name, LONG kind, WCHAR** const items, LONG count) {
  ctrls_[name] = WEXAPropertyCtrl{kind, count, items};
}

void WEXAPropertyCtrlManager::add(const std::u16string& name, const WEXAPropertyCtrl& ctrl) { ctrls_[name] = ctrl; }

const WEXAPropertyCtrl& WEXAPropertyCtrlManager::get(const std::u16string& name) { return ctrls_[name]; }
