// The console's windows on a private Xvfb: the main frame attached to a real
// wallsvc with a 4 x 4 wall of simulated panels (four lines, panels 1..4 on
// each: cell (r, c) is panel r + 1 on line c), selection with the mouse,
// "Power" from the menu reaching the panels and the service's events coming
// back into the grid; dropped files; and the program itself for its
// registration switches and its batch command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/image.h>
#include <wx/log.h>

#include "wallviews/childview.h"
#include "console_ids.h"
#include "console_rig.h"
#include "grid_clicks.h"
#include "gui_harness.h"
#include "mainframe.h"
#include "platform/com/objbase.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "quickbar.h"
#include "svccom/wallsvc_tlb.h"
#include "wallconsole/app/startup.h"
#include "wallconsole/doc_commands.h"
#include "wallpages/adjust_pages.h"
#include "wallsvc_rig.h"
#include "wexa/animprogress.h"
#include "wexa/resources.h"
#include "wizards/ab_wizard.h"
#include "wizards/wizard_frame.h"
#include "wizards/wizards_ui.h"
#include "wexa/cmdids.h"

namespace {

using namespace wallsvc::testsupport;

using consoletest::Registry;

void SaveScreenshot(wxWindow* w, const std::string& name) {
  const wxBitmap shot = wexatest::Capture(w);
  ASSERT_TRUE(shot.IsOk());
  std::filesystem::create_directories(WALLCONSOLE_SCREENSHOT_DIR);
  ASSERT_TRUE(shot.ConvertToImage().SaveFile(std::string(WALLCONSOLE_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

class ConsoleWindow : public consoletest::ConsoleRig {
 protected:
  void SetUp() override {
    // wx's own errors go to standard error: no message box in a test.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // The wall starts switched off.
    StartRig([](int, int) { return false; });
  }
  bool PanelOn(DWORD r, DWORD c) { return lines.sim(int(c)).panel(int(r) + 1).power; }

};

TEST_F(ConsoleWindow, ClickShiftClickAndPowerFromTheMenuSwitchTheSimulatedPanelsAndTheGridFollows) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  ASSERT_EQ(doc.m_panels.GetCols(), 4u);
  ClickCell(frame->View(), {0, 1});
  ClickCell(frame->View(), {1, 2}, /*shift=*/true);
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
  const std::vector<CString> cell = GridCellLines(*doc.m_panels.GetPanel(1, 1), 10, doc.IsConnected());
  ASSERT_FALSE(cell.empty());
  EXPECT_EQ(cell[0], CString(u"State: on"));
  // The quick bar agrees: the panels are on.
  frame->QuickBar()->UpdateState();
  EXPECT_TRUE(frame->QuickBar()->State().onChecked);
  wexatest::WaitFor([&] { return !frame->Power() || !frame->Power()->Running(); }, 20000);
  SaveScreenshot(frame, "console_main_window.png");
}

// An operation on the selected panels (offline: Power, then Enable) redraws
// only their cells: a panel changed behind the grid's back keeps its
// picture, and everything else is what a full redraw draws.
TEST_F(ConsoleWindow, AnOperationOnTheSelectionRedrawsOnlyItsCells) {
  CClientDoc& doc = frame->Doc();
  ASSERT_FALSE(doc.IsConnected());
  doc.m_panels.Resize(3, 3);
  for (_OnePanelInfo3& r : doc.m_panels.panels.items()) {
    r.flags |= wallmodel::kFlagEnabled;
    r.source = 24;
  }
  frame->UpdateAllViews();
  CChildView* view = frame->View();
  ClickCell(view, {0, 0});
  ClickCell(view, {0, 1}, /*shift=*/false, /*ctrl=*/true);
  ASSERT_EQ(doc.m_panels.GetSelectionCount(), 2u);
  auto background = [&](const wxImage& shot, GridCell c) {
    const wxRect r = view->CellRect(c);
    return wxColour(shot.GetRed(r.x + 6, r.y + 6), shot.GetGreen(r.x + 6, r.y + 6), shot.GetBlue(r.x + 6, r.y + 6));
  };
  const struct {
    UINT command;
    GridCell untold;  // changed without telling the grid
    const char* shot;
  } steps[] = {{ID_POWER, {2, 1}, "console_grid_after_power.png"}, {ID_ENABLE, {2, 2}, "console_grid_after_enable.png"}};
  for (const auto& step : steps) {
    const wxImage before = wexatest::Capture(view).ConvertToImage();
    _OnePanelInfo3* untold = doc.m_panels.GetPanel(DWORD(step.untold.row), DWORD(step.untold.col));
    untold->flags &= ~wallmodel::kFlagEnabled;
    wexaSendCommand(frame, step.command);
    const wxImage hinted = wexatest::Capture(view).ConvertToImage();
    SaveScreenshot(view, step.shot);  // the untold panel still shows enabled
    EXPECT_NE(background(hinted, {0, 0}), background(before, {0, 0})) << step.shot;
    EXPECT_NE(background(hinted, {0, 1}), background(before, {0, 1})) << step.shot;
    EXPECT_EQ(background(hinted, step.untold), background(before, step.untold)) << step.shot;
    frame->UpdateAllViews();
    const wxImage full = wexatest::Capture(view).ConvertToImage();
    const wxRect untoldCell = view->CellRect(step.untold);
    long outside = 0;
    for (int y = 0; y < full.GetHeight(); ++y)
      for (int x = 0; x < full.GetWidth(); ++x)
        if (!untoldCell.Contains(x, y) && (hinted.GetRed(x, y) != full.GetRed(x, y) ||
                                           hinted.GetGreen(x, y) != full.GetGreen(x, y) ||
                                           hinted.GetBlue(x, y) != full.GetBlue(x, y)))
          ++outside;
    EXPECT_EQ(outside, 0) << step.shot;
    EXPECT_NE(background(full, step.untold), background(before, step.untold)) << step.shot;
  }
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->state, 2);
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
  return WaitProgram(StartProgram("wallconsole", std::move(args), display));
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

// The anti-burn wizard switches the wall on first and opens once it is on;
// with "Shutdown panels when finished" its last step switches the panels
// off.  While its finish page is still up, the grid takes in what the
// service reports: the panels go off.
TEST_F(ConsoleWindow, TheGridFollowsTheServiceWhileTheAntiBurnWizardIsUp) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  doc.m_settings.powerOnInterval = 1000;
  const auto shown = [](wxWindow* d, int id) { return d->FindWindow(id) && d->FindWindow(id)->IsShown(); };
  wxTimer driver;
  enum { kStart, kSteps, kFinishPage, kSawOff, kDone, kGaveUp } stage = kStart;
  // The wizard runs modally: the wait for it is bounded from inside.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  SetWizardOpenedHook([&](wxDialog* d) {
    driver.Bind(wxEVT_TIMER, [&, d](wxTimerEvent&) {
      if (stage < kDone && std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the wizard still waits in stage " << int(stage);
        stage = kGaveUp;
        consoletest::PressButton(*d, wxID_CANCEL);
        return;
      }
      // The panel at (0, 0) first comes on (it is passed over while it
      // initialises).
      if (stage == kStart && shown(d, IDD_AB_START) && doc.m_panels.GetPanel(0, 0)->state == 2) {
        static_cast<wxCheckBox*>(d->FindWindow(IDC_AB_SHUTDOWN))->SetValue(true);
        stage = kSteps;
        consoletest::PressButton(*d, kWizNext);
      } else if (stage == kSteps && shown(d, IDD_AB_PROGRESS)) {
        consoletest::PressButton(*d, kWizNext);  // each press ends a colour
      } else if (stage == kSteps && shown(d, IDD_AB_FINISH)) {
        stage = kFinishPage;
      } else if (stage == kFinishPage) {
        // The panel at (0, 0) is off on its line and the grid says so.
        if (!lines.sim(0).panel(1).power && doc.m_panels.GetPanel(0, 0)->state == 0) stage = kSawOff;
      } else if (stage == kSawOff) {
        stage = kDone;
        consoletest::PressButton(*d, kWizFinish);
      }
    });
    driver.Start(200);
  });
  wexaSendCommand(frame, ID_ANTIBURN_WIZARD);
  EXPECT_TRUE(wexatest::WaitFor([&] { return stage >= kDone; }, 150000)) << "stage " << int(stage);
  EXPECT_EQ(stage, kDone);
  driver.Stop();
  SetWizardOpenedHook({});
}

// The service killed under an attached console: the console learns it from
// the end of its connection, without a command of its own, goes offline,
// says so once and marks the grid out of date.
TEST_F(ConsoleWindow, AServiceThatDiesIsToldOnceAndTheGridMarkedOutOfDate) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  std::vector<CString> messages;
  frame->onMessage = [&](const CString& text) { messages.push_back(text); };
  const LONG failed = doc.m_failed;
  const pid_t service = FindServicePid();
  ASSERT_GT(service, 0);
  ASSERT_EQ(::kill(service, SIGKILL), 0);
  EXPECT_TRUE(wexatest::WaitFor(
      [&] { return !doc.IsConnected() && doc.WallOutdated() && !messages.empty(); }, 30000));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], CString(u"The connection to the server 'localhost' was lost.\nThe wall shown is out of date."));
  EXPECT_EQ(doc.m_failed, failed);  // found without a call
  EXPECT_EQ(doc.m_panels.GetRows(), 4u);  // the wall stays as it was last seen
  // The grid says so in a band across its top, above the cells: the first
  // row's texts stay in view and a click on the band picks no cell.
  CChildView* view = frame->View();
  const wxColour band(kOutdatedNoteColour[0], kOutdatedNoteColour[1], kOutdatedNoteColour[2]);
  const wxImage shot = wexatest::Capture(view).ConvertToImage();
  const auto colourAt = [&](int x, int y) { return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)); };
  EXPECT_EQ(colourAt(4, 4), band);
  const wxRect first = view->CellRect({0, 0});
  EXPECT_GT(first.y, 8);
  EXPECT_NE(colourAt(first.x + 12, first.y + 12), band);
  EXPECT_EQ(view->CellAt({first.x + 4, first.y + 4}, false), (GridCell{0, 0}));
  EXPECT_FALSE(view->CellAt({4, 4}, false).valid());
  EXPECT_LE(view->CellRect({3, 3}).GetBottom(), view->GetClientSize().y);
  SaveScreenshot(frame, "console_service_lost.png");
  EXPECT_EQ(messages.size(), 1u);
  frame->onMessage = {};
}

