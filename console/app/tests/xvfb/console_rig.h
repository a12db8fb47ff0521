#pragma once
// The console's frame in this process, on a 4 x 4 wall of simulated panels
// (four lines, panels 1..4 on each: cell (r, c) is panel r + 1 on line c)
// that a real wallsvc holds, and the console attached to it on request.
#include <gtest/gtest.h>

#include <functional>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>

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

// Once a modal dialog titled `title` shows, `act` runs on it (from the
// dialog's own loop); a test failure when none shows within `tries` turns of
// the event loop.
inline void WhenModal(const wxString& title, std::function<void(wxDialog&)> act, int tries = 2000) {
  wxTheApp->CallAfter([title, act, tries] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShown() && d->GetTitle() == title)
        return act(*d);
    if (tries > 0) return WhenModal(title, act, tries - 1);
    ADD_FAILURE() << "no modal dialog \"" << title.utf8_string() << "\"";
  });
}

// Presses button `id` of a dialog as its click would.
inline void PressButton(wxDialog& d, int id) {
  wxWindow* button = d.FindWindow(id);
  if (!button) return void(ADD_FAILURE() << "no button " << id << " in \"" << d.GetTitle().utf8_string() << "\"");
  wxCommandEvent press(wxEVT_BUTTON, id);
  press.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(press);
}

class ConsoleRig : public testing::Test {
 protected:
  // The panels start switched off but for those `on` names; then the
  // service holds the wall and the frame shows offline.
  void StartRig(const std::function<bool(int line, int address)>& on) {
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
    frame->configListAnswer = [this](CConfigListDlg& dlg) {
      for (size_t i = 0; i < dlg.entries.size(); ++i)
        if (dlg.entries[i].name == name) dlg.selected = LONG(i);
      return int(kListGet);
    };
    wexaSendCommand(frame, ID_CONNECT_LAST);
    return wexatest::WaitFor([&] { return frame->Doc().IsConnected() && frame->Doc().m_panels.GetRows() == 4; });
  }

  wallsvc::testsupport::SimulatedLines lines{4, 3, 4};
  wallsvc::testsupport::ServiceWall wall;
  CString name;
  CMainFrame* frame = nullptr;
};

}  // namespace consoletest
