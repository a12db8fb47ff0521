/*
 * Implements the test library's objects and the helpers with which a test registers and reaches
 * their server. A scripted call enters TestObject through ComTestDispatch, while a direct call
 * goes straight to the method; events leave through the single connection point made in the
 * constructor, and GetChild creates a separate ChildObject. One TestObject may serve several
 * clients at once, so its call counter is atomic. On the test's side, register_test_server writes
 * the registration and, for a TCP port, has grant_anonymous replace the DCOM lists.
 */
#pragma once
// The objects of the test type library, served in process by the tests and
// out of process by vwcom_test_server.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/dcom_security.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"

#include "platform/com/security.h"
#include "testlib.h"

namespace comtest {

// Sums and products wrap as 32-bit two's complement: a caller may send any
// value, and the test object must not overflow a signed number on it.
inline LONG WrapAdd(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }
// WrapMul(1073741824, 2) gives -2147483648: the product is formed unsigned, then read back as
// signed.
inline LONG WrapMul(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) * static_cast<ULONG>(b)); }

class ChildObject final : public vw::com::ComObject<ChildObject, vw::com::DispatchImpl<IComTestChild>> {
 public:
  explicit ChildObject(BSTR name) : name_(name) {}
  // Hands out a copy that the caller frees; name_ stays with the object.
  HRESULT GetName(BSTR* name) override { return name_.CopyTo(name); }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = WrapAdd(a, b);
    return S_OK;
  }

 private:
  CComBSTR name_;
};

// IComTest's dispatch: ReturnHr(DISP_E_EXCEPTION) raises an exception that
// says what it is.
class ComTestDispatch : public vw::com::DispatchImpl<IComTest> {
 public:
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                 UINT* argErr) override {
    // The base class makes the call first, so a DISP_E_EXCEPTION returned by the method itself
    // arrives here as hr. Without an ei the code is passed on with no details.
    HRESULT hr = vw::com::DispatchImpl<IComTest>::Invoke(id, riid, lcid, flags, dp, result, ei, argErr);
    if (hr == DISP_E_EXCEPTION && ei) {
      *ei = EXCEPINFO{};
      ei->wCode = 1001;
      // Both strings pass to the caller, who frees them with the EXCEPINFO.
      ei->bstrSource = SysAllocString(u"ComTest");
      ei->bstrDescription = SysAllocString(u"Raised on request");
      ei->dwHelpContext = 7;
      ei->scode = E_FAIL;
    }
    return hr;
  }
};

class TestObject final : public vw::com::ComObject<TestObject, ComTestDispatch, vw::com::ConnectionPointContainer> {
 public:
  // The connection point belongs to the container base, which is constructed before events_ and so
  // can already supply it here.
  TestObject() : events_(add_connection_point(_IComTestEvents::vw_desc())) {}

  HRESULT Types(CHAR i1, BYTE ui1, SHORT i2, USHORT ui2, LONG i4, ULONG ui4, FLOAT r4, DOUBLE r8, VARIANT_BOOL flag,
                BSTR text, CHAR* oi1, BYTE* oui1, SHORT* oi2, USHORT* oui2, LONG* oi4, ULONG* oui4, FLOAT* or4,
                DOUBLE* or8, VARIANT_BOOL* oflag, BSTR* otext) override {
    *oi1 = i1, *oui1 = ui1, *oi2 = i2, *oui2 = ui2, *oi4 = i4, *oui4 = ui4, *or4 = r4, *or8 = r8, *oflag = flag;
    *otext = SysAllocStringLen(text, SysStringLen(text));
    return S_OK;
  }
  // VariantCopy clears its destination first, so copy must point to an initialised VARIANT.
  HRESULT EchoVariant(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }
  // Turns 21 into 42 and "ab" into "abab". The number and the text are already doubled when a
  // variant that cannot become a number makes the call fail.
  HRESULT Twice(LONG* n, BSTR* s, VARIANT* v) override {
    *n = WrapMul(*n, 2);
    CComBSTR twice(*s);
    twice.AppendBSTR(*s);
    // Freed only now, because AppendBSTR above still reads the old text.
    SysFreeString(*s);
    *s = twice.Detach();
    // Text is handled before the numeric conversion: a variant holding "12" becomes "1212", not
    // 24.
    if (v->vt == VT_BSTR) {
      CComBSTR t(v->bstrVal);
      t.AppendBSTR(v->bstrVal);
      VariantClear(v);
      v->vt = VT_BSTR;
      v->bstrVal = t.Detach();
      return S_OK;
    }
    HRESULT hr = VariantChangeType(v, v, 0, VT_I4);
    if (SUCCEEDED(hr)) v->lVal = WrapMul(v->lVal, 2);
    return hr;
  }
  HRESULT ReturnHr(LONG hr) override { return hr; }

