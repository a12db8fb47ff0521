// Connection points: advised sinks by cookie, and raising events to them.
#include "platform/com/connpt.h"

#include "platform/text.h"
#include "remoting/remoting.h"

namespace vw::com {

ConnectionPoint::ConnectionPoint(ConnectionPointContainer* owner, const InterfaceDesc& events)
    : owner_(owner), events_(events) {
  // The raiser reaches this point only through cp, for name lookup and for Broadcast, so cp must
  // be set before the raiser is handed to a caller.
  raiser_.cp = this;
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown is always answered through the IConnectionPoint base. COM compares IUnknown pointers
  // to decide object identity, so this choice must stay the same for every query.
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint)
    *ppv = static_cast<IConnectionPoint*>(this);
  else if (riid == IVwConnectionPoint::iid || riid == IID_IDispatch)
    *ppv = static_cast<IVwConnectionPoint*>(this);
  else
    return *ppv = nullptr, E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG ConnectionPoint::AddRef() { return ++refs_; }

ULONG ConnectionPoint::Release() {
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

// Called as the container dies, since clients may hold the point for longer. From then on
// GetConnectionPointContainer yields null and E_UNEXPECTED.
void ConnectionPoint::detach_owner() {
  std::lock_guard lock(mutex_);
  owner_ = nullptr;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* piid) {
  if (!piid) return E_POINTER;
  *piid = events_.iid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(BSTR* iidText) {
  if (!iidText) return E_POINTER;
  *iidText = SysAllocString(guid_to_text(events_.iid).c_str());
  return *iidText ? S_OK : E_OUTOFMEMORY;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  std::lock_guard lock(mutex_);
  *ppCPC = owner_;
  if (!owner_) return E_UNEXPECTED;
  static_cast<IConnectionPointContainer*>(owner_)->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  // The sink must answer for the outgoing interface.
  CComPtr<IUnknown> events;
  // This query is only a test: the pointer is dropped on return, and events are delivered through
  // the IDispatch fetched next.
  if (FAILED(sink->QueryInterface(events_.iid, reinterpret_cast<void**>(&events.p))))
    return CONNECT_E_CANNOTCONNECT;
  Sink s;
  if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&s.dispatch.p))))
    return CONNECT_E_CANNOTCONNECT;
  // The result is ignored on purpose: a sink without this interface leaves s.async null and is
  // treated as a direct sink.
  sink->QueryInterface(IID_IVwAsyncSink, reinterpret_cast<void**>(&s.async.p));
  DWORD c;
  {
    // The lock is taken only after the queries above, so no sink code runs while mutex_ is held.
    std::lock_guard lock(mutex_);
    c = next_cookie_++;
    sinks_[c] = s;
    refresh_snapshot();
  }
  if (s.async) {
    // A client that vanishes takes its sink with it.
    CComPtr<ConnectionPoint> self(this);
    // The callback holds a counted reference, so the point outlives its container if need be. If
    // the client has already unadvised, the cookie is no longer found and the call changes
    // nothing.
    s.async->OnDisconnect([self, c] { self->Unadvise(c); });
  }
  *cookie = c;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  Sink gone;
  {
    std::lock_guard lock(mutex_);
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // Moving the sink out keeps its references alive while refresh_snapshot drops the old snapshot
    // under the lock. Otherwise the sink's last release, and with it foreign code, could run with
    // mutex_ held.
    gone = std::move(it->second);
    sinks_.erase(it);
    refresh_snapshot();
  }
  return S_OK;  // `gone` releases the sink outside the lock
}

// The caller must hold mutex_. A new snapshot is built instead of editing the old one, because a
// Broadcast may still be walking that one without the lock.
void ConnectionPoint::refresh_snapshot() {
  auto all = std::make_shared<Sinks>();
  for (auto& [c, s] : sinks_) {
    // A sink goes into exactly one list, so it gets each event once even though it also has a
    // dispatch pointer.
    if (s.async)
      all->remote.push_back(s.async);
    else
      all->direct.push_back(s.dispatch);
  }
  snapshot_ = std::move(all);
}

namespace {

// IEnumConnections and IEnumConnectionPoints over a snapshot of items.
template <class I, class Item, class Out>
class Enumerator final : public ComObject<Enumerator<I, Item, Out>, I> {
 public:
  explicit Enumerator(std::vector<Item> items, std::size_t pos = 0) : items_(std::move(items)), pos_(pos) {}
  HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    // With 3 items, pos_ at 2 and count 5, one item is handed out, fetched becomes 1 and the
    // result is S_FALSE. Each pointer handed out carries a reference that the caller must release.
    for (; n < count && pos_ < items_.size(); ++n, ++pos_) hand_out(items_[pos_], out[n]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    std::size_t left = items_.size() - pos_;
    // Clamping keeps pos_ at or below the size, so the subtraction above cannot wrap. With 3
    // items, pos_ at 1 and count 5, pos_ stops at 3 and the result is S_FALSE.
    pos_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(I** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new Enumerator(items_, pos_);
    return S_OK;
  }

 private:
  static void hand_out(const std::pair<DWORD, CComPtr<IUnknown>>& item, CONNECTDATA& out) {
    out.dwCookie = item.first;
    item.second.CopyTo(&out.pUnk);
  }
  static void hand_out(const CComPtr<IConnectionPoint>& item, IConnectionPoint*& out) { item.CopyTo(&out); }

  std::vector<Item> items_;
  std::size_t pos_;
};

using EnumConnectionsImpl = Enumerator<IEnumConnections, std::pair<DWORD, CComPtr<IUnknown>>, CONNECTDATA>;
using EnumPoints = Enumerator<IEnumConnectionPoints, CComPtr<IConnectionPoint>, IConnectionPoint*>;

}  // namespace

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<std::pair<DWORD, CComPtr<IUnknown>>> items;
  {
    std::lock_guard lock(mutex_);
    // References are taken under the lock, so a concurrent Unadvise cannot free a sink halfway.
    // Later changes do not show in the enumerator.
    for (auto& [c, s] : sinks_) items.emplace_back(c, CComPtr<IUnknown>(s.dispatch.p));
  }
  *ppEnum = new EnumConnectionsImpl(std::move(items));
  return S_OK;
}

