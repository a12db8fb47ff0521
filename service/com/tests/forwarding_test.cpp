// The control classes' forwarding rule, through the dispatch interface as a
// client calls it: which implementation call each method makes (arguments in
// order, distinct values), which event it raises, and that an event follows
// only a result of exactly 0.
#include <gtest/gtest.h>

#include <functional>

#include "com_test_util.h"

namespace wallsvc::test {
namespace {

class Forwarding : public testing::Test {
 protected:
  void SetUp() override {
    object = vw::com::make_object<FakeControl3>();
    // The double cast picks the IDispatch that belongs to IVXPdpControl3, and the proxy turns each
    // method call on `client` into an Invoke on it.
    ASSERT_EQ(vw::com::proxy_for(static_cast<IDispatch*>(static_cast<vw::com::DispatchImpl<IVXPdpControl3>*>(object.p)),
                                 IVXPdpControl3::iid, reinterpret_cast<void**>(&client.p)),
              S_OK);
    // Advised on the object itself, so events are recorded as the control sends them, without
    // passing through the client's proxy.
    sink.Attach(new RecordingSink());
    ASSERT_NE(Advise(static_cast<vw::com::DispatchImpl<IVXPdpControl3>*>(object.p), _IVXPdpControl3Events::iid, sink),
              0u);
  }
  FakeImpl& impl() { return object->implementation(); }

