// Object remoting over Cap'n Proto RPC.  One event-loop thread per process
// runs every connection; application threads hand work to it with post() and
// wait on their own call queue, so a thread that waits for a reply still
// serves calls made to it.  Incoming calls run on the connection's dispatch
// thread or on the apartment thread of the object.
#include "remoting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <capnp/rpc-twoparty.h>
#include <cstdio>
#include <cstring>
#include <kj/async-io.h>
#include <kj/compat/tls.h>
#include <map>
#include <mutex>
#include <optional>

#include "budget.h"
#include "call_queue.h"
#include "com.capnp.h"
#include "platform/com/remote_trust.h"
#include "platform/huge_pages.h"
#include "credentials.h"
#include "peer.h"
#include "runtime.h"
#include "streams.h"
#include "tls.h"
#include "variant_size.h"

namespace vw::com::rpc {

namespace {

// Work for the loop thread that a served call starts (the events it raises)
// waits until the call's reply has gone out: the caller does not wait for
// the sends to every sink.  Null when the thread is not serving a call.
thread_local std::vector<std::function<void()>>* t_after_reply = nullptr;

// When the last sign of progress of a connection's calls came (steady clock,
// nanoseconds): a piece of a large message written or read, or a progress
// note from the server.
using ProgressClock = std::shared_ptr<const std::atomic<std::int64_t>>;

// The last sign of a call's progress: its start `since`, or the later
// progress noted on `progress`.
std::int64_t last_progress_ns(const ProgressClock& progress, std::int64_t since) {
  return progress ? std::max(since, progress->load()) : since;
}

// RPC_E_TIMEOUT once `ms` have passed since `since` with no sign of progress
// on `progress` (none given: once `ms` have passed).
kj::Promise<HRESULT> call_deadline(DWORD ms, ProgressClock progress, std::int64_t since) {
  const std::int64_t last = last_progress_ns(progress, since);
  const std::int64_t left = last + std::int64_t(ms) * 1000000 - steady_ns();
  if (left <= 0) return RPC_E_TIMEOUT;
  return Runtime::get().io().provider->getTimer().afterDelay(left * kj::NANOSECONDS).then([ms, progress, since] {
    return call_deadline(ms, progress, since);
  });
}

// Waits on the calling thread's queue for work started on the loop thread.
// `start` runs there and gives a promise for the HRESULT; the deadline ends
// the wait with RPC_E_TIMEOUT and cancels the work.  The deadline counts
// from when `start` has made its request (a large one takes a while to make);
// with `progress`, from the call's last sign of progress: a large call that
// moves, or that its server works on, is not cut; one that stalls is.
HRESULT run_on_loop(std::function<kj::Promise<HRESULT>()> start, DWORD timeout_ms, ProgressClock progress = nullptr) {
  struct State {
    std::atomic<bool> done{false};
    HRESULT hr = RPC_E_TIMEOUT;
    std::atomic<std::int64_t> since{0};  // when the request was made
  };
  auto state = std::make_shared<State>();
  auto queue = current_queue();
  Runtime& rt = Runtime::get();
  state->since = steady_ns();
  rt.post([state, queue, start = std::move(start), timeout_ms, progress, &rt]() mutable {
    kj::Promise<HRESULT> work = kj::evalNow([&] { return start(); }).catch_([](kj::Exception&&) {
      return RPC_S_CALL_FAILED_HR;
    });
    state->since = steady_ns();
    rt.tasks().add(rt.awaited(work.exclusiveJoin(call_deadline(timeout_ms, progress, state->since)))
                       .then([state, queue](HRESULT hr) {
                         state->hr = hr;
                         queue->post([state] { state->done = true; });
                       }));
  });
  // The loop answers before the deadline; the margin only guards against a
  // loop that has stopped.
  auto bound = [&] {
    const std::int64_t last = last_progress_ns(progress, state->since.load());
    return Clock::time_point(Clock::duration(last)) + std::chrono::milliseconds(timeout_ms) + std::chrono::seconds(5);
  };
  for (auto deadline = bound(); !state->done; deadline = bound()) {
    queue->run_until([&] { return state->done.load(); }, deadline);
    if (!state->done && Clock::now() >= bound()) break;
  }
  return state->done ? state->hr : RPC_E_TIMEOUT;
}

std::atomic<DWORD> g_call_timeout_ms{30000};

// The first segment of a call or result message with `values` VARIANTs on
// it: small values fit, longer ones get further segments.  Without a hint
// every message takes 8 KiB, and a burst of them makes the allocator give
// memory back to the system and take it again for each message.
capnp::MessageSize message_size(std::size_t values) {
  return capnp::MessageSize{16 + 8 * values, static_cast<unsigned>(values)};
}

std::vector<BYTE> guid_bytes(REFGUID g) {
  std::vector<BYTE> b(sizeof(GUID));
  std::memcpy(b.data(), &g, sizeof(GUID));
  return b;
}

bool guid_from_bytes(capnp::Data::Reader d, GUID& g) {
  if (d.size() != sizeof(GUID)) return false;
  std::memcpy(&g, d.begin(), sizeof(GUID));
  return true;
}

}  // namespace

void post_after_reply(std::function<void()> f) {
  if (t_after_reply)
    t_after_reply->push_back(std::move(f));
  else
    Runtime::get().post(std::move(f));
}

void shutdown() {
  DispatchThreads::get().finish_all();
  Runtime::get().stop();
}

}  // namespace vw::com::rpc

DWORD CoGetCallTimeout() { return vw::com::rpc::g_call_timeout_ms; }
void CoSetCallTimeout(DWORD ms) { vw::com::rpc::g_call_timeout_ms = ms ? ms : 1; }

namespace vw::com::rpc {

// ---------------------------------------------------------------- connections

inline constexpr IID IID_IVwRemoteObject = guid("{6A2F1E01-5C1B-4E7A-9E0D-7D5B0C3A1004}");

// What an exported object carries: where its calls run and what guards them.
struct ExportContext {
  std::shared_ptr<CallQueue> apartment;
  GUID appid = GUID_NULL;
  CLSID clsid = GUID_NULL;
};

// The remote address without its port: connections are counted per host.
std::string host_of(const std::string& address) {
  auto colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

// The account whose share of the budget a peer's large messages and calls
// count against: its user, and for an anonymous remote caller its host too,
// so that no caller fills another's share.
std::string account_of(const CallerIdentity& peer) {
  return peer.anonymous ? peer.user_sid + "@" + host_of(peer.address) : peer.user_sid;
}

// Marks a connection as having work of its peer in hand: it is looked at for
// progress notes (loop thread).
void note_in_hand(const std::shared_ptr<Connection>& conn);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(kj::Own<kj::AsyncIoStream> stream, int fd, CallerIdentity peer, bool server_side)
      : stream_(connection_stream(kj::mv(stream), state_)), fd_(fd), peer_(std::move(peer)) {
    // This process's own connections go to the server it chose: what comes
    // back is the answer to its own calls.
    state_->checked = !server_side;
    state_->may_send_large = !server_side;
    state_->account = account_of(peer_);
    state_->note_message();
    messages_ = kj::heap<GatedMessageStream>(*stream_, state_, [this] {
      if (auto self = weak_from_this().lock()) note_in_hand(self);
    });
    network_ = kj::heap<capnp::TwoPartyVatNetwork>(
        *messages_, server_side ? capnp::rpc::twoparty::Side::SERVER : capnp::rpc::twoparty::Side::CLIENT,
        receive_options());
  }
  ~Connection() {
    if (queue_) DispatchThreads::get().finish(queue_);
  }

  void start_server(capnp::Capability::Client bootstrap) {
    rpc_ = kj::heap<capnp::RpcSystem<capnp::rpc::twoparty::VatId>>(capnp::makeRpcServer(*network_, kj::mv(bootstrap)));
  }
  void start_client() {
    rpc_ = kj::heap<capnp::RpcSystem<capnp::rpc::twoparty::VatId>>(capnp::makeRpcClient(*network_));
    capnp::word scratch[4];
    memset(scratch, 0, sizeof(scratch));
    capnp::MallocMessageBuilder message(scratch);
    auto vat = message.getRoot<capnp::rpc::twoparty::VatId>();
    vat.setSide(capnp::rpc::twoparty::Side::SERVER);
    activator_ = kj::heap<wire::Activator::Client>(rpc_->bootstrap(vat).castAs<wire::Activator>());
    // This side reads progress notes.  A server that sends none (an older
    // one) refuses the request; its calls then have the plain deadline.
    notes_asked_ = activator_->progressNotesRequest().send().ignoreResult().eagerlyEvaluate([](kj::Exception&&) {});
  }
  wire::Activator::Client& activator() { return *activator_; }

  // Watches for the end of the connection (loop thread).
  kj::Promise<void> on_disconnect() { return network_->onDisconnect(); }

  void mark_broken() {
    std::map<std::uint64_t, std::function<void()>> watchers;
    {
      std::lock_guard lock(mutex_);
      if (broken_) return;
      broken_ = true;
      watchers.swap(watchers_);
    }
    if (queue_) queue_->stop();
    for (auto& [id, w] : watchers) w();
  }

  // True once the loop has seen the connection end (no system call).
  bool known_broken() const { return broken_; }
  // True once the connection is known lost; also looks whether the peer has
  // hung up since, so that a dead server is reported before a call is sent.
  bool broken() {
    if (broken_) return true;
    pollfd p{fd_, POLLRDHUP, 0};
    if (fd_ >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      broken_ = true;
      return true;
    }
    return false;
  }

  std::uint64_t watch(std::function<void()> w) {
    std::lock_guard lock(mutex_);
    if (broken_) {
      Runtime::get().post(std::move(w));
      return 0;
    }
    std::uint64_t id = next_watch_++;
    watchers_[id] = std::move(w);
    return id;
  }
  void unwatch(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    watchers_.erase(id);
  }

  // The thread that serves this connection's incoming calls.
  std::shared_ptr<CallQueue> dispatch_queue() {
    std::lock_guard lock(mutex_);
    if (!queue_) {
      queue_ = std::make_shared<CallQueue>();
      DispatchThreads::get().start(queue_);
      if (broken_) queue_->stop();
    }
    return queue_;
  }

  const CallerIdentity& peer() const { return peer_; }
  // The account a remote peer has proved (loop thread, before its first
  // activation: no call is served yet, so no thread reads the identity).
  void set_peer(CallerIdentity peer) {
    peer_ = std::move(peer);
    state_->account = account_of(peer_);
  }
  // The challenge a remote peer signs to prove its account; used once.
  std::vector<unsigned char>& challenge() { return challenge_; }

  // The peer asked for an object: it is a client, not a held socket.
  void mark_used() { used_ = true; }
  bool used() const { return used_; }
  const std::shared_ptr<PeerState>& state() const { return state_; }
  // The peer passed a launch check: it no longer counts among the callers
  // not yet checked.
  void mark_checked() {
    if (state_->checked.exchange(true)) return;
    std::lock_guard lock(mutex_);
    unchecked_slot_ = nullptr;
  }
  // The peer passed the access check: it may send large messages too.
  void mark_access_checked() {
    state_->may_send_large = true;
    mark_checked();
  }
  bool checked() const { return state_->checked; }
  // A slot among the callers not yet checked, held until the check passes.
  void hold_until_checked(std::shared_ptr<void> slot) {
    std::lock_guard lock(mutex_);
    if (!state_->checked) unchecked_slot_ = std::move(slot);
  }
  // Ends the connection from this side (its end is then seen as usual).
  void hang_up() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  // Tells a peer that reads progress notes that its calls are making
  // progress (loop thread).
  void send_progress_note() {
    if (state_->wants_notes && !known_broken()) messages_->send_note();
  }
  // Keeps `r` (what a large reply holds of the peer's share) until the
  // reply has been written (loop thread).
  void hold_until_reply_written(kj::Own<MessageBudget::Reservation> r) {
    messages_->hold_until_next_large_write(kj::mv(r));
  }

 private:
  std::shared_ptr<PeerState> state_ = std::make_shared<PeerState>();  // before the stream that notes progress in it
  kj::Own<kj::AsyncIoStream> stream_;
  int fd_;
  CallerIdentity peer_;
  std::shared_ptr<void> unchecked_slot_;
  kj::Own<GatedMessageStream> messages_;
  kj::Own<capnp::TwoPartyVatNetwork> network_;
  kj::Own<capnp::RpcSystem<capnp::rpc::twoparty::VatId>> rpc_;
  kj::Own<wire::Activator::Client> activator_;
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> used_{false};
  std::map<std::uint64_t, std::function<void()>> watchers_;
  std::uint64_t next_watch_ = 1;
  std::shared_ptr<CallQueue> queue_;
  std::vector<unsigned char> challenge_;
  kj::Promise<void> notes_asked_ = nullptr;
};

// How often the connections with work of their peers in hand are looked at
// for progress: a note goes to a peer whose calls progressed since the last
// look.  A caller's deadline is far longer (30 s by default).
constexpr auto kProgressLook = 200 * kj::MILLISECONDS;

namespace {

void look_for_progress();

void schedule_progress_look() {
  Runtime& rt = Runtime::get();
  rt.tasks().add(rt.io().provider->getTimer().afterDelay(kProgressLook).then([] { look_for_progress(); }));
}

// Each connection with work in hand gets a note when its own work
// progressed, or when work that its waiting work waits behind did (the call
// its queued calls wait behind, the holders of its account's share that its
// message or call waits for): never for another connection's progress that
// is not in its way.
void look_for_progress() {
  Runtime& rt = Runtime::get();
  ProgressLook look(std::exchange(rt.last_progress_look, steady_ns()));
  std::vector<ConnectionPtr> busy;
  for (auto it = rt.in_hand.begin(); it != rt.in_hand.end();) {
    auto c = it->second.lock();
    if (!c || c->state()->in_hand <= 0) {
      it = rt.in_hand.erase(it);
      continue;
    }
    busy.push_back(std::move(c));
    ++it;
  }
  for (auto& c : busy)
    if (look.moved(*c->state()) || c->state()->ahead_moved(look)) c->send_progress_note();
  rt.looking_for_progress = !rt.in_hand.empty();
  if (rt.looking_for_progress) schedule_progress_look();
}

}  // namespace

void note_in_hand(const std::shared_ptr<Connection>& conn) {
  Runtime& rt = Runtime::get();
  rt.in_hand.try_emplace(conn.get(), conn);
  if (rt.looking_for_progress) return;
  rt.looking_for_progress = true;
  rt.last_progress_look = steady_ns();
  schedule_progress_look();
}

namespace {

// Connections must be destroyed on the loop thread.
ConnectionPtr own_connection(Connection* c) {
  return ConnectionPtr(c, [](Connection* p) {
    Runtime& rt = Runtime::get();
    if (rt.on_loop_thread())
      delete p;
    else
      rt.post([p] { delete p; });
  });
}

// ---------------------------------------------------------------- marshaling

struct WireContext {
  ConnectionPtr conn;
  ExportContext exports;
};

// `dispatch`: `obj` is an IDispatch pointer (VT_DISPATCH), served as it is,
// so that an object with several dual interfaces is called through the one
// handed over.
kj::Own<wire::Dispatch::Client> export_object(IUnknown* obj, bool dispatch, const WireContext& ctx);
IDispatch* import_object(wire::Dispatch::Client cap, const ConnectionPtr& conn);

bool is_signed(VARTYPE t) {
  return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT || t == VT_BOOL || t == VT_ERROR;
}
bool is_unsigned(VARTYPE t) { return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT; }

LONGLONG signed_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_BOOL: return v.boolVal;
    case VT_I8: return v.llVal;
    default: return v.lVal;
  }
}

