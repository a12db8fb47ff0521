/*
 * Lets tests run the monitor and worker threads against panels in memory and a clock they move
 * themselves. FakeFactory builds a real API object over a fake link; the link hands each frame to
 * FakePanels::handle, which logs it and makes the answer, and completes the command within the
 * same call. FakeOwner takes the calls the threads make on the control object, with one lock for
 * the model and another for its logs. Give the panels, the owner and the Stepper the same clock,
 * or their recorded times cannot be compared. The panels must outlive the APIs, since the links
 * hold references to them.
 */
#pragma once
// Test support: in-memory panels behind the command APIs, a control object
// that keeps a wall model and records what the threads ask of it, and a
// stepper that moves virtual time in the monitor's 50 ms steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "control/monitor_owner.h"
#include "control/panel_state.h"
#include "control/pdp_watch.h"
#include "panelio/pdp_api.h"
#include "platform/clock.h"

namespace control::test {

// One frame a fake port received.
struct SentFrame {
  std::u16string port;
  int address = -1;
  LONG code = -1;  // code index in the generation's table, -1 when not found
  std::vector<BYTE> values;
  std::uint64_t at = 0;  // virtual time
};

// The panels of every fake port: they answer queries unless silent and log
// every frame.
class FakePanels {
 public:
  explicit FakePanels(platform::Clock& clock) : clock_(clock) {}

  void setSilent(int address, bool silent) {
    std::lock_guard<std::mutex> l(m_);
    if (silent) silent_.insert(address); else silent_.erase(address);
  }
  // Generation 2: the status byte the panel reports (1 on, 0 standby).
  void setPowerStatus(int address, BYTE status) {
    std::lock_guard<std::mutex> l(m_);
    status_[address] = status;
  }
  // Returns a copy made under the lock, so a test can walk it while other threads go on sending.
  std::vector<SentFrame> frames() const {
    std::lock_guard<std::mutex> l(m_);
    return frames_;
  }
  void clearFrames() {
    std::lock_guard<std::mutex> l(m_);
    frames_.clear();
  }
  // Times at which `address` received the query with code index `code`.
  std::vector<std::uint64_t> timesOf(int address, LONG code) const {
    std::vector<std::uint64_t> t;
    for (const SentFrame& f : frames())
      if (f.address == address && f.code == code) t.push_back(f.at);
    return t;
  }

  // Handles one frame: logs it and gives the answer, or nothing when silent.
  std::optional<panelio::PanelFrame> handle(const std::u16string& port, const panelio::CommandCodeTable& table,
                                            const panelio::PanelFrame& f, LONG mode) {
    SentFrame s;
    s.port = port;
    s.at = clock_.now_ms();
    int p = 0;
    while (p + 4 <= f.length && std::string(reinterpret_cast<const char*>(f.data + p), 4) != "6;4=") ++p;
    // Ten bytes are needed from the marker on: 4 of marker, 2 of address, 4 of code. When the
    // search finds no marker, p stops within the last three bytes and this test fails too, so such
    // a frame is neither logged nor answered.
    if (p + 10 > f.length) return std::nullopt;
    s.address = panelio::VXPdpApi::decodePair(f.data[p + 4], f.data[p + 5]) & 0xFF;
    // The four code bytes are packed with the first one highest, to compare with the table's DWORD
    // entries. A code of 0 is not matched, so empty table entries cannot claim a frame.
    DWORD code = (DWORD(f.data[p + 6]) << 24) | (DWORD(f.data[p + 7]) << 16) | (DWORD(f.data[p + 8]) << 8) | f.data[p + 9];
    for (LONG i = 0; i < table.count(); ++i)
      if (table.codeAt(i) == code && code != 0) {
        s.code = i;
        break;
      }
    // Values are two-byte pairs up to the carriage return; an odd byte at the end is dropped.
    for (int q = p + 10; q + 1 < f.length && f.data[q] != 0x0D; q += 2)
      s.values.push_back(static_cast<BYTE>(panelio::VXPdpApi::decodePair(f.data[q], f.data[q + 1])));
    bool silent;
    BYTE status;
    {
      std::lock_guard<std::mutex> l(m_);
      // Logged before the silence check, so queries to a silent panel still show up in frames()
      // and timesOf().
      frames_.push_back(s);
      silent = silent_.count(s.address) > 0;
      auto it = status_.find(s.address);
      // A panel without a status set by setPowerStatus() reports 1.
      status = it == status_.end() ? 1 : it->second;
    }
    if (silent) return std::nullopt;
    int pairs = 0;
    std::vector<BYTE> data;
    switch (s.code) {
      case 78: pairs = 4; break;
      case 79: pairs = 29; break;
      case 80: data = {1, 0, 2, 3, 4, 5}; break;
      case 81: data = {status, 0, 0, 0, 0, 0, 0, 0, 0}; break;
      default: break;
    }
    // Fills the answer up to `pairs` bytes of 0x7F and never shortens it: code 78 gets 4 filler
    // bytes, while code 80 keeps its 6 because pairs is 0. Other codes get an answer without data.
    data.resize(std::max<std::size_t>(data.size(), pairs), 0x7F);
    std::string a = "\r6;4>";
    // Echoes the 2 address and 4 code bytes of the query. An answer to code 78 is then 5 + 6 + 8 +
    // 1 = 20 bytes long.
    a.append(reinterpret_cast<const char*>(f.data + p + 4), 6);
    for (BYTE v : data) {
      WORD d = panelio::VXPdpApi::encodeByte(v);
      a += static_cast<char>(d >> 8);
      a += static_cast<char>(d & 0xFF);
    }
    a += '\r';
    panelio::PanelFrame answer;
    answer.assign(reinterpret_cast<const BYTE*>(a.data()), a.size());
    return answer;
  }

