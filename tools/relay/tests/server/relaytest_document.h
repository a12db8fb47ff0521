/*
 * Gives answers that a test can work out in advance from the arguments it sent, so a value changed
 * on the way shows in the reply. Invoke sees each dispatch call first: it answers id 5 itself and
 * hands the others to DispatchImpl. Constructor and destructor keep one count for the whole
 * process, which lets a client learn through its own object whether another client's has been
 * released.
 */
#pragma once
// The object behind "relaytest.Document", served by relay_test_server and
// created in process by tests that call it directly.
#include <chrono>
#include <cstring>
#include <thread>

#include "relaytest_lib.h"

namespace relaytest {

inline std::atomic<LONG> g_objects{0};

class Document final : public vw::com::ComObject<Document, vw::com::DispatchImpl<IRelayTest>> {
 public:
  Document() { ++g_objects; }
  ~Document() { --g_objects; }

  LONG Scalars(SHORT i2, LONG i4, FLOAT r4, DOUBLE r8, VARIANT_BOOL flag, CHAR i1, BYTE ui1, USHORT ui2, ULONG ui4,
               BSTR text, BSTR* summary) override {
    // The floating-point values are multiplied by 4 and printed as integers, which is exact for
    // quarters: 1.5 gives 6 and -2.25 gives -9. A true flag prints as -1, the value of
    // VARIANT_TRUE.
    const std::u16string s = platform::wformat(u"i2=%d i4=%d r4x4=%d r8x4=%d flag=%d i1=%d ui1=%u ui2=%u ui4=%u text=", i2,
                                               i4, int(r4 * 4), int(r8 * 4), flag, int(i1), unsigned(ui1), unsigned(ui2), ui4) +
                             std::u16string(text ? text : u"");
    *summary = SysAllocStringLen(s.data(), UINT(s.size()));
    return 10;
  }
  // Seed 5 gives 6, "seed 5", 5 and 0xFFFFFFFA, and returns 50.
  LONG Outs(LONG seed, LONG* o4, BSTR* text, BYTE* o1, ULONG* ou4) override {
    *o4 = seed + 1;
    const std::u16string s = platform::wformat(u"seed %d", seed);
    *text = SysAllocStringLen(s.data(), UINT(s.size()));
    *o1 = BYTE(seed);
    *ou4 = 0xFFFFFFFFu - ULONG(seed);
    return seed * 10;
  }
  LONG AppendBytes(VARIANT* bytes, BYTE value, LONG count) override {
    if (bytes->vt != (VT_ARRAY | VT_UI1) || count < 0) return -1;
    SAFEARRAYBOUND b{bytes->parray->rgsabound[0].cElements + ULONG(count), 0};
    // Read before the resize changes the bound, because the new bytes start at this index.
    // Appending three bytes to an empty array fills from 0 and returns 3.
    const ULONG old = bytes->parray->rgsabound[0].cElements;
    if (FAILED(SafeArrayRedim(bytes->parray, &b))) return -1;
    BYTE* data = nullptr;
    SafeArrayAccessData(bytes->parray, reinterpret_cast<void**>(&data));
    std::memset(data + old, value, size_t(count));
    SafeArrayUnaccessData(bytes->parray);
    return LONG(b.cElements);
  }
  LONG SumBytes(VARIANT bytes) override {
    if (bytes.vt != (VT_ARRAY | VT_UI1)) return -1;
    BYTE* data = nullptr;
    SafeArrayAccessData(bytes.parray, reinterpret_cast<void**>(&data));
    LONG sum = 0;
    // Elements are unsigned, so 1, 2 and 250 add up to 253.
    for (ULONG i = 0; i < bytes.parray->rgsabound[0].cElements; ++i) sum += data[i];
    SafeArrayUnaccessData(bytes.parray);
    return sum;
  }
  LONG Raise(LONG) override { return 0; }  // raised in Invoke below
  LONG Sleep(LONG ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  }
  LONG Objects() override { return g_objects; }

  // Raise fails the call as a dispatch exception; a caller that passes no
  // EXCEPINFO gets the code as the call's result instead.
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                 UINT* argErr) override {
    if (id != 0x05) return DispatchImpl::Invoke(id, riid, lcid, flags, dp, result, ei, argErr);
    if (!dp || dp->cArgs != 1 || dp->rgvarg[0].vt != VT_I4) return DISP_E_TYPEMISMATCH;
    const HRESULT code = dp->rgvarg[0].lVal;
    if (!ei) return code;
    *ei = EXCEPINFO{};
    ei->scode = code;
    ei->bstrDescription = SysAllocString(u"raised on request");
    // The caller finds the code in scode and takes over the description string, which it has to
    // free.
    return DISP_E_EXCEPTION;
  }
};

}  // namespace relaytest
