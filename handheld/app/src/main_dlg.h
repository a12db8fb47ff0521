#pragma once
// The main dialog: a soft-key menu bar at the bottom edge, above it the tab
// window with the seven pages, and the connection to the desktop console
// that every page acts through.
#include <array>
#include <functional>
#include <memory>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include "controls.h"
#include "pages.h"
#include "vcore/regman.h"

namespace palmconsole {

// The soft-key commands About 32790, Exit 32772, Refresh 32776, Power On
// 32788 and Power Off 32789, as menu ids: the toolkit takes ids below
// 0x7FFF only, so each is its command number less 0x4000.
inline constexpr int kCommandMenuIdOffset = 0x4000;
enum : int {
  ID_APP_ABOUT = 32790 - kCommandMenuIdOffset,
  ID_APP_EXIT = 32772 - kCommandMenuIdOffset,
  ID_PANELS_REFRESH = 32776 - kCommandMenuIdOffset,
  ID_PANELS_POWER_ON = 32788 - kCommandMenuIdOffset,
  ID_PANELS_POWER_OFF = 32789 - kCommandMenuIdOffset,
  IDC_MAIN_TAB = 1193,
};

// The background of the line that names a command waiting for the console.
inline constexpr COLORREF kWaitingLineColour = RGB(250, 220, 120);

// The program's registry settings: "Velmora\Tarnview\2.0\PalmConsole".
const CCLRegMan& HandheldRegistry();

// For tests: each message box's text, caption and style (as wxMessageBox's)
// go here instead of the box.
using HandheldMessageHook = std::function<void(const wxString& text, const wxString& caption, long style)>;
void SetHandheldMessageHook(HandheldMessageHook hook);

class CMainDlg : public wxDialog, public IPageHost {
 public:
  explicit CMainDlg(wxWindow* parent = nullptr);
  ~CMainDlg() override;

  // IPageHost
  CRemoteConsole& Console() override { return console_; }
  const CCLRegMan& Registry() override { return HandheldRegistry(); }
  void ShowPage(int index) override;
  void ShowMessage(UINT stringId) override;
  void ConnectionChanged() override;

  void OnRefresh();
  // The window parts, for tests.
  CMainTab* Tabs() const { return tab_; }
  CHandheldPage* Page(int index) const { return pages_[size_t(index)]; }
  wxWindow* SoftKey(int index) const { return softKeys_[size_t(index)]; }
  // Opens the menu of soft key 0 ("Menu") or 1 ("Panels"); returns when it
  // closes.
  void PopupSoftKey(int index);
  // The soft-key menu that is open, for tests; none while closed.
  wxMenu* OpenSoftKeyMenu() const { return openMenu_; }
  // The line that takes the soft keys' place while a call waits for the
  // console, under a busy cursor, for tests: shown only then, and its text
  // names the command.
  wxWindow* WaitingLine() const { return waitingLine_; }

 private:
  void OnSize(wxSizeEvent&);
  void OnMenu(wxCommandEvent&);
  void OnClose(wxCloseEvent&);
  void OnConnectionLost(HRESULT hr);
  // Runs one exchange with the relay while the window keeps painting.
  void WaitForCall(const char16_t* command, const std::function<void()>& exchange);
  void ShowWaiting(bool waiting);

  CRemoteConsole console_;
  wxPanel* commandBar_ = nullptr;
  std::array<wxButton*, 2> softKeys_{};
  CMainTab* tab_ = nullptr;
  std::array<CHandheldPage*, 7> pages_{};
  wxWindow* waitingLine_ = nullptr;
  unsigned messagesShown_ = 0;
  wxMenu* openMenu_ = nullptr;
  bool waiting_ = false;
  bool closeAfterCall_ = false;
};

}  // namespace palmconsole
