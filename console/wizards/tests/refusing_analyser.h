#pragma once
// A colour analyser whose event connection point refuses every sink (or,
// with `refuse` cleared, takes one): the stand-in's application object behind
// a connection-point container of its own.  It counts its live objects and
// the subscriptions asked of it, so a test sees what a failed subscription
// leaves behind.
#include "colouranalyser/analyser_server.h"
#include "platform/com/connpt.h"
#include "wizards/color_analyzer.h"

namespace wiztest {

struct Refusals {
  // Read at each Advise, so a test may change it between two connects without registering a new
  // factory.
  bool refuse = true;
  int liveApplications = 0;
  int livePoints = 0;
  int advises = 0;
  int unadvises = 0;
};

class RefusingPoint final : public vw::com::ComObject<RefusingPoint, IConnectionPoint> {
 public:
  explicit RefusingPoint(Refusals& r) : r_(r) { ++r_.livePoints; }
  ~RefusingPoint() override { --r_.livePoints; }
  HRESULT GetConnectionInterface(IID* iid) override { return iid ? (*iid = IID_CaEvents, S_OK) : E_POINTER; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    // Counted before any check, so refused calls and those with a null cookie are included.
    ++r_.advises;
    if (!cookie) return E_POINTER;
    *cookie = 0;
    // A point holds one sink at most: a second Advise is turned down with the same code even when
    // refuse is false.
    if (r_.refuse || sink_) return CONNECT_E_ADVISELIMIT;
    sink_ = sink;
    *cookie = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    ++r_.unadvises;
    // 1 is the sole cookie given out. The 0 left by a refused Advise never matches, though such a
    // call still raises unadvises.
    if (cookie != 1 || !sink_) return CONNECT_E_NOCONNECTION;
    sink_.Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  Refusals& r_;
  CComPtr<IUnknown> sink_;
};

class RefusingAnalyser final : public vw::com::ComObject<RefusingAnalyser, IDispatch, IConnectionPointContainer> {
 public:
  RefusingAnalyser(Refusals& r, CComPtr<IDispatch> inner) : r_(r), inner_(std::move(inner)) { ++r_.liveApplications; }
  ~RefusingAnalyser() override { --r_.liveApplications; }
  // The cast picks the IDispatch base; with several bases, a bare this turned into void* could
  // point at the wrong vtable.
  void* QueryExtra(REFIID riid) { return riid == IID_CaApplication ? static_cast<IDispatch*>(this) : nullptr; }
  HRESULT GetTypeInfoCount(UINT* n) override { return inner_->GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return inner_->GetTypeInfo(i, l, t); }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
    return inner_->GetIDsOfNames(riid, names, n, l, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID l, WORD f, DISPPARAMS* dp, VARIANT* v, EXCEPINFO* e, UINT* a) override {
    return inner_->Invoke(id, riid, l, f, dp, v, e, a);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  // Each successful call makes a new point, and Detach passes its reference to the caller.
  // Unadvise must therefore go to the very point that took the sink; another one looked up later
  // holds none.
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (riid != IID_CaEvents) return CONNECT_E_NOCONNECTION;
    *pp = vw::com::make_object<RefusingPoint>(r_).Detach();
    return S_OK;
  }

 private:
  Refusals& r_;
  CComPtr<IDispatch> inner_;
};

class RefusingAnalyserFactory final : public vw::com::ComObject<RefusingAnalyserFactory, vw::com::ClassFactoryBase> {
 public:
  explicit RefusingAnalyserFactory(Refusals& r) : r_(r) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CComPtr<RefusingAnalyser> app = vw::com::make_object<RefusingAnalyser>(r_, colouranalyser::CreateAnalyser({}));
    // The caller's reference comes from QueryInterface. If that fails, app drops the last one on
    // return and liveApplications falls back.
    return app->QueryInterface(riid, ppv);
  }

 private:
  Refusals& r_;
};

}  // namespace wiztest
