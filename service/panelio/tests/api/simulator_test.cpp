// Every query and a few commands of each generation against the panel
// simulator on a pseudo-terminal, through the real port layers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "panelio/pdp_api.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

namespace {

using namespace panelio;

class OnSimulator : public testing::Test {
 protected:
  void Start(int generation) {
    sim_ = std::make_shared<panelsim::PanelSimulator>(generation, std::vector<int>{1, 2});
    line_ = std::make_unique<panelsim::PtyPanelLine>(sim_);
    ASSERT_TRUE(line_->start());
  }
  PortOptions Options() const {
    PortOptions o;
    o.portName = CString(platform::utf8_to_utf16(line_->devicePath()));
    o.responseTimeout = 1000;
    o.readingInterval = 50;
    o.readingTotal = 1000;
    return o;
  }
  // Panel 1 with values unlike the simulator's defaults.
  panelsim::PanelState Panel() const {
    panelsim::PanelState p = sim_->panel(1);
    const BYTE tracking[4] = {130, 120, 127, 96};  // +3, -7, 0, -31
    std::copy(tracking, tracking + 4, p.tracking);
    for (int i = 0; i < 29; ++i) p.graphics[i] = static_cast<BYTE>(200 + i);
    const BYTE fw[6] = {2, 7, 0x07, 0xE3, 6, 15};
    std::copy(fw, fw + 6, p.firmware);
    const BYTE fw3[4] = {0x20, 0x26, 0x12, 0x31};
    std::copy(fw3, fw3 + 4, p.firmware3);
    return p;
  }
  // The queries every generation offers.
  void ExpectCommonQueries(VXPdpApi& api, bool generation3) {
    signed char t[4] = {};
    ASSERT_EQ(api.queryTracking(1, t), 0);
    EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{3, -7, 0, -31}));

    BYTE block[29] = {};
    ASSERT_EQ(api.queryStatusBlock(1, block), 0);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(block[i], 200 + i) << i;

    PanelFirmware fw;
    ASSERT_EQ(api.queryFirmware(1, fw), 0);
    if (generation3) {
      EXPECT_EQ(std::vector<int>({fw.major, fw.minor, fw.year, fw.month, fw.day}),
                (std::vector<int>{0, 0, 2026, 12, 31}));
    } else {
      EXPECT_EQ(std::vector<int>({fw.major, fw.minor, fw.year, fw.month, fw.day}),
                (std::vector<int>{2, 7, 2019, 6, 15}));
    }
  }
  // Commands reach the panel's state.
  void ExpectCommandsApplied(VXPdpApi& api) {
    ASSERT_EQ(api.cmdTrackingValue(1, 77, -5), 0);
    ASSERT_EQ(api.cmdPictureValue(1, 31, 77), 0);
    signed char t[4] = {};
    ASSERT_EQ(api.queryTracking(1, t), 0);
    EXPECT_EQ(t[3], -5);
    // Last: a panel in standby answers no query.  The command is done once
    // written; the panel has it when its frame arrived.
    const size_t before = sim_->frames().size();
    ASSERT_EQ(api.cmdPower(1, false), 0);
    ASSERT_TRUE(sim_->waitForFrames(before + 1, 10000));
    panelsim::PanelState p = sim_->panel(1);
    EXPECT_FALSE(p.power);
    EXPECT_EQ(p.graphics[1], 77);
  }

  std::shared_ptr<panelsim::PanelSimulator> sim_;
  std::unique_ptr<panelsim::PtyPanelLine> line_;
};

TEST_F(OnSimulator, Generation1) {
  Start(1);
  sim_->setPanel(1, Panel());
  VXPdpApi1 api(Options(), 0, 1);
  ExpectCommonQueries(api, false);
  ExpectCommandsApplied(api);
}

TEST_F(OnSimulator, Generation2) {
  Start(2);
  panelsim::PanelState p = Panel();
  const BYTE status[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::copy(status, status + 9, p.status);
  p.windowSize = 0x42;
  sim_->setPanel(1, p);
  VXPdpApi2 api(Options(), 0, 1);
  ExpectCommonQueries(api, false);

  BYTE nine[9] = {};
  ASSERT_EQ(api.queryPanelStatus(1, nine), 0);
  EXPECT_EQ(std::vector<BYTE>(nine, nine + 9), std::vector<BYTE>(status, status + 9));
  BYTE size = 0;
  ASSERT_EQ(api.queryWindowSize(1, size), 0);
  EXPECT_EQ(size, 0x42);

  const BYTE serial[10] = {'P', 'D', 'P', '-', '0', '0', 0, 0xFF, 0x80, 9};
  ASSERT_EQ(api.writeSerialNumber(1, serial), 0);
  BYTE back[10] = {};
  ASSERT_EQ(api.querySerialNumber(1, back), 0);
  EXPECT_EQ(std::vector<BYTE>(back, back + 10), std::vector<BYTE>(serial, serial + 10));
  ExpectCommandsApplied(api);
}

TEST_F(OnSimulator, Generation3) {
  Start(3);
  sim_->setPanel(1, Panel());
  VXPdpApi3 api(Options(), 0, 0, 1);
  ExpectCommonQueries(api, true);
  DWORD length = 0;
  ASSERT_EQ(api.queryStatusLength(1, length), 0);
  EXPECT_EQ(length, 10u + 58u + 1u);
  ExpectCommandsApplied(api);
}

// A sender that gives up leaves its command to the port thread, which still
// reads the late answer into it; the next sender gets its own answer.
TEST_F(OnSimulator, LateAnswerGoesToTheCommandGivenUpOn) {
  Start(1);
  sim_->setPanel(1, Panel());
  panelsim::Knobs slow;
  slow.answerDelayMs = 1500;
  sim_->setKnobs(slow);
  PortOptions o = Options();
  o.responseTimeout = 100;  // the sender waits 200 ms
  o.readingTotal = 5000;    // the port thread waits for the answer
  VXPdpApi1 api(o, 0, 1);
  signed char t[4] = {9, 9, 9, 9};
  EXPECT_EQ(api.queryTracking(1, t), 1);
  EXPECT_EQ(t[0], 9);

  sim_->setKnobs(panelsim::Knobs());
  api.applyPortSettings(5000, 50, 1000);
  ASSERT_EQ(api.queryTracking(1, t), 0);
  EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{3, -7, 0, -31}));
}

// A port that cannot be opened is reported with its name, for either kind of
// port layer.
TEST(MissingPort, IsReportedByEveryGeneration) {
  for (int generation : {1, 3}) {
    auto reported = std::make_shared<std::promise<std::u16string>>();
    PortOptions o;
    o.portName = u"/nonexistent/panel-port";
    o.onPortFailure = [reported, once = std::make_shared<std::once_flag>()](const CString& name) {
      std::call_once(*once, [&] { reported->set_value(name.str()); });
    };
    std::unique_ptr<VXPdpApi> api;
    if (generation == 3)
      api = std::make_unique<VXPdpApi3>(o, 0, 0, 1);
    else
      api = std::make_unique<VXPdpApi1>(o, 0, 1);
    std::future<std::u16string> name = reported->get_future();
    ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready) << generation;
    EXPECT_EQ(name.get(), o.portName.str());
  }
}

}  // namespace
