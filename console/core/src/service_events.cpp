// Service event records: the sink that makes them and the frame's queue that
// delays and applies them.
#include "wallconsole/service_events.h"

#include <algorithm>
#include <optional>

#include "platform/bstr.h"

// Turns the control object's events into records and applies them, some after a delay and behind a
// wait window. Invoke checks the arguments against a shape string and calls a handler, which fills
// a record and hands it on through Post. ServiceEventQueue applies a record at once when
// EventDelay gives 0; otherwise it keeps it in delayed_ under its timer's id until Fire takes it
// out. StartWait and Tick share waitCounter_, the milliseconds the wait window still has to stay
// up.
DWORD EventDelay(LONG kind) {
  switch (kind) {
    case kEvReset: case kEvFactoryMode: case kEvPowerOff: case kEvCustomPattern: return 1000;
    case kEvSetMode: case kEvMultiScale: return 500;
    case kEvTrackingAuto: return 8000;
    default: return 0;
  }
}

// ---- sink ----

ServiceEventPtr CControlEventSink::Make(LONG kind, LONG g, LONG i) {
  auto r = std::make_unique<ServiceEventRecord>();
  r->kind = kind;
  r->group = g;
  r->index = i;
  return r;
}

void CControlEventSink::Post(ServiceEventPtr r) {
  // Without a main window the event is dropped; a record that cannot be
  // posted is freed here by its unique_ptr.
  if (poster_) poster_->PostServiceEvent(std::move(r));
}

// One event makes two records. ApplyToPanel reads the four bytes by position, as columns, rows,
// index and group, so their order here must match it. The follow-up carries only the address.
void CControlEventSink::onSetMultiScale(LONG g, LONG i, BYTE w, BYTE h, BYTE pos, BYTE msg, LONG src) {
  ServiceEventPtr r = Make(kEvMultiScale, g, i);
  r->value = src;
  r->bytes[0] = w, r->bytes[1] = h, r->bytes[2] = pos, r->bytes[3] = msg;
  Post(std::move(r));
  Post(Make(kEvMultiScaleFollowUp, g, i));
}

void CControlEventSink::onPictureValue(LONG kind, LONG g, LONG i, LONG c, BYTE d) {
  // The range test relies on the picture kinds being consecutive; a kind outside them makes no
  // record.
  if (kind < kEvGraphicsUserMode || kind > kEvComponentData) return;
  ServiceEventPtr r = WithCommand(kind, g, i, c);
  r->bytes[0] = d;
  Post(std::move(r));
}

void CControlEventSink::onSetTrackingManual(LONG g, LONG i, LONG c, signed char d) {
  ServiceEventPtr r = WithCommand(kEvTrackingManual, g, i, c);
  // The cast keeps the bit pattern, so -1 travels as 255.
  r->bytes[0] = static_cast<BYTE>(d);
  Post(std::move(r));
}

void CControlEventSink::onSetPower(LONG g, LONG i, BYTE state) {
  // The kind decides the delay (0 for on, 1000 ms for off), while ApplyToPanel sets the panel's
  // state from the byte.
  ServiceEventPtr r = Make(state ? kEvPowerOn : kEvPowerOff, g, i);
  r->bytes[0] = state;
  Post(std::move(r));
}

void CControlEventSink::onOpenPortFail(const CString& port) {
  ServiceEventPtr r = Make(kEvOpenPortFail, 0, 0);
  r->text = port;
  Post(std::move(r));
}

void CControlEventSink::onByteEvent(LONG kind, LONG g, LONG i, BYTE b) {
  switch (kind) {
    case kEvAutoPower: case kEvAlwaysPower: case kEvGlobalOffset: case kEvVideoWindowSize:
    case kEvTx: case kEvApl: case kEvStudioMode: break;
    default: return;
  }
  ServiceEventPtr r = Make(kind, g, i);
  r->bytes[0] = b;
  Post(std::move(r));
}

