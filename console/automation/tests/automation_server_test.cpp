// The program as the automation server of "wallconsole.Document": it
// registers itself, a COM client that creates the document starts it, gets
// its type information and its dispatch exceptions, and the program ends
// when the client lets go.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "wallconsole/automation_server.h"
#include "wallsvc_rig.h"

namespace {

using namespace wallconsole;
using wallsvc::testsupport::FindProgramPids;
using wallsvc::testsupport::ProgramPath;

TEST(AutomationServer, RemoteCallerGetsTypesAndDispatchExceptions) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ASSERT_EQ(vwtest::run_program(ProgramPath("wallconsole"), {"/Regserver"}), 0);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kDocumentProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Document);
  {
    CComPtr<IDispatch> doc;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&doc.p)),
              S_OK);
    EXPECT_EQ(FindProgramPids("wallconsole").size(), 1u);

    // The type information the program hands out names every method.
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(doc->GetTypeInfo(0, 0, &info), S_OK);
    std::shared_ptr<vw::com::OwnedInterfaceDesc> desc;
    ASSERT_EQ(vw::com::description_of(info, desc), S_OK);
    EXPECT_EQ(desc->desc.methods.size(), 18u);
    ASSERT_NE(desc->desc.find(13), nullptr);
    EXPECT_EQ(std::u16string(desc->desc.find(13)->name), u"automSetTrackingConrol");
    OLECHAR name[] = u"automSetPosMove";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(doc->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 17);

    // A typed proxy calls by dispatch id.
    CComPtr<IClientDoc> typed = com_query<IClientDoc>(doc.p);
    ASSERT_TRUE(typed);
    LONG ten = 0;
    EXPECT_EQ(typed->Test1(&ten), 0);
    EXPECT_EQ(ten, 10);

    // A selection that is no byte array: the dispatch exception crosses.
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4, number.lVal = 3;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BYREF | VT_VARIANT, arg.pvarVal = &number;
    DISPPARAMS dp{&arg, nullptr, 1, 0};
    CComVariant result;
    EXCEPINFO ei{};
    EXPECT_EQ(doc->Invoke(5, GUID_NULL, 0, DISPATCH_METHOD, &dp, &result, &ei, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(ei.scode, E_INVALIDARG);
    EXPECT_EQ(CString(ei.bstrSource), CString(kDocumentProgId));
    EXPECT_GT(SysStringLen(ei.bstrDescription), 0u);
    SysFreeString(ei.bstrSource), SysFreeString(ei.bstrDescription), SysFreeString(ei.bstrHelpFile);
  }
  // The last reference is gone: the program ends by itself (waited for as
  // long as it takes; it ends at its idle time, whatever the machine's load).
  while (!FindProgramPids("wallconsole").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  ASSERT_EQ(vwtest::run_program(ProgramPath("wallconsole"), {"/Unregserver"}), 0);
  EXPECT_NE(CLSIDFromProgID(kDocumentProgId, &clsid), S_OK);
  CoUninitialize();
}

}  // namespace
