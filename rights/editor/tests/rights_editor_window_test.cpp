// The rights manager's ACL editor as windows on a private Xvfb: the modal
// dialog edits the object's descriptor in place, Cancel leaves it alone, a
// page outlives the rights object it came from; with a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listbox.h>

#include "platform/aclui/aclui_wx.h"
#include "platform/machine_root.h"
#include "rights_fixture.h"
#include "gui_harness.h"
#include "platform/text.h"

using namespace vguardtest;

namespace {

// The wx application and its Xvfb come from the GUI library's window-test
// harness; a wx assertion is a test failure, never a dialog.
const bool g_assertsFail = [] {
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    ADD_FAILURE() << "wx assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
  });
  return true;
}();

void Settle() {
  int rounds = 0;
  wexatest::WaitFor([&rounds] { return ++rounds > 20; });
}

void SaveShot(wxWindow* window, const char* name) {
  Settle();
  const wxBitmap shot = wexatest::Capture(window);
  ASSERT_TRUE(shot.IsOk());
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  std::filesystem::create_directories(VGUARD_SCREENSHOT_DIR);
  ASSERT_TRUE(shot.SaveFile(std::string(VGUARD_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}

template <class T>
T* FindChild(wxWindow* parent) {
  for (wxWindow* w : parent->GetChildren()) {
    if (auto* t = dynamic_cast<T*>(w)) return t;
    if (T* t = FindChild<T>(w)) return t;
  }
  return nullptr;
}

// Runs `body` on the modal editor once it is up.
void WhenEditorIsUp(std::function<void(wxDialog&, platform::SecurityPage&)> body) {
  wxTheApp->CallAfter([body] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->IsModal()) {
        platform::SecurityPage* page = FindChild<platform::SecurityPage>(dlg);
        if (!page) break;
        body(*dlg, *page);
        return;
      }
    ADD_FAILURE() << "no editor";
  });
}

void Click(wxCheckBox* box, bool on) {
  box->SetValue(on);
  wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
  e.SetEventObject(box);
  e.SetInt(on ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(e);
}

void Press(wxDialog& dlg, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(dlg.FindWindow(id));
  dlg.FindWindow(id)->GetEventHandler()->ProcessEvent(e);
}

// The accounts of the test machine: the other account and its group by
// names of their own, so no host account shows.
class RightsEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string etc = platform::machine_path("accounts/etc");
    std::filesystem::create_directories(etc);
    std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/sh\nwallop:x:65534:65534::/:/bin/false\n";
    std::ofstream(etc + "/group") << "root:x:0:\nwallops:x:65534:\n";
    ASSERT_TRUE(WriteNames());
    ASSERT_TRUE(WriteValue(u"descr", CaseDescriptor()));
    host_ = platform::utf16_to_utf8(platform::computer_account_domain());
  }
  static std::vector<HRESULT> Check(CCheckRights& rights) {
    vw::com::CallerIdentity other = vw::com::local_identity(kOtherId, kOtherId, 1, {});
    vw::com::CallContextScope call(&other);
    std::vector<HRESULT> out;
    for (DWORD r = 0; r < 4; ++r) out.push_back(rights.accessCheck(r));
    return out;
  }
  std::string host_;
};

TEST_F(RightsEditorWindow, EditsPrincipalsAndRightsInPlace) {
  auto rights = LoadObject();
  const std::string host = host_;
  WhenEditorIsUp([host](wxDialog& dlg, platform::SecurityPage& page) {
    EXPECT_EQ(dlg.GetTitle(), "Permissions for Probe");
    wxListBox* list = page.principalList();
    ASSERT_EQ(list->GetCount(), 6u);
    EXPECT_EQ(list->GetString(0), host + "\\wallop");
    EXPECT_EQ(list->GetString(1), "NT AUTHORITY\\ANONYMOUS LOGON");
    EXPECT_EQ(list->GetString(2), host + "\\wallops");
    EXPECT_EQ(list->GetString(5), "BUILTIN\\Administrators");
    // The first principal: View allowed, Configure denied.
    EXPECT_TRUE(page.allowBox(0)->GetValue());
    EXPECT_FALSE(page.allowBox(2)->GetValue());
    EXPECT_TRUE(page.denyBox(2)->GetValue());
    // Allowing Configure takes its denial back; Administer is granted.
    Click(page.allowBox(2), true);
    EXPECT_FALSE(page.denyBox(2)->GetValue());
    Click(page.allowBox(3), true);
    // An account of the machine joins and is denied Operate.
    auto users = platform::lookup_account_name(u"Authenticated Users");
    ASSERT_TRUE(users);
    ASSERT_TRUE(page.addAccount(*users));
    EXPECT_EQ(list->GetCount(), 7u);
    EXPECT_EQ(list->GetSelection(), 6);
    Click(page.denyBox(1), true);
    Settle();
    SaveShot(&dlg, "vguard-acl-editor.png");
    Press(dlg, wxID_OK);
  });
  EXPECT_EQ(rights->editSD(nullptr, CComBSTR(u"Probe")), S_OK);
  EXPECT_EQ(Check(*rights), kCaseExpected);  // in memory only until cache()
  ASSERT_EQ(rights->cache(), S_OK);
  // Operate is now denied to Authenticated Users, which the account is.
  EXPECT_EQ(Check(*rights), (std::vector<HRESULT>{S_OK, E_ACCESSDENIED, S_OK, S_OK}));
}