// Another console closes the configuration this one is attached to: the
// operator is told so before the list of the last server is offered.
TEST_F(ConsoleWindow, AConfigurationClosedElsewhereIsToldBeforeTheListIsOffered) {
  ASSERT_TRUE(Attach());
  std::vector<std::string> seen;
  frame->onMessage = [&](const CString& text) { seen.push_back("message: " + text.utf8()); };
  frame->configListAnswer = [&](CConfigListDlg& dlg) {
    seen.push_back("list, read-only " + std::to_string(dlg.ReadOnly()));
    return int(kAnswerCancel);
  };
  ASSERT_EQ(wall.manager->closeConfig(wall.id), S_OK);
  EXPECT_TRUE(wexatest::WaitFor([&] { return seen.size() >= 2 && !frame->Doc().IsConnected(); }, 30000));
  EXPECT_EQ(seen, (std::vector<std::string>{"message: The configuration '" + wall.name + "' was closed on the server.",
                                            "list, read-only 1"}));
  frame->onMessage = {};
}

// Connect, then Insert of a wall one of whose ports the service cannot open:
// the operator is told, and the configuration the insert added is closed on
// the service again, so that it holds none of its ports.
TEST_F(ConsoleWindow, AnInsertWhosePortCannotOpenIsClosedOnTheService) {
  SimulatedLines own{1, 3, 1};  // the rig's wall holds its own lines
  ASSERT_TRUE(own.start());
  // /dev/null is a character device but no serial line: the service lists
  // COM2 and cannot open it.
  ASSERT_EQ(platform::serial_register_port(u"COM1", own.devices()[0]), 0u);
  ASSERT_EQ(platform::serial_register_port(u"COM2", "/dev/null"), 0u);
  CClientDoc& doc = frame->Doc();
  doc.m_panels.Resize(1, 2);
  doc.m_panels.name = CComBSTR(u"Added wall");
  for (DWORD c = 0; c < 2; ++c) {
    _OnePanelInfo3* p = doc.m_panels.GetPanel(0, c);
    p->port = c == 0 ? u"COM1" : u"COM2";
    p->index = 1;
    p->flags = wallmodel::kFlagEnabled;
  }
  doc.m_panels.RebuildIndexMap();
  const auto names = [&] {
    std::vector<std::string> out;
    LONG count = 0;
    if (wall.manager->getConfigCount(&count) != S_OK) return out;
    for (LONG i = 0; i < count; ++i) {
      CComBSTR n, d, t;
      LONG id = -1;
      if (wall.manager->getConfigDescription(i, &n, &d, &t, &id) == S_OK)
        out.push_back(platform::utf16_to_utf8(std::u16string(n.view())));
    }
    return out;
  };
  const std::vector<std::string> before = names();
  ASSERT_EQ(before, std::vector<std::string>{wall.name});
  std::vector<CString> messages;
  frame->onMessage = [&](const CString& text) { messages.push_back(text); };
  Registry().SetCUParameter(u"Settings", u"Server", CString(u"localhost"));
  bool inserted = false;
  frame->configListAnswer = [&](CConfigListDlg&) {
    inserted = true;
    return int(kListInsert);
  };
  // Connect: the "Connection" dialog shows the last server.
  consoletest::WhenModal("Connection", [](wxDialog& d) { consoletest::PressButton(d, wxID_OK); });
  wexaSendCommand(frame, ID_CONNECT);
  ASSERT_TRUE(inserted);
  EXPECT_TRUE(wexatest::WaitFor([&] { return !messages.empty() && !doc.IsConnected() && names() == before; }, 30000))
      << messages.size() << " messages, connected " << doc.IsConnected() << ", " << names().size()
      << " configurations";
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], CString(u"Cannot open port COM2.\nClosing configuration."));
  EXPECT_EQ(messages.size(), 1u);  // closed without a fault
  // Offline, no cell waits for a report that cannot come.
  for (DWORD c = 0; c < 2; ++c)
    for (const CString& line : GridCellLines(*doc.m_panels.GetPanel(0, c), 10, doc.IsConnected()))
      EXPECT_NE(line, CString(u"Please, wait.")) << c;
  frame->onMessage = {};
}

// Connect, then Insert of a wall whose port the service does not have,
// answering No to loading it anyway: the configuration the insert added is
// closed on the service again, nothing says a path was not found, and an
// empty document takes the place of the wall.
TEST_F(ConsoleWindow, AnInsertDeclinedForAMissingPortLeavesAnEmptyDocument) {
  CClientDoc& doc = frame->Doc();
  doc.m_panels.Resize(1, 2);
  doc.m_panels.name = CComBSTR(u"Added wall");
  for (DWORD c = 0; c < 2; ++c) {
    _OnePanelInfo3* p = doc.m_panels.GetPanel(0, c);
    p->port = c == 0 ? u"COM1" : u"COM9";  // the service has no COM9
    p->index = 1;
    p->flags = wallmodel::kFlagEnabled;
  }
  doc.m_panels.RebuildIndexMap();
  LONG before = 0;
  ASSERT_EQ(wall.manager->getConfigCount(&before), S_OK);
  std::vector<CString> messages;
  frame->onMessage = [&](const CString& text) { messages.push_back(text); };
  Registry().SetCUParameter(u"Settings", u"Server", CString(u"localhost"));
  frame->configListAnswer = [](CConfigListDlg&) { return int(kListInsert); };
  // The quiet frame answers the port question with No.
  consoletest::WhenModal("Connection", [](wxDialog& d) { consoletest::PressButton(d, wxID_OK); });
  wexaSendCommand(frame, ID_CONNECT);
  LONG after = -1;
  EXPECT_TRUE(wexatest::WaitFor([&] { return wall.manager->getConfigCount(&after) == S_OK && after == before; }, 30000));
  EXPECT_FALSE(doc.IsConnected());
  EXPECT_TRUE(messages.empty()) << messages.front().utf8();
  EXPECT_EQ(doc.m_panels.GetRows(), 1u);
  EXPECT_EQ(doc.m_panels.GetCols(), 1u);
  frame->onMessage = {};
}