  CComPtr<FakeControl3> object;
  CComPtr<IVXPdpControl3> client;  // calls go through Invoke and the description
  CComPtr<RecordingSink> sink;
};

// One row of the forwarding table. `implCall` is in the format of FakeImpl::record and `event` in
// that of DescribeCall; `method` only labels a failure. The implementation call may have another
// name than the method, as setModeSync ends in setMode.
struct Shape {
  const char* method;
  std::function<HRESULT(IVXPdpControl3&)> call;
  const char* implCall;
  const char* event;  // nullptr: the method raises nothing
};

// A byte array of ten elements, which the returned variant owns and frees. FakeImpl leaves
// non-integers out of its text, so the setSerialNumber row expects just the group and index.
CComVariant SerialNumber() {
  CComVariant v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 10);
  return v;
}

// Group 11 and index 22 differ from each other and from the other arguments, so a swap shows up in
// the text. In events, LONG arguments appear as i4 and BYTE ones as ui1. The setTrackingManual row
// passes -3: the implementation sees the signed value, while the event carries the same byte
// unsigned, 256 - 3 = 253. The Sync methods reach the same implementation call as their plain
// forms but raise nothing.
const Shape kShapes[] = {
    {"setPower", [](IVXPdpControl3& c) { return c.setPower(11, 22, 1); }, "setPower 11 22 1", nullptr},
    {"Reset", [](IVXPdpControl3& c) { return c.Reset(11, 22); }, "Reset 11 22", "1 i4:11 i4:22"},
    {"TrackingAuto", [](IVXPdpControl3& c) { return c.TrackingAuto(11, 22); }, "TrackingAuto 11 22",
     "14 i4:11 i4:22"},
    {"TestPattern", [](IVXPdpControl3& c) { return c.TestPattern(11, 22, 5); }, "TestPattern 11 22 5",
     "13 i4:11 i4:22 i4:5"},
    {"setMode", [](IVXPdpControl3& c) { return c.setMode(11, 22, 16); }, "setMode 11 22 16", "3 i4:11 i4:22 i4:16"},
    {"setFactoryMode", [](IVXPdpControl3& c) { return c.setFactoryMode(11, 22, 20); }, "setFactoryMode 11 22 20",
     "2 i4:11 i4:22 i4:20"},
    {"setMultiScale", [](IVXPdpControl3& c) { return c.setMultiScale(11, 22, 1, 2, 3, 4, 25); },
     "setMultiScale 11 22 1 2 3 4 25", "4 i4:11 i4:22 ui1:1 ui1:2 ui1:3 ui1:4 i4:25"},
    {"setPictureControlGraphicsUserMode",
     [](IVXPdpControl3& c) { return c.setPictureControlGraphicsUserMode(11, 22, 31, 7); },
     "setPictureControlGraphicsUserMode 11 22 31 7", "5 i4:11 i4:22 i4:31 ui1:7"},
    {"setPictureControlVideoComponentCompositeData",
     [](IVXPdpControl3& c) { return c.setPictureControlVideoComponentCompositeData(11, 22, 70, 8); },
     "setPictureControlVideoComponentCompositeData 11 22 70 8", "10 i4:11 i4:22 i4:70 ui1:8"},
    {"setTrackingManual", [](IVXPdpControl3& c) { return c.setTrackingManual(11, 22, 75, -3); },
     "setTrackingManual 11 22 75 -3", "11 i4:11 i4:22 i4:75 ui1:253"},
    {"setServerMode", [](IVXPdpControl3& c) { return c.setServerMode(1); }, "setServerMode 1", "21 i4:1"},
    {"resendSettings", [](IVXPdpControl3& c) { return c.resendSettings(11, 22); }, "resendSettings 11 22",
     "22 i4:11 i4:22"},
    {"closeConfiguration", [](IVXPdpControl3& c) { return c.closeConfiguration(); }, "closeConfiguration", "23"},
    {"saveConfiguration", [](IVXPdpControl3& c) {
       // Receives the saved text; as a pointer it is left out of the recorded call, which is just
       // the method name.
       CComBSTR text;
       return c.saveConfiguration(&text);
     }, "saveConfiguration", "19"},
    {"setSerialNumber", [](IVXPdpControl3& c) { return c.setSerialNumber(11, 22, SerialNumber()); },
     "setSerialNumber 11 22", "24 i4:11 i4:22"},
    {"setAutoPower", [](IVXPdpControl3& c) { return c.setAutoPower(11, 22, 1); }, "setAutoPower 11 22 1",
     "25 i4:11 i4:22 ui1:1"},
    {"setAlwaysPower", [](IVXPdpControl3& c) { return c.setAlwaysPower(11, 22, 2); }, "setAlwaysPower 11 22 2",
     "26 i4:11 i4:22 ui1:2"},
    {"setGlobalOffset", [](IVXPdpControl3& c) { return c.setGlobalOffset(11, 22, 3); }, "setGlobalOffset 11 22 3",
     "27 i4:11 i4:22 ui1:3"},
    {"setVideoWindowSize", [](IVXPdpControl3& c) { return c.setVideoWindowSize(11, 22, 4); },
     "setVideoWindowSize 11 22 4", "28 i4:11 i4:22 ui1:4"},
    {"setPositionMove", [](IVXPdpControl3& c) { return c.setPositionMove(11, 22, 90); }, "setPositionMove 11 22 90",
     "29 i4:11 i4:22 i4:90"},
    {"TestPatternCustom", [](IVXPdpControl3& c) { return c.TestPatternCustom(11, 22, 0x40); },
     "TestPatternCustom 11 22 64", "30 i4:11 i4:22 i4:64"},
    {"setTx", [](IVXPdpControl3& c) { return c.setTx(11, 22, 1); }, "setTx 11 22 1", "31 i4:11 i4:22 ui1:1"},
    {"setAPL", [](IVXPdpControl3& c) { return c.setAPL(11, 22, 0); }, "setAPL 11 22 0", "32 i4:11 i4:22 ui1:0"},
    {"setStudioMode", [](IVXPdpControl3& c) { return c.setStudioMode(11, 22, 1); }, "setStudioMode 11 22 1",
     "33 i4:11 i4:22 ui1:1"},
    {"setModeSync", [](IVXPdpControl3& c) { return c.setModeSync(11, 22, 17); }, "setMode 11 22 17", nullptr},
    {"setMultiScaleSync", [](IVXPdpControl3& c) { return c.setMultiScaleSync(11, 22, 5, 6, 7, 8, 26); },
     "setMultiScale 11 22 5 6 7 8 26", nullptr},
    {"osdInfo", [](IVXPdpControl3& c) { return c.osdInfo(11, 22); }, "osdInfo 11 22", nullptr},
    {"setVideoWallPower", [](IVXPdpControl3& c) { return c.setVideoWallPower(1); }, "setVideoWallPower 1", nullptr},
    {"setAntiBurnInterval", [](IVXPdpControl3& c) { return c.setAntiBurnInterval(9); }, "setAntiBurnInterval 9",
     nullptr},
    {"setPortSettings", [](IVXPdpControl3& c) { return c.setPortSettings(1, 2, 3); }, "setPortSettings 1 2 3",
     nullptr},
    {"setMonitoringSettings", [](IVXPdpControl3& c) { return c.setMonitoringSettings(1, 2, 3, 4, 5); },
     "setMonitoringSettings 1 2 3 4 5", nullptr},
};

TEST_F(Forwarding, EveryShapeRaisesItsEventOnlyWhenTheImplementationReturnsZero) {
  // S_FALSE is the telling case: SUCCEEDED accepts it, yet no event may follow, so the control has
  // to compare with exactly 0.
  for (HRESULT result : {S_OK, S_FALSE, E_INVALIDARG, E_NOTIMPL, E_FAIL}) {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(std::string(s.method) + " with result " + std::to_string(result));
      // All rows share one control and one sink, so both records are emptied before each call;
      // otherwise the entries of earlier rows would be compared too.
      impl().calls.clear();
      impl().result = result;
      sink->clear();
      // The result must come back unchanged through Invoke, S_FALSE included, and not be folded
      // into S_OK.
      EXPECT_EQ(s.call(*client), result);
      // Comparing the whole list also proves that the implementation was called exactly once.
      EXPECT_EQ(impl().calls, std::vector<std::string>{s.implCall});
      std::vector<std::string> expected;
      if (s.event && result == S_OK) expected.push_back(s.event);
      EXPECT_EQ(sink->events(), expected);
    }
  }
}