ULONGLONG unsigned_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI8: return v.ullVal;
    default: return v.ulVal;
  }
}

// Text travels as UTF-16LE, which is how this machine holds a BSTR.
static_assert(std::endian::native == std::endian::little);

// One Data holds less than 512 MiB: longer texts and byte arrays travel as a
// list of pieces of this size.
constexpr std::size_t kWirePiece = std::size_t(64) << 20;

// `bytes` as one Data when it fits in a piece, else as pieces.
template <class One, class Pieces>
void put_bytes(const BYTE* bytes, std::size_t n, One&& one, Pieces&& pieces) {
  // A large run lands in a fresh segment of the message: on huge pages, as
  // the receiving side's buffer.
  if (n <= kWirePiece) {
    auto d = one(n);
    platform::advise_huge_pages(d.begin(), n);
    if (n) std::memcpy(d.begin(), bytes, n);
    return;
  }
  auto list = pieces(static_cast<unsigned>((n + kWirePiece - 1) / kWirePiece));
  for (unsigned i = 0; i < list.size(); ++i) {
    std::size_t at = std::size_t(i) * kWirePiece, len = std::min(kWirePiece, n - at);
    auto d = list.init(i, static_cast<unsigned>(len));
    platform::advise_huge_pages(d.begin(), len);
    std::memcpy(d.begin(), bytes + at, len);
  }
}

// The pieces of a long text or byte array, each read from the message once:
// every read counts against the message's traversal limit, which is set from
// the largest message, so reading the pieces twice (for their size, then
// their bytes) would exceed it for the largest.
struct Pieces {
  std::vector<capnp::Data::Reader> parts;
  std::size_t size = 0;
  explicit Pieces(capnp::List<capnp::Data>::Reader list) {
    parts.reserve(list.size());
    for (auto p : list) {
      parts.push_back(p);
      size += p.size();
    }
  }
  void copy_to(BYTE* out) const {
    for (auto& p : parts) {
      if (p.size()) std::memcpy(out, p.begin(), p.size());
      out += p.size();
    }
  }
};

void put_text(wire::Variant::Builder b, BSTR s) {
  if (!s) {
    b.setNullText();
    return;
  }
  put_bytes(
      reinterpret_cast<const BYTE*>(s), std::size_t(SysStringLen(s)) * 2,
      [&](std::size_t n) { return b.initText(static_cast<unsigned>(n)); },
      [&](unsigned count) { return b.initLongText(count); });
}

BSTR get_text(capnp::Data::Reader d) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(d.begin()), static_cast<UINT>(d.size() / 2));
}

BSTR get_long_text(capnp::List<capnp::Data>::Reader list) {
  Pieces pieces(list);
  std::size_t bytes = pieces.size;
  BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(bytes / 2));
  if (!s) return nullptr;
  pieces.copy_to(reinterpret_cast<BYTE*>(s));  // an odd last byte lands on the terminator, which stays 0
  s[bytes / 2] = 0;
  return s;
}

// A text field as UTF-16LE; `init` makes the field of the given size.
template <class Setter>
void put_utf16(std::u16string_view s, Setter init) {
  auto d = init(static_cast<unsigned>(s.size() * 2));
  for (std::size_t i = 0; i < s.size(); ++i) {
    d[2 * i] = static_cast<BYTE>(s[i] & 0xFF);
    d[2 * i + 1] = static_cast<BYTE>(s[i] >> 8);
  }
}