wxWindow* SyncWindow() {
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetLabel() == "Synchronizing . . .") return w;
  return nullptr;
}

wxGauge* SyncGauge() {
  wxWindow* sync = SyncWindow();
  return sync ? wxDynamicCast(sync->FindWindow(kSyncGaugeId), wxGauge) : nullptr;
}

// "Get" of the adjustment pages starts the partial synchronisation: the
// sync window's gauge takes one step per live panel and the window goes
// when the worker has finished.
TEST_F(ConsoleWindow, GetOfTheAdjustmentPagesSynchronisesWithProgressInTheSyncWindow) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  ClickCell(frame->View(), {0, 0});
  ClickCell(frame->View(), {3, 3}, /*shift=*/true);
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
  wxGauge* gauge = SyncGauge();
  ASSERT_TRUE(sync && gauge);
  ASSERT_TRUE(consoletest::PressButton(*frame, kTestGet));
  EXPECT_TRUE(wexatest::WaitFor([&] { return gauge->GetValue() == 16 && !sync->IsShown(); }, 60000));
  EXPECT_EQ(gauge->GetRange(), 16);
  EXPECT_FALSE(frame->Connection().SyncRunning());
}

// The connection pane shows the offline icon, the attached one while the
// document is attached, and the offline one again after Disconnect.
TEST_F(ConsoleWindow, ConnectionPaneShowsWhetherTheDocumentIsAttached) {
  const auto shows = [&](UINT icon) {
    wxStaticBitmap* w = frame->PaneIconWindow(kPaneConnectionIcon);
    auto* status = dynamic_cast<CWEXAStatusBar*>(frame->GetStatusBar());
    wxRect field;
    return frame->PaneIcon(kPaneConnectionIcon) == icon && w && w->IsShown() && status &&
           status->GetFieldRect(status->CommandToIndex(kPaneConnectionIcon), field) &&
           field.Contains(w->GetRect().GetTopLeft()) && field.Contains(w->GetRect().GetBottomRight());
  };
  EXPECT_TRUE(shows(kIconOffline));
  ASSERT_TRUE(Attach());
  EXPECT_TRUE(wexatest::WaitFor([&] { return shows(kIconConnected); }));
  SaveScreenshot(frame->GetStatusBar(), "console_status_attached.png");
  wexaSendCommand(frame, ID_DISCONNECT);
  EXPECT_TRUE(wexatest::WaitFor([&] { return !frame->Doc().IsConnected() && shows(kIconOffline); }));
  SaveScreenshot(frame->GetStatusBar(), "console_status_offline.png");
}

