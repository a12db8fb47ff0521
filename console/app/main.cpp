// wallconsole: the desktop console.
#include "app.h"
#include "platform/huge_pages.h"

int main(int argc, char** argv) {
  // The console holds walls of up to 256 x 256 panels: its heap on huge
  // pages, as the service's (see huge_pages.h).
  platform::restart_with_huge_pages(argv);
  return WallConsoleMain(argc, argv);
}
