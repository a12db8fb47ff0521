#pragma once
// The white-balance wizard without its windows: the adjustment settings, the
// document's white-balance accessors, and CWBWizardManager, which runs the
// warm-up, identifies a panel and steps its white-balance values until the
// colour analyser's readings reach the target.  Every wait is a timer of the
// console's queue, so the window keeps working and Cancel stops at once.
// Every call takes the control of the attachment the wizard was opened on
// for that call; once the document has let go of that attachment the
// wizard says so once and sends nothing more.
#include <functional>
#include <memory>

#include "wallconsole/control_lease.h"
#include "wallconsole/panel_control.h"
#include "wallconsole/timer_queue.h"
#include "wizards/color_analyzer.h"
#include "wizards/color_temp.h"
#include "wizards/ui_task.h"

// Page ids of the white-balance wizard (dialog 256).
enum WBPageId : UINT {
  IDD_WB_WIZARD = 256,
  IDD_WB_WARM = 257,
  IDD_WB_START = 258,
  IDD_WB_CALIBRATION = 259,
  IDD_WB_ADJUST = 260,
  IDD_WB_ADJUST_COMPLETE = 261,
  IDD_WB_FINISH = 262,
};

// Test patterns the wizard sends.
enum WBPattern : LONG { kPatternRed = 4, kPatternGreen = 5, kPatternBlue = 6, kPatternWhite = 7, kPatternScreen = 8, kPatternCustom = 95 };

constexpr int kWarmUpSeconds = 1200;
constexpr int kAdjustProgressCoarse = 1200;
constexpr int kAdjustProgressEnd = 1275;

struct WBAdjustSettings {
  float targetLv = 89.0f;
  float targetX = 0.285f;
  float targetY = 0.300f;
  int passes = 20;
  int settleTime = 400;  // ms before every measurement
  float xTolerance = 0.001f;
  float yTolerance = 0.001f;
  float LvTolerance = 1.0f;
  int channelSet = 0;  // 0 graphics white balance; 1 RGB-YUV
  int stage = 0;       // channel set 1: 0 gains, 1 offsets
  // The connected analyser, owned (replaced on every start-page Next).
  std::unique_ptr<CColorAnalyzer> analyser;
};

// The document's white-balance accessors: the (R, G, B) triple of a record's
// picture block for one source, starting at command `firstCommand` (35 white
// balance, 45 RGB-YUV gains, 48 RGB-YUV offsets).
HRESULT ReadWhiteBalance(const _OnePanelInfo3& r, LONG source, LONG firstCommand, BYTE out[3]);
// Sends the three commands (setPictureControlGraphicsWhiteBalance for 35..37,
// setPictureControlGraphicsRGBYUV otherwise); each value goes into the record
// only when the service accepted it.  S_OK, or the first failure.
HRESULT WriteWhiteBalance(IPanelControl* control, _OnePanelInfo3& r, LONG source, LONG firstCommand, const BYTE v[3]);

// What the manager shows through the wizard's windows.  Silent defaults.
class IWBWizardUi {
 public:
  virtual ~IWBWizardUi() = default;
  // An OK message box with a string-table text.
  virtual void Message(UINT textId) {}
  virtual void Beep() {}
  virtual void WarmUpRange(int max) {}
  virtual void WarmUpStep() {}
  // The warm-up ended by itself: on to the calibration page.
  virtual void WarmUpDone() {}
  virtual void AdjustProgressPos(int pos) {}
  virtual void AdjustProgressStep() {}
  // The wall the wizard works on is gone (the configuration closed, the
  // service lost): nothing more is sent; told once.
  virtual void WallGone() {}
};

// How one adjustment ended.
enum class WBResult { Converged, NotReached, Failed, Cancelled };

class CWBWizardManager {
 public:
  // `meter` replaces the analyser for measurements (tests); null: the
  // connected analyser of the settings.
  CWBWizardManager(CClientDoc& doc, ControlLease lease, ConsoleTimerQueue& timers, IWBWizardUi* ui = nullptr);
  ~CWBWizardManager();
  CWBWizardManager(const CWBWizardManager&) = delete;
  CWBWizardManager& operator=(const CWBWizardManager&) = delete;

