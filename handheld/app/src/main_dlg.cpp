#include "main_dlg.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/utils.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>

#include "call_wait.h"
#include "compact_style.h"
#include "palmconsole/strings.h"
#include "wexa/wxconv.h"

namespace palmconsole {
namespace {

constexpr int kCommandBarHeight = 26;
// The tab strip: tabs may show labels and show images, the strip is shown,
// lies along the bottom edge, its tabs have rounded frames, and only the
// selected tab is labelled.
constexpr ULONG kStripStyle = 0x21187 | WEXA_TS_SELECTEDLABEL;
constexpr COLORREF kStripBackground = RGB(55, 127, 255);

// Portrait 240 x 320 on a screen higher than wide, else landscape.
wxSize HandheldSize() {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  return screen.width > screen.height ? wxSize(320, 240) : wxSize(240, 320);
}

HandheldMessageHook& MessageHook() {
  static HandheldMessageHook hook;
  return hook;
}

}  // namespace

void SetHandheldMessageHook(HandheldMessageHook hook) { MessageHook() = std::move(hook); }

const CCLRegMan& HandheldRegistry() {
  static const CCLRegMan registry(u"Velmora", u"Tarnview", u"2.0", u"PalmConsole");
  return registry;
}

CMainDlg::CMainDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Tarnview", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
  InstallCompactStyle();
  SetClientSize(HandheldSize());
  // The soft-key bar: two keys that open the menus "Menu" and "Panels".
  commandBar_ = new wxPanel(this, wxID_ANY);
  commandBar_->SetBackgroundColour(wxColour(30, 60, 120));
  auto* keys = new wxBoxSizer(wxHORIZONTAL);
  const char* names[] = {"Menu", "Panels"};
  for (int i = 0; i < 2; ++i) {
    softKeys_[size_t(i)] = new wxButton(commandBar_, wxID_ANY, names[i], wxDefaultPosition, wxSize(-1, kCommandBarHeight - 4),
                                       wxBORDER_NONE);
    softKeys_[size_t(i)]->SetBackgroundColour(wxColour(30, 60, 120));
    softKeys_[size_t(i)]->SetForegroundColour(*wxWHITE);
    softKeys_[size_t(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { PopupSoftKey(i); });
    keys->Add(softKeys_[size_t(i)], 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 2);
  }
  commandBar_->SetSizer(keys);
  // While a call waits: a light band across the bar that names the command.
  waitingLine_ = new wxWindow(commandBar_, wxID_ANY);
  waitingLine_->SetBackgroundStyle(wxBG_STYLE_PAINT);
  waitingLine_->Hide();
  waitingLine_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(waitingLine_);
    const wxSize size = waitingLine_->GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(GetRValue(kWaitingLineColour), GetGValue(kWaitingLineColour),
                                 GetBValue(kWaitingLineColour))));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetFont(wxFont(wxFontInfo(wxSize(0, 11)).FaceName("Verdana").Bold()));
    dc.SetTextForeground(wxColour(90, 40, 0));
    const wxString text = waitingLine_->GetLabel();
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, std::max(2, (size.x - extent.x) / 2), (size.y - extent.y) / 2);
  });

  tab_ = new CMainTab;
  const wxSize client = GetClientSize();
  tab_->Create(0, wxRect(0, 0, client.x, client.y - kCommandBarHeight), this, IDC_MAIN_TAB);
  CWEXAAdvancedTab* strip = tab_->AddTab(0, kStripStyle);
  strip->SetBackgroundColor(kStripBackground);
  pages_ = {new CPPGConnect(tab_, *this), new CPPGControl(tab_, *this), new CPPGPicture(tab_, *this),
            new CPPGPanelInfo(tab_, *this), new CPPGGrouping(tab_, *this), new CPPGTracking(tab_, *this),
            new CPPGAdvanced(tab_, *this)};
  for (UINT i = 0; i < 7; ++i)
    strip->AddItem(i, i, LoadHandheldString(IDS_TAB_CONNECT + i), pages_[i]);
  LoadTabImages(*strip);
  console_.SetConnectionLostHandler([this](HRESULT hr) { OnConnectionLost(hr); });
  console_.SetCallWaiter(
      [this](const char16_t* command, const std::function<void()>& exchange) { WaitForCall(command, exchange); });
  Bind(wxEVT_SIZE, &CMainDlg::OnSize, this);
  Bind(wxEVT_MENU, &CMainDlg::OnMenu, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainDlg::OnClose, this);
  Layout();
  wxSizeEvent initial(GetSize());
  OnSize(initial);
  strip->SelectItem(UINT(0));
  tab_->RecalcLayout();
}

CMainDlg::~CMainDlg() = default;

void CMainDlg::OnSize(wxSizeEvent& e) {
  const wxSize client = GetClientSize();
  commandBar_->SetSize(0, client.y - kCommandBarHeight, client.x, kCommandBarHeight);
  waitingLine_->SetSize(0, 0, client.x, kCommandBarHeight);
  tab_->SetSize(0, 0, client.x, std::max(0, client.y - kCommandBarHeight));
  e.Skip();
}

