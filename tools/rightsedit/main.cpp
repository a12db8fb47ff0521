// rightsedit: opens the ACL editor for an object registered with the rights
// manager and saves the descriptor when the administrator confirms.
//   rightsedit COMPANY PRODUCT VERSION COMPONENT
//       the object at HKEY_LOCAL_MACHINE
//       "SOFTWARE\COMPANY\PRODUCT\VERSION\COMPONENT\RegLibs"
//   rightsedit --key PATH
//       the object at HKEY_LOCAL_MACHINE "SOFTWARE\" + PATH
// Exit codes: 0 saved or left unchanged, 1 bad command line or no object
// there, 2 the descriptor could not be saved, 3 no display.
#include <cstdio>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "platform/program_options.h"
#include "platform/text.h"
#include "platform/token.h"
#include "vguard/rightman.h"

namespace {

int g_exit = 0;
CCheckRights* g_rights = nullptr;
std::u16string g_name;

const platform::ProgramInfo kProgram = {
    "rightsedit",
    "usage: rightsedit COMPANY PRODUCT VERSION COMPONENT\n"
    "       rightsedit --key PATH",
    "Edits who holds which permission of the object registered under\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\COMPANY\\PRODUCT\\VERSION\\COMPONENT\\RegLibs\n"
    "(or HKEY_LOCAL_MACHINE\\SOFTWARE\\PATH) and saves it when confirmed."};

int Usage() { return platform::usage_error(kProgram, "wrong arguments"); }

class EditorApp : public wxApp {
 public:
  bool OnInit() override {
    if (g_rights->editSD(nullptr, CComBSTR(std::u16string_view(g_name))) != S_OK) {
      std::printf("Not changed.\n");
      return false;
    }
    if (g_rights->saveSDtoRegistry() != S_OK) {
      std::fprintf(stderr, "rightsedit: the permissions could not be saved (run it as root).\n");
      g_exit = 2;
      return false;
    }
    std::printf("Saved.\n");
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::utf8_to_utf16(argv[i]));
  std::u16string path;
  if (args.size() == 2 && args[0] == u"--key" && !args[1].empty()) {
    path = args[1];
    g_name = path.substr(path.rfind(u'\\') + 1);
  } else if (args.size() == 4) {
    for (const auto& a : args)
      if (a.empty()) return Usage();
    path = args[0] + u"\\" + args[1] + u"\\" + args[2] + u"\\" + args[3] + u"\\RegLibs";
    g_name = args[3];
  } else {
    return Usage();
  }

  HANDLE token = nullptr;
  OpenProcessToken(nullptr, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token);
  CCheckRights rights(token);
  rights.setRegInfo(CComBSTR(std::u16string_view(path)));
  if (rights.createSDfromRegistry() != S_OK) {
    std::fprintf(stderr,
                 "rightsedit: no readable permissions at HKEY_LOCAL_MACHINE\\SOFTWARE\\%s "
                 "(its \"permissions\" value names them).\n",
                 platform::utf16_to_utf8(path).c_str());
    return 1;
  }
  g_rights = &rights;
  wxApp::SetInstance(new EditorApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "rightsedit: no display to show the editor on.\n");
    return 3;
  }
  wxTheApp->CallOnInit();
  wxEntryCleanup();
  return g_exit;
}
