// The adjustment sheet and the settings dialogs as windows on a private
// Xvfb: what the operator's typing does, screenshots for docs/, and a change
// on a page reaching simulated panels through a real wallsvc.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include "core_test_util.h"
#include "gui_harness.h"
#include "platform/com/objbase.h"
#include "svccom/wallsvc_tlb.h"
#include "wallconsole/connection.h"
#include "wallconsole/dcom_service.h"
#include "wallconsole/doc_commands.h"
#include "wallpages/adjust_sheet.h"
#include "wallpages/console_pages.h"
#include "wallpages/dialogs.h"
#include "wallsvc_rig.h"
#include "wexa/colourpicker.h"
#include "wexa/editwnd.h"
#include "wexa/wxconv.h"

namespace {

// The frame that plays the adjustment bar: the sheet fills it, and the
// host's refresh goes to the sheet.
struct Host : IPagesHost {
  CClientDoc* doc = nullptr;
  IPanelControl* control = nullptr;
  CPDlgSheet* sheet = nullptr;
  CClientDoc* ActiveDocument() override { return doc; }
  std::shared_ptr<IPanelControl> Control() override { return {std::shared_ptr<void>(), control}; }
  void RefreshAllPages() override {
    if (sheet) sheet->RefreshPages();
  }
};

// A failed assertion in here ends this function but not the test that called it, so a missing
// picture is reported and the test goes on.
void SaveShot(wxWindow* w, const char* name) {
  wxFileName::Mkdir(PAGES_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  // A few rounds of drawing settle before the capture.
  int rounds = 0;
  // The condition counts its own calls and turns true on the 21st, so this waits for a number of
  // rounds and not for a state.
  wexatest::WaitFor([&rounds] { return ++rounds > 20; });
  const wxBitmap shot = wexatest::Capture(w);
  ASSERT_TRUE(shot.IsOk());
  ASSERT_TRUE(shot.SaveFile(wxString(PAGES_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

// Types `text` into the edit and commits it as Enter does.
void TypeAndCommit(CExEdit* edit, const wxString& text) {
  // ChangeValue sends no text event, unlike SetValue, so the page hears of the new text through
  // the end-of-edit notice alone.
  edit->ChangeValue(text);
  wexaSendEditEnd(edit, kEditCommitCode);
}

struct SheetFrame {
  wxFrame* frame;
  CPDlgSheet* sheet;
  SheetFrame(Host& host, const wxString& title) {
    frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(330, 660));
    sheet = new CPDlgSheet(host);
    host.sheet = sheet;
    EXPECT_TRUE(sheet->Create(frame, wxRect(3, 7, 324, 646)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(sheet, 1, wxEXPAND | wxLEFT | wxRIGHT, 3);
    frame->SetSizer(sizer);
    frame->Show();
    wexatest::WaitFor([&] { return frame->IsShownOnScreen(); });
    frame->Layout();
    wexatest::Pump();
  }
  // Destroying a top-level window is put off until the event loop is idle, and Pump gives it that
  // chance while the host is still alive. The sheet goes with the frame as its child.
  ~SheetFrame() { frame->Destroy(); wexatest::Pump(); }
};

struct OfflineWall : ::testing::Test {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  Host host;
  void SetUp() override {
    cctest::MakeWall(doc.m_panels, 2, 2);
    for (auto& r : doc.m_panels.panels.items()) r.state = 2;
    // Row 0 is selected and row 1 is not, which lets tests check that unselected panels stay
    // untouched. No control is set, so changes go to the document alone.
    cctest::Select(doc.m_panels, {{0, 0}, {0, 1}});
    doc.m_sendFlag = 1;
    host.doc = &doc;
  }
};

TEST_F(OfflineWall, TypingOnThePicturePageChangesTheSelectedPanels) {
  SheetFrame f(host, "Adjustment");
  CPPGPicture& page = f.sheet->Picture();
  EXPECT_EQ(page.Edit(1)->GetValue(), "20");
  EXPECT_TRUE(page.Slider(1)->IsEnabled());
  SaveShot(f.frame, "console-adjustment-picture.png");
  // 150 is above the item's maximum of 100. Committing has to pull it back, and the edit, the
  // slider and both selected panels must then agree on 100.
  TypeAndCommit(page.Edit(0), "150");
  EXPECT_EQ(page.Edit(0)->GetValue(), "100");
  EXPECT_EQ(page.Slider(0)->GetValue(), 100);
  for (DWORD c = 0; c < 2; ++c) EXPECT_EQ(doc.m_panels.GetPanel(0, c)->SourceBlock(25)[0], 100);
  EXPECT_EQ(doc.m_panels.GetPanel(1, 0)->SourceBlock(25)[0], 15);  // not selected
  // Nothing selected: the items are disabled.
  doc.m_panels.ClearSelection();
  f.sheet->RefreshPages();
  EXPECT_FALSE(page.Edit(0)->IsEnabled());
}

// The Additional page's picker shows white, or the first selected panel's
// custom colour when its pattern is the custom one; with its name beside it.
TEST_F(OfflineWall, TheCustomColourPickerShowsWhiteOrTheFirstPanelsColour) {
  SheetFrame f(host, "Adjustment");
  auto* picker = dynamic_cast<CWEXAColourComboBox*>(f.frame->FindWindow(wxWindowID(kTestColourStatic)));
  ASSERT_NE(picker, nullptr);
  CString name;
  picker->GetColour(name);
  EXPECT_EQ(picker->GetColour(), COLORREF(0xFFFFFF));
  EXPECT_FALSE(name.IsEmpty());
  EXPECT_TRUE(picker->GetColourBoxStyle() & WEXA_CCB_SHOW_TEXT);  // white shows as its name, not as nothing
  _OnePanelInfo3* first = doc.m_panels.GetPanel(0, 0);
  first->pattern = kCustomPattern;
  // A COLORREF has red in its low byte, so this is red 0x99, green 0x66, blue 0x33. The picker
  // takes it over because the pattern above is the custom one; before that it showed white.
  first->extColor = 0x00336699;
  f.sheet->RefreshPages();
  EXPECT_EQ(picker->GetColour(), COLORREF(0x00336699));
  picker->GetColour(name);
  EXPECT_FALSE(name.IsEmpty());
}

TEST_F(OfflineWall, KeysOnEditsAndSliders) {
  SheetFrame f(host, "Adjustment");
  CPPGPicture& page = f.sheet->Picture();
  const auto brightness = [&] { return doc.m_panels.GetPanel(0, 0)->SourceBlock(25)[0]; };
  ASSERT_TRUE(wexatest::FocusWindow(page.Edit(0)));
  // The edit held 15, and the digits replace it instead of joining it, so taking the focus must
  // have selected the whole text. Otherwise the result would be something like 4215.
  ASSERT_TRUE(wexatest::PressKey('4'));
  wexatest::PressKey('2');
  EXPECT_EQ(page.Edit(0)->GetValue(), "42");
  wexatest::PressKey(0xff1b);  // Escape: the typing is undone, nothing sent
  EXPECT_EQ(page.Edit(0)->GetValue(), "15");
  EXPECT_EQ(brightness(), 15);
  ASSERT_TRUE(wexatest::FocusWindow(page.Edit(0)));
  wexatest::PressKey('7');
  wexatest::PressKey(0xff0d);  // Return commits
  EXPECT_EQ(brightness(), 7);
  ASSERT_TRUE(wexatest::FocusWindow(page.Slider(1)));
  // A slider has no commit step: one key takes it from 20 to 21, and the second selected panel and
  // the edit follow. Keys arrive through the X server, so the result has to be waited for.
  wexatest::PressKey(0xff53);  // Right: the slider moves and sends at once
  EXPECT_TRUE(wexatest::WaitFor([&] { return doc.m_panels.GetPanel(0, 1)->SourceBlock(25)[1] == 21; }));
  EXPECT_EQ(page.Edit(1)->GetValue(), "21");
  // One click on the up-down sends one value.
  wxSpinEvent up(wxEVT_SPIN, page.UpDown(2)->GetId());
  up.SetEventObject(page.UpDown(2));
  // The event is made by hand and carries the new position, 16, which is the value the panel and
  // the edit have to end on.
  up.SetPosition(16);
  page.UpDown(2)->GetEventHandler()->ProcessEvent(up);
  EXPECT_TRUE(wexatest::WaitFor([&] { return doc.m_panels.GetPanel(0, 0)->SourceBlock(25)[2] == 16; }));
  EXPECT_EQ(page.Edit(2)->GetValue(), "16");
}

// The wheel over every shown slider and up-down of the value pages, each
// page reached by a click on its tab: the slider, its edit and the selected
// panels' value move together, one step a notch.
TEST_F(OfflineWall, TheWheelMovesSliderEditAndPanelsTogether) {
  SheetFrame f(host, "Adjustment");
  CValuePage* pages[] = {&f.sheet->Picture(), &f.sheet->WhiteBalance(), &f.sheet->Video(), &f.sheet->Track()};
  for (size_t p = 0; p < std::size(pages); ++p) {
    CValuePage& page = *pages[p];
    ASSERT_TRUE(wexatest::ClickTab(f.sheet, p)) << p;
    // The selected panels' common value of item k, as the model holds it.
    const auto panels = [&](int k) {
      // A new presenter reads the value from the document again. Asking the page's own presenter
      // could return what it remembers, even if the panels had not been changed.
      CValuePagePresenter fresh(page.Presenter().Page(), host);
      fresh.Refresh();
      return fresh.items[size_t(k)].slider;
    };
    for (int k = 0; k < page.Presenter().Count(); ++k) {
      if (!page.Slider(k)->IsShownOnScreen()) continue;  // the hidden "Csc" and "Bias"
      const AdjustItem& item = page.Presenter().Items()[size_t(k)];
      const std::string what = wexaFromWx(page.GetCaption()).utf8() + " item " + std::to_string(k);
      struct Turn {
        wxWindow* over;
        int notches;
      };
      // The turns add up to zero, so an item away from its limits ends where it began: 20 goes to
      // 21, 19 and 20. An item that starts at a minimum of 0 has its second turn cut short and
      // goes to 1, 0 and 1.
      for (const Turn t : {Turn{page.Slider(k), 1}, Turn{page.Slider(k), -2}, Turn{page.UpDown(k), 1}}) {
        ASSERT_TRUE(wexatest::ScrollIntoView(t.over)) << what;
        const LONG before = page.Slider(k)->GetValue();
        const LONG want = std::clamp<LONG>(before + t.notches, item.min, item.max);
        // The wheel goes to the window under the pointer, so the target is scrolled into view
        // first and the pointer put on its middle.
        ASSERT_TRUE(wexatest::MoveMouse(t.over->GetScreenRect().GetPosition() + t.over->GetSize() / 2));
        ASSERT_TRUE(wexatest::TurnWheel(t.notches));
        EXPECT_TRUE(wexatest::WaitFor([&] {
          return page.Slider(k)->GetValue() == want && page.Edit(k)->GetValue() == wxString::Format("%d", int(want)) &&
                 panels(k) == want;
        }, 3000)) << what << (t.over == page.Slider(k) ? " slider " : " up-down ") << t.notches << ": slider "
                  << page.Slider(k)->GetValue() << ", edit " << page.Edit(k)->GetValue() << ", panels " << panels(k)
                  << ", wanted " << want;
      }
    }
  }
}

TEST_F(OfflineWall, EveryPageShowsItsItems) {
  SheetFrame f(host, "Adjustment");
  struct Shot { int page; const char* file; };
  for (const Shot s : {Shot{1, "console-adjustment-white-balance.png"}, Shot{2, "console-adjustment-video.png"},
                       Shot{3, "console-adjustment-tracking.png"}, Shot{4, "console-adjustment-additional.png"}}) {
    f.sheet->SetSelection(size_t(s.page));
    wexatest::Pump();
    SaveShot(f.frame, s.file);
  }
  // The tracking page's video window size is item 4.
  TypeAndCommit(f.sheet->Track().Edit(4), "12");
  EXPECT_EQ(f.sheet->Track().Edit(4)->GetValue(), "10");
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->extByte, 10);
}

TEST_F(OfflineWall, ServiceSettingsDialogShowsItsFieldsAndFollowsThePassiveBox) {
  ServiceSettings read;
  ServiceSettingsDialog dlg(nullptr, read);
  dlg.showRefusals = false;
  dlg.Show();
  wexatest::WaitFor([&] { return dlg.IsShownOnScreen(); });
  wexatest::Pump();
  SaveShot(&dlg, "console-service-settings.png");
  auto* passive = static_cast<wxCheckBox*>(dlg.FindWindow(kPassiveBox));
  ASSERT_TRUE(passive->GetValue());
  // SetValue does not send a check box event, so the click is built below by hand. Its integer is
  // what IsChecked returns, and 0 stands for cleared.
  passive->SetValue(false);
  wxCommandEvent click(wxEVT_CHECKBOX, kPassiveBox);
  click.SetEventObject(passive);
  click.SetInt(0);
  passive->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(dlg.Edit(kPassiveField)->GetValue(), "2147483647");
  EXPECT_FALSE(dlg.Edit(kPassiveField)->IsEnabled());
  // "Slow" leaves passive monitoring off.
  wxCommandEvent slow(wxEVT_BUTTON, kPresetSlow);
  slow.SetEventObject(dlg.FindWindow(kPresetSlow));
  dlg.FindWindow(kPresetSlow)->GetEventHandler()->ProcessEvent(slow);
  // 3000 shows that the preset was applied. The passive frequency stays at off in spite of it,
  // since the box was cleared before.
  EXPECT_EQ(dlg.Edit(kResponseField)->GetValue(), "3000");
  EXPECT_EQ(dlg.Edit(kPassiveField)->GetValue(), "2147483647");
  dlg.Hide();
}

// Every numeric field of the settings dialogs shows all digits of the
// largest and smallest values its range allows.
TEST_F(OfflineWall, SettingsFieldsShowEveryDigitOfTheirRange) {
  ServiceSettings read;
  ServiceSettingsDialog service(nullptr, read);
  LocalSettingsDialog local(nullptr, doc.m_settings);
  struct Field {
    wxDialog* dlg;
    RangeField f;
  };
  std::vector<Field> fields;
  for (const RangeField& f : ServiceSettingsFields()) fields.push_back({&service, f});
  for (const RangeField& f : ClientSettingsFields()) fields.push_back({&local, f});
  // Both dialogs have to be on screen before measuring, because an entry has its real width only
  // once it is laid out.
  for (wxDialog* d : {static_cast<wxDialog*>(&service), static_cast<wxDialog*>(&local)}) {
    d->Show();
    wexatest::WaitFor([d] { return d->IsShownOnScreen(); });
  }
  wexatest::Pump();
  // The toolkit's property reader, found in the running program.
  using GetProperty = void (*)(void*, const char*, ...);
  // Searching the loaded libraries at run time needs neither GLib headers nor linking against it.
  // The cast must fit the real variadic function, and the argument list has to end with a null
  // pointer.
  const auto getProperty = reinterpret_cast<GetProperty>(dlsym(RTLD_DEFAULT, "g_object_get"));
  ASSERT_NE(getProperty, nullptr);
  for (const Field& x : fields) {
    auto* edit = dynamic_cast<wxTextCtrl*>(x.dlg->FindWindow(wxWindowID(x.f.id)));
    ASSERT_NE(edit, nullptr) << x.f.id;
    for (LONG v : {x.f.min, x.f.max}) {
      const wxString text = wxString::Format("%d", int(v));
      edit->ChangeValue(text);
      edit->SetInsertionPointEnd();
      // The entry scrolls its text when the caret at its end lies beyond
      // what it shows.
      int offset = -1;
      // offset starts at -1, so a property that could not be read does not pass for 0, the value
      // for text that is not scrolled.
      EXPECT_TRUE(wexatest::WaitFor([&] {
        getProperty(edit->GetHandle(), "scroll-offset", &offset, nullptr);
        return offset == 0;
      }, 500)) << wexaFromWx(x.dlg->GetTitle()).utf8() << ": " << CString(x.f.label).utf8() << " " << v
               << " scrolled by " << offset;
    }
  }
  service.Hide();
  local.Hide();
}

TEST_F(OfflineWall, ClientSettingsDialogLabelsTheDirectoryAndRefusesShortDelays) {
  // The picture for docs/ shows an operator's folder on a real install, not
  // the test's machine root.
  doc.m_settings.pocketConfigsDirectory = CString(u"/var/lib/velmora/users/operator/Documents");
  LocalSettingsDialog dlg(nullptr, doc.m_settings);
  dlg.showRefusals = false;
  dlg.Show();
  wexatest::WaitFor([&] { return dlg.IsShownOnScreen(); });
  wexatest::Pump();
  SaveShot(&dlg, "console-client-settings.png");
  static_cast<wxTextCtrl*>(dlg.FindWindow(1010))->ChangeValue("5999");
  // 5999 is one below the delay's minimum. OK must keep the dialog open and leave the message in
  // lastRefusal, where the test reads it because showing refusals is off.
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  ok.SetEventObject(dlg.FindWindow(wxID_OK));
  dlg.GetEventHandler()->ProcessEvent(ok);
  EXPECT_EQ(dlg.lastRefusal, u"Please enter an integer between 6000 and 15000.");
  EXPECT_TRUE(dlg.IsShown());
  dlg.Hide();
}

TEST_F(OfflineWall, PanelAndWallDialogs) {
  CPanelPropertiesDlg values;
  ASSERT_TRUE(OpenPanelProperties(host, values));
  PanelPropertiesDialog props(nullptr, values);
  props.Show();
  wexatest::WaitFor([&] { return props.IsShownOnScreen(); });
  SaveShot(&props, "console-panel-properties.png");
  EXPECT_FALSE(props.FindWindow(kIdentifierEdit)->IsEnabled());  // two panels selected
  EXPECT_TRUE(props.FindWindow(kPortCombo)->IsEnabled());
  props.Hide();
  MultiscaleGroupDialog group(nullptr, 15);
  EXPECT_FALSE(group.FindWindow(wxID_OK)->IsEnabled());
  VideowallSizeDialog size(nullptr, 2, 2);
  size.showRefusals = false;
  static_cast<wxTextCtrl*>(size.FindWindow(1010))->ChangeValue("257");
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  size.GetEventHandler()->ProcessEvent(ok);
  EXPECT_EQ(size.lastRefusal, u"Please enter an integer between 1 and 256.");
}

// The program's entry points over a document and an offline connection.
struct ProgramEntries : OfflineWall {
  DcomServiceFactory factory;
  ServiceConnection connection{doc, factory, nullptr, nullptr};
  // Once the modal dialog of type D is up, `act` runs on it.
  template <class D>
  static void WhenShown(std::function<void(D&)> act, int tries = 500) {
    // A modal dialog blocks its caller in an event loop of its own, so the action is queued before
    // the dialog is opened and runs inside that loop. If the dialog is not up yet, the call queues
    // itself again, up to 500 more times, and then reports a failure.
    wxTheApp->CallAfter([act, tries] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<D*>(w); d && d->IsModal() && d->IsShown()) return act(*d);
      if (tries > 0) return WhenShown<D>(act, tries - 1);
      ADD_FAILURE() << "no modal dialog";
    });
  }
  static void PressOk(wxDialog& d) {
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(d.FindWindow(wxID_OK));
    d.FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
  }
};

TEST_F(ProgramEntries, SheetAndCommandDialogs) {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Bar", wxPoint(0, 0), wxSize(330, 660));
  wxWindow* sheet = CreateAdjustmentSheet(frame, doc, connection);
  ASSERT_NE(dynamic_cast<CPDlgSheet*>(sheet), nullptr);
  // Written straight into the model, and the same value in both selected panels, so 33 is what the
  // refreshed page must show.
  doc.m_panels.GetPanel(0, 0)->SourceBlock(25)[0] = 33;
  doc.m_panels.GetPanel(0, 1)->SourceBlock(25)[0] = 33;
  RefreshAdjustmentSheet(sheet, -1);
  EXPECT_EQ(static_cast<CPDlgSheet*>(sheet)->Picture().Edit(0)->GetValue(), "33");

  // False tells the caller that the command has no dialog here. True below means it was handled,
  // even when there was nothing to show.
  EXPECT_FALSE(RunCommandDialog(ID_POWER, frame, doc, connection));
  // Queued before the command runs, since RunCommandDialog does not return until the dialog is
  // closed. Edit 1010 holds the rows and 1011 the columns.
  WhenShown<VideowallSizeDialog>([](VideowallSizeDialog& d) {
    static_cast<wxTextCtrl*>(d.FindWindow(1010))->ChangeValue("3");
    static_cast<wxTextCtrl*>(d.FindWindow(1011))->ChangeValue("4");
    PressOk(d);
  });
  EXPECT_TRUE(RunCommandDialog(ID_VIDEOWALL_SIZE, frame, doc, connection));
  EXPECT_EQ(doc.m_panels.GetRows(), 3u);
  EXPECT_EQ(doc.m_panels.GetCols(), 4u);

  WhenShown<LocalSettingsDialog>([](LocalSettingsDialog& d) {
    static_cast<wxTextCtrl*>(d.FindWindow(1010))->ChangeValue("7000");
    PressOk(d);
  });
  EXPECT_TRUE(RunCommandDialog(ID_CLIENT_SETTINGS, frame, doc, connection));
  EXPECT_EQ(doc.m_settings.powerOnInterval, 7000u);
  // Loading into new settings from the registry shows that OK also stored the value and did not
  // just change the document.
  ClientSettings stored;
  stored.Load(doc.Registry());
  EXPECT_EQ(stored.powerOnInterval, 7000u);
  // Offline there are no service settings to edit: handled, nothing shown.
  EXPECT_TRUE(RunCommandDialog(ID_SERVICE_SETTINGS, frame, doc, connection));
  // "Group" with the selected panels' common source (PC) confirmed.
  WhenShown<MultiscaleGroupDialog>([](MultiscaleGroupDialog& d) {
    EXPECT_EQ(d.presenter.Checked(), 2);
    PressOk(d);
  });
  // The resize has changed the wall, so the panels are selected again. This still comes in time:
  // the queued action does not run before the modal loop starts inside the command.
  cctest::Select(doc.m_panels, {{0, 0}, {0, 1}});
  EXPECT_TRUE(RunCommandDialog(kQuickGroupCommand, frame, doc, connection));
  EXPECT_NE(doc.m_panels.GetPanel(0, 0)->multiscaleGroup, 0);
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->multiscaleGroup, doc.m_panels.GetPanel(0, 1)->multiscaleGroup);
  frame->Destroy();
  wexatest::Pump();
}

// ---- a page against a real service ----

class PagesEndToEnd : public OfflineWall {
 protected:
  void SetUp() override {
    OfflineWall::SetUp();
    // S_OK and not S_FALSE: COM must not be initialised on this thread yet, and TearDown balances
    // this call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    DWORD tcp = 0;
    ASSERT_EQ(wallsvc::testsupport::RegisterWallService(&tcp), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
    ASSERT_EQ(control->loadConfiguration(wallsvc::testsupport::WallXml(1, 2, lines.devices())), S_OK);
  }
  void TearDown() override {
    // The order matters: the connection goes first, the control is released before its
    // configuration is closed through the manager, and COM is shut down last because interfaces
    // must be released before that. This also runs when SetUp was cut short or skipped, hence the
    // test for a manager and an id.
    connection.reset();
    control.Release();
    if (manager && id) manager->closeConfig(id);
    manager.Release();
    CoUninitialize();
  }

  // Attaches the document to the test's configuration ("get").
  struct PickOurs : IConnectionUi {
    LONG id = 0;
    int ShowConfigList(CConfigListDlg& dlg) override {
      // The service may offer other configurations, so the one made by this test is picked by id.
      // Without a match, selected keeps its value.
      for (size_t i = 0; i < dlg.entries.size(); ++i)
        if (dlg.entries[i].id == id) dlg.selected = LONG(i);
      return kListGet;
    }
  };
  // True once the service has polled both panels and found them on.
  bool ServiceSeesPanelsOn() {
    for (LONG group = 0; group < 2; ++group) {
      LONG mode = 0, source = 0, state = 0, pattern = 0;
      if (control->getPanelInfo(group, 1, &mode, &source, &state, &pattern) != S_OK || state != 2) return false;
    }
    return true;
  }
  HRESULT Attach() {
    // The id must be set before connecting, as the list is answered during ConnectToService.
    pick.id = id;
    connection = std::make_unique<ServiceConnection>(doc, factory, nullptr, &pick);
    const HRESULT hr = connection->ConnectToService(u"localhost", TRUE);
    // The host gets a raw pointer and no share in the control, so it may be used only while the
    // connection is there.
    host.control = connection->Control().get();
    return hr;
  }

  wallsvc::testsupport::SimulatedLines lines{2, 3, 1};
  CComPtr<IVQConfMan3> manager;
  CComPtr<IVXPdpControl3> control;
  LONG id = 0;
  DcomServiceFactory factory;
  PickOurs pick;
  std::unique_ptr<ServiceConnection> connection;
};

TEST_F(PagesEndToEnd, BrightnessTypedOnThePictureReachesThePanels) {
  // The document takes over the states the service has when it connects, and the loop below
  // expects them to be on, so the panels must have been polled first.
  ASSERT_TRUE(wallsvc::testsupport::Eventually([&] { return ServiceSeesPanelsOn(); }));
  ASSERT_EQ(Attach(), S_OK);
  ASSERT_TRUE(doc.IsConnected());
  for (auto& r : doc.m_panels.panels.items()) {
    EXPECT_EQ(r.state, 2);  // as the service found them
    r.flags |= wallmodel::kFlagSelected;
  }
  doc.m_panels.CollectSelection();
  SheetFrame f(host, "Adjustment");
  TypeAndCommit(f.sheet->Picture().Edit(0), "42");
  // The value travels through the service and the simulated lines, so it arrives some time after
  // the edit is committed. Both lines are checked, as each carries one of the two selected panels.
  EXPECT_TRUE(wallsvc::testsupport::Eventually(
      [&] { return lines.sim(0).panel(1).graphics[0] == 42 && lines.sim(1).panel(1).graphics[0] == 42; }));
  EXPECT_EQ(doc.m_failed, 0);
}

TEST_F(PagesEndToEnd, ServiceSettingsRoundTrip) {
  ASSERT_EQ(Attach(), S_OK);
  ServiceSettings s;
  std::vector<HRESULT> reports;
  const ServiceSettingsRead read =
      ReadServiceSettings(*host.control, s, [&](HRESULT hr) { reports.push_back(hr); });
  EXPECT_TRUE(read.port && read.monitoring && read.antiBurn && read.serverMode && read.interval && read.gpi);
  EXPECT_TRUE(reports.empty());
  CServiceSettingsDlg dlg(s);
  dlg.Init();
  dlg.PassiveClicked(false);
  dlg.values.responseTimeout = 1200;
  WriteServiceSettings(*host.control, dlg.values, read, {});
  // A second object is filled from the service, so the values compared are the ones it kept and
  // not the ones just sent.
  ServiceSettings again;
  ReadServiceSettings(*host.control, again, {});
  EXPECT_EQ(again.passiveFrequency, kPassiveOff);
  EXPECT_EQ(again.responseTimeout, 1200);
}

}  // namespace
