// palmconsole: the handheld console.  It drives the desktop console's
// automation document through the TCP relay on the console's PC.
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "main_dlg.h"

namespace palmconsole {

class CHandheldApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("palmconsole");
    auto* dialog = new CMainDlg;
    SetTopWindow(dialog);
    dialog->Show();
    return true;
  }
};

}  // namespace palmconsole

wxIMPLEMENT_APP(palmconsole::CHandheldApp);
