// The console losing what it works on under an open window: one walk per
// kind of loss, on the real frame attached to a real wallsvc with a 4 x 4
// wall of simulated generation-3 panels.  Every wizard step and every modal
// window of the attached console is opened in turn; while it is up, the
// configuration is erased by a second console (the wallconsole program),
// the service is killed, or another client switches a panel.  Then the
// operator acts on the window (its next tick, Next, Finish, OK) and closes
// it.  The console lives, says what happened once, and sends nothing to a
// configuration that is gone: the panels' lines receive nothing after the
// loss.  A switched panel is no loss: the window works on and the grid
// follows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/log.h>

#include "colouranalyser/analyser_server.h"
#include "config_list_dialog.h"
#include "console_ids.h"
#include "console_rig.h"
#include "gui_harness.h"
#include "mainframe.h"
#include "quickbar.h"
#include "wallpages/panel_dialogs.h"
#include "wallsvc_rig.h"
#include "wexa/cmdids.h"
#include "wizards/ab_wizard.h"
#include "wizards/wb_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"

namespace {

using consoletest::PressButton;
using wexatest::WaitFor;
using namespace wallsvc::testsupport;

enum class Loss { kErase, kKill, kSwitch };

bool Shown(wxWindow& d, int id) {
  wxWindow* w = d.FindWindow(id);
  return w && w->IsShown();
}

bool Enabled(wxWindow& d, int id) {
  wxWindow* w = d.FindWindow(id);
  return w && w->IsEnabled();
}

// The title line of a wizard page.
wxString PageTitle(wxWindow& d, int page) {
  wxWindow* p = d.FindWindow(page);
  wxWindow* title = p ? p->FindWindow(IDC_WIZ_TITLE) : nullptr;
  return title ? title->GetLabel() : wxString();
}

// Lets the UI loop run for `ms`: the time in which a window's timers would
// send again.
void Idle(int ms) { WaitFor([] { return false; }, ms); }

class LossWalk : public consoletest::ConsoleRig {
 protected:
  void SetUp() override {
    previousLog_ = wxLog::SetActiveTarget(new wexatest::TestLog);
    StartRig([](int, int) { return true; });
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(AnalyserOnWall());
    ASSERT_TRUE(Attach());
    SetWizardMessageHook([this](const CString& text, long style) {
      wizardMessages.push_back(text);
      return (style & wxYES_NO) ? wxYES : wxOK;
    });
  }
  void TearDown() override {
    SetWizardMessageHook({});
    if (frame) frame->onMessage = {};
    ConsoleRig::TearDown();
    delete wxLog::SetActiveTarget(previousLog_);
  }

  CClientDoc& Doc() { return frame->Doc(); }

  // The colour analyser stand-in looks at panel (0, 0) of the rig's
  // configuration.
  bool AnalyserOnWall() {
    return vw::com::register_type_library(
               colouranalyser::AnalyserLibrary(),
               colouranalyser::AnalyserRegistration(ProgramPath("colouranalyser"),
                                                    {"localhost", std::to_string(wall.id), "0", "1"})) == S_OK;
  }

  // After a loss: the wall in a configuration of a running service again,
  // and the console attached to it.
  bool Reattached() {
    if (Doc().IsConnected()) return true;
    wall.Close();
    return wall.Open(4, 4, lines.devices()) == S_OK && AnalyserOnWall() && Attach();
  }

  void SelectOnly(DWORD row, DWORD col) {
    _ClientPanelsInfo& m = Doc().m_panels;
    m.ClearSelection();
    m.GetPanel(row, col)->flags |= wallmodel::kFlagSelected;
    m.CollectSelection();
    frame->UpdateAllViews();
    frame->RefreshPages();
  }
  // The anti-burn wizard switches the wall on before it opens: quickly for
  // the walk, or with the settings the settings dialog takes.
  bool QuickPower(bool quick) {
    ClientSettings& s = Doc().m_settings;
    s.powerOnBlock = quick ? 16 : 1;
    s.powerOnBlockFrequency = quick ? 10 : 500;
    s.powerOnInterval = quick ? 100 : 6500;
    return true;
  }
  // Panel (0, 0), the one the analyser looks at, alone selected and on.
  bool FirstPanelOn() {
    SelectOnly(0, 0);
    return WaitFor([&] { return Doc().m_panels.GetPanel(0, 0)->state == 2; }, 60000);
  }

