// The demo frame and its resources.
#include "demo_frame.h"

#include <wx/artprov.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/treectrl.h>

#include "wexa/images.h"
#include "wexa/resources.h"

namespace wexatest {
namespace {

// Builds the demo main window and the resources it shows. RegisterDemoResources puts strings,
// menus and functions that make the picture strips into the application's module;
// CreateControlBars then creates the bars, which refer to those resources by id, docks them and
// describes two schemas to the schema manager. The order matters: resources come first, a toolbar
// gets its tools before their pictures and texts, and the schemas are created last. This mask
// colour has to equal the one MakeStrip passes for its strips, or the toolbars would look for the
// wrong see-through colour.
constexpr COLORREF kMask = RGB(255, 0, 255);

// A strip of 16x16 pictures on the mask colour.  Standard commands take the
// desktop theme's pictures; the others are drawn: a plug in its socket
// (connect), the power sign in green (on) and red (off), and an arrow into a
// screen (input source).
enum class Picture { Open, Save, Connect, PowerOn, PowerOff, Source };

// Draws one picture in the coordinates of a 16x16 cell. Open and Save end in the default case and
// draw nothing, as MakeStrip asks the desktop theme for them first.
void Draw(wxGraphicsContext& gc, Picture p) {
  const wxColour ink(50, 60, 75);
  switch (p) {
    case Picture::Connect: {
      const wxColour green(40, 150, 60);
      gc.SetPen(wxPen(green.ChangeLightness(60), 1));
      gc.SetBrush(wxBrush(green));
      // The two halves span x 1.5 to 6.5 and 9.5 to 14.5, both centred on y 8; the two lines drawn
      // after them bridge the gap of 3 between them.
      gc.DrawRoundedRectangle(1.5, 5, 5, 6, 1);
      gc.DrawRoundedRectangle(9.5, 4, 5, 8, 1);
      gc.SetPen(wxPen(green.ChangeLightness(60), 1.4));
      gc.StrokeLine(6.5, 6.5, 9.5, 6.5);
      gc.StrokeLine(6.5, 9.5, 9.5, 9.5);
      break;
    }
    case Picture::PowerOn:
    case Picture::PowerOff:
      // On and off share one shape and differ in colour alone.
      wexaDrawPowerSign(gc, 8, 9, 5.5, p == Picture::PowerOn ? wxColour(40, 160, 60) : wxColour(200, 55, 45));
      break;
    case Picture::Source: {
      gc.SetPen(wxPen(ink, 1));
      gc.SetBrush(wxBrush(wxColour(235, 240, 250)));
      gc.DrawRectangle(5.5, 2.5, 9, 9);
      // The arrow is drawn after the screen, whose fill would otherwise cover the part right of x
      // 5.5, where the shaft crosses the screen's left edge.
      gc.SetPen(wxPen(wxColour(45, 105, 190), 1.8));
      gc.StrokeLine(1, 7, 8, 7);
      gc.StrokeLine(5.5, 4.5, 8.5, 7);
      gc.StrokeLine(5.5, 9.5, 8.5, 7);
      gc.SetPen(wxPen(ink, 1.5));
      // The stand starts at the screen's lower edge (2.5 + 9 = 11.5) and in the middle of its
      // width (5.5 + 9 / 2 = 10).
      gc.StrokeLine(10, 11.5, 10, 14.5);
      break;
    }
    default: break;
  }
}

// Joins the pictures into one strip, in the order given. That order has to follow the buttons of
// the toolbar that uses the strip; a separator takes no picture, so the file bar's four entries
// need three.
wxBitmap MakeStrip(std::initializer_list<Picture> pictures) {
  std::vector<wxImage> images;
  for (Picture p : pictures) {
    wxImage picture;
    if (p == Picture::Open || p == Picture::Save)
      picture = wxArtProvider::GetBitmap(p == Picture::Open ? wxART_FILE_OPEN : wxART_FILE_SAVE, wxART_TOOLBAR,
                                         wxSize(16, 16))
                    .ConvertToImage();
    // The drawn kinds come here with an image that was never filled; a theme picture that could
    // not be had takes the same path.
    if (!picture.IsOk()) picture = wexaDrawnPicture(16, [p](wxGraphicsContext& gc) { Draw(gc, p); });
    images.push_back(picture);
  }
  return wexaPictureStrip(images, 16, wxColour(255, 0, 255));
}

}  // namespace

void RegisterDemoResources() {
  static bool done = false;
  // A second frame in the same process finds the resources already registered and adds nothing
  // twice.
  if (done) return;
  done = true;
  CWEXAResourceModule& m = CWEXAResourceModule::App();
  // The part before the line break is the long description, the part after it the short tip, which
  // also gives the button its label.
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
  // Connect and Disconnect share ID_CONNECT: the command stays the same and the menu of the schema
  // decides how it reads.
  m.AddMenu(ID_MENU_ONLINE,
            WexaMenu{{I::Popup(u"&File", {I::Command(ID_CONNECT, u"&Disconnect")}),
                      I::Popup(u"&Panel", {I::Command(ID_POWER_ON, u"Power &on\tF5"),
                                           I::Command(ID_POWER_OFF, u"Power o&ff\tF6"),
                                           I::Command(ID_SOURCE, u"&Source")})}});
  m.AddBitmap(ID_BMP_FILE, [] { return MakeStrip({Picture::Open, Picture::Save, Picture::Connect}); });
  m.AddBitmap(ID_BMP_PANEL, [] { return MakeStrip({Picture::PowerOn, Picture::PowerOff, Picture::Source}); });
}

// Stops with FALSE at the first bar that cannot be created; otherwise the answer is that of the
// schema manager. The parent argument is not used, as the bars take their parent from the frame's
// own dock bars.
BOOL DemoFrame::CreateControlBars(wxWindow*) {
  RegisterDemoResources();
  status = new CWEXAStatusBar(this);
  SetStatusBar(status);

  CWEXADockBar* top = GetDockBar(AFX_IDW_DOCKBAR_TOP);
  fileBar = new CWEXAToolBarIE;
  if (!fileBar->Create(top, ID_BAR_FILE)) return FALSE;
  // AddTool wants a bitmap, so the tools start with an empty one and an empty label;
  // SetImageList_TrueColor and LoadButtonText supply the real ones afterwards.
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
  // The 1 passed below is the length of this array and has to grow with it.
  const UINT dropDown[] = {ID_POWER_ON};
  panelBar->SetDropDownButtons(dropDown, 1);
  // Placed relative to the file bar, which therefore has to be docked already.
  DockControlBarRightOf(panelBar, fileBar);

  treeBar = new CWEXAFlyBar;
  if (!treeBar->Create(GetDockBar(AFX_IDW_DOCKBAR_LEFT), 0, ID_BAR_TREE)) return FALSE;
  treeBar->SetLabel("Walls");
  treeBar->Model().cx = 190;
  auto* tree = new wxTreeCtrl(treeBar, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxBORDER_NONE);
  // wxTR_HIDE_ROOT keeps this item out of sight, so the two walls appear as the top level.
  const wxTreeItemId root = tree->AddRoot("root");
  const wxTreeItemId lobby = tree->AppendItem(root, "Lobby wall 4x4");
  tree->AppendItem(lobby, "COM1: panels 1-8");
  tree->AppendItem(lobby, "COM2: panels 9-16");
  tree->AppendItem(root, "Studio wall 2x3");
  // Comes after the children are added, as an item without children has nothing to expand.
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
  // Last, when the bars exist and both schemas have their bars, panes and menus.
  return schemas.Create(this);
}

}  // namespace wexatest
