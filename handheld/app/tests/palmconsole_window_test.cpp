// The handheld's main dialog on a private X server: its pages, its tab
// strip and its grid, in both orientations, with screenshots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/init.h>
#include <wx/log.h>

#include "fake_relay.h"
#include "main_dlg.h"
#include "palmconsole/strings.h"
#include "wallmodel/panel_forms.h"
#include "wexa/wxconv.h"
#include "window_rig.h"

namespace palmconsole {
namespace {

using windowtest::Click;
using windowtest::ClickCentre;
using windowtest::Save;
using windowtest::Shot;
using windowtest::WindowEnvironment;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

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

// The request that creates the console's document.
const Bytes kCreateDocument = Cat({{0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x14}, Wide("wallconsole.Document")});

// A relay's script up to a selected configuration: the document created,
// one configuration listed ("a.xml", "Wall", "Lobby"), attached, and the
// wall `dump` read.
std::vector<Step> AttachScript(const Bytes& dump) {
  const Bytes list = Cat({Dword(1), {0xFF, 0xFE, 0xFF, 0x05}, Wide("a.xml"), {0xFF, 0xFE, 0xFF, 0x04}, Wide("Wall"),
                          {0xFF, 0xFE, 0xFF, 0x05}, Wide("Lobby")});
  auto arrayReply = [](const Bytes& blob) {
    return Reply(Cat({Dword(0), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(blob.size())), blob}), 0);
  };
  const Bytes insert = Cat({{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x0B},
                            Wide("\\\\127.0.0.1"), {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x05}, Wide("a.xml")});
  return {{kCreateDocument, {Dword(0)}},
          {{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60}, arrayReply(list)},
          {insert, Reply({0, 0, 0, 0, 0x02, 0x00, 0x08, 0x00, 0x08, 0x00}, 0)},
          {{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60}, arrayReply(dump)}};
}

// A wall of two rows and two columns, every panel on; with `selectFirst`
// the panel at (0, 0) is selected.
Bytes TwoByTwoDump(bool selectFirst = false) {
  _PanelsInfo3 console;
  console.Resize(2, 2);
  for (DWORD i = 0; i < 4; ++i) console.GetPanel(i / 2, i % 2)->state = 2;
  if (selectFirst) {
    console.GetPanel(0, 0)->flags |= wallmodel::kFlagSelected;
    console.CollectSelection();
  }
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  wallmodel::WritePanelsDataDump(ar, console);
  return file.Data();
}

// A main dialog of 240 x 320, shown; it connects to the relay on `port`.
CMainDlg* DialogOn(unsigned short port) {
  auto* dlg = new CMainDlg;
  dlg->SetClientSize(240, 320);
  dlg->Move(0, 0);
  dlg->Console().SetRelayPort(port);
  dlg->Show();
  WindowEnvironment::Settle(100);
  return dlg;
}

// Connects the Connect page to 127.0.0.1 and selects the first configuration.
void ConnectAndSelect(CPPGConnect* connect) {
  connect->Server()->SetValue("127.0.0.1");
  connect->OnConnect();
  connect->Configurations()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  connect->OnSelect();
}

// The connect page against a fake relay: connecting fills the list of
// configurations, Select loads the wall and shows the grid, and the
// button then disconnects.
TEST(HandheldWindow, ConnectPageConnectsSelectsAndDisconnects) {
  std::vector<Step> script = AttachScript(TwoByTwoDump());
  script.push_back({{0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00}, {Dword(0)}});
  FakeRelay relay(script);
  CMainDlg* dlg = DialogOn(relay.port());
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

// A console that finds no wall file: the list says which folder it searched,
// in lines that each fit the narrow window, and Select on them sends
// nothing.
TEST(HandheldWindow, AnEmptyListNamesTheFolderSearchedAndSelectPassesItOver) {
  const Bytes none = Dword(0);
  FakeRelay relay({{kCreateDocument, {Dword(0)}},
                   {{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60},
                    Reply(Cat({Dword(0), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(none.size())), none}), 0)}});
  CMainDlg* dlg = DialogOn(relay.port());
  auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
  connect->Server()->SetValue("127.0.0.1");
  connect->OnConnect();
  ASSERT_TRUE(dlg->Console().IsConnected());
  wxListCtrl* list = connect->Configurations();
  WindowEnvironment::Settle(100);
  ASSERT_GE(list->GetItemCount(), 1);
  wxString joined;
  for (int row = 0; row < list->GetItemCount(); ++row) {
    const wxString line = list->GetItemText(row, 0);
    joined += (row ? " " : "") + line;
    // Whole in its column, the column within the list, the list within the
    // 240-pixel window.
    EXPECT_LE(list->GetTextExtent(line).x + 8, list->GetColumnWidth(0)) << line;
  }
  EXPECT_EQ(joined, "No wall files in the console's \"Pocket configs directory\"");
  EXPECT_LE(list->GetColumnWidth(0), list->GetClientSize().x);
  EXPECT_LE(list->GetScreenRect().GetRight(), dlg->GetScreenPosition().x + 239);
  Save(Shot(dlg), "palmconsole-connect-no-walls.png");
  for (const int row : {0, list->GetItemCount() - 1}) {
    list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    connect->OnSelect();
  }
  EXPECT_EQ(dlg->Tabs()->GetTab(0)->GetSelectedItemNo(), 0);
  EXPECT_TRUE(dlg->Console().IsConnected());
  EXPECT_EQ(relay.Finish().size(), 2u);  // the create and the list, nothing more
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

// The Picture page: showing it sends the selection and reloads the wall;
// filling its edits sends nothing; every change of the number typed sends
// it at once, clamped to the range, and Enter then shows what was sent.
TEST(HandheldWindow, PictureEditSendsEachChangeClamped) {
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
  const Bytes noSelection = {0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 4, 0, 0, 0, 0, 0, 0, 0};
  auto brightness = [](BYTE v) {
    return Bytes{0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0x11, 0x00, v};
  };
  const std::vector<Bytes> taken = Reply({0, 0, 0, 0, 0x02, 0x00, 0x03, 0x00, 0x11, 0x00}, 0);
  FakeRelay relay({{kCreateDocument, {Dword(0)}},
                   {noSelection, Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0)},
                   {{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60},
                    Reply(Cat({Dword(0), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(dump.size())), dump}), 0)},
                   {brightness(3), taken},
                   {brightness(30), taken},
                   {brightness(100), taken},
                   {brightness(99), taken}});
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
  // Typed one character at a time; the empty edit on the way sends nothing.
  for (const char* typed : {"", "3", "30", "300"}) edit->SetValue(typed);
  EXPECT_EQ(edit->GetValue(), "300");
  wxCommandEvent enter(wxEVT_TEXT_ENTER, edit->GetId());
  enter.SetEventObject(edit);
  edit->ProcessWindowEvent(enter);
  EXPECT_EQ(edit->GetValue(), "100");
  // The spin steps from the value sent.
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetPosition(wxPoint(2, picture->Edit(0).spin->GetClientSize().y - 2));
  picture->Edit(0).spin->ProcessWindowEvent(down);
  EXPECT_EQ(edit->GetValue(), "99");
  const auto& got = relay.Finish();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[3], brightness(3));
  EXPECT_EQ(got[4], brightness(30));
  EXPECT_EQ(got[5], brightness(100));
  EXPECT_EQ(got[6], brightness(99));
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
  {
    // The relay cannot create the console's document.
    FakeRelay relay({{kCreateDocument, {Dword(0x80040154)}}});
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
    // The chosen configuration's wall cannot be read: cut inside its first
    // record.
    FakeRelay relay(AttachScript(Cat({Dword(1), Dword(1), Dword(2)})));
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
  {
    // The console cannot open the chosen file: its method returns E_FAIL.
    // The list stays, connected, and Select may be tried again.
    std::vector<Step> script = AttachScript(TwoByTwoDump());
    script[2].reply = Reply({0x05, 0x40, 0x00, 0x80, 0x02, 0x00, 0x08, 0x00, 0x08, 0x00}, 0);
    script.resize(3);
    FakeRelay relay(script);
    dlg->Console().SetRelayPort(relay.port());
    connect->OnConnect();  // the last case left it connected: disconnects
    ASSERT_FALSE(dlg->Console().IsConnected());
    EXPECT_EQ(attempt("127.0.0.1"), "0 messages");
    connect->Configurations()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    shown.clear();
    connect->OnSelect();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Fail to connect to server");
    EXPECT_TRUE(dlg->Console().IsConnected());
    EXPECT_TRUE(connect->ShowsDisconnect());
    EXPECT_TRUE(connect->SelectButton()->IsThisEnabled());
    EXPECT_EQ(connect->Configurations()->GetItemCount(), 1);
    EXPECT_EQ(dlg->Tabs()->GetTab(0)->GetSelectedItemNo(), 0);
    EXPECT_EQ(relay.Finish().size(), 3u);  // no wall was asked for
    connect->OnConnect();  // disconnects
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

// --- Layout -----------------------------------------------------------------------------

std::string Describe(wxWindow* w) {
  wxString label = w->GetLabel();
  if (label.empty()) label = w->GetName();
  return std::string(wxString(w->GetClassInfo()->GetClassName()).utf8_str()) + " " + std::to_string(w->GetId()) + " \"" +
         std::string(label.utf8_str()) + "\"";
}

std::string Text(const wxRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
         std::to_string(r.height) + ")";
}

// The least size at which a control shows whole: the toolkit's own minimum
// for its native widget (GTK draws a widget given less cut off), and the
// minimum size the program set.
wxSize NeededSize(wxWindow* c) {
  using Preferred = void (*)(void*, int*, int*);
  static const auto width = reinterpret_cast<Preferred>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
  static const auto height = reinterpret_cast<Preferred>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height"));
  int w = 0, h = 0, natural = 0;
  if (width && height) {
    width(c->GetHandle(), &w, &natural);
    height(c->GetHandle(), &h, &natural);
  }
  const wxSize set = c->GetMinSize();
  return wxSize(std::max(w, set.x), std::max(h, set.y));
}

// Every shown child of `parent` lies inside its client area, is whole (at
// least as high as it needs, and as wide where a cut would hide a text), and
// overlaps none of its shown siblings.
void ExpectLaidOut(wxWindow* parent, const std::string& where) {
  const wxRect inside(parent->GetClientSize());
  std::vector<wxWindow*> shown;
  for (wxWindow* c : parent->GetChildren())
    if (c->IsShown() && !c->IsTopLevel()) shown.push_back(c);
  for (wxWindow* c : shown) {
    const wxRect r = c->GetRect();
    EXPECT_TRUE(inside.Contains(r)) << where << ": " << Describe(c) << " at " << Text(r) << " outside "
                                    << Text(inside);
    const wxSize need = NeededSize(c);
    EXPECT_GE(r.height, need.y) << where << ": " << Describe(c) << " cut to height " << r.height;
    if (dynamic_cast<wxStaticText*>(c) || dynamic_cast<wxCheckBox*>(c) || dynamic_cast<wxButton*>(c)) {
      EXPECT_GE(r.width, need.x) << where << ": " << Describe(c) << " cut to width " << r.width;
    }
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i]->GetRect().Intersects(shown[j]->GetRect()))
          << where << ": " << Describe(shown[i]) << " at " << Text(shown[i]->GetRect()) << " overlaps "
          << Describe(shown[j]) << " at " << Text(shown[j]->GetRect());
}

// Every page in both orientations: its controls whole and apart, the page
// above the tab strip, the soft keys in their bar.  Each page is shot for
// a look.
TEST(HandheldWindow, EveryPageIsLaidOutInBothOrientations) {
  auto* dlg = new CMainDlg;
  dlg->Move(0, 0);
  dlg->Show();
  const char* names[] = {"connect", "grid", "picture", "info", "source", "tracking", "advanced"};
  for (const wxSize size : {wxSize(240, 320), wxSize(320, 240)}) {
    dlg->SetClientSize(size);
    WindowEnvironment::Settle(200);
    const std::string orientation = size.x > size.y ? "landscape" : "portrait";
    ExpectLaidOut(dlg, orientation + " dialog");
    ExpectLaidOut(dlg->SoftKey(0)->GetParent(), orientation + " soft keys");
    CWEXAAdvancedTab* strip = dlg->Tabs()->GetTab(0);
    for (int i = 0; i < 7; ++i) {
      dlg->ShowPage(i);
      WindowEnvironment::Settle(50);
      const std::string where = orientation + " " + names[i];
      CHandheldPage* page = dlg->Page(i);
      EXPECT_EQ(page->IsLandscape(), size.x > size.y) << where;
      ExpectLaidOut(dlg->Tabs(), where + " tab window");
      EXPECT_LE(page->GetRect().GetBottom(), strip->GetTabRect().top - 1) << where << ": the page reaches the strip";
      ExpectLaidOut(page, where);
      const wxImage shot = Shot(dlg);
      Save(shot, ("palmconsole-layout-" + std::string(names[i]) + "-" + orientation + ".png").c_str());
      // The strip's own background beside its tabs.
      const WEXA_RECT band = strip->GetTabRect();
      EXPECT_EQ(shot.GetRed(band.right - 2, band.top + 1), 55) << where;
      EXPECT_EQ(shot.GetGreen(band.right - 2, band.top + 1), 127) << where;
      EXPECT_EQ(shot.GetBlue(band.right - 2, band.top + 1), 255) << where;
    }
  }
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

// Both soft-key menus open inside the window, in both orientations.
TEST(HandheldWindow, SoftKeyMenusOpenInsideTheWindow) {
  using Popdown = void (*)(void*);
  auto popdown = reinterpret_cast<Popdown>(::dlsym(RTLD_DEFAULT, "gtk_menu_popdown"));
  ASSERT_NE(popdown, nullptr);
  auto* dlg = new CMainDlg;
  dlg->Move(0, 0);
  dlg->Show();
  for (const wxSize size : {wxSize(240, 320), wxSize(320, 240)}) {
    dlg->SetClientSize(size);
    WindowEnvironment::Settle(200);
    const wxRect window(dlg->GetScreenPosition(), dlg->GetClientSize());
    for (int key = 0; key < 2; ++key) {
      wxRect seen;
      wxTimer inside;
      int tries = 0;
      inside.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxMenu* menu = dlg->OpenSoftKeyMenu();
        if (menu) seen = windowtest::MenuOnScreen(*menu);
        if (seen.IsEmpty() && ++tries < 50)
          inside.StartOnce(50);  // not shown yet
        else if (menu)
          popdown(menu->m_menu);
      });
      inside.StartOnce(100);
      dlg->PopupSoftKey(key);  // returns when the menu is closed
      const std::string where = (size.x > size.y ? "landscape key " : "portrait key ") + std::to_string(key);
      ASSERT_FALSE(seen.IsEmpty()) << where;
      EXPECT_TRUE(window.Contains(seen)) << where << ": menu at " << Text(seen) << ", window " << Text(window);
      // It opens above its key.
      EXPECT_LE(seen.GetBottom(), dlg->SoftKey(key)->GetScreenPosition().y) << where;
    }
  }
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

// Each of the handheld's messages in its box, in the portrait window: the
// box no wider than the window and inside it, the text wrapped whole, the
// box's parts whole and apart.  OK, clicked, closes it.
TEST(HandheldWindow, MessageBoxesFitTheNarrowWindow) {
  CMainDlg* dlg = DialogOn(ClosedPort());
  const wxRect window(dlg->GetScreenPosition(), dlg->GetClientSize());
  for (const UINT id : {IDS_SOCKETS_INIT_FAILED, IDS_ADDRESS_NOT_VALID, IDS_CONNECT_FAILED, IDS_SOCKET_FAILED,
                        IDS_AUTOMATION_FAILED, IDS_CONSOLE_LOST}) {
    const wxString expected = wexaToWx(LoadHandheldString(id));
    SCOPED_TRACE(expected.utf8_str().data());
    bool seen = false;
    wxTimer inside;
    inside.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      CMessageBox* box = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* b = dynamic_cast<CMessageBox*>(w); b && b->IsModal()) box = b;
      if (!box) {
        inside.StartOnce(100);  // not open yet
        return;
      }
      seen = true;
      EXPECT_EQ(box->GetTitle(), "Tarnview");
      const wxRect r = box->GetScreenRect();
      EXPECT_TRUE(window.Contains(r)) << "box at " << Text(r) << ", window " << Text(window);
      ExpectLaidOut(box, "message box");
      wxWindow* ok = box->FindWindow(wxID_OK);
      for (wxWindow* c : box->GetChildren()) {
        auto* t = dynamic_cast<wxStaticText*>(c);
        if (!t) continue;
        wxString label = t->GetLabel();
        label.Replace("\n", " ");
        EXPECT_EQ(label, expected);
        for (const wxString& line : wxSplit(t->GetLabel(), '\n'))
          EXPECT_LE(t->GetTextExtent(line).x, t->GetSize().x) << line;
      }
      if (id == IDS_AUTOMATION_FAILED) Save(Shot(box), "palmconsole-message-box.png");
      ASSERT_NE(ok, nullptr);
      ClickCentre(ok);
    });
    inside.StartOnce(200);
    dlg->ShowMessage(id);  // returns when the box is closed
    EXPECT_TRUE(seen);
  }
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