std::size_t ConnectionPoint::sink_count() const {
  std::lock_guard lock(mutex_);
  return sinks_.size();
}

HRESULT ConnectionPoint::Broadcast(DISPID id, DISPPARAMS* dp) {
  std::shared_ptr<const Sinks> sinks;
  {
    std::lock_guard lock(mutex_);
    // Only the shared pointer is copied under the lock. Sinks are then called without it, so a
    // handler may call Advise or Unadvise; the change counts from the next Broadcast, and a sink
    // just removed may still get this event.
    sinks = snapshot_;
  }
  UINT n = dp ? dp->cArgs : 0;
  // Remote sinks: the raising thread copies the arguments once and hands the
  // event to the remoting layer's loop, which queues it for each sink, after
  // the reply of the call being served, if any.  The raiser's time does not
  // grow with the number of remote sinks.
  if (!sinks->remote.empty()) {
    auto args = std::make_shared<std::vector<CComVariant>>(n);
    // VariantCopyInd follows by-reference arguments to their values, which matters because the
    // posted task can run after the caller's variables are gone.
    for (UINT i = 0; i < n; ++i) VariantCopyInd(&(*args)[i], &dp->rgvarg[i]);
    rpc::post_after_reply([sinks, id, args = EventArgs(std::move(args))] {
      for (auto& s : sinks->remote) s->PostInvoke(id, args, nullptr);
    });
  }
  HRESULT result = S_OK;
  for (auto& s : sinks->direct) {
    // Each sink gets a fresh DISPPARAMS, so changes to its fields do not reach the next sink; the
    // argument array itself is shared.
    DISPPARAMS copy{dp ? dp->rgvarg : nullptr, nullptr, n, 0};
    HRESULT hr = s->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &copy, nullptr, nullptr, nullptr);
    // A failing sink does not stop the others, and the last failure wins: E_FAIL followed by S_OK
    // returns E_FAIL. Failures of remote sinks are not reported here.
    if (FAILED(hr)) result = hr;
  }
  return result;
}

HRESULT ConnectionPoint::Raiser::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The raiser has its own COM identity and does not answer for the connection point's interfaces.
  if (riid != IID_IUnknown && riid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Raiser::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  *n = 0;
  return S_OK;
}

HRESULT ConnectionPoint::Raiser::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return cp->events_.ids_of_names(names, count, ids);
}

HRESULT ConnectionPoint::Raiser::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) {
  return cp->Broadcast(id, dp);
}

// ---- Container ----

ConnectionPointContainer::~ConnectionPointContainer() {
  for (ConnectionPoint* p : points_) {
    // Detach before releasing: the release may not be the last one, and a surviving point must not
    // keep a pointer to this container.
    p->detach_owner();
    p->Release();
  }
}

ConnectionPoint& ConnectionPointContainer::add_connection_point(const InterfaceDesc& events) {
  points_.push_back(new ConnectionPoint(this, events));
  return *points_.back();
}

// Returns a borrowed pointer, so callers that pass it out add a reference themselves. If two
// points share an IID, the first one added is found.
ConnectionPoint* ConnectionPointContainer::connection_point(REFIID riid) const {
  for (ConnectionPoint* p : points_)
    if (p->desc().iid == riid) return p;
  return nullptr;
}


HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<CComPtr<IConnectionPoint>> items;
  for (ConnectionPoint* p : points_) items.emplace_back(static_cast<IConnectionPoint*>(p));
  *ppEnum = new EnumPoints(std::move(items));
  return S_OK;
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  ConnectionPoint* p = connection_point(riid);
  if (!p) return CONNECT_E_NOCONNECTION;
  *ppCP = p;
  p->AddRef();
  return S_OK;
}

HRESULT ConnectionPointContainer::FindConnectionPoint(BSTR iidText, IVwConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  IID iid;
  // A null BSTR counts as an empty string, and SysStringLen gives 0 for it, so the view is never
  // built on a null pointer.
  if (!guid_from_text(std::u16string_view(iidText ? iidText : u"", SysStringLen(iidText)), iid)) return E_INVALIDARG;
  ConnectionPoint* p = connection_point(iid);
  if (!p) return CONNECT_E_NOCONNECTION;
  *point = p;
  p->AddRef();
  return S_OK;
}

// Adds no reference; null means the interface is not one of the two handled here.
void* ConnectionPointContainer::vw_query(REFIID riid) {
  if (riid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
  if (riid == IVwConnectionPointContainer::iid) return static_cast<IVwConnectionPointContainer*>(this);
  return nullptr;
}

}  // namespace vw::com
