// The white-balance wizard's logic.
#include "wizards/wb_wizard.h"

#include <cmath>

#include "wallconsole/panel_operations.h"
#include "wizards/wizard_texts.h"

namespace {

// Brings the selected wall panels to a target chromaticity and luminance by writing colour values,
// measuring the light and correcting until the error is within tolerance. AdjustPanel takes one
// panel per call and starts a chain of coroutines: RunAdjustment picks the procedure by signal_,
// AdjustByCoordinates repeats passes and StepLoop moves one quantity. settings_ carries targets,
// tolerances and the channel set between them. The chains wait on timers, so a panel is kept as an
// address and found again after a wait. Commands go through the lease, and its end leads to Gone.
constexpr LONG kWhiteBalanceFirst = 35;
constexpr LONG kGainsFirst = 45;
constexpr LONG kOffsetsFirst = 48;
// A command's value sits in the source block at the command number minus 30: 35 to 37 at bytes 5
// to 7, 45 to 47 at 15 to 17, 48 to 50 at 18 to 20.
constexpr LONG kFirstPictureCommand = 30;

bool IsReady(const _OnePanelInfo3& r) { return (r.flags & 1) && (r.state == 2 || r.state == 3); }

}  // namespace

HRESULT ReadWhiteBalance(const _OnePanelInfo3& r, LONG source, LONG firstCommand, BYTE out[3]) {
  const BYTE* block = r.SourceBlock(source);
  if (!block) return E_FAIL;
  for (int c = 0; c < 3; ++c) out[c] = block[firstCommand - kFirstPictureCommand + c];
  return S_OK;
}

// Sends the three values in turn and stops at the first one not accepted; those before it stay
// changed on the panel and in the record. S_FALSE is turned into E_FAIL, since callers test with
// FAILED.
HRESULT WriteWhiteBalance(IPanelControl* control, _OnePanelInfo3& r, LONG source, LONG firstCommand, const BYTE v[3]) {
  BYTE* block = r.SourceBlock(source);
  if (!block || !control) return E_FAIL;
  for (int c = 0; c < 3; ++c) {
    const LONG command = firstCommand + c;
    const HRESULT hr = firstCommand == kWhiteBalanceFirst
                           ? control->setPictureControlGraphicsWhiteBalance(r.group, r.index, command, v[c])
                           : control->setPictureControlGraphicsRGBYUV(r.group, r.index, command, v[c]);
    control->CheckServiceResult(hr);
    // A refused value never reaches the document.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    block[command - kFirstPictureCommand] = v[c];
  }
  return S_OK;
}

// A null ui is replaced by fallbackUi_, so ui_ is called without a check. The end of the lease
// reaches Gone even while no chain is running.
CWBWizardManager::CWBWizardManager(CClientDoc& doc, ControlLease lease, ConsoleTimerQueue& timers, IWBWizardUi* ui)
    : doc_(doc),
      lease_(std::move(lease)),
      timers_(timers),
      ui_(ui ? ui : &fallbackUi_),
      temps_(BuildColorTemperatures()),
      identifyTimer_{timers},
      adjustTimer_{timers} {
  lease_.WhenEnded([this] { Gone(); });
}

void CWBWizardManager::Gone() {
  // Only the plain timer stops here: this may run while a chain is busy
  // (under a message box of its own); a chain finds the wall gone at its
  // next call and ends as failed.
  KillWarmUpTimer();
  // The lease's end and a failed call can both lead here; the exchange lets WallGone be called
  // only once.
  if (std::exchange(gone_, true)) return;
  ui_->WallGone();
}

bool CWBWizardManager::PatternSelected(LONG pattern) {
  if (panelops::testPatternLeased(doc_, lease_, pattern)) return true;
  Gone();
  return false;
}

CWBWizardManager::~CWBWizardManager() {
  Cancel();
  KillWarmUpTimer();
}

IColorMeter* CWBWizardManager::Meter() const { return meter_ ? meter_ : settings_.analyser.get(); }

DWORD CWBWizardManager::SelectionCount() const { return doc_.m_panels.GetSelectionCount(); }

LONG CWBWizardManager::ConnectAnalyser(CString* error) {
  settings_.analyser.reset();  // the earlier one disconnects
  auto analyser = std::make_unique<CColorAnalyzer>();
  const LONG r = analyser->connect();
  if (r != 0) {
    if (error) *error = analyser->ErrorText();
    return r;
  }
  // Stored only once connected. After a failed attempt there is no analyser at all, as the earlier
  // one was dropped first.
  settings_.analyser = std::move(analyser);
  return 0;
}