  // What happens while the window is up; true once the console has taken
  // it in.
  bool Cause(Loss loss) {
    CClientDoc& doc = Doc();
    switch (loss) {
      case Loss::kErase: {
        const pid_t pid = StartProgram("wallconsole", {"/connect:localhost", "/erase:" + wall.name}, false);
        int status = -1;
        const bool erased = pid > 0 && WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000);
        EXPECT_TRUE(erased && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second console's erase";
        return erased && WaitFor([&] { return !doc.IsConnected() && lists > 0 && !messages.empty(); }, 30000);
      }
      case Loss::kKill: {
        const pid_t service = FindServicePid();
        return service > 0 && ::kill(service, SIGKILL) == 0 &&
               WaitFor([&] { return !doc.IsConnected() && !messages.empty(); }, 30000);
      }
      case Loss::kSwitch: {
        // From the rig's own client: panel (3, 3), which no step selects,
        // switched to the other of DVI and PC.
        const _OnePanelInfo3& p = *doc.m_panels.GetPanel(3, 3);
        // A panel the service still switches on takes no command yet.
        if (!WaitFor([&] { return p.state == 2; }, 60000)) return false;
        const LONG source = p.source == 24 ? 25 : 24;
        if (wall.control->setMultiScale(p.group, p.index, 1, 1, 1, 0, source) != S_OK) return false;
        return WaitFor([&] { return doc.m_panels.GetPanel(3, 3)->source == source; }, 30000);
      }
    }
    return false;
  }

  static void Close(wxDialog& d) {
    if (!d.IsShown()) return;
    if (dynamic_cast<CNewWizDialog*>(&d)) {
      PressButton(d, Enabled(d, wxID_CANCEL) ? int(wxID_CANCEL) : int(kWizFinish));
    } else if (d.FindWindow(wxID_CANCEL)) {
      PressButton(d, wxID_CANCEL);
    } else {
      d.EndModal(wxID_CANCEL);
    }
  }

  struct Window {
    std::string what;
    wxString title;
    // Before it opens (the console attached): the selection it needs; false
    // when that cannot be had.
    std::function<bool()> prepare;
    // Sends the command that opens it.
    std::function<void()> open;
    // Inside it: to the step the walk is about; false when it cannot.
    std::function<bool(wxDialog&)> reach;
    // The operator's next move after the loss (none: the window's timers).
    std::function<void(wxDialog&)> act;
    // How long its timers may take to send after that.
    int settleMs = 1200;
  };

