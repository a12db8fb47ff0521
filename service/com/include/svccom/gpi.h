#pragma once
// The GPI notification classes CPdpGpi2 and CPdpGpi3.  The outside pin
// watcher calls gpiEvent(pin, state) when a pin changes; the objects carry
// out the matching rules of the GPI event map of every open configuration of
// their generation (only action 0, the wall power: action parameter 0 on,
// any other off).  getPinDescription lists, per configuration and rule for
// the pin, "action( parameter )" lines: rules with event parameter 0 in the
// off text, the others in the on text.
//
// The objects hold nothing between calls: each call creates the
// configuration manager of its generation and reads every configuration's
// map afresh.  Failures: the manager's HRESULT when it cannot be created or
// counted; -1 when a configuration cannot be reached (those before it have
// been acted on).
#include <functional>
#include <vector>

#include "svccom/wallsvc_tlb.h"
#include "vcore/eventmap.h"

namespace wallsvc {

// One line of a pin description: "%s( %s )\r\n" of the action's and the
// action parameter's names.
CComBSTR PinDescriptionLine(CEventMap& map, const _onEventAction& rule);

// The wall power calls gpiEvent makes for one configuration's map, in rule
// order: 1 (on) or 0 (off) for every rule of the pin and state with action 0.
std::vector<BYTE> GpiPowerStates(const CEventMap& map, LONG pin, LONG state);

// The on and off texts of a pin for one configuration's map, appended to.
void AppendPinDescription(CEventMap& map, LONG pin, CComBSTR& on, CComBSTR& off);

template <class IMan, class IControl>
HRESULT ForEachConfigMap(REFCLSID managerClsid, const std::function<void(IControl&, CEventMap&)>& fn) {
  CComPtr<IMan> manager;
  HRESULT hr = CoCreateInstance(managerClsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IMan::iid,
                                reinterpret_cast<void**>(&manager.p));
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (FAILED(hr = manager->getConfigCount(&count))) return hr;
  for (LONG i = 0; i < count; ++i) {
    CComBSTR name, descr, date;
    LONG id = 0;
    manager->getConfigDescription(i, &name, &descr, &date, &id);
    CComPtr<IControl> control;
    if (FAILED(manager->connectToConfig(id, &control)) || !control) return -1;
    CComBSTR mapText, defaultMap;
    control->getGpiEventMap(&mapText, &defaultMap);
    CEventMap map;
    map.loadFromString(mapText);
    fn(*control, map);
  }
  return S_OK;
}

template <class Itf, class IMan, class IControl, int Generation>
class CPdpGpiT final : public vw::com::ComObject<CPdpGpiT<Itf, IMan, IControl, Generation>,
                                                 vw::com::DispatchImpl<Itf>, vw::com::DispatchImpl<IGpiNotify>> {
 public:
  CPdpGpiT() : CPdpGpiT(Generation == 2 ? CLSID_VQConfMan2 : CLSID_VQConfMan3) {}
  // A manager class of the test's choice.
  explicit CPdpGpiT(REFCLSID managerClsid) : managerClsid_(managerClsid) {}

  // Both interfaces carry the two methods; one implementation serves both.
  HRESULT gpiEvent(LONG pin, LONG state) override {
    return ForEachConfigMap<IMan, IControl>(managerClsid_, [&](IControl& control, CEventMap& map) {
      for (BYTE on : GpiPowerStates(map, pin, state)) control.setVideoWallPower(on);
    });
  }
  HRESULT getPinDescription(LONG pin, BSTR* pinDescrOn, BSTR* pinDescrOff) override {
    if (!pinDescrOn || !pinDescrOff) return E_POINTER;
    CComBSTR on(u""), off(u"");
    HRESULT hr = ForEachConfigMap<IMan, IControl>(
        managerClsid_, [&](IControl&, CEventMap& map) { AppendPinDescription(map, pin, on, off); });
    if (hr != S_OK) return hr;
    *pinDescrOn = on.Detach();
    *pinDescrOff = off.Detach();
    return S_OK;
  }

 private:
  const CLSID managerClsid_;
};

using CPdpGpi2 = CPdpGpiT<IPdpGpi2, IVQConfMan2, IVXPdpControl2, 2>;
using CPdpGpi3 = CPdpGpiT<IPdpGpi3, IVQConfMan3, IVXPdpControl3, 3>;

}  // namespace wallsvc