  // ---- start page ----
  // Connects a new analyser in place of the earlier one; 0, or non-zero
  // with the analyser's error text in `error`.
  LONG ConnectAnalyser(CString* error = nullptr);
  void SetMeter(IColorMeter* meter) { meter_ = meter; }
  IColorMeter* Meter() const;
  // E_FAIL nothing selected; 1 a selected panel not ready; 0 all ready;
  // RPC_E_DISCONNECTED when the wall is gone.
  HRESULT CheckSelection();
  // 0; the warm-up timer runs, white on the selected panels.
  // RPC_E_DISCONNECTED when the wall is gone (nothing runs).
  LONG StartWarmUp();
  // Warm-up page Next (skipped): timer killed, normal screen.
  void SkipWarmUp();
  void KillWarmUpTimer();
  bool WarmUpRunning() const { return warmTimer_ != 0; }
  int WarmUpSecondsLeft() const { return warmLeft_; }
  void SelectTemperature(int i);

  // ---- adjust page ----
  // Red, green and blue for a second each on the panel being adjusted, then
  // its pattern again; `done` runs at the end.  E_FAIL when nothing is
  // selected, else 0.
  HRESULT IdentifyPanel(std::function<void()> done = {});
  bool Identifying() const { return identify_.Running(); }
  // Adjusts the panel at the panel index (which moves on first); `done`
  // gets 0 or E_FAIL.  The panel keeps every value written, also when the
  // adjustment fails or is cancelled.
  void AdjustPanel(std::function<void(HRESULT)> done);
  bool Adjusting() const { return adjust_.Running(); }
  WBResult LastResult() const { return lastResult_; }
  // Stops identification (the panel's pattern is shown again) or adjustment
  // (the values written stay) at once.
  void Cancel();
  // "Skip panel".
  void SkipPanel() { ++panelIndex_; }
  // Normal screen on the selected panels (the finish buttons).
  void SendScreenPattern();

  // ---- state ----
  WBAdjustSettings& Settings() { return settings_; }
  const VLVector<_colorTemp>& Temperatures() const { return temps_; }
  int TemperatureIndex() const { return tempIndex_; }
  int SignalType() const { return signal_; }
  void SetSignalType(int s) { signal_ = s; }
  unsigned PanelIndex() const { return panelIndex_; }
  DWORD SelectionCount() const;
  CClientDoc& Document() { return doc_; }
  bool WallGone() const { return gone_; }

 private:
  struct Reading {
    HRESULT hr = S_OK;
    float Lv = 0, x = 0, y = 0;
  };
  enum class Quantity { X, Y, Lv };
  // A panel by its address: its record is looked up in the document's wall
  // whenever it is used, since the wall may be replaced meanwhile (a reload
  // from the service); a panel the wall no longer has is not found.
  struct PanelAddress {
    WORD group = 0;
    LONG index = -1;
  };
  _OnePanelInfo3* Find(const PanelAddress& a) { return doc_.m_panels.FindPanel(a.group, a.index); }
  // The pattern a panel showed before its identification.
  struct Saved {
    PanelAddress panel;
    bool pending = false;  // to be shown again
    LONG pattern = kPatternScreen;
    DWORD colour = 0;
  };

  void WarmUpTick();
  void Gone();
  // A pattern on the selected panels through the document's operation;
  // false when the wall is gone (then told).
  bool PatternSelected(LONG pattern);
  bool SendPattern(_OnePanelInfo3& r, LONG pattern, DWORD colour);
  LONG FirstCommand() const;
  UiTask<Reading> Measure();
  static bool Converged(const WBAdjustSettings& s, const Reading& m);
  UiTask<int> Check();
  UiTask<WBResult> StepLoop(Quantity q);
  UiTask<WBResult> AdjustByCoordinates();
  UiTask<WBResult> AdjustWithPatterns();
  UiTask<WBResult> RunAdjustment();
  UiTask<int> Identify(PanelAddress panel);

  CClientDoc& doc_;
  ControlLease lease_;
  ConsoleTimerQueue& timers_;
  IWBWizardUi fallbackUi_;
  IWBWizardUi* ui_;
  WBAdjustSettings settings_;
  IColorMeter* meter_ = nullptr;
  VLVector<_colorTemp> temps_;
  int tempIndex_ = kDefaultColorTemperature;
  int signal_ = 24;
  unsigned panelIndex_ = 0;
  int warmLeft_ = kWarmUpSeconds;
  UINT warmTimer_ = 0;
  // The running chains and their timers.
  UiTaskTimer identifyTimer_;
  UiTask<int> identify_;
  Saved identifySaved_;
  UiTaskTimer adjustTimer_;
  UiTask<WBResult> adjust_;
  PanelAddress current_;  // the panel being adjusted
  WBResult lastResult_ = WBResult::NotReached;
  int lastPassesUsed_ = 0;
  bool gone_ = false;
};