HRESULT CWBWizardManager::CheckSelection() {
  const HRESULT hr = panelops::RunLeased(doc_, lease_, [&](IPanelControl* control) {
    return panelops::makeMultiscaleSelected(doc_, control, WORD(signal_));
  });
  if (hr == RPC_E_DISCONNECTED || lease_.Ended()) {
    Gone();
    return RPC_E_DISCONNECTED;
  }
  const DWORD n = SelectionCount();
  // An empty selection would pass the loop below as ready, so it has its own result. A selected
  // panel that is not ready gives 1, which FAILED does not catch.
  if (n == 0) return E_FAIL;
  for (DWORD i = 0; i < n; ++i) {
    const _OnePanelInfo3* r = doc_.m_panels.SelectedRecord(i);
    if (!r || !IsReady(*r)) return 1;
  }
  return 0;
}

LONG CWBWizardManager::StartWarmUp() {
  KillWarmUpTimer();
  if (!PatternSelected(kPatternWhite)) return RPC_E_DISCONNECTED;
  warmLeft_ = kWarmUpSeconds;
  warmTimer_ = timers_.SetTimer(1000, [this] { WarmUpTick(); });
  ui_->WarmUpRange(kWarmUpSeconds);
  return 0;
}

void CWBWizardManager::WarmUpTick() {
  // The timer that fired is spent, so its id is forgotten, and a tick that is not the last sets a
  // new one. With 3 seconds the first two ticks call WarmUpStep and the third ends the warm-up.
  warmTimer_ = 0;
  if (gone_) return;
  if (--warmLeft_ <= 0) {
    if (PatternSelected(kPatternScreen)) ui_->WarmUpDone();
    return;
  }
  ui_->WarmUpStep();
  warmTimer_ = timers_.SetTimer(1000, [this] { WarmUpTick(); });
}

void CWBWizardManager::KillWarmUpTimer() {
  if (warmTimer_) timers_.KillTimer(std::exchange(warmTimer_, 0));
}

void CWBWizardManager::SkipWarmUp() {
  KillWarmUpTimer();
  PatternSelected(kPatternScreen);
}

void CWBWizardManager::SendScreenPattern() { PatternSelected(kPatternScreen); }

void CWBWizardManager::SelectTemperature(int i) {
  // Stored even when out of range; the targets then stay as they were. Index 5 is the 6500 row and
  // sets 0.3138 and 0.331.
  tempIndex_ = i;
  if (i < 0 || i >= int(temps_.size())) return;
  settings_.targetX = temps_[size_t(i)].x;
  settings_.targetY = temps_[size_t(i)].y;
  // A colour temperature fixes the chromaticity only: the luminance is
  // kept as the panel gives it (a negative target means "no target").
  settings_.targetLv = -1.0f;
}

bool CWBWizardManager::SendPattern(_OnePanelInfo3& r, LONG pattern, DWORD colour) {
  const std::shared_ptr<IPanelControl> control = lease_.Get();
  if (!control) {
    Gone();
    return false;
  }
  const HRESULT hr = pattern == kPatternCustom ? control->TestPatternCustom(r.group, r.index, LONG(colour))
                                               : control->TestPattern(r.group, r.index, pattern);
  if (!control->CheckServiceResult(hr)) return false;
  if (hr != S_OK) return false;
  // Recorded only after S_OK, because IdentifyPanel later saves this field as the pattern to
  // restore.
  r.pattern = pattern;
  if (pattern == kPatternCustom) r.extColor = colour;
  return true;
}

// ---- identification ----

HRESULT CWBWizardManager::IdentifyPanel(std::function<void()> done) {
  if (SelectionCount() == 0) return E_FAIL;
  // Cancel comes before the save: it may put back an earlier pattern, and saving first could
  // record a test colour as the one to restore.
  Cancel();
  _OnePanelInfo3* r = doc_.m_panels.SelectedRecord(panelIndex_);
  if (!r) {
    if (done) done();
    return 0;
  }
  const PanelAddress panel{r->group, r->index};
  identifySaved_ = Saved{panel, true, r->pattern, r->extColor};
  identify_ = Identify(panel);
  identify_.Start([done = std::move(done)](int) {
    if (done) done();
  });
  return 0;
}

UiTask<int> CWBWizardManager::Identify(PanelAddress panel) {
  for (LONG p : {kPatternRed, kPatternGreen, kPatternBlue}) {
    if (_OnePanelInfo3* r = Find(panel)) SendPattern(*r, p, 0);
    co_await UiDelay{identifyTimer_, 1000};
  }
  if (_OnePanelInfo3* r = Find(panel)) SendPattern(*r, identifySaved_.pattern, identifySaved_.colour);
  identifySaved_.pending = false;
  co_return 0;
}

// ---- adjustment ----

LONG CWBWizardManager::FirstCommand() const {
  if (settings_.channelSet == 0) return kWhiteBalanceFirst;
  return settings_.stage == 0 ? kGainsFirst : kOffsetsFirst;
}

