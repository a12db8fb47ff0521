// The GPI mapping editor's presenter: the rule list, the four boxes and the
// commands over the working event map.
#include <algorithm>

#include "wexa/gpimapper.h"

// Edits the working event map through two views built from it: text rows, where row i mirrors rule
// i, and four boxes that hold names with the map's own indexes. Commands read the boxes'
// selections, ask the map to change, and touch the rows after its answer. The mark is the position
// of the current rule, or -1 for none, and rebuilding the rows clears it, so commands that keep a
// mark save it first. A box's selection is a position in its items, not the index the map knows,
// and the two searches here translate to positions, giving -1 when nothing matches.
int WexaGpiCombo::FindData(LONG index) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].index == index) return int(i);
  return -1;
}

int WexaGpiCombo::FindExact(const CString& name) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].name == name) return int(i);
  return -1;
}

CComBSTR CGPIMapperPresenter::Result() {
  CComBSTR text;
  eventMap.saveToString(text);
  return text;
}

std::array<CString, 4> CGPIMapperPresenter::RowTexts(const _onEventAction& rule) {
  auto name = [this](const VLVector<_listItem>& list, LONG index) {
    return CString(eventMap.getValueByIndex(list, index).view());
  };
  return {name(eventMap.getEvents(), rule.event), name(eventMap.getEventParams(), rule.eventParam),
          name(eventMap.getActions(), rule.action), name(eventMap.getActionParams(), rule.actionParam)};
}

// Reads the rule back from the map instead of using the boxes, so the row shows what the map
// really holds. A row outside either list is ignored.
void CGPIMapperPresenter::RewriteRow(int row) {
  const VLVector<_onEventAction> rules = eventMap.getActionList();
  if (row >= 0 && row < int(rules.size()) && row < int(rows.size())) rows[size_t(row)] = RowTexts(rules[size_t(row)]);
}

void CGPIMapperPresenter::FillList() {
  rows.clear();
  mark = -1;
  for (const _onEventAction& rule : eventMap.getActionList()) rows.push_back(RowTexts(rule));
}

void CGPIMapperPresenter::FillCombos() {
  const VLVector<_listItem> lists[WEXA_GPI_BOXES] = {eventMap.getEvents(), eventMap.getEventParams(),
                                                      eventMap.getActions(), eventMap.getActionParams()};
  for (int b = 0; b < WEXA_GPI_BOXES; ++b) {
    WexaGpiCombo& box = combos[size_t(b)];
    box.items.clear();
    box.sel = -1;
    box.text.Empty();
    // Each item keeps the map's index beside its name, because position and index need not agree.
    for (const _listItem& item : lists[b]) box.items.push_back({CString(item.name.view()), item.index});
  }
}

void CGPIMapperPresenter::ShowRule() {
  const VLVector<_onEventAction> rules = eventMap.getActionList();
  if (mark < 0 || mark >= int(rules.size())) return;
  const _onEventAction& r = rules[size_t(mark)];
  const LONG values[WEXA_GPI_BOXES] = {r.event, r.eventParam, r.action, r.actionParam};
  for (int b = 0; b < WEXA_GPI_BOXES; ++b) {
    WexaGpiCombo& box = combos[size_t(b)];
    // An index the box doesn't list gives -1, which leaves the box unselected with empty text.
    box.sel = box.FindData(values[b]);
    box.text = box.sel >= 0 ? box.items[size_t(box.sel)].name : CString();
  }
}

bool CGPIMapperPresenter::AnyUnselected() const {
  return std::any_of(combos.begin(), combos.end(), [](const WexaGpiCombo& c) { return c.sel < 0; });
}

void CGPIMapperPresenter::ChangeRule() {
  if (mark < 0 || AnyUnselected()) return;
  // A change the map refuses leaves the row as it was.
  eventMap.changeEventAction(mark, combos[0].SelData(), combos[1].SelData(), combos[2].SelData(), combos[3].SelData());
  RewriteRow(mark);
}

void CGPIMapperPresenter::ActionParamChanged() {
  if (mark < 0) return;
  if (AnyUnselected()) {
    // Here the action parameter is already chosen, so the missing selection is in another box and
    // the rule can't be completed.
    if (useFreeActionParam && combos[WEXA_GPI_ACTIONPARAM].sel >= 0) return;
    CommitTypedActionParam();
  }
  eventMap.changeEventAction(mark, combos[0].SelData(), combos[1].SelData(), combos[2].SelData(), combos[3].SelData());
  RewriteRow(mark);
}