  std::vector<Window> Windows() {
    std::vector<Window> w;
    const auto command = [this](UINT id) { return [this, id] { wexaSendCommand(frame, id); }; };
    const auto none = [](wxDialog&) {};
    const auto press = [](int id) { return [id](wxDialog& d) { PressButton(d, id); }; };
    const auto anything = [] { return true; };
    const auto quick = [this] { return QuickPower(true); };

    // ---- the anti-burn wizard: it selects every panel itself ----
    const auto abStep = [](int step) {
      return [step](wxDialog& d) {
        if (!WaitFor([&] { return Shown(d, IDD_AB_START); }, 10000) || !PressButton(d, kWizNext)) return false;
        for (int s = 1; s <= step && s <= 4; ++s) {
          if (s > 1 && !PressButton(d, kWizNext)) return false;  // ends the step before
          const wxString title = wxString::Format("Step %d", s);
          if (!WaitFor([&] { return Shown(d, IDD_AB_PROGRESS) && PageTitle(d, IDD_AB_PROGRESS) == title; }, 10000))
            return false;
        }
        if (step < 5) return true;
        return PressButton(d, kWizNext) && WaitFor([&] { return Shown(d, IDD_AB_FINISH); }, 10000);
      };
    };
    w.push_back({"anti-burn start page", "AntiBurn Wizard", quick, command(ID_ANTIBURN_WIZARD), abStep(0),
                 press(kWizNext)});
    for (int step = 1; step <= 4; ++step)
      w.push_back({"anti-burn step " + std::to_string(step), "AntiBurn Wizard", quick,
                   command(ID_ANTIBURN_WIZARD), abStep(step), press(kWizNext)});
    w.push_back({"anti-burn finish page", "AntiBurn Wizard", quick, command(ID_ANTIBURN_WIZARD), abStep(5),
                 press(kWizFinish)});

    // ---- the white-balance wizard on panel (0, 0) ----
    const wxString wb = "White Balance Adjustment Wizard";
    const auto wbPrepare = [this] { return FirstPanelOn(); };
    enum WbStep { kStart, kWarm, kCalibration, kIdentify, kAdjusting, kFinish };
    const auto wbStep = [](WbStep step) {
      return [step](wxDialog& d) {
        if (!WaitFor([&] { return Shown(d, IDD_WB_START); }, 10000)) return false;
        if (step == kStart) return true;
        if (!PressButton(d, kWizNext) || !WaitFor([&] { return Shown(d, IDD_WB_WARM); }, 10000)) return false;
        if (step == kWarm) return true;
        auto* skip = dynamic_cast<wxCheckBox*>(d.FindWindow(IDC_WB_SKIP_WARM));
        if (!skip) return false;
        skip->SetValue(true);
        wxCommandEvent checked(wxEVT_CHECKBOX, IDC_WB_SKIP_WARM);
        checked.SetEventObject(skip);
        checked.SetInt(1);
        skip->ProcessWindowEvent(checked);  // asks whether to skip: the walk says Yes
        if (!PressButton(d, kWizNext) || !WaitFor([&] { return Shown(d, IDD_WB_CALIBRATION); }, 10000)) return false;
        if (step == kCalibration) return true;
        if (!PressButton(d, kWizNext) || !WaitFor([&] { return Shown(d, IDD_WB_ADJUST); }, 10000)) return false;
        if (step == kIdentify) return true;
        // Next once the panel has shown itself.
        if (!WaitFor([&] { return Enabled(d, kWizNext); }, 10000)) return false;
        if (step == kAdjusting) return PressButton(d, kWizNext);
        return PressButton(d, IDC_WB_SKIP_PANEL) && WaitFor([&] { return Shown(d, IDD_WB_FINISH); }, 10000);
      };
    };
    w.push_back({"white-balance start page", wb, wbPrepare, command(ID_WHITE_BALANCE_WIZARD), wbStep(kStart),
                 press(kWizNext)});
    w.push_back({"white-balance warm-up", wb, wbPrepare, command(ID_WHITE_BALANCE_WIZARD), wbStep(kWarm), none});
    w.push_back({"white-balance calibration", wb, wbPrepare, command(ID_WHITE_BALANCE_WIZARD), wbStep(kCalibration),
                 press(kWizNext)});
    w.push_back({"white-balance panel identification", wb, wbPrepare, command(ID_WHITE_BALANCE_WIZARD),
                 wbStep(kIdentify), none, 3500});
    w.push_back({"white-balance adjustment", wb, wbPrepare, command(ID_WHITE_BALANCE_WIZARD), wbStep(kAdjusting),
                 [](wxDialog& d) {
                   // Lost, the adjustment fails at its next step and the
                   // wizard goes on to its finish page, which restores the
                   // normal picture.
                   WaitFor([&] { return Shown(d, IDD_WB_FINISH); }, 15000);
                 }});
    w.push_back({"white-balance finish page", wb, wbPrepare, command(ID_WHITE_BALANCE_WIZARD), wbStep(kFinish),
                 press(kWizFinish)});

    // ---- the modal windows of the attached console, each with OK ----
    const auto dialog = [&](const std::string& what, const wxString& title, UINT id) {
      w.push_back({what, title, [this] { return SelectOnly(0, 0), QuickPower(false); }, command(id),
                   [](wxDialog&) { return true; }, press(wxID_OK)});
    };
    dialog("client settings", "Client Settings", ID_CLIENT_SETTINGS);
    dialog("service settings", "PDP Service settings", ID_SERVICE_SETTINGS);
    dialog("panel properties", "Panel properties", ID_PANEL_PROPERTIES);
    dialog("configuration properties", "Configuration properties", ID_CONFIG_PROPERTIES);
    dialog("about", "About Wall Console", ID_APP_ABOUT);
    // The quick bar's Group makes panel (0, 0) a group of its own, which
    // the multiscale window then ungroups.
    w.push_back({"multiscale group", "Multiscale group", [this] { return SelectOnly(0, 0), QuickPower(false); },
                 [this] {
                   wxWindow* group = frame->QuickBar()->Control(IDC_GROUP);
                   wxCommandEvent press(wxEVT_BUTTON, group->GetId());
                   press.SetEventObject(group);
                   group->GetEventHandler()->ProcessEvent(press);
                 },
                 [](wxDialog&) { return true; },
                 press(wxID_OK)});
    w.push_back({"multiscale", "Multiscale", [this] { return SelectOnly(0, 0), QuickPower(false); },
                 command(ID_MULTISCALE), [](wxDialog&) { return true; }, [](wxDialog& d) {
                   auto* groups = dynamic_cast<wxComboBox*>(d.FindWindow(kGroupCombo));
                   if (!groups || groups->GetCount() == 0) return;
                   groups->SetSelection(int(groups->GetCount()) - 1);
                   wxCommandEvent chosen(wxEVT_COMBOBOX, kGroupCombo);
                   chosen.SetEventObject(groups);
                   chosen.SetInt(groups->GetSelection());
                   groups->ProcessWindowEvent(chosen);
                   if (Enabled(d, kUngroupButton)) PressButton(d, kUngroupButton);
                 }});
    w.push_back({"configuration list", "Connection to server localhost",
                 [this] { return realList = true; }, command(ID_CONFIG_LIST), [](wxDialog&) { return true; },
                 press(wxID_CANCEL)});
    w.push_back({"save as", "Save As", anything, command(ID_FILE_SAVE_AS), [](wxDialog&) { return true; },
                 [](wxDialog& d) { d.EndModal(wxID_CANCEL); }});
    return w;
  }