void CWBWizardManager::AdjustPanel(std::function<void(HRESULT)> done) {
  Cancel();
  // Counted before the work: a failed panel is passed over too.
  _OnePanelInfo3* r = doc_.m_panels.SelectedRecord(panelIndex_++);
  // A signal outside 24 to 26 is passed over as a success with nothing written; lastResult_ keeps
  // its earlier value.
  if (signal_ < 24 || signal_ > 26) {
    done(0);
    return;
  }
  if (!r || !Meter()) {
    lastResult_ = WBResult::Failed;
    done(E_FAIL);
    return;
  }
  current_ = PanelAddress{r->group, r->index};
  adjust_ = RunAdjustment();
  adjust_.Start([this, done = std::move(done)](WBResult result) {
    // The panel keeps the values written, whatever the result.
    lastResult_ = result;
    current_ = PanelAddress{};
    done(result == WBResult::Converged ? 0 : E_FAIL);
  });
}

void CWBWizardManager::Cancel() {
  if (identify_.Running()) {
    // The timer is killed before the coroutine is reset, so it cannot resume a frame that no
    // longer exists.
    identifyTimer_.Kill();
    identify_.Reset();
    if (_OnePanelInfo3* r = identifySaved_.pending ? Find(identifySaved_.panel) : nullptr)
      SendPattern(*r, identifySaved_.pattern, identifySaved_.colour);
    identifySaved_.pending = false;
  }
  if (adjust_.Running()) {
    adjustTimer_.Kill();
    adjust_.Reset();
    // The panel keeps the values written so far.
    lastResult_ = WBResult::Cancelled;
    current_ = PanelAddress{};
  }
}

UiTask<CWBWizardManager::Reading> CWBWizardManager::Measure() {
  co_await UiDelay{adjustTimer_, DWORD(settings_.settleTime)};
  Reading m;
  IColorMeter* meter = Meter();
  m.hr = meter ? meter->measure(m.Lv, m.x, m.y) : E_POINTER;
  // "Not connected" is a failure here as well.
  if (m.hr == 1) m.hr = E_FAIL;
  co_return m;
}

bool CWBWizardManager::Converged(const WBAdjustSettings& s, const Reading& m) {
  const bool lv = s.targetLv < 0 || std::fabs(s.targetLv - m.Lv) <= s.LvTolerance;
  return lv && std::fabs(s.targetX - m.x) <= s.xTolerance && std::fabs(s.targetY - m.y) <= s.yTolerance;
}

// 1 converged, 0 not, -1 the measurement failed.
UiTask<int> CWBWizardManager::Check() {
  const Reading m = co_await Measure();
  if (FAILED(m.hr)) co_return -1;
  co_return Converged(settings_, m) ? 1 : 0;
}

// Moves one quantity towards its target, with one measurement up front and one after each write.
// NotReached means the budget ran out, and AdjustByCoordinates carries on after it.
UiTask<WBResult> CWBWizardManager::StepLoop(Quantity q) {
  const WBAdjustSettings& s = settings_;
  const float target = q == Quantity::X ? s.targetX : q == Quantity::Y ? s.targetY : s.targetLv;
  const float tolerance = q == Quantity::X ? s.xTolerance : q == Quantity::Y ? s.yTolerance : s.LvTolerance;
  auto value = [q](const Reading& m) { return q == Quantity::X ? m.x : q == Quantity::Y ? m.y : m.Lv; };
  const _OnePanelInfo3* start = Find(current_);
  if (!start) co_return WBResult::Failed;
  const LONG first = FirstCommand();
  BYTE written[3];
  if (FAILED(ReadWhiteBalance(*start, signal_, first, written))) co_return WBResult::Failed;
  // running may leave the byte range in a luminance step, while written keeps the last value that
  // could be sent. From 253 a step of 3 gives 256, which is not taken over; a later step of -3
  // returns to 253, so the distances between the components survive.
  int running[3] = {written[0], written[1], written[2]};
  Reading m = co_await Measure();
  if (FAILED(m.hr)) co_return WBResult::Failed;
  double d = double(target) - value(m);
  // Channel set 1 moves the other way: a larger value gives less light.
  const bool inverted = s.channelSet == 1;
  int budget = s.passes;
  while (std::fabs(d) > tolerance) {
    if (budget < 1) break;
    --budget;
    int step = d >= 0 ? 1 : -1;
    // Up to 10 % off, the step is 1; beyond that it is the tenths of the relative error, cut to a
    // whole number. For a target of 89 and a reading of 60, 29 / 89 is 0.326 and the step 3, or -3
    // with channel set 1.
    const double relative = std::fabs(d / target);
    if (relative > 0.1) step *= int(relative * 10);
    if (inverted) step = -step;
    if (q != Quantity::Lv) {
      const int c = q == Quantity::X ? 0 : 1;  // x moves R, y moves G
      const int v = running[c] + step;
      if (v < 0 || v > 255) continue;  // nothing written; the budget is used
      running[c] = v;
      written[c] = BYTE(v);
    } else {
      // All three move; a component stays at its last value while its
      // running value is outside 1..254.
      for (int c = 0; c < 3; ++c) {
        running[c] += step;
        if (running[c] >= 1 && running[c] <= 254) written[c] = BYTE(running[c]);
      }
    }
    // Asked for on each turn, since the lease can end during a wait; the shared pointer keeps the
    // control alive through the write.
    const std::shared_ptr<IPanelControl> control = lease_.Get();
    if (!control) {
      Gone();
      co_return WBResult::Failed;
    }
    // Found again after every wait: the wall may have been reloaded.
    _OnePanelInfo3* panel = Find(current_);
    if (!panel) co_return WBResult::Failed;
    if (FAILED(WriteWhiteBalance(control.get(), *panel, signal_, first, written))) co_return WBResult::Failed;
    m = co_await Measure();
    if (FAILED(m.hr)) co_return WBResult::Failed;
    d = double(target) - value(m);
    ui_->AdjustProgressStep();
  }
  co_return std::fabs(d) <= tolerance ? WBResult::Converged : WBResult::NotReached;
}

