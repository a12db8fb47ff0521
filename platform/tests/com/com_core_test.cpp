// COM core in one process: GUIDs, VARIANT coercion, SAFEARRAY, dispatch from
// the type-library description, typed proxies, connection points, class
// objects, registration and the caller identity.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

#include "platform/registry.h"
#include "comtest_checks.h"
#include "testobj.h"

using namespace comtest;
using vw::com::guid;

TEST(ComGuid, TextRoundTripAndMalformedText) {
  GUID g = guid("{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2002}");
  EXPECT_EQ(vw::com::guid_to_utf8(g), "{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2002}");
  CLSID back;
  // Lower-case digits are read as the same GUID.
  ASSERT_EQ(CLSIDFromString(u"{3c1d2a10-8e51-4f0b-9a61-0c7e0d5a2002}", &back), S_OK);
  EXPECT_EQ(back, g);
  // One digit short in the last group.
  EXPECT_EQ(CLSIDFromString(u"{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A200}", &back), CO_E_CLASSSTRING);
  // No braces, and an x where the first hyphen belongs.
  EXPECT_EQ(CLSIDFromString(u"3C1D2A10x8E51-4F0B-9A61-0C7E0D5A2002", &back), CO_E_CLASSSTRING);
}

// One row of the table below. The source is made by a function, so a row that needs a string
// allocates it when the row runs. number is not looked at when text is set or when hr is a
// failure.
struct Coercion {
  VARIANT (*make)();
  VARTYPE to;
  HRESULT hr;
  double number;          // expected numeric value when hr succeeds
  const char16_t* text;   // expected text for VT_BSTR targets
};

