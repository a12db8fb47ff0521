// The program's resources: string table, menus with their accelerators as
// the items show them, toolbar image strips, the power buttons' and the wait
// and sync windows' pictures, the connection pane's icons and the program's
// icon, all drawn here.
#include <cmath>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "console_ids.h"
#include "wallconsole/app/app_strings.h"
#include "wallconsole/client_doc.h"
#include "wallconsole/doc_commands.h"
#include "wexa/resources.h"

namespace {

using I = WexaMenuItem;

I FileMenu() {
  return I::Popup(u"&File", {I::Command(ID_FILE_NEW, u"&New\tCtrl+N"), I::Command(ID_FILE_OPEN, u"&Open...\tCtrl+O"),
                             I::Command(ID_FILE_ERASE, u"&Erase"), I::Command(ID_FILE_SAVE, u"&Save\tCtrl+S"),
                             I::Command(ID_FILE_SAVE_AS, u"Save &As..."), I::Separator(),
                             I::Command(ID_CONNECT, u"&Connect..."), I::Command(ID_DISCONNECT, u"&Disconnect"),
                             I::Separator(), I::Command(ID_CONFIG_LIST, u"Config &List..."), I::Separator(),
                             I::Command(ID_CONFIG_PROPERTIES, u"&Properties..."), I::Separator(),
                             I::Command(ID_FILE_MRU_FIRST, u"Recent File"), I::Separator(),
                             I::Command(ID_APP_EXIT, u"E&xit\tAlt+X")});
}

I EditMenu(bool full) {
  std::vector<I> items;
  if (full) {
    items = {I::Command(ID_EDIT_UNDO, u"&Undo\tCtrl+Z"), I::Command(ID_EDIT_REDO, u"&Redo\tCtrl+Y"), I::Separator()};
  }
  for (I i : {I::Command(ID_EDIT_CUT, u"Cu&t\tCtrl+X"), I::Command(ID_EDIT_COPY, u"&Copy\tCtrl+C"),
              I::Command(ID_EDIT_PASTE, u"&Paste\tCtrl+V"), I::Separator(),
              I::Command(ID_SELECT_ALL, u"Select &All\tCtrl+A")})
    items.push_back(i);
  return I::Popup(u"&Edit", items);
}

I ViewMenu(bool full) {
  std::vector<I> items = {I::Command(ID_BAR_STANDARD, u"Standard &Toolbar"),
                          I::Command(ID_BAR_SETTINGS, u"S&ettings Toolbar"),
                          I::Command(ID_BAR_QUICK, u"&Modes Toolbar"), I::Separator(),
                          I::Command(ID_BAR_STATUS, u"&Status Bar")};
  if (full) {
    items.push_back(I::Separator());
    items.push_back(I::Command(ID_VIDEOWALL_SIZE, u"&Videowall size..."));
  }
  return I::Popup(u"&View", items);
}

I RowMenu() {
  return I::Popup(u"&Row Management", {I::Command(ID_ROW_ADD, u"&Add"), I::Command(ID_ROW_INSERT, u"&Insert"),
                                        I::Command(ID_ROW_DELETE, u"&Delete")});
}
I ColMenu() {
  return I::Popup(u"&Col Management", {I::Command(ID_COL_ADD, u"&Add"), I::Command(ID_COL_INSERT, u"&Insert"),
                                        I::Command(ID_COL_DELETE, u"&Delete")});
}
I AutofillMenu() {
  return I::Popup(u"Autofill &ID", {I::Command(ID_AUTOFILL_HORIZONTAL, u"&Horizontal"),
                                     I::Command(ID_AUTOFILL_VERTICAL, u"&Vertical"),
                                     I::Command(ID_AUTOFILL_BY_PORT, u"By COM &port")});
}

I PanelsMenu(bool full, bool extra) {
  std::vector<I> items;
  if (full) items = {RowMenu(), ColMenu(), I::Separator(), I::Command(ID_ENABLE, u"&Enable")};
  items.push_back(I::Command(ID_POWER, u"Po&wer"));
  items.push_back(I::Command(ID_AUTO_POWER, u"Au&to Power"));
  if (extra) {
    items.push_back(I::Command(ID_TX_ENABLE, u"TxEnable"));
    items.push_back(I::Command(ID_APL, u"Apl"));
    items.push_back(I::Command(ID_STUDIO_MODE, u"Studio Mode"));
    items.push_back(I::Command(ID_OSD_INFO, u"OsdIn&fo"));
  }
  items.push_back(I::Separator());
  items.push_back(I::Popup(u"&Source", {I::Command(ID_SOURCE_DVI, u"DV&I"), I::Command(ID_SOURCE_DVD, u"DV&D"),
                                        I::Command(ID_SOURCE_PC, u"&PC"), I::Command(ID_SOURCE_SVIDEO, u"&S-VIDEO"),
                                        I::Command(ID_SOURCE_DTV, u"D&TV-YUV"),
                                        I::Command(ID_SOURCE_VIDEO, u"&VIDEO")}));
  items.push_back(I::Popup(u"&Mode", {I::Command(ID_MODE_VGA, u"&VGA"), I::Command(ID_MODE_WVGA, u"&WVGA"),
                                      I::Command(ID_MODE_XGA, u"&XGA"), I::Command(ID_MODE_WXGA, u"WX&GA")}));
  items.push_back(I::Separator());
  items.push_back(I::Command(ID_MULTISCALE, u"M&ultiscale..."));
  if (full) items.push_back(AutofillMenu());
  items.push_back(I::Separator());
  items.push_back(I::Command(ID_WHITE_BALANCE_WIZARD, u"W&hite Balanse Wizard..."));
  items.push_back(I::Command(ID_ANTIBURN_WIZARD, u"Anti&Burn Wizard..."));
  items.push_back(I::Separator());
  items.push_back(I::Command(ID_PANEL_PROPERTIES, u"&Properties...\tAlt+F7"));
  return I::Popup(u"&Panels", items);
}

I OptionsMenu() {
  return I::Popup(u"&Options", {I::Command(ID_SERVICE_SETTINGS, u"&Service Settings..."),
                                I::Command(ID_CLIENT_SETTINGS, u"&Client Settings...")});
}

I HelpMenu() {
  return I::Popup(u"&Help", {I::Command(ID_HELP_FINDER, u"&Contents\tF1"),
                             I::Command(ID_TIP_OF_THE_DAY, u"Ti&p of the Day..."), I::Separator(),
                             I::Popup(u"Wall Console on the &Web",
                                      {I::Command(ID_HOME_PAGE, u"Wall Console &Home Page..."),
                                       I::Command(ID_SEND_FEEDBACK, u"Send &Feedback...")}),
                             I::Separator(), I::Command(ID_APP_ABOUT, u"&About Wall Console...")});
}

WexaMenu MainMenu(bool full, bool extra) {
  return WexaMenu{{FileMenu(), EditMenu(full), ViewMenu(full), PanelsMenu(full, extra), OptionsMenu(), HelpMenu()}};
}

WexaMenu ContextMenu() {
  return WexaMenu{{I::Popup(
      u"Grid", {I::Command(ID_EDIT_UNDO, u"&Undo\tCtrl+Z"), I::Command(ID_EDIT_REDO, u"&Redo\tCtrl+Y"),
                I::Separator(), I::Command(ID_EDIT_CUT, u"Cu&t\tCtrl+X"), I::Command(ID_EDIT_COPY, u"&Copy\tCtrl+C"),
                I::Command(ID_EDIT_PASTE, u"&Paste\tCtrl+V"), I::Separator(),
                I::Command(ID_SELECT_ALL, u"Select &All\tCtrl+A"), I::Separator(), RowMenu(), ColMenu(),
                I::Separator(), I::Command(ID_MULTISCALE, u"M&ultiscale..."), AutofillMenu(), I::Separator(),
                I::Command(ID_PANEL_PROPERTIES, u"&Properties...\tAlt+F7")})}};
}

constexpr int kImage = 16;
const wxColour kMask(255, 0, 255);

// One 16 x 16 image per button on the mask colour: a rounded square in the
// button's colour with one or two letters; `tone` 0 normal, 1 hot, 2 grey.
wxBitmap ButtonStrip(const std::vector<UINT>& buttons, int tone) {
  struct Look {
    UINT id;
    const char* letters;
    wxColour colour;
  };
  static const Look looks[] = {
      {ID_FILE_NEW, "N", {40, 110, 200}},        {ID_FILE_OPEN, "O", {200, 150, 30}},
      {ID_FILE_SAVE, "S", {40, 110, 200}},       {ID_EDIT_CUT, "X", {190, 60, 50}},
      {ID_EDIT_COPY, "C", {60, 140, 70}},        {ID_EDIT_PASTE, "V", {120, 80, 170}},
      {ID_CONNECT, "+", {30, 150, 110}},         {ID_CONNECT_LAST, ">", {30, 150, 110}},
      {ID_DISCONNECT, "-", {190, 60, 50}},       {ID_CONFIG_LIST, "L", {90, 90, 160}},
      {ID_POWER, "P", {210, 120, 20}},           {ID_ENABLE, "E", {60, 140, 70}},
      {ID_SELECT_ALL, "A", {90, 90, 160}},       {ID_PANEL_PROPERTIES, "i", {40, 110, 200}},
      {ID_SERVICE_SETTINGS, "S", {120, 80, 170}}, {ID_APP_ABOUT, "?", {90, 90, 90}},
  };
  std::vector<UINT> ids;
  for (UINT id : buttons)
    if (id) ids.push_back(id);
  wxBitmap strip(kImage * int(ids.size()), kImage, 24);
  wxMemoryDC dc(strip);
  dc.SetBackground(wxBrush(kMask));
  dc.Clear();
  wxFont font(wxFontInfo(9).Bold().Family(wxFONTFAMILY_SWISS));
  dc.SetFont(font);
  for (size_t i = 0; i < ids.size(); ++i) {
    wxColour c(128, 128, 128);
    const char* letters = "?";
    for (const Look& l : looks)
      if (l.id == ids[i]) {
        c = l.colour;
        letters = l.letters;
      }
    if (tone == 1) c = c.ChangeLightness(125);
    if (tone == 2) c = wxColour(160, 160, 160);
    const int x = int(i) * kImage;
    dc.SetPen(wxPen(c.ChangeLightness(70)));
    dc.SetBrush(wxBrush(c));
    dc.DrawRoundedRectangle(x + 1, 1, kImage - 2, kImage - 2, 3);
    dc.SetTextForeground(*wxWHITE);
    const wxSize t = dc.GetTextExtent(letters);
    dc.DrawText(letters, x + (kImage - t.x) / 2, (kImage - t.y) / 2);
  }
  dc.SelectObject(wxNullBitmap);
  return strip;
}

// A power button picture: a lamp that is lit (on) or dark (off), pressed,
// framed for the focus, or grey.
wxBitmap PowerPicture(bool on, int role) {
  wxBitmap bmp(40, 24, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(wxBrush(wxColour(236, 236, 236)));
  dc.Clear();
  wxColour lamp = on ? wxColour(60, 190, 70) : wxColour(200, 60, 50);
  if (role == 3) lamp = wxColour(175, 175, 175);
  if (role == 1) lamp = lamp.ChangeLightness(80);
  dc.SetPen(wxPen(lamp.ChangeLightness(60), 1));
  dc.SetBrush(wxBrush(lamp));
  dc.DrawCircle(12, 12, 7);
  dc.SetTextForeground(role == 3 ? wxColour(150, 150, 150) : wxColour(30, 30, 30));
  dc.SetFont(wxFont(wxFontInfo(8).Bold().Family(wxFONTFAMILY_SWISS)));
  dc.DrawText(on ? "On" : "Off", 22, 5);
  if (role == 2) {
    dc.SetPen(wxPen(wxColour(30, 30, 30), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, 38, 22);
  }
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// Frames of the wait animation: a ring of dots with one lit.
wxBitmap WaitFrame(int lit) {
  wxBitmap bmp(48, 48, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(wxBrush(kMask));
  dc.Clear();
  for (int k = 0; k < 8; ++k) {
    const double a = k * 3.14159265 / 4;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(k == lit ? wxColour(40, 110, 200) : wxColour(190, 200, 215)));
    dc.DrawCircle(24 + int(16 * std::cos(a)), 24 + int(16 * std::sin(a)), 4);
  }
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// The connection pane's icon: two plug halves joined (attached) or apart
// with a red gap (offline), on the mask colour.
wxBitmap ConnectionIcon(bool attached) {
  wxBitmap bmp(16, 16, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(wxBrush(kMask));
  dc.Clear();
  const wxColour body = attached ? wxColour(40, 150, 60) : wxColour(120, 120, 120);
  dc.SetPen(wxPen(body.ChangeLightness(70)));
  dc.SetBrush(wxBrush(body));
  const int gap = attached ? 0 : 4;
  dc.DrawRectangle(1, 5, 6 - gap / 2, 6);                // left half
  dc.DrawRectangle(9 + gap / 2, 5, 6 - gap / 2, 6);      // right half
  dc.DrawLine(0, 8, 1, 8);
  dc.DrawLine(15, 8, 16, 8);
  if (attached) {
    dc.DrawRectangle(7, 6, 2, 4);  // the pins inside
  } else {
    dc.SetPen(wxPen(wxColour(200, 40, 40), 2));
    dc.DrawLine(6, 3, 10, 13);
  }
  dc.SelectObject(wxNullBitmap);
  bmp.SetMask(new wxMask(bmp, kMask));
  return bmp;
}

}  // namespace

const std::vector<UINT>& StandardBarButtons() {
  static const std::vector<UINT> ids = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY,
                                        ID_EDIT_PASTE, 0, ID_CONNECT, ID_CONNECT_LAST, 0, ID_POWER, 0, ID_APP_ABOUT};
  return ids;
}

const std::vector<UINT>& SecondBarButtons() {
  static const std::vector<UINT> ids = {ID_DISCONNECT, ID_CONFIG_LIST, 0, ID_EDIT_COPY, ID_SELECT_ALL, 0,
                                        ID_POWER, ID_PANEL_PROPERTIES, ID_SERVICE_SETTINGS, 0, ID_APP_ABOUT};
  return ids;
}

void RegisterConsoleResources() {
  static bool done = false;
  if (done) return;
  done = true;
  CWEXAResourceModule& m = CWEXAResourceModule::App();
  for (const auto& [id, text] : AppStringTable()) m.AddString(id, std::u16string(text.GetString(), size_t(text.GetLength())));
  m.AddMenu(IDR_MENU_FULL, MainMenu(true, false));
  m.AddMenu(IDR_MENU_FULL_EXTRA, MainMenu(true, true));
  m.AddMenu(IDR_MENU_REDUCED, MainMenu(false, false));
  m.AddMenu(IDR_MENU_REDUCED_EXTRA, MainMenu(false, true));
  m.AddMenu(IDR_MENU_CONTEXT, ContextMenu());
  m.AddBitmap(IDB_TOOLBAR1, [] { return ButtonStrip(StandardBarButtons(), 0); });
  m.AddBitmap(IDB_TOOLBAR1_HOT, [] { return ButtonStrip(StandardBarButtons(), 1); });
  m.AddBitmap(IDB_TOOLBAR1_DISABLED, [] { return ButtonStrip(StandardBarButtons(), 2); });
  m.AddBitmap(IDB_TOOLBAR2, [] { return ButtonStrip(SecondBarButtons(), 0); });
  m.AddBitmap(IDB_TOOLBAR2_HOT, [] { return ButtonStrip(SecondBarButtons(), 1); });
  m.AddBitmap(IDB_TOOLBAR2_DISABLED, [] { return ButtonStrip(SecondBarButtons(), 2); });
  for (int role = 0; role < 4; ++role) {
    m.AddBitmap(IDB_POWER_ON_UP + UINT(role), [role] { return PowerPicture(true, role); });
    m.AddBitmap(IDB_POWER_OFF_UP + UINT(role), [role] { return PowerPicture(false, role); });
  }
  m.AddBitmap(IDB_WAIT_BACKGROUND, [] {
    wxBitmap bmp(48, 48, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(245, 245, 245)));
    dc.Clear();
    dc.SelectObject(wxNullBitmap);
    return bmp;
  });
  // Frames 133..140, 150, 151 of the animation.
  const UINT frames[] = {133, 134, 135, 136, 137, 138, 139, 140, 150, 151};
  for (int k = 0; k < 10; ++k) m.AddBitmap(frames[k], [k] { return WaitFrame(k % 8); });
  m.AddBitmap(kIconConnected, [] { return ConnectionIcon(true); });
  m.AddBitmap(kIconOffline, [] { return ConnectionIcon(false); });
  m.AddBitmap(IDI_MAINFRAME, [] {
    wxBitmap bmp(32, 32, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(40, 60, 90)));
    dc.Clear();
    const wxColour cells[] = {{255, 255, 192}, {192, 255, 192}, {240, 200, 250}, {200, 200, 255}};
    for (int k = 0; k < 4; ++k) {
      dc.SetBrush(wxBrush(cells[k]));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(3 + (k % 2) * 14, 3 + (k / 2) * 14, 12, 12);
    }
    dc.SelectObject(wxNullBitmap);
    return bmp;
  });
}