std::u16string get_utf16(capnp::Data::Reader d) {
  std::u16string s(d.size() / 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
  return s;
}

// Text of an EXCEPINFO field (a null BSTR is empty).
template <class Setter>
void put_excep_text(BSTR s, Setter init) {
  put_utf16(std::u16string_view(s ? s : u"", s ? SysStringLen(s) : 0), init);
}

void put_type_desc(wire::TypeDesc::Builder b, const InterfaceDesc& d) {
  auto iid = guid_bytes(d.iid);
  b.setIid(kj::arrayPtr(iid.data(), iid.size()));
  put_utf16(d.name ? d.name : u"", [&](unsigned n) { return b.initName(n); });
  put_utf16(d.help ? d.help : u"", [&](unsigned n) { return b.initHelp(n); });
  b.setDispinterface(d.dispinterface);
  auto methods = b.initMethods(static_cast<unsigned>(d.methods.size()));
  for (unsigned i = 0; i < d.methods.size(); ++i) {
    const MethodDesc& m = d.methods[i];
    auto w = methods[i];
    w.setId(m.id);
    put_utf16(m.name ? m.name : u"", [&](unsigned n) { return w.initName(n); });
    put_utf16(m.help ? m.help : u"", [&](unsigned n) { return w.initHelp(n); });
    w.setResultVt(m.result_vt);
    auto params = w.initParams(static_cast<unsigned>(m.params.size()));
    for (unsigned k = 0; k < m.params.size(); ++k) {
      put_utf16(m.params[k].name ? m.params[k].name : u"", [&](unsigned n) { return params[k].initName(n); });
      params[k].setVt(m.params[k].vt);
      params[k].setFlags(m.params[k].flags);
    }
  }
}

std::shared_ptr<OwnedInterfaceDesc> get_type_desc(wire::TypeDesc::Reader r) {
  auto owned = std::make_shared<OwnedInterfaceDesc>();
  InterfaceDesc& d = owned->desc;
  guid_from_bytes(r.getIid(), d.iid);
  d.name = owned->keep(get_utf16(r.getName()));
  d.help = owned->keep(get_utf16(r.getHelp()));
  d.dispinterface = r.getDispinterface();
  for (auto m : r.getMethods()) {
    MethodDesc md{m.getId(), owned->keep(get_utf16(m.getName())), owned->keep(get_utf16(m.getHelp())), {},
                  m.getResultVt()};
    for (auto p : m.getParams()) md.params.push_back(ParamDesc{owned->keep(get_utf16(p.getName())), p.getVt(), p.getFlags()});
    d.methods.push_back(std::move(md));
  }
  return owned;
}

void put_excep_info(wire::ExcepInfo::Builder b, EXCEPINFO& ei) {
  // A deferred fill-in runs on the side that raised the exception.
  if (ei.pfnDeferredFillIn) {
    auto fill = reinterpret_cast<HRESULT (*)(EXCEPINFO*)>(ei.pfnDeferredFillIn);
    ei.pfnDeferredFillIn = nullptr;
    fill(&ei);
  }
  b.setCode(ei.wCode);
  put_excep_text(ei.bstrSource, [&](unsigned n) { return b.initSource(n); });
  put_excep_text(ei.bstrDescription, [&](unsigned n) { return b.initDescription(n); });
  put_excep_text(ei.bstrHelpFile, [&](unsigned n) { return b.initHelpFile(n); });
  b.setHelpContext(ei.dwHelpContext);
  b.setScode(ei.scode);
}

void get_excep_info(wire::ExcepInfo::Reader r, EXCEPINFO& ei) {
  // An empty text is no text, as the raiser most likely left it.
  auto text = [](capnp::Data::Reader d) { return d.size() ? get_text(d) : nullptr; };
  ei = EXCEPINFO{};
  ei.wCode = r.getCode();
  ei.bstrSource = text(r.getSource());
  ei.bstrDescription = text(r.getDescription());
  ei.bstrHelpFile = text(r.getHelpFile());
  ei.dwHelpContext = r.getHelpContext();
  ei.scode = r.getScode();
}

void clear_excep_info(EXCEPINFO& ei) {
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  ei = EXCEPINFO{};
}

// Bytes a value takes on the wire, at least: what decides whether a message
// may be sent before it is built.
std::size_t wire_bytes(const VARIANT& v);

std::size_t wire_bytes_of_array(const SAFEARRAY* sa) {
  if (!sa) return 0;
  std::size_t n = sa->rgsabound[0].cElements;
  if (sa->vt == VT_UI1 || sa->vt == VT_I1) return n;
  std::size_t total = n * sizeof(capnp::word) * 3;  // one Variant struct each
  if (sa->vt == VT_BSTR) {
    auto* strings = static_cast<BSTR*>(sa->pvData);
    for (std::size_t i = 0; i < n; ++i) total += std::size_t(SysStringLen(strings[i])) * 2;
  } else if (sa->vt == VT_VARIANT) {
    auto* values = static_cast<VARIANT*>(sa->pvData);
    for (std::size_t i = 0; i < n; ++i) total += wire_bytes(values[i]);
  }
  return total;
}

std::size_t wire_bytes(const VARIANT& v) {
  constexpr std::size_t kStruct = sizeof(capnp::word) * 3;
  VARTYPE base = v.vt & ~VT_BYREF;
  bool byref = v.vt & VT_BYREF;
  if (base == VT_VARIANT) return byref && v.pvarVal ? kStruct + wire_bytes(*v.pvarVal) : kStruct;
  if (base & VT_ARRAY) return kStruct + wire_bytes_of_array(byref ? (v.pparray ? *v.pparray : nullptr) : v.parray);
  if (base == VT_BSTR) {
    BSTR s = byref ? (v.pbstrVal ? *v.pbstrVal : nullptr) : v.bstrVal;
    return kStruct + std::size_t(SysStringLen(s)) * 2;
  }
  return kStruct;
}

// True when values of these sizes fit in one message.
bool fits_message(std::size_t bytes) { return bytes <= kMaxRemoteMessageBytes; }

template <class Values>
std::size_t wire_bytes_of(const Values& values, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += wire_bytes(values[i]);
  return total;
}

void put_value(wire::Variant::Builder b, const VARIANT& v, const WireContext& ctx);

void put_array(wire::Variant::Builder b, SAFEARRAY* sa, const WireContext& ctx) {
  if (!sa) {
    b.setNullArray();
    return;
  }
  auto a = b.initArray();
  a.setLowerBound(sa->rgsabound[0].lLbound);
  ULONG n = sa->rgsabound[0].cElements;
  auto* data = static_cast<BYTE*>(sa->pvData);
  if (sa->vt == VT_UI1 || sa->vt == VT_I1) {
    put_bytes(
        data, n, [&](std::size_t size) { return a.initBytes(static_cast<unsigned>(size)); },
        [&](unsigned count) { return a.initByteChunks(count); });
    return;
  }
  auto list = a.initElements(n);
  for (ULONG i = 0; i < n; ++i) {
    void* p = data + std::size_t(i) * sa->cbElements;
    if (sa->vt == VT_VARIANT) {
      put_value(list[i], *static_cast<VARIANT*>(p), ctx);
    } else {
      VARIANT e;
      VariantInit(&e);
      e.vt = sa->vt;
      std::memcpy(&e.llVal, p, sa->cbElements);
      put_value(list[i], e, ctx);
    }
  }
}

// A value (not by reference) onto the wire; objects are exported.
void put_value(wire::Variant::Builder b, const VARIANT& v, const WireContext& ctx) {
  b.setVt(v.vt);
  VARTYPE t = v.vt & VT_TYPEMASK;
  if (v.vt & VT_ARRAY) {
    put_array(b, v.parray, ctx);
  } else if (t == VT_EMPTY || t == VT_NULL) {
    b.setNone();
  } else if (is_signed(t)) {
    b.setInt(signed_value(v));
  } else if (is_unsigned(t)) {
    b.setUint(unsigned_value(v));
  } else if (t == VT_R4) {
    b.setReal(v.fltVal);
  } else if (t == VT_R8) {
    b.setReal(v.dblVal);
  } else if (t == VT_BSTR) {
    put_text(b, v.bstrVal);
  } else if (t == VT_DISPATCH || t == VT_UNKNOWN) {
    if (!v.punkVal) {
      b.setNullObject();
    } else if (auto cap = export_object(v.punkVal, t == VT_DISPATCH, ctx)) {
      b.setObject(kj::mv(*cap));
    } else {
      b.setNullObject();
    }
  } else {
    b.setNone();
  }
}

// A caller's argument onto the wire; a by-reference argument carries its
// current value.
void put_arg(wire::Variant::Builder b, const VARIANT& v, const WireContext& ctx) {
  if (!(v.vt & VT_BYREF)) {
    put_value(b, v, ctx);
    return;
  }
  VARTYPE base = v.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    b.setVt(v.vt);
    put_value(b.initVariant(), *v.pvarVal, ctx);
    return;
  }
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = base;
  if (base & VT_ARRAY)
    plain.parray = *v.pparray;
  else if (ULONG size = value_size(base))
    std::memcpy(&plain.llVal, v.byref, size);
  put_value(b, plain, ctx);
  b.setVt(v.vt);
}

HRESULT get_value(wire::Variant::Reader r, VARIANT& out, const ConnectionPtr& conn);

HRESULT get_array(wire::SafeArray::Reader a, VARTYPE et, VARIANT& out, const ConnectionPtr& conn) {
  bool bytes = et == VT_UI1 || et == VT_I1;
  std::optional<Pieces> pieces;
  if (bytes && a.hasByteChunks()) pieces.emplace(a.getByteChunks());
  capnp::Data::Reader one;
  capnp::List<wire::Variant>::Reader list;
  if (bytes && !pieces) one = a.getBytes();
  if (!bytes) list = a.getElements();
  ULONG n = bytes ? static_cast<ULONG>(pieces ? pieces->size : one.size()) : list.size();
  // Reading a malformed message throws: the array and the element on its way
  // in are freed on that path as on every other.
  std::unique_ptr<SAFEARRAY, decltype(&SafeArrayDestroy)> sa(SafeArrayCreateVector(et, a.getLowerBound(), n),
                                                             &SafeArrayDestroy);
  if (!sa) return E_OUTOFMEMORY;
  auto* data = static_cast<BYTE*>(sa->pvData);
  if (bytes) {
    if (pieces)
      pieces->copy_to(data);
    else if (n)
      std::memcpy(data, one.begin(), n);
  } else {
    for (ULONG i = 0; i < n; ++i) {
      CComVariant e;
      HRESULT hr = get_value(list[i], e, conn);
      if (SUCCEEDED(hr) && et != VT_VARIANT && e.vt != et) hr = VariantChangeType(&e, &e, 0, et);
      if (FAILED(hr)) return hr;
      void* p = data + std::size_t(i) * sa->cbElements;
      if (et == VT_VARIANT)
        *static_cast<VARIANT*>(p) = e;
      else
        std::memcpy(p, &e.llVal, sa->cbElements);
      VariantInit(&e);  // ownership moved into the array
    }
  }
  out.vt = VT_ARRAY | et;
  out.parray = sa.release();
  return S_OK;
}

// A value from the wire, owned by `out`; VT_BYREF is dropped (the caller
// knows it from the reader).
HRESULT get_value(wire::Variant::Reader r, VARIANT& out, const ConnectionPtr& conn) {
  VariantInit(&out);
  VARTYPE vt = r.getVt() & ~VT_BYREF;
  if (vt == VT_VARIANT) {
    if (r.which() != wire::Variant::VARIANT) return DISP_E_BADVARTYPE;
    return get_value(r.getVariant(), out, conn);
  }
  VARTYPE t = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) {
    if (r.which() == wire::Variant::NULL_ARRAY) {
      out.vt = vt;
      return S_OK;
    }
    if (r.which() != wire::Variant::ARRAY) return DISP_E_BADVARTYPE;
    return get_array(r.getArray(), t, out, conn);
  }
  switch (r.which()) {
    case wire::Variant::NONE:
      if (t != VT_EMPTY && t != VT_NULL) return DISP_E_BADVARTYPE;
      out.vt = t;
      return S_OK;
    case wire::Variant::INT: {
      if (!is_signed(t)) return DISP_E_BADVARTYPE;
      out.vt = t;
      LONGLONG x = r.getInt();
      switch (t) {
        case VT_I1: out.cVal = static_cast<CHAR>(x); break;
        case VT_I2: out.iVal = static_cast<SHORT>(x); break;
        case VT_BOOL: out.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_I8: out.llVal = x; break;
        default: out.lVal = static_cast<LONG>(x);
      }
      return S_OK;
    }
    case wire::Variant::UINT: {
      if (!is_unsigned(t)) return DISP_E_BADVARTYPE;
      out.vt = t;
      ULONGLONG x = r.getUint();
      switch (t) {
        case VT_UI1: out.bVal = static_cast<BYTE>(x); break;
        case VT_UI2: out.uiVal = static_cast<USHORT>(x); break;
        case VT_UI8: out.ullVal = x; break;
        default: out.ulVal = static_cast<ULONG>(x);
      }
      return S_OK;
    }
    case wire::Variant::REAL:
      if (t == VT_R4)
        out.fltVal = static_cast<FLOAT>(r.getReal());
      else if (t == VT_R8)
        out.dblVal = r.getReal();
      else
        return DISP_E_BADVARTYPE;
      out.vt = t;
      return S_OK;
    case wire::Variant::TEXT:
      if (t != VT_BSTR) return DISP_E_BADVARTYPE;
      out.vt = VT_BSTR;
      out.bstrVal = get_text(r.getText());
      return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    case wire::Variant::LONG_TEXT:
      if (t != VT_BSTR) return DISP_E_BADVARTYPE;
      out.vt = VT_BSTR;
      out.bstrVal = get_long_text(r.getLongText());
      return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    case wire::Variant::NULL_TEXT:
      if (t != VT_BSTR) return DISP_E_BADVARTYPE;
      out.vt = VT_BSTR;
      return S_OK;
    case wire::Variant::OBJECT:
      if (t != VT_DISPATCH && t != VT_UNKNOWN) return DISP_E_BADVARTYPE;
      out.vt = t;
      out.pdispVal = import_object(r.getObject(), conn);
      return S_OK;
    case wire::Variant::NULL_OBJECT:
      if (t != VT_DISPATCH && t != VT_UNKNOWN) return DISP_E_BADVARTYPE;
      out.vt = t;
      return S_OK;
    default: return DISP_E_BADVARTYPE;
  }
}

// Writes a returned by-reference value into the caller's argument.
void store_back(VARIANT& arg, VARIANT& value) {
  VARTYPE base = arg.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    VariantClear(arg.pvarVal);
    *arg.pvarVal = value;
    VariantInit(&value);
    return;
  }
  if (value.vt != base && FAILED(VariantChangeType(&value, &value, 0, base))) {
    VariantClear(&value);
    return;
  }
  if (base & VT_ARRAY) {
    SafeArrayDestroy(*arg.pparray);
    *arg.pparray = value.parray;
  } else {
    // Free what the old value owned, then move the new one in.
    VARIANT old;
    VariantInit(&old);
    old.vt = base;
    std::memcpy(&old.llVal, arg.byref, value_size(base));
    VariantClear(&old);
    std::memcpy(arg.byref, &value.llVal, value_size(base));
  }
  VariantInit(&value);
}

// ---------------------------------------------------------------- client proxy

constexpr std::size_t kMaxQueuedEvents = 100000;