TEST_F(Forwarding, LoadConfigurationRaisesItsEventWhateverTheResult) {
  // The exception to the forwarding rule: event 18 follows the refused configuration just as it
  // follows the accepted one.
  for (HRESULT result : {S_OK, E_INVALIDARG}) {
    impl().result = result;
    sink->clear();
    EXPECT_EQ(client->loadConfiguration(CComBSTR(u"<bad")), result);
    EXPECT_EQ(sink->events(), std::vector<std::string>{"18"});
  }
}

TEST_F(Forwarding, SetStateRaisesTheEventOfItsResultCode) {
  // Codes 1 and 2 share event 12 and differ in its last argument, 0 or 1. Codes 0 and 6 lie just
  // outside the range that raises anything.
  const struct {
    LONG code;
    const char* event;
  } table[] = {{0, nullptr},
               {1, "12 i4:17 i4:2 ui1:0"},
               {2, "12 i4:17 i4:2 ui1:1"},
               {3, "16 i4:17 i4:2"},
               {4, "17 i4:17 i4:2"},
               {5, "15 i4:17 i4:2"},
               {6, nullptr}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.code);
    impl().stateCode = row.code;
    sink->clear();
    // Group and index go out as their low 16 bits.
    EXPECT_EQ(client->setState(0x10011, 0x20002, 2), S_OK);
    std::vector<std::string> expected;
    if (row.event) expected.push_back(row.event);
    EXPECT_EQ(sink->events(), expected);
  }
  // Code 2 raised event 12 in the loop above, so only the S_FALSE result can be what holds it back
  // here.
  impl().stateCode = 2;
  impl().result = S_FALSE;
  sink->clear();
  EXPECT_EQ(client->setState(1, 2, 2), S_FALSE);
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(Forwarding, AFailingSinkDoesNotStopTheOthers) {
  CComPtr<RecordingSink> failing, last;
  // Advised between the fixture's sink and `last`, so there is a sink on either side of the
  // failing one.
  failing.Attach(new RecordingSink(E_FAIL));
  last.Attach(new RecordingSink());
  auto* obj = static_cast<vw::com::DispatchImpl<IVXPdpControl3>*>(object.p);
  Advise(obj, _IVXPdpControl3Events::iid, failing);
  Advise(obj, _IVXPdpControl3Events::iid, last);
  // A sink's error must neither end the round of notifications nor reach the client, whose call
  // itself succeeded.
  EXPECT_EQ(client->Reset(3, 4), S_OK);
  for (RecordingSink* s : {sink.p, failing.p, last.p}) EXPECT_EQ(s->events(), std::vector<std::string>{"1 i4:3 i4:4"});
}

TEST_F(Forwarding, ArraysComeBackAsByteArrays) {
  CComVariant tm;
  ASSERT_EQ(client->getTrackingManual(1, 2, &tm), S_OK);
  ASSERT_EQ(tm.vt, VT_ARRAY | VT_UI1);
  // The size is asserted before the data is read, since the code below takes four bytes from
  // pvData.
  ASSERT_EQ(tm.parray->rgsabound[0].cElements, 4u);
  const BYTE* b = static_cast<const BYTE*>(tm.parray->pvData);
  // 0xFE comes back as the same byte, so the values pass through without sign extension or
  // clamping.
  EXPECT_EQ(std::vector<BYTE>(b, b + 4), (std::vector<BYTE>{1, 2, 0xFE, 4}));
}

TEST_F(Forwarding, TheImplementationsPortFailureAndStateEventsReachTheSinks) {
  // Raised through the pointer the control gave its implementation, with no client call involved.
  // Both events have to arrive in the order they were raised.
  impl().events->onOpenPortFail(CComBSTR(u"COM7"));
  impl().events->onPanelBusy(1, 2);
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"20 bstr:COM7", "15 i4:1 i4:2"}));
}

TEST_F(Forwarding, AClosedConfigurationRefusesCalls) {
  // Set directly on the object instead of through closeConfiguration, so no closing event is
  // raised and the sink can be expected to stay empty.
  object->markClosed();
  EXPECT_EQ(client->Reset(1, 2), RPC_E_DISCONNECTED);
  EXPECT_EQ(client->setState(1, 2, 2), RPC_E_DISCONNECTED);
  // Even the method that raises its event whatever the result stays silent here: the closed check
  // comes before both the implementation call and the event.
  EXPECT_EQ(client->loadConfiguration(CComBSTR(u"")), RPC_E_DISCONNECTED);
  EXPECT_TRUE(impl().calls.empty());
  EXPECT_TRUE(sink->events().empty());
}

}  // namespace
}  // namespace wallsvc::test
