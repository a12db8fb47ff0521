// Masked edit, in-place edit and edit window under Xvfb.
#include <gtest/gtest.h>

#include <memory>

#include <wx/dcmemory.h>
#include <wx/prntbase.h>

#include "shots.h"
#include "wexa/editwnd.h"
#include "wexa/menu.h"
#include "wexa/resources.h"
#include "wexa/sepedit.h"

namespace wexatest {
namespace {

// Feeds the edit controls synthetic events: Key builds a key-down or char event and hands it
// straight to the window's handler, so its effect is there once the call returns. Each test hosts
// its controls in a fresh frame, and the first two collect the codes of wexaEVT_EDIT_END in a
// vector captured by reference. The controls are heap-allocated children of that frame and go with
// it when it is destroyed, so the vector must outlive the frame.
void Key(wxWindow* w, int code, bool chars = false) {
  wxKeyEvent e(chars ? wxEVT_CHAR : wxEVT_KEY_DOWN);
  e.m_keyCode = code;
  e.m_uniChar = wxChar(code);
  w->GetEventHandler()->ProcessEvent(e);
}

TEST(MaskedEditWindow, TypesTimesAndReportsTheEnd) {
  wxFrame* f = HostFrame("Masked edit", wxSize(300, 100));
  std::vector<int> codes;
  f->Bind(wexaEVT_EDIT_END, [&codes](wxCommandEvent& e) { codes.push_back(e.GetInt()); });
  auto* edit = new CSepEdit;
  ASSERT_TRUE(edit->Create(0, wxRect(10, 10, 200, 26), f, 77));
  edit->SetEditMask(u"DD:DD:DD.DDD");
  // 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4, so one hour, two minutes, three seconds and
  // 4 ms. Only the milliseconds are padded with zeros.
  edit->SetValueHMSMs(3723004);
  EXPECT_EQ(edit->GetText(), u"1:2:3.004");
  edit->SetFocus();
  ASSERT_TRUE(WaitFor([edit] { return edit->HasFocus(); }));
  edit->FocusGained();  // focus selects all
  // 1 and 2 fill the hours, so 3 lands in the minutes without a typed separator. The colon then
  // leaves the minutes half full, and 4 goes to the seconds.
  for (int c : {'1', '2', '3', ':', '4'}) Key(edit, c, true);  // a full field moves on by itself
  EXPECT_EQ(edit->GetText().utf8(), "12:3:4.");
  Key(edit, WXK_ESCAPE);
  EXPECT_EQ(edit->GetText(), u"1:2:3.004");
  // Escape reports 0x500 and Return 0x501. Comparing the whole vector also catches an end that is
  // reported twice.
  EXPECT_EQ(codes, (std::vector<int>{0x500}));
  edit->FocusGained();
  Key(edit, WXK_RETURN);
  EXPECT_EQ(codes, (std::vector<int>{0x500, 0x501}));
  const wxImage img = Shot(f, "wexa-sepedit.png");
  EXPECT_TRUE(img.IsOk());
  f->Destroy();
  Pump();
}

TEST(EditWindows, InPlaceEditAndSharedAccelerators) {
  wxFrame* f = HostFrame("Edits", wxSize(400, 300));
  std::vector<int> codes;
  f->Bind(wexaEVT_EDIT_END, [&codes](wxCommandEvent& e) { codes.push_back(e.GetInt()); });
  auto* ex = new CWEXAExEdit;
  ASSERT_TRUE(ex->Create(0, wxRect(10, 10, 200, 26), f, 5));
  // Must come before the focus event, since Escape brings back the text held when the edit became
  // active.
  ex->ChangeValue("before");
  wxFocusEvent in(wxEVT_SET_FOCUS);
  ex->GetEventHandler()->ProcessEvent(in);
  EXPECT_TRUE(ex->IsActive());
  ex->ChangeValue("typed");
  Key(ex, WXK_ESCAPE);
  EXPECT_EQ(ex->GetValue(), "before");
  ex->GetEventHandler()->ProcessEvent(in);
  wxFocusEvent out(wxEVT_KILL_FOCUS);
  ex->GetEventHandler()->ProcessEvent(out);  // leaving the field ends with OK
  EXPECT_EQ(codes, (std::vector<int>{0x500, 0x501}));

  // The counter is static and shared by all edit windows, so the test compares against its
  // starting value instead of assuming zero.
  const int before = CWEXAEditWindow::m_nAccel;
  auto* one = new CWEXAEditWindow;
  auto* two = new CWEXAEditWindow;
  ASSERT_TRUE(one->Create(0, wxRect(10, 50, 300, 100), f, 6));
  ASSERT_TRUE(two->Create(0, wxRect(10, 160, 300, 100), f, 7));
  EXPECT_EQ(CWEXAEditWindow::m_nAccel, before + 2);
  EXPECT_FALSE(one->CanEditUndo());
  // SetValue sends a text event, which ChangeValue does not.
  one->SetValue("changed");  // a change makes the second snapshot
  one->CheckPoint(TRUE);
  EXPECT_TRUE(one->CanEditUndo());
  EXPECT_TRUE(one->IsModified());
  one->OnEditUndo();
  EXPECT_EQ(one->GetValue(), "");
  // Printing: five lines fit the page; the printout finds the pages.
  wxString many;
  // Twelve lines at five to a page make pages of 5, 5 and 2 lines, so page 3 exists and page 4
  // does not.
  for (int i = 0; i < 12; ++i) many += wxString::Format("line %d\n", i);
  two->ChangeValue(many);
  wxBitmap page(400, 5 * two->GetCharHeight() + 2);
  {
    wxMemoryDC dc(page);
    dc.SetFont(two->GetFont());
    // Each line is seven characters with its newline, so five lines give 35.
    EXPECT_EQ(two->PrintInsideRect(dc, wxRect(0, 0, 400, 5 * dc.GetCharHeight() + 2), 0, UINT(many.length())),
              UINT(wxString("line 0\nline 1\nline 2\nline 3\nline 4\n").length()));
    // The printout only borrows the DC. Declared after it, the printout is destroyed first.
    std::unique_ptr<wxPrintout> out(two->CreatePrintout());
    out->SetDC(&dc);
    EXPECT_TRUE(out->HasPage(3));
    EXPECT_FALSE(out->HasPage(4));
    EXPECT_TRUE(out->OnPrintPage(1));
  }
  {
    // A page lower than one line takes no text: there is no second page
    // (rather than endless empty ones).
    wxBitmap strip(400, 3);
    wxMemoryDC dc(strip);
    dc.SetFont(two->GetFont());
    std::unique_ptr<wxPrintout> out(two->CreatePrintout());
    out->SetDC(&dc);
    EXPECT_TRUE(out->HasPage(1));
    EXPECT_FALSE(out->HasPage(2));
  }
  two->Destroy();
  EXPECT_EQ(CWEXAEditWindow::m_nAccel, before + 1);
  // A child window is deleted at once by Destroy, but a frame only when pending events are
  // processed, so the last count is read after Pump.
  f->Destroy();
  Pump();
  EXPECT_EQ(CWEXAEditWindow::m_nAccel, before);
}

TEST(EditWindows, OwnContextMenuAndLockedBuffer) {
  wxFrame* f = HostFrame("Edit menu", wxSize(300, 200));
  auto* edit = new CWEXAEditWindow;
  ASSERT_TRUE(edit->Create(wxTE_MULTILINE, wxRect(0, 0, 280, 180), f, 8));
  // Without an id, and with one that names no menu: the library's menu.
  std::unique_ptr<wxMenu> standard(edit->CreateContextMenu());
  EXPECT_NE(standard->FindItem(wxID_PASTE), nullptr);
  edit->SetContextMenuID(8123);
  std::unique_ptr<wxMenu> missing(edit->CreateContextMenu());
  EXPECT_NE(missing->FindItem(wxID_PASTE), nullptr);
  // A program menu whose first popup carries the program's own commands.
  using I = WexaMenuItem;
  CWEXAResourceModule::App().AddMenu(
      8124, WexaMenu{{I::Popup(u"Edit", {I::Command(32913, u"&Client settings..."), I::Separator(),
                                         I::Command(57643, u"&Undo\tCtrl+Z")})}});
  edit->SetContextMenuID(8124);
  std::unique_ptr<wxMenu> own(edit->CreateContextMenu());
  // The popup's entries become the top level of the context menu. The separator counts as an item,
  // which puts Undo at position 2.
  ASSERT_EQ(own->GetMenuItemCount(), 3u);
  EXPECT_EQ(own->FindItemByPosition(0)->GetId(), wexaCommandToWx(32913));
  EXPECT_EQ(own->FindItemByPosition(2)->GetId(), wexaCommandToWx(57643));
  EXPECT_EQ(own->FindItem(wxID_PASTE), nullptr);

  // The locked buffer holds the text and stays as it was until unlocked.
  edit->ChangeValue("first line\nsecond");
  LPCWSTR text = edit->LockBuffer();
  EXPECT_EQ(CString(text), CString(u"first line\nsecond"));
  // The same pointer shows that a nested lock hands out the existing buffer and makes no new copy.
  EXPECT_EQ(edit->LockBuffer(), text);  // nested
  edit->ChangeValue("changed");
  EXPECT_EQ(CString(text), CString(u"first line\nsecond"));
  // Two locks need two unlocks before the next LockBuffer picks up the changed text.
  edit->UnlockBuffer();
  edit->UnlockBuffer();
  EXPECT_EQ(CString(edit->LockBuffer()), CString(u"changed"));
  EXPECT_EQ(edit->GetBufferLength(), 7);
  edit->UnlockBuffer();
  f->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest
