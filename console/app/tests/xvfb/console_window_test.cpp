// The console's windows on a private Xvfb: the main frame attached to a real
// wallsvc with a 4 x 4 wall of simulated panels (four lines, panels 1..4 on
// each: cell (r, c) is panel r + 1 on line c), selection with the mouse,
// "Power" from the menu reaching the panels and the service's events coming
// back into the grid; dropped files; and the program itself for its
// registration switches and its batch command line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/log.h>

#include "wallviews/childview.h"
#include "console_ids.h"
#include "gui_harness.h"
#include "mainframe.h"
#include "platform/com/objbase.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quickbar.h"
#include "svccom/wallsvc_tlb.h"
#include "wallconsole/app/startup.h"
#include "wallconsole/doc_commands.h"
#include "wallpages/adjust_pages.h"
#include "wallsvc_rig.h"
#include "wizards/wizards_ui.h"
#include "wexa/cmdids.h"

namespace {

using namespace wallsvc::testsupport;

const CCLRegMan& Registry() {
  static const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
  return reg;
}

void SaveScreenshot(wxWindow* w, const std::string& name) {
  const wxBitmap shot = wexatest::Capture(w);
  ASSERT_TRUE(shot.IsOk());
  std::filesystem::create_directories(WALLCONSOLE_SCREENSHOT_DIR);
  ASSERT_TRUE(shot.ConvertToImage().SaveFile(std::string(WALLCONSOLE_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

// A click on a cell of the grid, as the mouse gives it.
void Click(CChildView* view, GridCell cell, bool shift = false, bool ctrl = false) {
  const wxRect r = view->CellRect(cell);
  for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    e.SetShiftDown(shift);
    e.SetControlDown(ctrl);
    e.SetLeftDown(type == wxEVT_LEFT_DOWN);
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
  }
}

class ConsoleWindow : public testing::Test {
 protected:
  void SetUp() override {
    // wx's own errors go to standard error: no message box in a test.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    // The wall starts switched off.
    for (int c = 0; c < 4; ++c)
      for (int a = 1; a <= 4; ++a) {
        panelsim::PanelState p = lines.sim(c).panel(a);
        p.power = false;
        lines.sim(c).setPanel(a, p);
      }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    ASSERT_EQ(CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
    ASSERT_EQ(control->loadConfiguration(WallXml(4, 4, lines.devices())), S_OK);
    CComBSTR n, d, t;
    LONG got = 0;
    LONG count = 0;
    ASSERT_EQ(manager->getConfigCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i)
      if (manager->getConfigDescription(i, &n, &d, &t, &got) == S_OK && got == id) name = CString(n.view());
    frame = new CMainFrame(Registry());
    frame->SetQuiet(true);
    ASSERT_TRUE(frame->CreateFrame());
    frame->Show();
    wexatest::Pump();
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    wexatest::Pump();
    control.Release();
    if (manager && id) manager->closeConfig(id);
    manager.Release();
    CoUninitialize();
  }
  // Attaches through "Connect (last server)" and the configuration list,
  // answered with this test's configuration.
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
  bool PanelOn(DWORD r, DWORD c) { return lines.sim(int(c)).panel(int(r) + 1).power; }

  SimulatedLines lines{4, 3, 4};
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  CString name;
  CMainFrame* frame = nullptr;
};

TEST_F(ConsoleWindow, ClickShiftClickAndPowerFromTheMenuSwitchTheSimulatedPanelsAndTheGridFollows) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  ASSERT_EQ(doc.m_panels.GetCols(), 4u);
  Click(frame->View(), {0, 1});
  Click(frame->View(), {1, 2}, /*shift=*/true);
  ASSERT_EQ(doc.m_panels.GetSelectionCount(), 4u);
  wexaSendCommand(frame, ID_POWER);
  EXPECT_TRUE(wexatest::WaitFor([&] { return PanelOn(0, 1) && PanelOn(0, 2) && PanelOn(1, 1) && PanelOn(1, 2); },
                                30000));
  // The grid shows what the service's events report.
  EXPECT_TRUE(wexatest::WaitFor(
      [&] {
        for (auto [r, c] : {std::pair{0u, 1u}, {0u, 2u}, {1u, 1u}, {1u, 2u}})
          if (doc.m_panels.GetPanel(r, c)->state != 2) return false;
        return true;
      },
      30000));
  EXPECT_FALSE(PanelOn(0, 0));
  const std::vector<CString> cell = GridCellLines(*doc.m_panels.GetPanel(1, 1), 10);
  ASSERT_FALSE(cell.empty());
  EXPECT_EQ(cell[0], CString(u"State: on"));
  // The quick bar agrees: the panels are on.
  frame->QuickBar()->UpdateState();
  EXPECT_TRUE(frame->QuickBar()->State().onChecked);
  wexatest::WaitFor([&] { return !frame->Power() || !frame->Power()->Running(); }, 20000);
  SaveScreenshot(frame, "console_main_window.png");
}

wxArrayString Files(const std::string& path) {
  wxArrayString files;
  files.Add(wxString::FromUTF8(path));
  return files;
}

TEST_F(ConsoleWindow, ADroppedFileOpensOfflineAndIsRefusedWhileAttached) {
  const std::string path = std::filesystem::temp_directory_path() / ("dropped-" + std::to_string(::getpid()) + ".xml");
  {
    _ClientPanelsInfo wall;
    wall.Resize(2, 3);
    for (DWORD c = 0; c < 3; ++c)
      for (DWORD r = 0; r < 2; ++r) wall.GetPanel(r, c)->index = BYTE(r * 3 + c + 1);
    ASSERT_EQ(wall.SaveXmlFile(path), S_OK);
  }
  CChildView* view = frame->View();
  EXPECT_EQ(view->DropAnswer(GridDropData::Files, false), GridDropEffect::Copy);
  ASSERT_TRUE(view->DropFiles(Files(path)));
  EXPECT_EQ(frame->Doc().m_panels.GetRows(), 2u);
  EXPECT_EQ(frame->Doc().m_panels.GetCols(), 3u);
  ASSERT_TRUE(Attach());
  EXPECT_EQ(view->DropAnswer(GridDropData::Files, false), GridDropEffect::None);
  EXPECT_EQ(view->DropAnswer(GridDropData::Panels, true), GridDropEffect::None);
  EXPECT_FALSE(view->DropFiles(Files(path)));
  EXPECT_TRUE(frame->Doc().IsConnected());
  EXPECT_EQ(frame->Doc().m_panels.GetRows(), 4u);
  std::filesystem::remove(path);
}

// ---- the program ----

// Runs wallconsole with `args`; `display` false removes the display from its
// environment.  Its exit status, or -1.
int RunConsole(std::vector<std::string> args, bool display) {
  const std::string program = ProgramPath("wallconsole");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!display) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every key and value below HKEY_CLASSES_ROOT as "key|name=value".
void Snapshot(HKEY key, const std::u16string& path, std::map<std::u16string, std::u16string>& out) {
  out[path] = u"";
  char16_t name[512];
  BYTE data[2048];
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = 512, size = sizeof data, type = 0;
    if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size) != 0) break;
    out[path + u"|" + std::u16string(name, nameLen)] =
        type == REG_SZ ? std::u16string(reinterpret_cast<const char16_t*>(data)) : u"<binary>";
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = 512;
    if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != 0) break;
    const std::u16string sub(name, nameLen);
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &child) == 0) {
      Snapshot(child, path + u"\\" + sub, out);
      RegCloseKey(child);
    }
  }
}