VARIANT v_i4(LONG x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = x;
  return v;
}
VARIANT v_r8(double x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = x;
  return v;
}
// The string is a new allocation that belongs to the VARIANT, so a caller that reuses the VARIANT
// has to clear it first, as the dispatch tests do with args[1].
VARIANT v_str(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

TEST(ComVariant, ChangeTypeCoercesAndRefusesWhatDoesNotFit) {
  // The rows sit at the edges of the target types: 255 fits VT_UI1 and 256 does not, 4294967295
  // fits VT_UI4 and one more does not. Text that is no number is a type mismatch, while a number
  // out of range is an overflow. A true VT_BOOL is -1, whatever nonzero value it came from.
  const Coercion cases[] = {
      {[] { return v_i4(255); }, VT_UI1, S_OK, 255, nullptr},
      {[] { return v_i4(256); }, VT_UI1, DISP_E_OVERFLOW, 0, nullptr},
      {[] { return v_i4(-1); }, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {[] { return v_i4(-128); }, VT_I1, S_OK, -128, nullptr},
      {[] { return v_i4(40000); }, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {[] { return v_r8(2.5); }, VT_I4, S_OK, 2, nullptr},   // banker's rounding
      {[] { return v_r8(3.5); }, VT_I4, S_OK, 4, nullptr},
      {[] { return v_i4(7); }, VT_BOOL, S_OK, -1, nullptr},
      {[] { return v_i4(-42); }, VT_BSTR, S_OK, 0, u"-42"},
      {[] { return v_r8(0.5); }, VT_BSTR, S_OK, 0, u"0.5"},
      {[] { return v_str(u" 123 "); }, VT_I4, S_OK, 123, nullptr},
      {[] { return v_str(u"1.5e1"); }, VT_R8, S_OK, 15, nullptr},
      {[] { return v_str(u"True"); }, VT_BOOL, S_OK, -1, nullptr},
      {[] { return v_str(u"abc"); }, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {[] { return v_str(u"4294967295"); }, VT_UI4, S_OK, 4294967295.0, nullptr},
      {[] { return v_str(u"4294967296"); }, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
  };
  for (const Coercion& c : cases) {
    CComVariant src(c.make());
    CComVariant dst;
    HRESULT hr = VariantChangeType(&dst, &src, 0, c.to);
    ASSERT_EQ(hr, c.hr) << "to vt " << c.to << " case " << (&c - cases);
    // A refused coercion leaves no value to compare.
    if (FAILED(hr)) continue;
    ASSERT_EQ(dst.vt, c.to);
    if (c.text) {
      EXPECT_EQ(std::u16string(dst.bstrVal), c.text);
    } else {
      // Reading the result back as VT_R8 lets one expected number serve the integer, real and
      // boolean targets alike.
      CComVariant r8;
      ASSERT_EQ(VariantChangeType(&r8, &dst, 0, VT_R8), S_OK);
      EXPECT_EQ(r8.dblVal, c.number) << "case " << (&c - cases);
    }
  }
}

TEST(ComVariant, ByReferenceSourceIsCoercedFromItsValue) {
  LONG x = 17;
  VARIANT ref;
  VariantInit(&ref);
  // The VARIANT holds the address of x and not its value, so x has to outlive the uses of ref.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &x;
  CComVariant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_UI2), S_OK);
  EXPECT_EQ(out.uiVal, 17);
  CComVariant copy;
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  // VariantCopyInd follows the reference: the copy has lost VT_BYREF and no longer depends on x.
  EXPECT_EQ(copy.vt, VT_I4);
}

TEST(ComSafeArray, OneDimensionWithLowerBound) {
  // Three elements from lower bound 5 have the indexes 5, 6 and 7.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 5, 3);
  ASSERT_NE(sa, nullptr);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(sa, 1, &lo);
  SafeArrayGetUBound(sa, 1, &hi);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 7);
  LONG i = 6;
  CComBSTR text(u"six");
  // For VT_BSTR the element argument is the string itself, not its address. The array stores a
  // copy, so text keeps its own string.
  ASSERT_EQ(SafeArrayPutElement(sa, &i, text.m_str), S_OK);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"six");
  // SafeArrayGetElement hands out a copy of the string, which the caller frees.
  SysFreeString(got);
  // The nearest indexes outside 5 to 7 on each side.
  for (LONG bad : {4, 8}) EXPECT_EQ(SafeArrayGetElement(sa, &bad, &got), DISP_E_BADINDEX);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  // The original goes first, so a copy that merely shared its strings would fail in the read that
  // follows.
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &got), S_OK);  // the copy owns its own strings
  EXPECT_EQ(std::u16string(got), u"six");
  SysFreeString(got);
  SafeArrayDestroy(copy);
}

// gtest builds a new fixture for each test, so sinks, children and counters on obj do not carry
// over. disp is the IDispatch of that same object.
class ComDispatch : public ::testing::Test {
 protected:
  CComPtr<TestObject> obj = vw::com::make_object<TestObject>();
  CComPtr<IDispatch> disp = com_query<IDispatch>(static_cast<IComTest*>(obj.p));
};

