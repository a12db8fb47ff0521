// The colour analyser client against the stand-in's objects, served in
// this process.
#include "colouranalyser/analyser_server.h"
#include "refusing_analyser.h"
#include "wizard_test_util.h"
#include "wizards/wb_wizard.h"

namespace {

class CountingAnalyzer : public CColorAnalyzer {
 public:
  int events = 0;
  void OnEvent(DISPID) override { ++events; }
};

struct Analyser : ::testing::Test {
  _OnePanelInfo3 panel;
  DWORD cookie = 0;
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    panel.source = 24;
    CComPtr<IClassFactory> f = colouranalyser::CreateAnalyserFactory([this](_OnePanelInfo3& r) {
      r = panel;
      return S_OK;
    });
    ASSERT_EQ(CoRegisterClassObject(CLSID_ColorAnalyzer, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  }
  void TearDown() override {
    if (cookie) CoRevokeClassObject(cookie);
    CoUninitialize();
  }
  // From now on the analyser class makes analysers that refuse every sink.
  void RegisterRefusingAnalyser() {
    CoRevokeClassObject(cookie);
    CComPtr<wiztest::RefusingAnalyserFactory> f = vw::com::make_object<wiztest::RefusingAnalyserFactory>(refusals);
    ASSERT_EQ(CoRegisterClassObject(CLSID_ColorAnalyzer, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  }
  wiztest::Refusals refusals;
};

TEST_F(Analyser, ConnectCalibrateMeasureDisconnect) {
  CountingAnalyzer a;
  ASSERT_EQ(a.connect(), 0) << a.ErrorText().utf8();
  EXPECT_TRUE(a.IsConnected());
  EXPECT_EQ(a.calibrate(), S_OK);
  EXPECT_EQ(a.events, 1);  // ExeCalZero reached the sink and changed nothing
  float lv = 0, x = 0, y = 0;
  ASSERT_EQ(a.measure(lv, x, y), S_OK);
  const colouranalyser::LightReading expected = colouranalyser::ModelReading(panel);
  EXPECT_FLOAT_EQ(lv, expected.Lv);
  EXPECT_FLOAT_EQ(x, expected.x);
  EXPECT_FLOAT_EQ(y, expected.y);
  // The readings follow the panel's values.
  panel.SourceBlock(24)[5] = 200;  // red gain
  ASSERT_EQ(a.measure(lv, x, y), S_OK);
  EXPECT_GT(x, expected.x);
  EXPECT_EQ(a.disconnect(), 0);
  EXPECT_FALSE(a.IsConnected());
  EXPECT_EQ(a.disconnect(), 1);
}

TEST_F(Analyser, ConnectingTwiceAsksForADisconnect) {
  CColorAnalyzer a;
  ASSERT_EQ(a.connect(), 0);
  EXPECT_EQ(a.connect(), 1);
  EXPECT_EQ(a.ErrorText(), u"Disconnect first!");
  EXPECT_TRUE(a.IsConnected());
}

TEST_F(Analyser, NotConnectedCallsNothing) {
  CColorAnalyzer a;
  float lv = 7, x = 7, y = 7;
  EXPECT_EQ(a.calibrate(), 1);
  EXPECT_EQ(a.measure(lv, x, y), 1);
  EXPECT_EQ(a.disconnect(), 1);
  EXPECT_EQ(lv, 7);
}

TEST_F(Analyser, AMeterMeasuresOnlyAfterItsCalibration) {
  CColorAnalyzer a;
  ASSERT_EQ(a.connect(), 0);
  float lv, x, y;
  EXPECT_TRUE(FAILED(a.measure(lv, x, y)));
}

TEST_F(Analyser, ASinkThatCannotBeMadeFailsTheConnect) {
  CColorAnalyzer a;
  a.FailSinkAllocationForTest();
  EXPECT_NE(a.connect(), 0);
  EXPECT_FALSE(a.IsConnected());
  EXPECT_EQ(a.calibrate(), 1);
}

// A server that refuses the event sink: the connect fails with the refusal
// and "Create CA Error", configures nothing and keeps nothing of the server.
TEST_F(Analyser, ARefusedSubscriptionFailsTheConnectAndKeepsNothing) {
  RegisterRefusingAnalyser();
  CColorAnalyzer a;
  EXPECT_EQ(a.connect(), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(a.ErrorText(), u"Create CA Error");
  EXPECT_FALSE(a.IsConnected());
  EXPECT_EQ(refusals.advises, 1);
  EXPECT_EQ(refusals.liveApplications, 0);
  EXPECT_EQ(refusals.livePoints, 0);
  // Not connected: nothing is called, nothing is unsubscribed.
  float lv, x, y;
  EXPECT_EQ(a.calibrate(), 1);
  EXPECT_EQ(a.measure(lv, x, y), 1);
  EXPECT_EQ(a.disconnect(), 1);
  EXPECT_EQ(refusals.unadvises, 0);
  // A second try asks again (no "Disconnect first!").
  EXPECT_EQ(a.connect(), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(refusals.advises, 2);
  EXPECT_EQ(refusals.liveApplications, 0);
}

// The wizard's start page: a refused subscription leaves the wizard without
// an analyser, and the one connected before it is unsubscribed and let go.
TEST_F(Analyser, TheWizardKeepsNoAnalyserAfterARefusedSubscription) {
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  CClientDoc doc{cctest::Registry()};
  wiztest::FakeControl control;
  ControlAttachment attachment(cctest::Unowned(control));
  CWBWizardManager m(doc, attachment.Lease(), timers);
  RegisterRefusingAnalyser();
  refusals.refuse = false;
  ASSERT_EQ(m.ConnectAnalyser(), 0);
  ASSERT_NE(m.Meter(), nullptr);
  EXPECT_EQ(refusals.liveApplications, 1);
  refusals.refuse = true;
  CString error;
  EXPECT_NE(m.ConnectAnalyser(&error), 0);
  EXPECT_EQ(error, u"Create CA Error");
  EXPECT_EQ(m.Settings().analyser, nullptr);
  EXPECT_EQ(m.Meter(), nullptr);
  EXPECT_EQ(refusals.advises, 2);
  EXPECT_EQ(refusals.unadvises, 1);
  EXPECT_EQ(refusals.liveApplications, 0);
  EXPECT_EQ(refusals.livePoints, 0);
  EXPECT_TRUE(control.calls.empty());
}

TEST_F(Analyser, AMissingServerIsAComError) {
  CoRevokeClassObject(cookie);
  cookie = 0;
  CColorAnalyzer a;
  EXPECT_NE(a.connect(), 0);
  EXPECT_EQ(a.ErrorText().str().rfind(u"HR:0x80040154\nMSG:", 0), 0u) << a.ErrorText().utf8();
  EXPECT_FALSE(a.IsConnected());
}

TEST_F(Analyser, SlotsMapToDispatchIdsThroughTheTypeDescription) {
  CComPtr<IDispatch> app = colouranalyser::CreateAnalyser({});
  DISPID id = 0;
  EXPECT_EQ(vw::com::dispid_of_slot(app, 8, &id), S_OK);
  EXPECT_EQ(id, 8);
  EXPECT_EQ(vw::com::dispid_of_slot(app, 6, &id), E_INVALIDARG);  // IDispatch's own
  EXPECT_EQ(vw::com::dispid_of_slot(app, 9, &id), DISP_E_MEMBERNOTFOUND);
  CComPtr<IDispatch> probes;
  EXPECT_EQ(vw::com::invoke_slot(app, 7, &probes.p), E_FAIL);  // not opened yet
  EXPECT_EQ(vw::com::invoke_slot(app, 8, 1, u"1"), S_OK);
  EXPECT_EQ(vw::com::invoke_slot(app, 7, &probes.p), S_OK);
  EXPECT_TRUE(probes);
}

}  // namespace
