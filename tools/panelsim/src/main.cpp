// panelsim: simulated panels on a pseudo-terminal (usage in panelsim/panelsim.h).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/program_options.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

namespace {

const char kUsage[] =
    "usage: panelsim --gen 1|2|3 --panels 1,2,3 [--link PATH] [--register COMn]\n"
    "                [--delay MS] [--no-echo] [--garbage HEX] [--split BYTES:GAPMS]\n"
    "                [--no-answer] [--vanish-after MS] [--verbose]";

const platform::ProgramInfo kProgram = {"panelsim", kUsage,
                                        "Simulated panels of one generation on a pseudo-terminal."};

int fail(const std::string& message) { return platform::usage_error(kProgram, message); }

// Nine digits at most fit any unsigned long, so stoul() cannot throw. The digit test also refuses
// signs and spaces. A value above max is still stored in out, so callers must go by the result.
bool toNumber(const std::string& s, unsigned long max, unsigned long& out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
  out = std::stoul(s);
  return out <= max;
}

// Appends to out, so repeated options add up: "ff00" adds the bytes 0xFF and 0x00. An odd number
// of digits is refused.
bool hexBytes(const std::string& s, std::string& out) {
  if (s.size() % 2 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  for (size_t i = 0; i < s.size(); i += 2) out.push_back(static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return true;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char b[8];
  // Unsigned, so that 0xFF prints as "ff" and is not sign-extended to more digits.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // A negative code means that no standard option was given and the program goes on.
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  unsigned long generation = 0;
  std::vector<int> panels;
  std::string link, port;
  bool verbose = false;
  unsigned long vanishAfter = 0;  // 0: never
  panelsim::Knobs knobs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves the loop past it. At the end of the list it gives an empty
    // string, which toNumber() refuses.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    unsigned long n = 0;
    if (arg == "--gen") {
      if (!toNumber(value(), 3, generation) || generation == 0) return fail("--gen takes 1, 2 or 3");
    } else if (arg == "--panels") {
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        // 254 is left out because the simulator takes it as the address of all panels. An empty
        // item, as in "1,,2", is refused.
        if (!toNumber(item, 253, n)) return fail("--panels takes addresses 0 to 253, comma separated");
        panels.push_back(static_cast<int>(n));
      }
    } else if (arg == "--link") {
      link = value();
      if (link.empty()) return fail("--link takes a path");
    } else if (arg == "--register") {
      port = value();
      if (port.empty()) return fail("--register takes a port name such as COM1");
    } else if (arg == "--delay") {
      if (!toNumber(value(), 600000, n)) return fail("--delay takes milliseconds");
      knobs.answerDelayMs = static_cast<unsigned>(n);
    } else if (arg == "--no-echo") {
      knobs.noEcho = true;
    } else if (arg == "--no-answer") {
      knobs.noAnswer = true;
    } else if (arg == "--garbage") {
      if (!hexBytes(value(), knobs.garbage)) return fail("--garbage takes hex bytes such as ff00");
    } else if (arg == "--split") {
      std::string v = value();
      size_t colon = v.find(':');
      unsigned long gap = 0;
      // "4:5" means pieces of 4 bytes, 5 ms apart. The gap may be 0, the piece size may not.
      if (colon == std::string::npos || !toNumber(v.substr(0, colon), 4096, n) || n == 0 ||
          !toNumber(v.substr(colon + 1), 600000, gap))
        return fail("--split takes BYTES:GAPMS");
      knobs.splitBytes = n;
      knobs.splitGapMs = static_cast<unsigned>(gap);
    } else if (arg == "--vanish-after") {
      if (!toNumber(value(), 600000, vanishAfter) || vanishAfter == 0) return fail("--vanish-after takes milliseconds");
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      return fail("unknown argument " + arg);
    }
  }
  if (!generation) return fail("--gen is required");
  if (panels.empty()) return fail("--panels is required");

  // Every signal that ends a program from outside (a terminal that closes
  // included) ends the simulator through line.stop(), which removes its
  // link and its port-table entry: a name left behind would later lead to
  // whichever terminal the kernel gives that number next.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop_signals, sig);
  // A new thread inherits this mask, so the line's thread cannot take these signals either. They
  // stay pending until sigtimedwait() below collects them, instead of ending the process on the
  // spot.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts
  ::signal(SIGPIPE, SIG_IGN);  // a reader of --verbose that has gone

  auto sim = std::make_shared<panelsim::PanelSimulator>(static_cast<int>(generation), panels);
  sim->setKnobs(knobs);
  panelsim::PtyPanelLine line(sim);
  if (!line.start()) {
    std::fprintf(stderr, "panelsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  // On this and the later error returns, the line's destructor runs stop() and undoes what was set
  // up so far.
  if (!link.empty() && !line.link(link)) {
    std::fprintf(stderr, "panelsim: cannot make the link %s: %s\n", link.c_str(), std::strerror(errno));
    return 1;
  }
  if (!port.empty()) {
    if (DWORD r = line.registerPort(platform::utf8_to_utf16(port))) {
      if (r == ERROR_ALREADY_EXISTS)
        std::fprintf(stderr, "panelsim: %s is a serial line's name in the port table; it is not taken over\n",
                     port.c_str());
      else
        std::fprintf(stderr, "panelsim: cannot register %s (error %u; the port table needs root)\n",
                     port.c_str(), r);
      return 1;
    }
  }
  // Printed after the link and the port name exist, so a program that waits for this line can use
  // them at once. The flush gets it through a pipe, where stdout is buffered.
  std::printf("panelsim: %s\n", line.devicePath().c_str());
  std::fflush(stdout);

  size_t shown = 0;
  unsigned long elapsed = 0;
  // Time is counted in ticks of 100 ms, so a limit is rounded up to the next tick: 250 takes
  // effect when elapsed reaches 300. A signal that cuts nothing short but ends the wait also ends
  // the loop.
  for (;; elapsed += 100) {
    if (vanishAfter && elapsed >= vanishAfter) {
      line.vanish();  // as if the device were unplugged; runs on until stopped
      // Zero turns the check off, so the line vanishes once.
      vanishAfter = 0;
    }
    timespec tick{0, 100 * 1000 * 1000};
    // Both the pause of the loop and its way out: it returns the signal's number, or -1 when the
    // tick passes without one.
    int sig = sigtimedwait(&stop_signals, nullptr, &tick);
    if (verbose) {
      // A copy, so printing does not hold the simulator's lock. The index remembers what was
      // shown, and since the signal is tested afterwards, frames that came in during the last tick
      // are still printed.
      auto frames = sim->frames();
      for (; shown < frames.size(); ++shown) std::printf("frame: %s\n", hex(frames[shown]).c_str());
      std::fflush(stdout);
    }
    if (sig > 0) break;
  }
  line.stop();
  return 0;
}
