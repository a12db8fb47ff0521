// relay: stands in for the TCP relay on the desktop PC that the handheld
// console drives the desktop console's automation document through.
//   relay [--port N] [--listen ADDRESS] [--group NAME]... [--progid PROGID]...
// Listens on 127.0.0.1 port 6666 unless told otherwise (port 0: any free
// port), prints "listening on ADDRESS:PORT" when ready, and serves its own
// account until SIGINT or SIGTERM.
#include <unistd.h>

#include <cstdio>

#include "relay/relay_server.h"

int main(int argc, char** argv) {
  relay::RelayOptions options;
  if (const auto status = relay::ParseCommandLine(argc, argv, options)) return *status;
  // Its clients act as the account it runs as: never as root.
  if (::geteuid() == 0 || ::getuid() == 0) {
    std::fputs(
        "relay: refusing to run as root: its clients would create objects as root; run it as the account whose "
        "console it serves\n",
        stderr);
    return 2;
  }
  return relay::ServeUntilSignalled(options);
}
