// palmconsole: the handheld console.  It drives the desktop console's
// automation document through the TCP relay on the console's PC.
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "main_dlg.h"
#include "platform/program_options.h"
#include "platform/registry.h"

namespace palmconsole {

class CHandheldApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("palmconsole");
    auto* dialog = new CMainDlg;
    SetTopWindow(dialog);
    dialog->Show();
    // Settings that this account cannot keep are said, not lost in silence,
    // in a box that fits the small window.
    const std::string settings = platform::reg_hive_problem(HKEY_CURRENT_USER);
    if (!settings.empty())
      CallAfter([dialog, settings] {
        CMessageBox box(dialog, wxString::FromUTF8(settings), "palmconsole");
        box.ShowModal();
      });
    return true;
  }
};

}  // namespace palmconsole

wxIMPLEMENT_APP_NO_MAIN(palmconsole::CHandheldApp);

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "palmconsole", "usage: palmconsole",
      "The handheld console: drives the desktop console's automation document through the TCP\n"
      "relay on the console's PC.  It needs a display."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  if (argc > 1) return platform::usage_error(program, std::string("unexpected argument ") + argv[1]);
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(wayland && *wayland)) {
    std::fprintf(stderr, "palmconsole: no display (DISPLAY is not set)\n");
    return 1;
  }
  return wxEntry(argc, argv);
}
