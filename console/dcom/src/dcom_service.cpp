// The core's service interfaces over the service's typed proxies.
#include "wallconsole/dcom_service.h"

#include <vector>

#include "platform/bstr.h"
#include "platform/com/connpt.h"
#include "svccom/event_sink.h"
#include "svccom/wallsvc_tlb.h"
#include "wallconsole/service_events.h"

namespace {

// Carries the console's control calls to a remote service over DCOM and turns COM strings, arrays
// and object references into the console's own types. The factory registers the interface
// descriptions, creates the remote manager and wraps it; connecting to or adding a configuration
// through that manager then yields a wrapped control object. Both wrappers take over the reference
// they are given instead of adding one, and release it when they are destroyed. Events come back
// the other way through a small COM object per subscription, which forwards to the console's sink
// until it is detached. Strings handed out by the service are freed here, and a null one reads as
// an empty string.
CString TakeBstr(CComBSTR& b) { return b.m_str ? CString(b.view()) : CString(); }

// The sink object the service calls: every event goes to the console's sink.
class EventDispatch : public wallsvc::EventSinkBase {
 public:
  explicit EventDispatch(CControlEventSink* sink) : sink_(sink) {}
  // The console's sink goes before this object may (the service can hold
  // it a little longer).
  void Detach() { sink_ = nullptr; }

 protected:
  // Runs when the service fires an event. After Detach the event is swallowed, and whatever the
  // sink returns is dropped.
  HRESULT onEvent(DISPID id, const DISPPARAMS* dp) override {
    if (sink_) sink_->Invoke(id, dp);
    return S_OK;  // every event call succeeds towards the service
  }

 private:
  // Not owned. Null means detached, so the sink has to outlive the subscription but not this
  // object.
  CControlEventSink* sink_;
};

class DcomControl : public IPanelControl {
 public:
  // Assigns the raw member because the caller's reference moves in here; assigning to the smart
  // pointer itself would add a second reference that nobody releases.
  explicit DcomControl(IVXPdpControl3* c) { c_.p = c; }
  ~DcomControl() override {
    for (auto& [cookie, d] : sinks_) Unadvise(cookie);
  }