// Entries of one account that apply in different places are two lines, each
// saying where it applies, and OK writes them back apart.
TEST_F(RightsEditorWindow, EntriesThatApplyElsewhereAreLinesOfTheirOwn) {
  using platform::AceSpec;
  const BYTE childrenOnly = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId);
  ASSERT_TRUE(WriteValue(u"descr", platform::make_relative_descriptor(
                                       admins, admins,
                                       {AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user},
                                        AceSpec{ACCESS_ALLOWED_ACE_TYPE, childrenOnly, 0x8, user}})));
  auto rights = LoadObject();
  const std::string host = host_;
  WhenEditorIsUp([host](wxDialog& dlg, platform::SecurityPage& page) {
    wxListBox* list = page.principalList();
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetString(0), host + "\\wallop (Iem only)");
    EXPECT_EQ(list->GetString(1), host + "\\wallop (Children only)");
    page.selectPrincipal(1);
    EXPECT_TRUE(page.allowBox(3)->GetValue());
    EXPECT_FALSE(page.allowBox(0)->GetValue());
    page.selectPrincipal(0);
    EXPECT_FALSE(page.allowBox(3)->GetValue());
    Click(page.allowBox(1), true);
    Press(dlg, wxID_OK);
  });
  EXPECT_EQ(rights->editSD(nullptr, CComBSTR(u"Probe")), S_OK);
  ASSERT_EQ(rights->saveSDtoRegistry(), S_OK);
  EXPECT_EQ(ReadValue(u"descr"), platform::make_relative_descriptor(
                                     admins, admins,
                                     {AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x3, user},
                                      AceSpec{ACCESS_ALLOWED_ACE_TYPE, childrenOnly, 0x8, user}}));
}

TEST_F(RightsEditorWindow, CancelChangesNothing) {
  auto rights = LoadObject();
  WhenEditorIsUp([](wxDialog& dlg, platform::SecurityPage& page) {
    page.selectPrincipal(0);
    Click(page.allowBox(3), true);
    Press(dlg, wxID_CANCEL);
  });
  EXPECT_EQ(rights->editSD(nullptr, CComBSTR(u"Probe")), E_FAIL);
  ASSERT_EQ(rights->cache(), S_OK);
  EXPECT_EQ(Check(*rights), kCaseExpected);
}

TEST_F(RightsEditorWindow, NoEditorForAnObjectThatDidNotLoad) {
  DeleteValue(u"permissions");
  auto rights = LoadObject();
  EXPECT_EQ(rights->editSD(nullptr, CComBSTR(u"Probe")), E_FAIL);
  EXPECT_EQ(rights->EditPageSD(CComBSTR(u"Probe")), nullptr);
  EXPECT_TRUE(wxTopLevelWindows.empty());
}

// The page owns what it edits: it works after the rights object is gone,
// and its changes reach the descriptor it shares with other editors.
TEST_F(RightsEditorWindow, PageOutlivesTheRightsObject) {
  auto rights = LoadObject();
  HPROPSHEETPAGE handle = rights->EditPageSD(CComBSTR(u"Probe"));
  ASSERT_NE(handle, nullptr);
  CComPtr<ISecurityInformation> info;
  ASSERT_EQ(rights->createSecurityInformation(CComBSTR(u"Probe"), &info), S_OK);
  rights.reset();

  auto* frame = new wxFrame(nullptr, wxID_ANY, "sheet");
  auto* page = static_cast<platform::SecurityPage*>(CreatePropertySheetPageWindow(handle, frame));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->loaded());
  frame->Show();
  Settle();
  EXPECT_EQ(page->principalList()->GetCount(), 6u);
  page->selectPrincipal(1);  // ANONYMOUS LOGON
  Click(page->allowBox(3), true);
  EXPECT_TRUE(page->TransferDataFromWindow());
  frame->Destroy();
  Settle();

  // The descriptor the page edited is the one a second editor object sees.
  platform::SecurityEditorModel model(info);
  ASSERT_EQ(model.Load(), S_OK);
  EXPECT_TRUE(model.allowed(1, 3));
}

}  // namespace
