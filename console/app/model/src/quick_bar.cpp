// The quick-command bar's state.
#include "wallconsole/app/quick_bar.h"

#include "wallconsole/app/app_strings.h"
#include "wallconsole/app/grid.h"

// Works out what the quick-command bar shows for the selected panels and for the cell at the
// cursor. ComputeQuickBar collects what the selection has in common and reduces its power to a
// situation, which QuickPowerMask turns into one bit; the on and off buttons are read from that
// bit. Situation 0 gives 4: off is checked and only on can be pressed. Situation 1 gives 2, the
// reverse; 2 gives 1, both free and unchecked; other values give 8, both disabled.
WORD QuickPowerMask(int situation) {
  switch (situation) {
    case 0: return 4;
    case 1: return 2;
    case 2: return 1;
    default: return 8;
  }
}

namespace {

CString InfoText(CClientDoc& doc, LONG row, LONG col) {
  const _OnePanelInfo3* p = row >= 0 && col >= 0 ? doc.m_panels.GetPanel(DWORD(row), DWORD(col)) : nullptr;
  if (!p) return CString();
  CString text;
  if (!(p->flags & wallmodel::kFlagEnabled)) {
    text = AppString(IDS_QUICK_DISABLED);
  } else if (p->state == 2) {
    text = AppString(IDS_QUICK_STATE_ON);
  } else {
    // As the grid shows it, without its wait.
    const std::vector<CString> lines = GridStateLines(p->state, doc.IsConnected());
    // A state without a text leaves the first line empty; port and ID still follow.
    if (!lines.empty()) text = lines.front();
  }
  text += u"\n";
  text += AppString(IDS_QUICK_PORT);
  text += p->port.IsEmpty() ? AppString(IDS_QUICK_EMPTY) : p->port;
  text += u"\n";
  CString id;
  id.Format(u"%d", int(p->index));
  text += AppString(IDS_QUICK_ID) + id;
  return text;
}

}  // namespace

QuickBarState ComputeQuickBar(CClientDoc& doc, LONG cursorRow, LONG cursorCol) {
  QuickBarState s;
  _ClientPanelsInfo& wall = doc.m_panels;
  s.anySelected = !wall.selection.empty();
  if (s.anySelected) {
    const WORD source = wall.selCommonSource();
    if (DA_CMD_NameTable::SourceIndex(source) >= 0) s.source = source;
    const LONG mode = wall.selCommonMode();
    if (DA_CMD_NameTable::ModeIndex(mode) >= 0) s.mode = mode;
    const LONG enabled = wall.selEnabledState();
    const LONG powered = wall.selPoweredState();
    s.enableCheck = enabled == 1 ? 1 : enabled == 2 ? 2 : 0;
    int situation = enabled != 0 && powered != 0 ? 1 : 0;
    // A busy panel in the selection overrides either result above.
    if (wall.anySelectedBusy()) situation = 2;
    const WORD mask = QuickPowerMask(situation);
    s.onChecked = mask & 2;
    s.offChecked = mask & 4;
    s.onEnabled = !(mask & (2 | 8));
    s.offEnabled = !(mask & (4 | 8));
    s.commandsEnabled = enabled != 0 && powered != 0;
  }
  s.enableBoxEnabled = s.anySelected && !doc.IsConnected();
  // Must follow the mask's evaluation, which it overrides: with nothing selected, or an enable
  // check of 0, neither button is checked or can be pressed.
  if (!s.anySelected || s.enableCheck == 0) s.onEnabled = s.offEnabled = s.onChecked = s.offChecked = false;
  s.info = InfoText(doc, cursorRow, cursorCol);
  return s;
}

LONG QuickControlCode(UINT controlId) {
  switch (controlId) {
    case 1101: return 24;  // DVI
    case 1102: return 27;  // DVD
    case 1103: return 25;  // PC
    case 1104: return 28;  // S-VIDEO
    case 1105: return 26;  // DTV-YUV
    case 1106: return 29;  // VIDEO
    case 1113: return 15;  // VGA
    case 1114: return 16;  // WVGA
    case 1115: return 17;  // XGA
    case 1116: return 18;  // WXGA
    default: return 0;
  }
}
