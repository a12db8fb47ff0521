#pragma once
// Apply settings: sends one panel all the settings its record holds, on a
// worker thread, while the group's apply-idle event of the monitor is clear.
//
// SendStoredSettings is the sequence every generation that re-sends settings
// shares; ApplySettings1 is generation 1's applySettings.
#include <memory>

#include "control/monitor_owner.h"
#include "control/pdp_watch.h"
#include "control/workers.h"
#include "panelio/pdp_api.h"
#include "wallmodel/panel_info.h"

namespace control {

constexpr DWORD kApplyIdleWaitMs1 = 3000;   // generation 1 waits this long for a running apply
constexpr DWORD kApplyStartWaitMs = 3000;
constexpr DWORD kApplyMultiScalePauseMs = 1500;
constexpr LONG kApplyPollDelayMs = 2500;

// Sends, in order: multi-screen (with the source), a 1500 ms pause, the test
// pattern, the four manual tracking values when the source is PC (25), the
// picture settings of the source's block, the mode.  Results are not
// examined.  False when the workers were stopped during the pause (nothing
// more is sent).
bool SendStoredSettings(panelio::VXPdpApi& api, WorkerThreads& workers, const _OnePanelInfo1& record);

// The bits an applied record gains in its sourceMask: the source's bit (when
// the source has a picture block) and bit 8 (tracking).
WORD AppliedSourceMaskBits(LONG source);

// applySettings of generation 1: checks the group and the panel
// (E_INVALIDARG), waits up to 3000 ms for a running apply of the group to end,
// starts the worker and waits up to 3000 ms until it runs.  S_OK once it runs
// (the sequence goes on alone); E_FAIL when it did not start in time.  The
// worker tells the monitor the panel is being worked on (2500 ms), sends the
// stored settings of a copy of the record taken now, then marks the
// source's settings and the tracking as known in the record.
HRESULT ApplySettings1(WorkerThreads& workers, ControlOwner<_PanelsInfo1>& owner, const VQPdpWatch1& monitor,
                       LONG group, LONG index);

}  // namespace control