// --- A lost relay or console ------------------------------------------------------------

struct LostCase {
  const char* name;
  std::vector<Bytes> reply;  // to the selection that Power On sends first
  bool close;
  const char* message;
};

class HandheldLost : public ::testing::TestWithParam<LostCase> {};

// Connected with a wall shown and its first panel selected, the relay or
// the console behind it goes away: the next call (Power On) shows it with
// its message, the Connect page is back to Connect, the panel commands wait,
// the command pages' controls are disabled (the Source buttons and the
// Picture edits, which were enabled), and the grid says that the wall shown
// is out of date.
TEST_P(HandheldLost, ShowsItselfAtTheNextCall) {
  std::vector<wxString> shown;
  SetHandheldMessageHook([&](const wxString& text, const wxString&, long) { shown.push_back(text); });
  const Bytes firstSelected = Cat({{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 12, 0, 0, 0},
                                   Dword(1), Dword(0), Dword(0)});
  const Bytes dump = TwoByTwoDump(true);
  const std::vector<Bytes> selectionTaken = Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0);
  std::vector<Step> script = AttachScript(dump);
  // The Picture page shown: the selection, then the wall again.
  script.push_back({firstSelected, selectionTaken});
  script.push_back(script[3]);
  // The Source page shown: the selection.
  script.push_back({firstSelected, selectionTaken});
  script.push_back({firstSelected, GetParam().reply, GetParam().close, !GetParam().close});
  FakeRelay relay(script);
  CMainDlg* dlg = DialogOn(relay.port());
  auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
  ConnectAndSelect(connect);
  ASSERT_EQ(dlg->Tabs()->GetTab(0)->GetSelectedItemNo(), 1);
  const wxImage before = Shot(dlg);
  EXPECT_FALSE(HasColour(before, 255, 236, 150));
  ASSERT_TRUE(shown.empty());
  auto* picture = static_cast<CPPGPicture*>(dlg->Page(2));
  auto* source = static_cast<CPPGGrouping*>(dlg->Page(4));
  dlg->ShowPage(2);
  EXPECT_TRUE(picture->Edit(0).edit->IsEnabled());
  dlg->ShowPage(4);
  EXPECT_TRUE(source->Button(0)->IsEnabled());

  wxCommandEvent power(wxEVT_MENU, ID_PANELS_POWER_ON);
  dlg->ProcessWindowEvent(power);
  WindowEnvironment::Settle(100);
  EXPECT_EQ(shown, std::vector<wxString>{GetParam().message});
  EXPECT_FALSE(dlg->Console().IsConnected());
  EXPECT_FALSE(connect->ShowsDisconnect());
  EXPECT_FALSE(connect->SelectButton()->IsThisEnabled());
  EXPECT_FALSE(dlg->Console().PanelCommandsEnabled());
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(source->Button(i)->IsEnabled()) << i;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(picture->Edit(i).edit->IsEnabled()) << i;
    EXPECT_FALSE(picture->Edit(i).spin->IsEnabled()) << i;
  }
  // Shown again, they stay disabled: the selection is the last wall's.
  dlg->ShowPage(2);
  EXPECT_FALSE(picture->Edit(0).edit->IsEnabled());
  dlg->ShowPage(4);
  EXPECT_FALSE(source->Button(0)->IsEnabled());
  Save(Shot(dlg), (std::string("palmconsole-lost-source-") + GetParam().name + ".png").c_str());
  dlg->ShowPage(1);
  EXPECT_EQ(dlg->Console().Model().GetRows(), 2u);  // the last wall, marked
  const wxImage after = Shot(dlg);
  Save(after, (std::string("palmconsole-lost-") + GetParam().name + ".png").c_str());
  EXPECT_TRUE(HasColour(after, 255, 236, 150));
  // A second Power On: not connected, nothing sent and nothing more shown.
  dlg->ProcessWindowEvent(power);
  WindowEnvironment::Settle(50);
  EXPECT_EQ(shown.size(), 1u);
  relay.Finish();
  if (!GetParam().close) {
    EXPECT_TRUE(relay.Ended());
  }
  SetHandheldMessageHook({});
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandheldLost,
    ::testing::Values(
        // The relay closes the connection without a reply.
        LostCase{"relay", {}, true, "Fail to connect to server"},
        // The relay answers that the console's document is gone (its
        // program ended): not the message of a failed start at Connect.
        LostCase{"console", Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0x80010108), false,
                 "Connection to the console was lost"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A call that waits ------------------------------------------------------------------

// Connected to a fake relay with a wall of 2 x 2 panels shown on the grid,
// its first panel selected; the relay holds its answer to the selection that
// the next Power On sends first.
class HandheldWaiting : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes firstSelected = Cat({{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 12, 0, 0, 0},
                                     Dword(1), Dword(0), Dword(0)});
    const Bytes powerOn = {0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
    std::vector<Step> script = AttachScript(TwoByTwoDump(true));
    // Held until the test lets it answer, or a minute at most.
    script.push_back({firstSelected, Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0), false, false,
                      [answered = answer_.get_future().share()] { answered.wait_for(std::chrono::minutes(1)); }});
    script.push_back({powerOn, Reply({0, 0, 0, 0, 0x01, 0x00, 0x03, 0x00}, 0)});
    relay_ = std::make_unique<FakeRelay>(script);
    dlg = DialogOn(relay_->port());
    ConnectAndSelect(static_cast<CPPGConnect*>(dlg->Page(0)));
  }
  void TearDown() override {
    Answer();
    EXPECT_EQ(relay_->Finish().size(), 6u);
    if (dlg) dlg->Destroy();
    WindowEnvironment::Settle(50);
  }
  void Answer() {
    if (!answered_) answer_.set_value();
    answered_ = true;
  }
  // Power On, the soft-key command; while its call waits, `during` runs on
  // a timer every 20 ms until it returns true, and the relay then answers.
  void PowerOnWhile(const std::function<bool()>& during) {
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (answered_) return;
      if (during())
        Answer();
      else
        tick.StartOnce(20);
    });
    tick.StartOnce(20);
    wxCommandEvent power(wxEVT_MENU, ID_PANELS_POWER_ON);
    dlg->ProcessWindowEvent(power);
    tick.Stop();
  }
  // The model's selection is the one panel at (row, col).
  bool SelectedOnly(DWORD row, DWORD col) {
    const auto& selection = dlg->Console().Model().selection;
    return selection.size() == 1 && selection[0].row == row && selection[0].col == col;
  }

  CMainDlg* dlg = nullptr;

 private:
  std::promise<void> answer_;
  bool answered_ = false;
  std::unique_ptr<FakeRelay> relay_;
};