class RemoteDispatch final : public IDispatch, public IVwAsyncSink {
 public:
  RemoteDispatch(ConnectionPtr conn, wire::Dispatch::Client cap)
      : conn_(std::move(conn)), cap_(kj::heap<wire::Dispatch::Client>(kj::mv(cap))) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) destroy();
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override;
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override;

  void PostInvoke(DISPID id, EventArgs args, std::function<void(HRESULT)> done) override;
  void OnDisconnect(std::function<void()> callback) override;

  // Loop thread only.
  wire::Dispatch::Client& cap() { return *cap_; }
  const ConnectionPtr& connection() const { return conn_; }

 private:
  struct Event {
    DISPID id;
    EventArgs args;
    std::function<void(HRESULT)> done;
  };

  void destroy() {
    if (watch_id_) conn_->unwatch(watch_id_);
    // The capability belongs to the loop thread.
    Runtime& rt = Runtime::get();
    if (rt.on_loop_thread()) {
      delete this;
    } else {
      rt.post([this] { delete this; });
    }
  }
  void send_next_event();  // loop thread
  // The object's description, asked once: S_OK, or why there is none.
  HRESULT type_desc(std::shared_ptr<OwnedInterfaceDesc>& out);

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<OwnedInterfaceDesc> type_desc_;  // under mutex_
  ConnectionPtr conn_;
  kj::Own<wire::Dispatch::Client> cap_;
  std::mutex mutex_;
  std::deque<Event> events_;
  bool sending_ = false;
  // The reply to the last event sent, kept until the next one goes out
  // (loop thread): dropping a reply sends the call's Finish to the client.
  kj::Own<capnp::Response<wire::Dispatch::InvokeResults>> last_reply_;
  std::uint64_t watch_id_ = 0;
};

// IConnectionPointContainer / IConnectionPoint of a remote object, over their
// dispatch forms.
class RemoteConnectionPoint final : public ComObject<RemoteConnectionPoint, IConnectionPoint> {
 public:
  explicit RemoteConnectionPoint(CComPtr<IVwConnectionPoint> cp) : cp_(std::move(cp)) {}
  HRESULT GetConnectionInterface(IID* piid) override {
    if (!piid) return E_POINTER;
    CComBSTR text;
    HRESULT hr = cp_->GetConnectionInterface(&text);
    if (FAILED(hr)) return hr;
    return guid_from_text(text.view(), *piid) ? S_OK : E_UNEXPECTED;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return cp_->Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return cp_->Unadvise(cookie); }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  CComPtr<IVwConnectionPoint> cp_;
};

class RemoteConnectionPointContainer final
    : public ComObject<RemoteConnectionPointContainer, IConnectionPointContainer> {
 public:
  explicit RemoteConnectionPointContainer(CComPtr<IVwConnectionPointContainer> c) : c_(std::move(c)) {}
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    CComBSTR text(guid_to_text(riid));
    CComPtr<IVwConnectionPoint> cp;
    HRESULT hr = c_->FindConnectionPoint(text, &cp);
    if (FAILED(hr)) return hr;
    if (!cp) return E_UNEXPECTED;
    *ppCP = new RemoteConnectionPoint(cp);
    return S_OK;
  }

 private:
  CComPtr<IVwConnectionPointContainer> c_;
};

// The progress of the calls over a connection, by which their deadlines count.
ProgressClock progress_of(const ConnectionPtr& conn) {
  return ProgressClock(conn->state(), &conn->state()->last_progress);
}

HRESULT remote_query(RemoteDispatch* self, REFIID riid, IDispatch** out) {
  *out = nullptr;
  if (self->connection()->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  auto found = std::make_shared<CComPtr<IDispatch>>();
  HRESULT hr = run_on_loop(
      [self, riid, found, conn = self->connection()]() -> kj::Promise<HRESULT> {
        auto req = self->cap().queryInterfaceRequest();
        auto b = guid_bytes(riid);
        req.setIid(kj::arrayPtr(b.data(), b.size()));
        return req.send().then([found, conn](capnp::Response<wire::Dispatch::QueryInterfaceResults>&& r) {
          HRESULT hr = r.getHr();
          if (SUCCEEDED(hr) && r.hasObject()) found->Attach(import_object(r.getObject(), conn));
          return hr;
        });
      },
      CoGetCallTimeout(), progress_of(self->connection()));
  if (SUCCEEDED(hr) && !*found) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) *out = found->Detach();
  return hr;
}

HRESULT RemoteDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVwRemoteObject) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (riid == IID_IVwAsyncSink) {
    *ppv = static_cast<IVwAsyncSink*>(this);
  } else if (riid == IID_IConnectionPointContainer || riid == IID_IConnectionPoint) {
    bool container = riid == IID_IConnectionPointContainer;
    CComPtr<IDispatch> remote;
    HRESULT hr = remote_query(this, container ? IVwConnectionPointContainer::iid : IVwConnectionPoint::iid, &remote.p);
    // A lost server and a refused caller are told as such; any other failure
    // means the object has no connection points.
    if (FAILED(hr))
      return hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == E_ACCESSDENIED ? hr
                                                                                                      : E_NOINTERFACE;
    if (container) {
      CComPtr<IVwConnectionPointContainer> typed;
      proxy_for(remote, IVwConnectionPointContainer::iid, reinterpret_cast<void**>(&typed.p));
      *ppv = static_cast<IConnectionPointContainer*>(new RemoteConnectionPointContainer(typed));
    } else {
      CComPtr<IVwConnectionPoint> typed;
      proxy_for(remote, IVwConnectionPoint::iid, reinterpret_cast<void**>(&typed.p));
      *ppv = static_cast<IConnectionPoint*>(new RemoteConnectionPoint(typed));
    }
    return S_OK;
  } else {
    CComPtr<IDispatch> remote;
    HRESULT hr = remote_query(this, riid, &remote.p);
    if (FAILED(hr)) return hr;
    // Described interfaces get their typed proxy; dispinterfaces and others
    // are the dispatch proxy itself.
    if (const InterfaceDesc* d = find_interface(riid); d && !d->dispinterface) {
      *ppv = d->make_proxy(remote);
      return S_OK;
    }
    *ppv = remote.Detach();
    return S_OK;
  }
  AddRef();
  return S_OK;
}

HRESULT RemoteDispatch::type_desc(std::shared_ptr<OwnedInterfaceDesc>& out) {
  {
    std::lock_guard lock(mutex_);
    if (type_desc_) {
      out = type_desc_;
      return S_OK;
    }
  }
  if (conn_->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  auto found = std::make_shared<std::shared_ptr<OwnedInterfaceDesc>>();
  HRESULT hr = run_on_loop(
      [this, found]() -> kj::Promise<HRESULT> {
        return cap().getTypeInfoRequest().send().then(
            [found](capnp::Response<wire::Dispatch::GetTypeInfoResults>&& r) {
              HRESULT hr = r.getHr();
              if (SUCCEEDED(hr) && r.hasInfo()) *found = get_type_desc(r.getInfo());
              return hr;
            });
      },
      CoGetCallTimeout(), progress_of(conn_));
  if (SUCCEEDED(hr) && !*found) hr = TYPE_E_ELEMENTNOTFOUND;
  if (FAILED(hr)) return hr;
  std::lock_guard lock(mutex_);
  if (!type_desc_) type_desc_ = *found;
  out = type_desc_;
  return S_OK;
}

HRESULT RemoteDispatch::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  std::shared_ptr<OwnedInterfaceDesc> desc;
  HRESULT hr = type_desc(desc);
  *n = SUCCEEDED(hr) ? 1 : 0;
  // An object without type information has none to count; a lost server is
  // told as such.
  return hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == RPC_E_TIMEOUT ? hr : S_OK;
}

HRESULT RemoteDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  std::shared_ptr<OwnedInterfaceDesc> desc;
  HRESULT hr = type_desc(desc);
  return FAILED(hr) ? hr : type_info_of(std::const_pointer_cast<const OwnedInterfaceDesc>(desc), info);
}

HRESULT RemoteDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (conn_->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  std::vector<std::u16string> copy;
  for (UINT i = 0; i < count; ++i) copy.emplace_back(names[i] ? names[i] : u"");
  auto found = std::make_shared<std::vector<DISPID>>();
  HRESULT hr = run_on_loop(
      [this, copy, found]() -> kj::Promise<HRESULT> {
        auto req = cap().getIdsOfNamesRequest();
        auto list = req.initNames(static_cast<unsigned>(copy.size()));
        for (std::size_t i = 0; i < copy.size(); ++i) {
          auto d = list.init(static_cast<unsigned>(i), static_cast<unsigned>(copy[i].size() * 2));
          for (std::size_t k = 0; k < copy[i].size(); ++k) {
            d[2 * k] = static_cast<BYTE>(copy[i][k] & 0xFF);
            d[2 * k + 1] = static_cast<BYTE>(copy[i][k] >> 8);
          }
        }
        return req.send().then([found](capnp::Response<wire::Dispatch::GetIdsOfNamesResults>&& r) {
          for (auto id : r.getIds()) found->push_back(id);
          return static_cast<HRESULT>(r.getHr());
        });
      },
      CoGetCallTimeout(), progress_of(conn_));
  for (UINT i = 0; i < count; ++i) ids[i] = i < found->size() ? (*found)[i] : DISPID_UNKNOWN;
  return hr;
}

HRESULT RemoteDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                               EXCEPINFO* excepInfo, UINT* argErr) {
  if (conn_->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  if (dp && dp->cNamedArgs) return DISP_E_NONAMEDARGS;
  struct Reply {
    CComVariant result;
    std::vector<CComVariant> byref;
    std::vector<bool> has_byref;
    UINT arg_err = 0;
    EXCEPINFO excep{};
    ~Reply() { clear_excep_info(excep); }
  };
  auto reply = std::make_shared<Reply>();
  UINT n = dp ? dp->cArgs : 0;
  if (n && !fits_message(wire_bytes_of(dp->rgvarg, n))) return RPC_E_MESSAGE_TOO_LARGE_HR;
  WireContext ctx{conn_, ExportContext{current_apartment()}};
  HRESULT hr = run_on_loop(
      [this, id, flags, dp, n, reply, ctx, want = result != nullptr]() -> kj::Promise<HRESULT> {
        auto req = cap().invokeRequest(message_size(n));
        req.setDispid(id);
        req.setFlags(flags);
        req.setWantResult(want);
        auto args = req.initArgs(n);
        for (UINT i = 0; i < n; ++i) put_arg(args[i], dp->rgvarg[i], ctx);
        return req.send().then([reply, n, conn = ctx.conn](capnp::Response<wire::Dispatch::InvokeResults>&& r) {
          HRESULT hr = r.getHr();
          reply->arg_err = r.getArgErr();
          if (hr == DISP_E_EXCEPTION && r.hasExcepInfo()) get_excep_info(r.getExcepInfo(), reply->excep);
          if (r.hasResult()) get_value(r.getResult(), reply->result, conn);
          auto byref = r.getByRef();
          reply->byref.resize(n);
          reply->has_byref.assign(n, false);
          for (UINT i = 0; i < n && i < byref.size(); ++i) {
            if (!(byref[i].getVt() & VT_BYREF)) continue;
            if (SUCCEEDED(get_value(byref[i], reply->byref[i], conn))) reply->has_byref[i] = true;
          }
          return hr;
        });
      },
      CoGetCallTimeout(), progress_of(conn_));
  if (hr == RPC_E_TIMEOUT || hr == RPC_S_CALL_FAILED_HR || hr == RPC_E_MESSAGE_TOO_LARGE_HR) return hr;
  // The caller's by-reference arguments take the returned values.
  for (UINT i = 0; i < n && i < reply->has_byref.size(); ++i)
    if (reply->has_byref[i] && (dp->rgvarg[i].vt & VT_BYREF)) store_back(dp->rgvarg[i], reply->byref[i]);
  if (result) {
    VariantClear(result);
    *result = reply->result.Detach();
  }
  if (argErr) *argErr = reply->arg_err;
  // The exception's texts belong to the caller now.
  if (hr == DISP_E_EXCEPTION && excepInfo) std::swap(*excepInfo, reply->excep);
  return hr;
}

void RemoteDispatch::PostInvoke(DISPID id, EventArgs args, std::function<void(HRESULT)> done) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // A client that stops reading does not make the server grow without end.
    if (events_.size() >= kMaxQueuedEvents) {
      if (done) done(RPC_E_CALL_REJECTED);
      return;
    }
    events_.push_back(Event{id, std::move(args), std::move(done)});
    if (!sending_) start = sending_ = true;
  }
  if (start) {
    AddRef();
    Runtime& rt = Runtime::get();
    if (rt.on_loop_thread())
      rt.step_last([this] { send_next_event(); });
    else
      post_after_reply([this] { Runtime::get().step_last([this] { send_next_event(); }); });
  }
}