namespace {

// Typed reading of one event argument; nullopt when the VARIANT does not
// carry that type.
std::optional<LONG> AsLong(const VARIANT& v) {
  // Narrower integers are widened: VT_I2 keeps its sign and VT_UI1 gives 0 to 255. By-reference
  // variants match no case and are refused.
  switch (v.vt) {
    case VT_I4: return v.lVal;
    case VT_INT: return v.intVal;
    case VT_I2: return v.iVal;
    case VT_UI1: return v.bVal;
    default: return std::nullopt;
  }
}
std::optional<BYTE> AsByte(const VARIANT& v) {
  // A VT_I1 value is read through the unsigned member of the same union, so -1 comes out as 255;
  // Invoke casts it back for manual tracking.
  if (v.vt == VT_UI1 || v.vt == VT_I1) return v.bVal;
  return std::nullopt;
}

// DISPPARAMS stores arguments last first, so with three arguments at(0) reads rgvarg[2]. A null
// pointer counts as no arguments. at() checks no range, so the caller must compare count() first.
class Args {
 public:
  explicit Args(const DISPPARAMS* p) : p_(p) {}
  UINT count() const { return p_ ? p_->cArgs : 0; }
  // Argument k in call order.
  const VARIANT& at(UINT k) const { return p_->rgvarg[p_->cArgs - 1 - k]; }

 private:
  const DISPPARAMS* p_;
};

// Event dispatch ids of the control object's event interface.
enum : DISPID {
  // The ids run on from 1, so the order of the names is their value. The six picture ids, 5 to 10,
  // must stay together because Invoke computes with their distance.
  kDispReset = 1, kDispFactoryMode, kDispSetMode, kDispMultiScale, kDispGraphicsUserMode, kDispGraphicsWhiteBalance,
  kDispGraphicsRgbYuv, kDispVideoUserMode, kDispVideoWhiteBalance, kDispComponentData, kDispTrackingManual,
  kDispSetPower, kDispTestPattern, kDispTrackingAuto, kDispPanelBusy, kDispInit, kDispPanelUnknown,
  kDispLoadConfiguration, kDispSaveConfiguration, kDispOpenPortFail, kDispSetServerMode, kDispResendSettings,
  kDispCloseConfiguration, kDispSerialNumber, kDispAutoPower, kDispAlwaysPower, kDispGlobalOffset,
  kDispVideoWindowSize, kDispPositionMove, kDispCustomPattern, kDispTx, kDispApl, kDispStudioMode,
};

// Argument shapes: L a 32-bit number, B a byte, S a string.
const char* Shape(DISPID id) {
  // The string's length is the required argument count, and each letter's place is the argument's
  // index in call order.
  switch (id) {
    case kDispReset: case kDispTrackingAuto: case kDispPanelBusy: case kDispInit: case kDispPanelUnknown:
    case kDispResendSettings: case kDispSerialNumber: return "LL";
    case kDispFactoryMode: case kDispSetMode: case kDispTestPattern: case kDispPositionMove:
    case kDispCustomPattern: return "LLL";
    case kDispMultiScale: return "LLBBBBL";
    case kDispGraphicsUserMode: case kDispGraphicsWhiteBalance: case kDispGraphicsRgbYuv:
    case kDispVideoUserMode: case kDispVideoWhiteBalance: case kDispComponentData:
    case kDispTrackingManual: return "LLLB";
    case kDispSetPower: case kDispAutoPower: case kDispAlwaysPower: case kDispGlobalOffset:
    case kDispVideoWindowSize: case kDispTx: case kDispApl: case kDispStudioMode: return "LLB";
    case kDispLoadConfiguration: case kDispSaveConfiguration: case kDispCloseConfiguration: return "";
    case kDispOpenPortFail: return "S";
    default: return nullptr;  // onSetServerMode and ids the sink does not know
  }
}

}  // namespace

