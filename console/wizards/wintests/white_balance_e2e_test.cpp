// The white-balance wizard end to end under a private X server: a real
// wallsvc drives one simulated panel, the colour analyser stand-in (a local
// server started by COM activation) reads that panel through the service,
// and the wizard, driven through its buttons, steps the panel's white
// balance until the readings reach 6500 K.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "colouranalyser/analyser_server.h"
#include "gui_harness.h"
#include "svccom/wallsvc_tlb.h"
#include "wallconsole/dcom_service.h"
#include "wallsvc_rig.h"
#include "wizards/wb_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

namespace {

using namespace wallsvc::testsupport;

bool Shown(wxDialog* d, int pageId) {
  wxWindow* w = d->FindWindow(pageId);
  return w && w->IsShown();
}

void Press(wxDialog* d, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(d->FindWindow(id == 2 ? int(wxID_CANCEL) : id));
  d->ProcessWindowEvent(e);
}

bool Enabled(wxDialog* d, int id) {
  wxWindow* b = d->FindWindow(id);
  return b && b->IsEnabled();
}

void Shot(wxWindow* w, const std::string& name) {
  wexatest::WaitFor([] { return false; }, 300);
  const wxBitmap bmp = wexatest::Capture(w);
  ASSERT_TRUE(bmp.IsOk());
  std::filesystem::create_directories(WIZARDS_SCREENSHOT_DIR);
  bmp.SaveFile(std::string(WIZARDS_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG);
}

class WhiteBalanceWizard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    DcomServiceFactory factory;
    ASSERT_EQ(factory.CreateConfigManager(u"localhost", manager), S_OK);
    ASSERT_EQ(manager->addConfig(control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
    ASSERT_EQ(control->loadConfiguration(CString(WallXml(1, 1, lines.devices()).view())), S_OK);
    // The panel on, as the console's power command leaves it.
    ASSERT_EQ(control->setPower(0, 1, 1), S_OK);
    ASSERT_EQ(control->setState(0, 1, 0), S_OK);
    ASSERT_EQ(control->setState(0, 1, 2), S_OK);
    // The analyser looks at that panel.
    ASSERT_EQ(vw::com::register_type_library(
                  colouranalyser::AnalyserLibrary(),
                  colouranalyser::AnalyserRegistration(ProgramPath("colouranalyser"), {"localhost", std::to_string(id), "0", "1"})),
              S_OK);
    // The document holds the configuration's wall with the panel selected.
    CString text;
    ASSERT_EQ(control->saveConfiguration(text), S_OK);
    ASSERT_EQ(doc.m_panels.LoadXml(text.str()), S_OK);
    panel = doc.m_panels.GetPanel(0, 0);
    ASSERT_NE(panel, nullptr);
    panel->state = 2;
    panel->flags |= wallmodel::kFlagSelected;
    doc.m_panels.CollectSelection();
    doc.m_sendFlag = 1;
    doc.SetControl(control);
  }
  void TearDown() override {
    SetWizardMessageHook({});
    SetWizardOpenedHook({});
    doc.SetControl(nullptr);
    control.reset();
    if (manager && id) manager->closeConfig(id);
    manager.reset();
    CoUninitialize();
  }

  SimulatedLines lines{1, 3, 1};
  std::unique_ptr<IConfigManager> manager;
  std::shared_ptr<IPanelControl> control;
  LONG id = 0;
  CClientDoc doc{CCLRegMan(u"Velmora", u"Tarnview", u"2.0", u"WallConsole")};
  _OnePanelInfo3* panel = nullptr;
};

TEST_F(WhiteBalanceWizard, ConvergesOnASimulatedPanel) {
  std::vector<CString> messages;
  SetWizardMessageHook([&](const CString& text, long style) {
    messages.push_back(text);
    return (style & wxYES_NO) ? wxYES : wxOK;
  });
  // Drives the wizard page by page from a timer inside its modal loop.
  wxTimer driver;
  int stage = 0;
  wxDialog* dlg = nullptr;
  SetWizardOpenedHook([&](wxDialog* d) {
    dlg = d;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (stage == 0 && Shown(dlg, IDD_WB_START)) {
        Shot(dlg, "wallconsole-wb-wizard-start.png");
        stage = 1;
        Press(dlg, kWizNext);
      } else if (stage == 1 && Shown(dlg, IDD_WB_WARM)) {
        auto* skip = static_cast<wxCheckBox*>(dlg->FindWindow(IDC_WB_SKIP_WARM));
        skip->SetValue(true);
        wxCommandEvent e(wxEVT_CHECKBOX, IDC_WB_SKIP_WARM);
        e.SetEventObject(skip);
        e.SetInt(1);
        skip->ProcessWindowEvent(e);
        stage = 2;
        Press(dlg, kWizNext);
      } else if (stage == 2 && Shown(dlg, IDD_WB_CALIBRATION)) {
        stage = 3;
        Press(dlg, kWizNext);
      } else if (stage == 3 && Shown(dlg, IDD_WB_ADJUST) && Enabled(dlg, kWizNext)) {
        stage = 4;
        Press(dlg, kWizNext);
      } else if (stage == 4 && Shown(dlg, IDD_WB_FINISH) && Enabled(dlg, kWizFinish)) {
        Shot(dlg, "wallconsole-wb-wizard-finish.png");
        stage = 5;
        Press(dlg, kWizFinish);
      }
    });
    driver.Start(100);
  });
  SteadyConsoleClock clock;
  ConsoleTimerQueue timers(clock);
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "wallconsole");
  frame->Show();
  ControlAttachment attachment(control);
  WizardHost host{doc, attachment.Lease(), timers, frame, {}};
  const int result = RunWhiteBalanceWizard(host);
  driver.Stop();
  frame->Destroy();
  EXPECT_EQ(result, kWizFinish);
  EXPECT_EQ(stage, 5);
  EXPECT_TRUE(messages.size() == 1 && messages[0] == CString(u"Skipping this step may badly affect on quality of adjustment!\nAre you sure?"))
      << messages.size() << " " << (messages.empty() ? "" : messages.back().utf8());
  // The service holds what the document holds, and that panel now reads 6500 K.
  VARIANT block;
  VariantInit(&block);
  ASSERT_EQ(control->getFullPanelInfo(0, 1, &block), S_OK);
  std::vector<BYTE> bytes;
  ASSERT_TRUE(BytesOfVariant(block, bytes));
  VariantClear(&block);
  _OnePanelInfo3 served;
  ASSERT_EQ(served.ReadPanelBlob(bytes.data(), bytes.size()), S_OK);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(served.SourceBlock(24)[5 + c], panel->SourceBlock(24)[5 + c]) << c;
  const colouranalyser::LightReading r = colouranalyser::ModelReading(served);
  EXPECT_NEAR(r.x, 0.3138, 0.0005);
  EXPECT_NEAR(r.y, 0.331, 0.0005);
  // The panel shows its normal picture again.
  EXPECT_EQ(panel->pattern, 8);
}

}  // namespace
