// The handheld's main dialog on a private X server: its pages, its tab
// strip and its grid, in both orientations, with screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/init.h>
#include <wx/log.h>

#include "fake_relay.h"
#include "main_dlg.h"
#include "wallmodel/panel_forms.h"
#include "xvfb.h"
// Last: its macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace palmconsole {
namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Xvfb and wx for the whole test process.
class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
      ADD_FAILURE_AT(file.utf8_str().data(), line) << "wx assertion in " << func.utf8_str().data() << ": "
                                                   << cond.utf8_str().data() << " " << msg.utf8_str().data();
    });
    xvfb_ = std::make_unique<vwtest::XvfbServer>();
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    wxApp::SetInstance(new TestApp);
    int argc = 1;
    static char name[] = "palmconsole_window_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    // Log messages go to the test's output, never into a message box.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxImage::AddHandler(new wxPNGHandler);
    loop_ = std::make_unique<wxGUIEventLoop>();
    active_ = std::make_unique<wxEventLoopActivator>(loop_.get());
  }
  void TearDown() override {
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    Settle(50);
    active_.reset();
    loop_.reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
    xvfb_.reset();
  }
  // Runs the event loop for `ms` milliseconds: pending events, drawing and
  // idle work.
  static void Settle(int ms) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      loop->DispatchTimeout(10);
      while (loop->Pending()) loop->Dispatch();
      wxTheApp->ProcessPendingEvents();
      loop->ProcessIdle();
    }
  }

 private:
  std::unique_ptr<vwtest::XvfbServer> xvfb_;
  std::unique_ptr<wxGUIEventLoop> loop_;
  std::unique_ptr<wxEventLoopActivator> active_;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// The dialog's client area as the X server shows it, read from the root
