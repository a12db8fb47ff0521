#pragma once
// The console's frame in this process, on a 4 x 4 wall of simulated panels
// (four lines, panels 1..4 on each: cell (r, c) is panel r + 1 on line c)
// that a real wallsvc holds, and the console attached to it on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include "gui_harness.h"
#include "mainframe.h"
#include "platform/com/objbase.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "wallconsole/doc_commands.h"
#include "wallsvc_rig.h"
#include "wexa/cmdids.h"

namespace consoletest {

inline const CCLRegMan& Registry() {
  static const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
  return reg;
}

// The modal dialogs now up, innermost last.  The toolkit's own dialogs (the
// file picker) are not among the top-level windows: a hook that every modal
// dialog passes through sees them all.
class ModalDialogs : public wxModalDialogHook {
 public:
  static const std::vector<wxDialog*>& Up() {
    static ModalDialogs hook;
    return hook.up_;
  }

 private:
  ModalDialogs() { Register(); }
  int Enter(wxDialog* d) override {
    // A toolkit dialog passes through twice: its own ShowModal and the
    // generic one it calls.
    if (std::find(up_.begin(), up_.end(), d) == up_.end()) up_.push_back(d);
    return wxID_NONE;
  }
  void Exit(wxDialog* d) override { up_.erase(std::remove(up_.begin(), up_.end(), d), up_.end()); }
  std::vector<wxDialog*> up_;
};

// A dialog's title; the file picker keeps its title as its message.
inline wxString TitleOf(wxDialog& d) {
  if (auto* picker = dynamic_cast<wxFileDialog*>(&d)) return picker->GetMessage();
  return d.GetTitle();
}

// Once a modal dialog that `which` picks is up, `act` runs on it (from the
// dialog's own loop, on a timer that looks for it); a test failure naming
// `what` when none is up within 20 s.
inline void WhenModal(std::function<bool(wxDialog&)> which, const std::string& what,
                      std::function<void(wxDialog&)> act) {
  auto* poll = new wxTimer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  poll->Bind(wxEVT_TIMER, [poll, which, what, act, until](wxTimerEvent&) {
    wxDialog* found = nullptr;
    for (wxDialog* d : ModalDialogs::Up())
      if (which(*d)) found = d;
    if (!found && std::chrono::steady_clock::now() < until) return;
    poll->Stop();
    // The timer, and this handler with it, may go while `run` runs.
    const std::function<void(wxDialog&)> run = act;
    const std::string name = what;
    wxTheApp->CallAfter([poll] { delete poll; });
    if (!found) return void(ADD_FAILURE() << "no modal dialog " << name);
    run(*found);
  });
  poll->Start(50);
}
// The same for the modal dialog titled `title` once it shows.
inline void WhenModal(const wxString& title, std::function<void(wxDialog&)> act) {
  WhenModal([title](wxDialog& d) { return d.IsShown() && TitleOf(d) == title; },
            "\"" + title.utf8_string() + "\"", std::move(act));
}
// The same for the next modal window that comes up over `under` (a message
// box, a toolkit dialog: neither need say it is shown).
inline void WhenModalOver(wxDialog& under, std::function<void(wxDialog&)> act) {
  WhenModal([&under](wxDialog& d) { return &d != &under && ModalDialogs::Up().back() == &d; },
            "over \"" + TitleOf(under).utf8_string() + "\"", std::move(act));
}

// Presses button `id` of a window (a dialog, the frame's pages) as its
// click would; false, and a test failure, when it has none.
inline bool PressButton(wxWindow& w, int id) {
  wxWindow* button = w.FindWindow(id);
  if (!button) {
    ADD_FAILURE() << "no button " << id << " in \"" << w.GetLabel().utf8_string() << "\"";
    return false;
  }
  wxCommandEvent press(wxEVT_BUTTON, id);
  press.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(press);
  return true;
}

class ConsoleRig : public testing::Test {
 protected:
  // The panels start switched off but for those `on` names; then the
  // service holds the wall and the frame shows offline.
  void StartRig(const std::function<bool(int line, int address)>& on) {
    ModalDialogs::Up();  // from now on every modal dialog is seen
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(wallsvc::testsupport::RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    for (int c = 0; c < 4; ++c)
      for (int a = 1; a <= 4; ++a) {
        panelsim::PanelState p = lines.sim(c).panel(a);
        p.power = on(c, a);
        lines.sim(c).setPanel(a, p);
      }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    ASSERT_EQ(wall.Open(4, 4, lines.devices()), S_OK);
    name = CString(platform::utf8_to_utf16(wall.name));
    frame = new CMainFrame(Registry());
    frame->SetQuiet(true);
    ASSERT_TRUE(frame->CreateFrame());
    frame->Show();
    wexatest::WaitFor([&] { return frame->IsShownOnScreen(); });
    wexatest::Pump();
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    wexatest::Pump();
    wall.Close();
    CoUninitialize();
  }
  // Attaches through "Connect (last server)" and the configuration list,
  // answered with this test's configuration; true once the wall shows.
  bool Attach() {
    Registry().SetCUParameter(u"Settings", u"Server", CString(u"localhost"));
    AnswerListWithGet();
    wexaSendCommand(frame, ID_CONNECT_LAST);
    return wexatest::WaitFor([&] { return frame->Doc().IsConnected() && frame->Doc().m_panels.GetRows() == 4; });
  }

  // The configuration list, when it is offered, is answered at once: Get of
  // this test's configuration.
  void AnswerListWithGet() {
    frame->configListAnswer = [this](CConfigListDlg& dlg) {
      for (size_t i = 0; i < dlg.entries.size(); ++i)
        if (dlg.entries[i].name == name) dlg.selected = LONG(i);
      return int(kListGet);
    };
  }

  wallsvc::testsupport::SimulatedLines lines{4, 3, 4};
  wallsvc::testsupport::ServiceWall wall;
  CString name;
  CMainFrame* frame = nullptr;
};

}  // namespace consoletest
