// The demo frame and its resources.
#include "demo_frame.h"

#include <wx/image.h>
#include <wx/treectrl.h>

#include "wexa/resources.h"

namespace wexatest {
namespace {

constexpr COLORREF kMask = RGB(255, 0, 255);

// A strip of 16x16 images on the mask colour: a framed square, a circle, a
// bar, a triangle, each in its own colour.
wxBitmap MakeStrip(int count) {
  wxImage img(16 * count, 16);
  const unsigned char colours[][3] = {{30, 90, 200}, {40, 160, 60}, {200, 60, 40}, {220, 160, 20}};
  for (int i = 0; i < count; ++i) {
    const auto* c = colours[i % 4];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        bool on = false;
        switch (i % 4) {
          case 0: on = x >= 2 && x <= 13 && y >= 3 && y <= 12; break;
          case 1: on = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) <= 42; break;
          case 2: on = y >= 6 && y <= 9 && x >= 1 && x <= 14; break;
          case 3: on = y >= 3 && y <= 13 && std::abs(x - 7.5) <= (y - 3) * 0.7; break;
        }
        if (on)
          img.SetRGB(16 * i + x, y, c[0], c[1], c[2]);
        else
          img.SetRGB(16 * i + x, y, 255, 0, 255);
      }
  }
  return wxBitmap(img);
}

}  // namespace

void RegisterDemoResources() {
  static bool done = false;
  if (done) return;
  done = true;
  CWEXAResourceModule& m = CWEXAResourceModule::App();
  m.AddString(ID_OPEN, u"Open a wall configuration\nOpen");
  m.AddString(ID_SAVE, u"Save the wall configuration\nSave");
  m.AddString(ID_CONNECT, u"Connect to the control service\nConnect");
  m.AddString(ID_POWER_ON, u"Switch the selected panels on\nPower on");
  m.AddString(ID_POWER_OFF, u"Switch the selected panels off\nPower off");
  m.AddString(ID_SOURCE, u"Choose the input source");  // no tip: no label
  m.AddString(ID_PANE_MODE, u"Offline   ");
  m.AddString(ID_PANE_PANEL, u"Panel:                              ");
  m.AddString(ID_PANE_CONN, u"Not connected to a service          ");
  m.AddString(ID_TIP_MODE, u"Whether the wall is attached to the service");
  m.AddString(ID_TIP_PANEL, u"The last panel command");
  using I = WexaMenuItem;
  m.AddMenu(ID_MENU_OFFLINE,
            WexaMenu{{I::Popup(u"&File", {I::Command(ID_OPEN, u"&Open...\tCtrl+O"),
                                          I::Command(ID_SAVE, u"&Save\tCtrl+S"), I::Separator(),
                                          I::Command(ID_CONNECT, u"&Connect...")})}});
  m.AddMenu(ID_MENU_ONLINE,
            WexaMenu{{I::Popup(u"&File", {I::Command(ID_CONNECT, u"&Disconnect")}),
                      I::Popup(u"&Panel", {I::Command(ID_POWER_ON, u"Power &on\tF5"),
                                           I::Command(ID_POWER_OFF, u"Power o&ff\tF6"),
                                           I::Command(ID_SOURCE, u"&Source")})}});
  m.AddBitmap(ID_BMP_FILE, [] { return MakeStrip(3); });
  m.AddBitmap(ID_BMP_PANEL, [] { return MakeStrip(3); });
}

