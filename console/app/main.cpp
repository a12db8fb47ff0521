// wallconsole: the desktop console.
#include "app.h"

int main(int argc, char** argv) {
  return WallConsoleMain(argc, argv);
}