// Repeats x, y and luminance, because correcting one can disturb the others. Each StepLoop has its
// own budget of s.passes as well, so 20 passes allow up to 20 * 3 * 20 = 1200 steps.
UiTask<WBResult> CWBWizardManager::AdjustByCoordinates() {
  int passesLeft = settings_.passes;
  int checked = co_await Check();
  while (checked == 0 && passesLeft > 0) {
    for (Quantity q : {Quantity::X, Quantity::Y, Quantity::Lv}) {
      // Without a luminance target the luminance is left as it is.
      if (q == Quantity::Lv && settings_.targetLv < 0) continue;
      if (co_await StepLoop(q) == WBResult::Failed) co_return WBResult::Failed;
    }
    --passesLeft;
    checked = co_await Check();
  }
  // 0 when the first check already passes, 1 after a single pass; AdjustWithPatterns decides on
  // this number.
  lastPassesUsed_ = settings_.passes - passesLeft;
  // The panel is judged by its last check, not by the pass counter.
  if (checked < 0) co_return WBResult::Failed;
  co_return checked == 1 ? WBResult::Converged : WBResult::NotReached;
}

// Signal 24 runs a coarse stage and, only once that has converged, a finer one with half the
// tolerances and 5 passes. The finer result counts, so a panel within the coarse limits can still
// end as NotReached.
UiTask<WBResult> CWBWizardManager::RunAdjustment() {
  WBAdjustSettings& s = settings_;
  s.xTolerance = s.yTolerance = 0.001f;
  s.LvTolerance = 1.0f;
  s.passes = 20;
  s.settleTime = 400;
  if (signal_ == 24) {
    s.channelSet = 0;
    WBResult r = co_await AdjustByCoordinates();
    if (r != WBResult::Converged) co_return r;
    ui_->AdjustProgressPos(kAdjustProgressCoarse);
    s.xTolerance = s.yTolerance = 0.0005f;
    s.LvTolerance = 0.5f;
    s.passes = 5;
    r = co_await AdjustByCoordinates();
    ui_->AdjustProgressPos(kAdjustProgressEnd);
    co_return r;
  }
  co_return co_await AdjustWithPatterns();
}

// Alternates between luminance 89 with the commands from 45 and luminance 15 with those from 48,
// as setting one can shift the other. A round that misses its target is not a failure; up to five
// are tried.
UiTask<WBResult> CWBWizardManager::AdjustWithPatterns() {
  WBAdjustSettings& s = settings_;
  s.channelSet = 1;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Replaces the negative value SelectTemperature leaves, so here the luminance is adjusted too.
    s.targetLv = 89.0f;
    s.stage = 0;
    ui_->Message(IDS_WB_BRIGHT_PATTERN);
    if (co_await AdjustByCoordinates() == WBResult::Failed) co_return WBResult::Failed;
    s.targetLv = 15.0f;
    s.stage = 1;
    ui_->Message(IDS_WB_DARK_PATTERN);
    ui_->Beep();
    const WBResult dark = co_await AdjustByCoordinates();
    if (dark == WBResult::Failed) co_return WBResult::Failed;
    // Done when the offsets settled within one pass: the gains held.
    if (dark == WBResult::Converged && lastPassesUsed_ <= 1) {
      ui_->AdjustProgressPos(kAdjustProgressCoarse);
      co_return WBResult::Converged;
    }
  }
  co_return WBResult::NotReached;
}