BOOL DemoFrame::CreateControlBars(wxWindow*) {
  RegisterDemoResources();
  status = new CWEXAStatusBar(this);
  SetStatusBar(status);

  CWEXADockBar* top = GetDockBar(AFX_IDW_DOCKBAR_TOP);
  fileBar = new CWEXAToolBarIE;
  if (!fileBar->Create(top, ID_BAR_FILE)) return FALSE;
  const wxBitmap blank(16, 16);
  fileBar->AddTool(ID_OPEN, wxString(), blank);
  fileBar->AddTool(ID_SAVE, wxString(), blank);
  fileBar->AddSeparator();
  fileBar->AddTool(ID_CONNECT, wxString(), blank);
  fileBar->Realize();
  fileBar->SetImageList_TrueColor(ID_BMP_FILE, 1, kMask);
  fileBar->LoadButtonText();
  DockControlBar(fileBar, AFX_IDW_DOCKBAR_TOP);

  panelBar = new CWEXAToolBarIE;
  if (!panelBar->Create(top, ID_BAR_PANEL)) return FALSE;
  panelBar->SetLabel("Panel");  // the caption of its floating window
  panelBar->AddTool(ID_POWER_ON, wxString(), blank);
  panelBar->AddTool(ID_POWER_OFF, wxString(), blank);
  panelBar->AddTool(ID_SOURCE, wxString(), blank);
  panelBar->Realize();
  panelBar->SetImageList_TrueColor(ID_BMP_PANEL, 1, kMask);
  panelBar->LoadButtonText();
  const UINT dropDown[] = {ID_POWER_ON};
  panelBar->SetDropDownButtons(dropDown, 1);
  DockControlBarRightOf(panelBar, fileBar);

  treeBar = new CWEXAFlyBar;
  if (!treeBar->Create(GetDockBar(AFX_IDW_DOCKBAR_LEFT), 0, ID_BAR_TREE)) return FALSE;
  treeBar->SetLabel("Walls");
  treeBar->Model().cx = 190;
  auto* tree = new wxTreeCtrl(treeBar, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxBORDER_NONE);
  const wxTreeItemId root = tree->AddRoot("root");
  const wxTreeItemId lobby = tree->AppendItem(root, "Lobby wall 4x4");
  tree->AppendItem(lobby, "COM1: panels 1-8");
  tree->AppendItem(lobby, "COM2: panels 9-16");
  tree->AppendItem(root, "Studio wall 2x3");
  tree->Expand(lobby);
  DockControlBar(treeBar, AFX_IDW_DOCKBAR_LEFT);

  infoBar = new CWEXAFixBar;
  if (!infoBar->Create(GetDockBar(AFX_IDW_DOCKBAR_RIGHT), 0, ID_BAR_INFO)) return FALSE;
  infoBar->SetLabel("Panel");
  infoBar->Model().cx = 170;
  auto* info = new wxListBox(infoBar, wxID_ANY);
  for (const char* line : {"Group 1, index 3", "State: on", "Source: DVI", "Mode: WXGA"}) info->Append(line);
  DockControlBar(infoBar, AFX_IDW_DOCKBAR_RIGHT);

  auto* view = new wxTextCtrl(this, wxID_ANY, "Wall grid", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxBORDER_SUNKEN);
  SetClientWindow(view);

  // Schema 0 (offline): the file bar and the tree; schema 1 (online): the
  // panel bar and the info bar as well.
  schemas.AddToolBar(0, ID_BAR_FILE, 1);
  schemas.AddToolBar(0, ID_BAR_TREE, 1);
  schemas.AddToolBar(0, ID_BAR_PANEL, 0);
  schemas.AddToolBar(0, ID_BAR_INFO, 0);
  schemas.AddToolBar(1, ID_BAR_FILE, 1);
  schemas.AddToolBar(1, ID_BAR_PANEL, 1);
  schemas.AddToolBar(1, ID_BAR_TREE, 1);
  schemas.AddToolBar(1, ID_BAR_INFO, 1);
  schemas.AddIndicator(0, ID_PANE_MODE, ID_TIP_MODE);
  schemas.AddIndicator(1, ID_PANE_MODE, ID_TIP_MODE);
  schemas.AddIndicator(1, ID_PANE_PANEL, ID_TIP_PANEL);
  schemas.AddIndicator(1, ID_PANE_CONN, ID_TIP_CONN);
  schemas.AddMenu(0, ID_MENU_OFFLINE);
  schemas.AddMenu(1, ID_MENU_ONLINE);
  return schemas.Create(this);
}

}  // namespace wexatest