// The sync window animates the frames of its run's mode; while it is up a
// click on the frame is dropped (the grid's selection stays), afterwards it
// works again.
TEST_F(ConsoleWindow, SyncWindowAnimatesItsModeAndKeepsClicksOffTheFrame) {
  wxWindow* sync = SyncWindow();
  ASSERT_NE(sync, nullptr);
  auto* anim = dynamic_cast<CAnimProgressCtrl*>(sync->FindWindow(kSyncAnimationId));
  ASSERT_NE(anim, nullptr);
  // Frame `a` is bitmap `id` as the control keeps it.
  CAnimProgressCtrl reference;
  ASSERT_TRUE(reference.Create(frame, wxID_ANY, wxRect(0, 0, 1, 1)));
  const auto sameImage = [&](const wxBitmap* a, UINT id) {
    reference.DelProgressImages();
    reference.AddProgressImage(id);
    const wxImage x = a->ConvertToImage(), y = reference.GetProgressImage(0)->ConvertToImage();
    return x.GetSize() == y.GetSize() &&
           std::equal(x.GetData(), x.GetData() + 3 * x.GetWidth() * x.GetHeight(), y.GetData());
  };
  const struct {
    UINT code;
    UINT second, last;  // frame 0 is empty
  } modes[] = {{0, 133, 137}, {1, 138, 151}};
  for (const auto& m : modes) {
    frame->SyncProgress(m.code, 4);
    ASSERT_TRUE(sync->IsShown());
    EXPECT_TRUE(anim->IsRunning());
    EXPECT_EQ(anim->GetProgressImage(0), nullptr);
    ASSERT_NE(anim->GetProgressImage(5), nullptr);
    EXPECT_EQ(anim->GetProgressImage(6), nullptr);
    EXPECT_TRUE(sameImage(anim->GetProgressImage(1), m.second)) << m.code;
    EXPECT_TRUE(sameImage(anim->GetProgressImage(5), m.last)) << m.code;
  }
  EXPECT_EQ(anim->GetOriginPoint().x, 68);
  EXPECT_EQ(anim->GetOriginPoint().y, 43);
  EXPECT_EQ(anim->GetTimerElapse(), 175u);
  anim->SetImagePosition(1);  // frame 0 is empty
  anim->Refresh();
  wexatest::Pump();
  SaveScreenshot(sync, "console_sync_window.png");

  CClientDoc& doc = frame->Doc();
  ASSERT_EQ(doc.m_panels.GetSelectionCount(), 0u);
  ClickCell(frame->View(), {0, 0});
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 0u);
  frame->SyncProgress(2, 0);
  EXPECT_FALSE(sync->IsShown());
  EXPECT_FALSE(anim->IsRunning());
  ClickCell(frame->View(), {0, 0});
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 1u);
}

