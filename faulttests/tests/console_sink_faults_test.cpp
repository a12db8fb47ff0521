// Consoles attached to wallsvc whose event sinks fail: one whose sink never
// returns from an event (a hung console) and one killed while advised (a
// console that vanished).  A third console, in this process, must still get
// every event of a long burst, and every call that raises one must succeed,
// while the hung console is still hung.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "svccom/event_sink.h"
#include "svccom/wallsvc_tlb.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallsvc::testsupport;
using wallsvc::CLSID_VQConfMan3;

constexpr LONG kNever = 0x7FFFFFFF;  // no polling round while the test runs
constexpr LONG kRequestInit = 0, kRequestStandby = 4, kStateOff = 0;

// A sink that takes its first event and never returns from it.
class HungSink final : public wallsvc::EventSinkBase {
  HRESULT onEvent(DISPID, const DISPPARAMS*) override {
    for (;;) ::pause();
  }
};

class CountingSink final : public wallsvc::EventSinkBase {
 public:
  std::atomic<long> count{0};
  HRESULT onEvent(DISPID, const DISPPARAMS*) override {
    ++count;
    return S_OK;
  }
};

// Advises `sink` on configuration `id`; false when it cannot.
bool Attach(LONG id, IDispatch* sink, CComPtr<IVXPdpControl3>& control, CComPtr<IConnectionPoint>& cp, DWORD& cookie) {
  CComPtr<IVQConfMan3> manager;
  if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p))) ||
      FAILED(manager->connectToConfig(id, &control)))
    return false;
  auto container = com_query<IConnectionPointContainer>(control.p);
  return container && SUCCEEDED(container->FindConnectionPoint(_IVXPdpControl3Events::iid, &cp)) &&
         SUCCEEDED(cp->Advise(sink, &cookie));
}

// A console in a process of its own, forked before this process makes any
// COM thread: it reads the configuration's id, advises its sink (hung or
// counting), answers 0 once advised (1 when it could not), and lives until
// killed.
class ForkedConsole {
 public:
  explicit ForkedConsole(bool hung) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      LONG id = 0;
      if (::read(toChild[0], &id, sizeof id) != sizeof id) ::_exit(1);
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      wallsvc::library();
      CComPtr<IVXPdpControl3> control;
      CComPtr<IConnectionPoint> cp;
      DWORD cookie = 0;
      CComPtr<IDispatch> sink;
      if (hung) sink.Attach(new HungSink());
      else sink.Attach(new CountingSink());
      const char ok = Attach(id, sink, control, cp, cookie) ? 0 : 1;
      if (::write(fromChild[1], &ok, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~ForkedConsole() {
    kill();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  // Sends the id and waits (at most 20 s) for the console to be advised.
  bool Advise(LONG id) {
    if (::write(in_, &id, sizeof id) != sizeof id) return false;
    pollfd p{out_, POLLIN, 0};
    char ok = 1;
    return ::poll(&p, 1, 20000) == 1 && ::read(out_, &ok, 1) == 1 && ok == 0;
  }
  bool Alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

TEST(ConsoleSinkFaults, AHungOrVanishedConsoleNeverHoldsUpTheOthers) {
  ForkedConsole hung(true), vanished(false);
  ASSERT_EQ(RegisterWallService(), S_OK);
  SimulatedLines lines{1, 3, 1};
  ASSERT_TRUE(lines.start());
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            S_OK);
  ASSERT_EQ(manager->addConfig(&control), S_OK);
  ASSERT_EQ(control->getID(&id), S_OK);
  ASSERT_EQ(control->setMonitoringSettings(kNever, kNever, 1, 3, 60), S_OK);
  ASSERT_EQ(control->loadConfiguration(WallXml(1, 1, lines.devices())), S_OK);
  wallsvc::library();

  ASSERT_TRUE(hung.Advise(id));
  ASSERT_TRUE(vanished.Advise(id));
  CComPtr<CountingSink> sink;
  sink.Attach(new CountingSink());
  CComPtr<IVXPdpControl3> mine;
  CComPtr<IConnectionPoint> cp;
  DWORD cookie = 0;
  ASSERT_TRUE(Attach(id, sink, mine, cp, cookie));
  vanished.kill();

  // A burst far longer than one event in flight per console: each call
  // changes the panel's state and raises one event.
  constexpr long kEvents = 400;
  LONG now = kStateOff;
  ASSERT_EQ(control->getState(0, 1, &now), S_OK);
  bool standby = now != kStateOff;
  for (long i = 0; i < kEvents; ++i) {
    ASSERT_EQ(control->setState(0, 1, standby ? kRequestStandby : kRequestInit), S_OK) << "call " << i;
    standby = !standby;
  }
  EXPECT_TRUE(Eventually([&] { return sink->count.load() >= kEvents; })) << sink->count.load() << " events came";
  EXPECT_EQ(sink->count.load(), kEvents);
  EXPECT_TRUE(hung.Alive()) << "the hung console ended: the case proves nothing";
  // The service still serves: a plain call and one more event.
  EXPECT_EQ(control->getState(0, 1, &now), S_OK);
  ASSERT_EQ(control->setState(0, 1, standby ? kRequestStandby : kRequestInit), S_OK);
  EXPECT_TRUE(Eventually([&] { return sink->count.load() == kEvents + 1; }));
  cp->Unadvise(cookie);
  hung.kill();
  manager->closeConfig(id);
}

}  // namespace