std::map<std::u16string, std::u16string> ClassesRoot() {
  std::map<std::u16string, std::u16string> out;
  Snapshot(HKEY_CLASSES_ROOT, u"", out);
  return out;
}

TEST_F(ConsoleWindow, RegserverAndUnregserverWriteTheEntriesAndRemoveEverythingTheyWroteWithoutAWindow) {
  const auto before = ClassesRoot();
  // No display at all: a switch that tried to open a window would fail.
  ASSERT_EQ(RunConsole({"/Regserver"}, false), 0);
  const auto registered = ClassesRoot();
  std::map<std::u16string, std::u16string> added;
  for (const auto& [k, v] : registered)
    if (!before.count(k)) added[k] = v;
  const std::u16string exe = u"\"" + platform::utf8_to_utf16(ProgramPath("wallconsole")) + u"\" /Automation";
  const std::map<std::u16string, std::u16string> want = {
      {u"\\CLSID\\{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}", u""},
      {u"\\CLSID\\{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}\\LocalServer32", u""},
      {u"\\CLSID\\{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}\\LocalServer32|", exe},
      {u"\\wallconsole.Document", u""},
      {u"\\wallconsole.Document\\CLSID", u""},
      {u"\\wallconsole.Document\\CLSID|", u"{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}"},
      {u"\\TypeLib\\{559836FB-C704-4B92-9482-EFCFE707006B}", u""},
      {u"\\TypeLib\\{559836FB-C704-4B92-9482-EFCFE707006B}\\1.0", u""},
      {u"\\TypeLib\\{559836FB-C704-4B92-9482-EFCFE707006B}\\1.0|", u"wallconsole 1.0 Type Library"},
      {u"\\AppID\\{8BD129AB-D85A-4B40-87FB-F98AE6E83970}", u""},
      {u"\\AppID\\{8BD129AB-D85A-4B40-87FB-F98AE6E83970}|", u"wallconsole"},
      {u"\\AppID\\wallconsole.EXE", u""},
      {u"\\AppID\\wallconsole.EXE|AppID", u"{8BD129AB-D85A-4B40-87FB-F98AE6E83970}"},
  };
  // The automation library registers the class and its interfaces beside
  // these (versioned ProgID, interface keys); these must all be there.
  for (const auto& [k, v] : want) {
    ASSERT_TRUE(added.count(k)) << platform::utf16_to_utf8(k);
    EXPECT_EQ(added.at(k), v) << platform::utf16_to_utf8(k);
  }
  for (const auto& [k, v] : before) EXPECT_EQ(registered.at(k), v);
  ASSERT_EQ(RunConsole({"-Unregserver"}, false), 0);
  EXPECT_EQ(ClassesRoot(), before);
  // With a display the switches still open no window (the program has ended
  // by the time it returns, with nothing of its own left on the screen).
  ASSERT_EQ(RunConsole({"/Regserver"}, true), 0);
  ASSERT_EQ(RunConsole({"/Unregserver"}, true), 0);
  EXPECT_EQ(ClassesRoot(), before);
}

