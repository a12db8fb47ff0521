// The GPI objects over a manager whose configurations are stand-in control
// objects with a GPI map of the test's choice.
#include <gtest/gtest.h>

#include "com_test_util.h"
#include "svccom/conf_man.h"
#include "svccom/gpi.h"

namespace wallsvc::test {
namespace {

// IDs used only by these tests. The GPI object creates its manager from kFakeManager, and that
// manager creates its controls from kFakeControl, so both links lead to objects the test can
// reach.
const CLSID kFakeControl = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4EF1}");
const CLSID kFakeManager = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4EF2}");

// Hands out one object for every activation.
class OneObjectFactory final : public vw::com::ComObject<OneObjectFactory, IClassFactory> {
 public:
  // Keeps a reference, so the object lives at least as long as the factory does.
  explicit OneObjectFactory(IUnknown* object) : object_(object) {}
  // QueryInterface adds the caller's reference and reports an unsupported interface, which is all
  // that an activation of a shared object needs.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return object_->QueryInterface(riid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CComPtr<IUnknown> object_;
};

// The values are positions in the order MapText adds the names. Event states start with Off but
// action parameters start with On, so kOn is 1 while kParamOn is 0; mixing them up reverses a
// rule.
enum : LONG { kOff = 0, kOn = 1, kTurnWall = 0, kOther = 1, kParamOn = 0, kParamOff = 1 };

// Events GPI 1..4 (indexes 0..3), the default names, and the rules given.
CComBSTR MapText(const std::vector<_onEventAction>& rules) {
  CEventMap map;
  map.setGPIEventRange(1, 4, 1);
  // Names get their numbers from the order of these calls, so reordering them changes the meaning
  // of the constants above.
  map.addEventParam(CComBSTR(u"Off"));
  map.addEventParam(CComBSTR(u"On"));
  map.addAction(CComBSTR(u"Turn videowall"));
  map.addAction(CComBSTR(u"Other"));
  map.addActionParam(CComBSTR(u"On"));
  map.addActionParam(CComBSTR(u"Off"));
  // Rules are added in the order given, which the tests rely on when one event triggers several
  // actions.
  for (const auto& r : rules) map.addEventAction(r.event, r.eventParam, r.action, r.actionParam);
  CComBSTR text;
  map.saveToString(text);
  return text;
}

class Gpi : public testing::Test {
 protected:
  void SetUp() override {
    CComPtr<IClassFactory> controls, managers;
    controls.Attach(new vw::com::ClassFactory<FakeControl3>());
    // This local hides the member of the same name; the member is set only after both
    // registrations have succeeded.
    auto manager = vw::com::make_object<CVQConfMan3>(kFakeControl);
    managers.Attach(new OneObjectFactory(static_cast<vw::com::DispatchImpl<IVQConfMan3>*>(manager.p)));
    // COM takes its own reference to each registered factory, so the local pointers may go at the
    // end of SetUp.
    ASSERT_EQ(CoRegisterClassObject(kFakeControl, controls, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[0]),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(kFakeManager, managers, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[1]),
              S_OK);
    this->manager = manager;
    gpi = vw::com::make_object<CPdpGpi3>(kFakeManager);
  }
  void TearDown() override {
    // Registrations are process-wide. Revoking them keeps the next test from activating this
    // test's objects and lets go of the shared manager.
    for (DWORD c : cookies) CoRevokeClassObject(c);
  }
  // A configuration whose GPI map holds `rules`.
  FakeImpl& configure(const std::vector<_onEventAction>& rules) {
    CComPtr<IVXPdpControl3> control;
    EXPECT_EQ(manager->addConfig(&control), S_OK);
    // Valid because the control was created in process from the factory above, so the interface
    // pointer belongs to a FakeControl3.
    auto* fake = static_cast<FakeControl3*>(static_cast<vw::com::DispatchImpl<IVXPdpControl3>*>(control.p));
    // Set after addConfig has already created the control, so a test has to configure first and
    // fire events afterwards.
    fake->implementation().gpiMap = MapText(rules);
    // Outlives the local `control`, because the manager keeps the configuration.
    return fake->implementation();
  }
  static std::vector<std::string> powerCalls(const FakeImpl& impl) {
    std::vector<std::string> out;
    for (const auto& c : impl.calls)
      if (c.rfind("setVideoWallPower", 0) == 0) out.push_back(c);
    return out;
  }
  std::pair<std::u16string, std::u16string> describe(LONG pin) {
    CComBSTR on, off;
    EXPECT_EQ(gpi->getPinDescription(pin, &on, &off), S_OK);
    return {std::u16string(on.view()), std::u16string(off.view())};
  }

