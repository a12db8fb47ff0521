// The generation-1/2 queue manager against simulated panels in memory.
#include <gtest/gtest.h>

#include "panelio/queue_manager.h"
#include "panelsim/panelsim.h"
#include "port_test_util.h"

using namespace panelio;
using porttest::frameOf;
using porttest::text;

namespace {

const std::string kPowerOff5 = "\r6;4=055266\r";
const std::string kStatusQuery5 = "6;4=055278\r";
const std::string kStatusOn5 = "\r6;4>055278" "01" "0000000000000000" "\r";  // nine pairs, byte 0: on
const std::string kStatusOff5 = "\r6;4>055278" "00" "0000000000000000" "\r";

class Gen12InMemory : public ::testing::Test {
 protected:
  std::shared_ptr<panelsim::PanelSimulator> sim = std::make_shared<panelsim::PanelSimulator>(2, std::vector<int>{5});
  panelsim::MemoryLine* line = nullptr;  // owned by the manager that opened it
  std::atomic<bool> ready{false};
  std::unique_ptr<VXQueueManager> open() {
    PortOptions o;
    o.portName = CString(u"COM2");
    o.readingTotal = 100;
    o.openDevice = [this](const CString&) {
      auto l = std::make_unique<panelsim::MemoryLine>(sim);
      line = l.get();
      return l;
    };
    return std::make_unique<VXQueueManager>(o, &ready);
  }
  std::shared_ptr<PortCommand> push(VXQueueManager& m, const std::string& frame, LONG mode) {
    auto cmd = std::make_shared<PortCommand>(frameOf(frame), mode);
    m.push(cmd);
    return cmd;
  }
};

}  // namespace

TEST_F(Gen12InMemory, OpenSetsReadyAndDestructionClearsIt) {
  auto m = open();
  EXPECT_TRUE(ready);
  m.reset();
  EXPECT_FALSE(ready);
  PortOptions missing;
  missing.portName = CString(u"COM98");
  EXPECT_THROW(VXQueueManager(missing, &ready), PortOpenError);
}

TEST_F(Gen12InMemory, SendModes) {
  auto m = open();
  // Mode 1: written, completed at once, frame untouched; the panel is silent.
  auto set = push(*m, kPowerOff5, 1);
  EXPECT_EQ(m->processHead(), 0);
  EXPECT_TRUE(set->completed());
  EXPECT_EQ(text(set->frame()), kPowerOff5);
  EXPECT_FALSE(sim->panel(5).power);
  // Mode 5: the answer is read into the frame.
  auto query = push(*m, kStatusQuery5, 5);
  EXPECT_EQ(m->processHead(), 0);
  EXPECT_EQ(text(query->frame()), kStatusOff5);
  // Mode 0: taken and dropped, nothing sent.
  auto dropped = push(*m, kPowerOff5, 0);
  EXPECT_EQ(m->processHead(), 1);
  EXPECT_FALSE(dropped->completed());
  EXPECT_EQ(sim->frames().size(), 2u);
  EXPECT_EQ(m->processHead(), 1);  // empty queue
}

TEST_F(Gen12InMemory, BadOrMissingAnswersAreIoFailures) {
  auto m = open();
  panelsim::Knobs k;
  k.garbage = "Z";  // an answer must start with 0x0D or a digit
  sim->setKnobs(k);
  auto noisy = push(*m, kStatusQuery5, 5);
  EXPECT_EQ(m->processHead(), VXQueueManager::kIoFailure);
  EXPECT_FALSE(noisy->completed());
  DWORD left = 1;
  line->bytesQueued(left);
  EXPECT_EQ(left, 0u);  // the rest of the noisy answer was drained

  k = {};
  k.noAnswer = true;
  sim->setKnobs(k);
  push(*m, kStatusQuery5, 5);
  EXPECT_EQ(m->processHead(), VXQueueManager::kIoFailure);

  k = {};
  k.splitBytes = 3;  // an answer in pieces still reads whole
  sim->setKnobs(k);
  auto split = push(*m, kStatusQuery5, 5);
  EXPECT_EQ(m->processHead(), 0);
  EXPECT_EQ(text(split->frame()), kStatusOn5);
}

TEST_F(Gen12InMemory, WithdrawnRecordsAreNotSent) {
  auto m = open();
  auto a = push(*m, kPowerOff5, 1);
  auto b = push(*m, kStatusQuery5, 5);
  EXPECT_EQ(m->count(), 2u);
  EXPECT_EQ(m->removeRecord(a), 0);
  EXPECT_EQ(m->count(), 1u);
  EXPECT_EQ(m->popRecord(), b);
  EXPECT_EQ(m->setReadTimeouts(20, 200), 0);
  platform::COMMTIMEOUTS t;
  line->getTimeouts(t);
  EXPECT_EQ(t.ReadIntervalTimeout, 20u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 200u);
}

TEST_F(Gen12InMemory, VanishedDeviceFailsTheManager) {
  auto m = open();
  line->vanish();
  push(*m, kPowerOff5, 1);
  EXPECT_EQ(m->processHead(), VXQueueManager::kIoFailure);
  EXPECT_TRUE(m->failed());
}
