// The anti-burn wizard and its reminder as windows under a private X
// server, driven through their buttons against a recording control object.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "../tests/wizard_test_util.h"
#include "gui_harness.h"
#include "wizards/ab_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

namespace {

using wiztest::FakeControl;

// Runs the anti-burn wizard and its reminder as real windows and checks what reaches the recording
// control. A modal loop blocks the test body, so the clicks come from timer callbacks inside that
// loop. The opened hook hands over the wizard's dialog, and each 50 ms tick looks at the visible
// page and acts once, with `stage` remembering how far the run has come. Button events are handed
// straight to the window, without mouse input.
void Press(wxWindow* d, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(d->FindWindow(id));
  d->ProcessWindowEvent(e);
}

// A page that has not been created yet has no window and counts as not shown.
bool Shown(wxWindow* d, int id) {
  wxWindow* w = d->FindWindow(id);
  return w && w->IsShown();
}

// Member order matters: clock is passed to timers and control to attachment, so each must be built
// first.
struct AntiBurnWindow : ::testing::Test {
  SteadyConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  CClientDoc doc{cctest::Registry()};
  FakeControl control;
  ControlAttachment attachment{cctest::Unowned(control)};
  wxTimer driver;
  int stage = 0;

  void SetUp() override {
    wiztest::PoweredWall(doc);
    cctest::Select(doc.m_panels, {{0, 0}});  // the wizard selects them all
    doc.SetControl(cctest::Unowned(control));
  }
  void TearDown() override {
    driver.Stop();
    // The hook is process-wide and captures this fixture, so it must not outlive the test.
    SetWizardOpenedHook({});
    doc.SetControl(nullptr);
  }
  // Runs the wizard with `step` called from a timer inside its loop.
  int Run(std::function<void(wxDialog*)> step) {
    SetWizardOpenedHook([this, step](wxDialog* d) {
      // The handler stays bound to driver after Stop(), still holding this dialog's pointer, so
      // each test calls Run() once.
      driver.Bind(wxEVT_TIMER, [d, step](wxTimerEvent&) { step(d); });
      driver.Start(50);
    });
    // Stays -1 unless the completion callback runs. With every panel powered, the wizard has ended
    // by the time RunAntiBurnWizard returns.
    int result = -1;
    WizardHost host{doc, attachment.Lease(), timers, nullptr, [&](HRESULT hr) { reported = hr; }};
    RunAntiBurnWizard(host, [&](int r) { result = r; });
    driver.Stop();
    return result;
  }
  // Starts as something other than S_OK, so a later S_OK proves that the callback was called.
  HRESULT reported = E_PENDING;
};

TEST_F(AntiBurnWindow, NextThroughEveryStepFinishesAndReportsCompletion) {
  const int result = Run([this](wxDialog* d) {
    if (stage == 0 && Shown(d, IDD_AB_START)) {
      stage = 1;
      Press(d, kWizNext);
    } else if (stage >= 1 && stage <= 5 && Shown(d, IDD_AB_PROGRESS)) {
      // Pressing Next before this could leave the first step with pattern 4 unsent.
      if (stage == 1 && control.Patterns().empty()) return;  // step 1 starts at the first tick
      if (stage == 2) {
        const wxBitmap shot = wexatest::Capture(d);
        std::filesystem::create_directories(WIZARDS_SCREENSHOT_DIR);
        shot.SaveFile(std::string(WIZARDS_SCREENSHOT_DIR) + "/wallconsole-antiburn-progress.png", wxBITMAP_TYPE_PNG);
      }
      // Advanced before the press, because Press runs the wizard's handler before it returns.
      ++stage;
      Press(d, kWizNext);
    } else if (Shown(d, IDD_AB_FINISH) && d->FindWindow(kWizFinish)->IsEnabled()) {
      stage = 10;
      Press(d, kWizFinish);
    }
  });
  EXPECT_EQ(result, kWizFinish);
  EXPECT_EQ(stage, 10);
  // SetUp selected one panel, so 2 shows that the wizard widened the selection.
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 2u);  // all panels
  // Each pattern appears twice, once for each of the two panels: 4, 4, then 5, 5, up to 8, 8.
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
  EXPECT_EQ(control.Count("setAntiBurnWizComplete"), 1u);
  EXPECT_EQ(reported, S_OK);
}

TEST_F(AntiBurnWindow, CancelDuringAStepLeavesThePanelsWithTheLastPatternSent) {
  // 9 differs from the pattern sent, so putting the old one back on Cancel would show up as
  // entries after {4, 4}.
  doc.m_panels.GetPanel(0, 0)->pattern = 9;
  const int result = Run([this](wxDialog* d) {
    if (stage == 0 && Shown(d, IDD_AB_START)) {
      stage = 1;
      Press(d, kWizNext);
    } else if (stage == 1 && !control.Patterns().empty()) {
      stage = 2;
      Press(d, wxID_CANCEL);
    }
  });
  EXPECT_EQ(result, kWizCancel);
  EXPECT_EQ(control.Patterns(), (std::vector<LONG>{4, 4}));
  EXPECT_EQ(control.Count("setAntiBurnWizComplete"), 0u);
}

TEST_F(AntiBurnWindow, PanelsThatAreOffAreSwitchedOnBeforeTheWizardOpens) {
  doc.m_panels.GetPanel(0, 1)->state = 0;
  doc.m_settings.powerOnInterval = 10;
  bool opened = false;
  SetWizardOpenedHook([&](wxDialog* d) {
    opened = true;
    EXPECT_EQ(control.Count("setPower"), 2u);  // the power operation over all panels
    // Put off until the hook has returned, so the wizard is not cancelled from inside it.
    d->CallAfter([d] { Press(d, wxID_CANCEL); });
  });
  int result = -1;
  {
    WizardHost host{doc, attachment.Lease(), timers, nullptr, {}};
    RunAntiBurnWizard(host, [&](int r) { result = r; });
  }  // the caller's host goes; the wizard opens later
  EXPECT_FALSE(opened);
  // No wizard loop is running yet to pump the console's timers, so the test does it until the
  // wizard's end code arrives.
  wexatest::WaitFor([&] {
    timers.Pump();
    return result != -1;
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ(result, kWizCancel);
}

TEST_F(AntiBurnWindow, ReminderStoresDontRemindAndTellsADecline) {
  doc.m_settings.antiBurnReminder = 1;
  wxTimer answer;
  answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // The reminder is looked up by id among the top-level windows, since the test gets no pointer
    // to it.
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetId() == IDD_AB_NOTIFY && w->IsShown()) {
        auto* box = static_cast<wxCheckBox*>(w->FindWindow(IDC_AB_DONT_REMIND));
        EXPECT_FALSE(box->GetValue());
        box->SetValue(true);
        // Stopped before the press, so no further tick answers the box again.
        answer.Stop();
        Press(w, wxID_NO);
        return;
      }
  });
  answer.Start(50);
  EXPECT_TRUE(ShowAntiBurnReminder(doc, nullptr));
  EXPECT_EQ(doc.m_settings.antiBurnReminder, 0u);
  // The default of 7 tells a stored 0 from a missing value.
  EXPECT_EQ(doc.Registry().GetCUParameter(kSettingsSection, u"AntiBurn Reminder", DWORD(7)), 0u);
}

}  // namespace
