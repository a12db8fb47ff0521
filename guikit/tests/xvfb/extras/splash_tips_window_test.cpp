// Window tests of the splash screen and the tip of the day.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include <X11/keysym.h>

#include <wx/button.h>
#include <wx/image.h>

#include "../gui_harness.h"
#include "wexa/data.h"
#include "wexa/resources.h"
#include "wexa/splash.h"
#include "wexa/tipdlg.h"

namespace wexatest {
namespace {

std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("wexa-extras-" + std::to_string(getpid()) + "-" + name)).string();
}

TEST(SplashWindow, ShowsThePictureWithItsProgressAndHides) {
  // A 300 x 120 picture in one colour.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage picture(300, 120);
  picture.SetRGB(wxRect(0, 0, 300, 120), 20, 120, 60);
  const std::string file = TempFile("splash.png");
  ASSERT_TRUE(picture.SaveFile(file, wxBITMAP_TYPE_PNG));

  // A resource picture of another size: the file takes precedence over it.
  CWEXAResourceModule::App().AddBitmap(7001, [] { return wxBitmap(40, 30, 24); });
  setBMP(7001u);
  EnableSplashScreen(FALSE);
  setBMP(CString(file.c_str()));
  ShowSplashScreen(nullptr);
  EXPECT_EQ(wexaGetSplashWnd(), nullptr);  // disabled: nothing

  EnableSplashScreen(TRUE);
  ShowProgress(TRUE);
  ShowSplashScreen(nullptr);
  CWEXASplashWnd* wnd = wexaGetSplashWnd();
  ASSERT_NE(wnd, nullptr);
  ShowSplashScreen(nullptr);  // a second call makes no second window
  EXPECT_EQ(wexaGetSplashWnd(), wnd);
  ASSERT_TRUE(WaitFor([wnd] { return wnd->IsShownOnScreen(); }));
  EXPECT_EQ(wnd->GetPicture().GetSize(), wxSize(300, 120));
  EXPECT_TRUE(WaitFor([wnd] { return wnd->GetClientSize() == wxSize(300, 120); })) << wnd->GetClientSize().x;
  SetProgress(50u);
  CString text(u"Loading panels");
  SetProgress(text);
  int rounds = 0;
  WaitFor([&rounds] { return ++rounds > 10; });
  const wxImage shot = Capture(wnd).ConvertToImage();
  ASSERT_TRUE(shot.IsOk());
  // The bar spans x 27..141 at y 25..26 in the button-face colour; the picture beyond it.
  const wxColour face = wexaColour(wexaData.clr[WEXA_CLR_BTNFACE]);
  EXPECT_EQ(wxColour(shot.GetRed(30, 25), shot.GetGreen(30, 25), shot.GetBlue(30, 25)), face);
  EXPECT_EQ(wxColour(shot.GetRed(141, 26), shot.GetGreen(141, 26), shot.GetBlue(141, 26)), face);
  EXPECT_NE(wxColour(shot.GetRed(150, 26), shot.GetGreen(150, 26), shot.GetBlue(150, 26)), face);
  EXPECT_EQ(wxColour(shot.GetRed(200, 100), shot.GetGreen(200, 100), shot.GetBlue(200, 100)), wxColour(20, 120, 60));

  HideSplashScreen();
  EXPECT_EQ(wexaGetSplashWnd(), nullptr);
  Pump();
  // Without a file the resource picture shows; without either nothing does.
  setBMP(CString());
  ShowSplashScreen(nullptr);
  ASSERT_NE(wexaGetSplashWnd(), nullptr);
  EXPECT_EQ(wexaGetSplashWnd()->GetPicture().GetSize(), wxSize(40, 30));
  HideSplashScreen();
  setBMP(0xFFFFFFFFu);
  ShowSplashScreen(nullptr);
  EXPECT_EQ(wexaGetSplashWnd(), nullptr);
  Pump();
  ShowProgress(FALSE);
  std::filesystem::remove(file);
}

TEST(SplashWindow, IsOnTheScreenWhileTheProgramBlocksRightAfterShowingIt) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage picture(240, 100);
  picture.SetRGB(wxRect(0, 0, 240, 100), 200, 40, 90);
  picture.SetRGB(wxRect(0, 0, 120, 100), 30, 60, 200);
  const std::string file = TempFile("splash-block.png");
  ASSERT_TRUE(picture.SaveFile(file, wxBITMAP_TYPE_PNG));
  setBMP(CString(file.c_str()));
  EnableSplashScreen(TRUE);
  ShowSplashScreen(nullptr);
  CWEXASplashWnd* wnd = wexaGetSplashWnd();
  ASSERT_NE(wnd, nullptr);
  // The program now waits without turning its event loop (as the console
  // does for its start-up pause); the screen must show the picture anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const wxRect where = wnd->GetScreenRect();
  const wxImage shot = CaptureScreen(where).ConvertToImage();
  ASSERT_TRUE(shot.IsOk());
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  shot.SaveFile(std::string(WEXA_SCREENSHOT_DIR) + "/wexa-splash-blocking.png", wxBITMAP_TYPE_PNG);
  EXPECT_EQ(where.GetSize(), wxSize(240, 100));
  auto at = [&shot](int x, int y) { return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)); };
  EXPECT_EQ(at(10, 10), wxColour(30, 60, 200));
  EXPECT_EQ(at(119, 99), wxColour(30, 60, 200));
  EXPECT_EQ(at(120, 0), wxColour(200, 40, 90));
  EXPECT_EQ(at(239, 50), wxColour(200, 40, 90));
  HideSplashScreen();
  Pump();
  std::filesystem::remove(file);
}