// window on a connection of the test's own.
wxImage Shot(wxWindow* w) {
  w->Update();
  WindowEnvironment::Settle(300);
  const wxRect r(w->GetScreenPosition(), w->GetClientSize());
  wxImage image(r.width, r.height);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return image;
  XSync(dpy, False);
  if (XImage* x = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes,
                            ZPixmap)) {
    for (int y = 0; y < r.height; ++y)
      for (int col = 0; col < r.width; ++col) {
        const unsigned long p = XGetPixel(x, col, y);
        image.SetRGB(col, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    XDestroyImage(x);
  }
  XCloseDisplay(dpy);
  return image;
}

void Save(const wxImage& img, const char* name) {
  std::filesystem::create_directories(PALMCONSOLE_SCREENSHOT_DIR);
  ASSERT_TRUE(img.SaveFile(std::string(PALMCONSOLE_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

// A wall of two rows and three columns: on panels of several sources, one
// off, one disabled, two selected, a multi-screen group across the top.
void FillWall(CHandheldWallModel& model) {
  model.Resize(2, 3);
  const WORD sources[] = {24, 24, 26, 27, 25, 29};
  for (DWORD i = 0; i < 6; ++i) {
    _OnePanelInfo3* r = model.GetPanel(i / 3, i % 3);
    r->state = 2;
    r->source = sources[i];
  }
  model.GetPanel(0, 0)->multiscaleGroup = model.GetPanel(0, 1)->multiscaleGroup = 1;
  model.GetPanel(1, 1)->state = 0;
  model.GetPanel(1, 2)->flags = 0;
  model.GetPanel(0, 2)->state = 3;
  model.GetPanel(0, 1)->flags |= wallmodel::kFlagSelected;
  model.GetPanel(1, 0)->flags |= wallmodel::kFlagSelected;
  model.CollectSelection();
}

bool HasColour(const wxImage& img, BYTE r, BYTE g, BYTE b) {
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (img.GetRed(x, y) == r && img.GetGreen(x, y) == g && img.GetBlue(x, y) == b) return true;
  return false;
}

TEST(HandheldWindow, PagesTabsAndGridInBothOrientations) {
  auto* dlg = new CMainDlg;
  dlg->SetClientSize(240, 320);
  dlg->Move(0, 0);
  dlg->Show();
  WindowEnvironment::Settle(300);
  CWEXAAdvancedTab* strip = dlg->Tabs()->GetTab(0);
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->GetItemCount(), 7u);
  EXPECT_EQ(strip->GetSelectedItemNo(), 0);
  EXPECT_TRUE(dlg->Page(0)->IsShown());
  // Only the selected tab is labelled.
  EXPECT_TRUE(strip->GetItem(0)->GetState() & WEXA_TIS_LABELLED);
  EXPECT_FALSE(strip->GetItem(3)->GetState() & WEXA_TIS_LABELLED);
  EXPECT_FALSE(dlg->Page(0)->IsLandscape());

  // Every page shows while disconnected; nothing is sent.
  for (int i = 1; i < 7; ++i) {
    dlg->ShowPage(i);
    WindowEnvironment::Settle(50);
    EXPECT_TRUE(dlg->Page(i)->IsShown()) << i;
    EXPECT_TRUE(strip->GetItem(ULONG(i))->GetState() & WEXA_TIS_LABELLED) << i;
  }
  // With nothing selected the tracking controls are off.
  auto* tracking = static_cast<CPPGTracking*>(dlg->Page(5));
  EXPECT_FALSE(tracking->GlobalOffset()->IsEnabled());
  EXPECT_FALSE(tracking->Position(0)->IsEnabled());

  Save(Shot(dlg), "palmconsole-advanced.png");

  FillWall(dlg->Console().Model());
  dlg->ShowPage(1);
  EXPECT_TRUE(dlg->Page(1)->IsShown());
  EXPECT_FALSE(dlg->Page(6)->IsShown());
  const wxImage grid = Shot(dlg);
  Save(grid, "palmconsole-grid.png");
  EXPECT_TRUE(HasColour(grid, 255, 128, 0));    // a selection frame
  EXPECT_TRUE(HasColour(grid, 255, 255, 192));  // an on DVI panel
  EXPECT_TRUE(HasColour(grid, 100, 100, 100));  // the disabled panel

  // Landscape: every page takes its other arrangement when it is shown.
  dlg->SetClientSize(320, 240);
  WindowEnvironment::Settle(300);
  Save(Shot(dlg), "palmconsole-grid-landscape.png");
  for (int i = 0; i < 7; ++i) {
    dlg->ShowPage(i);
    WindowEnvironment::Settle(50);
    EXPECT_TRUE(dlg->Page(i)->IsLandscape()) << i;
  }
  dlg->ShowPage(5);
  Save(Shot(dlg), "palmconsole-tracking-landscape.png");
  dlg->ShowPage(0);
  Save(Shot(dlg), "palmconsole-connect-landscape.png");

  // An empty wall paints its empty colour.
  dlg->Console().Model().Clear();
  dlg->ShowPage(1);
  EXPECT_TRUE(HasColour(Shot(dlg), 32, 128, 32));
  dlg->Destroy();
}

// The connect page against a fake relay: connecting fills the list of
// configurations, Select loads the wall and shows the grid, and the
// button then disconnects.
TEST(HandheldWindow, ConnectPageConnectsSelectsAndDisconnects) {
  _PanelsInfo3 console;
  console.Resize(2, 2);
  CMemFile dumpFile;
  CArchive ar(&dumpFile, CArchive::store);
  wallmodel::WritePanelsDataDump(ar, console);
  const Bytes dump = dumpFile.Data();
  const Bytes list = Cat({Dword(1), {0xFF, 0xFE, 0xFF, 0x05}, Wide("a.xml"), {0xFF, 0xFE, 0xFF, 0x04}, Wide("Wall"),
                          {0xFF, 0xFE, 0xFF, 0x05}, Wide("Lobby")});
  auto arrayReply = [](const Bytes& blob) {
    return Reply(Cat({Dword(0), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(blob.size())), blob}), 0);
  };
  const Bytes create = Cat({{0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x14}, Wide("wallconsole.Document")});
  const Bytes insert = Cat({{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x0B},
                            Wide("\\\\127.0.0.1"), {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x05}, Wide("a.xml")});
  FakeRelay relay({{create, {Dword(0)}},
                   {{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60}, arrayReply(list)},
                   {insert, Reply({0, 0, 0, 0, 0x02, 0x00, 0x08, 0x00, 0x08, 0x00}, 0)},
                   {{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60}, arrayReply(dump)},
                   {{0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00}, {Dword(0)}}});
  auto* dlg = new CMainDlg;
  dlg->Console().SetRelayPort(relay.port());
  dlg->Show();
  WindowEnvironment::Settle(100);
  auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
  connect->Server()->SetValue("  127.0.0.1 ");
  connect->OnConnect();
  ASSERT_TRUE(dlg->Console().IsConnected());
  ASSERT_EQ(connect->Configurations()->GetItemCount(), 1);
  EXPECT_EQ(connect->Configurations()->GetItemText(0, 0), "a.xml");
  EXPECT_EQ(connect->Configurations()->GetItemText(0, 1), "Lobby");
  EXPECT_TRUE(connect->SelectButton()->IsThisEnabled());
  connect->Configurations()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  connect->OnSelect();
  EXPECT_EQ(dlg->Tabs()->GetTab(0)->GetSelectedItemNo(), 1);
  EXPECT_EQ(dlg->Console().Model().GetRows(), 2u);
  EXPECT_FALSE(connect->SelectButton()->IsThisEnabled());
  dlg->ShowPage(0);
  connect->OnConnect();
  EXPECT_FALSE(dlg->Console().IsConnected());
  EXPECT_EQ(relay.Finish().size(), 5u);
  // The server is remembered for the next start.
  CString first;
  HandheldRegistry().GetCUParameter(u"Configuration", u"Server 0", first);
  EXPECT_EQ(first, CString(u"127.0.0.1"));
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

// The Picture page: showing it sends the selection and reloads the wall;
// filling its edits sends nothing; a committed edit sends its value clamped
// to the range and shows what it sent.
TEST(HandheldWindow, PictureEditSendsItsClampedValue) {
  _PanelsInfo3 console;
  console.Resize(1, 1);
  console.GetPanel(0, 0)->state = 2;
  console.GetPanel(0, 0)->SourceBlock(25)[0] = 40;
  console.GetPanel(0, 0)->flags |= wallmodel::kFlagSelected;
  console.CollectSelection();
  CMemFile dumpFile;
  CArchive ar(&dumpFile, CArchive::store);
  wallmodel::WritePanelsDataDump(ar, console);
  const Bytes dump = dumpFile.Data();
  const Bytes create = Cat({{0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x14}, Wide("wallconsole.Document")});
  const Bytes noSelection = {0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 4, 0, 0, 0, 0, 0, 0, 0};
  const Bytes brightness100 = {0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0x11, 0x00, 100};
  FakeRelay relay({{create, {Dword(0)}},
                   {noSelection, Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0)},
                   {{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60},
                    Reply(Cat({Dword(0), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(dump.size())), dump}), 0)},
                   {brightness100, Reply({0, 0, 0, 0, 0x02, 0x00, 0x03, 0x00, 0x11, 0x00}, 0)}});
  auto* dlg = new CMainDlg;
  dlg->Console().SetRelayPort(relay.port());
  dlg->Show();
  UINT message;
  ASSERT_EQ(dlg->Console().ConnectToServer("127.0.0.1", message), S_OK);
  dlg->ShowPage(2);
  auto* picture = static_cast<CPPGPicture*>(dlg->Page(2));
  wxTextCtrl* edit = picture->Edit(0).edit;
  EXPECT_TRUE(edit->IsEnabled());
  EXPECT_EQ(edit->GetValue(), "40");
  edit->ChangeValue("300");
  edit->MarkDirty();
  wxCommandEvent enter(wxEVT_TEXT_ENTER, edit->GetId());
  enter.SetEventObject(edit);
  edit->ProcessWindowEvent(enter);
  EXPECT_EQ(edit->GetValue(), "100");
  const auto& got = relay.Finish();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3], brightness100);
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}