  // Replaces the list with the strings of a one-dimensional BSTR array. A result other than S_OK
  // leaves the caller's list as it was, while a result of the wrong shape leaves it empty. A
  // failure in the middle of the array leaves the entries read so far, so the list counts only on
  // S_OK.
  HRESULT queryComPorts(std::vector<CString>& ports) override {
    CComVariant v;
    const HRESULT hr = c_->queryComPorts(&v);
    if (hr != S_OK) return hr;
    ports.clear();
    if (v.vt != (VT_ARRAY | VT_BSTR) || !v.parray || v.parray->cDims != 1) return E_UNEXPECTED;
    const ULONG n = v.parray->rgsabound[0].cElements;
    const LONG low = v.parray->rgsabound[0].lLbound;
    for (ULONG i = 0; i < n; ++i) {
      // Elements are addressed from the array's own lower bound, not from zero: with a bound of 1
      // and three elements, the indexes read are 1, 2 and 3.
      LONG at = low + LONG(i);
      BSTR s = nullptr;
      // SafeArrayGetElement hands out a copy of the string, which is why each pass frees it after
      // storing; the array keeps its own strings until the variant is cleared.
      if (FAILED(SafeArrayGetElement(v.parray, &at, &s))) return E_UNEXPECTED;
      ports.emplace_back(s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view());
      SysFreeString(s);
    }
    return S_OK;
  }
  HRESULT loadConfiguration(const CString& text) override {
    CComBSTR b(text.GetString());
    return c_->loadConfiguration(b);
  }
  HRESULT saveConfiguration(CString& text) override {
    CComBSTR b;
    const HRESULT hr = c_->saveConfiguration(&b);
    // Assigned whatever the result: a failed call that hands out no string empties the caller's
    // text, so check the result before using it.
    text = TakeBstr(b);
    return hr;
  }
  HRESULT setTitle(const CString& title) override {
    CComBSTR b(title.GetString());
    return c_->setTitle(b);
  }
  HRESULT getTitle(CString& title) override {
    CComBSTR b;
    const HRESULT hr = c_->getTitle(&b);
    title = TakeBstr(b);
    return hr;
  }
  HRESULT getID(LONG* id) override { return c_->getID(id); }
  // Puts an EventDispatch between the connection point and the console's sink, and records it
  // under the cookie that Unadvise later looks up. The cookie pointer must not be null, as it is
  // read back on success.
  HRESULT Advise(CControlEventSink* sink, DWORD* cookie) override {
    auto container = com_query<IConnectionPointContainer>(c_.p);
    if (!container) return E_NOINTERFACE;
    CComPtr<IConnectionPoint> cp;
    HRESULT hr = container->FindConnectionPoint(_IVXPdpControl3Events::iid, &cp);
    if (FAILED(hr)) return hr;
    auto* d = new EventDispatch(sink);
    hr = cp->Advise(d, cookie);
    if (FAILED(hr)) {
      // Detached before the release, so that if the other side still holds a reference, the object
      // left behind no longer points at the sink.
      d->Detach();
      d->Release();
      return hr;
    }
    // The reference from creating the object now belongs to this entry and is given up in
    // Unadvise.
    sinks_.push_back({*cookie, d});
    return hr;
  }
  // If the proxy does not offer this interface, the callback is dropped without any report and
  // will not be called.
  void WatchConnection(std::function<void()> lost) override {
    // The proxy's remoting end reports the end of its connection.
    if (auto remote = com_query<vw::com::IVwAsyncSink>(c_.p)) remote->OnDisconnect(std::move(lost));
  }
  // Ends one subscription and returns what the service answered, or E_FAIL if the connection point
  // cannot be reached. A cookie that is not in the list gives E_INVALIDARG without a call to the
  // service.
  HRESULT Unadvise(DWORD cookie) override {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first != cookie) continue;
      EventDispatch* d = it->second;
      sinks_.erase(it);
      // Comes before the remote call, so an event delivered while that call is under way no longer
      // reaches the sink.
      d->Detach();
      HRESULT hr = E_FAIL;
      auto container = com_query<IConnectionPointContainer>(c_.p);
      CComPtr<IConnectionPoint> cp;
      if (container && SUCCEEDED(container->FindConnectionPoint(_IVXPdpControl3Events::iid, &cp)))
        hr = cp->Unadvise(cookie);
      // The entry's reference goes even when the remote call failed; the object then lives only as
      // long as the service holds it.
      d->Release();
      return hr;
    }
    return E_INVALIDARG;
  }

  // From here on, plain calls pass their arguments on as given and return the service's result
  // unchanged; values are not range checked at this level.
  HRESULT setPower(LONG g, LONG i, BYTE s) override { return c_->setPower(g, i, s); }
  HRESULT setState(LONG g, LONG i, LONG s) override { return c_->setState(g, i, s); }
  HRESULT Reset(LONG g, LONG i) override { return c_->Reset(g, i); }
  HRESULT TrackingAuto(LONG g, LONG i) override { return c_->TrackingAuto(g, i); }
  HRESULT osdInfo(LONG g, LONG i) override { return c_->osdInfo(g, i); }
  HRESULT TestPattern(LONG g, LONG i, LONG p) override { return c_->TestPattern(g, i, p); }
  HRESULT TestPatternCustom(LONG g, LONG i, LONG p) override { return c_->TestPatternCustom(g, i, p); }
  HRESULT setMode(LONG g, LONG i, LONG m) override { return c_->setMode(g, i, m); }
  HRESULT setFactoryMode(LONG g, LONG i, LONG c) override { return c_->setFactoryMode(g, i, c); }
  HRESULT setPositionMove(LONG g, LONG i, LONG c) override { return c_->setPositionMove(g, i, c); }
  HRESULT setMultiScale(LONG g, LONG i, BYTE w, BYTE h, BYTE p, BYTE m, LONG s) override {
    return c_->setMultiScale(g, i, w, h, p, m, s);
  }
  HRESULT setMultiScaleSync(LONG g, LONG i, BYTE w, BYTE h, BYTE p, BYTE m, LONG s) override {
    return c_->setMultiScaleSync(g, i, w, h, p, m, s);
  }
  HRESULT setModeSync(LONG g, LONG i, LONG m) override { return c_->setModeSync(g, i, m); }
  HRESULT setPictureControlGraphicsUserMode(LONG g, LONG i, LONG c, BYTE d) override {
    return c_->setPictureControlGraphicsUserMode(g, i, c, d);
  }
  HRESULT setPictureControlGraphicsWhiteBalance(LONG g, LONG i, LONG c, BYTE d) override {
    return c_->setPictureControlGraphicsWhiteBalance(g, i, c, d);
  }
  HRESULT setPictureControlGraphicsRGBYUV(LONG g, LONG i, LONG c, BYTE d) override {
    return c_->setPictureControlGraphicsRGBYUV(g, i, c, d);
  }
  HRESULT setPictureControlVideoUserMode(LONG g, LONG i, LONG c, BYTE d) override {
    return c_->setPictureControlVideoUserMode(g, i, c, d);
  }
  HRESULT setPictureControlVideoWhiteBalance(LONG g, LONG i, LONG c, BYTE d) override {
    return c_->setPictureControlVideoWhiteBalance(g, i, c, d);
  }
  HRESULT setPictureControlVideoComponentCompositeData(LONG g, LONG i, LONG c, BYTE d) override {
    return c_->setPictureControlVideoComponentCompositeData(g, i, c, d);
  }
  HRESULT setTrackingManual(LONG g, LONG i, LONG c, signed char d) override {
    // The one setting here that carries a sign. The cast changes only the type, so -6 still
    // travels as the byte 0xFA.
    return c_->setTrackingManual(g, i, c, CHAR(d));
  }
  HRESULT setAutoPower(LONG g, LONG i, BYTE s) override { return c_->setAutoPower(g, i, s); }
  HRESULT setTx(LONG g, LONG i, BYTE s) override { return c_->setTx(g, i, s); }
  HRESULT setAPL(LONG g, LONG i, BYTE s) override { return c_->setAPL(g, i, s); }
  HRESULT setStudioMode(LONG g, LONG i, BYTE s) override { return c_->setStudioMode(g, i, s); }
  HRESULT setGlobalOffset(LONG g, LONG i, BYTE s) override { return c_->setGlobalOffset(g, i, s); }
  HRESULT setVideoWindowSize(LONG g, LONG i, BYTE s) override { return c_->setVideoWindowSize(g, i, s); }
  HRESULT getPanelInfo(LONG g, LONG i, LONG* m, LONG* s, LONG* p, LONG* t) override {
    return c_->getPanelInfo(g, i, m, s, p, t);
  }
  // What the service puts into the variant belongs to the caller, who has to clear it; the same
  // holds for the two reads below.
  HRESULT getFullPanelInfo(LONG g, LONG i, VARIANT* v) override { return c_->getFullPanelInfo(g, i, v); }
  HRESULT getSerialNumber(LONG g, LONG i, VARIANT* v) override { return c_->getSerialNumber(g, i, v); }
  HRESULT getFirmWareVersion(LONG g, LONG i, VARIANT* v) override { return c_->getFirmWareVersion(g, i, v); }
  HRESULT setSerialNumber(LONG g, LONG i, const VARIANT& v) override { return c_->setSerialNumber(g, i, v); }
  HRESULT getPortSettings(LONG* a, LONG* b, LONG* c) override { return c_->getPortSettings(a, b, c); }
  HRESULT setPortSettings(LONG a, LONG b, LONG c) override { return c_->setPortSettings(a, b, c); }
  HRESULT getMonitoringSettings(LONG* a, LONG* p, LONG* d, LONG* n, LONG* b) override {
    return c_->getMonitoringSettings(a, p, d, n, b);
  }
  HRESULT setMonitoringSettings(LONG a, LONG p, LONG d, LONG n, LONG b) override {
    return c_->setMonitoringSettings(a, p, d, n, b);
  }
  HRESULT getAntiBurnEnable(LONG* f) override { return c_->getAntiBurnEnable(f); }
  HRESULT setAntiBurnEnable(LONG f) override { return c_->setAntiBurnEnable(f); }
  HRESULT getServerMode(LONG* m) override { return c_->getServerMode(m); }
  HRESULT setServerMode(LONG m) override { return c_->setServerMode(m); }
  HRESULT getAntiBurnInterval(LONG* d) override { return c_->getAntiBurnInterval(d); }
  HRESULT setAntiBurnInterval(LONG d) override { return c_->setAntiBurnInterval(d); }
  HRESULT getGpiEventMap(CString& config, CString& defaultMap) override {
    CComBSTR c, d;
    const HRESULT hr = c_->getGpiEventMap(&c, &d);
    // Both maps are overwritten even if the call failed, as in saveConfiguration.
    config = TakeBstr(c);
    defaultMap = TakeBstr(d);
    return hr;
  }
  HRESULT setGpiEventMap(const CString& config) override {
    CComBSTR b(config.GetString());
    return c_->setGpiEventMap(b);
  }
  HRESULT setAntiBurnWizComplete() override { return c_->setAntiBurnWizComplete(); }
  HRESULT isAntiBurnWizNeeded(LONG* needed) override { return c_->isAntiBurnWizNeeded(needed); }

 private:
  CComPtr<IVXPdpControl3> c_;
  // Cookie and dispatcher for each live subscription. The pointers are raw, but each entry owns
  // one reference.
  std::vector<std::pair<DWORD, EventDispatch*>> sinks_;
};