  void Walk(Loss loss) {
    const bool lost = loss != Loss::kSwitch;
    for (const Window& w : Windows()) {
      SCOPED_TRACE(w.what);
      ASSERT_TRUE(Reattached()) << w.what << ": the wall could not be attached again";
      messages.clear();
      wizardMessages.clear();
      lists = 0;
      realList = false;
      if (!w.prepare()) {
        ADD_FAILURE() << w.what << ": not prepared";
        continue;
      }
      frame->onMessage = [this](const CString& text) { messages.push_back(text.utf8()); };
      // The list offered again after an erase is cancelled, as is a second
      // one over the list that is the window of the step.
      frame->configListAnswer = [this](CConfigListDlg& dlg) {
        if (realList && !listUp) {
          listUp = true;
          const int end = RunConfigListDialog(frame, dlg);
          listUp = false;
          return end;
        }
        ++lists;
        return int(kAnswerCancel);
      };
      bool walked = false;
      size_t wizardBefore = 0;
      consoletest::WhenModal(w.title, [&](wxDialog& d) {
        walked = true;
        if (!w.reach(d)) {
          ADD_FAILURE() << w.what << ": the step was not reached";
          return Close(d);
        }
        wizardBefore = wizardMessages.size();
        if (!Cause(loss)) {
          ADD_FAILURE() << w.what << ": the console did not take the loss in";
          return Close(d);
        }
        lines.clearFrames(lines.size());
        w.act(d);
        Idle(w.settleMs);
        if (lost) {
          for (int line = 0; line < lines.size(); ++line)
            EXPECT_TRUE(lines.sim(line).frames().empty()) << w.what << ": line " << line << " received a frame";
        }
        // A wizard says whether its wall is gone, in a line of its own; it
        // can still be closed.
        if (d.IsShown() && dynamic_cast<CNewWizDialog*>(&d)) {
          EXPECT_EQ(Shown(d, IDC_WIZ_WALL_GONE), lost);
          if (lost) {
            EXPECT_TRUE(Enabled(d, wxID_CANCEL) || Enabled(d, kWizFinish));
          }
        }
        Close(d);
      });
      w.open();
      EXPECT_TRUE(WaitFor([&] { return walked && consoletest::ModalDialogs::Up().empty(); }, 60000))
          << w.what << ": the window did not close";
      ASSERT_TRUE(frame->IsShown());
      const std::string name = wall.name;
      switch (loss) {
        case Loss::kErase:
          EXPECT_EQ(messages, std::vector<std::string>{"The configuration '" + name + "' was closed on the server."});
          break;
        case Loss::kKill:
          EXPECT_EQ(messages, std::vector<std::string>{
                                  "The connection to the server 'localhost' was lost.\nThe wall shown is out of date."});
          break;
        case Loss::kSwitch:
          EXPECT_TRUE(messages.empty()) << messages.front();
          EXPECT_TRUE(Doc().IsConnected());
          break;
      }
      // After a loss the wizard says nothing in boxes of its own, but that
      // the panel being adjusted could not be.
      for (size_t i = wizardBefore; i < wizardMessages.size(); ++i)
        EXPECT_EQ(wizardMessages[i], CString(u"There is a problem occured while adjusting this panel."));
      frame->onMessage = {};
    }
  }

  std::vector<std::string> messages;
  std::vector<CString> wizardMessages;
  int lists = 0;
  bool realList = false;
  bool listUp = false;
  wxLog* previousLog_ = nullptr;
};

TEST_F(LossWalk, ConfigurationErasedByASecondConsole) { Walk(Loss::kErase); }

TEST_F(LossWalk, ServiceKilled) { Walk(Loss::kKill); }

TEST_F(LossWalk, PanelSwitchedByAnotherClient) { Walk(Loss::kSwitch); }

}  // namespace