// Every kept recent file has its item in the File menu, newest first.
TEST_F(ConsoleWindow, FileMenuListsEveryRecentFile) {
  const std::string dir = std::filesystem::temp_directory_path() / ("recent-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (int k = 0; k < 5; ++k) {
    _ClientPanelsInfo wall;
    wall.Resize(1, DWORD(k + 1));
    for (DWORD c = 0; c <= DWORD(k); ++c) wall.GetPanel(0, c)->index = BYTE(c + 1);
    paths.push_back(dir + "/wall" + std::to_string(k) + ".xml");
    ASSERT_EQ(wall.SaveXmlFile(paths.back()), S_OK);
    ASSERT_TRUE(frame->OpenDocument(paths.back()));
  }
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  for (int i = 0; i < 4; ++i) {
    const wxMenuItem* item = bar->FindItem(wexaCommandToWx(ID_FILE_MRU_FIRST + UINT(i)));
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->GetItemLabel(), wxString::Format("&%d %s", i + 1, wxString::FromUTF8(paths[size_t(4 - i)])));
  }
  EXPECT_EQ(bar->FindItem(wexaCommandToWx(ID_FILE_MRU_FIRST + 4)), nullptr);
  std::filesystem::remove_all(dir);
}

// "Send" of the adjustment pages starts the full synchronisation: the sync
// window counts 57 steps a live panel, and the panel switched on takes the
// test pattern its record holds before Cancel ends the run.
TEST_F(ConsoleWindow, SendOfTheAdjustmentPagesStartsTheFullSynchronisation) {
  ASSERT_TRUE(Attach());
  CClientDoc& doc = frame->Doc();
  ClickCell(frame->View(), {0, 0});
  wexaSendCommand(frame, ID_POWER);
  ASSERT_TRUE(wexatest::WaitFor([&] { return doc.m_panels.GetPanel(0, 0)->state == 2; }, 60000));
  wexatest::WaitFor([&] { return !frame->Power() || !frame->Power()->Running(); }, 20000);
  ASSERT_EQ(lines.sim(0).panel(1).testPattern, 0);
  int live = 0;  // enabled and on or busy: what the run goes through
  for (DWORD r = 0; r < 4; ++r)
    for (DWORD c = 0; c < 4; ++c) {
      const _OnePanelInfo3& p = *doc.m_panels.GetPanel(r, c);
      live += (p.flags & 1) && (p.state == 2 || p.state == 3);
    }
  wxWindow* sync = SyncWindow();
  wxGauge* gauge = SyncGauge();
  ASSERT_TRUE(sync && gauge);
  ASSERT_TRUE(consoletest::PressButton(*frame, kTestSend));
  EXPECT_TRUE(wexatest::WaitFor([&] { return sync->IsShown(); }, 20000));
  EXPECT_EQ(gauge->GetRange(), 57 * live);
  EXPECT_TRUE(wexatest::WaitFor([&] { return lines.sim(0).panel(1).testPattern != 0; }, 30000));
  frame->SyncProgress(kSyncCancel, 0);
  EXPECT_TRUE(wexatest::WaitFor([&] { return !sync->IsShown() && !frame->Connection().SyncRunning(); }, 60000));
}