void CGPIMapperPresenter::CommitTypedActionParam() {
  WexaGpiCombo& box = combos[WEXA_GPI_ACTIONPARAM];
  // A drop-down list has no edit field: its text is that of its selection.
  CString typed = useFreeActionParam ? box.text : (box.sel >= 0 ? box.items[size_t(box.sel)].name : CString());
  typed.Trim();
  if (typed.IsEmpty()) return;
  // A name already in the box is selected again, so typing it twice adds no second entry.
  const int existing = box.FindExact(typed);
  if (existing >= 0) {
    box.sel = existing;
    box.text = typed;
    return;
  }
  const CComBSTR name(std::u16string_view(typed.str()));
  eventMap.addActionParam(name);
  // The name must be in the map before this lookup, which fetches the index the map gave it.
  box.items.push_back({typed, eventMap.getIndexByValue(eventMap.getActionParams(), name)});
  box.sel = int(box.items.size()) - 1;
  box.text = typed;
}

void CGPIMapperPresenter::Add() {
  if (AnyUnselected() && !(useFreeActionParam && combos[WEXA_GPI_ACTIONPARAM].sel >= 0)) CommitTypedActionParam();
  if (eventMap.addEventAction(combos[0].SelData(), combos[1].SelData(), combos[2].SelData(), combos[3].SelData()) != 0)
    return;
  // The row is appended to match the rule at the end of the map's list, so the other rows need no
  // rebuild.
  rows.push_back(RowTexts(eventMap.getActionList().back()));
  for (WexaGpiCombo& box : combos) {
    box.sel = -1;
    box.text.Empty();
  }
}

void CGPIMapperPresenter::Delete() {
  if (mark < 0) return;
  const int old = mark;
  if (eventMap.deleteEventAction(old) == 0) FillList();
  // The mark stays at the same position unless the last row went: deleting row 2 of 0 to 2 marks
  // row 1, and deleting the sole row gives -1.
  mark = std::min(old, int(rows.size()) - 1);
}

void CGPIMapperPresenter::MoveUp() {
  if (mark < 0) return;
  const int old = mark;
  if (eventMap.moveUpEventAction(old) != 0) return;
  FillList();
  // Set after the refill, which resets the mark, so that it follows the moved rule.
  mark = old - 1;
}

void CGPIMapperPresenter::MoveDown() {
  if (mark < 0) return;
  const int old = mark;
  if (eventMap.moveDownEventAction(old) != 0) return;
  FillList();
  mark = old + 1;
}

void CGPIMapperPresenter::Reset() {
  eventMap.clearAll();
  eventMap.loadFromString(defaultMap);
  FillList();
  FillCombos();
}

LONG CGPIMapperPresenter::LoadFile(const CString& path) {
  // Read into a map of its own first: a file that fails to read (which
  // empties the map it is read into) leaves the edited map as it is.
  CEventMap loaded;
  const LONG r = loaded.loadFromFile(CComBSTR(std::u16string_view(path.str())));
  if (r != 0) return r;
  eventMap = loaded;
  FillCombos();
  FillList();
  return 0;
}

LONG CGPIMapperPresenter::SaveFile(const CString& path) {
  return eventMap.saveToFile(CComBSTR(std::u16string_view(path.str())));
}

bool CGPIMapperPresenter::SetGpiRange(LONG pinFrom, LONG pinTo, const std::function<bool()>& askDrop) {
  LONG r = eventMap.setGPIEventRange(pinFrom, pinTo, 0);
  // Only a result of 1 raises the question, and only a yes repeats the call with 1 as its last
  // argument. An empty callback counts as a no.
  if (r == 1 && askDrop && askDrop()) r = eventMap.setGPIEventRange(pinFrom, pinTo, 1);
  // Boxes and rows are rebuilt whatever the result, so selections and the mark are lost even when
  // the range is refused.
  FillCombos();
  FillList();
  return r == 0;
}

// Returns true only when it moved the upper pin: 5 to 3 becomes 5 to 6, while 5 to 5 is left
// alone.
bool CGpiRangeModel::OnChange() {
  if (!initialised || pinFrom <= pinTo) return false;
  pinTo = pinFrom + 1;
  return true;
}
