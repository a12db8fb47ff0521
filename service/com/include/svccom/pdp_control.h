#pragma once
// The control classes CVXPdpControl, CVXPdpControl2 and CVXPdpControl3: thin
// COM shells over the control implementation of their panel generation.
//
// Forwarding rule: a method with an event calls the implementation and, when
// it returned exactly 0, raises the event to every advised sink with the
// method's own arguments and returns S_OK; any other result (S_FALSE
// included) is returned unchanged and raises nothing.  Methods without an
// event return the implementation's result.  Exceptions: loadConfiguration
// raises onLoadConfiguration after every call; setState raises the event of
// the state result code; the *Sync variants raise nothing.
//
// The implementation raises, through this object's ControlEvents, what
// reaches it from its own threads: the state events of its monitor and the
// port failure event.
//
// A configuration closed by its configuration manager refuses every further
// call with RPC_E_DISCONNECTED.
//
// Threads: clients' calls arrive on the threads of their connections.  The
// calls to one configuration take its own lock, one at a time, so a command
// waiting on a slow port holds up that configuration only: other
// configurations and the configuration managers go on.  The lock is let go
// before an event is raised.  The few reads a configuration manager makes of
// every configuration (getConfigInfo, getID) take no lock, so that listing
// the configurations never waits for a busy one.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "control/control_events.h"
#include "control/control_generations.h"
#include "svccom/service_store.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {

// In-process only: the configuration manager marks a configuration closed.
inline constexpr IID IID_IConfigSlot = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E81}");
struct IConfigSlot : IUnknown {
  static constexpr IID iid = IID_IConfigSlot;
  virtual void markClosed() = 0;
};

// Dispatch ids of the control events (the same in all three event interfaces).
enum ControlEventId : DISPID {
  kOnReset = 0x01, kOnFactoryMode, kOnSetMode, kOnSetMultiScale, kOnSetPictureControlGraphicsUserMode,
  kOnSetPictureControlGraphicsWhiteBalance, kOnSetPictureControlGraphicsRGBYUV, kOnSetPictureControlVideoUserMode,
  kOnSetPictureControlVideoWhiteBalance, kOnSetPictureControlVideoComponentCompositeData, kOnSetTrackingManual,
  kOnSetPower, kOnTestPattern, kOnTrackingAuto, kOnPanelBusy, kOnInit, kOnPanelUncknown, kOnLoadConfiguration,
  kOnSaveConfiguration, kOnOpenPortFail, kOnSetServerMode, kOnResendSettings, kOnCloseConfiguration,
  kOnSetSerialNumber, kOnSetAutoPower, kOnSetAlwaysPower, kOnSetGlobalOffset, kOnSetVideoWindowSize,
  kOnSetPositionMove, kOnSetCustomPattern, kOnSetTx, kOnSetAPL, kOnSetStudioMode,
};

// ---- VARIANT wrapping of the implementation's arrays ----

// A one-dimensional SAFEARRAY of bytes (VT_ARRAY | VT_UI1).
HRESULT ByteArrayVariant(const std::vector<BYTE>& bytes, VARIANT* out);
// A one-dimensional SAFEARRAY of strings (VT_ARRAY | VT_BSTR).
HRESULT StringArrayVariant(const std::vector<CComBSTR>& texts, VARIANT* out);
// What a client passed as a byte array, for the implementation to check.
control::ByteArrayArgument ByteArrayOf(const VARIANT& v);

// Raises one event to every sink of `point`: the arguments go out as VARIANTs
// (LONG as VT_I4, BYTE and signed char as VT_UI1, BSTR as VT_BSTR) in
// reverse order.  A failing sink does not stop the others; the last failure
// is the result.
class EventRaiser {
 public:
  explicit EventRaiser(vw::com::ConnectionPoint& point) : point_(point) {}
  template <class... A>
  HRESULT raise(DISPID id, A... args) {
    VARIANT v[sizeof...(A) + 1];
    UINT n = 0;
    (put(v[n++], args), ...);
    std::reverse(v, v + n);
    DISPPARAMS dp{n ? v : nullptr, nullptr, n, 0};
    HRESULT hr = point_.Broadcast(id, &dp);
    for (UINT i = 0; i < n; ++i) VariantClear(&v[i]);
    return hr;
  }
  vw::com::ConnectionPoint& point() { return point_; }