HRESULT CControlEventSink::Invoke(DISPID id, const DISPPARAMS* params) {
  const char* shape = Shape(id);
  // An id without a shape is accepted and ignored before its arguments are looked at.
  if (!shape) return S_OK;
  Args a(params);
  const UINT n = UINT(std::char_traits<char>::length(shape));
  if (a.count() != n) return DISP_E_BADPARAMCOUNT;
  // Both arrays are indexed by argument position, not by type, hence b[2] for the third argument
  // of "LLB". Seven fits the longest shape, "LLBBBBL"; a longer one needs larger arrays.
  LONG l[7] = {};
  BYTE b[7] = {};
  CString s;
  // All arguments are converted before any handler runs, so a type mismatch posts nothing.
  for (UINT k = 0; k < n; ++k) {
    const VARIANT& v = a.at(k);
    if (shape[k] == 'L') {
      auto x = AsLong(v);
      if (!x) return DISP_E_TYPEMISMATCH;
      l[k] = *x;
    } else if (shape[k] == 'B') {
      auto x = AsByte(v);
      if (!x) return DISP_E_TYPEMISMATCH;
      b[k] = *x;
    } else {
      if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      // A null BSTR stands for an empty string, so s is left as it is.
      if (v.bstrVal) s = CString(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
    }
  }
  switch (id) {
    case kDispReset: onReset(l[0], l[1]); break;
    case kDispFactoryMode: onFactoryMode(l[0], l[1], l[2]); break;
    case kDispSetMode: onSetMode(l[0], l[1], l[2]); break;
    case kDispMultiScale: onSetMultiScale(l[0], l[1], b[2], b[3], b[4], b[5], l[6]); break;
    case kDispGraphicsUserMode: case kDispGraphicsWhiteBalance: case kDispGraphicsRgbYuv:
    case kDispVideoUserMode: case kDispVideoWhiteBalance: case kDispComponentData:
      // Maps by distance: kDispVideoUserMode is 8 and kDispGraphicsUserMode 5, which gives
      // kEvGraphicsUserMode + 3. Both enumerations must list the picture events in the same order.
      onPictureValue(kEvGraphicsUserMode + (id - kDispGraphicsUserMode), l[0], l[1], l[2], b[3]);
      break;
    case kDispTrackingManual: onSetTrackingManual(l[0], l[1], l[2], static_cast<signed char>(b[3])); break;
    case kDispSetPower: onSetPower(l[0], l[1], b[2]); break;
    case kDispTestPattern: onTestPattern(l[0], l[1], l[2]); break;
    case kDispTrackingAuto: onTrackingAuto(l[0], l[1]); break;
    case kDispPanelBusy: onPanelBusy(l[0], l[1]); break;
    case kDispInit: onInit(l[0], l[1]); break;
    case kDispPanelUnknown: onPanelUnknown(l[0], l[1]); break;
    case kDispLoadConfiguration: onLoadConfiguration(); break;
    case kDispSaveConfiguration: onSaveConfiguration(); break;
    case kDispOpenPortFail: onOpenPortFail(s); break;
    case kDispResendSettings: onResendSettings(l[0], l[1]); break;
    case kDispCloseConfiguration: onCloseConfiguration(); break;
    case kDispSerialNumber: onSetSerialNumber(l[0], l[1]); break;
    case kDispAutoPower: onByteEvent(kEvAutoPower, l[0], l[1], b[2]); break;
    case kDispAlwaysPower: onByteEvent(kEvAlwaysPower, l[0], l[1], b[2]); break;
    case kDispGlobalOffset: onByteEvent(kEvGlobalOffset, l[0], l[1], b[2]); break;
    case kDispVideoWindowSize: onByteEvent(kEvVideoWindowSize, l[0], l[1], b[2]); break;
    case kDispPositionMove: onSetPositionMove(l[0], l[1], l[2]); break;
    case kDispCustomPattern: onSetCustomPattern(l[0], l[1], l[2]); break;
    case kDispTx: onByteEvent(kEvTx, l[0], l[1], b[2]); break;
    case kDispApl: onByteEvent(kEvApl, l[0], l[1], b[2]); break;
    case kDispStudioMode: onByteEvent(kEvStudioMode, l[0], l[1], b[2]); break;
    default: break;
  }
  return S_OK;
}

// ---- the frame's queue ----

namespace {
// Both the timer period and the amount Tick takes off the counter.
constexpr UINT kWaitTickMs = 100;
constexpr LONG kMinWaitMs = 2000;
}  // namespace

ServiceEventQueue::~ServiceEventQueue() {
  // The timer callbacks capture this, so pending ones must be killed before the queue goes away.
  for (const auto& [id, rec] : delayed_) timers_.KillTimer(id);
  if (waitTimer_) timers_.KillTimer(waitTimer_);
  // The records still waiting are freed with the map, never applied.
}

bool ServiceEventQueue::PostServiceEvent(ServiceEventPtr record) {
  if (!record) return false;
  if (!host_.HasDocument()) return true;  // consumed: freed without applying
  const DWORD delay = EventDelay(record->kind);
  if (delay == 0) {
    // Applied inside this call and without a wait window, so it can overtake a delayed record
    // posted earlier.
    host_.ApplyServiceEvent(std::move(record));
    return true;
  }
  StartWait(delay);
  // The timer's id is the queue's own counter; the callback looks the record
  // up by it, so a record freed with the queue is never touched again.
  auto slot = std::make_shared<UINT>(0);
  // The id is known only once SetTimer returns, so the callback shares slot, which is filled right
  // after.
  const UINT id = timers_.SetTimer(delay, [this, slot] { Fire(*slot); });
  *slot = id;
  delayed_[id] = std::move(record);
  return true;
}

void ServiceEventQueue::Fire(UINT id) {
  auto it = delayed_.find(id);
  if (it != delayed_.end()) {
    // Taken out of the map before it is applied, so no iterator is in use if the host posts
    // another event meanwhile.
    ServiceEventPtr record = std::move(it->second);
    delayed_.erase(it);
    // The document may have closed during the delay; the record is then freed unapplied.
    if (host_.HasDocument()) host_.ApplyServiceEvent(std::move(record));
  }
  Tick();
}

void ServiceEventQueue::StartWait(DWORD delay) {
  // Zero means no wait is running. During a wait the window and timer are already there, and only
  // the counter may grow.
  if (waitCounter_ == 0) {
    if (!waitShown_) host_.ShowWaitWindow(true);
    waitShown_ = true;
    if (waitTimer_) timers_.KillTimer(waitTimer_);
    waitTimer_ = timers_.SetTimer(kWaitTickMs, [this] {
      waitTimer_ = 0;
      Tick();
    });
  }
  // Waits overlap instead of adding up: a 500 ms delay starts at 2000, and with 7000 left it
  // changes nothing.
  waitCounter_ = std::max<LONG>({waitCounter_, LONG(delay), kMinWaitMs});
}

// Every 100 ms, and once for every delayed record applied.
void ServiceEventQueue::Tick() {
  // From 2000 the window closes after 20 calls, counting those made by Fire.
  if (waitCounter_ != 0) waitCounter_ -= LONG(kWaitTickMs);
  if (waitCounter_ <= 0) {
    waitCounter_ = 0;
    if (waitTimer_) timers_.KillTimer(waitTimer_);
    waitTimer_ = 0;
    if (waitShown_) host_.ShowWaitWindow(false);
    waitShown_ = false;
    return;
  }
  // When Fire calls, the wait timer may still be pending; arming another would start a second
  // chain of ticks.
  if (!waitTimer_)
    waitTimer_ = timers_.SetTimer(kWaitTickMs, [this] {
      // Cleared first, so that Tick sees no pending timer and arms the next one.
      waitTimer_ = 0;
      Tick();
    });
}