// Sends the queued events one after the other: the sink sees them in order,
// and a slow sink holds up only its own queue.
void RemoteDispatch::send_next_event() {
  Event ev;
  {
    std::lock_guard lock(mutex_);
    // A lost client is known to the loop, which runs this: no need to ask
    // the socket once per event and sink.
    if (events_.empty() || conn_->known_broken()) {
      events_.clear();
      sending_ = false;
      Release();
      return;
    }
    ev = std::move(events_.front());
    events_.pop_front();
  }
  const std::vector<CComVariant>& values = *ev.args;
  if (!fits_message(wire_bytes_of(values, values.size()))) {
    if (ev.done) ev.done(RPC_E_MESSAGE_TOO_LARGE_HR);
    send_next_event();
    return;
  }
  WireContext ctx{conn_, {}};
  auto req = cap().invokeRequest(message_size(values.size()));
  req.setDispid(ev.id);
  req.setFlags(DISPATCH_METHOD);
  auto args = req.initArgs(static_cast<unsigned>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) put_value(args[static_cast<unsigned>(i)], values[i], ctx);
  Runtime& rt = Runtime::get();
  auto done = std::move(ev.done);
  auto sent = req.send();
  // The previous event's Finish follows this call, so that the client reads
  // both at once instead of waking once more for the Finish alone.
  last_reply_ = nullptr;
  rt.tasks().add(rt.awaited(sent.then(
                                    [this](capnp::Response<wire::Dispatch::InvokeResults>&& r) {
                                      HRESULT hr = r.getHr();
                                      last_reply_ = kj::heap(kj::mv(r));
                                      return hr;
                                    },
                                    [](kj::Exception&&) { return RPC_S_CALL_FAILED_HR; })
                                .exclusiveJoin(rt.io().provider->getTimer()
                                                   .afterDelay(CoGetCallTimeout() * kj::MILLISECONDS)
                                                   .then([] { return RPC_E_TIMEOUT; })))
                     .then([this, done](HRESULT hr) {
                       if (done) done(hr);
                       send_next_event();
                     }));
}

void RemoteDispatch::OnDisconnect(std::function<void()> callback) {
  std::uint64_t id = conn_->watch(std::move(callback));
  std::lock_guard lock(mutex_);
  watch_id_ = id;
}

IDispatch* import_object(wire::Dispatch::Client cap, const ConnectionPtr& conn) {
  return new RemoteDispatch(conn, kj::mv(cap));
}

// ---------------------------------------------------------------- server side

// The IDispatch that serves interface `iid` of an object, given the pointer
// it handed out for `iid`.  Described interfaces, IDispatch and the
// connection-point forms are dispatch interfaces: each is served through its
// own pointer, with its own dispatch ids, also when the object has several.
// Others are served through the object's IDispatch.
CComPtr<IDispatch> dispatch_of(IUnknown* itf, REFIID iid) {
  CComPtr<IDispatch> disp;
  if (iid == IID_IDispatch || iid == IVwConnectionPoint::iid || iid == IVwConnectionPointContainer::iid ||
      find_interface(iid)) {
    disp = static_cast<IDispatch*>(static_cast<void*>(itf));
  } else {
    itf->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp.p));
  }
  return disp;
}

// What large calls free (their messages, a replaced configuration's model,
// the pieces of its parse) is freed, not leaked, but glibc keeps it resident:
// once a block of some MiB was freed it raises its thresholds, puts blocks
// of up to 32 MiB in the arenas of the threads that made them and keeps an
// arena's free end up to twice that, and malloc_trim never gives back the
// free end of a thread's arena.  Overlapping calls on new connections use
// more arenas, and the resident set grew round by round.  So a process that
// serves gives blocks from 1 MiB on mappings of their own, gives back an
// arena's free end beyond 128 KiB when it is freed, and gives back the free
// pages inside the arenas once a large call is over.
constexpr int kOwnMappingBytes = 1 << 20;
constexpr int kKeptFreeEndBytes = 128 << 10;

void serve_with_large_blocks_given_back() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    ::mallopt(M_TRIM_THRESHOLD, kKeptFreeEndBytes);
  });
}

class DispatchServer final : public wire::Dispatch::Server {
 public:
  // Every reference a client holds keeps the server process alive.
  DispatchServer(CComPtr<IDispatch> obj, std::weak_ptr<Connection> conn, ExportContext ctx)
      : obj_(std::move(obj)), conn_(std::move(conn)), ctx_(std::move(ctx)) {
    CoAddRefServerProcess();
    if (auto c = conn_.lock()) {
      peer_state_ = c->state();
      ++peer_state_->objects;
    }
  }
  ~DispatchServer() {
    if (peer_state_) --peer_state_->objects;
    CoReleaseServerProcess();
  }

  kj::Promise<void> invoke(InvokeContext context) override;
  kj::Promise<void> queryInterface(QueryInterfaceContext context) override;
  kj::Promise<void> getIdsOfNames(GetIdsOfNamesContext context) override;
  kj::Promise<void> getTypeInfo(GetTypeInfoContext context) override;

 private:
  ConnectionPtr connection() {
    auto c = conn_.lock();
    if (!c) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    return c;
  }
  std::shared_ptr<CallQueue> queue_for(const ConnectionPtr& c) {
    return ctx_.apartment ? ctx_.apartment : c->dispatch_queue();
  }
  // Whether method `id` may give back a large result: its description
  // gives back a text or an array (loop thread).
  bool may_give_back_large(DISPID id);

  CComPtr<IDispatch> obj_;
  std::weak_ptr<Connection> conn_;
  ExportContext ctx_;
  std::shared_ptr<PeerState> peer_state_;  // counts the objects the peer holds
  std::optional<std::vector<DISPID>> large_results_;  // asked on the first call
};

bool DispatchServer::may_give_back_large(DISPID id) {
  if (!large_results_) {
    large_results_.emplace();
    auto unbounded = [](VARTYPE vt) {
      vt &= ~VT_BYREF;
      return vt == VT_BSTR || (vt & VT_ARRAY);
    };
    CComPtr<ITypeInfo> info;
    std::shared_ptr<OwnedInterfaceDesc> desc;
    if (SUCCEEDED(obj_->GetTypeInfo(0, 0, &info.p)) && info && SUCCEEDED(description_of(info, desc)) && desc)
      for (const MethodDesc& m : desc->desc.methods) {
        bool large = unbounded(m.result_vt);
        for (const ParamDesc& p : m.params) large = large || ((p.flags & PARAMFLAG_FOUT) && unbounded(p.vt));
        if (large) large_results_->push_back(m.id);
      }
  }
  return std::find(large_results_->begin(), large_results_->end(), id) != large_results_->end();
}

// Runs `work` on the serving thread with the caller's identity and returns
// to the loop thread when it is done.  A call whose promise is dropped before
// its turn (its caller gave up on it and the call allows that, or the caller
// is gone) is dropped unrun; one that runs meanwhile runs to its end.  What
// the call left for after its reply (the events it raised) goes out either
// way.
kj::Promise<void> serve_on(const std::shared_ptr<CallQueue>& queue, const ConnectionPtr& conn,
                           std::function<void()> work) {
  auto paf = kj::newPromiseAndCrossThreadFulfiller<void>();
  // Fulfilled when dropped: the promise resolves also when the queue drops
  // the call unrun (connection gone).
  struct Fulfil {
    kj::Own<kj::CrossThreadPromiseFulfiller<void>> f;
    ~Fulfil() {
      if (f) f->fulfill();
    }
  };
  struct Served {
    std::atomic<bool> abandoned{false};  // nothing waits for the call any more
    std::atomic<bool> finished{false};   // the work has run
    std::atomic<bool> handed_over{false};
    // What the call left for the loop to do after its reply; written by the
    // serving thread, handed over once, by whoever sees the call both
    // finished and answered or abandoned.
    std::vector<std::function<void()>> after_reply;
    bool hand_over() { return !handed_over.exchange(true) && !after_reply.empty(); }
    void run_after_reply() {
      for (auto& f : after_reply) kj::runCatchingExceptions([&] { f(); });
      after_reply.clear();
    }
  };
  auto served = std::make_shared<Served>();
  auto fulfiller = std::make_shared<Fulfil>();
  fulfiller->f = kj::mv(paf.fulfiller);
  // Until it begins, the call waits behind the one its queue serves.
  std::weak_ptr<CallQueue> weak_queue = queue;
  auto in_hand = std::make_shared<InHand>(conn->state(), [weak_queue]() -> std::vector<std::shared_ptr<PeerState>> {
    if (auto q = weak_queue.lock()) return {q->serving()};
    return {};
  });
  note_in_hand(conn);
  queue->post([fulfiller, work = std::move(work), conn, served, in_hand, weak_queue]() mutable {
    if (served->abandoned) return;
    in_hand->started();
    auto* outer = std::exchange(t_after_reply, &served->after_reply);
    auto q = weak_queue.lock();
    auto outer_peer = q ? q->exchange_serving(conn->state()) : nullptr;
    {
      PeerState::Serving serving(*conn->state());
      CallContextScope scope(&conn->peer());
      work();
    }
    if (q) q->exchange_serving(std::move(outer_peer));
    t_after_reply = outer;
    served->finished = true;
    if (served->abandoned && served->hand_over()) Runtime::get().post([served] { served->run_after_reply(); });
    fulfiller.reset();
  });
  return Runtime::get()
      .awaited(kj::mv(paf.promise))
      .then([served] {
        if (!served->hand_over()) return;
        // The reply is not written yet: it is, in the turns that follow, and
        // the socket's flush of it is then asked for with evalLast after this
        // one, which kj runs first.  So the sends start once the reply has
        // gone out, whatever the number of sinks.
        Runtime::get().tasks().add(kj::evalLast([served] { served->run_after_reply(); }));
      })
      .attach(kj::defer([served] {
        served->abandoned = true;
        if (served->finished && served->hand_over()) Runtime::get().post([served] { served->run_after_reply(); });
      }));
}