// Runs `call` with an [out] slot for the control object and adapts what it
// handed out.  The slot is read only after the call has returned.
template <class Call>
HRESULT TakeControl(Call&& call, std::shared_ptr<IPanelControl>& control) {
  IVXPdpControl3* raw = nullptr;
  const HRESULT hr = call(&raw);
  // Only S_OK together with an object counts. S_OK with a null slot becomes E_POINTER, and an
  // object that arrives with another code is released. S_FALSE is returned as it is with the
  // caller's control untouched, so callers must compare with S_OK rather than test for failure.
  if (hr != S_OK || !raw) {
    if (raw) raw->Release();
    return hr == S_OK ? E_POINTER : hr;
  }
  control = std::make_shared<DcomControl>(raw);
  return S_OK;
}

class DcomConfigManager : public IConfigManager {
 public:
  explicit DcomConfigManager(IVQConfMan3* m) { m_.p = m; }
  HRESULT getConfigCount(LONG* count) override { return m_->getConfigCount(count); }
  HRESULT getConfigDescription(LONG index, CString& name, CString& description, CString& date, LONG* id) override {
    CComBSTR n, d, t;
    const HRESULT hr = m_->getConfigDescription(index, &n, &d, &t, id);
    // All three strings are replaced whatever the result, so on failure the old values are lost.
    name = TakeBstr(n), description = TakeBstr(d), date = TakeBstr(t);
    return hr;
  }
  HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& control) override {
    return TakeControl([&](IVXPdpControl3** out) { return m_->connectToConfig(id, out); }, control);
  }
  HRESULT addConfig(std::shared_ptr<IPanelControl>& control) override {
    return TakeControl([&](IVXPdpControl3** out) { return m_->addConfig(out); }, control);
  }
  HRESULT closeConfig(LONG id) override { return m_->closeConfig(id); }

 private:
  CComPtr<IVQConfMan3> m_;
};

}  // namespace