TEST_F(ComDispatch, InvokeTakesArgumentsInReverseOrderAndCoerces) {
  // Add(a, b, [out] sum) on a child: DISPPARAMS holds sum, b, a.
  CComPtr<IComTestChild> child;
  ASSERT_EQ(obj->GetChild(CComBSTR(u"c"), &child), S_OK);
  LONG sum = 0;
  VARIANT args[3];
  VariantInit(&args[0]);
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = &sum;
  args[1] = v_str(u"30");  // b as text: coerced to LONG
  VariantInit(&args[2]);
  // A 16-bit 12 for a LONG parameter: the dispatcher widens it, and 12 + 30 gives the 42 expected
  // below.
  args[2].vt = VT_I2;
  args[2].iVal = 12;  // a
  DISPPARAMS dp{args, nullptr, 3, 0};
  EXPECT_EQ(child->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sum, 42);
  UINT argErr = 99;
  // args[1] owns the text "30", which would leak if it were overwritten without this.
  VariantClear(&args[1]);
  args[1] = v_str(u"x");
  EXPECT_EQ(child->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  // The index counts in the DISPPARAMS array, not in the order of declaration: b is at 1 between
  // sum at 0 and a at 2.
  EXPECT_EQ(argErr, 1u);
  VariantClear(&args[1]);
  // The count cuts the array at its end, so the argument that goes missing is a, the first one
  // declared.
  dp.cArgs = 2;
  EXPECT_EQ(child->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(child->Invoke(77, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

// A remote client may send a value for an [out] argument: the method never
// reads it, and storing the result releases it.  A held object's reference
// count shows whether the slot's old content was released.
TEST_F(ComDispatch, OutArgumentSlotContentIsReleasedWhenTheResultIsStored) {
  CComPtr<IComTestChild> held;
  ASSERT_EQ(obj->GetChild(CComBSTR(u"held"), &held), S_OK);
  // Release returns the count that remains, so the pair reads the count without changing it.
  auto refs = [&] {
    held.p->AddRef();
    return held.p->Release();
  };
  const ULONG base = refs();
  // Member 2 echoes its text into a VARIANT and member 5 returns a child, so the slot is tested
  // both as a VARIANT and as a bare interface pointer.
  struct Case {
    DISPID id;
    VARTYPE slot_vt;  // the [out] slot as the caller passes it
  } cases[] = {{2, VT_BYREF | VT_VARIANT}, {5, VT_BYREF | VT_DISPATCH}, {5, VT_BYREF | VT_VARIANT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dispid " << c.id << " vt " << c.slot_vt);
    VARIANT slot;  // what the caller left in the slot: a reference to `held`
    VariantInit(&slot);
    slot.vt = VT_DISPATCH;
    slot.pdispVal = held.p;
    // This is the one reference the slot owns. slot and slot_itf both point at it, but a case
    // passes one of the two to the call.
    held.p->AddRef();
    IDispatch* slot_itf = held.p;
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = c.slot_vt;
    if (c.slot_vt == (VT_BYREF | VT_VARIANT))
      args[0].pvarVal = &slot;
    else
      args[0].ppdispVal = &slot_itf;
    args[1] = v_str(u"in");
    DISPPARAMS dp{args, nullptr, 2, 0};
    ASSERT_EQ(disp->Invoke(c.id, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
    // Back at base, the slot's reference was released exactly once: a leak would show base + 1, a
    // second release base - 1.
    EXPECT_EQ(refs(), base);
    // slot is cleared only if it was the one passed. In the other case it still names held, whose
    // reference the call has already released, and a VariantClear would release it again.
    if (c.slot_vt == (VT_BYREF | VT_VARIANT)) {
      EXPECT_NE(slot.pdispVal, held.p);  // the result: the echoed text or a new child
      VariantClear(&slot);
    } else {
      ASSERT_NE(slot_itf, nullptr);
      EXPECT_NE(slot_itf, held.p);
      slot_itf->Release();
    }
    VariantClear(&args[1]);
  }
}

TEST_F(ComDispatch, NamesAreFoundWithoutRegardToCase) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"getchild"), const_cast<LPOLESTR>(u"child")};
  DISPID ids[2];
  // The first name is the method and the following ones are its parameters, which are numbered by
  // position: child is the second parameter of GetChild and gets 1.
  ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(ids[1], 1);
  names[0] = const_cast<LPOLESTR>(u"nosuch");
  EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

// The typed proxy and the dispatcher come from the same description: a call
// through the proxy over IDispatch carries every type both ways.
TEST_F(ComDispatch, TypedProxyCarriesEveryScalarType) {
  CComPtr<IComTest> proxy;
  ASSERT_EQ(vw::com::proxy_for(disp, IComTest::iid, reinterpret_cast<void**>(&proxy.p)), S_OK);
  // Were the proxy the object itself, the calls below would be plain virtual calls and test
  // nothing of the dispatch path.
  ASSERT_NE(static_cast<IComTest*>(proxy.p), static_cast<IComTest*>(obj.p));
  // The unsigned values 250, 60000 and 4000000000 lie above the signed maximum of their size, so a
  // mix-up of signed and unsigned types changes them.
  expect_types_round_trip(proxy, {-5, 250, -30000, 60000, -2000000000, 4000000000u, 1.5f, -2.25, VARIANT_TRUE,
                                   u"h\u00e9llo"});
  EXPECT_EQ(proxy->Count(1), 1);  // a result carried in the VARIANT result
  // Count adds to a running total: 1 from the call before and 2 now.
  EXPECT_EQ(proxy->Count(2), 3);
  // S_FALSE is a success code too and must not be flattened to S_OK on the way.
  EXPECT_EQ(proxy->ReturnHr(S_FALSE), S_FALSE);
}

// Keeps what it is told, without a lock. The test looks at it as soon as Fire has returned, so it
// relies on events in one process being delivered before that.
struct RecordingSink final : vw::com::ComObject<RecordingSink, vw::com::DispatchImpl<_IComTestEvents>> {
  std::vector<LONG> ticks;
  std::u16string text;
  HRESULT onTick(LONG n) override {
    ticks.push_back(n);
    return S_OK;
  }
  HRESULT onText(BSTR t) override {
    // A null BSTR is a valid empty string, and constructing a std::u16string from it would be
    // undefined.
    text = t ? t : u"";
    return S_OK;
  }
};

TEST_F(ComDispatch, ConnectionPointAdvisesRaisesAndUnadvises) {
  CComPtr<IConnectionPointContainer> container = com_query<IConnectionPointContainer>(static_cast<IComTest*>(obj.p));
  ASSERT_TRUE(container);
  CComPtr<IConnectionPoint> cp;
  ASSERT_EQ(container->FindConnectionPoint(_IComTestEvents::iid, &cp), S_OK);
  // The object raises events for _IComTestEvents and has no connection point for its own main
  // interface.
  EXPECT_EQ(container->FindConnectionPoint(IComTest::iid, &cp.p), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(_IComTestEvents::iid, &cp), S_OK);
  auto a = vw::com::make_object<RecordingSink>();
  auto b = vw::com::make_object<RecordingSink>();
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(a.p), &ca), S_OK);
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(b.p), &cb), S_OK);
  EXPECT_NE(ca, cb);
  // A sink that does not answer for the event interface is refused.
  CComPtr<IComTestChild> child;
  obj->GetChild(nullptr, &child);
  DWORD cc = 0;
  // The child is a valid object, but it does not implement _IComTestEvents.
  EXPECT_EQ(cp->Advise(child, &cc), CONNECT_E_CANNOTCONNECT);

  CComPtr<IEnumConnections> e;
  ASSERT_EQ(cp->EnumConnections(&e), S_OK);
  CONNECTDATA data[3];
  ULONG fetched = 0;
  // Three are asked for and two are connected: S_FALSE says that fewer came, and fetched says how
  // many entries of data may be read. The refused child is not among them.
  EXPECT_EQ(e->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, ca);
  EXPECT_EQ(data[1].dwCookie, cb);
  // Each entry carries a reference of its own, which the caller has to release.
  data[0].pUnk->Release();
  data[1].pUnk->Release();

  // Fire(n, text) raises the ticks 1 to n and then the text.
  ASSERT_EQ(obj->Fire(3, CComBSTR(u"done")), S_OK);
  EXPECT_EQ(a->ticks, (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(b->text, u"done");
  ASSERT_EQ(cp->Unadvise(ca), S_OK);
  EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
  // After its Unadvise a stays at three ticks, while b goes from three to four.
  obj->Fire(1, nullptr);
  EXPECT_EQ(a->ticks.size(), 3u);
  EXPECT_EQ(b->ticks.size(), 4u);
}

TEST(ComActivation, InProcessClassObjectAndModuleLock) {
  CComPtr<IClassFactory> factory;
  // Attach takes over the reference the new factory starts with. Plain assignment would add a
  // second one that nobody releases.
  factory.Attach(new vw::com::ClassFactory<TestObject>());
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_ComTest, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  CComPtr<IComTest> a, b;
  ASSERT_EQ(CoCreateInstance(CLSID_ComTest, nullptr, CLSCTX_INPROC_SERVER, IComTest::iid,
                             reinterpret_cast<void**>(&a.p)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_ComTest, nullptr, CLSCTX_INPROC_SERVER, IComTest::iid,
                             reinterpret_cast<void**>(&b.p)),
            S_OK);
  EXPECT_NE(a.p, b.p);  // multiple use: a new object each time

  // CoAddRefServerProcess returns the count after adding, so one less is the count as it stood.
  // The release that follows restores it.
  ULONG before = CoAddRefServerProcess() - 1;
  CoReleaseServerProcess();
  factory->LockServer(TRUE);
  {
    vw::com::ServerObjectLock held;
    // The factory lock, the held object lock and this call itself add one each. The release in the
    // next line takes back the call's own share.
    EXPECT_EQ(CoAddRefServerProcess(), before + 3);
    CoReleaseServerProcess();
  }
  factory->LockServer(FALSE);
  // With both locks gone, the call's own reference is the one on top.
  EXPECT_EQ(CoAddRefServerProcess(), before + 1);
  CoReleaseServerProcess();

  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  CComPtr<IUnknown> none;
  // Revoking removes the class for this process, and with no registration to fall back on the
  // activation finds nothing.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTest, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&none.p)),
            REGDB_E_CLASSNOTREG);
  // A cookie is good for one revocation.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

// The last external reference of a server going is told each time the
// module lock count falls to 0, and only then.
TEST(ComActivation, LastReferenceCallbackRunsWhenTheCountFallsToZero) {
  int calls = 0;
  vw::com::set_last_reference_callback([&] { ++calls; });
  // The counts below are absolute, so this test depends on the others in the process having given
  // back their references.
  ASSERT_EQ(CoAddRefServerProcess(), 1u) << "no other reference held in this process";
  CoAddRefServerProcess();
  // From 2 to 1: not the last one.
  CoReleaseServerProcess();
  EXPECT_EQ(calls, 0);
  CoReleaseServerProcess();
  EXPECT_EQ(calls, 1);
  CoReleaseServerProcess();  // nothing left to release: not a second "last"
  EXPECT_EQ(calls, 1);
  // The callback refers to calls on this stack frame, so it has to go before the test returns. The
  // pair below brings the count to 0 again and shows that it is gone.
  vw::com::set_last_reference_callback(nullptr);
  CoAddRefServerProcess();
  CoReleaseServerProcess();
  EXPECT_EQ(calls, 1);
}

// The process-wide start-up calls of a COM client.
TEST(ComActivation, OleAndSecurityStartUpCalls) {
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                                 nullptr, EOAC_NONE, nullptr),
            S_OK);
  // The security settings are made once per process. The first call therefore also needs that
  // nothing ran before it in this process that had made them.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                                 nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
  CComPtr<TestObject> obj = vw::com::make_object<TestObject>();
  EXPECT_EQ(OleRun(static_cast<IComTest*>(obj.p)), S_OK);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
  EXPECT_EQ(IID_NULL, GUID_NULL);
  // The pseudo handles name this process and thread for the token calls.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  CloseTokenHandle(token);
  // The two pseudo handles have to differ, or a call that takes either could not tell the thread
  // from the process.
  EXPECT_NE(GetCurrentThread(), GetCurrentProcess());
  OleUninitialize();
}

// run_server ends on stop_server, and once a used server has held no
// reference for its idle time.
TEST(ComActivation, RunServerEndsOnStopOrWhenIdle) {
  using namespace std::chrono;
  // With an idle time of ten minutes, an end within the 20 seconds allowed below can only come
  // from stop_server.
  auto stopped = std::async(std::launch::async, [] { vw::com::run_server(600000); });
  // Nothing waits for the other thread to get into run_server, so a stop that comes first has to
  // count as well.
  vw::com::stop_server();
  // A future from std::async waits for its thread when it is destroyed. If this check fails, the
  // test still does not return until run_server does.
  EXPECT_EQ(stopped.wait_for(seconds(20)), std::future_status::ready);

  auto idle = std::async(std::launch::async, [] { vw::com::run_server(10); });
  // A release counts as use only once run_server has started: release again
  // until it has ended.
  auto deadline = steady_clock::now() + seconds(20);
  // Each round takes the count up and back to 0, then leaves 50 ms without a reference, five times
  // the idle time of 10 ms. The deadline ends the loop if the server never does.
  do {
    CoAddRefServerProcess();
    CoReleaseServerProcess();
  } while (idle.wait_for(milliseconds(50)) != std::future_status::ready && steady_clock::now() < deadline);
  // Tells the two ways out of the loop apart: ready means the server ended, anything else that the
  // deadline passed.
  EXPECT_EQ(idle.wait_for(seconds(0)), std::future_status::ready);
}

TEST(ComActivation, ServerCreatingItsOwnClassGetsTheObjectItself) {
  CComPtr<IClassFactory> factory;
  factory.Attach(new vw::com::ClassFactory<TestObject>());
  DWORD cookie = 0;
  // The class is registered for CLSCTX_LOCAL_SERVER alone, yet the activation below, made in the
  // same process, has to find this factory and not start a server.
  ASSERT_EQ(CoRegisterClassObject(CLSID_ComTest, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  CComPtr<IComTest> obj;
  ASSERT_EQ(CoCreateInstance(CLSID_ComTest, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IComTest::iid,
                             reinterpret_cast<void**>(&obj.p)),
            S_OK);
  LONG pid = 0;
  ASSERT_EQ(obj->GetPid(&pid), S_OK);
  EXPECT_EQ(pid, LONG(::getpid()));  // served here, not by a started server
  EXPECT_TRUE(com_query<IConnectionPointContainer>(obj.p));
  CoRevokeClassObject(cookie);
}

TEST(ComActivation, RegistrationWritesClassProgIdAndAppIdKeys) {
  vw::com::ServerRegistration server;
  server.command = u"\"/opt/vw/bin/server\" /Automation";
  server.appid = &APPID_ComTest;
  server.app_name = u"vwcomtest";
  server.exe_name = u"server.EXE";
  // Writes the keys for the classes the library describes. The checks below read them back through
  // the lookups a client uses, first by the ProgID with its version and then by the one without.
  ASSERT_EQ(vw::com::register_type_library(library(), server), S_OK);
  CLSID c;
  ASSERT_EQ(CLSIDFromProgID(u"vwcomtest.ComTest.1", &c), S_OK);
  EXPECT_EQ(c, CLSID_ComTest);
  ASSERT_EQ(CLSIDFromProgID(u"vwcomtest.ComTest", &c), S_OK);
  EXPECT_EQ(c, CLSID_ComTest);
  CComBSTR progid;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_ComTestSingle, &progid), S_OK);
  // The way back from a CLSID gives the ProgID with its version.
  EXPECT_EQ(progid.view(), u"vwcomtest.ComTestSingle.1");
  EXPECT_EQ(vw::com::appid_of_class(CLSID_ComTest), APPID_ComTest);
  HKEY key = nullptr;
  // The executable has a key of its own under AppID, named by exe_name.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID\\server.EXE", 0, KEY_READ, &key), 0);
  RegCloseKey(key);
  // Takes the same server description as the registration, since the AppID key is found by the
  // names in it.
  ASSERT_EQ(vw::com::unregister_type_library(library(), server), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"vwcomtest.ComTest", &c), CO_E_CLASSSTRING);
  // 2 is ERROR_FILE_NOT_FOUND: the key is gone, not merely emptied.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID\\server.EXE", 0, KEY_READ, &key), 2);
}

TEST(ComSecurity, ImpersonationOnlyInsideACall) {
  // Outside a call there is no client whose identity the thread could take on.
  EXPECT_EQ(CoImpersonateClient(), RPC_E_CALL_COMPLETE);
  EXPECT_EQ(vw::com::current_caller(), nullptr);
  vw::com::CallerIdentity caller = vw::com::local_identity(1000, 100, 42, {100, 27});
  EXPECT_EQ(caller.user_sid, "S-1-22-1-1000");
  // Group 100 is passed twice, as the second argument and in the list, and comes out once.
  EXPECT_EQ(caller.group_sids, (std::vector<std::string>{"S-1-22-2-100", "S-1-22-2-27"}));
  EXPECT_EQ(vw::com::anonymous_identity("10.0.0.1:5").user_sid, "S-1-5-7");
  {
    // Stands for the server's side of a call: while scope lives, this thread is serving caller. It
    // keeps a pointer, as the checks for &caller show, so caller has to outlive it.
    vw::com::CallContextScope scope(&caller);
    // Being inside a call is not enough, the server has to ask for the client's identity.
    EXPECT_EQ(vw::com::impersonated_caller(), nullptr);
    ASSERT_EQ(CoImpersonateClient(), S_OK);
    EXPECT_EQ(vw::com::impersonated_caller(), &caller);
    ASSERT_TRUE(platform::thread_token());  // the thread acts with the caller's token
    // Compares by SID: the token has to contain the user that an independently made token for uid
    // 1000 names.
    EXPECT_TRUE(platform::thread_token()->contains(platform::token_for_ids(1000, 100)->user().data()));
    ASSERT_EQ(CoRevertToSelf(), S_OK);
    EXPECT_EQ(vw::com::impersonated_caller(), nullptr);
    EXPECT_FALSE(platform::thread_token());
    CoImpersonateClient();  // left impersonating: the end of the call reverts
  }
  EXPECT_EQ(vw::com::impersonated_caller(), nullptr);
  EXPECT_FALSE(platform::thread_token());
}

// The default check keeps its decisions only while the lists stay as they
// are: each change counts from the next call on, and each caller gets its own
// decision.
TEST(ComSecurity, DefaultCheckFollowsEachChangeOfTheLists) {
  const GUID app = guid("{6A2F1E01-5C1B-4E7A-9E0D-7D5B0C3A10A1}");
  const auto access = platform::dcom_appid_list(vw::com::guid_to_text(app), SDTYPE_APPLICATION_ACCESS);
  // The two callers differ in their ids, and other is never put on the list, so it has to be
  // refused in every step.
  const vw::com::CallerIdentity listed = vw::com::local_identity(4101, 4101, 1, {});
  const vw::com::CallerIdentity other = vw::com::local_identity(4102, 4102, 2, {});
  const platform::SidBytes listed_sid = platform::unix_user_sid(4101);
  const platform::SidBytes system = platform::well_known_sid(WinLocalSystemSid);
  struct Step {
    const char* name;
    bool listed;
    HRESULT expected;
  } steps[] = {
      {"granted", true, S_OK},
      {"revoked", false, E_ACCESSDENIED},
      {"granted again", true, S_OK},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // SYSTEM stays on the list throughout, so the steps differ in the one entry under test and the
    // list is never empty.
    std::vector<std::pair<platform::SidBytes, DWORD>> entries{{system, 7}};
    if (step.listed) entries.push_back({listed_sid, 7});
    // Rewrites the stored list while the process runs. No call tells the check about it, so it has
    // to notice the change by itself.
    ASSERT_TRUE(write_dcom_list(access, entries));
    // The first round meets a changed list and the later ones may be answered from a kept
    // decision. Asking for the two callers in turn would show a decision that was kept for the
    // wrong one.
    for (int asked = 0; asked < 3; ++asked) {
      EXPECT_EQ(vw::com::default_access_check(vw::com::AccessKind::Access, listed, app, GUID_NULL), step.expected);
      EXPECT_EQ(vw::com::default_access_check(vw::com::AccessKind::Access, other, app, GUID_NULL), E_ACCESSDENIED);
    }
  }
}
