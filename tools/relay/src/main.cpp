// relay: stands in for the TCP relay on the desktop PC that the handheld
// console drives the desktop console's automation document through.
//   relay [--port N] [--listen ADDRESS]
// Listens on 127.0.0.1 port 6666 unless told otherwise (port 0: any free
// port), prints "listening on ADDRESS:PORT" when ready, and serves until
// SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/program_options.h"
#include "platform/com/objbase.h"
#include "relay/relay_server.h"

namespace {

const platform::ProgramInfo kProgram = {
    "relay", "usage: relay [--port N] [--listen ADDRESS]",
    "The TCP relay of the handheld console.\n"
    "  --port N          TCP port to listen on (default 6666; 0 picks a free one)\n"
    "  --listen ADDRESS  numeric address to listen on (default 127.0.0.1, this machine only;\n"
    "                    0.0.0.0 or :: lets every host that reaches this one drive the\n"
    "                    automation objects it can create, without authentication)"};

int usage(const std::string& problem) { return platform::usage_error(kProgram, problem); }

}  // namespace

int main(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  relay::RelayOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || port < 0 || port > 65535) return usage("--port takes a number from 0 to 65535");
      options.port = static_cast<unsigned short>(port);
    } else if (a == "--listen" && i + 1 < argc) {
      options.address = argv[++i];
    } else {
      return usage("unexpected argument " + a);
    }
  }

  // Signals are taken by sigwait below only; every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoSetCallTimeout(relay::kCallTimeoutMs);
  relay::RelayServer server(options);
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "relay: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on %s:%u\n", options.address.c_str(), unsigned(server.port()));
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  CoUninitialize();
  return 0;
}