 private:
  platform::Clock& clock_;
  // Guards the three containers below; handle() runs on whichever thread sends, while the test
  // changes settings and reads the log.
  mutable std::mutex m_;
  std::set<int> silent_;
  std::map<int, BYTE> status_;
  std::vector<SentFrame> frames_;
};

// Generation-1/2 port: answers at once, never waits.
class FakeQueueLink : public panelio::QueuePortLink {
 public:
  FakeQueueLink(FakePanels& panels, std::u16string port, const panelio::CommandCodeTable& table)
      : panels_(panels), port_(std::move(port)), table_(table) {}
  bool waitReady(DWORD) override { return true; }
  // Returns 0 for a silent panel as well; the command is then just left uncompleted, and await()
  // reports that.
  std::optional<DWORD> push(const std::shared_ptr<panelio::PortCommand>& cmd) override {
    if (auto a = panels_.handle(port_, table_, cmd->frame(), cmd->mode())) cmd->complete(S_OK, &*a);
    return 0;
  }
  // The answer has come during push() or will not come at all, so this returns at once and a
  // missing answer costs no virtual time.
  bool await(panelio::PortCommand& cmd, DWORD, platform::Clock&) override { return cmd.completed(); }
  void withdraw(const std::shared_ptr<panelio::PortCommand>&) override {}
  void countNotReady() override {}
  void countTimeout() override {}
  void applyTimeouts(DWORD, DWORD, DWORD) override {}

 private:
  FakePanels& panels_;
  std::u16string port_;
  const panelio::CommandCodeTable& table_;
};

// Generation-3 port: the same over the tagged queue.
class FakePort3Link : public panelio::Port3Link {
 public:
  FakePort3Link(FakePanels& panels, std::u16string port, const panelio::CommandCodeTable& table)
      : panels_(panels), port_(std::move(port)), table_(table) {}
  std::optional<DWORD> enqueue(const std::shared_ptr<panelio::PortCommand>& cmd) override {
    auto a = panels_.handle(port_, table_, cmd->frame(), cmd->mode());
    // A mode 7 command completes with S_OK and a null answer even when the panel is silent; other
    // modes stay uncompleted without an answer.
    if (a || cmd->mode() == 7) cmd->complete(S_OK, a ? &*a : nullptr);
    return 0;
  }
  bool await(panelio::PortCommand& cmd, DWORD, platform::Clock&) override { return cmd.completed(); }
  void removeByTag(const CString&) override {}
  void applyTimeouts(DWORD, DWORD, DWORD) override {}