kj::Promise<void> DispatchServer::invoke(InvokeContext context) {
  auto conn = connection();
  auto params = context.getParams();
  struct Job {
    DISPID id = 0;
    WORD flags = DISPATCH_METHOD;
    bool want_result = false;
    std::vector<CComVariant> storage;  // values of the arguments
    std::vector<VARIANT> args;         // DISPPARAMS form; by-reference ones point into storage
    CComVariant result;
    HRESULT hr = E_UNEXPECTED;
    UINT arg_err = 0;
    EXCEPINFO excep{};
    bool ran = false;
    ~Job() { clear_excep_info(excep); }
    std::shared_ptr<CallQueue> result_apartment;
    // Large arguments, and what the call makes of them, count against the
    // caller's share of the budget until the call is over.
    kj::Own<MessageBudget::Reservation> held;
    // A call that may give back a large result holds the whole share while
    // it runs and until its reply has been written.
    kj::Own<MessageBudget::Reservation> whole;
  };
  auto job = std::make_shared<Job>();
  job->id = params.getDispid();
  job->flags = params.getFlags() ? params.getFlags() : DISPATCH_METHOD;
  job->want_result = params.getWantResult();
  auto list = params.getArgs();
  job->storage.resize(list.size());
  job->args.resize(list.size());
  HRESULT bad = S_OK;
  for (unsigned i = 0; i < list.size(); ++i) {
    HRESULT hr = get_value(list[i], job->storage[i], conn);
    if (FAILED(hr)) bad = hr;
    VARTYPE vt = list[i].getVt();
    VARIANT& a = job->args[i];
    VariantInit(&a);
    if (vt & VT_BYREF) {
      a.vt = vt;
      if ((vt & ~VT_BYREF) == VT_VARIANT)
        a.pvarVal = &job->storage[i];
      else
        a.byref = &job->storage[i].llVal;
      if ((vt & ~VT_BYREF) != VT_VARIANT) job->storage[i].vt = vt & ~VT_BYREF;
    } else {
      a = job->storage[i];  // borrowed
    }
  }
  if (FAILED(bad)) {
    context.getResults().setHr(bad);
    return kj::READY_NOW;
  }
  // A large call holds the budget with its arguments: its message was
  // counted until now, and what the call makes of them (a whole configuration
  // text, read into a model) is of their size again.  So the next large
  // message is read once the call is over, answered or dropped, and large
  // calls whose callers give up and call again do not pile up.
  const auto& peer = conn->state();
  if (std::size_t bytes = wire_bytes_of(job->storage, job->storage.size()); bytes > kUncheckedMessageBytes) {
    job->held = MessageBudget::get().hold(peer->account, 2 * bytes, peer);
    peer->note_progress();  // the copy took a while
  }
  // The arguments are copied out: the message that carried them (a whole
  // configuration text, say) need not stay while the call runs.
  context.releaseParams();
  // A call its caller gives up on (or whose caller is gone) is dropped if
  // it has not begun.
  context.allowCancellation();
  auto serve = [queue = queue_for(conn), job, obj = obj_, ctx = ctx_, conn] {
    return serve_on(queue, conn, [job, obj, ctx, conn] {
      HRESULT hr = check_access(AccessKind::Access, conn->peer(), ctx.appid, ctx.clsid);
      if (SUCCEEDED(hr)) {
        conn->mark_access_checked();
        DISPPARAMS dp{job->args.data(), nullptr, static_cast<UINT>(job->args.size()), 0};
        hr = obj->Invoke(job->id, GUID_NULL, 0, job->flags, &dp, job->want_result ? &job->result : nullptr,
                         &job->excep, &job->arg_err);
      }
      // What the large call freed goes back to the system now (see
      // serve_with_large_blocks_given_back).
      if (job->held || job->whole) ::malloc_trim(0);
      job->hr = hr;
      job->ran = true;
      job->result_apartment = current_apartment() ? current_apartment() : ctx.apartment;
    });
  };
  kj::Promise<void> served = nullptr;
  if (may_give_back_large(job->id)) {
    // It waits for its turn before it begins: what it makes of its result
    // (a whole configuration text) is not known before it ends.
    bool waits = false;
    const std::string account = peer->account;
    auto turn = MessageBudget::get().reserve_whole(account, peer, job->held.get(), waits);
    auto in_hand = std::make_shared<InHand>(
        peer, waits ? Ahead([account] { return MessageBudget::get().holders(account); }) : Ahead());
    if (waits) note_in_hand(conn);
    served = turn.then([job, in_hand, serve = kj::mv(serve)](kj::Own<MessageBudget::Reservation> r) mutable {
      job->whole = kj::mv(r);
      in_hand->started();
      return serve();
    });
  } else {
    // A large call begins once the loop has handled what came in with it:
    // the Finish of a caller that gave up on the call while it travelled
    // mostly follows it closely, and the call is then dropped before it
    // begins.
    served = job->held ? kj::evalLast(kj::mv(serve)) : serve();
  }
  auto ctx = ctx_;
  return served.then([context, job, conn, ctx]() mutable {
        if (!job->ran) throw KJ_EXCEPTION(DISCONNECTED, "call not served");
        std::size_t bytes = job->want_result ? wire_bytes(job->result) : 0;
        for (unsigned i = 0; i < job->args.size(); ++i)
          if (job->args[i].vt & VT_BYREF) bytes += wire_bytes(job->storage[i]);
        auto results = context.getResults(message_size(job->args.size() + 1));
        if (!fits_message(bytes)) {
          // The call ran, but what it gives back cannot travel.
          results.setHr(RPC_E_MESSAGE_TOO_LARGE_HR);
          return;
        }
        // A large reply holds the caller's share until it has been written:
        // the whole share of a call that waited for it, else its size.
        if (bytes > kUncheckedMessageBytes) {
          const auto& peer = conn->state();
          conn->hold_until_reply_written(job->whole ? kj::mv(job->whole)
                                                    : MessageBudget::get().hold(peer->account, bytes, peer));
        }
        results.setHr(job->hr);
        results.setArgErr(job->arg_err);
        if (job->hr == DISP_E_EXCEPTION) put_excep_info(results.initExcepInfo(), job->excep);
        WireContext wc{conn, ExportContext{job->result_apartment, ctx.appid, ctx.clsid}};
        if (job->want_result) put_value(results.initResult(), job->result, wc);
        auto byref = results.initByRef(static_cast<unsigned>(job->args.size()));
        for (unsigned i = 0; i < job->args.size(); ++i) {
          VARTYPE vt = job->args[i].vt;
          if (!(vt & VT_BYREF)) {
            byref[i].setVt(VT_EMPTY);
            byref[i].setNone();
            continue;
          }
          if ((vt & ~VT_BYREF) == VT_VARIANT) {
            byref[i].setVt(vt);
            put_value(byref[i].initVariant(), job->storage[i], wc);
          } else {
            put_value(byref[i], job->storage[i], wc);
            byref[i].setVt(vt);
          }
        }
        // The values are in the message now; large ones need not be held twice.
        job->result.Clear();
        job->storage.clear();
        job->args.clear();
      });
}

kj::Promise<void> DispatchServer::queryInterface(QueryInterfaceContext context) {
  auto conn = connection();
  GUID iid;
  if (!guid_from_bytes(context.getParams().getIid(), iid)) {
    context.getResults().setHr(E_INVALIDARG);
    return kj::READY_NOW;
  }
  HRESULT hr = check_access(AccessKind::Access, conn->peer(), ctx_.appid, ctx_.clsid);
  auto results = context.getResults();
  if (FAILED(hr)) {
    results.setHr(hr);
    return kj::READY_NOW;
  }
  conn->mark_access_checked();
  CComPtr<IUnknown> itf;
  hr = obj_->QueryInterface(iid, reinterpret_cast<void**>(&itf.p));
  if (SUCCEEDED(hr)) {
    CComPtr<IDispatch> disp = dispatch_of(itf, iid);
    if (!disp) {
      hr = E_NOINTERFACE;
    } else {
      results.setObject(kj::heap<DispatchServer>(disp, conn, ctx_));
    }
  }
  results.setHr(hr);
  return kj::READY_NOW;
}

kj::Promise<void> DispatchServer::getIdsOfNames(GetIdsOfNamesContext context) {
  auto names = context.getParams().getNames();
  std::vector<BSTR> strings;
  for (auto n : names) strings.push_back(get_text(n));
  std::vector<DISPID> ids(strings.size(), DISPID_UNKNOWN);
  HRESULT hr = obj_->GetIDsOfNames(GUID_NULL, strings.data(), static_cast<UINT>(strings.size()), 0, ids.data());
  for (BSTR s : strings) SysFreeString(s);
  auto results = context.getResults();
  results.setHr(hr);
  auto list = results.initIds(static_cast<unsigned>(ids.size()));
  for (unsigned i = 0; i < ids.size(); ++i) list.set(i, ids[i]);
  return kj::READY_NOW;
}

kj::Promise<void> DispatchServer::getTypeInfo(GetTypeInfoContext context) {
  auto results = context.getResults();
  CComPtr<ITypeInfo> info;
  HRESULT hr = obj_->GetTypeInfo(0, 0, &info.p);
  std::shared_ptr<OwnedInterfaceDesc> desc;
  if (SUCCEEDED(hr)) hr = info ? description_of(info, desc) : TYPE_E_ELEMENTNOTFOUND;
  results.setHr(hr);
  if (SUCCEEDED(hr)) put_type_desc(results.initInfo(), desc->desc);
  return kj::READY_NOW;
}

kj::Own<wire::Dispatch::Client> export_object(IUnknown* obj, bool dispatch, const WireContext& ctx) {
  // A proxy passed on hands over its own capability.
  CComPtr<IUnknown> remote;
  if (SUCCEEDED(obj->QueryInterface(IID_IVwRemoteObject, reinterpret_cast<void**>(&remote.p)))) {
    auto* rd = static_cast<RemoteDispatch*>(static_cast<IDispatch*>(static_cast<void*>(remote.p)));
    return kj::heap<wire::Dispatch::Client>(rd->cap());
  }
  CComPtr<IDispatch> disp;
  if (dispatch)
    disp = static_cast<IDispatch*>(static_cast<void*>(obj));
  else if (FAILED(obj->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp.p))))
    return kj::Own<wire::Dispatch::Client>();
  return kj::heap<wire::Dispatch::Client>(kj::heap<DispatchServer>(disp, ctx.conn, ctx.exports));
}

// ---------------------------------------------------------------- activation

class ActivatorServer final : public wire::Activator::Server {
 public:
  explicit ActivatorServer(std::weak_ptr<Connection> conn) : conn_(std::move(conn)) {}

