// Stand-in for the adjustment pages and dialogs library until it is linked;
// removed when console/pages joins the program.
#include <wx/panel.h>

#include "pages_link.h"

wxWindow* CreateAdjustmentSheet(wxWindow* parent, CClientDoc&, ServiceConnection&) {
  return new wxPanel(parent, wxID_ANY);
}

void RefreshAdjustmentSheet(wxWindow*, int) {}

bool RunCommandDialog(UINT, wxWindow*, CClientDoc&, ServiceConnection&) { return false; }
