#pragma once
// Modal windows above the windows they belong to.  A window manager keeps a
// dialog over the window it is transient for; without one (a bare X server)
// nothing does, and a window that takes the focus comes up over the modal
// dialog that blocks it.  Once kept, every modal dialog, message box and
// toolkit dialog of the program:
//  - is transient for the window it belongs to: the modal dialog that was up
//    when it opened, else the window its parent belongs to;
//  - comes up on top with the keyboard focus;
//  - when it ends, gives the top and the focus back to the modal dialog under
//    it, or to the window it belonged to;
//  - and whenever another of the program's windows is activated while it is
//    up (a window that takes the focus is raised with it), it comes back on
//    top, with the modal dialogs under it in their order.
#include <wx/dialog.h>

#include "wexa/export.h"

// Starts keeping modal windows on top for the rest of the process (the
// library's frames do it when they are created); calling it again does
// nothing.
WEXA_API void wexaKeepModalOnTop();
// The innermost modal dialog that is up now, or null.
WEXA_API wxDialog* wexaInnermostModal();
