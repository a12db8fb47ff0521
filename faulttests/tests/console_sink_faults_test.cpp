// Consoles attached to wallsvc whose event sinks fail: one whose sink never
// returns from an event (a hung console) and one killed while advised (a
// console that vanished).  A third console, in this process, must still get
// every event of a long burst, and every call that raises one must succeed,
// while the hung console is still hung.  And the same in a wide fan-out: a
// console that stops reading (stopped, with more sinks than its socket's
// buffer holds events for) and one killed in the middle of a burst.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "svccom/event_sink.h"
#include "svccom/wallsvc_tlb.h"
#include "fresh_process.h"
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

// Counts its events and keeps their dispatch ids in the order they came.
class CountingSink final : public wallsvc::EventSinkBase {
 public:
  std::atomic<long> count{0};
  HRESULT onEvent(DISPID id, const DISPPARAMS*) override {
    {
      std::lock_guard lock(mutex_);
      ids_.push_back(id);
    }
    ++count;
    return S_OK;
  }
  // The burst alternates two requests, each raising its own event: true when
  // exactly `n` came and no two neighbours are the same (none was lost,
  // repeated or overtaken).
  bool InOrder(long n) {
    std::lock_guard lock(mutex_);
    if (long(ids_.size()) != n) return false;
    for (std::size_t i = 1; i < ids_.size(); ++i)
      if (ids_[i] == ids_[i - 1]) return false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<DISPID> ids_;
};

// Finds the event connection point of configuration `id` and advises `sink`
// on it (when given); false when it cannot.
bool Attach(LONG id, IDispatch* sink, CComPtr<IVXPdpControl3>& control, CComPtr<IConnectionPoint>& cp, DWORD& cookie) {
  CComPtr<IVQConfMan3> manager;
  if (FAILED(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                              reinterpret_cast<void**>(&manager.p))) ||
      FAILED(manager->connectToConfig(id, &control)))
    return false;
  auto container = com_query<IConnectionPointContainer>(control.p);
  return container && SUCCEEDED(container->FindConnectionPoint(_IVXPdpControl3Events::iid, &cp)) &&
         (!sink || SUCCEEDED(cp->Advise(sink, &cookie)));
}

