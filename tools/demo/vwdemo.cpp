// vwdemo: keeps a few settings in the registry store of the machine root,
// builds a 2 x 2 generation-3 wall, saves it as a wall configuration file,
// reads the file back and prints what it holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/regman.h"
#include "wallmodel/panels_info.h"

namespace {

constexpr const char16_t* kSection = u"Demo";

int usage(FILE* out) {
  std::fprintf(out,
               "usage: vwdemo\n"
               "Builds a 2 x 2 wall, saves it under the machine root ($%s, default %s),\n"
               "reads it back and prints a summary.\n",
               platform::kMachineRootEnv, platform::kDefaultMachineRoot);
  return out == stdout ? 0 : 2;
}

std::string utf8(std::u16string_view s) { return platform::utf16_to_utf8(s); }

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "vwdemo: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return usage(stdout);
  if (argc != 1) {
    std::fprintf(stderr, "vwdemo: unexpected argument '%s'\n", argv[1]);
    return usage(stderr);
  }

  const std::string root = platform::machine_root();
  const std::string wallDir = platform::machine_path("walls");
  const std::string wallFile = wallDir + "/demo-wall.xml";
  if (!platform::make_directories(wallDir)) {
    std::fprintf(stderr, "vwdemo: cannot create %s\n", wallDir.c_str());
    return 1;
  }

  // Settings of the service's registry identity, current user.
  CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallCtlService");
  reg.SetCUParameter(kSection, u"WallFile", CString(platform::utf8_to_utf16(wallFile)));
  reg.SetCUParameter(kSection, u"Rows", DWORD(2));
  reg.SetCUParameter(kSection, u"Cols", DWORD(2));

  // A 2 x 2 wall: one serial port per row, panels numbered along the row.
  _PanelsInfo3 wall;
  wall.name = u"Demo wall";
  wall.description = u"Two rows of two panels";
  HRESULT hr = wall.Resize(reg.GetCUParameter(kSection, u"Rows", DWORD(0)), reg.GetCUParameter(kSection, u"Cols", DWORD(0)));
  if (FAILED(hr)) return fail("building the wall", hr);
  for (DWORD r = 0; r < wall.GetRows(); ++r)
    for (DWORD c = 0; c < wall.GetCols(); ++c) {
      _OnePanelInfo3* p = wall.GetPanel(r, c);
      p->port = r == 0 ? u"COM1" : u"COM2";
      p->index = static_cast<BYTE>(c + 1);
    }
  wall.Resize(wall.GetRows(), wall.GetCols());  // rebuilds the address index

  CString stored;
  reg.GetCUParameter(kSection, u"WallFile", stored);
  const std::string path = utf8(stored.str());
  if (FAILED(hr = wall.SaveXmlFile(path))) return fail("saving the wall", hr);

  _PanelsInfo3 loaded;
  if (FAILED(hr = loaded.LoadXmlFile(path))) return fail("reading the wall back", hr);

  std::printf("machine root: %s\n", root.c_str());
  std::printf("registry: HKEY_CURRENT_USER\\SOFTWARE\\%s\\%s\n", utf8(reg.GetRegInfo()).c_str(), utf8(kSection).c_str());
  std::printf("wall file: %s\n", path.c_str());
  std::printf("wall \"%s\" (%s): %u rows x %u cols\n", utf8(loaded.name.view()).c_str(),
              utf8(loaded.description.view()).c_str(), unsigned(loaded.GetRows()), unsigned(loaded.GetCols()));
  for (DWORD r = 0; r < loaded.GetRows(); ++r)
    for (DWORD c = 0; c < loaded.GetCols(); ++c) {
      const _OnePanelInfo3* p = loaded.GetPanel(r, c);
      std::printf("  panel (%u,%u): port %s, group %u, index %u, source %s\n", unsigned(p->row), unsigned(p->col),
                  utf8(p->port.str()).c_str(), unsigned(p->group), unsigned(p->index),
                  utf8(DA_CMD_NameTable::CodeToName(p->source).view()).c_str());
    }
  return 0;
}
