#pragma once
// Registry of property controls: a property name maps to the kind of control
// that edits it, a count and a list of strings (for example a drop-down's
// choices).  The strings belong to the caller and must outlive their use.
#include <map>
#include <string>

#include "platform/wintypes.h"
#include "wexa/export.h"

struct WEXA_API WEXAPropertyCtrl {
  LONG kind = 0;
  LONG count = 0;
  WCHAR** items = nullptr;
};

class WEXA_API WEXAPropertyCtrlManager {
 public:
  void add(const std::u16string& name, LONG kind, WCHAR** const items, LONG count);
  void add(const std::u16string& name, const WEXAPropertyCtrl& ctrl);
  // The record under `name`; an unknown name gets an all-zero record.
  const WEXAPropertyCtrl& get(const std::u16string& name);
  size_t size() const { return ctrls_.size(); }
  bool contains(const std::u16string& name) const { return ctrls_.count(name) != 0; }

 private:
  std::map<std::u16string, WEXAPropertyCtrl> ctrls_;
};
