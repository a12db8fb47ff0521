// palmconsole: the handheld console.  It drives the desktop console's
// automation document through the TCP relay on the console's PC.
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "main_dlg.h"
#include "platform/registry.h"

namespace palmconsole {

class CHandheldApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("palmconsole");
    auto* dialog = new CMainDlg;
    SetTopWindow(dialog);
    dialog->Show();
    // Settings that this account cannot keep are said, not lost in silence.
    const std::string settings = platform::reg_hive_problem(HKEY_CURRENT_USER);
    if (!settings.empty())
      CallAfter([settings] { wxMessageBox(wxString::FromUTF8(settings), "palmconsole", wxOK | wxICON_WARNING); });
    return true;
  }
};

}  // namespace palmconsole

wxIMPLEMENT_APP(palmconsole::CHandheldApp);
