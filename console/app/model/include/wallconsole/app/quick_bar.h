#pragma once
// What the quick-command bar shows for the document, computed without a
// window: the checked source and mode buttons, the Enable box, the power
// buttons and the info text of the panel at the grid's cursor.
#include "wallconsole/client_doc.h"

// Power situation → button mask: -1 nothing to act on, 0 not both enabled
// and powered, 1 enabled and powered, 2 some selected panel busy.
WORD QuickPowerMask(int situation);

struct QuickBarState {
  bool anySelected = false;
  WORD source = 0;    // the checked source button's code, 0 for none
  LONG mode = 0;      // the checked mode button's code, 0 for none
  int enableCheck = 0;  // 0 unchecked, 1 checked, 2 indeterminate
  bool enableBoxEnabled = false;
  bool commandsEnabled = false;  // sources, modes, Group, Ungroup
  bool onEnabled = false, offEnabled = false;
  bool onChecked = false, offChecked = false;
  CString info;
};

// The bar's state for the document with the grid's cursor at (row, col).
// Asking never sends anything to the panels.
QuickBarState ComputeQuickBar(CClientDoc& doc, LONG cursorRow, LONG cursorCol);

// The source or mode code of a radio button of the bar (1101..1106,
// 1113..1116); 0 for other controls.
LONG QuickControlCode(UINT controlId);
