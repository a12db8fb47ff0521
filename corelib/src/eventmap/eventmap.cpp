// The event map, its XML text and its file.
//
// The text written (tabs and line feeds as shown, no line end at the end):
//   <?xml version="1.0" encoding="WINDOWS-1251" ?>
//   <eventMap>
//   	<events>
//   		<event index = "0" name = "GPI 1"/>
//   	</events>
//   	<eventParams>, <actions>, <actionParams> alike
//   	<eventAction>
//   		<onEventAction event="0" eventParam="1" action="2" actionParam="3"/>
//   	</eventAction>
//   </eventMap>
// Lists are written sorted by index, rules in their order.  Names are written
// as they are, except that "&", "<" and '"' are escaped so that the file reads
// back.
#include "vcore/eventmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/xml.h"

namespace {

struct ListNames {
  const char16_t* container;
  const char16_t* item;
};
// In the order of the lists (events, event parameters, actions, action
// parameters), which is also the order they are written in.
constexpr ListNames kListNames[] = {
    {u"events", u"event"},
    {u"eventParams", u"eventParam"},
    {u"actions", u"action"},
    {u"actionParams", u"actionParam"},
};
constexpr const char16_t* kRoot = u"eventMap";
constexpr const char16_t* kRulesContainer = u"eventAction";
constexpr const char16_t* kRule = u"onEventAction";

void sort_by_index(VLVector<_listItem>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const _listItem& a, const _listItem& b) { return a.index < b.index; });
}

const _listItem* find_name(const VLVector<_listItem>& list, const CComBSTR& name) {
  for (const auto& item : list)
    if (item.name == name) return &item;
  return nullptr;
}

// An attribute value with XML's special characters of a double-quoted value
// escaped; any other text stays as it is.
std::u16string escape_attribute(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Text to a number as _wtol reads it: leading blanks, an optional sign,
// digits; anything else ends the number (none at all reads as 0).  Values
// beyond 32 bits are clamped.
LONG text_to_long(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  long long value = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    value = value * 10 + (s[i] - u'0');
    if (value > static_cast<long long>(INT32_MAX) + 1) break;
  }
  if (negative) value = -value;
  return static_cast<LONG>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

VLVector<_listItem> CEventMap::sorted(ListKind kind) {
  sort_by_index(lists_[kind]);
  return lists_[kind];
}
VLVector<_listItem> CEventMap::getEvents() { return sorted(kEvents); }
VLVector<_listItem> CEventMap::getEventParams() { return sorted(kEventParams); }
VLVector<_listItem> CEventMap::getActions() { return sorted(kActions); }
VLVector<_listItem> CEventMap::getActionParams() { return sorted(kActionParams); }

CComBSTR CEventMap::getValueByIndex(const VLVector<_listItem>& list, LONG index) const {
  for (const auto& item : list)
    if (item.index == index) return item.name;
  return CComBSTR();
}

LONG CEventMap::getIndexByValue(const VLVector<_listItem>& list, CComBSTR name) const {
  const _listItem* item = find_name(list, name);
  return item ? item->index : 0;
}

bool CEventMap::has_index(const VLVector<_listItem>& list, LONG index) {
  return std::any_of(list.begin(), list.end(), [index](const _listItem& i) { return i.index == index; });
}

LONG CEventMap::add(VLVector<_listItem>& list, CComBSTR name) {
  if (find_name(list, name)) return 1;
  sort_by_index(list);
  if (!list.empty() && list.back().index == INT32_MAX) return 1;  // no index left after the last
  LONG index = list.empty() ? 0 : list.back().index + 1;
  list.push_back(_listItem{index, std::move(name)});
  return 0;
}

LONG CEventMap::insert(VLVector<_listItem>& list, LONG index, CComBSTR name) {
  if (find_name(list, name)) return 1;
  sort_by_index(list);
  if (has_index(list, index)) return 1;
  list.push_back(_listItem{index, std::move(name)});
  return 0;
}

LONG CEventMap::addEvent(CComBSTR name) { return add(lists_[kEvents], std::move(name)); }
LONG CEventMap::addEventParam(CComBSTR name) { return add(lists_[kEventParams], std::move(name)); }
LONG CEventMap::addAction(CComBSTR name) { return add(lists_[kActions], std::move(name)); }
LONG CEventMap::addActionParam(CComBSTR name) { return add(lists_[kActionParams], std::move(name)); }
LONG CEventMap::insertEvent(LONG index, CComBSTR name) { return insert(lists_[kEvents], index, std::move(name)); }
LONG CEventMap::insertEventParam(LONG index, CComBSTR name) {
  return insert(lists_[kEventParams], index, std::move(name));
}
LONG CEventMap::insertAction(LONG index, CComBSTR name) { return insert(lists_[kActions], index, std::move(name)); }
LONG CEventMap::insertActionParam(LONG index, CComBSTR name) {
  return insert(lists_[kActionParams], index, std::move(name));
}

bool CEventMap::valid_rule(const _onEventAction& rule) const {
  return has_index(lists_[kEvents], rule.event) && has_index(lists_[kEventParams], rule.eventParam) &&
         has_index(lists_[kActions], rule.action) && has_index(lists_[kActionParams], rule.actionParam);
}

LONG CEventMap::addEventAction(LONG event, LONG eventParam, LONG action, LONG actionParam) {
  _onEventAction rule{event, eventParam, action, actionParam};
  if (!valid_rule(rule)) return E_FAIL;
  rules_.push_back(rule);
  return 0;
}

LONG CEventMap::changeEventAction(LONG pos, LONG event, LONG eventParam, LONG action, LONG actionParam) {
  _onEventAction rule{event, eventParam, action, actionParam};
  if (!valid_rule(rule)) return E_FAIL;
  if (pos < 0 || static_cast<std::size_t>(pos) >= rules_.size()) return E_FAIL;
  rules_[pos] = rule;
  return 0;
}

LONG CEventMap::moveUpEventAction(LONG pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) >= rules_.size()) return E_FAIL;
  if (pos == 0) return 1;
  std::swap(rules_[pos], rules_[pos - 1]);
  return 0;
}