 private:
  static void put(VARIANT& v, LONG x) { VariantInit(&v), v.vt = VT_I4, v.lVal = x; }
  static void put(VARIANT& v, BYTE x) { VariantInit(&v), v.vt = VT_UI1, v.bVal = x; }
  static void put(VARIANT& v, signed char x) { put(v, static_cast<BYTE>(x)); }
  static void put(VARIANT& v, BSTR x) { VariantInit(&v), v.vt = VT_BSTR, v.bstrVal = SysAllocStringLen(x, SysStringLen(x)); }
  vw::com::ConnectionPoint& point_;
};

// The environment of the service's control implementations: the service's
// registry store, the real clocks and the real serial ports.
template <class Watch>
control::ControlEnvironment<Watch> ServiceEnvironment() {
  control::ControlEnvironment<Watch> env;
  env.store = &ServiceStore();
  return env;
}

template <class Itf, class Events, class Impl>
class CVXPdpControlT final
    : public vw::com::ComObject<CVXPdpControlT<Itf, Events, Impl>, vw::com::DispatchImpl<Itf>,
                                vw::com::ConnectionPointContainer, IConfigSlot>,
      public control::ControlEvents {
 public:
  CVXPdpControlT() : raiser_(this->add_connection_point(Events::vw_desc())) {
    if constexpr (std::is_constructible_v<Impl, control::ControlEvents*>)
      impl_ = std::make_unique<Impl>(this);
    else
      impl_ = std::make_unique<Impl>(ServiceEnvironment<typename Impl::WatchType>(), this);
  }
  ~CVXPdpControlT() override { impl_.reset(); }  // stops the monitor before the sinks go

  Impl& implementation() { return *impl_; }
  vw::com::ConnectionPoint& events() { return raiser_.point(); }
  void markClosed() override { closed_ = true; }

  // ---- panel commands ----
  HRESULT setPower(LONG g, LONG i, BYTE state) { return pass([&] { return impl_->setPower(g, i, state); }); }
  HRESULT Reset(LONG g, LONG i) { return forward(kOnReset, [&] { return impl_->Reset(g, i); }, g, i); }
  HRESULT TrackingAuto(LONG g, LONG i) {
    return forward(kOnTrackingAuto, [&] { return impl_->TrackingAuto(g, i); }, g, i);
  }
  HRESULT TestPattern(LONG g, LONG i, LONG c) {
    return forward(kOnTestPattern, [&] { return impl_->TestPattern(g, i, c); }, g, i, c);
  }
  HRESULT setMode(LONG g, LONG i, LONG c) { return forward(kOnSetMode, [&] { return impl_->setMode(g, i, c); }, g, i, c); }
  HRESULT setFactoryMode(LONG g, LONG i, LONG c) {
    return forward(kOnFactoryMode, [&] { return impl_->setFactoryMode(g, i, c); }, g, i, c);
  }
  HRESULT setMultiScale(LONG g, LONG i, BYTE w, BYTE h, BYTE pos, BYTE msg, LONG src) {
    return forward(kOnSetMultiScale, [&] { return impl_->setMultiScale(g, i, w, h, pos, msg, src); }, g, i, w, h, pos,
                   msg, src);
  }
  HRESULT setPictureControlGraphicsUserMode(LONG g, LONG i, LONG c, BYTE d) {
    return forward(kOnSetPictureControlGraphicsUserMode,
                   [&] { return impl_->setPictureControlGraphicsUserMode(g, i, c, d); }, g, i, c, d);
  }
  HRESULT setPictureControlGraphicsWhiteBalance(LONG g, LONG i, LONG c, BYTE d) {
    return forward(kOnSetPictureControlGraphicsWhiteBalance,
                   [&] { return impl_->setPictureControlGraphicsWhiteBalance(g, i, c, d); }, g, i, c, d);
  }
  HRESULT setPictureControlGraphicsRGBYUV(LONG g, LONG i, LONG c, BYTE d) {
    return forward(kOnSetPictureControlGraphicsRGBYUV,
                   [&] { return impl_->setPictureControlGraphicsRGBYUV(g, i, c, d); }, g, i, c, d);
  }
  HRESULT setPictureControlVideoUserMode(LONG g, LONG i, LONG c, BYTE d) {
    return forward(kOnSetPictureControlVideoUserMode, [&] { return impl_->setPictureControlVideoUserMode(g, i, c, d); },
                   g, i, c, d);
  }
  HRESULT setPictureControlVideoWhiteBalance(LONG g, LONG i, LONG c, BYTE d) {
    return forward(kOnSetPictureControlVideoWhiteBalance,
                   [&] { return impl_->setPictureControlVideoWhiteBalance(g, i, c, d); }, g, i, c, d);
  }
  HRESULT setPictureControlVideoComponentCompositeData(LONG g, LONG i, LONG c, BYTE d) {
    return forward(kOnSetPictureControlVideoComponentCompositeData,
                   [&] { return impl_->setPictureControlVideoComponentCompositeData(g, i, c, d); }, g, i, c, d);
  }
  HRESULT setTrackingManual(LONG g, LONG i, LONG c, CHAR d) {
    return forward(kOnSetTrackingManual, [&] { return impl_->setTrackingManual(g, i, c, d); }, g, i, c,
                   static_cast<signed char>(d));
  }
  HRESULT resendSettings(LONG g, LONG i) {
    return forward(kOnResendSettings, [&] { return impl_->resendSettings(g, i); }, g, i);
  }
  HRESULT setMultiScaleSync(LONG g, LONG i, BYTE w, BYTE h, BYTE pos, BYTE msg, LONG src) {
    return pass([&] { return impl_->setMultiScale(g, i, w, h, pos, msg, src); });
  }
  HRESULT setModeSync(LONG g, LONG i, LONG c) { return pass([&] { return impl_->setMode(g, i, c); }); }

  // ---- getters ----
  HRESULT getTrackingManual(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getTrackingManual(g, i, v); });
  }
  HRESULT getTotalData(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getTotalData(g, i, v); });
  }
  HRESULT getFirmWareVersion(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getFirmWareVersion(g, i, v); });
  }
  HRESULT getPanel(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getPanel(g, i, v); });
  }
  HRESULT getPanelInfo(LONG g, LONG i, LONG* mode, LONG* source, LONG* powered, LONG* pattern) {
    if (!mode || !source || !powered || !pattern) return E_POINTER;
    return pass([&] { return impl_->getPanelInfo(g, i, mode, source, powered, pattern); });
  }
  HRESULT getState(LONG g, LONG i, LONG* state) {
    return state ? pass([&] { return impl_->getState(g, i, state); }) : E_POINTER;
  }
  HRESULT isPanelEnable(LONG g, LONG i) { return pass([&] { return impl_->isPanelEnable(g, i); }); }
  HRESULT getMapSize(LONG* width, LONG* height) {
    return width && height ? pass([&] { return impl_->getMapSize(width, height); }) : E_POINTER;
  }

  // ---- state ----
  HRESULT setState(LONG g, LONG i, LONG request) {
    if (closed_) return RPC_E_DISCONNECTED;
    LONG code = 0;
    HRESULT hr = serialised([&] { return impl_->setState(g, i, request, &code); });
    if (hr != S_OK) return hr;
    control::RaiseStateEvent(*this, g, i, code);
    return S_OK;
  }
  HRESULT failOpenPort(BSTR port) {
    return pass([&] { return impl_->failOpenPort(CString(std::u16string(text(port)))); });
  }

  // ---- configuration ----
  HRESULT loadConfiguration(BSTR configStr) {
    if (closed_) return RPC_E_DISCONNECTED;
    HRESULT hr = serialised([&] { return impl_->loadConfiguration(text(configStr)); });
    raiser_.raise(kOnLoadConfiguration);
    return hr;
  }
  HRESULT saveConfiguration(BSTR* configStr) {
    if (!configStr) return E_POINTER;
    *configStr = nullptr;
    CComBSTR t;
    return forward(kOnSaveConfiguration, [&] {
      HRESULT hr = impl_->saveConfiguration(t);
      if (hr == S_OK) *configStr = t.Detach();
      return hr;
    });
  }
  HRESULT closeConfiguration() { return forward(kOnCloseConfiguration, [&] { return impl_->closeConfiguration(); }); }
  HRESULT getConfigInfo(BSTR* name, BSTR* descr, BSTR* date) {
    if (!name || !descr || !date) return E_POINTER;
    CComBSTR n, d, c;
    return passUnlocked([&] {
      HRESULT hr = impl_->getConfigInfo(n, d, c);
      *name = n.Detach(), *descr = d.Detach(), *date = c.Detach();
      return hr;
    });
  }
  HRESULT setID(LONG id) { return pass([&] { return impl_->setID(id); }); }
  HRESULT getID(LONG* id) { return id ? passUnlocked([&] { return impl_->getID(id); }) : E_POINTER; }
  HRESULT setTitle(BSTR title) { return pass([&] { return impl_->setTitle(CComBSTR(text(title))); }); }
  HRESULT getTitle(BSTR* title) {
    if (!title) return E_POINTER;
    CComBSTR t;
    return pass([&] {
      HRESULT hr = impl_->getTitle(t);
      *title = t.Detach();
      return hr;
    });
  }
  HRESULT queryComPorts(VARIANT* ports) {
    if (!ports) return E_POINTER;
    return pass([&] {
      std::vector<CComBSTR> names;
      HRESULT hr = impl_->queryComPorts(names);
      return hr == S_OK ? StringArrayVariant(names, ports) : hr;
    });
  }

  // ---- settings ----
  HRESULT setPortSettings(LONG a, LONG b, LONG c) { return pass([&] { return impl_->setPortSettings(a, b, c); }); }
  HRESULT getPortSettings(LONG* a, LONG* b, LONG* c) {
    return a && b && c ? pass([&] { return impl_->getPortSettings(a, b, c); }) : E_POINTER;
  }
  HRESULT setMonitoringSettings(LONG a, LONG p, LONG d, LONG n, LONG b) {
    return pass([&] { return impl_->setMonitoringSettings(a, p, d, n, b); });
  }
  HRESULT getMonitoringSettings(LONG* a, LONG* p, LONG* d, LONG* n, LONG* b) {
    return a && p && d && n && b ? pass([&] { return impl_->getMonitoringSettings(a, p, d, n, b); }) : E_POINTER;
  }
  HRESULT setServerMode(LONG mode) {
    return forward(kOnSetServerMode, [&] { return impl_->setServerMode(mode); }, mode);
  }
  HRESULT getServerMode(LONG* mode) { return mode ? pass([&] { return impl_->getServerMode(mode); }) : E_POINTER; }
  HRESULT setAntiBurnEnable(LONG f) { return pass([&] { return impl_->setAntiBurnEnable(f); }); }
  HRESULT getAntiBurnEnable(LONG* f) { return f ? pass([&] { return impl_->getAntiBurnEnable(f); }) : E_POINTER; }
  HRESULT setAntiBurnWizComplete() { return pass([&] { return impl_->setAntiBurnWizComplete(); }); }
  HRESULT isAntiBurnWizNeeded(LONG* n) { return n ? pass([&] { return impl_->isAntiBurnWizNeeded(n); }) : E_POINTER; }
  HRESULT getAntiBurnInterval(LONG* n) { return n ? pass([&] { return impl_->getAntiBurnInterval(n); }) : E_POINTER; }
  HRESULT setAntiBurnInterval(LONG n) { return pass([&] { return impl_->setAntiBurnInterval(n); }); }
  HRESULT setGpiEventMap(BSTR configStr) {
    return pass([&] { return impl_->setGpiEventMap(CComBSTR(text(configStr))); });
  }
  HRESULT getGpiEventMap(BSTR* configStr, BSTR* defaultEventMap) {
    if (!configStr || !defaultEventMap) return E_POINTER;
    CComBSTR c, d;
    return pass([&] {
      HRESULT hr = impl_->getGpiEventMap(c, d);
      if (hr == S_OK) *configStr = c.Detach(), *defaultEventMap = d.Detach();
      return hr;
    });
  }
  HRESULT setVideoWallPower(BYTE state) { return pass([&] { return impl_->setVideoWallPower(state); }); }

  // ---- generations 2 and 3 ----
  HRESULT setSerialNumber(LONG g, LONG i, VARIANT sn) {
    return forward(kOnSetSerialNumber, [&] { return impl_->setSerialNumber(g, i, ByteArrayOf(sn)); }, g, i);
  }
  HRESULT getSerialNumber(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getSerialNumber(g, i, v); });
  }
  HRESULT setAutoPower(LONG g, LONG i, BYTE s) {
    return forward(kOnSetAutoPower, [&] { return impl_->setAutoPower(g, i, s); }, g, i, s);
  }
  HRESULT setAlwaysPower(LONG g, LONG i, BYTE s) {
    return forward(kOnSetAlwaysPower, [&] { return impl_->setAlwaysPower(g, i, s); }, g, i, s);
  }
  HRESULT getPanelStatus(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getPanelStatus(g, i, v); });
  }
  HRESULT setGlobalOffset(LONG g, LONG i, BYTE s) {
    return forward(kOnSetGlobalOffset, [&] { return impl_->setGlobalOffset(g, i, s); }, g, i, s);
  }
  HRESULT setVideoWindowSize(LONG g, LONG i, BYTE s) {
    return forward(kOnSetVideoWindowSize, [&] { return impl_->setVideoWindowSize(g, i, s); }, g, i, s);
  }
  HRESULT getVideoWindowSize(LONG g, LONG i, BYTE* s) {
    return s ? pass([&] { return impl_->getVideoWindowSize(g, i, s); }) : E_POINTER;
  }
  HRESULT setPositionMove(LONG g, LONG i, LONG c) {
    return forward(kOnSetPositionMove, [&] { return impl_->setPositionMove(g, i, c); }, g, i, c);
  }
  HRESULT TestPatternCustom(LONG g, LONG i, LONG p) {
    return forward(kOnSetCustomPattern, [&] { return impl_->TestPatternCustom(g, i, p); }, g, i, p);
  }
  HRESULT getFullPanelInfo(LONG g, LONG i, VARIANT* out) {
    return bytes(out, [&](std::vector<BYTE>& v) { return impl_->getFullPanelInfo(g, i, v); });
  }

  // ---- generation 3 ----
  HRESULT setTx(LONG g, LONG i, BYTE s) { return forward(kOnSetTx, [&] { return impl_->setTx(g, i, s); }, g, i, s); }
  HRESULT setAPL(LONG g, LONG i, BYTE s) { return forward(kOnSetAPL, [&] { return impl_->setAPL(g, i, s); }, g, i, s); }
  HRESULT setStudioMode(LONG g, LONG i, BYTE s) {
    return forward(kOnSetStudioMode, [&] { return impl_->setStudioMode(g, i, s); }, g, i, s);
  }
  HRESULT osdInfo(LONG g, LONG i) { return pass([&] { return impl_->osdInfo(g, i); }); }

  // ---- what the implementation raises from its own threads ----
  void onSetPower(LONG g, LONG i, BYTE s) override { raiser_.raise(kOnSetPower, g, i, s); }
  void onPanelBusy(LONG g, LONG i) override { raiser_.raise(kOnPanelBusy, g, i); }
  void onInit(LONG g, LONG i) override { raiser_.raise(kOnInit, g, i); }
  void onPanelUncknown(LONG g, LONG i) override { raiser_.raise(kOnPanelUncknown, g, i); }
  void onOpenPortFail(const CComBSTR& port) override { raiser_.raise(kOnOpenPortFail, BSTR(port)); }
  void onSetTrackingManual(LONG g, LONG i, LONG c, signed char d) override {
    raiser_.raise(kOnSetTrackingManual, g, i, c, d);
  }

 private:
  static std::u16string_view text(BSTR s) { return std::u16string_view(s ? s : u"", SysStringLen(s)); }

  // Runs one call of a client with the configuration's lock held.
  template <class F>
  HRESULT serialised(F&& call) {
    std::lock_guard<std::mutex> lock(calls_);
    return HRESULT(call());
  }
  template <class F>
  HRESULT pass(F&& call) {
    return closed_ ? RPC_E_DISCONNECTED : serialised(call);
  }
  template <class F>
  HRESULT passUnlocked(F&& call) {
    return closed_ ? RPC_E_DISCONNECTED : HRESULT(call());
  }
  template <class F, class... A>
  HRESULT forward(DISPID event, F&& call, A... args) {
    if (closed_) return RPC_E_DISCONNECTED;
    HRESULT hr = serialised(call);
    if (hr != S_OK) return hr;
    raiser_.raise(event, args...);
    return S_OK;
  }
  template <class F>
  HRESULT bytes(VARIANT* out, F&& read) {
    if (!out) return E_POINTER;
    return pass([&] {
      std::vector<BYTE> v;
      HRESULT hr = read(v);
      return hr == S_OK ? ByteArrayVariant(v, out) : hr;
    });
  }

  EventRaiser raiser_;
  std::mutex calls_;  // one client call of this configuration at a time
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> closed_{false};
};

using CVXPdpControl = CVXPdpControlT<IVXPdpControl, _IVXPdpControlEvents, control::CVQControlImplementation1>;
using CVXPdpControl2 = CVXPdpControlT<IVXPdpControl2, _IVXPdpControl2Events, control::CVQControlImplementation2>;
using CVXPdpControl3 = CVXPdpControlT<IVXPdpControl3, _IVXPdpControl3Events, control::CVQControlImplementation3>;

}  // namespace wallsvc
