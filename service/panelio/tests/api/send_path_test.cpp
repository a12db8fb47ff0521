// The send paths against in-memory ports: readiness, the time-out each
// sender waits, withdrawal of a command given up on, and tagging.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>
#include <string>

#include "fake_ports.h"
#include "platform/clock.h"

namespace {

using namespace panelio;
using namespace panelio::test;

// The queue wait is (count + 1) * response, where count includes the command just pushed: (4 + 1)
// * 250 = 1250. The port 3 wait is 6000 plus twice the response time-out for each command ahead:
// 6000 + 3 * 2 * 1000 = 12000.
TEST(WaitFormulas, QueueAndPort3) {
  EXPECT_EQ(QueueWaitMs(1, 1000), 2000u);  // an empty queue before the push
  EXPECT_EQ(QueueWaitMs(4, 250), 1250u);
  EXPECT_EQ(Port3WaitMs(0, 1000), 6000u);
  EXPECT_EQ(Port3WaitMs(3, 1000), 12000u);
  // Settings too large for 32 bits still give a bounded wait.
  EXPECT_EQ(QueueWaitMs(0xFFFFFFFFu, 0xFFFFFFFFu), INFINITE - 1);
  // The cap stays one below INFINITE because that value itself means a wait without end.
  EXPECT_EQ(Port3WaitMs(1000, 0xFFFFFFFFu), INFINITE - 1);
}

// The flag selects generation 3. Power, auto tracking, multi-scale and picture values change mode
// with it; the other operations keep theirs.
TEST(SendModes, PerGenerationAndOperation) {
  struct {
    PanelOp op;
    LONG gen12, gen3;
  } rows[] = {{PanelOp::Power, 1, 7},        {PanelOp::Reset, 1, 1},         {PanelOp::AutoTracking, 1, 7},
              {PanelOp::TestPattern, 7, 7},  {PanelOp::Mode, 1, 1},          {PanelOp::FactoryMode, 1, 1},
              {PanelOp::MultiScale, 1, 7},   {PanelOp::PictureValue, 1, 7},  {PanelOp::TrackingValue, 1, 1},
              {PanelOp::QueryTracking, 4, 4}, {PanelOp::QueryStatusBlock, 3, 3}, {PanelOp::QueryFirmware, 2, 2}};
  for (const auto& r : rows) {
    EXPECT_EQ(SendMode(r.op, false), r.gen12) << static_cast<int>(r.op);
    EXPECT_EQ(SendMode(r.op, true), r.gen3) << static_cast<int>(r.op);
  }
}

// Builds a new frame on each call, because sendFrame overwrites the caller's frame with the
// answer.
PanelFrame Query() { return Frame("6;4=015241\r"); }

TEST(Gen12Send, PortNotReadyCountsAndSendsNothing) {
  FakeApis apis;
  apis.queue1->ready = false;
  PanelFrame f = Query();
  EXPECT_EQ(apis.api1->sendFrame(f, 4), 1);
  EXPECT_EQ(apis.queue1->notReady, 1);
  EXPECT_TRUE(apis.state.commands.empty());

  apis.queue1->ready = true;
  // The ready check passes but the push finds no manager. This counts as not ready as well, and
  // the sender returns without waiting.
  apis.queue1->managerGone = true;  // closed between the check and the push
  EXPECT_EQ(apis.api1->sendFrame(f, 4), 1);
  EXPECT_EQ(apis.queue1->notReady, 2);
}

TEST(Gen12Send, AnsweredCommandTakesTheAnswer) {
  FakeApis apis;
  apis.state.answers.push_back(Frame("\r6;4>015241????????\r"));
  PanelFrame f = Query();
  EXPECT_EQ(apis.api2->sendFrame(f, 4), 0);
  EXPECT_EQ(Bytes(f), "\r6;4>015241????????\r");
  // The push reports 1, the command itself, so the wait is (1 + 1) * 1000.
  EXPECT_EQ(apis.state.waits, std::vector<DWORD>{2000});
  EXPECT_EQ(apis.queue2->timeouts, 0);
}

TEST(Gen12Send, TimeOutWithdrawsTheCommandWhichOutlivesItsSender) {
  FakeApis apis(300);
  // Two commands ahead make the push report 3, hence the factor 3 + 1 below and a wait of 1200.
  apis.queue1->alreadyQueued = 2;
  apis.state.answers.push_back(std::nullopt);
  PanelFrame f = Query();
  EXPECT_EQ(apis.api1->sendFrame(f, 4), 1);
  EXPECT_EQ(apis.state.waits, std::vector<DWORD>{(3 + 1) * 300});
  ASSERT_EQ(apis.queue1->withdrawn.size(), 1u);
  EXPECT_EQ(apis.queue1->withdrawn[0], apis.state.commands[0]);
  EXPECT_EQ(apis.queue1->timeouts, 1);
  EXPECT_EQ(Bytes(f), Bytes(Query()));

  // The port thread may still hold the command: completing it later touches
  // only the shared command, never the sender's frame.
  std::shared_ptr<PortCommand> late = apis.state.commands[0];
  // The command is shared between sender and port, and the sender's frame is filled from it only
  // after a completed wait. If the command pointed at that frame instead, a late answer would
  // write into memory its owner may have given up.
  PanelFrame answer = Frame("\r6;4>015241\r");
  late->complete(S_OK, &answer);
  EXPECT_EQ(Bytes(late->frame()), Bytes(answer));
  EXPECT_EQ(Bytes(f), Bytes(Query()));
}

TEST(Gen12Send, TimeOutOnAClosedPortWithdrawsNothing) {
  FakeApis apis;
  // After a time-out the sender asks again whether the port is ready. If it is not, the command is
  // neither withdrawn nor counted as a time-out, though the send still returns 1.
  apis.queue1->readyAfterTimeout = false;
  apis.state.answers.push_back(std::nullopt);
  PanelFrame f = Query();
  EXPECT_EQ(apis.api1->sendFrame(f, 1), 1);
  EXPECT_TRUE(apis.queue1->withdrawn.empty());
  EXPECT_EQ(apis.queue1->timeouts, 0);
}

TEST(Gen3Send, WaitGrowsWithTheQueueAndTheResultIsThePorts) {
  FakeApis apis;
  apis.port3->alreadyQueued = 3;
  apis.state.completion = E_FAIL;
  PanelFrame f = Query();
  // The port's own result is passed on, not turned into 1 as for a time-out.
  EXPECT_EQ(apis.api3->sendFrame(f, 3), E_FAIL);
  EXPECT_EQ(apis.state.waits, std::vector<DWORD>{12000});

  apis.state.completion = S_OK;
  apis.state.answers.push_back(Frame("\n\r"));
  EXPECT_EQ(apis.api3->sendFrame(f, 1), 0);
  EXPECT_EQ(Bytes(f), "\n\r");
}

// Unlike generations 1 and 2, a missing port does not end the send at once: the sender waits as if
// nothing were ahead of it, 6000, and then returns 1.
TEST(Gen3Send, WithoutAPortTheSenderWaitsOutItsTimeOut) {
  FakeApis apis;
  apis.port3->portExists = false;
  PanelFrame f = Query();
  EXPECT_EQ(apis.api3->sendFrame(f, 7), 1);
  EXPECT_EQ(apis.state.waits, std::vector<DWORD>{6000});
  EXPECT_TRUE(apis.state.commands.empty());
}

TEST(Gen3Send, EveryFrameHasItsOwnTagAndATimeOutRemovesIt) {
  FakeApis apis;
  PanelFrame f = Query();
  // The echo leaves f unchanged, so the same bytes go out each time and the tags are all that
  // tells the commands apart.
  for (int i = 0; i < 3; ++i) apis.api3->sendFrame(f, 7);
  apis.state.answers.push_back(std::nullopt);
  EXPECT_EQ(apis.api3->sendFrame(f, 4), 1);

  std::set<std::u16string> tags;
  for (const auto& c : apis.state.commands) {
    // "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}": upper-case hex, a version-4 GUID
    const std::u16string t = c->tag().str();
    // Asserted before the characters are looked at, since the checks below index up to 37.
    ASSERT_EQ(t.size(), 38u);
    for (size_t i = 0; i < t.size(); ++i) {
      if (i == 0) EXPECT_EQ(t[i], u'{');
      else if (i == 37) EXPECT_EQ(t[i], u'}');
      else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(t[i], u'-');
      else EXPECT_NE(std::u16string_view(u"0123456789ABCDEF").find(t[i]), std::u16string_view::npos) << i;
    }
    // Position 15 is the version digit, and position 20 holds the variant, which is 8, 9, A or B.
    EXPECT_EQ(t[15], u'4');
    EXPECT_NE(std::u16string_view(u"89AB").find(t[20]), std::u16string_view::npos);
    tags.insert(t);
  }
  // The set drops duplicates, so four entries mean four different tags.
  EXPECT_EQ(tags.size(), 4u);
  // Just the command that timed out is removed, by its own tag; the three answered ones are left
  // alone.
  EXPECT_EQ(apis.port3->removedTags, std::vector<std::u16string>{apis.state.commands[3]->tag().str()});
}

TEST(Gen3Send, EveryCommandWaitsTheDelayBetweenCommandsFirst) {
  platform::ManualClock clock;
  FakePortState state;
  PortOptions o = Options();
  o.clock = &clock;
  VXPdpApi3 api(o, 0, 50, 1, std::make_unique<FakePort3Link>(state));
  // sendFrame blocks until the clock moves, so it needs its own thread while this one drives the
  // clock.
  std::thread sender([&] {
    PanelFrame f = Query();
    api.sendFrame(f, 7);
  });
  // Makes sure the sender is already waiting. If the clock advanced before that, the sender would
  // count its 50 from the later time and join would not return.
  ASSERT_TRUE(clock.wait_for_deadline(50));
  EXPECT_TRUE(state.commands.empty());
  clock.advance(50);
  sender.join();
  // Read after join, so the sender's writes to the list are finished.
  EXPECT_EQ(state.commands.size(), 1u);
}

TEST(Gen3Send, AFailedPortFailsTheCommandAtOnceWithoutQueuingOrWaiting) {
  FakeApis apis;
  // A failed port is refused before queuing, whereas a port that does not exist costs the full
  // wait.
  apis.port3->portFailed = true;
  PanelFrame f = Query();
  EXPECT_EQ(apis.api3->sendFrame(f, 4), 1);
  EXPECT_TRUE(apis.state.commands.empty());
  EXPECT_TRUE(apis.state.waits.empty());
}

TEST(PortSettings, StoredAndHandedToThePort) {
  FakeApis apis;
  for (VXPdpApi* api : {static_cast<VXPdpApi*>(apis.api1.get()), static_cast<VXPdpApi*>(apis.api3.get())}) {
    // Both APIs share one state, so without this the second pass could succeed on the values left
    // by the first.
    apis.state.appliedTimeouts.clear();
    EXPECT_EQ(api->applyPortSettings(1500, 20, 900), 0);
    EXPECT_EQ(apis.state.appliedTimeouts, (std::vector<DWORD>{1500, 20, 900}));
    EXPECT_EQ(api->responseWaitingTimeout(), 1500u);
    EXPECT_EQ(api->readingIntervalTimeout(), 20u);
    EXPECT_EQ(api->readingTotalTimeout(), 900u);
  }
  // The next command waits with the new response time-out.
  apis.state.waits.clear();
  PanelFrame f = Query();
  apis.api3->sendFrame(f, 7);
  // With nothing ahead the wait is 6000 whatever the response time-out, so the new setting shows
  // up only once a command is queued: 6000 + 2 * 1500 = 9000.
  apis.port3->alreadyQueued = 1;
  apis.api3->sendFrame(f, 7);
  EXPECT_EQ(apis.state.waits, (std::vector<DWORD>{6000, 1500 * 2 + 6000}));
}

}  // namespace

