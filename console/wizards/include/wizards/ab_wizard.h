#pragma once
// The anti-burn procedure without its windows: full-screen red, green, blue
// and white on the selected panels, each for its duration, then the normal
// picture again.  A one-second timer of the console's queue drives the
// steps.  Every pattern goes through the document's operation with the
// control of the attachment the wizard was opened on; once the document has
// let go of that attachment the procedure stops, says so once and sends
// nothing more.
#include <functional>
#include <memory>
#include <vector>

#include "wallconsole/panel_operations.h"
#include "wallconsole/timer_queue.h"

enum ABPageId : UINT {
  IDD_AB_START = 263,
  IDD_AB_WIZARD = 264,
  IDD_AB_PROGRESS = 265,
  IDD_AB_FINISH = 266,
  IDD_AB_NOTIFY = 267,
};

constexpr int kAntiBurnDefaultSeconds = 300;
constexpr DWORD kAntiBurnMaxMinutes = 600;

// "Settings"/"AntiBurn Custom Duration": four minute values (red, green,
// blue, white), each clamped to 0..600; false when none is stored or the
// value is not 16 bytes.
bool ReadCustomAntiBurnDuration(const CCLRegMan& reg, DWORD minutes[4]);
void WriteCustomAntiBurnDuration(const CCLRegMan& reg, const DWORD minutes[4]);

// What the manager shows through the progress page and the wizard.
class IABWizardUi {
 public:
  virtual ~IABWizardUi() = default;
  virtual void StepTitle(const CString& title) {}
  virtual void ProgressRange(int max) {}
  virtual void ProgressPos(int pos) {}
  virtual void ProgressStep() {}
  virtual void EnableNext(bool enable) {}
  virtual void EnableBack(bool enable) {}
  // The procedure ended: to the finish page (Finish on, Cancel and Next off).
  virtual void ToFinishPage() {}
  // The wall the procedure ran on is gone (the configuration closed, the
  // service lost): nothing more is sent; told once.
  virtual void WallGone() {}
};

class CABWizardManager {
 public:
  CABWizardManager(CClientDoc& doc, ControlLease lease, ConsoleTimerQueue& timers, IABWizardUi* ui = nullptr);
  ~CABWizardManager();
  CABWizardManager(const CABWizardManager&) = delete;
  CABWizardManager& operator=(const CABWizardManager&) = delete;

  // ---- start page ----
  // Manual mode: the minutes of the checked colours (0 for the others)
  // become the durations and are stored.
  void SetManual(const DWORD minutes[4], const bool checked[4]);
  void SetAutomatic() { automatic_ = true; }
  void SetShutdownWhenFinished(bool on) { shutdown_ = on; }

  // ---- progress page ----
  void OnProgressActive();
  // Next: ends the running step at once; -1 stays on the page, 0 moves on.
  LONG OnProgressNext();
  // Cancel: the timer stops; the panels keep the last pattern sent.
  void Cancel();
  void KillTimer();
  // The wizard closed (`finished`: by Finish).  Finish on the procedure's
  // last wait, before its tick came, ends the procedure now (the panels are
  // switched off when that was asked for); otherwise the timer stops.
  void WizardClosed(bool finished);
  bool TimerRunning() const { return timer_ != 0; }

  int Step() const { return step_; }
  int Elapsed() const { return elapsed_; }
  int Duration(int colour) const { return durations_[colour]; }
  bool Automatic() const { return automatic_; }
  bool Shutdown() const { return shutdown_; }
  // The power operation of "Shutdown panels when finished", once started.
  PowerOperation* ShutdownOperation() { return powerOff_.get(); }
  std::unique_ptr<PowerOperation> TakeShutdownOperation() { return std::move(powerOff_); }
  // The wizard ended with Finish: the service learns that the procedure ran
  // (setAntiBurnWizComplete).  Its result; RPC_E_DISCONNECTED, and nothing
  // sent, once the wall is gone.
  HRESULT ReportCompleted();
  bool WallGone() const { return gone_; }

 private:
  void StartTimer();
  void Tick();
  void StartStep(int n);
  void Finish();
  void Gone();

  CClientDoc& doc_;
  ControlLease lease_;
  ConsoleTimerQueue& timers_;
  IABWizardUi fallbackUi_;
  IABWizardUi* ui_;
  UINT timer_ = 0;
  int elapsed_ = 0;
  int step_ = 0;
  // Next pressed: the running step ends at the next tick, whatever its
  // duration.
  bool endStep_ = false;
  bool finished_ = false;
  bool gone_ = false;
  bool automatic_ = true;
  bool shutdown_ = false;
  int durations_[4] = {kAntiBurnDefaultSeconds, kAntiBurnDefaultSeconds, kAntiBurnDefaultSeconds,
                       kAntiBurnDefaultSeconds};
  std::unique_ptr<PowerOperation> powerOff_;
};