  // The object goes out without an AddRef: the reference it starts with becomes the caller's.
  HRESULT GetChild(BSTR name, IComTestChild** child) override {
    *child = new ChildObject(name);
    return S_OK;
  }
  HRESULT Sleep(LONG ms) override {
    // Tells a watching test that the call has arrived.
    if (FILE* f = std::fopen(platform::machine_path("comtest-sleeping").c_str(), "w")) std::fclose(f);
    // Waits at most a minute, whatever the caller asks; a negative time returns at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<LONG>(ms, 60000)));
    return S_OK;
  }
  HRESULT Work(LONG ms, LONG ticks) override {
    // Tells a watching test that the call has arrived.
    if (FILE* f = std::fopen(platform::machine_path("comtest-working").c_str(), "w")) std::fclose(f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<LONG>(ms, 60000));
    // volatile keeps the compiler from dropping the loop, which has no other effect than using
    // processor time.
    volatile unsigned sum = 0;
    while (std::chrono::steady_clock::now() < end)
      for (unsigned i = 0; i < 10000; ++i) sum = sum + i;
    auto raise = events_.events<_IComTestEvents>();
    for (LONG i = 1; i <= ticks; ++i) raise->onTick(i);
    return S_OK;
  }
  // The text goes last because a sink such as PrintingSink takes it as the end: count 3 and "x"
  // give it the line "1 2 3 x". Results of the ticks are dropped and that of onText is returned; a
  // count of 0 sends the text alone.
  HRESULT Fire(LONG count, BSTR text) override {
    auto raise = events_.events<_IComTestEvents>();
    for (LONG i = 1; i <= count; ++i) raise->onTick(i);
    return raise->onText(text);
  }
  // Looks every 5 ms and returns S_OK on a timeout too, so the caller must compare count with n.
  HRESULT WaitSinkCount(LONG n, LONG timeoutMs, LONG* count) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (LONG(events_.sink_count()) != n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *count = LONG(events_.sink_count());
    return S_OK;
  }
  HRESULT GetPid(LONG* pid) override {
    *pid = ::getpid();
    return S_OK;
  }
  // Reaches the given sink directly, without the connection point, and returns the sink's own
  // result.
  HRESULT CallBack(IDispatch* sink, LONG value) override {
    CComPtr<_IComTestEvents> events;
    HRESULT hr = vw::com::proxy_for(sink, _IComTestEvents::iid, reinterpret_cast<void**>(&events.p));
    return FAILED(hr) ? hr : events->onTick(value);
  }
  HRESULT MakeArray(LONG lbound, LONG count, VARIANT* arr) override {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, lbound, ULONG(count));
    if (!sa) return E_OUTOFMEMORY;
    // With lbound 5 and count 3, the indexes 5, 6 and 7 hold 0, 10 and 20.
    for (LONG i = 0; i < count; ++i) {
      LONG index = WrapAdd(lbound, i), value = WrapMul(10, i);
      SafeArrayPutElement(sa, &index, &value);
    }
    arr->vt = VT_ARRAY | VT_I4;
    // The variant now owns the array; clearing it frees the array.
    arr->parray = sa;
    return S_OK;
  }
  HRESULT SumArray(VARIANT arr, LONG* sum) override {
    *sum = 0;
    if (!(arr.vt & VT_ARRAY) || !arr.parray) return E_INVALIDARG;
    // These starting bounds describe an empty range, so the loop does not run if the bounds cannot
    // be read.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(arr.parray, 1, &lo);
    SafeArrayGetUBound(arr.parray, 1, &hi);
    // The counter is 64 bits wide because an upper bound of 2147483647 would overflow a LONG at
    // the last increment.
    for (LONGLONG n = lo; n <= hi; ++n) {
      LONG i = static_cast<LONG>(n);
      CComVariant e;
      VARTYPE vt = arr.parray->vt;
      if (vt == VT_VARIANT) {
        SafeArrayGetElement(arr.parray, &i, &e);
      } else {
        // The type is set by hand and the raw element is written into the variant's union; e then
        // frees a string element when it goes out of scope.
        e.vt = vt;
        SafeArrayGetElement(arr.parray, &i, &e.llVal);
      }
      // Any failed conversion is reported as a type mismatch, with sum left at the total so far.
      if (FAILED(e.ChangeType(VT_I4))) return DISP_E_TYPEMISMATCH;
      *sum = WrapAdd(*sum, e.lVal);
    }
    return S_OK;
  }
  HRESULT CallerSid(BSTR* sid) override {
    HRESULT hr = CoImpersonateClient();
    if (FAILED(hr)) return hr;
    const vw::com::CallerIdentity* who = vw::com::impersonated_caller();
    std::u16string text;
    // Copied before CoRevertToSelf, while the impersonation lasts. A SID's text is ASCII, so
    // widening each char is enough; with no identity the result is empty.
    for (char c : who ? who->user_sid : std::string()) text.push_back(char16_t(c));
    CoRevertToSelf();
    *sid = SysAllocString(text.c_str());
    return S_OK;
  }
  // Returns the new total as its plain result, not an HRESULT: steps 2 and 3 on a new object give
  // 2, then 5.
  LONG Count(LONG step) override { return calls_ += step; }

  vw::com::ConnectionPoint& events() { return events_; }

 private:
  vw::com::ConnectionPoint& events_;
  std::atomic<LONG> calls_{0};
};

