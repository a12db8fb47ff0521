#pragma once
// The seven pages of the main dialog.  Each is a child panel with a portrait
// and a landscape arrangement of its controls (portrait while it is higher
// than wide), painted over the background picture of its orientation, and
// runs its update each time its tab is selected.
#include <array>
#include <functional>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls.h"
#include "palmconsole/grid.h"
#include "palmconsole/pages.h"
#include "palmconsole/remote_console.h"
#include "resources.h"

class CCLRegMan;

namespace palmconsole {

// What the pages need of the main dialog.
class IPageHost {
 public:
  virtual ~IPageHost() = default;
  virtual CRemoteConsole& Console() = 0;
  virtual const CCLRegMan& Registry() = 0;
  virtual void ShowPage(int index) = 0;
  virtual void ShowMessage(UINT stringId) = 0;
  // The connection or the loaded wall changed: the menu follows.
  virtual void ConnectionChanged() = 0;
};

class CHandheldPage : public wxPanel, public IHandheldPage {
 public:
  CHandheldPage(wxWindow* parent, IPageHost& host, bool paintsBackground = true);
  void OnPageActivate() override {}
  // The connection changed (connected, disconnected or lost): the page's
  // controls follow at once, without sending anything.  While not connected
  // no command control is enabled.
  virtual void FollowConnection() {}
  bool IsLandscape() const { return landscape_; }

 protected:
  // Puts the controls into the arrangement of the orientation.
  virtual void Arrange(bool landscape) = 0;
  // Call once the controls exist.
  void ArrangeNow();
  // A bitmap button with a text picture.
  CButtonBitmap* TextButton(wxWindowID id, const wxString& label, const wxSize& size, uint32_t tint = 0x3B7FE0);
  wxStaticText* Heading(const wxString& text);

  IPageHost& host_;

 private:
  void OnPaint(wxPaintEvent&);
  void OnSize(wxSizeEvent&);
  bool landscape_ = false;
  bool arranged_ = false;
};

// An edit with its spin button, its label and its range: while `ready`,
// every change of its number (typed or by the spin) goes to `send`.
struct ValueEdit {
  wxStaticText* label = nullptr;
  wxTextCtrl* edit = nullptr;
  CSpinArrows* spin = nullptr;
  EditRange range{0, 0};
  void Create(wxWindow* parent, int editId, int spinId, const wxString& text, EditRange r,
              std::function<void(BYTE)> send, const bool& ready);
  void Enable(bool on);
  void Show(const CString& value);  // sends nothing
};

class CPPGConnect : public CHandheldPage {
 public:
  enum : int { IDC_SERVER = 1026, IDC_CONFIGS = 1027, IDC_CONNECT = 1011, IDC_SELECT = 1006 };
  CPPGConnect(wxWindow* parent, IPageHost& host);
  void OnPageActivate() override;
  // The Connect button and Select follow the connection's state.
  void FollowConnection() override;
  // The controls, for tests.
  wxComboBox* Server() const { return server_; }
  // Whether the Connect button shows its disconnect picture.
  bool ShowsDisconnect() const { return showsDisconnect_; }
  wxListCtrl* Configurations() const { return list_; }
  CButtonBitmap* SelectButton() const { return select_; }
  void OnConnect();
  void OnSelect();

 private:
  void Arrange(bool landscape) override;
  void ShowConnected(bool connected);
  void ListConfigurations(const std::vector<ConfigurationEntry>& entries);
  void ShowNoWallFilesHint();

  ServerList servers_;
  wxStaticText* serverLabel_;
  wxComboBox* server_;
  wxListCtrl* list_;
  CButtonBitmap* connect_;
  CButtonBitmap* select_;
  wxBitmap connectPicture_, disconnectPicture_;
  bool showsDisconnect_ = false;
  bool hintShown_ = false;
};

// What the grid says over a wall that no longer reflects the real one.
inline constexpr const char* kOutdatedWallNote = "The wall shown is out of date";

class CPPGControl : public CHandheldPage {
 public:
  CPPGControl(wxWindow* parent, IPageHost& host);

 private:
  void Arrange(bool) override {}
  void OnPaint(wxPaintEvent&);
  void OnMouse(wxMouseEvent&);
  void OnCaptureLost(wxMouseCaptureLostEvent&);
  void DrawOutdatedNote(wxDC& dc, const wxSize& size);
  GridGeometry Geometry() const;

  GridSelector selector_;
  wxBitmap buffer_;
};

class CPPGPicture : public CHandheldPage {
 public:
  CPPGPicture(wxWindow* parent, IPageHost& host);
  void OnPageActivate() override;
  void FollowConnection() override;
  ValueEdit& Edit(int item) { return edits_[size_t(item)]; }

 private:
  void Arrange(bool landscape) override;
  std::array<ValueEdit, 5> edits_;
  bool ready_ = true;
};

class CPPGPanelInfo : public CHandheldPage {
 public:
  CPPGPanelInfo(wxWindow* parent, IPageHost& host);
  void OnPageActivate() override;
  wxTextCtrl* Field(int i) const { return fields_[size_t(i)]; }

 private:
  void Arrange(bool landscape) override;
  std::array<wxStaticText*, 7> labels_;
  std::array<wxTextCtrl*, 7> fields_;
};

class CPPGGrouping : public CHandheldPage {
 public:
  CPPGGrouping(wxWindow* parent, IPageHost& host);
  void OnPageActivate() override;
  void FollowConnection() override;
  // Source buttons 1071 to 1077, then mode buttons 1078 to 1081, for tests.
  CButtonBitmap* Button(int i) const { return i < 7 ? sources_[size_t(i)] : modes_[size_t(i - 7)]; }

 private:
  void Arrange(bool landscape) override;
  wxStaticText* sourceHeading_;
  wxStaticText* modeHeading_;
  std::array<CButtonBitmap*, 7> sources_;
  std::array<CButtonBitmap*, 4> modes_;
};

class CPPGTracking : public CHandheldPage {
 public:
  enum : int { IDC_AUTO = 1185, IDC_GLOBAL_OFFSET = 1191, IDC_POSITION_FIRST = 1180 };
  CPPGTracking(wxWindow* parent, IPageHost& host);
  void OnPageActivate() override;
  void FollowConnection() override;
  ValueEdit& Edit(int item) { return edits_[size_t(item)]; }
  wxCheckBox* GlobalOffset() const { return globalOffset_; }
  CButtonBitmap* Position(int i) const { return positions_[size_t(i)]; }

 private:
  void Arrange(bool landscape) override;
  void EnableAll(bool on);
  std::array<ValueEdit, 5> edits_;  // four tracking values, then the window size
  CButtonBitmap* auto_;
  wxCheckBox* globalOffset_;
  wxStaticText* positionHeading_;
  std::array<CButtonBitmap*, 5> positions_;  // up, down, left, right, centre
  bool ready_ = true;
};

class CPPGAdvanced : public CHandheldPage {
 public:
  CPPGAdvanced(wxWindow* parent, IPageHost& host);
  void OnPageActivate() override;
  void FollowConnection() override;
  // Reset, the five colours, Synchronize, for tests.
  CButtonBitmap* Button(int i) const { return buttons_[size_t(i)]; }

 private:
  void Arrange(bool landscape) override;
  std::array<wxStaticText*, 3> headings_;
  std::array<CButtonBitmap*, 7> buttons_;  // Reset, five colours, Synchronize
};

}  // namespace palmconsole