  DWORD cookies[2] = {};
  CComPtr<CVQConfMan3> manager;
  CComPtr<CPdpGpi3> gpi;
};

TEST_F(Gpi, WithoutConfigurationsNothingHappens) {
  // An empty list of configurations is not an error: the event succeeds without effect and both
  // descriptions are empty.
  EXPECT_EQ(gpi->gpiEvent(1, kOn), S_OK);
  EXPECT_EQ(describe(1), std::make_pair(std::u16string(), std::u16string()));
}

TEST_F(Gpi, MatchingWallPowerRulesRunInRuleOrderInEveryConfiguration) {
  const std::vector<_onEventAction> rules = {
      {2, kOn, kTurnWall, kParamOn}, {2, kOn, kOther, kParamOn}, {2, kOn, kTurnWall, kParamOff},
      {2, kOff, kTurnWall, kParamOff}, {3, kOn, kTurnWall, kParamOn}};
  FakeImpl& first = configure(rules);
  FakeImpl& second = configure(rules);
  // Of the five rules, the first and third match: the second has another action, the fourth the
  // off state and the fifth another pin. kParamOn (0) becomes setVideoWallPower 1 and kParamOff
  // (1) becomes 0, so the rule's number is not passed on as it is.
  ASSERT_EQ(gpi->gpiEvent(2, kOn), S_OK);
  const std::vector<std::string> onThenOff = {"setVideoWallPower 1", "setVideoWallPower 0"};
  EXPECT_EQ(powerCalls(first), onThenOff);
  EXPECT_EQ(powerCalls(second), onThenOff);
  // Only the first configuration's record is emptied, so the next check sees the off event alone.
  first.calls.clear();
  ASSERT_EQ(gpi->gpiEvent(2, kOff), S_OK);
  EXPECT_EQ(powerCalls(first), std::vector<std::string>{"setVideoWallPower 0"});
}

TEST_F(Gpi, PinDescriptionsListEveryRuleOfThePinByState) {
  configure({{2, kOn, kTurnWall, kParamOn}, {2, kOn, kOther, kParamOff}, {2, kOff, kTurnWall, kParamOff},
             {3, kOff, kTurnWall, kParamOn}});
  // Unlike gpiEvent, the description includes rules with other actions. Each rule adds "action(
  // parameter )" and a line end to the text of its state, in rule order.
  EXPECT_EQ(describe(2), std::make_pair(std::u16string(u"Turn videowall( On )\r\nOther( Off )\r\n"),
                                        std::u16string(u"Turn videowall( Off )\r\n")));
  EXPECT_EQ(describe(3), std::make_pair(std::u16string(), std::u16string(u"Turn videowall( On )\r\n")));
}

TEST_F(Gpi, TheNotifyInterfaceServesTheSameMethodsUnderItsOwnDispatchIds) {
  configure({{1, kOn, kTurnWall, kParamOn}});
  CComPtr<IGpiNotify> notify;
  // A second dispatch interface on the same object; this proxy calls through its own description,
  // so a wrong ID there would fail here even if the main interface works.
  ASSERT_EQ(vw::com::proxy_for(static_cast<vw::com::DispatchImpl<IGpiNotify>*>(gpi.p), IGpiNotify::iid,
                               reinterpret_cast<void**>(&notify.p)),
            S_OK);
  CComBSTR on, off;
  ASSERT_EQ(notify->getPinDescription(1, &on, &off), S_OK);
  EXPECT_EQ(on.view(), u"Turn videowall( On )\r\n");
  EXPECT_EQ(IGpiNotify::vw_desc().find(0x60020000)->name, std::u16string_view(u"gpiEvent"));
}

TEST_F(Gpi, AManagerThatCannotBeCreatedGivesItsError) {
  // Creating the GPI object succeeds, as it looks for its manager only when called; each method
  // then returns the activation error unchanged.
  auto lost = vw::com::make_object<CPdpGpi2>(vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4EF9}"));
  EXPECT_EQ(lost->gpiEvent(1, 1), REGDB_E_CLASSNOTREG);
  CComBSTR on, off;
  EXPECT_EQ(lost->getPinDescription(1, &on, &off), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace wallsvc::test
