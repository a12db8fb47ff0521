// The configuration manager over real control objects, in process.
#include <gtest/gtest.h>

#include "com_test_util.h"
#include "svccom/class_objects.h"
#include "svccom/conf_man.h"

namespace wallsvc::test {
namespace {

// Each test gets freshly registered class objects and the manager obtained through normal
// activation. `manager` is declared after `classes`, so it is released before the registrations go
// away.
class ConfMan : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(classes.result(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_INPROC_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
  }
  CVQConfMan3& object() {
    // Steps back from the interface to the class through the base that implements it. This works
    // only because the pointer is the object's own; with a proxy the cast would be undefined.
    return *static_cast<CVQConfMan3*>(static_cast<vw::com::DispatchImpl<IVQConfMan3>*>(manager.p));
  }
  LONG count() {
    // Starts at -1 so that a call that succeeds without writing the count cannot pass for an empty
    // list.
    LONG n = -1;
    EXPECT_EQ(manager->getConfigCount(&n), S_OK);
    return n;
  }
  LONG idAt(LONG index) {
    CComBSTR name, descr, date;
    LONG id = 0;
    EXPECT_EQ(manager->getConfigDescription(index, &name, &descr, &date, &id), S_OK);
    return id;
  }
  LONG add(CComPtr<IVXPdpControl3>& control) {
    EXPECT_EQ(manager->addConfig(&control), S_OK);
    LONG id = 0;
    control->getID(&id);
    return id;
  }

  ClassObjects classes{CLSCTX_INPROC_SERVER};
  CComPtr<IVQConfMan3> manager;
};

TEST_F(ConfMan, EveryActivationGetsTheOneManager) {
  CComPtr<IVQConfMan3> again;
  ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_INPROC_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&again.p)),
            S_OK);
  // The same pointer, not just an equal state: a second activation must not create a second list
  // of configurations.
  EXPECT_EQ(again.p, manager.p);
  EXPECT_EQ(count(), 0);
}

TEST_F(ConfMan, ConfigurationsAddedBackToBackGetDistinctIdsAndStayReachableAfterAClose) {
  CComPtr<IVXPdpControl3> first, second;
  const LONG a = add(first), b = add(second);
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(idAt(0), a);
  EXPECT_EQ(idAt(1), b);

  ASSERT_EQ(manager->closeConfig(a), S_OK);
  EXPECT_EQ(count(), 1);
  // The list closes up after a removal: b was at index 1 and is now at 0, so an index is only good
  // until the next close, while an ID stays valid.
  EXPECT_EQ(idAt(0), b);
  CComPtr<IVXPdpControl3> found;
  ASSERT_EQ(manager->connectToConfig(b, &found), S_OK);
  EXPECT_EQ(found.p, second.p);
  // Emptied before reuse, as it would otherwise still hold the second control when the refused
  // call is checked.
  found = nullptr;
  EXPECT_EQ(manager->connectToConfig(a, &found), E_INVALIDARG);
  EXPECT_EQ(found.p, nullptr);
  EXPECT_EQ(manager->closeConfig(a), E_INVALIDARG);
}

TEST_F(ConfMan, IndexesOutsideTheListAreRefused) {
  CComPtr<IVXPdpControl3> control;
  add(control);
  CComBSTR name, descr, date;
  LONG id = 0;
  // With one configuration the only valid index is 0, so -1 and 1 are the nearest values on either
  // side.
  EXPECT_EQ(manager->getConfigDescription(-1, &name, &descr, &date, &id), E_INVALIDARG);
  EXPECT_EQ(manager->getConfigDescription(1, &name, &descr, &date, &id), E_INVALIDARG);
  ASSERT_EQ(manager->getConfigDescription(0, &name, &descr, &date, &id), S_OK);
  EXPECT_FALSE(date.view().empty());
}

TEST_F(ConfMan, SetIdOnAControlObjectDoesNotChangeTheManagersMap) {
  CComPtr<IVXPdpControl3> first, second;
  const LONG a = add(first), b = add(second);
  ASSERT_EQ(second->setID(a), S_OK);  // a client renames the second to the first's ID
  // Going by the controls' own IDs, `a` would now be ambiguous. The manager has to go by the ID it
  // gave out, so this closes the first control and the second stays reachable under b.
  ASSERT_EQ(manager->closeConfig(a), S_OK);
  CComPtr<IVXPdpControl3> found;
  ASSERT_EQ(manager->connectToConfig(b, &found), S_OK);
  EXPECT_EQ(found.p, second.p);
  EXPECT_EQ(idAt(0), b);
}

TEST_F(ConfMan, AClosedConfigurationTellsItsClientsAndRefusesFurtherCalls) {
  CComPtr<IVXPdpControl3> control;
  const LONG id = add(control);
  CComPtr<RecordingSink> sink;
  // Attach takes over the new object's initial reference without adding one; a plain assignment
  // would leave one too many and the sink would never be freed.
  sink.Attach(new RecordingSink());
  ASSERT_NE(Advise(control, _IVXPdpControl3Events::iid, sink), 0u);
  ASSERT_EQ(manager->closeConfig(id), S_OK);
  // Event 23 has no arguments. The client's own reference keeps the control alive after the close,
  // so the next call reaches an object that answers with an error.
  EXPECT_EQ(sink->events(), std::vector<std::string>{"23"});
  LONG width = 0, height = 0;
  EXPECT_EQ(control->getMapSize(&width, &height), RPC_E_DISCONNECTED);
}

TEST_F(ConfMan, TheManagerHoldsItselfExactlyWhileConfigurationsExist) {
  EXPECT_FALSE(object().holdsItself());
  CComPtr<IVXPdpControl3> first, second;
  const LONG a = add(first), b = add(second);
  EXPECT_TRUE(object().holdsItself());
  // One of two configurations is left, so the self-reference has to survive this close and go only
  // with the last one.
  manager->closeConfig(a);
  EXPECT_TRUE(object().holdsItself());
  manager->closeConfig(b);
  EXPECT_FALSE(object().holdsItself());
}

TEST_F(ConfMan, AControlClassThatCannotBeCreatedLeavesTheListAsItWas) {
  // No class object is registered under this CLSID, so creating the control fails inside
  // addConfig, and no half-made entry may stay in the list.
  CVQConfManImplementation3 unregistered(vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4EFF}"));
  CComPtr<IVXPdpControl3> control;
  EXPECT_EQ(unregistered.addConfig(&control), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(unregistered.count(), 0u);
}

TEST(ConfigIds, ArePositiveAndNeverRepeat) {
  LONG last = NextConfigId();
  for (int i = 0; i < 1000; ++i) {
    LONG id = NextConfigId();
    // Comparing with the previous ID is enough: a strictly rising sequence cannot repeat a value.
    EXPECT_GT(id, last);
    last = id;
  }
}

}  // namespace
}  // namespace wallsvc::test