  kj::Promise<void> createInstance(CreateInstanceContext context) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    conn->mark_used();
    CLSID clsid;
    IID iid;
    auto params = context.getParams();
    if (!guid_from_bytes(params.getClsid(), clsid) || !guid_from_bytes(params.getIid(), iid)) {
      context.getResults().setHr(E_INVALIDARG);
      return kj::READY_NOW;
    }
    ClassLookup cls;
    if (!lookup_local_server_class(clsid, cls)) {
      context.getResults().setHr(REGDB_E_CLASSNOTREG);
      return kj::READY_NOW;
    }
    struct Job {
      HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
      CComPtr<IDispatch> obj;
      GUID appid = GUID_NULL;
    };
    auto job = std::make_shared<Job>();
    job->appid = appid_of_class(clsid);
    // No idle exit while the object is being made; none made once it began.
    if (!hold_server_for_activation()) {
      context.getResults().setHr(CO_E_SERVER_STOPPING);
      return kj::READY_NOW;
    }
    auto queue = cls.apartment ? cls.apartment : conn->dispatch_queue();
    // Under way, the activation keeps the connection from counting as idle.
    ++conn->state()->activations;
    return serve_on(queue, conn,
                    [job, cls, clsid, iid, conn] {
                      job->hr = check_access(AccessKind::Launch, conn->peer(), job->appid, clsid);
                      if (FAILED(job->hr)) return;
                      // Launching lets the caller stay; only one that may
                      // call the object may also send it large messages.
                      if (SUCCEEDED(check_access(AccessKind::Access, conn->peer(), job->appid, clsid)))
                        conn->mark_access_checked();
                      else
                        conn->mark_checked();
                      CComPtr<IUnknown> unk;
                      job->hr = cls.factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&unk.p));
                      if (SUCCEEDED(job->hr) && unk) job->obj = dispatch_of(unk, iid);
                      if (SUCCEEDED(job->hr) && !job->obj) job->hr = E_NOINTERFACE;
                      if (SUCCEEDED(job->hr) && cls.single_use) class_object_used(cls.cookie);
                    })
        .then([context, job, conn, cls, clsid]() mutable {
          auto results = context.getResults();
          results.setHr(job->hr);
          if (SUCCEEDED(job->hr) && job->obj)
            results.setObject(kj::heap<DispatchServer>(job->obj, conn, ExportContext{cls.apartment, job->appid, clsid}));
          job->obj.Release();
          CoReleaseServerProcess();
        })
        .attach(kj::defer([state = conn->state()] {
          state->note_message();
          --state->activations;
        }));
  }

  kj::Promise<void> challenge(ChallengeContext context) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    conn->challenge() = tls::random_bytes(32);
    auto& nonce = conn->challenge();
    context.getResults().setNonce(kj::arrayPtr(nonce.data(), nonce.size()));
    return kj::READY_NOW;
  }

  kj::Promise<void> progressNotes(ProgressNotesContext) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    conn->state()->wants_notes = true;
    return kj::READY_NOW;
  }

  kj::Promise<void> prove(ProveContext context) override {
    auto conn = conn_.lock();
    if (!conn) throw KJ_EXCEPTION(DISCONNECTED, "connection gone");
    auto params = context.getParams();
    std::vector<unsigned char> nonce;
    nonce.swap(conn->challenge());  // a challenge answers one proof
    const CallerIdentity& peer = conn->peer();
    HRESULT hr = E_ACCESSDENIED;
    // Only a remote caller has an account to prove, and only before it has
    // asked for anything.
    if (peer.remote && peer.anonymous && !conn->used() && !nonce.empty()) {
      auto cert = params.getCertificate();
      auto sig = params.getSignature();
      std::string cert_pem(reinterpret_cast<const char*>(cert.begin()), cert.size());
      std::vector<unsigned char> signature(sig.begin(), sig.end());
      CallerIdentity proved;
      if (tls::verify(cert_pem, tls::proof_message(nonce, tls::machine_certificate()), signature) &&
          credentials::trusted_caller(cert_pem, peer.address, proved)) {
        conn->set_peer(std::move(proved));
        hr = S_OK;
      }
    }
    context.getResults().setHr(hr);
    return kj::READY_NOW;
  }

 private:
  std::weak_ptr<Connection> conn_;
};

std::shared_ptr<Connection> start_server_connection(kj::Own<kj::AsyncIoStream> stream, int fd, CallerIdentity peer) {
  Runtime& rt = Runtime::get();
  auto conn = own_connection(new Connection(kj::mv(stream), fd, std::move(peer), true));
  conn->start_server(kj::heap<ActivatorServer>(conn));
  rt.server_connections[conn.get()] = conn;
  Connection* key = conn.get();
  rt.tasks().add(conn->on_disconnect().then([key, &rt] {
    auto it = rt.server_connections.find(key);
    if (it == rt.server_connections.end()) return;
    auto c = it->second;
    rt.server_connections.erase(it);
    c->mark_broken();  // sinks of this client are dropped now
  }));
  return conn;
}

CallerIdentity peer_of_unix_socket(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return anonymous_identity("unix");
  std::vector<std::uint32_t> groups;
#ifdef SO_PEERGROUPS
  gid_t buf[256];
  socklen_t glen = sizeof buf;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, buf, &glen) == 0)
    for (socklen_t i = 0; i < glen / sizeof(gid_t); ++i) groups.push_back(buf[i]);
#endif
  return local_identity(cred.uid, cred.gid, cred.pid, groups);
}

std::string peer_address(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  return std::string(host) + ":" + port;
}

// What the listeners admit.  Every accepted socket holds a slot of its pool
// and its peer (a local account, a remote host) until it closes, so that no
// caller, and no number of callers, can take every descriptor of the
// process.  The shares are parts of the descriptor limit in force when the
// socket arrives (a limit lowered on the running process counts at once):
// - local accounts together a quarter, each a sixteenth; root and the
//   process's own account have a quarter of their own besides, each an
//   eighth, so that other accounts never crowd them out;
// - TCP hosts together a quarter, each a sixteenth; of these, callers not
//   yet through a launch or access check at most 64 together and 8 a host.
// The rest stays for the process's own work (its serial ports, files and
// outgoing connections).  A socket beyond its share is closed at once.
class Admission {
 public:
  enum class Pool { Local, LocalPrivileged, Tcp, TcpUnchecked, Count };
  struct Limits {
    std::size_t total, per_peer;
  };
  static Admission& get() {
    static auto* admission = new Admission();
    return *admission;
  }

  // Held by one socket of a peer until it closes.
  struct Slot {
    Slot(Admission& a, Pool pool, std::string peer) : admission(a), pool(pool), peer(std::move(peer)) {}
    ~Slot() { admission.release(pool, peer); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Admission& admission;
    Pool pool;
    std::string peer;
  };

  static Limits limits(Pool pool, std::size_t descriptors) {
    const std::size_t n = descriptors;
    switch (pool) {
      case Pool::Local: return {std::max<std::size_t>(n / 4, 4), std::max<std::size_t>(n / 16, 2)};
      case Pool::LocalPrivileged: return {std::max<std::size_t>(n / 4, 4), std::max<std::size_t>(n / 8, 2)};
      case Pool::Tcp: return {std::clamp<std::size_t>(n / 4, 4, 4096), std::clamp<std::size_t>(n / 16, 2, 256)};
      default: return {std::clamp<std::size_t>(n / 8, 2, 64), std::clamp<std::size_t>(n / 32, 1, 8)};
    }
  }

  // A slot for one socket of a peer; null when its share is taken.
  std::shared_ptr<Slot> admit(Pool pool, const std::string& peer) {
    rlimit limit{};
    std::size_t n = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) n = limit.rlim_cur;
    const Limits l = limits(pool, n);
    std::lock_guard lock(mutex_);
    Count& kind = counts_[static_cast<int>(pool)];
    std::size_t& of_peer = kind.by_peer[peer];
    if (kind.total >= l.total || of_peer >= l.per_peer) {
      if (of_peer == 0) kind.by_peer.erase(peer);
      return nullptr;
    }
    ++kind.total;
    ++of_peer;
    return std::make_shared<Slot>(*this, pool, peer);
  }

 private:
  struct Count {
    std::size_t total = 0;
    std::map<std::string, std::size_t> by_peer;
  };
  void release(Pool pool, const std::string& peer) {
    std::lock_guard lock(mutex_);
    Count& kind = counts_[static_cast<int>(pool)];
    --kind.total;
    auto it = kind.by_peer.find(peer);
    if (it != kind.by_peer.end() && --it->second == 0) kind.by_peer.erase(it);
  }

  std::mutex mutex_;
  Count counts_[static_cast<int>(Pool::Count)];
};

// A TCP caller has this long for its TLS handshake; then every caller has
// this long for passing a launch or access check: a connection that does
// neither is closed.
constexpr auto kHandshakeTimeout = 10 * kj::SECONDS;
constexpr auto kCheckTimeout = 30 * kj::SECONDS;
// A connection through which its peer holds no object of this process and
// sends nothing for this long is closed; it is looked at this often.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kIdleLook = 5 * kj::SECONDS;
// An accept that fails (no descriptor left, no memory) is tried again after
// this pause; the listener never stops by itself.
constexpr auto kAcceptRetryPause = 100 * kj::MILLISECONDS;

void close_unless_checked(const std::shared_ptr<Connection>& conn);
void close_when_idle(const std::shared_ptr<Connection>& conn);

kj::Promise<void> accept_loop(kj::ConnectionReceiver& receiver, bool tcp) {
  return receiver.accept().then(
      [&receiver, tcp](kj::Own<kj::AsyncIoStream> accepted) {
        // The socket goes on as a stream of ours (watched for reading only);
        // kj's stream closes its own descriptor of it.
        int fd = -1;
        KJ_IF_MAYBE(f, accepted->getFd()) { fd = ::fcntl(*f, F_DUPFD_CLOEXEC, 0); }
        accepted = nullptr;
        if (fd < 0) return accept_loop(receiver, tcp);
        kj::Own<kj::AsyncIoStream> stream = socket_stream(fd);
        if (!tcp) {
          CallerIdentity peer = peer_of_unix_socket(fd);
          const bool privileged = !peer.anonymous && (peer.uid == 0 || peer.uid == ::geteuid());
          using Pool = Admission::Pool;
          if (auto slot = Admission::get().admit(privileged ? Pool::LocalPrivileged : Pool::Local, peer.user_sid)) {
            auto conn = start_server_connection(kj::mv(stream).attach(kj::mv(slot)), fd, std::move(peer));
            close_unless_checked(conn);
            close_when_idle(conn);
          }
        } else {
          int one = 1;  // calls are small: no Nagle delay
          if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          // Remote peers are not authenticated: ANONYMOUS LOGON.
          const std::string address = fd >= 0 ? peer_address(fd) : "";
          CallerIdentity peer = anonymous_identity(address);
          const std::string host = host_of(address);
          auto slot = Admission::get().admit(Admission::Pool::Tcp, host);
          auto unchecked = slot ? Admission::get().admit(Admission::Pool::TcpUnchecked, host) : nullptr;
          if (slot && unchecked) {
            Runtime& rt = Runtime::get();
            rt.tasks().add(rt.io()
                               .provider->getTimer()
                               .timeoutAfter(kHandshakeTimeout,
                                             tls::server_context().wrapServer(kj::mv(stream).attach(kj::mv(slot))))
                               .then(
                                   [fd, peer, unchecked](kj::Own<kj::AsyncIoStream> secure) {
                                     auto conn = start_server_connection(kj::mv(secure), fd, peer);
                                     conn->hold_until_checked(unchecked);
                                     close_unless_checked(conn);
                                     close_when_idle(conn);
                                   },
                                   [](kj::Exception&&) {}));
          }
        }
        return accept_loop(receiver, tcp);
      },
      [&receiver, tcp](kj::Exception&&) {
        return Runtime::get().io().provider->getTimer().afterDelay(kAcceptRetryPause).then([&receiver, tcp] {
          return accept_loop(receiver, tcp);
        });
      });
}

// Closes a connection whose caller has not passed a launch or access check
// within its grace period (after the handshake, over TCP).
void close_unless_checked(const std::shared_ptr<Connection>& conn) {
  std::weak_ptr<Connection> weak = conn;
  Runtime& rt = Runtime::get();
  rt.tasks().add(rt.io().provider->getTimer().afterDelay(kCheckTimeout).then([weak] {
    if (auto c = weak.lock())
      if (!c->checked()) c->hang_up();
  }));
}

// Closes a connection once its peer holds no object of this process, has no
// activation under way and has sent nothing for kIdleTimeout.
void close_when_idle(const std::shared_ptr<Connection>& conn) {
  std::weak_ptr<Connection> weak = conn;
  Runtime& rt = Runtime::get();
  rt.tasks().add(rt.io().provider->getTimer().afterDelay(kIdleLook).then([weak] {
    auto c = weak.lock();
    if (!c || c->known_broken()) return;
    const PeerState& s = *c->state();
    const auto quiet = Clock::now().time_since_epoch() - Clock::duration(s.last_message.load());
    if (s.objects == 0 && s.activations == 0 && quiet >= kIdleTimeout)
      c->hang_up();
    else
      close_when_idle(c);
  }));
}

// Runs `f` on the loop thread and waits for its result (setup work only).
template <class F>
auto on_loop_sync(F f) -> decltype(f()) {
  using R = decltype(f());
  auto result = std::make_shared<std::optional<R>>();
  HRESULT hr = run_on_loop(
      [f, result]() -> kj::Promise<HRESULT> {
        *result = f();
        return S_OK;
      },
      30000);
  if (FAILED(hr) || !*result) return R{};
  return **result;
}