TEST_F(ConsoleWindow, BatchCommandLineUnderTheDisplaySwitchesTheWallAndEnds) {
  const std::string get = "/get:" + name.utf8();
  EXPECT_EQ(RunConsole({"/connect:localhost", get, "/power:on"}, true), 0);
  EXPECT_TRUE(wexatest::WaitFor(
      [&] {
        for (DWORD r = 0; r < 4; ++r)
          for (DWORD c = 0; c < 4; ++c)
            if (!PanelOn(r, c)) return false;
        return true;
      },
      20000));
  EXPECT_NE(RunConsole({"/connect:localhost", get + "-none", "/power:off"}, true), 0);
  EXPECT_TRUE(PanelOn(0, 0));
}

}  // namespace

// The wizard commands open their wizards over the attached wall; the
// anti-burn wizard first switches the whole wall on.
TEST_F(ConsoleWindow, WizardCommandsOpenTheWizardsOverTheAttachedWall) {
  ASSERT_TRUE(Attach());
  std::vector<wxString> opened;
  SetWizardMessageHook([](const CString&, long) { return int(wxYES); });
  SetWizardOpenedHook([&](wxDialog* d) {
    opened.push_back(d->GetTitle());
    d->CallAfter([d] {
      wxCommandEvent e(wxEVT_BUTTON, wxID_CANCEL);
      e.SetEventObject(d->FindWindow(wxID_CANCEL));
      d->ProcessWindowEvent(e);
    });
  });
  wexaSendCommand(frame, ID_WHITE_BALANCE_WIZARD);
  ASSERT_EQ(opened.size(), 1u);
  wexaSendCommand(frame, ID_ANTIBURN_WIZARD);
  EXPECT_TRUE(wexatest::WaitFor([&] { return opened.size() == 2; }, 60000));
  SetWizardOpenedHook({});
  SetWizardMessageHook({});
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(PanelOn(DWORD(r), DWORD(c))) << r << "," << c;
  EXPECT_EQ(frame->Doc().m_panels.GetSelectionCount(), 16u);
}

wxWindow* SyncWindow() {
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetLabel() == "Synchronizing . . .") return w;
  return nullptr;
}

// "Get" of the adjustment pages starts the partial synchronisation: the
// sync window's gauge takes one step per live panel and the window goes
// when the worker has finished.
TEST_F(ConsoleWindow, GetOfTheAdjustmentPagesSynchronisesWithProgressInTheSyncWindow) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  Click(frame->View(), {0, 0});
  Click(frame->View(), {3, 3}, /*shift=*/true);
  ASSERT_EQ(doc.m_panels.GetSelectionCount(), 16u);
  wexaSendCommand(frame, ID_POWER);
  ASSERT_TRUE(wexatest::WaitFor(
      [&] {
        for (DWORD r = 0; r < 4; ++r)
          for (DWORD c = 0; c < 4; ++c)
            if (doc.m_panels.GetPanel(r, c)->state != 2) return false;
        return true;
      },
      60000));
  wexatest::WaitFor([&] { return !frame->Power() || !frame->Power()->Running(); }, 20000);
  wxWindow* sync = SyncWindow();
  ASSERT_NE(sync, nullptr);
  auto* gauge = wxDynamicCast(sync->FindWindow(kSyncGaugeId), wxGauge);
  ASSERT_NE(gauge, nullptr);
  wxWindow* get = frame->FindWindow(kTestGet);
  ASSERT_NE(get, nullptr);
  wxCommandEvent press(wxEVT_BUTTON, kTestGet);
  press.SetEventObject(get);
  get->GetEventHandler()->ProcessEvent(press);
  EXPECT_TRUE(wexatest::WaitFor([&] { return gauge->GetValue() == 16 && !sync->IsShown(); }, 60000));
  EXPECT_EQ(gauge->GetRange(), 16);
  EXPECT_FALSE(frame->Connection().SyncRunning());
}