// The connect page's failures: each shows its message box with the
// string-table text, caption "Tarnview", and leaves the page disconnected
// (or, for a refused selection, with Select still enabled).
TEST(HandheldWindow, ConnectPageFailuresShowTheirMessages) {
  std::vector<std::pair<wxString, long>> shown;
  SetHandheldMessageHook([&](const wxString& text, const wxString& caption, long style) {
    EXPECT_EQ(caption, "Tarnview");
    shown.emplace_back(text, style);
  });
  auto* dlg = new CMainDlg;
  dlg->Show();
  WindowEnvironment::Settle(100);
  auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
  auto attempt = [&](const char* address) {
    shown.clear();
    connect->Server()->SetValue(address);
    connect->OnConnect();
    return shown.size() == 1 ? shown[0].first : wxString::Format("%zu messages", shown.size());
  };
  // Empty or blanks only: nothing is sent (no relay listens on the port).
  dlg->Console().SetRelayPort(ClosedPort());
  EXPECT_EQ(attempt(""), "Server address is not valid");
  EXPECT_EQ(attempt("   "), "Server address is not valid");
  EXPECT_EQ(shown.at(0).second, wxOK | wxICON_EXCLAMATION);
  // Nobody listens.
  EXPECT_EQ(attempt("127.0.0.1"), "Fail to connect to server");
  EXPECT_FALSE(dlg->Console().IsConnected());
  EXPECT_FALSE(connect->SelectButton()->IsThisEnabled());
  const Bytes create = Cat({{0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x14}, Wide("wallconsole.Document")});
  {
    // The relay cannot create the console's document.
    FakeRelay relay({{create, {Dword(0x80040154)}}});
    dlg->Console().SetRelayPort(relay.port());
    EXPECT_EQ(attempt("127.0.0.1"), "Fail to start automation server");
    EXPECT_FALSE(dlg->Console().IsConnected());
    EXPECT_EQ(connect->Configurations()->GetItemCount(), 0);
  }
  // No failed address joins the server list.
  CString first;
  HandheldRegistry().GetCUParameter(u"Configuration", u"Server 0", first);
  EXPECT_TRUE(first.IsEmpty());
  {
    // The console cannot open the chosen configuration.
    const Bytes list = Cat({Dword(1), {0xFF, 0xFE, 0xFF, 0x05}, Wide("a.xml"), {0xFF, 0xFE, 0xFF, 0x04}, Wide("Wall"),
                            {0xFF, 0xFE, 0xFF, 0x05}, Wide("Lobby")});
    const Bytes insert = Cat({{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x0B},
                              Wide("\\\\127.0.0.1"), {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x05}, Wide("a.xml")});
    FakeRelay relay({{create, {Dword(0)}},
                     {{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60},
                      Reply(Cat({Dword(0), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(list.size())), list}), 0)},
                     {insert, Reply({0x05, 0x40, 0x00, 0x80, 0x02, 0x00, 0x08, 0x00, 0x08, 0x00}, 0)}});
    dlg->Console().SetRelayPort(relay.port());
    EXPECT_EQ(attempt("127.0.0.1"), "0 messages");
    ASSERT_EQ(connect->Configurations()->GetItemCount(), 1);
    connect->Configurations()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    shown.clear();
    connect->OnSelect();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Fail to connect to server");
    EXPECT_TRUE(connect->SelectButton()->IsThisEnabled());
    EXPECT_EQ(dlg->Tabs()->GetTab(0)->GetSelectedItemNo(), 0);
    relay.Finish();
  }
  SetHandheldMessageHook({});
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