// Writes a DCOM list: an allowed entry per principal with its COM rights.
inline bool write_dcom_list(const platform::DcomListPlace& place,
                            const std::vector<std::pair<platform::SidBytes, DWORD>>& allowed) {
  std::vector<platform::AceSpec> aces;
  for (const auto& [sid, rights] : allowed) aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, rights, sid});
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const std::vector<BYTE> sd = platform::make_relative_descriptor(admins, admins, aces);
  HKEY key = nullptr;
  if (RegCreateKeyExW(place.root, place.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // Replaces the whole value, so entries missing from allowed are gone afterwards.
  const LSTATUS rc = RegSetValueExW(key, place.value, 0, REG_BINARY, sd.data(), static_cast<DWORD>(sd.size()));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Lets ANONYMOUS LOGON (every TCP caller) activate and call the test server:
// the machine-wide launch limit and the application's launch and access lists
// (the machine-wide access limit already lets Everyone in).
inline bool grant_anonymous() {
  const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  const platform::SidBytes self = platform::well_known_sid(WinSelfSid);
  const std::u16string app = vw::com::guid_to_text(APPID_ComTest);
  // The numbers are COM_RIGHTS bits: 1 execute, 2 and 4 local and remote execute, 8 and 16 local
  // and remote activation. So 11 is local only, 31 is everything, and 7 is calls from both. The
  // first failed write stops the chain, leaving earlier lists changed.
  return write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), {{everyone, 11}, {anonymous, 31}}) &&
         write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_LAUNCH), {{everyone, 11}, {anonymous, 31}}) &&
         write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_ACCESS), {{self, 7}, {anonymous, 7}});
}

// Registers the test library with vwcom_test_server at `exe` as its local
// server; with a port, servers started from then on also listen on loopback
// TCP there, and remote (anonymous) callers are let in unless `anonymous` is
// false.
inline HRESULT register_test_server(const std::string& exe, DWORD tcp_port = 0, bool anonymous = true) {
  vw::com::ServerRegistration r;
  r.command = u"\"" + platform::utf8_to_utf16(exe) + u"\"";
  r.appid = &APPID_ComTest;
  r.app_name = u"vwcomtest";
  r.tcp_port = tcp_port;
  r.tcp_bind = u"127.0.0.1";
  HRESULT hr = vw::com::register_type_library(library(), r);
  // Runs only after a successful registration; if it fails, the result is E_FAIL but the
  // registration stays.
  if (SUCCEEDED(hr) && tcp_port && anonymous && !grant_anonymous()) hr = E_FAIL;
  return hr;
}

// The call deadline of this process for a scope.
class CallDeadline {
 public:
  // Reads the old deadline before setting the new one. As the value is shared, scopes must nest,
  // so that each restores what it found.
  explicit CallDeadline(DWORD ms) : old_(CoGetCallTimeout()) { CoSetCallTimeout(ms); }
  ~CallDeadline() { CoSetCallTimeout(old_); }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

 private:
  DWORD old_;
};

// A loopback port free at the moment.
inline DWORD free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, which lets bind choose a free one; getsockname then reads it back. The
  // socket is closed before returning, so the port should be used soon.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace comtest