HRESULT DcomServiceFactory::CreateConfigManager(const CString& machine, std::unique_ptr<IConfigManager>& out) {
  // The proxies of the service's interfaces are made from their
  // descriptions, which this process must know before the first call.
  static const bool described = [] {
    // Runs once per process. Initialisation of a local static is thread safe, so a second thread
    // arriving during the first call waits until the registration is complete.
    for (const vw::com::InterfaceDesc* d :
         {&IVXPdpControl::vw_desc(), &IVXPdpControl2::vw_desc(), &IVXPdpControl3::vw_desc(),
          &_IVXPdpControlEvents::vw_desc(), &_IVXPdpControl2Events::vw_desc(), &_IVXPdpControl3Events::vw_desc(),
          &IVQConfMan::vw_desc(), &IVQConfMan2::vw_desc(), &IVQConfMan3::vw_desc()})
      vw::com::register_interface(d);
    return true;
  }();
  (void)described;
  // A writable copy, since COSERVERINFO takes a non-const name; it must stay alive until the
  // creation call returns.
  std::u16string name(machine.GetString());
  COSERVERINFO server{0, name.data(), nullptr, 0};
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  const HRESULT hr = CoCreateInstanceEx(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  if (FAILED(hr)) return hr;
  // The overall result and the one for the interface are separate, so both are checked. A
  // successful entry without a pointer is reported as E_NOINTERFACE, and the caller's manager is
  // set only after these checks.
  if (FAILED(qi.hr) || !qi.pItf) return FAILED(qi.hr) ? qi.hr : E_NOINTERFACE;
  // The cast is valid because the pointer was requested under exactly this interface's identifier.
  // Its reference passes to the wrapper.
  out = std::make_unique<DcomConfigManager>(static_cast<IVQConfMan3*>(qi.pItf));
  return S_OK;
}
