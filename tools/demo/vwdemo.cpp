// vwdemo: runs the control service on the machine root it is given with a
// simulated wall, and shows it working as a client would see it:
//  1. registers wallsvc and starts two panel simulators (generation 3,
//     addresses 1 and 2) on pseudo-terminals;
//  2. creates the configuration manager CVQConfMan3 (activation starts
//     wallsvc as a local server), adds a configuration and advises a sink;
//  3. loads a 2 x 2 wall on the two simulated ports, switches every panel on
//     and reports each one on, printing every event it receives;
//  4. closes the configuration, lets the service end and stops the
//     simulators.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/program_options.h"
#include "platform/text.h"
#include "svccom/event_sink.h"
#include "svccom/wallsvc_tlb.h"
#include "vwtools/child_program.h"
#include "wallmodel/panels_info.h"


namespace {

using Child = vwtools::ChildProgram;
using vwtools::BesideMe;

// Prints every event of the control object with its arguments.
class PrintingSink final : public wallsvc::EventSinkBase {
 public:
  HRESULT onEvent(DISPID id, const DISPPARAMS* dp) override {
    const vw::com::MethodDesc* m = _IVXPdpControl3Events::vw_desc().find(id);
    std::string line = "  event " + (m ? platform::utf16_to_utf8(m->name) : std::to_string(id)) + "(";
    for (UINT k = dp ? dp->cArgs : 0; k-- > 0;) {
      CComVariant v;
      VariantCopy(&v, &dp->rgvarg[k]);
      v.ChangeType(VT_BSTR);
      line += platform::utf16_to_utf8(v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : u"") + (k ? ", " : "");
    }
    std::lock_guard lock(mutex_);
    std::printf("%s)\n", line.c_str());
    std::fflush(stdout);
    if (m && std::u16string_view(m->name) == u"onSetPower") ++powerEvents_;
    changed_.notify_all();
    return S_OK;
  }
  // Waits (bounded) until `count` onSetPower events have come.
  bool waitPowerEvents(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(15), [&] { return powerEvents_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int powerEvents_ = 0;
};

const char* resultText(HRESULT hr) { return hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "failed"; }

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "vwdemo: %s failed (0x%08X)\n", what, unsigned(hr));
  return 1;
}

int runDemo(const std::string (&ports)[2]) {
  CComPtr<IVQConfMan3> manager;
  HRESULT hr = CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                                reinterpret_cast<void**>(&manager.p));
  if (FAILED(hr)) return fail("creating the configuration manager", hr);
  std::printf("client: configuration manager created (wallsvc runs as a local server)\n");
  CComPtr<IVXPdpControl3> control;
  if (FAILED(hr = manager->addConfig(&control))) return fail("addConfig", hr);
  LONG id = 0;
  control->getID(&id);
  std::printf("client: configuration %d added\n", int(id));

  CComPtr<PrintingSink> sink;
  sink.Attach(new PrintingSink());
  auto container = com_query<IConnectionPointContainer>(control.p);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (!container || FAILED(container->FindConnectionPoint(_IVXPdpControl3Events::iid, &point)) ||
      FAILED(hr = point->Advise(static_cast<IDispatch*>(sink.p), &cookie)))
    return fail("advising the event sink", hr);

  // Two rows of two panels: the left column on the first port, the right
  // column on the second; the rows are panel addresses 1 and 2.
  _PanelsInfo3 wall;
  wall.name = u"Demo wall";
  wall.description = u"2 x 2 panels on two simulated ports";
  wall.Resize(2, 2);
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 2; ++c) {
      _OnePanelInfo3* p = wall.GetPanel(r, c);
      p->port = platform::utf8_to_utf16(ports[c]).c_str();
      p->index = BYTE(r + 1);
      p->flags = wallmodel::kFlagEnabled;
    }
  wall.Resize(2, 2);
  CComBSTR xml;
  wall.WriteMapXml(&xml);
  if (FAILED(hr = control->loadConfiguration(xml))) return fail("loadConfiguration", hr);
  LONG rows = 0, cols = 0;
  control->getMapSize(&rows, &cols);
  std::printf("client: wall loaded, %d rows x %d cols on %s and %s\n", int(rows), int(cols), ports[0].c_str(),
              ports[1].c_str());

  // Power on each panel, then report it on, as the console does.
  for (LONG group = 0; group < 2; ++group)
    for (LONG index = 1; index <= 2; ++index) {
      hr = control->setPower(group, index, 1);
      std::printf("client: setPower(%d, %d, on): %s\n", int(group), int(index), resultText(hr));
      control->setState(group, index, 2);
    }
  if (!sink->waitPowerEvents(4)) std::printf("client: not every panel reported on\n");
  for (LONG group = 0; group < 2; ++group)
    for (LONG index = 1; index <= 2; ++index) {
      LONG state = -1;
      control->getState(group, index, &state);
      std::printf("client: panel (%d, %d) state %d\n", int(group), int(index), int(state));
    }

  hr = manager->closeConfig(id);
  std::printf("client: closeConfig: %s\n", resultText(hr));
  point->Unadvise(cookie);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string summary =
      std::string("Runs wallsvc with a simulated 2 x 2 wall under the machine root ($") + platform::kMachineRootEnv +
      ", default " + platform::kDefaultMachineRoot + "),\ndrives it as a client and prints the events it receives.";
  const platform::ProgramInfo program = {"vwdemo", "usage: vwdemo", summary.c_str()};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  if (argc != 1) return platform::usage_error(program, std::string("unexpected argument '") + argv[1] + "'");
  std::printf("machine root: %s\n", platform::machine_root().c_str());
  ::setenv("VW_COM_IDLE_MS", "500", 1);  // the service ends soon after the demo lets go

  Child reg;
  if (!reg.start({BesideMe("wallsvc"), "/RegServer"}) || reg.wait() != 0) {
    std::fprintf(stderr, "vwdemo: wallsvc /RegServer failed\n");
    return 1;
  }
  std::printf("wallsvc registered\n");

  Child sims[2];
  std::string ports[2];
  for (int i = 0; i < 2; ++i) {
    std::string line;
    if (sims[i].start({BesideMe("panelsim"), "--gen", "3", "--panels", "1,2"})) line = sims[i].readLine();
    if (line.rfind("panelsim: ", 0) != 0) {
      std::fprintf(stderr, "vwdemo: the panel simulator did not start\n");
      for (Child& s : sims) s.stop();
      return 1;
    }
    ports[i] = line.substr(10);
    std::printf("panel simulator %d: generation 3, panels 1 and 2 on %s\n", i + 1, ports[i].c_str());
  }

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int code = runDemo(ports);

  // The service ends once no configuration and no client is left: its
  // rendezvous socket goes with it.
  const std::string socket = vw::com::rendezvous_folder() + "/" + vw::com::guid_to_utf8(wallsvc::CLSID_VQConfMan3);
  for (int i = 0; i < 200 && std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf(std::filesystem::exists(socket) ? "wallsvc still running\n" : "wallsvc ended\n");
  for (Child& s : sims) s.stop();
  std::printf("panel simulators stopped\n");
  return code;
}