namespace {

TEST(CancelWaits, LaterSendsOfACancellableThreadGiveUpAtOnceWithNothingQueued) {
  FakeApis apis;
  // Marks this thread's sends as cancellable while the object lives, so it must exist during the
  // sends below. Without it cancelWaits does not stop them, as the next test shows.
  panelio::CancellableSends cancellable;
  apis.api1->cancelWaits();
  apis.api3->cancelWaits();
  PanelFrame f = Query();
  EXPECT_EQ(apis.api1->sendFrame(f, 4), 1);
  EXPECT_EQ(apis.api3->sendFrame(f, 3), 1);
  EXPECT_TRUE(apis.state.commands.empty());
  EXPECT_TRUE(apis.state.waits.empty());
  EXPECT_EQ(apis.queue1->notReady, 0);  // a closing port counts no failure
  EXPECT_TRUE(apis.api1->cancelled());
  // Cancelling applies to one API object, not to all that the thread uses.
  EXPECT_FALSE(apis.api2->cancelled());
}

TEST(CancelWaits, OtherSendersGoOn) {
  FakeApis apis;
  apis.api3->cancelWaits();
  apis.state.completion = S_OK;
  apis.state.answers.push_back(Frame("\n\r"));
  PanelFrame f = Query();
  // cancelled() answers for the calling thread: the waits were cancelled, but this thread did not
  // opt in, so it reads false and the send goes through.
  EXPECT_FALSE(apis.api3->cancelled());
  EXPECT_EQ(apis.api3->sendFrame(f, 1), 0);
}

TEST(CancelWaits, AnAbandonedCommandEndsItsSendersWaitUncompleted) {
  auto cmd = std::make_shared<PortCommand>(Query(), 1);
  // The lambda copies the shared pointer, which keeps the command alive for the waiting thread.
  // The wait is practically endless, so it is abandon that has to end it.
  auto waiting = std::async(std::launch::async, [cmd] { return cmd->wait(INFINITE - 1); });
  // May run before or after the other thread starts to wait; the wait must end in both orders.
  cmd->abandon();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(cmd->completed());
  // No port stored a result, so a command that was given up reads as failed, never as S_OK.
  EXPECT_EQ(cmd->result(), E_FAIL);
}

}  // namespace