// A window closed while a call waits goes once the call has ended: the
// handler that made the call still runs on it.
void CMainDlg::OnClose(wxCloseEvent& e) {
  if (waiting_) {
    closeAfterCall_ = true;
    if (e.CanVeto()) e.Veto();
    return;
  }
  Destroy();
}

void CMainDlg::WaitForCall(const char16_t* command, const std::function<void()>& exchange) {
  waiting_ = true;
  std::unique_ptr<wxBusyCursor> busy;
  struct Ended {
    CMainDlg& dlg;
    ~Ended() {
      dlg.waiting_ = false;
      dlg.ShowWaiting(false);
      if (dlg.closeAfterCall_) dlg.CallAfter([d = &dlg] { d->Close(); });
      dlg.closeAfterCall_ = false;
    }
  } ended{*this};
  // A call that answers at once changes nothing on the screen.
  RunWhilePainting(exchange, [&] {
    busy = std::make_unique<wxBusyCursor>();
    waitingLine_->SetLabel("Waiting: " + wexaToWx(CString(command)));
    ShowWaiting(true);
  });
}

void CMainDlg::ShowWaiting(bool waiting) {
  if (waitingLine_->IsShown() == waiting) return;
  for (wxWindow* key : softKeys_) key->Show(!waiting);
  waitingLine_->Show(waiting);
  waitingLine_->Refresh();
}

void CMainDlg::ShowPage(int index) {
  if (CWEXAAdvancedTab* strip = tab_->GetTab(0)) strip->SelectItem(UINT(index));
  tab_->RecalcLayout();
  tab_->Refresh();
}

void CMainDlg::ShowMessage(UINT stringId) {
  ++messagesShown_;
  const wxString text = wexaToWx(LoadHandheldString(stringId));
  constexpr long kStyle = wxOK | wxICON_EXCLAMATION;
  if (MessageHook()) return MessageHook()(text, "Tarnview", kStyle);
  CMessageBox box(this, text, "Tarnview");
  box.ShowModal();
}

void CMainDlg::ConnectionChanged() {
  for (CHandheldPage* page : pages_) page->FollowConnection();
  pages_[1]->Refresh(false);
}

// The pages show at once that the connection is gone; the message waits
// until the handler that made the failing call has returned, and is left
// out when that handler showed a message of its own (Select shows "Fail to
// connect to server").
void CMainDlg::OnConnectionLost(HRESULT hr) {
  ConnectionChanged();
  const unsigned shown = messagesShown_;
  CallAfter([this, hr, shown] {
    if (messagesShown_ == shown) ShowMessage(hr == E_FAIL ? IDS_CONNECT_FAILED : IDS_CONSOLE_LOST);
  });
}

void CMainDlg::OnRefresh() {
  if (!console_.IsConnected()) return;
  console_.RemoteRefreshModel();
  pages_[1]->Refresh(false);
}

void CMainDlg::PopupSoftKey(int index) {
  wxMenu menu;
  if (index == 0) {
    menu.Append(ID_APP_ABOUT, "About");
    auto* file = new wxMenu;
    file->Append(ID_APP_EXIT, "Exit");
    menu.AppendSubMenu(file, "File");
  } else {
    menu.Append(ID_PANELS_REFRESH, "Refresh");
    menu.Append(ID_PANELS_POWER_ON, "Power On");
    menu.Append(ID_PANELS_POWER_OFF, "Power Off");
    // The panel commands wait until a configuration is selected after a
    // disconnect.
    for (int id : {ID_PANELS_REFRESH, ID_PANELS_POWER_ON, ID_PANELS_POWER_OFF})
      menu.Enable(id, console_.PanelCommandsEnabled());
  }
  // The menu opens upwards from its key and stays inside the window.
  wxWindow* key = softKeys_[size_t(index)];
  const wxPoint at = ScreenToClient(key->ClientToScreen(wxPoint(0, 0)));
  const wxSize size = MeasurePopupMenu(menu);
  const wxSize client = GetClientSize();
  const int x = size.x > 0 ? std::clamp(at.x, 0, std::max(0, client.x - size.x)) : at.x;
  const int y = size.y > 0 ? std::max(0, at.y - size.y) : at.y;
  openMenu_ = &menu;
  PopupMenu(&menu, x, y);
  openMenu_ = nullptr;
}

void CMainDlg::OnMenu(wxCommandEvent& e) {
  switch (e.GetId()) {
    case ID_APP_ABOUT: {
      CAboutDlg about(this);
      about.ShowModal();
      break;
    }
    case ID_APP_EXIT: Close(); break;
    case ID_PANELS_REFRESH: OnRefresh(); break;
    case ID_PANELS_POWER_ON: console_.RemoteSetPower(1); break;
    case ID_PANELS_POWER_OFF: console_.RemoteSetPower(0); break;
    default: e.Skip(); break;
  }
}

}  // namespace palmconsole
