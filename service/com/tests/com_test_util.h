/*
 * Turns COM traffic into plain strings that a test compares with literals. For outgoing events,
 * Advise connects a RecordingSink to an object's connection point, and the sink stores the text
 * DescribeCall makes of each one. For incoming calls, FakeImpl stands behind CVXPdpControlT, and
 * its macro-made methods all end in record, which logs the call and hands back the HRESULT in
 * `result`. A test sets `result`, `stateCode` or `gpiMap` before the call and reads `calls` and
 * `events()` after it. The sink guards its list with a mutex; FakeImpl has no lock, so a test must
 * not use it from two threads at once.
 */
#pragma once
// Test helpers of the service's COM classes: a sink that records every event
// it receives as text, and a stand-in control implementation that records
// every call and answers with a result the test chooses.
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "control/control_events.h"
#include "platform/text.h"
#include "svccom/event_sink.h"
#include "svccom/pdp_control.h"

namespace wallsvc::test {

// "<dispid> i4:<n> ui1:<n> bstr:<text>" for one event.
inline std::string DescribeCall(DISPID id, const DISPPARAMS* dp) {
  std::string s = std::to_string(id);
  // COM stores arguments last to first, so walking down from cArgs gives them in declaration
  // order: rgvarg {22, 11} with id 1 becomes "1 i4:11 i4:22". A null dp yields the id alone.
  for (UINT k = dp ? dp->cArgs : 0; k-- > 0;) {
    const VARIANT& v = dp->rgvarg[k];
    // A type not handled here leaves its vt number in the text, so an event with an unexpected
    // argument type fails the comparison instead of losing the argument.
    if (v.vt == VT_I4) s += " i4:" + std::to_string(v.lVal);
    else if (v.vt == VT_UI1) s += " ui1:" + std::to_string(v.bVal);
    else if (v.vt == VT_BSTR) s += " bstr:" + platform::utf16_to_utf8(v.bstrVal ? v.bstrVal : u"");
    else s += " vt" + std::to_string(v.vt);
  }
  return s;
}

// Records each event, then returns `result`.
class RecordingSink final : public EventSinkBase {
 public:
  explicit RecordingSink(HRESULT result = S_OK) : result_(result) {}
  std::vector<std::string> events() const {
    // Returns a copy made under the lock, so events that arrive later do not change what the
    // caller is comparing.
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  HRESULT onEvent(DISPID id, const DISPPARAMS* dp) override {
    std::lock_guard lock(mutex_);
    // Recorded before the result goes back, so a sink built with E_FAIL still shows which events
    // reached it.
    events_.push_back(DescribeCall(id, dp));
    return result_;
  }
  HRESULT result_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// Advises `sink` on the object's connection point; returns the cookie.
inline DWORD Advise(IUnknown* object, REFIID events, IUnknown* sink) {
  // The cookie stays 0 when the object has no connection points or none for `events`; callers that
  // depend on the sink check for a nonzero cookie.
  auto container = com_query<IConnectionPointContainer>(object);
  CComPtr<IConnectionPoint> cp;
  DWORD cookie = 0;
  if (container && SUCCEEDED(container->FindConnectionPoint(events, &cp))) cp->Advise(sink, &cookie);
  return cookie;
}

// The control implementation's stand-in: "name arg arg ..." per call.
class FakeImpl {
 public:
  explicit FakeImpl(control::ControlEvents* events) : events(events) {}

  // Not owned. Tests also raise events through it, as the implementation's own threads would.
  control::ControlEvents* events;
  HRESULT result = S_OK;
  LONG stateCode = 0;  // what setState reports
  CComBSTR gpiMap;     // what getGpiEventMap hands out
  std::vector<std::string> calls;

  // The comma fold appends the arguments from left to right, so record("setPower", 11, 22, 1) logs
  // "setPower 11 22 1".
  template <class... A>
  HRESULT record(const char* name, const A&... a) {
    std::string s = name;
    ((s += arg(a)), ...);
    calls.push_back(s);
    return result;
  }

// The generated methods accept any number and type of arguments. Output pointers are accepted but
// never written, so after such a call the caller's variables keep their old values.
#define WALLSVC_FAKE(name) \
  template <class... A>    \
  HRESULT name(A&&... a) { \
    return record(#name, a...); \
  }
  WALLSVC_FAKE(setPower) WALLSVC_FAKE(Reset) WALLSVC_FAKE(TrackingAuto) WALLSVC_FAKE(TestPattern)
  WALLSVC_FAKE(setMode) WALLSVC_FAKE(setFactoryMode) WALLSVC_FAKE(setMultiScale)
  WALLSVC_FAKE(setPictureControlGraphicsUserMode) WALLSVC_FAKE(setPictureControlGraphicsWhiteBalance)
  WALLSVC_FAKE(setPictureControlGraphicsRGBYUV) WALLSVC_FAKE(setPictureControlVideoUserMode)
  WALLSVC_FAKE(setPictureControlVideoWhiteBalance) WALLSVC_FAKE(setPictureControlVideoComponentCompositeData)
  WALLSVC_FAKE(setTrackingManual) WALLSVC_FAKE(getTotalData) WALLSVC_FAKE(getFirmWareVersion)
  WALLSVC_FAKE(getPanelInfo) WALLSVC_FAKE(getState) WALLSVC_FAKE(loadConfiguration) WALLSVC_FAKE(saveConfiguration)
  WALLSVC_FAKE(getMapSize) WALLSVC_FAKE(getPanel) WALLSVC_FAKE(queryComPorts) WALLSVC_FAKE(failOpenPort)
  WALLSVC_FAKE(setPortSettings) WALLSVC_FAKE(getPortSettings) WALLSVC_FAKE(setMonitoringSettings)
  WALLSVC_FAKE(getMonitoringSettings) WALLSVC_FAKE(isPanelEnable) WALLSVC_FAKE(setServerMode)
  WALLSVC_FAKE(getServerMode) WALLSVC_FAKE(resendSettings) WALLSVC_FAKE(closeConfiguration)
  WALLSVC_FAKE(getConfigInfo) WALLSVC_FAKE(setID) WALLSVC_FAKE(getID) WALLSVC_FAKE(setAntiBurnEnable)
  WALLSVC_FAKE(getAntiBurnEnable) WALLSVC_FAKE(setTitle) WALLSVC_FAKE(getTitle) WALLSVC_FAKE(setSerialNumber)
  WALLSVC_FAKE(getSerialNumber) WALLSVC_FAKE(setAutoPower) WALLSVC_FAKE(setAlwaysPower) WALLSVC_FAKE(getPanelStatus)
  WALLSVC_FAKE(setGlobalOffset) WALLSVC_FAKE(setVideoWindowSize) WALLSVC_FAKE(getVideoWindowSize)
  WALLSVC_FAKE(setPositionMove) WALLSVC_FAKE(TestPatternCustom) WALLSVC_FAKE(getFullPanelInfo)
  WALLSVC_FAKE(setAntiBurnWizComplete) WALLSVC_FAKE(isAntiBurnWizNeeded) WALLSVC_FAKE(setTx) WALLSVC_FAKE(setAPL)
  WALLSVC_FAKE(setStudioMode) WALLSVC_FAKE(osdInfo) WALLSVC_FAKE(getAntiBurnInterval)
  WALLSVC_FAKE(setAntiBurnInterval) WALLSVC_FAKE(setGpiEventMap) WALLSVC_FAKE(setVideoWallPower)
#undef WALLSVC_FAKE

  HRESULT getTrackingManual(LONG g, LONG i, std::vector<BYTE>& tm) {
    // Filled whatever `result` says; 0xFE is above 127, so a sign error on the way to the client
    // would show.
    tm = {1, 2, 0xFE, 4};
    return record("getTrackingManual", g, i);
  }
  HRESULT setState(LONG g, LONG i, LONG request, LONG* code) {
    // The code is written even when `result` is a failure, which lets a test prove that the caller
    // looks at the result before the code.
    HRESULT hr = record("setState", g, i, request);
    *code = stateCode;
    return hr;
  }
  HRESULT getGpiEventMap(CComBSTR& map, CComBSTR& defaultMap) {
    // Bypasses record: the call leaves no entry in `calls` and succeeds whatever `result` holds.
    map = gpiMap;
    defaultMap = CComBSTR(u"");
    return S_OK;
  }

 private:
  template <class T>
  static std::string arg(const T& v) {
    // The cast to long long makes byte-sized types print as numbers, so a signed char of -3
    // becomes " -3". Strings, variants and pointers add nothing, which is why a call with only an
    // output argument is logged as its bare name.
    if constexpr (std::is_integral_v<T>) return " " + std::to_string(static_cast<long long>(v));
    else return "";
  }
};

using FakeControl3 = CVXPdpControlT<IVXPdpControl3, _IVXPdpControl3Events, FakeImpl>;
using FakeControl2 = CVXPdpControlT<IVXPdpControl2, _IVXPdpControl2Events, FakeImpl>;

}  // namespace wallsvc::test
