#pragma once
// Service events on the console side: the record of one event, the sink
// that turns the service's event calls into records, and the frame's queue
// that holds each record for the delay of its kind and hands it to the
// document.  Records are owned by unique_ptr from the moment they exist, so
// one that cannot be posted, or is still waiting when its queue goes, is
// freed.
#include <map>
#include <memory>

#include "platform/com/oaidl.h"
#include "platform/cstring.h"
#include "wallconsole/timer_queue.h"

// What happened, as the record's kind.
enum ServiceEventKind : LONG {
  kEvReset = 0, kEvFactoryMode = 1, kEvSetMode = 2, kEvMultiScale = 3, kEvMultiScaleFollowUp = 4,
  kEvGraphicsUserMode = 5, kEvGraphicsWhiteBalance = 6, kEvGraphicsRgbYuv = 7, kEvVideoUserMode = 8,
  kEvVideoWhiteBalance = 9, kEvComponentData = 10, kEvTrackingManual = 11, kEvPowerOn = 12, kEvPowerOff = 13,
  kEvTestPattern = 14, kEvTrackingAuto = 15, kEvBusy = 16, kEvInit = 17, kEvUnknown = 18,
  kEvLoadConfiguration = 19, kEvSaveConfiguration = 20, kEvOpenPortFail = 21, kEvNone22 = 22,
  kEvResendSettings = 23, kEvCloseConfiguration = 24, kEvSerialNumber = 25, kEvAutoPower = 26,
  kEvAlwaysPower = 27, kEvGlobalOffset = 28, kEvVideoWindowSize = 29, kEvPositionMove = 30,
  kEvCustomPattern = 31, kEvTx = 32, kEvApl = 33, kEvStudioMode = 34,
  kEvKindCount = 35,
};

struct ServiceEventRecord {
  LONG kind = 0;
  LONG group = 0;
  LONG index = 0;
  LONG command = -1;
  LONG value = -1;
  BYTE bytes[4] = {};
  CString text;
};
using ServiceEventPtr = std::unique_ptr<ServiceEventRecord>;

// Milliseconds the frame holds a record of `kind` before applying it; 0 for
// kinds applied at once and for kinds out of range.
DWORD EventDelay(LONG kind);

// Where the sink posts its records (the main frame).  Post returns false
// when there is no main window; the record is then freed by the caller's
// unique_ptr.
class IServiceEventPoster {
 public:
  virtual ~IServiceEventPoster() = default;
  virtual bool PostServiceEvent(ServiceEventPtr record) = 0;
};

// The console's receiver of the control object's events.  Each handler makes
// its record(s) and posts them; nothing touches the model here.  Every call
// succeeds towards the service.
class CControlEventSink {
 public:
  explicit CControlEventSink(IServiceEventPoster* poster) : poster_(poster) {}

  void onReset(LONG g, LONG i) { Post(Make(kEvReset, g, i)); }
  void onFactoryMode(LONG g, LONG i, LONG c) { Post(WithCommand(kEvFactoryMode, g, i, c)); }
  void onSetMode(LONG g, LONG i, LONG c) { Post(WithCommand(kEvSetMode, g, i, c)); }
  void onSetMultiScale(LONG g, LONG i, BYTE w, BYTE h, BYTE pos, BYTE msg, LONG src);
  void onPictureValue(LONG kind, LONG g, LONG i, LONG c, BYTE d);
  void onSetTrackingManual(LONG g, LONG i, LONG c, signed char d);
  void onSetPower(LONG g, LONG i, BYTE state);
  void onTestPattern(LONG g, LONG i, LONG c) { Post(WithCommand(kEvTestPattern, g, i, c)); }
  void onTrackingAuto(LONG g, LONG i) { Post(Make(kEvTrackingAuto, g, i)); }
  void onPanelBusy(LONG g, LONG i) { Post(Make(kEvBusy, g, i)); }
  void onInit(LONG g, LONG i) { Post(Make(kEvInit, g, i)); }
  void onPanelUnknown(LONG g, LONG i) { Post(Make(kEvUnknown, g, i)); }
  void onLoadConfiguration() { Post(Make(kEvLoadConfiguration, 0, 0)); }
  void onSaveConfiguration() { Post(Make(kEvSaveConfiguration, 0, 0)); }
  void onOpenPortFail(const CString& port);
  void onResendSettings(LONG g, LONG i) { Post(Make(kEvResendSettings, g, i)); }
  void onCloseConfiguration() { Post(Make(kEvCloseConfiguration, 0, 0)); }
  void onSetSerialNumber(LONG g, LONG i) { Post(Make(kEvSerialNumber, g, i)); }
  void onByteEvent(LONG kind, LONG g, LONG i, BYTE b);
  void onSetPositionMove(LONG g, LONG i, LONG c) { Post(WithCommand(kEvPositionMove, g, i, c)); }
  void onSetCustomPattern(LONG g, LONG i, LONG p) { Post(WithCommand(kEvCustomPattern, g, i, p)); }

  // One event call as it arrives through the event interface: dispatch id
  // and arguments (in reverse order, as DISPPARAMS carries them).  Arguments
  // of the wrong count or type are refused with DISP_E_BADPARAMCOUNT or
  // DISP_E_TYPEMISMATCH and post nothing; unknown ids (onSetServerMode
  // among them) are accepted and ignored.
  HRESULT Invoke(DISPID id, const DISPPARAMS* params);

 private:
  static ServiceEventPtr Make(LONG kind, LONG g, LONG i);
  static ServiceEventPtr WithCommand(LONG kind, LONG g, LONG i, LONG c) {
    ServiceEventPtr r = Make(kind, g, i);
    r->command = c;
    return r;
  }
  void Post(ServiceEventPtr r);
  IServiceEventPoster* poster_;
};

// The frame's scheduling of records.  Records of a kind with a delay wait on
// their own timer (and keep the wait window up for at least 2000 ms or their
// delay); the others are applied at once.  Records still waiting when the
// queue goes are freed without being applied.
class ServiceEventQueue : public IServiceEventPoster {
 public:
  struct Host {
    virtual ~Host() = default;
    // Whether there is an active document to apply records to.
    virtual bool HasDocument() = 0;
    virtual void ApplyServiceEvent(ServiceEventPtr record) = 0;
    virtual void ShowWaitWindow(bool show) {}
  };
  ServiceEventQueue(ConsoleTimerQueue& timers, Host& host) : timers_(timers), host_(host) {}
  ~ServiceEventQueue() override;

  bool PostServiceEvent(ServiceEventPtr record) override;
  size_t Waiting() const { return delayed_.size(); }
  LONG WaitCounter() const { return waitCounter_; }
  bool WaitWindowShown() const { return waitShown_; }

 private:
  void StartWait(DWORD delay);
  void Tick();
  void Fire(UINT id);

  ConsoleTimerQueue& timers_;
  Host& host_;
  std::map<UINT, ServiceEventPtr> delayed_;
  UINT waitTimer_ = 0;
  LONG waitCounter_ = 0;
  bool waitShown_ = false;
};
