// The white-balance wizard's start page under a private X server, with an
// analyser (served in this process) that refuses the wizard's event sink:
// Next tells the operator, stays on the start page and sends nothing to the
// panels.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "../tests/refusing_analyser.h"
#include "../tests/wizard_test_util.h"
#include "gui_harness.h"
#include "wizards/wb_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

namespace {

void Press(wxDialog* d, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(d->FindWindow(id));
  d->ProcessWindowEvent(e);
}

bool Shown(wxDialog* d, int id) {
  wxWindow* w = d->FindWindow(id);
  return w && w->IsShown();
}

struct WhiteBalanceWindow : ::testing::Test {
  SteadyConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  CClientDoc doc{cctest::Registry()};
  wiztest::FakeControl control;
  ControlAttachment attachment{cctest::Unowned(control)};
  wiztest::Refusals refusals;
  DWORD cookie = 0;

  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CComPtr<wiztest::RefusingAnalyserFactory> f = vw::com::make_object<wiztest::RefusingAnalyserFactory>(refusals);
    ASSERT_EQ(CoRegisterClassObject(CLSID_ColorAnalyzer, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    wiztest::PoweredWall(doc);
    doc.SetControl(cctest::Unowned(control));
  }
  // Runs the wizard with `step` called from a timer inside its loop; the
  // wizard's end code.
  int Run(std::function<void(wxDialog*)> step) {
    wxTimer driver;
    SetWizardOpenedHook([&](wxDialog* d) {
      driver.Bind(wxEVT_TIMER, [d, step](wxTimerEvent&) { step(d); });
      driver.Start(100);
    });
    WizardHost host{doc, attachment.Lease(), timers, nullptr, {}};
    const int result = RunWhiteBalanceWizard(host);
    driver.Stop();
    return result;
  }
  void TearDown() override {
    SetWizardMessageHook({});
    SetWizardOpenedHook({});
    doc.SetControl(nullptr);
    if (cookie) CoRevokeClassObject(cookie);
    CoUninitialize();
  }
};

TEST_F(WhiteBalanceWindow, ARefusedAnalyserSubscriptionKeepsTheStartPage) {
  std::vector<std::pair<CString, long>> messages;
  SetWizardMessageHook([&](const CString& text, long style) {
    messages.emplace_back(text, style);
    return wxOK;
  });
  int stage = 0;
  bool stayed = false;
  const int result = Run([&](wxDialog* d) {
    if (stage == 0 && Shown(d, IDD_WB_START)) {
      stage = 1;
      Press(d, kWizNext);
    } else if (stage == 1) {
      stage = 2;
      stayed = Shown(d, IDD_WB_START) && !Shown(d, IDD_WB_WARM) && d->FindWindow(kWizNext)->IsEnabled();
      wexatest::WaitFor([] { return false; }, 300);
      const wxBitmap shot = wexatest::Capture(d);
      std::filesystem::create_directories(WIZARDS_SCREENSHOT_DIR);
      shot.SaveFile(std::string(WIZARDS_SCREENSHOT_DIR) + "/wallconsole-wb-wizard-analyser-refused.png",
                    wxBITMAP_TYPE_PNG);
      Press(d, wxID_CANCEL);
    }
  });
  EXPECT_EQ(result, kWizCancel);
  EXPECT_EQ(stage, 2);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, CString(u"Fail to connect to Color Analyzer"));
  EXPECT_EQ(messages[0].second, wxOK | wxICON_ERROR);
  EXPECT_EQ(refusals.advises, 1);
  // Nothing of the analyser is kept, nothing reached the panels.
  EXPECT_EQ(refusals.liveApplications, 0);
  EXPECT_EQ(refusals.livePoints, 0);
  EXPECT_TRUE(control.calls.empty());
}

// The wheel over the colour temperature slider of the start page moves it a
// row a notch, and the temperature and target beside it follow.
TEST_F(WhiteBalanceWindow, TheWheelOverTheTemperatureSliderMovesTheShownTemperature) {
  struct Turn {
    int notches;
    const char* kelvin;
    const char* x;
  };
  const Turn turns[] = {{1, "7000", "0.306"}, {-2, "6000", "0.321"}};
  int stage = 0;
  const int result = Run([&](wxDialog* d) {
    if (stage != 0 || !Shown(d, IDD_WB_START)) return;
    stage = 1;
    wxWindow* slider = d->FindWindow(IDC_WB_SLIDER);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(d->FindWindow(IDC_WB_KELVIN)->GetLabel(), "6500");
    for (const Turn& t : turns) {
      wexatest::MoveMouse(slider->GetScreenRect().GetPosition() + slider->GetSize() / 2);
      wexatest::TurnWheel(t.notches);
      EXPECT_TRUE(wexatest::WaitFor([&] { return d->FindWindow(IDC_WB_KELVIN)->GetLabel() == t.kelvin; }, 3000))
          << t.notches << ": " << d->FindWindow(IDC_WB_KELVIN)->GetLabel();
      EXPECT_EQ(static_cast<wxTextCtrl*>(d->FindWindow(IDC_WB_X))->GetValue(), wxString(t.x) + "0") << t.kelvin;
    }
    stage = 2;
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(result, kWizCancel);
  EXPECT_EQ(stage, 2);
}

// Back from the warm-up to the start page ends the warm-up (normal picture
// again), so a Next that then fails on the analyser leaves nothing running:
// no warm-up that would later take the wizard on by itself, to a calibration
// without an analyser.
TEST_F(WhiteBalanceWindow, BackFromTheWarmUpEndsItAndAFailedNextLeavesNothingRunning) {
  std::vector<CString> messages;
  SetWizardMessageHook([&](const CString& text, long) {
    messages.push_back(text);
    return wxOK;
  });
  refusals.refuse = false;
  int stage = 0;
  std::vector<LONG> patternsAfterBack;
  const int result = Run([&](wxDialog* d) {
    if (stage == 0 && Shown(d, IDD_WB_START)) {
      stage = 1;
      Press(d, kWizNext);
    } else if (stage == 1 && Shown(d, IDD_WB_WARM)) {
      stage = 2;
      Press(d, kWizBack);
    } else if (stage == 2 && Shown(d, IDD_WB_START)) {
      stage = 3;
      patternsAfterBack = control.Patterns();
      refusals.refuse = true;
      Press(d, kWizNext);
    } else if (stage == 3) {
      stage = 4;
      EXPECT_TRUE(Shown(d, IDD_WB_START));
      Press(d, wxID_CANCEL);
    }
  });
  EXPECT_EQ(result, kWizCancel);
  EXPECT_EQ(stage, 4);
  // White for the warm-up, then the normal picture when it ended on Back.
  EXPECT_EQ(patternsAfterBack, (std::vector<LONG>{7, 7, 8, 8}));
  EXPECT_EQ(control.Patterns(), patternsAfterBack);  // the failed Next and Cancel sent nothing more
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], CString(u"Fail to connect to Color Analyzer"));
  EXPECT_EQ(refusals.liveApplications, 0);
}

}  // namespace
