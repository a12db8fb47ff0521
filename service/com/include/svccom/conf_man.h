#pragma once
// The configuration managers CVQConfMan, CVQConfMan2 and CVQConfMan3: the
// entry objects of the service.  Each lists the configurations (live control
// objects of its generation) in creation order, creates new ones, hands out
// existing ones by ID and closes them.  Every activation of a manager class
// in the server returns the one object of that class (a singleton class
// object), and while it holds configurations it keeps itself and the server
// process alive.
//
// IDs come from a process-wide counter, so two configurations never share
// one; the manager's own map from ID to configuration is what counts, so a
// client calling setID on a control object cannot hide it from the manager.
// A closed configuration refuses further calls from clients that still hold
// it.
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "svccom/pdp_control.h"
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {

// The next configuration ID: positive, never the same twice in a process.
LONG NextConfigId();

// Whether configurations keep the server process running: the machine's
// service keeps them for every console until it is stopped.  A server of one
// account is set not to: it ends with its last client (after the idle time),
// and its configurations with it.  True unless set.
void SetConfigurationsKeepServer(bool keep);
bool ConfigurationsKeepServer();

template <class IControl>
class CVQConfManTpl {
 public:
  explicit CVQConfManTpl(REFCLSID controlClsid) : controlClsid(controlClsid), controlIid(IControl::iid) {}
  virtual ~CVQConfManTpl() = default;

  // E_INVALIDARG when `index` is not the position of a configuration.
  virtual HRESULT checkIndex(LONG index) {
    std::lock_guard lock(lock_);
    return index < 0 || std::size_t(index) >= configs.size() ? E_INVALIDARG : S_OK;
  }
  virtual HRESULT getConfigCount(LONG* count) {
    if (!count) return E_POINTER;
    std::lock_guard lock(lock_);
    *count = LONG(configs.size());
    return S_OK;
  }
  // Name, description and creation text from the configuration, and its ID.
  virtual HRESULT getConfigDescription(LONG confIndex, BSTR* name, BSTR* descr, BSTR* date, LONG* id) {
    if (!name || !descr || !date || !id) return E_POINTER;
    *name = *descr = *date = nullptr;
    CComPtr<IControl> control;
    {
      std::lock_guard lock(lock_);
      if (confIndex < 0 || std::size_t(confIndex) >= configs.size()) return E_INVALIDARG;
      control = configs[confIndex].control;
      *id = configs[confIndex].id;
    }
    return control->getConfigInfo(name, descr, date);
  }
  // Creates a control object, lists it under a new ID and hands it out.
  virtual HRESULT addConfig(IControl** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComPtr<IControl> control;
    HRESULT hr = CoCreateInstance(controlClsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, controlIid,
                                  reinterpret_cast<void**>(&control.p));
    if (FAILED(hr)) return hr;
    const LONG id = NextConfigId();
    control->setID(id);
    {
      std::lock_guard lock(lock_);
      ids[id] = configs.size();
      configs.push_back({control, id});
    }
    return control->QueryInterface(controlIid, reinterpret_cast<void**>(out));
  }
  virtual HRESULT connectToConfig(LONG confID, IControl** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(lock_);
    auto it = ids.find(confID);
    if (it == ids.end()) return E_INVALIDARG;
    configs[it->second].control->QueryInterface(controlIid, reinterpret_cast<void**>(out));
    return S_OK;
  }
  // Closes the configuration (its clients hear onCloseConfiguration) and
  // drops it; one that refuses to close stays listed.
  virtual HRESULT closeConfig(LONG confID) {
    CComPtr<IControl> control;
    {
      std::lock_guard lock(lock_);
      auto it = ids.find(confID);
      if (it == ids.end()) return E_INVALIDARG;
      control = configs[it->second].control;
    }
    // Not under the lock: closing stops the configuration's threads.
    HRESULT hr = control->closeConfiguration();
    if (hr != S_OK) return hr;
    std::lock_guard lock(lock_);
    auto it = ids.find(confID);
    if (it == ids.end()) return S_OK;  // closed meanwhile by another caller
    if (auto slot = com_query<IConfigSlot>(configs[it->second].control.p)) slot->markClosed();
    configs.erase(configs.begin() + std::ptrdiff_t(it->second));
    ids.clear();
    for (std::size_t i = 0; i < configs.size(); ++i) ids[configs[i].id] = i;
    return S_OK;
  }

  std::size_t count() const {
    std::lock_guard lock(lock_);
    return configs.size();
  }

 protected:
  struct Config {
    CComPtr<IControl> control;
    LONG id;
  };
  const CLSID controlClsid;
  const IID controlIid;
  std::vector<Config> configs;
  std::map<LONG, std::size_t> ids;
  mutable std::mutex lock_;
};

class CVQConfManImplementation : public CVQConfManTpl<IVXPdpControl> {
 public:
  explicit CVQConfManImplementation(REFCLSID control = CLSID_VXPdpControl) : CVQConfManTpl(control) {}
};
class CVQConfManImplementation2 : public CVQConfManTpl<IVXPdpControl2> {
 public:
  explicit CVQConfManImplementation2(REFCLSID control = CLSID_VXPdpControl2) : CVQConfManTpl(control) {}
};
class CVQConfManImplementation3 : public CVQConfManTpl<IVXPdpControl3> {
 public:
  explicit CVQConfManImplementation3(REFCLSID control = CLSID_VXPdpControl3) : CVQConfManTpl(control) {}
};

// The COM class over one manager implementation.
template <class Itf, class Events, class Impl, class IControl>
class CVQConfManT final
    : public vw::com::ComObject<CVQConfManT<Itf, Events, Impl, IControl>, vw::com::DispatchImpl<Itf>,
                                vw::com::ConnectionPointContainer> {
 public:
  CVQConfManT() { this->add_connection_point(Events::vw_desc()); }
  explicit CVQConfManT(REFCLSID controlClsid) : impl_(controlClsid) { this->add_connection_point(Events::vw_desc()); }

  HRESULT getConfigCount(LONG* count) override { return impl_.getConfigCount(count); }
  HRESULT getConfigDescription(LONG confIndex, BSTR* name, BSTR* descr, BSTR* date, LONG* id) override {
    return impl_.getConfigDescription(confIndex, name, descr, date, id);
  }
  HRESULT addConfig(IControl** out) override {
    HRESULT hr = impl_.addConfig(out);
    holdSelfWhileConfigured();
    return hr;
  }
  HRESULT connectToConfig(LONG confID, IControl** out) override { return impl_.connectToConfig(confID, out); }
  HRESULT closeConfig(LONG confID) override {
    HRESULT hr = impl_.closeConfig(confID);
    holdSelfWhileConfigured();
    return hr;
  }

  bool holdsItself() const {
    std::lock_guard lock(selfLock_);
    return selfHeld_;
  }

 private:
  // While configurations exist the manager holds a reference to itself and,
  // where configurations keep the server (ConfigurationsKeepServer), the
  // server's module lock, so that neither goes with the last client.
  void holdSelfWhileConfigured() {
    bool take = false, drop = false, server = false;
    {
      std::lock_guard lock(selfLock_);
      const bool want = impl_.count() > 0;
      if (want == selfHeld_) return;
      selfHeld_ = want;
      (want ? take : drop) = true;
      if (take) serverHeld_ = ConfigurationsKeepServer();
      server = serverHeld_;
    }
    if (take) {
      this->AddRef();
      if (server) CoAddRefServerProcess();
    }
    if (drop) {
      if (server) CoReleaseServerProcess();
      this->Release();
    }
  }

  Impl impl_;
  mutable std::mutex selfLock_;
  bool selfHeld_ = false;
  bool serverHeld_ = false;  // with the module lock
};

using CVQConfMan = CVQConfManT<IVQConfMan, _IVQConfManEvents, CVQConfManImplementation, IVXPdpControl>;
using CVQConfMan2 = CVQConfManT<IVQConfMan2, _IVQConfMan2Events, CVQConfManImplementation2, IVXPdpControl2>;
using CVQConfMan3 = CVQConfManT<IVQConfMan3, _IVQConfMan3Events, CVQConfManImplementation3, IVXPdpControl3>;

}  // namespace wallsvc