// While the call waits, the window shows that it waits, a busy cursor and a
// line naming the command in place of the soft keys, drawn on the screen;
// a tap on the grid meanwhile waits too, and selects its panel once the
// call has ended.
TEST_F(HandheldWaiting, TheWindowNamesTheCommandAndTakesInputOnlyAfterIt) {
  ASSERT_TRUE(SelectedOnly(0, 0));
  CHandheldPage* grid = dlg->Page(1);
  const wxSize g = grid->GetClientSize();
  wxString line;
  bool busy = false, painted = false, tookInput = false;
  int ticksSinceTap = -1;
  // The pointer brought over the grid (a tap on the selected panel, which
  // changes nothing): the server's first press into a window it just
  // entered is not the one to watch.
  windowtest::Click(grid, wxPoint(g.x / 4, g.y / 4));
  ASSERT_TRUE(SelectedOnly(0, 0));
  PowerOnWhile([&] {
    if (!dlg->WaitingLine()->IsShown()) return false;
    line = dlg->WaitingLine()->GetLabel();
    busy = wxIsBusy();
    if (ticksSinceTap < 0) windowtest::ClickQueued(grid, wxPoint(3 * g.x / 4, 3 * g.y / 4));
    ++ticksSinceTap;
    if (!SelectedOnly(0, 0)) tookInput = true;
    const wxImage shot = windowtest::ShotAsIs(dlg);
    painted = HasColour(shot, GetRValue(kWaitingLineColour), GetGValue(kWaitingLineColour), GetBValue(kWaitingLineColour));
    if (painted) Save(shot, "palmconsole-waiting.png");
    return painted && ticksSinceTap >= 3;
  });
  EXPECT_EQ(line, "Waiting: Power On");
  EXPECT_TRUE(busy);
  EXPECT_TRUE(painted);
  EXPECT_FALSE(tookInput);
  EXPECT_FALSE(dlg->WaitingLine()->IsShown());
  EXPECT_TRUE(dlg->SoftKey(1)->IsShown());
  EXPECT_FALSE(wxIsBusy());
  WindowEnvironment::Settle(200);
  EXPECT_TRUE(SelectedOnly(1, 1));
}

