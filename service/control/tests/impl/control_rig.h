#pragma once
// Test rig of the control implementations: a control object of one
// generation whose monitor runs in frozen virtual time (it never polls) and
// whose ports are real command APIs over in-memory lines to panel
// simulators, a registry section of its own per test, a fixed wall-clock
// time and a log of the events raised.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "control/control_generations.h"
#include "control/panel_state.h"
#include "../control_test_util.h"
#include "panelio/command_codes.h"
#include "panelsim/panelsim.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace control::test {

// Code indexes of the queries and of the generation-3 transmitter switch.
constexpr LONG kTrackingQuery = 78, kStatusBlockQuery = 79, kFirmwareQuery = 80;
constexpr LONG kPanelStatusQuery = 81, kSerialQuery = 82, kSerialWrite = 83;
constexpr LONG kTxOn = 99, kTxOff = 100;

template <int G>
struct Generation;
template <>
struct Generation<1> {
  using Impl = CVQControlImplementation1;
  using Model = _PanelsInfo1;
  using Api = panelio::VXPdpApi1;
};
template <>
struct Generation<2> {
  using Impl = CVQControlImplementation2;
  using Model = _PanelsInfo2;
  using Api = panelio::VXPdpApi2;
};
template <>
struct Generation<3> {
  using Impl = CVQControlImplementation3;
  using Model = _PanelsInfo3;
  using Api = panelio::VXPdpApi3;
};

// A wall-clock time the test sets.
class FixedWallTime : public WallTime {
 public:
  std::int64_t seconds = 1700000000;
  std::tm local{};
  std::int64_t unixSeconds() override { return seconds; }
  std::tm localTime() override { return local; }
};

// Every event raised, as text ("onSetPower 0 1 1").
class EventLog : public ControlEvents {
 public:
  std::vector<std::string> raised;
  void onSetPower(LONG g, LONG i, BYTE s) override { add("onSetPower", g, i, s); }
  void onInit(LONG g, LONG i) override { add("onInit", g, i); }
  void onPanelUncknown(LONG g, LONG i) override { add("onPanelUncknown", g, i); }
  void onPanelBusy(LONG g, LONG i) override { add("onPanelBusy", g, i); }
  void onOpenPortFail(const CComBSTR& port) override {
    std::lock_guard<std::mutex> l(lock_);
    raised.push_back("onOpenPortFail " + platform::utf16_to_utf8(port.view()));
  }
  void onSetTrackingManual(LONG g, LONG i, LONG command, signed char data) override {
    std::lock_guard<std::mutex> l(lock_);
    raised.push_back("onSetTrackingManual " + std::to_string(g) + " " + std::to_string(i) + " " +
                     std::to_string(command) + " " + std::to_string(data));
  }
  // The events raised so far that begin with `prefix`; safe while the
  // control object's threads run.
  std::vector<std::string> startingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> l(lock_);
    std::vector<std::string> out;
    for (const std::string& e : raised)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

 private:
  void add(const std::string& name, LONG g, LONG i, LONG v = -1) {
    std::lock_guard<std::mutex> l(lock_);
    raised.push_back(name + " " + std::to_string(g) + " " + std::to_string(i) + (v >= 0 ? " " + std::to_string(v) : ""));
  }
  std::mutex lock_;
};

// One frame a simulated panel line received.
struct Frame {
  bool lead3 = false;  // began with 0x0A 0x0D
  int address = -1;
  LONG code = -1;      // code index, -1 when not in the table
  std::vector<BYTE> values;
};

inline Frame ParseFrame(const std::string& bytes, const panelio::CommandCodeTable& table) {
  Frame f;
  f.lead3 = bytes.size() >= 2 && bytes[0] == 0x0A && bytes[1] == 0x0D;
  const std::size_t p = bytes.find("6;4=");
  if (p == std::string::npos || p + 10 > bytes.size()) return f;
  auto pair = [&](std::size_t at) {
    return static_cast<BYTE>(panelio::VXPdpApi::decodePair(BYTE(bytes[at]), BYTE(bytes[at + 1])));
  };
  f.address = pair(p + 4);
  DWORD code = 0;
  for (int k = 0; k < 4; ++k) code = (code << 8) | BYTE(bytes[p + 6 + k]);
  for (LONG i = 0; i < table.count(); ++i)
    if (code != 0 && table.codeAt(i) == code) {
      f.code = i;
      break;
    }
  for (std::size_t q = p + 10; q + 1 < bytes.size() && bytes[q] != 0x0D; q += 2) f.values.push_back(pair(q));
  return f;
}

// A registry store of its own for the running test.
inline CCLRegMan TestStore() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::u16string component = u"WallCtlService-";
  for (char c : name) component += (c == '/' ? u'_' : char16_t(c));
  return CCLRegMan(u"Velmora", u"Tarnview", u"2.0", component.c_str());
}

template <int G>
class ControlRig {
 public:
  using Impl = typename Generation<G>::Impl;
  using Model = typename Generation<G>::Model;
  using Api = typename Generation<G>::Api;
  using Record = typename Model::Record;

