#pragma once
// The event map: rules "when this event happens, do that action", the four
// named lists the rules point into (events, event parameters, actions, action
// parameters), and the map's XML text and file ("pdpGpiConfig.xml" of the
// service's GPI pins).
//
// Results: 0 done, 1 nothing done (no error), E_FAIL for an invalid argument.
// Names compare as BSTRs, case-sensitive; a null name equals the empty one.
// No locking: one map is used by one thread at a time.
#include "platform/bstr.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "vcore/export.h"
#include "vcore/vlvector.h"

namespace platform::xml {
class Document;
}

// One named entry of a list.
struct _listItem {
  LONG index = 0;
  CComBSTR name;
};

// One rule: each value is the index of an item of its list.
struct _onEventAction {
  LONG event = -1;
  LONG eventParam = -1;
  LONG action = -1;
  LONG actionParam = -1;
};

class VCORE_API CEventMap {
 public:
  CEventMap() = default;

  // Each sorts its list by index, then returns a copy.
  VLVector<_listItem> getEvents();
  VLVector<_listItem> getEventParams();
  VLVector<_listItem> getActions();
  VLVector<_listItem> getActionParams();
  // The rules, in their order.
  VLVector<_onEventAction> getActionList() const { return rules_; }

  // The name of the first item with `index`; empty when none.
  CComBSTR getValueByIndex(const VLVector<_listItem>& list, LONG index) const;
  // The index of the first item named `name`; 0 when none.
  LONG getIndexByValue(const VLVector<_listItem>& list, CComBSTR name) const;

  // A new item with the next free index (last index + 1 after sorting, 0 for
  // an empty list): 0; a name already present: 1.
  LONG addEvent(CComBSTR name);
  LONG addEventParam(CComBSTR name);
  LONG addAction(CComBSTR name);
  LONG addActionParam(CComBSTR name);
  // A new item with the given index: 0; name or index already present: 1.
  LONG insertEvent(LONG index, CComBSTR name);
  LONG insertEventParam(LONG index, CComBSTR name);
  LONG insertAction(LONG index, CComBSTR name);
  LONG insertActionParam(LONG index, CComBSTR name);

  // Rules.  Each value must be the index of an item of its list and `pos` a
  // rule's position, else E_FAIL.
  LONG addEventAction(LONG event, LONG eventParam, LONG action, LONG actionParam);
  LONG changeEventAction(LONG pos, LONG event, LONG eventParam, LONG action, LONG actionParam);
  // 1 when the rule is already first (last).
  LONG moveUpEventAction(LONG pos);
  LONG moveDownEventAction(LONG pos);
  LONG deleteEventAction(LONG pos);
  // 1 when there are no rules.
  LONG clearEventActionList();
  // Empties the rules and the four lists; 0.
  LONG clearAll();

  // The XML text (see eventmap.cpp for its exact form); 0.
  LONG saveToString(CComBSTR& out);
  // Writes the XML text to `path` (UTF-8) in the ANSI code page, replacing the
  // file as a whole; E_FAIL when it cannot be written (the old file stays).
  LONG saveToFile(CComBSTR path);
  // Empty the map, then read XML text / a file.  0 when read; 1 for text that
  // is not well-formed, for a file that cannot be loaded (missing, not
  // well-formed) and when a container holds a non-element (a comment), which
  // ends the reading with what was read so far kept.
  LONG loadFromString(CComBSTR xml);
  LONG loadFromFile(CComBSTR path);

  // Replaces the events by "GPI first".."GPI last" (index pin - 1) and drops
  // the rules on events that are gone.  Unless `force`, refuses (1, nothing
  // changed) when a rule uses an event that would go.
  LONG setGPIEventRange(LONG first, LONG last, LONG force);

 private:
  enum ListKind { kEvents, kEventParams, kActions, kActionParams, kListCount };
  VLVector<_listItem> sorted(ListKind kind);
  static LONG add(VLVector<_listItem>& list, CComBSTR name);
  static LONG insert(VLVector<_listItem>& list, LONG index, CComBSTR name);
  static bool has_index(const VLVector<_listItem>& list, LONG index);
  bool valid_rule(const _onEventAction& rule) const;
  LONG read(const platform::xml::Document& doc);

  VLVector<_onEventAction> rules_;
  VLVector<_listItem> lists_[kListCount];
};