// Serves a listening socket on the loop thread.
HRESULT start_listener(int fd, bool tcp, ListenerId& id) {
  serve_with_large_blocks_given_back();
  id = on_loop_sync([fd, tcp]() -> ListenerId {
    Runtime& rt = Runtime::get();
    ListenerId lid = rt.next_listener++;
    auto receiver = rt.io().lowLevelProvider->wrapListenSocketFd(
        fd, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP | kj::LowLevelAsyncIoProvider::ALREADY_CLOEXEC |
                kj::LowLevelAsyncIoProvider::ALREADY_NONBLOCK);
    rt.accept_loops.emplace(lid, accept_loop(*receiver, tcp).eagerlyEvaluate(nullptr));
    rt.listeners.emplace(lid, kj::mv(receiver));
    return lid;
  });
  return id ? S_OK : E_FAIL;
}

// Why a socket could not be bound or put to listen, as a result code:
// "address in use" and "address not available" as the socket layer gives
// them, a refused one as access denied.
HRESULT listen_error(int error) {
  constexpr DWORD kAddressInUse = 10048;         // WSAEADDRINUSE
  constexpr DWORD kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
  switch (error) {
    case EADDRINUSE: return HRESULT_FROM_WIN32(kAddressInUse);
    case EADDRNOTAVAIL: return HRESULT_FROM_WIN32(kAddressNotAvailable);
    case EACCES:
    case EPERM: return E_ACCESSDENIED;
    default: return E_FAIL;
  }
}

}  // namespace

HRESULT listen_local(const std::string& socket_path, bool machine_wide, ListenerId& id) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return HRESULT_FROM_WIN32(ERROR_BAD_LENGTH);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return E_FAIL;
  ::unlink(socket_path.c_str());
  mode_t old = ::umask(0077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc == 0 && machine_wide) rc = ::chmod(socket_path.c_str(), 0666);
  if (rc != 0 || ::listen(fd, 64) != 0) {
    const int error = errno;
    ::close(fd);
    return listen_error(error);
  }
  return start_listener(fd, false, id);
}

HRESULT listen_tcp(const std::string& bind_address, std::uint16_t port, ListenerId& id) {
  if (!tls::ensure_machine_certificate()) return E_FAIL;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(bind_address.empty() ? nullptr : bind_address.c_str(), service.c_str(), &hints, &res) != 0)
    return E_INVALIDARG;
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 64) == 0;
  const int error = errno;
  ::freeaddrinfo(res);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return listen_error(error);
  }
  return start_listener(fd, true, id);
}

void stop_listener(ListenerId id) {
  Runtime::get().post([id] {
    Runtime& rt = Runtime::get();
    rt.accept_loops.erase(id);
    rt.listeners.erase(id);
  });
}

namespace {

// `server` is who calls back over the connection (into sinks handed over).
HRESULT finish_client_connection(std::function<kj::Promise<kj::Own<kj::AsyncIoStream>>()> open, int fd,
                                 CallerIdentity server, ConnectionPtr& out) {
  auto made = std::make_shared<ConnectionPtr>();
  HRESULT hr = run_on_loop(
      [open, fd, made, server]() -> kj::Promise<HRESULT> {
        return open().then(
            [fd, made, server](kj::Own<kj::AsyncIoStream> stream) {
              auto conn = own_connection(new Connection(kj::mv(stream), fd, server, false));
              conn->start_client();
              std::weak_ptr<Connection> weak = conn;
              Runtime::get().tasks().add(conn->on_disconnect().then([weak] {
                if (auto c = weak.lock()) c->mark_broken();
              }));
              *made = conn;
              return S_OK;
            },
            [](kj::Exception&&) { return RPC_S_SERVER_UNAVAILABLE_HR; });
      },
      CoGetCallTimeout());
  if (FAILED(hr) || !*made) return RPC_S_SERVER_UNAVAILABLE_HR;
  out = *made;
  return S_OK;
}

}  // namespace

HRESULT connect_local(const std::string& socket_path, const std::vector<std::uint32_t>& servers, ConnectionPtr& out) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return RPC_S_SERVER_UNAVAILABLE_HR;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return RPC_S_SERVER_UNAVAILABLE_HR;
  // A listener that takes no connection (stopped, or its backlog full) holds
  // the connect no longer than a call may wait for its answer.
  const DWORD ms = std::max<DWORD>(CoGetCallTimeout(), 1);
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return RPC_S_SERVER_UNAVAILABLE_HR;
  }
  timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  // Who answers: the kernel's word for the process that listens there.
  CallerIdentity server = peer_of_unix_socket(fd);
  if (server.anonymous || std::find(servers.begin(), servers.end(), server.uid) == servers.end()) {
    std::string expected;
    for (std::uint32_t uid : servers) expected += (expected.empty() ? "" : " or ") + std::to_string(uid);
    std::fprintf(stderr,
                 "COM: the server at %s runs as account %s, not as account %s that it should: another account "
                 "has taken its place; refused\n",
                 socket_path.c_str(), server.anonymous ? "unknown" : std::to_string(server.uid).c_str(),
                 expected.c_str());
    ::close(fd);
    return SEC_E_WRONG_PRINCIPAL;
  }
  return finish_client_connection(
      [fd]() -> kj::Promise<kj::Own<kj::AsyncIoStream>> {
        return socket_stream(fd);
      },
      fd, std::move(server), out);
}

namespace {

// A connected TCP socket to host:port, non-blocking; -1 when none of the
// host's addresses answers within the call deadline.
int open_tcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (::poll(&p, 1, static_cast<int>(CoGetCallTimeout())) == 1 &&
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        rc = 0;
    }
    if (rc != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(res);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The certificate the server at host:port presents now; empty when it
// cannot be had.
std::string current_server_certificate(const std::string& host, std::uint16_t port) {
  int fd = open_tcp(host, port);
  if (fd < 0) return {};
  return tls::fetch_server_certificate(fd, host, static_cast<int>(CoGetCallTimeout()));
}

// A TLS connection that trusts only `pinned`.
HRESULT connect_pinned(const std::string& host, std::uint16_t port, const std::string& pinned, ConnectionPtr& out) {
  int fd = open_tcp(host, port);
  if (fd < 0) return RPC_S_SERVER_UNAVAILABLE_HR;
  return finish_client_connection(
      [fd, host, pinned]() -> kj::Promise<kj::Own<kj::AsyncIoStream>> {
        auto raw = socket_stream(fd);
        auto ctx = tls::pinned_context(pinned);
        if (!ctx->context) return KJ_EXCEPTION(FAILED, "no certificate to trust");
        // The name checked is the pinned certificate's own: the pin already
        // says which server this is, under whatever name the caller used.
        auto& context = *ctx->context;
        kj::String name = kj::str(ctx->name.empty() ? host : ctx->name);
        auto handshake = context.wrapClient(kj::mv(raw), name);
        return handshake.then([ctx = kj::mv(ctx)](kj::Own<kj::AsyncIoStream> stream) mutable {
          return stream.attach(kj::mv(ctx));
        }).attach(kj::mv(name));
      },
      // Call-backs over a connection this process opened come from the
      // server it chose, authenticated by the certificate it pinned.
      fd, CallerIdentity{}, out);
}

// Proves this account to the server with the account's certificate; a
// server that does not trust it keeps the caller anonymous.
void prove_account(const ConnectionPtr& conn, const std::string& server_pem) {
  std::string cert, key;
  if (!credentials::client_key(cert, key)) return;
  run_on_loop(
      [conn, cert, key, server_pem]() -> kj::Promise<HRESULT> {
        return conn->activator().challengeRequest().send().then(
            [conn, cert, key, server_pem](capnp::Response<wire::Activator::ChallengeResults>&& r) -> kj::Promise<HRESULT> {
              auto n = r.getNonce();
              std::vector<unsigned char> signature;
              if (!tls::sign(key, tls::proof_message(std::vector<unsigned char>(n.begin(), n.end()), server_pem),
                             signature))
                return E_FAIL;
              auto req = conn->activator().proveRequest();
              req.setCertificate(kj::arrayPtr(reinterpret_cast<const kj::byte*>(cert.data()), cert.size()));
              req.setSignature(kj::arrayPtr(signature.data(), signature.size()));
              return req.send().then(
                  [](capnp::Response<wire::Activator::ProveResults>&& r) { return HRESULT(r.getHr()); });
            });
      },
      CoGetCallTimeout());
}

}  // namespace

HRESULT connect_tcp(const std::string& host, std::uint16_t port, ConnectionPtr& out) {
  const std::string where = host + ":" + std::to_string(port);
  std::string pinned = credentials::known_host(where);
  const bool known = !pinned.empty();
  if (!known) {
    // First contact: the certificate the server presents is kept and
    // trusted from now on.
    pinned = current_server_certificate(host, port);
    if (pinned.empty()) return RPC_S_SERVER_UNAVAILABLE_HR;
    credentials::remember_host(where, pinned);
  }
  HRESULT hr = connect_pinned(host, port, pinned, out);
  if (FAILED(hr) && known) {
    // Is it still the server this account knows?  A new certificate of the
    // same key is kept in place of the old one; another key is refused.
    std::string now = current_server_certificate(host, port);
    if (now.empty()) return hr;
    if (tls::key_fingerprint(now) != tls::key_fingerprint(pinned)) {
      std::fprintf(stderr,
                   "remote server %s presents key %s, not the key %s this account knows for it; refused. If the "
                   "server's key was changed on purpose, run `comcert forget %s` and connect again.\n",
                   where.c_str(), tls::key_fingerprint(now).c_str(), tls::key_fingerprint(pinned).c_str(),
                   where.c_str());
      return SEC_E_WRONG_PRINCIPAL;
    }
    if (now == pinned) return hr;
    credentials::remember_host(where, now);
    pinned = now;
    hr = connect_pinned(host, port, pinned, out);
  }
  if (SUCCEEDED(hr)) prove_account(out, pinned);
  return hr;
}

std::int32_t server_process(const ConnectionPtr& conn) { return conn->peer().remote ? 0 : conn->peer().pid; }

HRESULT remote_create_instance(const ConnectionPtr& conn, REFCLSID clsid, REFIID iid, void** ppv) {
  *ppv = nullptr;
  if (conn->broken()) return RPC_S_SERVER_UNAVAILABLE_HR;
  auto found = std::make_shared<CComPtr<IDispatch>>();
  HRESULT hr = run_on_loop(
      [conn, clsid, iid, found]() -> kj::Promise<HRESULT> {
        auto req = conn->activator().createInstanceRequest();
        auto c = guid_bytes(clsid);
        auto i = guid_bytes(iid);
        req.setClsid(kj::arrayPtr(c.data(), c.size()));
        req.setIid(kj::arrayPtr(i.data(), i.size()));
        return req.send().then([conn, found](capnp::Response<wire::Activator::CreateInstanceResults>&& r) {
          HRESULT hr = r.getHr();
          if (SUCCEEDED(hr) && r.hasObject()) found->Attach(import_object(r.getObject(), conn));
          return hr;
        });
      },
      CoGetCallTimeout());
  if (FAILED(hr)) return hr;
  if (!*found) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *ppv = found->Detach();
    return S_OK;
  }
  // The server made the object for this interface: its typed proxy needs no
  // further round trip.
  if (const InterfaceDesc* d = find_interface(iid); d && !d->dispinterface) {
    *ppv = d->make_proxy(*found);
    return S_OK;
  }
  return (*found)->QueryInterface(iid, ppv);
}

}  // namespace vw::com::rpc
