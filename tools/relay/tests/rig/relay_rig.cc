// relay_rig: the relay as the end-to-end tests drive it when they run as
// root.  It is the relay program without its refusal of root: the consoles
// and services those tests start run as root too, so the relay that serves
// them must.  Built for the tests only, never installed.
#include "relay/relay_server.h"

int main(int argc, char** argv) {
  relay::RelayOptions options;
  if (const auto status = relay::ParseCommandLine(argc, argv, options)) return *status;
  return relay::ServeUntilSignalled(options);
}
