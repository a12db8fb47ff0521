// wallsvc: the control service (see service_module.h for its command line).
#include "platform/huge_pages.h"
#include "service_module.h"

int main(int argc, char** argv) {
  // Large walls: the heap on huge pages (see huge_pages.h).
  platform::restart_with_huge_pages(argv);
  return wallsvc::ServiceMain(argc, argv);
}
