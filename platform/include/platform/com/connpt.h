#pragma once
// Connection points: an object's outgoing (event) interfaces.  A client
// advises its sink on a connection point and gets a cookie; the object raises
// events to every advised sink.  Raising never blocks on a remote sink: each
// remote sink has its own ordered queue (the remoting layer drains it), and a
// sink whose client vanished is unadvised by itself.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/typelib.h"

inline constexpr IID IID_IConnectionPointContainer = vw::com::guid("B196B284-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IConnectionPoint = vw::com::guid("B196B286-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IEnumConnections = vw::com::guid("B196B287-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IEnumConnectionPoints = vw::com::guid("B196B285-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer;
struct IEnumConnections;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IConnectionPoint : IUnknown {
  static constexpr IID iid = IID_IConnectionPoint;
  virtual HRESULT GetConnectionInterface(IID* piid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnections : IUnknown {
  static constexpr IID iid = IID_IEnumConnections;
  virtual HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr IID iid = IID_IEnumConnectionPoints;
  virtual HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID iid = IID_IConnectionPointContainer;
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

// The dispatch forms in which connection points cross processes (the
// standard interfaces are not dispatch interfaces).  The remoting layer
// turns them back into IConnectionPointContainer and IConnectionPoint.
#define IVwConnectionPoint_METHODS(M, MR)                                        \
  M(1, Advise, "Advises a sink", (in, IUnknown*, sink), (out, ULONG, cookie))    \
  M(2, Unadvise, "Unadvises the sink of a cookie", (in, ULONG, cookie))          \
  M(3, GetConnectionInterface, "The IID of the outgoing interface", (out, BSTR, iidText))
VW_INTERFACE(IVwConnectionPoint, "{6A2F1E01-5C1B-4E7A-9E0D-7D5B0C3A1001}", "Connection point", IVwConnectionPoint_METHODS)

#define IVwConnectionPointContainer_METHODS(M, MR) \
  M(1, FindConnectionPoint, "The connection point of an outgoing IID", (in, BSTR, iidText), (out, IVwConnectionPoint*, point))
VW_INTERFACE(IVwConnectionPointContainer, "{6A2F1E01-5C1B-4E7A-9E0D-7D5B0C3A1002}", "Connection point container",
             IVwConnectionPointContainer_METHODS)

namespace vw::com {

// Implemented by remote sinks: an event call queued for the sink (arguments
// in DISPPARAMS order, one copy shared by every sink of the event), and a
// callback when the sink's client is gone.
inline constexpr IID IID_IVwAsyncSink = guid("{6A2F1E01-5C1B-4E7A-9E0D-7D5B0C3A1003}");
using EventArgs = std::shared_ptr<const std::vector<CComVariant>>;
struct IVwAsyncSink : IUnknown {
  static constexpr IID iid = IID_IVwAsyncSink;
  virtual void PostInvoke(DISPID id, EventArgs args, std::function<void(HRESULT)> done) = 0;
  virtual void OnDisconnect(std::function<void()> callback) = 0;
};

class ConnectionPointContainer;

// One connection point for one outgoing interface.
class PLATFORM_API ConnectionPoint final : public IConnectionPoint, public DispatchImpl<IVwConnectionPoint> {
 public:
  ConnectionPoint(ConnectionPointContainer* owner, const InterfaceDesc& events);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* piid) override;
  HRESULT GetConnectionInterface(BSTR* iidText) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  // Calls `id` on every sink, arguments as in DISPPARAMS (reverse order).
  // Direct (in-process) sinks are called on this thread and their last
  // failure is returned; remote sinks get the call queued.
  HRESULT Broadcast(DISPID id, DISPPARAMS* dp);
  // A typed proxy that raises the events of I to every sink:
  // `cp.events<_IFooEvents>()->onReset(g, i)`.
  template <class I>
  CComPtr<I> events() {
    CComPtr<I> p;
    proxy_for(&raiser_, I::iid, reinterpret_cast<void**>(&p.p));
    return p;
  }
  std::size_t sink_count() const;
  const InterfaceDesc& desc() const { return events_; }
  void detach_owner();

 private:
  struct Raiser final : IDispatch {
    ConnectionPoint* cp;
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return cp->AddRef(); }
    ULONG Release() override { return cp->Release(); }
    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override;
  };
  struct Sink {
    CComPtr<IDispatch> dispatch;
    CComPtr<IVwAsyncSink> async;
  };
  struct Sinks {
    std::vector<CComPtr<IDispatch>> direct;      // called on the raising thread
    std::vector<CComPtr<IVwAsyncSink>> remote;  // queued through the remoting layer
  };
  ~ConnectionPoint() = default;
  void refresh_snapshot();  // under mutex_
  std::atomic<ULONG> refs_{1};
  ConnectionPointContainer* owner_;  // not owned; cleared by the container
  const InterfaceDesc& events_;
  Raiser raiser_;
  mutable std::mutex mutex_;
  std::map<DWORD, Sink> sinks_;
  // The sinks as one list, made anew when one is advised or unadvised, so
  // that raising an event takes it whole instead of copying every sink.
  std::shared_ptr<const Sinks> snapshot_ = std::make_shared<const Sinks>();
  DWORD next_cookie_ = 1;
};

// Mixin for objects with outgoing interfaces: add it to the interfaces of a
// ComObject and call add_connection_point for each event interface.
class PLATFORM_API ConnectionPointContainer : public IConnectionPointContainer,
                                              public DispatchImpl<IVwConnectionPointContainer> {
 public:
  ConnectionPointContainer() = default;
  ConnectionPointContainer(const ConnectionPointContainer&) = delete;
  ~ConnectionPointContainer();

  ConnectionPoint& add_connection_point(const InterfaceDesc& events);
  ConnectionPoint* connection_point(REFIID riid) const;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
  HRESULT FindConnectionPoint(BSTR iidText, IVwConnectionPoint** point) override;

  // For ComObject's QueryInterface: the container's own interfaces.
  void* vw_query(REFIID riid);

 private:
  std::vector<ConnectionPoint*> points_;
};

}  // namespace vw::com
