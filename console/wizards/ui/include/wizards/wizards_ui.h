#pragma once
// The wizards as the main frame opens them.  Each runs on the UI thread; its
// waits are timers of the frame's queue (which the wizard also pumps while it
// is open), so the frame stays responsive.
#include <functional>

#include "wallconsole/control_lease.h"
#include "wallconsole/timer_queue.h"

class wxDialog;
class wxWindow;

struct WizardHost {
  CClientDoc& doc;
  // The attachment the wizard opens on: it takes the control from it for
  // every call, and stops once the document has let go of it.
  ControlLease lease;
  ConsoleTimerQueue& timers;   // the frame's UI timers
  wxWindow* parent;            // the main window
  // The document's report of a service result (a message box for a failure).
  std::function<void(HRESULT)> report;
};

// "White Balanse Wizard...": runs the wizard modally over the document's
// selection; the dialog's end code (12325 Finish, 2 Cancel).
int RunWhiteBalanceWizard(WizardHost& host);

// "AntiBurn Wizard...": selects all panels, switches them on when not all
// are, then runs the wizard; a finished run is reported to the service
// (setAntiBurnWizComplete).  `done` gets the wizard's end code; the call
// returns before the wizard opens when the panels are switched on first.
void RunAntiBurnWizard(WizardHost& host, std::function<void(int)> done = {});

// The anti-burn reminder: "Don't remind me later" starts checked when the
// reminder is off and is written back to "Settings"/"AntiBurn Reminder".
// TRUE when the operator declined (the dialog ended other than with Yes).
BOOL ShowAntiBurnReminder(CClientDoc& doc, wxWindow* parent);

// For tests: an answer to each of the wizards' message boxes instead of the
// box (style bits as wxMessageBox's; answer wxOK, wxYES or wxNO), and each
// wizard once its modal loop runs.
using WizardMessageHook = std::function<int(const CString& text, long style)>;
void SetWizardMessageHook(WizardMessageHook hook);
void SetWizardOpenedHook(std::function<void(wxDialog*)> hook);

// The window ids of the wizards' pages and controls, for tests and the
// frame's automation.
enum WizardControlId : int {
  IDC_WB_DVI = 1187, IDC_WB_DVD = 1188, IDC_WB_PC = 1189, IDC_WB_SVIDEO = 1190, IDC_WB_DTV = 1191, IDC_WB_VIDEO = 1192,
  IDC_WB_CUSTOM = 1200, IDC_WB_TEMPERATURE = 1201, IDC_WB_X = 1203, IDC_WB_Y = 1204, IDC_WB_LV = 1205,
  IDC_WB_KELVIN = 1211, IDC_WB_SLIDER = 1212, IDC_WB_SWATCH = 1213,
  IDC_WB_WARM_PROGRESS = 1187, IDC_WB_SKIP_WARM = 1168, IDC_WB_ADJUST_PROGRESS = 1186, IDC_WB_SKIP_PANEL = 1185,
  IDC_WIZ_TITLE = 1184, IDC_WIZ_WALL_GONE = 1250,
  IDC_AB_AUTOMATIC = 1194, IDC_AB_MANUAL = 1193, IDC_AB_RED = 1220, IDC_AB_SHUTDOWN = 1198, IDC_AB_REMIND = 1196,
  IDC_AB_MANUAL_GROUP = 1232, IDC_AB_PROGRESS = 1195, IDC_AB_DONT_REMIND = 1197,
};