LONG CEventMap::moveDownEventAction(LONG pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) >= rules_.size()) return E_FAIL;
  if (static_cast<std::size_t>(pos) + 1 == rules_.size()) return 1;
  std::swap(rules_[pos], rules_[pos + 1]);
  return 0;
}

LONG CEventMap::deleteEventAction(LONG pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) >= rules_.size()) return E_FAIL;
  rules_.erase(rules_.begin() + pos);
  return 0;
}

LONG CEventMap::clearEventActionList() {
  if (rules_.empty()) return 1;
  rules_.clear();
  return 0;
}

LONG CEventMap::clearAll() {
  rules_.clear();
  for (auto& list : lists_) list.clear();
  return 0;
}

LONG CEventMap::saveToString(CComBSTR& out) {
  for (auto& list : lists_) sort_by_index(list);
  std::u16string text = platform::wformat(u"<?xml version=\"1.0\" encoding=\"WINDOWS-1251\" ?>\n<%s>\n", kRoot);
  for (int k = 0; k < kListCount; ++k) {
    text += platform::wformat(u"\t<%s>\n", kListNames[k].container);
    for (const auto& item : lists_[k]) {
      std::u16string name = escape_attribute(item.name.view());
      text += platform::wformat(u"\t\t<%s %s = \"%d\" %s = \"%s\"/>\n", kListNames[k].item, u"index", item.index,
                                u"name", name.c_str());
    }
    text += platform::wformat(u"\t</%s>\n", kListNames[k].container);
  }
  text += platform::wformat(u"\t<%s>\n", kRulesContainer);
  for (const auto& r : rules_)
    text += platform::wformat(u"\t\t<%s %s=\"%d\" %s=\"%d\" %s=\"%d\" %s=\"%d\"/>\n", kRule, u"event", r.event,
                              u"eventParam", r.eventParam, u"action", r.action, u"actionParam", r.actionParam);
  text += platform::wformat(u"\t</%s>\n", kRulesContainer);
  text += platform::wformat(u"</%s>", kRoot);
  out = CComBSTR(std::u16string_view(text));
  return 0;
}

LONG CEventMap::saveToFile(CComBSTR path) {
  CComBSTR text;
  saveToString(text);
  return platform::replace_file(path.utf8(), platform::utf16_to_ansi(text.view())) == 0 ? 0 : E_FAIL;
}

LONG CEventMap::loadFromString(CComBSTR xml) {
  clearAll();
  platform::xml::Document doc;
  if (doc.loadXML(xml.view()) != S_OK) return 1;
  return read(doc);
}