  // Panels on ports "COM1" (group 0) and "COM2" (group 1).
  explicit ControlRig(std::vector<Cell> cells, DWORD rows = 1, DWORD cols = 0) : cells_(std::move(cells)) {
    if (G == 3) table_.FillPanelCommandCodes3();
    for (const Cell& c : cells_) {
      auto& sim = sims_[c.port];
      if (!sim) sim = std::make_shared<panelsim::PanelSimulator>(G, addressesOn(c.port));
    }
    typename Impl::Environment env;
    env.store = &store;
    env.clock = &clock;
    env.wallTime = &wallTime;
    env.apiFactory = apiFactory();
    impl = std::make_unique<Impl>(env, &events);
    impl->setPortSettings(300, 15, 300);
    rows_ = rows;
    cols_ = cols ? cols : static_cast<DWORD>(cells_.size());
  }
  ~ControlRig() { impl.reset(); }

  // Loads the wall, waits until the monitor's threads are parked, switches
  // every enabled panel on and forgets the frames sent so far.
  void load() { load(wallText()); }
  void load(const std::u16string& text) {
    ASSERT_EQ(impl->loadConfiguration(text), S_OK);
    ASSERT_EQ(platform::WaitForSingleObject(impl->monitor()->watchingEvent(), 10000), platform::WAIT_OBJECT_0);
    ASSERT_TRUE(clock.wait_for_blocked(1 + groupCount()));
    for (const Cell& c : cells_)
      if (c.enabled) {
        ASSERT_EQ(impl->setState(c.group, c.index, kRequestAnswered), S_OK);
      }
    events.raised.clear();
    clearFrames();
  }
  std::u16string wallText() const {
    Model m;
    BuildWall(m, rows_, cols_, cells_);
    std::u16string text;
    m.AppendMapXml(text);
    return text;
  }
  std::size_t groupCount() const { return sims_.size(); }
  // Command APIs over in-memory lines to the rig's simulators.
  typename Impl::WatchType::ApiFactory apiFactory() {
    return [this](const ApiSpec& spec) { return makeApi(spec); };
  }

  std::vector<Frame> frames(const std::u16string& port = u"COM1") const {
    std::vector<Frame> out;
    for (const std::string& f : sims_.at(port)->frames()) out.push_back(ParseFrame(f, table_));
    return out;
  }
  std::vector<LONG> codes(const std::u16string& port = u"COM1") const {
    std::vector<LONG> out;
    for (const Frame& f : frames(port)) out.push_back(f.code);
    return out;
  }
  void clearFrames() {
    for (auto& [port, sim] : sims_) sim->clearFrames();
  }
  panelsim::PanelSimulator& sim(const std::u16string& port = u"COM1") { return *sims_.at(port); }

  // A copy of a panel's record.
  Record record(LONG group, LONG index) {
    Record copy;
    impl->withModel([&](Model& m) { copy = *m.FindPanel(static_cast<WORD>(group), index); });
    return copy;
  }
  // The record blob of a panel as the model holds it.
  std::vector<BYTE> blob(LONG group, LONG index) {
    std::vector<BYTE> out;
    impl->withModel([&](Model& m) { m.FindPanel(static_cast<WORD>(group), index)->WritePanelBlob(out); });
    return out;
  }
  void edit(LONG group, LONG index, const std::function<void(Record&)>& fn) {
    impl->withModel([&](Model& m) { fn(*m.FindPanel(static_cast<WORD>(group), index)); });
  }

  // Runs `call` on a thread of its own and moves virtual time in `stepMs`
  // steps whenever it waits on the clock, until it returns.
  HRESULT runPaced(std::function<HRESULT()> call, std::uint64_t stepMs) {
    const std::size_t parked = 1 + groupCount();
    auto result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (clock.wait_for_blocked(parked + 1, std::chrono::milliseconds(50))) clock.advance(stepMs);
    }
    return result.get();
  }

  platform::ManualClock clock;
  CCLRegMan store = TestStore();
  FixedWallTime wallTime;
  EventLog events;
  std::unique_ptr<Impl> impl;

 private:
  std::vector<int> addressesOn(const std::u16string& port) const {
    std::vector<int> a;
    for (const Cell& c : cells_)
      if (c.port == port) a.push_back(c.index);
    return a;
  }
  std::shared_ptr<Api> makeApi(const ApiSpec& spec) {
    std::shared_ptr<panelsim::PanelSimulator> sim = sims_.at(spec.portName.str());
    panelio::PortOptions o;
    o.portName = spec.portName;
    o.responseTimeout = spec.port.responseWaitingTimeout;
    o.readingInterval = spec.port.readingTimeout;
    o.readingTotal = spec.port.maximumReadingTimeout;
    o.openDevice = [sim](const CString&) { return std::make_unique<panelsim::MemoryLine>(sim); };
    if constexpr (G == 3)
      return std::make_shared<Api>(o, spec.creatorNumber, 0, spec.configId);
    else
      return std::make_shared<Api>(o, spec.creatorNumber, spec.configId);
  }

  std::vector<Cell> cells_;
  DWORD rows_ = 1, cols_ = 1;
  panelio::CommandCodeTable table_;
  std::map<std::u16string, std::shared_ptr<panelsim::PanelSimulator>> sims_;
};

}  // namespace control::test
