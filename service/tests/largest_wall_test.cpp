// The largest wall the model allows (256 x 256 panels, over half a GiB of
// UTF-16 text) travels whole between a client and wallsvc in another
// process, over the local socket and over TCP; a message larger than any
// remote message may be is refused and the connection goes on serving.
#include <gtest/gtest.h>

#include "../com/tests/com_test_util.h"
#include "service_module.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;

class LargestWall : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    // Hundreds of MiB cross on the way: no deadline of a small call applies.
    deadline = CoGetCallTimeout();
    CoSetCallTimeout(600000);
    ASSERT_EQ(RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  }
  void TearDown() override {
    if (manager && id) manager->closeConfig(id);
    CoSetCallTimeout(deadline);
  }

  // A new configuration of the service, over its local socket.
  void AddConfig(CComPtr<IVXPdpControl3>& control) {
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
  }

  DWORD deadline = 0;
  SimulatedLines lines{4, 3, 4};
  CComPtr<IVQConfMan3> manager;
  LONG id = 0;
};

bool SameText(BSTR a, BSTR b) { return a && b && CComBSTR(a).view() == CComBSTR(b).view(); }

TEST_F(LargestWall, LoadsSavesAndReloadsOverTheLocalSocketAndTcp) {
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(AddConfig(control));

  const CComBSTR text = WallXml(256, 256, lines.devices());
  ASSERT_GT(text.Length(), 256u << 20);  // larger than any message could be before
  ASSERT_EQ(control->loadConfiguration(text), S_OK);
  LONG rows = 0, cols = 0;
  ASSERT_EQ(control->getMapSize(&rows, &cols), S_OK);
  EXPECT_EQ(rows, 256);
  EXPECT_EQ(cols, 256);
  {
    CComBSTR saved;
    ASSERT_EQ(control->saveConfiguration(&saved), S_OK);
    ASSERT_TRUE(SameText(saved, text));
    // What was saved loads again and saves the same.
    ASSERT_EQ(control->loadConfiguration(saved), S_OK);
  }
  {
    CComBSTR again;
    ASSERT_EQ(control->saveConfiguration(&again), S_OK);
    EXPECT_TRUE(SameText(again, text));
  }

  // Over TCP (TLS) the same configuration saves and loads too.
  COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  ASSERT_EQ(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi), S_OK);
  CComPtr<IVQConfMan3> overTcp;
  overTcp.Attach(static_cast<IVQConfMan3*>(qi.pItf));
  CComPtr<IVXPdpControl3> remote;
  ASSERT_EQ(overTcp->connectToConfig(id, &remote), S_OK);
  {
    CComBSTR saved;
    ASSERT_EQ(remote->saveConfiguration(&saved), S_OK);
    ASSERT_TRUE(SameText(saved, text));
    ASSERT_EQ(remote->loadConfiguration(saved), S_OK);
  }
  CComBSTR overLocal;
  ASSERT_EQ(control->saveConfiguration(&overLocal), S_OK);
  EXPECT_TRUE(SameText(overLocal, text));
}

TEST_F(LargestWall, AMessageOverTheLimitIsRefusedAndTheConnectionServesOn) {
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(AddConfig(control));
  ASSERT_EQ(control->loadConfiguration(WallXml(2, 2, lines.devices())), S_OK);

  {
    CComBSTR huge;
    huge.Attach(SysAllocStringLen(nullptr, static_cast<UINT>(kMaxRemoteMessageBytes / 2 + 1)));
    ASSERT_TRUE(huge);
    EXPECT_EQ(control->loadConfiguration(huge), RPC_E_MESSAGE_TOO_LARGE_HR);
  }
  // The configuration loaded before is still there, on the same connection.
  LONG rows = 0, cols = 0;
  ASSERT_EQ(control->getMapSize(&rows, &cols), S_OK);
  EXPECT_EQ(rows * 10 + cols, 22);
  LONG again = 0;
  ASSERT_EQ(control->getID(&again), S_OK);
  EXPECT_EQ(again, id);
}

}  // namespace
}  // namespace wallsvc::test
