// The white-balance wizard's start page under a private X server, with an
// analyser (served in this process) that refuses the wizard's event sink:
// Next tells the operator, stays on the start page and sends nothing to the
// panels.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "../tests/refusing_analyser.h"
#include "../tests/wizard_test_util.h"
#include "gui_harness.h"
#include "wizards/wb_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

namespace {

struct WhiteBalanceWindow : ::testing::Test {
  SteadyConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  CClientDoc doc{cctest::Registry()};
  wiztest::FakeControl control;
  wiztest::Refusals refusals;
  DWORD cookie = 0;

  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CComPtr<wiztest::RefusingAnalyserFactory> f = vw::com::make_object<wiztest::RefusingAnalyserFactory>(refusals);
    ASSERT_EQ(CoRegisterClassObject(CLSID_ColorAnalyzer, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    wiztest::PoweredWall(doc);
    doc.SetControl(&control);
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
  wxTimer driver;
  int stage = 0;
  bool stayed = false;
  SetWizardOpenedHook([&](wxDialog* d) {
    driver.Bind(wxEVT_TIMER, [&, d](wxTimerEvent&) {
      wxWindow* start = d->FindWindow(IDD_WB_START);
      if (stage == 0 && start && start->IsShown()) {
        stage = 1;
        wxCommandEvent next(wxEVT_BUTTON, kWizNext);
        next.SetEventObject(d->FindWindow(kWizNext));
        d->ProcessWindowEvent(next);
      } else if (stage == 1) {
        stage = 2;
        wxWindow* warm = d->FindWindow(IDD_WB_WARM);
        stayed = start && start->IsShown() && !(warm && warm->IsShown()) && d->FindWindow(kWizNext)->IsEnabled();
        wexatest::WaitFor([] { return false; }, 300);
        const wxBitmap shot = wexatest::Capture(d);
        std::filesystem::create_directories(WIZARDS_SCREENSHOT_DIR);
        shot.SaveFile(std::string(WIZARDS_SCREENSHOT_DIR) + "/wallconsole-wb-wizard-analyser-refused.png",
                      wxBITMAP_TYPE_PNG);
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        cancel.SetEventObject(d->FindWindow(wxID_CANCEL));
        d->ProcessWindowEvent(cancel);
      }
    });
    driver.Start(100);
  });
  WizardHost host{doc, &control, timers, nullptr, {}};
  const int result = RunWhiteBalanceWizard(host);
  driver.Stop();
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

}  // namespace
