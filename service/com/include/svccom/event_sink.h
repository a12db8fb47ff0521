#pragma once
// The base of a client's event sink: IUnknown, and IDispatch for every event
// interface (dispinterface) described in the process; each event call goes
// to onEvent with its dispatch id and arguments (in DISPPARAMS order).
#include <atomic>

#include "platform/com/typelib.h"

namespace wallsvc {

class EventSinkBase : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    const vw::com::InterfaceDesc* d = vw::com::find_interface(riid);
    if (riid != IID_IUnknown && riid != IID_IDispatch && !(d && d->dispinterface)) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override { return n ? (*n = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override {
    return onEvent(id, dp);
  }

 protected:
  virtual ~EventSinkBase() = default;
  virtual HRESULT onEvent(DISPID id, const DISPPARAMS* dp) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace wallsvc