// A console in a process of its own, forked before this process makes any
// COM thread: it reads the configuration's id, advises its sinks (one hung
// sink, or `sinks` counting ones), answers 0 once advised (1 when it could
// not), and lives until killed.  Asked with a number of events, it answers 0
// once every counting sink has that many in order (1 when not within 50 s).
class ForkedConsole {
 public:
  explicit ForkedConsole(bool hung, int sinks = 1) {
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
      char ok = 0;
      std::vector<CComPtr<CountingSink>> counting;
      if (hung) {
        CComPtr<IDispatch> sink;
        sink.Attach(new HungSink());
        if (!Attach(id, sink, control, cp, cookie)) ok = 1;
      } else if (Attach(id, nullptr, control, cp, cookie)) {
        for (int i = 0; i < sinks && ok == 0; ++i) {
          counting.emplace_back().Attach(new CountingSink());
          if (FAILED(cp->Advise(counting.back(), &cookie))) ok = 1;
        }
      } else {
        ok = 1;
      }
      if (::write(fromChild[1], &ok, 1) != 1) ::_exit(1);
      for (long n = 0; ::read(toChild[0], &n, sizeof n) == sizeof n;) {
        ok = Eventually([&] {
          for (auto& s : counting)
            if (s->count.load() < n) return false;
          return true;
        }, std::chrono::seconds(50)) ? 0 : 1;
        for (auto& s : counting)
          if (!s->InOrder(n)) ok = 1;
        if (::write(fromChild[1], &ok, 1) != 1) ::_exit(1);
      }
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
  // Sends the id and waits (at most 60 s) for the console to be advised.
  bool Advise(LONG id) { return Ask(id); }
  // True when every sink of a counting console has `n` events, in order.
  bool HasInOrder(long n) { return Ask(n); }
  bool Alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  template <class T>
  bool Ask(T value) {
    if (::write(in_, &value, sizeof value) != sizeof value) return false;
    pollfd p{out_, POLLIN, 0};
    char ok = 1;
    return ::poll(&p, 1, 60000) == 1 && ::read(out_, &ok, 1) == 1 && ok == 0;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// A 1 x 1 wall loaded in the service and not polled, for this process.
struct ServedWall {
  SimulatedLines lines{1, 3, 1};
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  bool standby = false;  // the request that changes the panel's state next

  // Call from ASSERT_NO_FATAL_FAILURE.
  void Load() {
    ASSERT_EQ(RegisterWallService(), S_OK);
    ASSERT_TRUE(lines.start());
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
    ASSERT_EQ(control->setMonitoringSettings(kNever, kNever, 1, 3, 60), S_OK);
    ASSERT_EQ(control->loadConfiguration(WallXml(1, 1, lines.devices())), S_OK);
    LONG now = kStateOff;
    ASSERT_EQ(control->getState(0, 1, &now), S_OK);
    standby = now != kStateOff;
    wallsvc::library();
  }
  ~ServedWall() {
    if (id) manager->closeConfig(id);
  }
  // Changes the panel's state, which raises one event.
  HRESULT RaiseOne() {
    HRESULT hr = control->setState(0, 1, standby ? kRequestStandby : kRequestInit);
    standby = !standby;
    return hr;
  }
};

TEST(ConsoleSinkFaults, AHungOrVanishedConsoleNeverHoldsUpTheOthers) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  ForkedConsole hung(true), vanished(false);
  ServedWall wall;
  ASSERT_NO_FATAL_FAILURE(wall.Load());
  const LONG id = wall.id;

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
  for (long i = 0; i < kEvents; ++i) ASSERT_EQ(wall.RaiseOne(), S_OK) << "call " << i;
  EXPECT_TRUE(Eventually([&] { return sink->count.load() >= kEvents; })) << sink->count.load() << " events came";
  EXPECT_EQ(sink->count.load(), kEvents);
  EXPECT_TRUE(hung.Alive()) << "the hung console ended: the case proves nothing";
  // The service still serves: a plain call and one more event.
  LONG now = kStateOff;
  EXPECT_EQ(wall.control->getState(0, 1, &now), S_OK);
  ASSERT_EQ(wall.RaiseOne(), S_OK);
  EXPECT_TRUE(Eventually([&] { return sink->count.load() == kEvents + 1; }));
  cp->Unadvise(cookie);
  hung.kill();
}

// A fan-out to many sinks: one console stops reading (stopped) with so many
// sinks that one event's calls to them do not fit in its socket's buffer (the
// service's write meets a full buffer and must finish it later, in order),
// and another is killed in the middle of the burst.  The sinks of this process still get every event in
// order, every call succeeds, and once the stopped console goes on, each of
// its sinks gets every event in order too.
TEST(ConsoleSinkFaults, AStoppedOrKilledConsoleInAWideFanOutHoldsUpNoOther) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  constexpr int kStoppedSinks = 1100, kKilledSinks = 10, kOwnSinks = 4;
  ForkedConsole stopped(false, kStoppedSinks), killed(false, kKilledSinks);
  ServedWall wall;
  ASSERT_NO_FATAL_FAILURE(wall.Load());
  ASSERT_TRUE(stopped.Advise(wall.id));
  ASSERT_TRUE(killed.Advise(wall.id));
  CComPtr<IVXPdpControl3> mine;
  CComPtr<IConnectionPoint> cp;
  std::vector<CComPtr<CountingSink>> sinks;
  std::vector<DWORD> cookies(kOwnSinks);
  ASSERT_TRUE(Attach(wall.id, nullptr, mine, cp, cookies[0]));
  for (DWORD& cookie : cookies) {
    sinks.emplace_back().Attach(new CountingSink());
    ASSERT_EQ(cp->Advise(sinks.back(), &cookie), S_OK);
  }
  stopped.Signal(SIGSTOP);

  constexpr long kEvents = 12;
  for (long i = 0; i < kEvents; ++i) {
    ASSERT_EQ(wall.RaiseOne(), S_OK) << "call " << i;
    if (i == kEvents / 4) killed.kill();
  }
  for (auto& sink : sinks) {
    EXPECT_TRUE(Eventually([&] { return sink->count.load() >= kEvents; })) << sink->count.load() << " events came";
    EXPECT_TRUE(sink->InOrder(kEvents));
  }
  EXPECT_TRUE(stopped.Alive()) << "the stopped console ended: the case proves nothing";
  LONG now = kStateOff;
  EXPECT_EQ(wall.control->getState(0, 1, &now), S_OK);

  stopped.Signal(SIGCONT);
  EXPECT_TRUE(stopped.HasInOrder(kEvents));
  for (DWORD cookie : cookies) cp->Unadvise(cookie);
}

}  // namespace
