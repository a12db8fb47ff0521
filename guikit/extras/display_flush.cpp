// Flushing the program's X connection.  Xlib's macros (None, Bool, Status)
// stay in this file, away from wx's headers.
#include <wx/utils.h>

#include <X11/Xlib.h>

#include "extras_internal.h"

void wexaFlushDisplay() {
  const wxDisplayInfo display = wxGetDisplayInfo();
  if (display.type == wxDisplayX11 && display.dpy) XFlush(static_cast<Display*>(display.dpy));
}
