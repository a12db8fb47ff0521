// The colour analyser's COM objects.
#include "colouranalyser/analyser_server.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/com/connpt.h"
#include "platform/text.h"

namespace colouranalyser {
namespace {

using vw::com::InterfaceDesc;
using vw::com::MethodDesc;
using vw::com::OwnedInterfaceDesc;
using vw::com::ParamDesc;
using vw::com::PARAMFLAG_FIN;
using vw::com::PARAMFLAG_FOUT;

// Builders for parameter descriptions. The out kinds add VT_BYREF, so the client passes a place to
// write to; PutObject and PutFloat accept that same type, or a reference to a VARIANT.
constexpr ParamDesc InLong(const char16_t* n) { return {n, VT_I4, PARAMFLAG_FIN}; }
constexpr ParamDesc InFloat(const char16_t* n) { return {n, VT_R4, PARAMFLAG_FIN}; }
constexpr ParamDesc InText(const char16_t* n) { return {n, VT_BSTR, PARAMFLAG_FIN}; }
constexpr ParamDesc InVariant(const char16_t* n) { return {n, VT_VARIANT, PARAMFLAG_FIN}; }
constexpr ParamDesc OutObject(const char16_t* n) { return {n, VT_BYREF | VT_DISPATCH, PARAMFLAG_FOUT}; }
constexpr ParamDesc OutFloat(const char16_t* n) { return {n, VT_BYREF | VT_R4, PARAMFLAG_FOUT}; }

// One named method of an interface description; `slot` is both its place in the interface and its
// dispatch id.
struct SlotSpec {
  UINT slot;
  const char16_t* name;
  std::vector<ParamDesc> params;
};

// A dual interface whose methods fill the slots 7 to `lastSlot`; a method's
// dispatch id is its slot.  Slots not listed are reserved methods without
// parameters.
std::shared_ptr<OwnedInterfaceDesc> Describe(REFIID iid, const char16_t* name, UINT lastSlot,
                                             std::initializer_list<SlotSpec> specs, bool dispinterface = false) {
  // Strings go through keep() because the descriptions hold bare pointers, and the texts behind
  // them must live as long as the description does.
  auto d = std::make_shared<OwnedInterfaceDesc>();
  d->desc.iid = iid;
  d->desc.name = d->keep(name);
  d->desc.help = d->keep(std::u16string(name) + u" Interface");
  d->desc.dispinterface = dispinterface;
  // A dual interface starts at 7 because IUnknown takes slots 0 to 2 and IDispatch 3 to 6; a pure
  // event interface numbers from 1. ICaProbes with last slot 12 thus gets six methods: Reserved7
  // to Reserved11, then Measuring. A spec beyond `lastSlot` is never looked at.
  for (UINT slot = dispinterface ? 1 : 7; slot <= lastSlot; ++slot) {
    // The null name marks the slot as unlisted until a spec fills it in.
    MethodDesc m{DISPID(slot), nullptr, d->keep(u""), {}, VT_EMPTY};
    for (const SlotSpec& s : specs)
      if (s.slot == slot) {
        m.name = d->keep(s.name);
        // Taken by value, so pointing the name at the kept copy leaves the spec itself unchanged.
        for (ParamDesc p : s.params) {
          p.name = d->keep(p.name);
          m.params.push_back(p);
        }
      }
    if (!m.name) m.name = d->keep(platform::wformat(u"Reserved%u", slot));
    d->desc.methods.push_back(std::move(m));
  }
  return d;
}

// Each description is built on the first call and then lives in a function static, so references
// and pointers to it stay valid while the objects and the type library use them. The slot numbers
// given here must agree with the case labels in the matching Call.
const InterfaceDesc& ApplicationDesc() {
  static const auto d = Describe(IID_Application, u"ICaApplication", 8,
                                 {{7, u"Probes", {OutObject(u"probes")}}, {8, u"Open", {InLong(u"count"), InText(u"probe")}}});
  return d->desc;
}
const InterfaceDesc& ProbesDesc() {
  static const auto d = Describe(IID_Probes, u"ICaProbes", 12, {{12, u"Measuring", {OutObject(u"measuring")}}});
  return d->desc;
}
// Slots 7 to 43 make 37 methods, of which ten are named. The parameter lists also set the argument
// count that Invoke demands before Measure::Call runs.
const InterfaceDesc& MeasureDesc() {
  static const auto d = Describe(IID_Measure, u"ICaMeasure", 43,
                                 {{8, u"Lookup", {OutObject(u"lookup")}},
                                  {9, u"Setting", {OutObject(u"setting")}},
                                  {14, u"Reset", {}},
                                  {16, u"SetSyncMode", {InLong(u"mode")}},
                                  {18, u"SetSpeed", {InLong(u"speed")}},
                                  {20, u"SetRemote", {InLong(u"on")}},
                                  {29, u"CalZero", {}},
                                  {30, u"Measure", {InLong(u"probe")}},
                                  {33, u"SetAperture", {InFloat(u"width"), InFloat(u"height")}},
                                  {43, u"SetRemoteOff", {InLong(u"probe")}}});
  return d->desc;
}
const InterfaceDesc& LookupDesc() {
  static const auto d = Describe(IID_Lookup, u"ICaLookup", 14,
                                 {{7, u"Item", {InVariant(u"key"), OutObject(u"result")}},
                                  {10, u"Add", {InText(u"key")}},
                                  {14, u"RemoveAll", {}}});
  return d->desc;
}
// y sits in slot 21 and x in slot 22, the reverse of the usual order; Result::Call follows the
// same numbers.
const InterfaceDesc& ResultDesc() {
  static const auto d = Describe(IID_Result, u"ICaResult", 22,
                                 {{15, u"Lv", {OutFloat(u"value")}}, {21, u"y", {OutFloat(u"value")}},
                                  {22, u"x", {OutFloat(u"value")}}});
  return d->desc;
}
const InterfaceDesc& SettingDesc() {
  static const auto d = Describe(IID_Setting, u"ICaSetting", 8, {{8, u"SetDisplayMode", {InLong(u"mode")}}});
  return d->desc;
}
// As a dispinterface it numbers from 1, so its single method gets the id DISPID_ExeCalZero that
// the calibration broadcasts.
const InterfaceDesc& EventsDesc() {
  static const auto d = Describe(IID_Events, u"_ICaEvents", 1, {{1, u"ExeCalZero", {}}}, true);
  return d->desc;
}

// The arguments of one call, in call order.
struct Args {
  DISPPARAMS* dp;
  // IDispatch passes arguments last first: with two of them, at(0) is rgvarg[1] and at(1) is
  // rgvarg[0]. There is no range check here; Invoke has already matched the count to the
  // description.
  VARIANT& at(UINT i) const { return dp->rgvarg[dp->cArgs - 1 - i]; }
  template <class T>
  HRESULT In(UINT i, VARTYPE vt, T VARIANT::*member, T& out) const {
    // Converts into a temporary, so the client's argument stays as it was sent and `out` is
    // written only on success.
    CComVariant v;
    HRESULT hr = VariantChangeType(&v, &at(i), 0, vt);
    if (SUCCEEDED(hr)) out = v.*member;
    return hr;
  }
  HRESULT Long(UINT i, LONG& v) const { return In(i, VT_I4, &VARIANT::lVal, v); }
  HRESULT Float(UINT i, FLOAT& v) const { return In(i, VT_R4, &VARIANT::fltVal, v); }
  HRESULT Text(UINT i, std::u16string& s) const {
    CComVariant v;
    HRESULT hr = VariantChangeType(&v, &at(i), 0, VT_BSTR);
    // The length comes from the BSTR itself, so embedded nulls survive; a null BSTR counts as
    // empty text.
    if (SUCCEEDED(hr)) s = v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
    return hr;
  }
  // Hands an object (one reference) to an [out] argument.
  HRESULT PutObject(UINT i, IDispatch* obj) const {
    VARIANT& a = at(i);
    if (a.vt == (VT_BYREF | VT_DISPATCH) && a.ppdispVal) {
      // An object already in the client's variable is released before it is overwritten, so the
      // variable must hold null or a live reference on entry.
      if (*a.ppdispVal) (*a.ppdispVal)->Release();
      *a.ppdispVal = obj;
    } else if (a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal) {
      // Clearing first frees whatever the VARIANT held, such as a string or an object, before its
      // type is changed.
      VariantClear(a.pvarVal);
      a.pvarVal->vt = VT_DISPATCH;
      a.pvarVal->pdispVal = obj;
    } else {
      if (obj) obj->Release();
      return DISP_E_TYPEMISMATCH;
    }
    // The callers pass a pointer their own CComPtr still owns and drops on return; this reference
    // is the one the client keeps.
    if (obj) obj->AddRef();
    return S_OK;
  }
  HRESULT PutFloat(UINT i, FLOAT value) const {
    VARIANT& a = at(i);
    if (a.vt == (VT_BYREF | VT_R4) && a.pfltVal) {
      *a.pfltVal = value;
    } else if (a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal) {
      VariantClear(a.pvarVal);
      a.pvarVal->vt = VT_R4;
      a.pvarVal->fltVal = value;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
};

// IDispatch over a slot description; Call gets the slot and the arguments.
class SlotDispatch : public IDispatch {
 public:
  static constexpr IID iid = IID_IDispatch;
  HRESULT GetTypeInfoCount(UINT* n) override { return n ? (*n = 1, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // There is one type description per object, so index 0 is the only valid one.
    return index != 0 ? DISP_E_BADINDEX : vw::com::type_info_of(Desc(), info);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Desc().ids_of_names(names, count, ids);
  }
  // The gate in front of every Call: unknown ids, named arguments and wrong counts are refused
  // here, so a Call can index its arguments freely. A reserved slot has no parameters, so calling
  // it without arguments gets through and ends in E_NOTIMPL.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override {
    const MethodDesc* m = Desc().find(id);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A null parameter block is treated as a call without arguments.
    if (!dp) dp = &none;
    // Args finds arguments purely by position, which named ones would upset.
    if (dp->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (dp->cArgs != m->params.size()) return DISP_E_BADPARAMCOUNT;
    return Call(UINT(id), Args{dp});
  }
  virtual const InterfaceDesc& Desc() const = 0;
  virtual HRESULT Call(UINT slot, const Args& a) = 0;

 protected:
  // The dual interfaces have no C++ class of their own, so a query for the object's described
  // interface is answered with its IDispatch pointer; other ids give null.
  void* OwnIid(REFIID riid) { return riid == Desc().iid ? static_cast<IDispatch*>(this) : nullptr; }
};

// What the objects of one analyser share.
struct MeterState {
  // Guards the changing fields below, as objects of one analyser may be called from several
  // threads. It is not recursive, so it must be free while the reader, event sinks or client
  // objects are called.
  std::mutex mutex;
  PanelReader reader;
  MeterOptions options;
  std::mt19937 rng;
  bool open = false;
  bool calibrated = false;
  bool remote = false;
  std::vector<std::u16string> keys;
  LightReading last;
  // The application's event connection point (it may outlive the object).
  CComPtr<vw::com::ConnectionPoint> events;
};
using State = std::shared_ptr<MeterState>;

// Holds no reading of its own: it returns whatever Trigger stored last, zeros before the first
// success. Each value is fetched under its own lock, so Lv, x and y belong together only if no
// measurement runs between the calls.
class Result final : public vw::com::ComObject<Result, SlotDispatch> {
 public:
  explicit Result(State s) : s_(std::move(s)) {}
  const InterfaceDesc& Desc() const override { return ResultDesc(); }
  void* QueryExtra(REFIID riid) { return OwnIid(riid); }
  HRESULT Call(UINT slot, const Args& a) override {
    std::lock_guard lock(s_->mutex);
    switch (slot) {
      case 15: return a.PutFloat(0, s_->last.Lv);
      case 21: return a.PutFloat(0, s_->last.y);
      case 22: return a.PutFloat(0, s_->last.x);
      default: return E_NOTIMPL;
    }
  }

 private:
  State s_;
};

// Keys only decide whether Item succeeds; every known key leads to the same last reading. Adding a
// key twice is harmless, and results handed out earlier keep working after RemoveAll because they
// read the shared state directly.
class Lookup final : public vw::com::ComObject<Lookup, SlotDispatch> {
 public:
  explicit Lookup(State s) : s_(std::move(s)) {}
  const InterfaceDesc& Desc() const override { return LookupDesc(); }
  void* QueryExtra(REFIID riid) { return OwnIid(riid); }
  HRESULT Call(UINT slot, const Args& a) override {
    switch (slot) {
      case 7: {
        std::u16string key;
        if (HRESULT hr = a.Text(0, key); FAILED(hr)) return hr;
        {
          std::lock_guard lock(s_->mutex);
          if (std::find(s_->keys.begin(), s_->keys.end(), key) == s_->keys.end()) return E_INVALIDARG;
        }
        // Made after the lock is gone, since PutObject may release an object of the client's and
        // so run code outside this class.
        CComPtr<Result> r = vw::com::make_object<Result>(s_);
        return a.PutObject(1, static_cast<IDispatch*>(r.p));
      }
      case 10: {
        std::u16string key;
        if (HRESULT hr = a.Text(0, key); FAILED(hr)) return hr;
        std::lock_guard lock(s_->mutex);
        s_->keys.push_back(key);
        return S_OK;
      }
      case 14: {
        std::lock_guard lock(s_->mutex);
        s_->keys.clear();
        return S_OK;
      }
      default: return E_NOTIMPL;
    }
  }

 private:
  State s_;
};

class Setting final : public vw::com::ComObject<Setting, SlotDispatch> {
 public:
  const InterfaceDesc& Desc() const override { return SettingDesc(); }
  void* QueryExtra(REFIID riid) { return OwnIid(riid); }
  HRESULT Call(UINT slot, const Args& a) override {
    LONG mode = 0;
    // The mode only has to convert to a number; it is not stored.
    return slot == 8 ? a.Long(0, mode) : E_NOTIMPL;
  }
};

class Measure final : public vw::com::ComObject<Measure, SlotDispatch> {
 public:
  explicit Measure(State s) : s_(std::move(s)) {}
  const InterfaceDesc& Desc() const override { return MeasureDesc(); }
  void* QueryExtra(REFIID riid) { return OwnIid(riid); }
  HRESULT Call(UINT slot, const Args& a) override;

 private:
  HRESULT Trigger();
  State s_;
};

// Each request makes a new Measure on the same shared state, so calibration done through one holds
// for the others.
class Probes final : public vw::com::ComObject<Probes, SlotDispatch> {
 public:
  explicit Probes(State s) : s_(std::move(s)) {}
  const InterfaceDesc& Desc() const override { return ProbesDesc(); }
  void* QueryExtra(REFIID riid) { return OwnIid(riid); }
  HRESULT Call(UINT slot, const Args& a) override {
    if (slot != 12) return E_NOTIMPL;
    CComPtr<Measure> m = vw::com::make_object<Measure>(s_);
    return a.PutObject(0, static_cast<IDispatch*>(m.p));
  }

 private:
  State s_;
};

class Application final
    : public vw::com::ComObject<Application, SlotDispatch, vw::com::ConnectionPointContainer> {
 public:
  explicit Application(State s) : s_(std::move(s)) {
    std::lock_guard lock(s_->mutex);
    // Shared through the state so that a Measure, which does not know the application object, can
    // still fire the event.
    s_->events = &add_connection_point(EventsDesc());
  }
  const InterfaceDesc& Desc() const override { return ApplicationDesc(); }
  void* QueryExtra(REFIID riid) { return OwnIid(riid); }
  HRESULT Call(UINT slot, const Args& a) override {
    switch (slot) {
      case 7: {
        {
          std::lock_guard lock(s_->mutex);
          if (!s_->open) return E_FAIL;  // not started
        }
        CComPtr<Probes> p = vw::com::make_object<Probes>(s_);
        return a.PutObject(0, static_cast<IDispatch*>(p.p));
      }
      case 8: {
        LONG count = 0;
        std::u16string probe;
        if (HRESULT hr = a.Long(0, count); FAILED(hr)) return hr;
        if (HRESULT hr = a.Text(1, probe); FAILED(hr)) return hr;
        // Both arguments are checked before the state changes, so a refused Open leaves the
        // analyser as it was. The probe text only has to convert.
        if (count < 1) return E_INVALIDARG;
        std::lock_guard lock(s_->mutex);
        s_->open = true;
        return S_OK;
      }
      default: return E_NOTIMPL;
    }
  }

 private:
  State s_;
};

HRESULT Measure::Call(UINT slot, const Args& a) {
  LONG n = 0;
  FLOAT w = 0, h = 0;
  switch (slot) {
    case 8: {
      CComPtr<Lookup> l = vw::com::make_object<Lookup>(s_);
      return a.PutObject(0, static_cast<IDispatch*>(l.p));
    }
    case 9: {
      CComPtr<Setting> st = vw::com::make_object<Setting>();
      return a.PutObject(0, static_cast<IDispatch*>(st.p));
    }
    // Reset reports success and keeps the calibration, the keys and the last reading.
    case 14: return S_OK;
    case 16:
    // The value must convert to a number but has no effect on the model.
    case 18: return a.Long(0, n);
    case 20: {
      if (HRESULT hr = a.Long(0, n); FAILED(hr)) return hr;
      std::lock_guard lock(s_->mutex);
      s_->remote = n != 0;
      return S_OK;
    }
    case 29: {
      // The zero calibration (the probe lies in its holder), then its event.
      CComPtr<vw::com::ConnectionPoint> events;
      {
        std::lock_guard lock(s_->mutex);
        s_->calibrated = true;
        // Copied out so the broadcast runs without the lock: a sink may call straight back into
        // the analyser, for example to measure, and would otherwise deadlock.
        events = s_->events;
      }
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      if (events) events->Broadcast(DISPID_ExeCalZero, &none);
      return S_OK;
    }
    // The probe number is required by Invoke's count check but is not looked at, as there is just
    // one panel.
    case 30: return Trigger();
    case 33: {
      if (HRESULT hr = a.Float(0, w); FAILED(hr)) return hr;
      return a.Float(1, h);
    }
    case 43: {
      std::lock_guard lock(s_->mutex);
      s_->remote = false;
      return a.Long(0, n);
    }
    default: return E_NOTIMPL;
  }
}

// Works in three steps: check and copy under the lock, read the panel without it, then store under
// it again. A failure at any point returns early and leaves the previous reading in place.
HRESULT Measure::Trigger() {
  PanelReader reader;
  {
    std::lock_guard lock(s_->mutex);
    if (!s_->calibrated) return E_FAIL;  // a meter measures only after its zero calibration
    reader = s_->reader;
  }
  _OnePanelInfo3 record;
  // Runs unlocked, so a slow panel read does not hold up calls on the other objects.
  const HRESULT hr = reader ? reader(record) : E_FAIL;
  if (FAILED(hr)) return hr;
  LightReading r = ModelReading(record);
  std::lock_guard lock(s_->mutex);
  if (s_->options.noise > 0) {
    // With noise 0.001, x and y move by up to 0.001 and Lv is scaled by a factor between 0.9 and
    // 1.1, so 100 becomes 90 to 110. The generator is shared, so the order of the draws matters
    // for repeating a run with the same seed.
    std::uniform_real_distribution<float> u(-s_->options.noise, s_->options.noise);
    r.x += u(s_->rng);
    r.y += u(s_->rng);
    r.Lv *= 1.0f + u(s_->rng) * 100.0f;
  }
  s_->last = r;
  return S_OK;
}

class Factory final : public vw::com::ComObject<Factory, vw::com::ClassFactoryBase> {
 public:
  Factory(PanelReader reader, MeterOptions options) : reader_(std::move(reader)), options_(options) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Every instance gets its own state, so nothing is shared between analysers. Each also starts
    // from the same seed and so draws the same noise sequence.
    CComPtr<IDispatch> app = CreateAnalyser(reader_, options_);
    // If the interface is not supported, `app` drops the sole reference on return and the new
    // analyser goes away.
    return app->QueryInterface(riid, ppv);
  }

 private:
  PanelReader reader_;
  MeterOptions options_;
};

}  // namespace

CComPtr<IDispatch> CreateAnalyser(PanelReader reader, MeterOptions options) {
  auto s = std::make_shared<MeterState>();
  s->reader = std::move(reader);
  s->options = options;
  s->rng.seed(options.seed);
  CComPtr<Application> app = vw::com::make_object<Application>(s);
  // The returned pointer takes its own reference before `app` gives up its one, leaving the caller
  // with a count of one.
  return CComPtr<IDispatch>(static_cast<IDispatch*>(static_cast<SlotDispatch*>(app.p)));
}

CComPtr<IClassFactory> CreateAnalyserFactory(PanelReader reader, MeterOptions options) {
  CComPtr<IClassFactory> f;
  // Attach takes over the reference the new object starts with, without adding another.
  f.Attach(new Factory(std::move(reader), options));
  return f;
}

// Refers to the same descriptions the objects dispatch through, so the registered library and the
// running server cannot disagree. "Free" lets calls arrive on any thread, which the state's mutex
// allows for.
const vw::com::TypeLibDesc& AnalyserLibrary() {
  static const vw::com::TypeLibDesc lib{
      LIBID_Analyser, u"colouranalyser", u"Colour Analyser 1.0 Type Library", 1, 0,
      {&ApplicationDesc(), &ProbesDesc(), &MeasureDesc(), &LookupDesc(), &ResultDesc(), &SettingDesc(), &EventsDesc()},
      {{CLSID_Analyser, u"Application", u"Application Class", &ApplicationDesc(), &EventsDesc(), u"Free"}}};
  return lib;
}

vw::com::ServerRegistration AnalyserRegistration(const std::string& exe, const std::vector<std::string>& args) {
  vw::com::ServerRegistration r;
  // The quotes keep a path with spaces in one piece, while the arguments are joined as given:
  // `/opt/my tools/srv` with `--panel` and `2` becomes `"/opt/my tools/srv" --panel 2`.
  r.command = u"\"" + platform::utf8_to_utf16(exe) + u"\"";
  for (const std::string& a : args) r.command += u" " + platform::utf8_to_utf16(a);
  // The library id doubles as the application id. Only its address is stored, which stays valid
  // because the constant has static storage.
  r.appid = &LIBID_Analyser;
  r.app_name = u"colouranalyser";
  return r;
}

}  // namespace colouranalyser
