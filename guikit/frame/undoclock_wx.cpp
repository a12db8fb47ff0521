// The undo manager's clock of the running program: a steady millisecond
// counter and wx timers.
#include <chrono>
#include <map>

#include <wx/app.h>
#include <wx/timer.h>

#include "wexa/undoredo.h"

namespace {

// wx timers; a stopped timer is deleted after the event that stopped it, since
// the callback may stop its own timer.
class WxClock : public IWEXAUndoClock {
 public:
  DWORD GetTickCount() override {
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  UINT_PTR SetTimer(DWORD ms, std::function<void()> fire) override {
    const UINT_PTR id = nextId_++;
    auto* t = new OneShot(this, id, std::move(fire));
    timers_[id] = t;
    t->StartOnce(int(ms));
    return id;
  }

  void KillTimer(UINT_PTR id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    OneShot* t = it->second;
    timers_.erase(it);
    t->Stop();
    if (wxTheApp)
      wxTheApp->CallAfter([t] { delete t; });
    else
      delete t;
  }

 private:
  class OneShot : public wxTimer {
   public:
    OneShot(WxClock* clock, UINT_PTR id, std::function<void()> fire) : clock_(clock), id_(id), fire_(std::move(fire)) {}
    void Notify() override {
      auto fire = fire_;
      clock_->KillTimer(id_);  // one shot: gone before the callback runs
      fire();
    }

   private:
    WxClock* clock_;
    UINT_PTR id_;
    std::function<void()> fire_;
  };

  UINT_PTR nextId_ = 1;
  std::map<UINT_PTR, OneShot*> timers_;
};

}  // namespace

IWEXAUndoClock& wexaUndoSystemClock() {
  static WxClock clock;
  return clock;
}
