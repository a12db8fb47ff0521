// wallsvc: the control service (see service_module.h for its command line).
#include "service_module.h"

int main(int argc, char** argv) {
  return wallsvc::ServiceMain(argc, argv);
}