// "About" in the soft-key menu opens the About box modally: the product's
// name and "for Pocket PC" over the background picture; OK closes it.
TEST(HandheldWindow, AboutBoxShowsTheProductName) {
  auto* dlg = new CMainDlg;
  dlg->SetClientSize(240, 320);
  dlg->Move(0, 0);
  dlg->Show();
  WindowEnvironment::Settle(100);
  std::vector<wxString> texts;
  wxString title;
  bool modal = false;
  wxTimer inside;
  inside.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxDialog*>(w);
      if (!box || box == dlg || !box->IsModal()) continue;
      modal = true;
      title = box->GetTitle();
      for (wxWindow* c : box->GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(c)) texts.push_back(t->GetLabel());
      Save(Shot(box), "palmconsole-about.png");
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      ok.SetEventObject(box->FindWindow(wxID_OK));
      box->ProcessWindowEvent(ok);
      return;
    }
    inside.StartOnce(100);  // not open yet
  });
  inside.StartOnce(200);
  wxCommandEvent about(wxEVT_MENU, ID_APP_ABOUT);
  dlg->ProcessWindowEvent(about);  // returns when the box is closed
  EXPECT_TRUE(modal);
  EXPECT_EQ(title, "About");
  EXPECT_EQ(texts, (std::vector<wxString>{"Tarnview", "for Pocket PC"}));
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

}  // namespace
}  // namespace palmconsole
