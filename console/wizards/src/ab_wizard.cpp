// The anti-burn procedure's logic.
#include "wizards/ab_wizard.h"

#include <algorithm>

#include "wizards/wizard_texts.h"

namespace {
// Runs the procedure as a state machine over step_: 0 before the first tick, 1 to 4 for the
// colours, 5 for the last wait after the normal picture is sent. Tick advances the step and sets
// the timer again, and Next forces the same Tick early. Once gone_ is set, no timer starts and
// Tick does nothing.
constexpr const char16_t* kDurationValue = u"AntiBurn Custom Duration";
constexpr LONG kScreen = 8;
}  // namespace

bool ReadCustomAntiBurnDuration(const CCLRegMan& reg, DWORD minutes[4]) {
  DWORD stored[4] = {};
  DWORD size = sizeof stored;
  // A value of any other length is refused before minutes is written, so the constructor then
  // keeps its 300-second defaults.
  if (reg.GetCUParameter(kSettingsSection, kDurationValue, stored, size) != 0 || size != sizeof stored) return false;
  for (int i = 0; i < 4; ++i) minutes[i] = std::min(stored[i], kAntiBurnMaxMinutes);
  return true;
}

void WriteCustomAntiBurnDuration(const CCLRegMan& reg, const DWORD minutes[4]) {
  reg.SetCUParameter(kSettingsSection, kDurationValue, minutes, 4 * sizeof(DWORD));
}

CABWizardManager::CABWizardManager(CClientDoc& doc, ControlLease lease, ConsoleTimerQueue& timers, IABWizardUi* ui)
    : doc_(doc), lease_(std::move(lease)), timers_(timers), ui_(ui ? ui : &fallbackUi_) {
  DWORD minutes[4];
  if (ReadCustomAntiBurnDuration(doc.Registry(), minutes))
    for (int i = 0; i < 4; ++i) durations_[i] = int(minutes[i]) * 60;
  lease_.WhenEnded([this] { Gone(); });
}

// The timer's callback captures this, so it must not outlive the manager.
CABWizardManager::~CABWizardManager() { KillTimer(); }

void CABWizardManager::SetManual(const DWORD minutes[4], const bool checked[4]) {
  automatic_ = false;
  DWORD stored[4];
  for (int i = 0; i < 4; ++i) {
    // An unchecked colour is not skipped: with duration 0 its pattern is still sent and ends at
    // the next tick, about a second later.
    stored[i] = checked[i] ? std::min(minutes[i], kAntiBurnMaxMinutes) : 0;
    durations_[i] = int(stored[i]) * 60;
  }
  WriteCustomAntiBurnDuration(doc_.Registry(), stored);
}

void CABWizardManager::Gone() {
  KillTimer();
  // Both the lease's end and a failed pattern send lead here; the exchange lets only the first one
  // tell the window.
  if (std::exchange(gone_, true)) return;
  ui_->WallGone();
}

void CABWizardManager::StartTimer() {
  if (timer_ || gone_) return;
  timer_ = timers_.SetTimer(1000, [this] {
    // Cleared before Tick, or the guard in StartTimer would refuse to set the next second's timer.
    timer_ = 0;
    Tick();
  });
}

void CABWizardManager::KillTimer() {
  if (timer_) timers_.KillTimer(std::exchange(timer_, 0));
}

void CABWizardManager::OnProgressActive() {
  ui_->EnableBack(false);
  elapsed_ = 0;
  StartTimer();
}

void CABWizardManager::StartStep(int n) {
  step_ = n;
  ui_->StepTitle(WizardText(IDS_WB_STEP1 + UINT(n) - 1));
  ui_->ProgressPos(0);
  ui_->ProgressRange(durations_[n - 1]);
  // Steps 1 to 4 send patterns 4 to 7.
  if (!panelops::testPatternLeased(doc_, lease_, 3 + n)) Gone();
}

void CABWizardManager::Tick() {
  if (gone_) return;
  // Taken once per tick, so Next during step 0 starts red without also ending it.
  const bool end = std::exchange(endStep_, false);
  ++elapsed_;
  ui_->ProgressStep();
  if (step_ == 0) {
    StartStep(1);
  } else if (step_ >= 1 && step_ <= 4) {
    if (end || elapsed_ >= durations_[step_ - 1]) {
      if (step_ < 4) {
        StartStep(step_ + 1);
      } else {
        step_ = 5;
        if (!panelops::testPatternLeased(doc_, lease_, kScreen)) Gone();
      }
      if (gone_) return;
      ui_->EnableBack(false);
      elapsed_ = 0;
      ui_->EnableNext(true);
    }
  } else if (step_ == 5) {
    Finish();
    ui_->ToFinishPage();
    return;
  }
  StartTimer();
}

void CABWizardManager::Finish() {
  KillTimer();
  // step_ stays 5 after the last tick, so WizardClosed can call this again; the flag prevents a
  // second power operation.
  if (finished_) return;
  finished_ = true;
  if (shutdown_ && !lease_.Ended()) {
    powerOff_ = std::make_unique<PowerOperation>(doc_, lease_, timers_, 0);
    powerOff_->Start();
  }
}

HRESULT CABWizardManager::ReportCompleted() {
  const std::shared_ptr<IPanelControl> control = lease_.Get();
  if (!control) return RPC_E_DISCONNECTED;
  return control->setAntiBurnWizComplete();
}

LONG CABWizardManager::OnProgressNext() {
  if (timer_) {
    KillTimer();
    endStep_ = true;
    Tick();  // ends the running step; in step 5 the tick ends the procedure
  }
  if (step_ != 5) {
    elapsed_ = 0;
    // Does nothing when Tick has already set the timer or the wall is gone.
    StartTimer();
    return -1;
  }
  // On to the finish page; a timer still running (Next ended the white
  // step) ends the procedure with its next tick.
  return 0;
}

void CABWizardManager::WizardClosed(bool finished) {
  if (finished && step_ == 5) return Finish();
  KillTimer();
}

void CABWizardManager::Cancel() {
  // The panels keep the last pattern sent.
  KillTimer();
}