// A window closed while its call waits stays until the call has ended (the
// command's handler still runs on it), then goes.
TEST_F(HandheldWaiting, AWindowClosedDuringTheCallGoesWhenItHasEnded) {
  bool stayed = false;
  PowerOnWhile([&] {
    if (!dlg->WaitingLine()->IsShown()) return false;
    dlg->Close();
    stayed = dlg->IsShown();
    return true;
  });
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(dlg->IsShown());
  WindowEnvironment::Settle(200);
  EXPECT_EQ(wxTopLevelWindows.Find(dlg), nullptr);
  dlg = nullptr;
}

// A selection that fails by ending the connection shows Select's own
// message once, and the page goes back to Connect.
TEST(HandheldWindow, ALostSelectionShowsOneMessage) {
  std::vector<wxString> shown;
  SetHandheldMessageHook([&](const wxString& text, const wxString&, long) { shown.push_back(text); });
  std::vector<Step> script = AttachScript(TwoByTwoDump());
  script[2].reply = Reply({0, 0, 0, 0, 0x02, 0x00, 0x08, 0x00, 0x08, 0x00}, 0x80004005);
  script.resize(3);
  FakeRelay relay(script);
  CMainDlg* dlg = DialogOn(relay.port());
  auto* connect = static_cast<CPPGConnect*>(dlg->Page(0));
  ConnectAndSelect(connect);
  WindowEnvironment::Settle(100);
  EXPECT_EQ(shown, std::vector<wxString>{"Fail to connect to server"});
  EXPECT_FALSE(connect->ShowsDisconnect());
  EXPECT_FALSE(connect->SelectButton()->IsThisEnabled());
  relay.Finish();
  SetHandheldMessageHook({});
  dlg->Destroy();
  WindowEnvironment::Settle(50);
}

}  // namespace
}  // namespace palmconsole