LONG CEventMap::loadFromFile(CComBSTR path) {
  clearAll();
  platform::xml::Document doc;
  HRESULT hr = doc.load(path.utf8());
  if (hr != S_OK) return hr;
  return read(doc);
}

// Reads every "eventMap" node of the document: its containers in document
// order, each entry through add*/insert*/addEventAction, so entries that
// break the map's rules (a taken name or index, a rule on a missing item) are
// dropped.  Any entry may stand in any container.
LONG CEventMap::read(const platform::xml::Document& doc) {
  using platform::xml::NodePtr;
  // The names and indexes of each list so far, so that an entry is checked
  // in constant time and a map loads in time proportional to its size.
  struct Seen {
    std::unordered_set<std::u16string> names;
    std::unordered_set<LONG> indexes;
    std::optional<LONG> highest;
    bool has(LONG index) const { return indexes.count(index) != 0; }
    bool take(const std::u16string& name, LONG index) {
      if (names.count(name) || has(index)) return false;
      names.insert(name);
      indexes.insert(index);
      highest = highest ? std::max(*highest, index) : index;
      return true;
    }
  };
  Seen seen[kListCount];
  for (int k = 0; k < kListCount; ++k)
    for (const _listItem& item : lists_[k]) seen[k].take(std::u16string(item.name.view()), item.index);
  const std::u16string_view containers[] = {kListNames[0].container, kListNames[1].container,
                                            kListNames[2].container, kListNames[3].container, kRulesContainer};
  for (const NodePtr& root : doc.childNodes()) {
    if (root->nodeName() != kRoot) continue;
    for (const NodePtr& container : root->childNodes()) {
      if (std::find(std::begin(containers), std::end(containers), container->nodeName()) == std::end(containers))
        continue;
      for (const NodePtr& entry : container->childNodes()) {
        if (!entry->hasAttributeList()) return 1;
        const std::u16string& tag = entry->nodeName();
        if (tag == kRule) {
          auto event = entry->getAttribute(u"event");
          auto eventParam = entry->getAttribute(u"eventParam");
          auto action = entry->getAttribute(u"action");
          auto actionParam = entry->getAttribute(u"actionParam");
          if (event && eventParam && action && actionParam) {
            const _onEventAction rule{text_to_long(*event), text_to_long(*eventParam), text_to_long(*action),
                                      text_to_long(*actionParam)};
            if (seen[kEvents].has(rule.event) && seen[kEventParams].has(rule.eventParam) &&
                seen[kActions].has(rule.action) && seen[kActionParams].has(rule.actionParam))
              rules_.push_back(rule);
          }
          continue;
        }
        for (int k = 0; k < kListCount; ++k) {
          if (tag != kListNames[k].item) continue;
          std::optional<std::u16string> name = entry->getAttribute(u"name");
          std::optional<std::u16string> index = entry->getAttribute(u"index");
          const std::u16string key = name ? *name : std::u16string();
          // As insert (an index of its own) or add (the index after the
          // highest) would take it, without searching the lists.
          std::optional<LONG> at;
          if (index) at = text_to_long(*index);
          else if (!seen[k].highest) at = 0;
          else if (*seen[k].highest != INT32_MAX) at = *seen[k].highest + 1;
          if (at && seen[k].take(key, *at))
            lists_[k].push_back(_listItem{*at, name ? CComBSTR(std::u16string_view(key)) : CComBSTR()});
        }
      }
    }
  }
  return 0;
}

LONG CEventMap::setGPIEventRange(LONG first, LONG last, LONG force) {
  VLVector<_listItem> pins;
  for (long long pin = first; pin <= last; ++pin)
    pins.push_back(_listItem{static_cast<LONG>(pin - 1), CComBSTR(std::u16string_view(
                                                             platform::wformat(u"GPI %d", static_cast<LONG>(pin))))});
  VLVector<_listItem>& events = lists_[kEvents];
  if (!force) {
    for (const auto& event : events) {
      if (find_name(pins, event.name)) continue;
      LONG index = getIndexByValue(events, event.name);
      if (std::any_of(rules_.begin(), rules_.end(), [index](const _onEventAction& r) { return r.event == index; }))
        return 1;
    }
  }
  events = std::move(pins);
  std::erase_if(rules_, [&events](const _onEventAction& r) { return !has_index(events, r.event); });
  return 0;
}