// Closes the modal tip dialog when one is up: presses Next `nexts` times,
// sets the check box and presses Close.  Records the tips it saw.
struct TipDriver {
  int nexts = 0;
  bool startUp = true;
  bool shown = false;
  std::vector<CString> tips;
  wxBitmap shot;
  void Arm() {
    wxTheApp->CallAfter([this] {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<CWEXATipDlg*>(w);
        if (!dlg || !dlg->IsModal()) continue;
        shown = true;
        tips.push_back(dlg->State().currentTip);
        if (!shot.IsOk() && WaitFor([dlg] { return dlg->IsShownOnScreen(); })) shot = Capture(dlg);
        for (int i = 0; i < nexts; ++i) {
          wxCommandEvent click(wxEVT_BUTTON, 1002);
          dlg->GetEventHandler()->ProcessEvent(click);
          tips.push_back(dlg->State().currentTip);
        }
        static_cast<wxCheckBox*>(dlg->FindWindow(1001))->SetValue(startUp);
        wxCommandEvent close(wxEVT_BUTTON, wxID_OK);
        dlg->GetEventHandler()->ProcessEvent(close);
      }
    });
  }
};

TEST(TipWindow, ShowsTipsInTurnAndHonoursTheStartUpBox) {
  App().SetRegInfo(u"Velmora", u"Wall", u"2.0", u"TipWindowTest");
  const std::string file = TempFile("tips.txt");
  std::ofstream(file, std::ios::binary) << "First tip\r\n\r\nSecond tip\r\n";
  const CString path(file.c_str());

  TipDriver first;
  first.nexts = 1;
  first.startUp = false;
  first.Arm();
  ShowTipAtStartup(path, &App());
  ASSERT_TRUE(first.shown);
  EXPECT_EQ(first.tips, (std::vector<CString>{u"First tip\r", u"Second tip\r"}));
  EXPECT_EQ(App().GetProfileInt(u"Tip", u"StartUp", 9), 0u);
  ASSERT_TRUE(first.shot.IsOk());
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  first.shot.SaveFile(std::string(WEXA_SCREENSHOT_DIR) + "/wexa-tip.png", wxBITMAP_TYPE_PNG);

  // Unchecked: at start-up nothing shows ...
  TipDriver none;
  none.Arm();
  ShowTipAtStartup(path, &App());
  Pump();
  EXPECT_FALSE(none.shown);
  // ... from the Help menu it does, with the tip after the last one seen.
  TipDriver help;
  help.Arm();
  ShowTipOfTheDay(path, &App());
  ASSERT_TRUE(help.shown);
  EXPECT_EQ(help.tips, std::vector<CString>{u"First tip\r"});
  std::filesystem::remove(file);
}

TEST(TipWindow, EscapeClosesTheDialogWithoutStoringTheStartUpBox) {
  App().SetRegInfo(u"Velmora", u"Wall", u"2.0", u"TipEscapeTest");
  const std::string file = TempFile("tips-escape.txt");
  std::ofstream(file, std::ios::binary) << "Only tip\n";
  bool closedByKey = false;
  wxTheApp->CallAfter([&closedByKey] {
    CWEXATipDlg* dlg = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<CWEXATipDlg*>(w); d && d->IsModal()) dlg = d;
    if (!dlg) return;
    static_cast<wxCheckBox*>(dlg->FindWindow(1001))->SetValue(false);
    // The key comes from the X server, as from a keyboard.
    if (WaitFor([dlg] { return dlg->IsShownOnScreen(); }) && FocusWindow(dlg->FindWindow(1002)) &&
        PressKey(XK_Escape))
      closedByKey = WaitFor([dlg] { return !dlg->IsModal(); }, 5000);
    if (dlg->IsModal()) dlg->EndModal(wxID_OK);  // no hang when the key did nothing
  });
  ShowTipOfTheDay(CString(file.c_str()), &App());
  EXPECT_TRUE(closedByKey);
  EXPECT_EQ(App().GetProfileInt(u"Tip", u"StartUp", 9), 9u);  // cancelled: not stored
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace wexatest