 private:
  FakePanels& panels_;
  std::u16string port_;
  const panelio::CommandCodeTable& table_;
};

// API factories over the fake panels; `specs` collects what the monitor asked for.
inline panelio::PortOptions OptionsOf(const ApiSpec& spec) {
  panelio::PortOptions o;
  o.portName = spec.portName;
  return o;
}

template <class Gen>
typename VQPdpWatch<Gen>::ApiFactory FakeFactory(FakePanels& panels, std::vector<ApiSpec>* specs = nullptr) {
  return [&panels, specs](const ApiSpec& spec) -> std::shared_ptr<typename Gen::Api> {
    // Taken without a lock, so read `specs` only while no thread can be calling the factory. The
    // vector must live as long as the factory is used.
    if (specs) specs->push_back(spec);
    using Api = typename Gen::Api;
    if constexpr (Gen::kGeneration == 3) {
      panelio::CommandCodeTable t3;
      t3.FillPanelCommandCodes3();
      // Static because the links keep a reference to the table beyond this call. It is copied from
      // t3 on the first call only.
      static panelio::CommandCodeTable table3 = t3;
      return std::make_shared<Api>(OptionsOf(spec), spec.creatorNumber, 0, spec.configId,
                                   std::make_unique<FakePort3Link>(panels, spec.portName.str(), table3));
    } else {
      static panelio::CommandCodeTable table12;
      return std::make_shared<Api>(OptionsOf(spec), spec.creatorNumber, spec.configId,
                                   std::make_unique<FakeQueueLink>(panels, spec.portName.str(), table12));
    }
  };
}

// One cell of a test wall.
struct Cell {
  DWORD row, col;
  const char16_t* port;
  BYTE group, index;
  bool enabled = true;
};

template <class Model>
void BuildWall(Model& m, DWORD rows, DWORD cols, const std::vector<Cell>& cells) {
  // Creates the cells, so that GetPanel() below has records to fill in.
  m.Resize(rows, cols);
  for (const Cell& c : cells) {
    auto* r = m.GetPanel(c.row, c.col);
    r->port = c.port;
    r->group = c.group;
    r->index = c.index;
    r->flags = c.enabled ? wallmodel::kFlagEnabled : 0;
  }
  m.Resize(rows, cols);  // rebuilds the address index
}

// The control object as the threads see it: a wall model behind a lock, the
// state table, and a log of every call with its virtual time.
template <class Model>
class FakeOwner : public ControlOwner<Model> {
 public:
  struct Call {
    std::string what;
    LONG group, index, value;
    std::uint64_t at;
  };
  struct StateEvent {
    LONG group, index, code;
  };

  FakeOwner(platform::Clock& clock, int generation) : clock_(clock), generation_(generation) {}

  // Direct access takes no lock; once threads are running, go through withModel().
  Model model;
  // Set by tests that run a monitor: pollBoost goes to it.
  std::function<HRESULT(LONG, LONG, LONG)> boost;
  std::function<HRESULT(LONG, LONG)> applySettings;
  LONG serverMode = 0;

  // The lock is not recursive: fn must not call back into withModel() or a method that uses it,
  // such as getState(), or the thread deadlocks.
  void withModel(const std::function<void(Model&)>& fn) override {
    std::lock_guard<std::mutex> l(modelLock_);
    fn(model);
  }
  HRESULT isPanelEnable(LONG g, LONG i) override {
    HRESULT hr = E_INVALIDARG;
    withModel([&](Model& m) {
      if (auto* r = m.FindPanel(static_cast<WORD>(g), i)) hr = (r->flags & wallmodel::kFlagEnabled) ? S_OK : S_FALSE;
    });
    return hr;
  }
  // Returns E_INVALIDARG for an unknown panel and S_FALSE for a disabled one, and writes *state
  // only with S_OK.
  HRESULT getState(LONG g, LONG i, LONG* state) override {
    HRESULT hr = E_INVALIDARG;
    withModel([&](Model& m) {
      if (auto* r = m.FindPanel(static_cast<WORD>(g), i)) {
        hr = (r->flags & wallmodel::kFlagEnabled) ? S_OK : S_FALSE;
        if (hr == S_OK) *state = r->state;
      }
    });
    return hr;
  }
  HRESULT setState(LONG g, LONG i, LONG request) override {
    record("setState", g, i, request);
    LONG code = 0;
    // No lock is held here, because SetPanelState is given this owner and may call back into it.
    HRESULT hr = SetPanelState<Model>(*this, g, i, request, generation_, serverMode, applySettings, code);
    // Only a successful request that yields a non-zero code becomes an event, though every request
    // is in the call log.
    if (hr == S_OK && code) {
      std::lock_guard<std::mutex> l(logLock_);
      events_.push_back({g, i, code});
    }
    return hr;
  }
  HRESULT setPower(LONG g, LONG i, LONG state) override {
    record("setPower", g, i, state);
    return S_OK;
  }
  HRESULT getTrackingManual(LONG g, LONG i) override {
    record("getTrackingManual", g, i, 0);
    withModel([&](Model& m) {
      // Marks the tracking values as read without sending a query.
      if (auto* r = m.FindPanel(static_cast<WORD>(g), i)) r->sourceMask |= 0x100;
    });
    return S_OK;
  }
  HRESULT setTrackingManualAndRaise(LONG g, LONG i, LONG command, LONG data) override {
    // The command is part of the logged name, so calls("setTrackingManual 77") picks out one
    // setting.
    record("setTrackingManual " + std::to_string(command), g, i, data);
    withModel([&](Model& m) {
      if (auto* r = m.FindPanel(static_cast<WORD>(g), i)) r->SetSetting(command, static_cast<BYTE>(data));
    });
    return S_OK;
  }
  HRESULT pollBoost(LONG g, LONG i, LONG ms) override {
    record("pollBoost", g, i, ms);
    // Logged first, then passed to the monitor if the test has set one; the log shows the call
    // either way.
    return boost ? boost(g, i, ms) : S_OK;
  }
  HRESULT failOpenPort(const CString& port) override {
    // record() takes and releases logLock_ itself, so it must come before the lock below. The port
    // name goes to failedPorts_, as a Call has no place for it.
    record("failOpenPort", 0, 0, 0);
    std::lock_guard<std::mutex> l(logLock_);
    failedPorts_.push_back(port.str());
    return S_OK;
  }
  std::vector<std::u16string> failedPorts() {
    std::lock_guard<std::mutex> l(logLock_);
    return failedPorts_;
  }

