// wall_load_client: loads a large wall into a configuration of the service
// from a process of its own, for the tests that kill a client in the middle
// of a large call, or once it holds a configuration.
//
//   wall_load_client CONFIG_ID ROWS COLS DEVICE...
//
// Connects to configuration CONFIG_ID of the service of the machine root,
// makes the text of a ROWS x COLS wall over the devices (WallXml), prints
// "loading", loads it and prints "load HR" (HR in hex, 8 digits).  CONFIG_ID
// 0 adds a configuration of its own, which it then holds until its standard
// input ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: wall_load_client CONFIG_ID ROWS COLS DEVICE...\n");
    return 2;
  }
  const LONG id = std::atoi(argv[1]);
  const DWORD rows = DWORD(std::atoi(argv[2])), cols = DWORD(std::atoi(argv[3]));
  const std::vector<std::string> devices(argv + 4, argv + argc);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  if (FAILED(CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p))) ||
      FAILED(id == 0 ? manager->addConfig(&control) : manager->connectToConfig(id, &control)))
    return 3;
  const CComBSTR text = wallsvc::testsupport::WallXml(rows, cols, devices);
  std::printf("loading\n");
  std::fflush(stdout);
  std::printf("load %08X\n", unsigned(control->loadConfiguration(text)));
  std::fflush(stdout);
  if (id == 0)
    while (std::getchar() != EOF) {
    }
  return 0;
}
