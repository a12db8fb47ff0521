// Overlapping large calls through the service, as operators who overlap
// their work make them: each scene runs ROUNDS times on a service of its own
// (wallsvc, started by activation on a private machine root), its clients in
// processes of their own (this program in its client mode), all of root's
// account, each over its own connection:
//   "2 loads"    two clients load the same SIDE x SIDE wall at once;
//   "save+load"  a client loads it, and another saves the configuration once
//                a quarter of the text has come;
//   "both"       two loads and that save.
// After each scene the configuration is closed and a new one gets a single
// load of the wall (so that the next save has a whole wall to give back).
//
// For each round it prints the service's peak resident set during the scene
// (VmHWM, reset through /proc/PID/clear_refs before it), as MiB and as a
// multiple of the UTF-16 text, and its resident set once the round has
// settled (VmRSS a second after the round's last call), with the results of
// the scene's calls.
//
//   service_overlap_tool [SIDE, default 256] [ROUNDS, default 10] [SCENE...]
// Runs on a private machine root.  SCENE: loads, save, both (default: all).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_options.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;

constexpr int kCallMs = 600000;  // a line of a client's answer may take this long

// Client mode: connects to the service, makes the wall's text and answers
// commands on its input, one line each: "use ID" (the configuration to call),
// "load" ("load HR"), "save" ("save HR CHARS").
int RunClient(DWORD side, const std::vector<std::string>& devices) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoSetCallTimeout(kCallMs);
  CComPtr<IVQConfMan3> manager;
  if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p))))
    return 3;
  const CComBSTR text = WallXml(side, side, devices);
  CComPtr<IVXPdpControl3> control;
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "use ", 4) == 0) {
      control.Release();
      std::printf("use %08X\n", unsigned(manager->connectToConfig(std::atoi(line + 4), &control)));
    } else if (std::strncmp(line, "load", 4) == 0) {
      std::printf("load %08X\n", unsigned(control ? control->loadConfiguration(text) : E_POINTER));
    } else if (std::strncmp(line, "save", 4) == 0) {
      CComBSTR saved;
      const HRESULT hr = control ? control->saveConfiguration(&saved) : E_POINTER;
      std::printf("save %08X %u\n", unsigned(hr), saved.Length());
    }
    std::fflush(stdout);
  }
  return 0;
}

struct Scene {
  const char* name;
  int loads;  // clients that load at once
  bool save;  // and one that saves once a quarter of the text has come
};

// The service's resident set grown by `bytes` since `base` (KiB).
bool Grown(pid_t pid, long base, double bytes) { return (ProcessStatusKib(pid, "VmRSS") - base) * 1024.0 >= bytes; }

// The second word of a client's answer ("load 00000000" -> "00000000").
std::string ResultOf(const std::string& answer) {
  const auto space = answer.find(' ');
  return space == std::string::npos ? answer : answer.substr(space + 1, 8);
}

// Clients of one round, each in a process of its own: started, connected
// to the configuration `id` and holding the wall's text.
class Clients {
 public:
  Clients(int count, LONG id, DWORD side, const std::vector<std::string>& devices) {
    std::vector<std::string> args{"--client", std::to_string(side)};
    args.insert(args.end(), devices.begin(), devices.end());
    for (int i = 0; i < count; ++i) clients_.push_back(std::make_unique<PipedChild>("service_overlap_tool", args));
    for (auto& c : clients_)
      ok_ = ok_ && c->readLine(kCallMs) == "ready" && c->write("use " + std::to_string(id) + "\n") &&
            c->readLine(kCallMs) == "use 00000000";
  }
  bool ok() const { return ok_; }
  bool ask(int i, const char* command) { return clients_[i]->write(std::string(command) + "\n"); }
  // Every client's result of its command, " 00000000 ..."; false when one failed.
  bool results(std::string& out) {
    bool all = true;
    for (auto& c : clients_) {
      const std::string r = ResultOf(c->readLine(kCallMs));
      all &= r == "00000000";
      out += " " + r;
    }
    return all;
  }

 private:
  std::vector<std::unique_ptr<PipedChild>> clients_;
  bool ok_ = true;
};

// A single load from a client of its own.
bool LoadOnce(LONG id, DWORD side, const std::vector<std::string>& devices) {
  Clients one(1, id, side, devices);
  std::string result;
  return one.ok() && one.ask(0, "load") && one.results(result);
}

