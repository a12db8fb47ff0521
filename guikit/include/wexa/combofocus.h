#pragma once
// A combo box as one stop of the keyboard's Tab chain.  The toolkit builds a
// combo box of an entry and an arrow button that each take the focus from
// Tab, so Tab stops twice on it, the second time on a part the program does
// not see as focused.  With the arrow out of the chain, Tab goes from the
// entry straight to the next control; the mouse still opens the list with
// the arrow, and Alt+Down from the entry.
#include "wexa/export.h"

class wxComboBox;

WEXA_API void wexaComboOneTabStop(wxComboBox* box);
