// The relay program's command line and its run until a stop signal, shared
// by the program and the tests' rig.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/accounts.h"
#include "platform/security.h"
#include "platform/com/objbase.h"
#include "platform/program_options.h"
#include "platform/text.h"
#include "relay/relay_server.h"
#include "relayproto/liveness.h"

namespace relay {

namespace {

const char kSummary[] =
    "The TCP relay of the handheld console.\n"
    "  --port N          TCP port to listen on (default 6666; 0 picks a free one)\n"
    "  --listen ADDRESS  loopback address to listen on (default 127.0.0.1; ::1 for IPv6)\n"
    "  --group NAME      also serve accounts in this group (may be given more than once)\n"
    "  --progid PROGID   also let clients create this ProgID (may be given more than once;\n"
    "                    \"wallconsole.Document\" is always in the list)\n"
    "\n"
    "Who is served: a client on this machine (a loopback address) whose socket belongs to\n"
    "the account the relay runs as, or to an account in a group given with --group; every\n"
    "other client is closed at once.  The relay refuses to run as root.\n"
    "\n"
    "Limits: 64 clients, 16 from one address; when full, the client idle longest is let go\n"
    "to admit a new one.  The first request must arrive within 10 s of connecting, every\n"
    "request within 30 s of its first byte; a request is at most the size of the largest\n"
    "data dump, and all requests in flight together at most four times that.";

const platform::ProgramInfo kProgram = {
    "relay", "usage: relay [--port N] [--listen ADDRESS] [--group NAME]... [--progid PROGID]...", kSummary};

int Usage(const std::string& problem) { return platform::usage_error(kProgram, problem); }

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, RelayOptions& options) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--port" && hasValue) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || port < 0 || port > 65535) return Usage("--port takes a number from 0 to 65535");
      options.port = static_cast<unsigned short>(port);
    } else if (a == "--listen" && hasValue) {
      options.address = argv[++i];
    } else if (a == "--group" && hasValue) {
      const std::string name = argv[++i];
      // The same account database as the rest of the system (the machine
      // root's own files when it has them).
      const auto account = platform::lookup_account_name(platform::utf8_to_utf16(name));
      bool isGroup = false;
      std::uint32_t gid = 0;
      if (!account || account->use == SidTypeUser || !platform::unix_id_of_sid(account->sid.data(), isGroup, gid) ||
          !isGroup)
        return Usage("no group named " + name);
      options.groups.push_back(gid);
    } else if (a == "--progid" && hasValue) {
      const std::string progid = argv[++i];
      if (progid.empty()) return Usage("--progid takes a ProgID");
      options.progids.push_back(platform::utf8_to_utf16(progid));
    } else {
      return Usage("unexpected argument " + a);
    }
  }
  return std::nullopt;
}

int ServeUntilSignalled(const RelayOptions& options) {
  // Signals are taken by sigwait below only; every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A call may take as long as the console's operation on a whole wall (a
  // power sequence pauses between blocks of panels, opening a 256 x 256 file
  // reads a quarter of a GiB); the handheld waits for it up to the same
  // limit and a margin for the answer.
  CoSetCallTimeout(relayproto::kCallLimitMs);
  int status = 0;
  {
    RelayServer server(options);
    std::string error;
    if (!server.Start(error)) {
      std::fprintf(stderr, "relay: %s\n", error.c_str());
      status = 1;
    } else {
      std::printf("listening on %s:%u\n", options.address.c_str(), unsigned(server.port()));
      std::fflush(stdout);
      int received = 0;
      sigwait(&signals, &received);
      server.Stop();
    }
  }
  CoUninitialize();
  return status;
}

}  // namespace relay