// Runs one scene `rounds` times on a fresh service; false when a call failed.
bool RunScene(const Scene& scene, DWORD side, int rounds, const std::vector<std::string>& devices,
              double textBytes) {
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  if (FAILED(AddQuietConfig(manager, control, id))) {
    std::fprintf(stderr, "the service did not start\n");
    return false;
  }
  const pid_t pid = FindServicePid();
  // The configuration holds the wall before the first round.
  bool ok = LoadOnce(id, side, devices);
  for (int round = 1; ok && round <= rounds; ++round) {
    std::string results;
    double peak = 0;
    {
      Clients clients(scene.loads + (scene.save ? 1 : 0), id, side, devices);
      if (!clients.ok() || !ResetPeakResidentSet(pid)) return false;
      const long base = ProcessStatusKib(pid, "VmRSS");
      for (int i = 0; i < scene.loads; ++i) ok &= clients.ask(i, "load");
      if (scene.save) {
        Eventually([&] { return Grown(pid, base, textBytes / 4); }, std::chrono::minutes(5));
        ok &= clients.ask(scene.loads, "save");
      }
      ok &= clients.results(results);
      peak = ProcessStatusKib(pid, "VmHWM") / 1024.0;
    }
    // Closed, and a new configuration for the next round.
    ok &= SUCCEEDED(manager->closeConfig(id)) && SUCCEEDED(AddQuietConfig(manager, control, id));
    // A single load: the wall for the next round.
    ok = ok && LoadOnce(id, side, devices);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double settled = ProcessStatusKib(pid, "VmRSS") / 1024.0;
    std::printf("%-10s %5d %10.1f %8.2fx %12.1f  %s\n", scene.name, round, peak, peak * (1 << 20) / textBytes,
                settled, results.c_str());
    std::fflush(stdout);
  }
  manager->closeConfig(id);
  control.Release();
  manager.Release();
  // The next scene gets a service of its own.
  ::kill(pid, SIGTERM);
  Eventually([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(60));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--client") == 0)
    return RunClient(DWORD(std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
  const platform::ProgramInfo program = {
      "service_overlap_tool", "usage: service_overlap_tool [SIDE [ROUNDS [SCENE...]]]",
      "Overlaps loadConfiguration and saveConfiguration of a SIDE x SIDE generation-3 wall (default 256)\n"
      "through wallsvc from clients of root's account, each over its own connection, ROUNDS times (default\n"
      "10) per scene (loads: two loads; save: a save over a load; both: two loads and a save), and prints\n"
      "the service's peak and settled resident memory per round, on a private machine root."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  long side = 256, rounds = 10;
  if (argc > 1 && !platform::parse_whole_number(argv[1], 16, 256, side))
    return platform::usage_error(program, std::string("SIDE is a number from 16 to 256, not ") + argv[1]);
  if (argc > 2 && !platform::parse_whole_number(argv[2], 1, 1000, rounds))
    return platform::usage_error(program, std::string("ROUNDS is a number from 1 to 1000, not ") + argv[2]);
  const Scene all[] = {{"2 loads", 2, false}, {"save+load", 1, true}, {"both", 2, true}};
  const char* keys[] = {"loads", "save", "both"};
  std::vector<Scene> scenes;
  for (int i = 3; i < argc; ++i) {
    bool known = false;
    for (int k = 0; k < 3; ++k)
      if (std::strcmp(argv[i], keys[k]) == 0) scenes.push_back(all[k]), known = true;
    if (!known) return platform::usage_error(program, std::string("no scene ") + argv[i]);
  }
  if (scenes.empty()) scenes.assign(std::begin(all), std::end(all));

  vwtest::TempMachineRoot root;  // never the host's registry or files
  ::setenv("VW_COM_IDLE_MS", "300", 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoSetCallTimeout(kCallMs);
  SimulatedLines lines(16, 3, 16);
  if (RegisterWallService() != S_OK || !lines.start()) {
    std::fprintf(stderr, "cannot set up the service or the lines\n");
    return 1;
  }
  const double textBytes = WallXml(DWORD(side), DWORD(side), lines.devices()).Length() * 2.0;
  std::printf("UTF-16 text of a %ldx%ld wall: %.1f MiB\n", side, side, textBytes / (1 << 20));
  std::printf("%-10s %5s %10s %9s %12s  %s\n", "scene", "round", "peak MiB", "/text", "settled MiB", "results");
  bool ok = true;
  for (const Scene& s : scenes) ok &= RunScene(s, DWORD(side), int(rounds), lines.devices(), textBytes);
  return ok ? 0 : 1;
}