  LONG state(LONG g, LONG i) {
    // Stays -1 when the panel does not exist.
    LONG s = -1;
    withModel([&](Model& m) {
      if (auto* r = m.FindPanel(static_cast<WORD>(g), i)) s = r->state;
    });
    return s;
  }
  void setStoredState(LONG g, LONG i, LONG s) {
    // The panel must exist: the result of FindPanel is used unchecked.
    withModel([&](Model& m) { m.FindPanel(static_cast<WORD>(g), i)->state = s; });
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> l(logLock_);
    return calls_;
  }
  std::vector<Call> calls(const std::string& what) {
    std::vector<Call> out;
    // Walks the copy that the other calls() returns, so the lock is not held while filtering. The
    // name must match in full.
    for (const Call& c : calls())
      if (c.what == what) out.push_back(c);
    return out;
  }
  std::vector<StateEvent> events() {
    std::lock_guard<std::mutex> l(logLock_);
    return events_;
  }

 private:
  void record(const std::string& what, LONG g, LONG i, LONG v) {
    std::lock_guard<std::mutex> l(logLock_);
    calls_.push_back({what, g, i, v, clock_.now_ms()});
  }

  platform::Clock& clock_;
  const int generation_;
  std::mutex modelLock_;
  std::mutex logLock_;
  std::vector<Call> calls_;
  std::vector<StateEvent> events_;
  std::vector<std::u16string> failedPorts_;
};

// Moves virtual time in 50 ms steps, each once `threads` threads are parked
// on the clock (so every thread has finished what the last step woke it for).
class Stepper {
 public:
  // `threads` must be the number of threads that park on this clock. Use setThreads() when a
  // worker starts or ends, or the steps no longer wait for the right set.
  Stepper(platform::ManualClock& clock, std::size_t threads) : clock_(clock), threads_(threads) {}
  void setThreads(std::size_t n) { threads_ = n; }
  // Runs until the clock reads `t` ms.
  void runTo(std::uint64_t t) {
    // Time moves in whole steps, so a target between them is overshot: from 0, runTo(120) stops at
    // 150.
    while (clock_.now_ms() < t) {
      // A failed assertion leaves only this function, so the calling test goes on unless it checks
      // for fatal failures.
      ASSERT_TRUE(clock_.wait_for_blocked(threads_)) << "threads not parked at " << clock_.now_ms();
      clock_.advance(50);
    }
    // Waits once more after the last step, so that the work it woke is done before the test looks
    // at the results.
    ASSERT_TRUE(clock_.wait_for_blocked(threads_));
  }
  void runFor(std::uint64_t ms) { runTo(clock_.now_ms() + ms); }

 private:
  platform::ManualClock& clock_;
  std::size_t threads_;
};

// Differences between consecutive times.
inline std::vector<std::uint64_t> Gaps(const std::vector<std::uint64_t>& t) {
  std::vector<std::uint64_t> g;
  // Times 100, 150, 250 give 50, 100. Starting at 1 makes an empty or single-entry list give no
  // gaps.
  for (std::size_t i = 1; i < t.size(); ++i) g.push_back(t[i] - t[i - 1]);
  return g;
}

}  // namespace control::test
