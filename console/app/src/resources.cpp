// The program's resources: string table, menus with their accelerators as
// the items show them, toolbar image strips, the power buttons' and the wait
// and sync windows' pictures, the connection pane's icons and the program's
// icon, all drawn here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <wx/artprov.h>
#include <wx/graphics.h>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "console_ids.h"
#include "wallconsole/app/app_strings.h"
#include "wallconsole/client_doc.h"
#include "wallconsole/doc_commands.h"
#include "wexa/images.h"
#include "wexa/resources.h"

namespace {

using I = WexaMenuItem;

// Each builder returns one popup that MainMenu or ContextMenu then places. In a label, "&" marks
// the mnemonic letter and the text after "\t" is the shortcut shown beside it, so "E&xit\tAlt+X"
// reads Exit with Alt+X on the right.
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

// Undo and Redo, with the separator after them, exist only in the full form; the reduced menu
// starts straight at Cut, so no separator is left at its top.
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
  // The separator is added together with the size command, so the reduced menu does not end in a
  // bare line.
  if (full) {
    items.push_back(I::Separator());
    items.push_back(I::Command(ID_VIDEOWALL_SIZE, u"&Videowall size..."));
  }
  return I::Popup(u"&View", items);
}

// Built by a function because both PanelsMenu and ContextMenu take this popup; a change here
// reaches both. The same holds for ColMenu and AutofillMenu.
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

// The two flags are independent. With neither set the popup has 12 entries, separators included;
// `full` adds five (rows, columns, a separator, Enable and Autofill) and `extra` adds four, so
// both together give 21.
I PanelsMenu(bool full, bool extra) {
  std::vector<I> items;
  // This assigns the whole list, so it has to come before the first push_back; later it would
  // throw away what was already added.
  if (full) items = {RowMenu(), ColMenu(), I::Separator(), I::Check(ID_ENABLE, u"&Enable")};
  items.push_back(I::Check(ID_POWER, u"Po&wer"));
  items.push_back(I::Check(ID_AUTO_POWER, u"Au&to Power"));
  if (extra) {
    items.push_back(I::Check(ID_TX_ENABLE, u"TxEnable"));
    items.push_back(I::Check(ID_APL, u"Apl"));
    items.push_back(I::Check(ID_STUDIO_MODE, u"Studio Mode"));
    items.push_back(I::Command(ID_OSD_INFO, u"OsdIn&fo"));
  }
  // The separators from here on are unconditional, and something unconditional stands between any
  // two of them. Multiscale, for instance, keeps its group from being empty when Autofill is left
  // out.
  items.push_back(I::Separator());
  items.push_back(I::Popup(u"&Source", {I::Check(ID_SOURCE_DVI, u"DV&I"), I::Check(ID_SOURCE_DVD, u"DV&D"),
                                        I::Check(ID_SOURCE_PC, u"&PC"), I::Check(ID_SOURCE_SVIDEO, u"&S-VIDEO"),
                                        I::Check(ID_SOURCE_DTV, u"D&TV-YUV"),
                                        I::Check(ID_SOURCE_VIDEO, u"&VIDEO")}));
  items.push_back(I::Popup(u"&Mode", {I::Check(ID_MODE_VGA, u"&VGA"), I::Check(ID_MODE_WVGA, u"&WVGA"),
                                      I::Check(ID_MODE_XGA, u"&XGA"), I::Check(ID_MODE_WXGA, u"WX&GA")}));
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

// The order of this list is the order of the popups in the bar. OptionsMenu and HelpMenu are the
// same in every variant; only Edit, View and Panels depend on the flags.
WexaMenu MainMenu(bool full, bool extra) {
  return WexaMenu{{FileMenu(), EditMenu(full), ViewMenu(full), PanelsMenu(full, extra), OptionsMenu(), HelpMenu()}};
}

// One popup holds the whole context menu, and it has no reduced form: Undo, Redo and the row and
// column commands are there whichever main menu is in use. Its ids are those of the full main
// menu, so a command means the same in both places. The Edit labels and shortcuts are written out
// again here, so a changed one must be changed in EditMenu as well.
WexaMenu ContextMenu() {
  return WexaMenu{{I::Popup(
      u"Grid", {I::Command(ID_EDIT_UNDO, u"&Undo\tCtrl+Z"), I::Command(ID_EDIT_REDO, u"&Redo\tCtrl+Y"),
                I::Separator(), I::Command(ID_EDIT_CUT, u"Cu&t\tCtrl+X"), I::Command(ID_EDIT_COPY, u"&Copy\tCtrl+C"),
                I::Command(ID_EDIT_PASTE, u"&Paste\tCtrl+V"), I::Separator(),
                I::Command(ID_SELECT_ALL, u"Select &All\tCtrl+A"), I::Separator(), RowMenu(), ColMenu(),
                I::Separator(), I::Command(ID_MULTISCALE, u"M&ultiscale..."), AutofillMenu(), I::Separator(),
                I::Command(ID_PANEL_PROPERTIES, u"&Properties...\tAlt+F7")})}};
}

// Background that stands for "transparent" where a picture has no alpha of its own. Do not draw
// with this exact colour, or those pixels vanish with the background.
const wxColour kMask(255, 0, 255);

// The side of a toolbar picture: the desktop theme's toolbar size, kept
// between 16 and 32 pixels.
int ToolSide() {
  const wxSize hint = wxArtProvider::GetSizeHint(wxART_TOOLBAR);
  // A theme that gives no size reports a height that is not positive, which counts as 16. So -1
  // gives 16, 24 stays 24 and 48 becomes 32.
  return std::clamp(hint.y > 0 ? hint.y : 16, 16, 32);
}

// Standard commands take the desktop theme's own pictures.
wxArtID StandardArt(UINT id) {
  switch (id) {
    case ID_FILE_NEW: return wxART_NEW;
    case ID_FILE_OPEN: return wxART_FILE_OPEN;
    case ID_FILE_SAVE: return wxART_FILE_SAVE;
    case ID_EDIT_CUT: return wxART_CUT;
    case ID_EDIT_COPY: return wxART_COPY;
    case ID_EDIT_PASTE: return wxART_PASTE;
    case ID_EDIT_UNDO: return wxART_UNDO;
    case ID_EDIT_REDO: return wxART_REDO;
    case ID_APP_ABOUT: return wxART_HELP;
    // An empty id tells ButtonStrip that the theme is not to be asked and that DrawCommand makes
    // the picture.
    default: return wxArtID();
  }
}

// A plug (left) and its socket (right), joined or apart, on a 16-unit grid.
void DrawPlug(wxGraphicsContext& gc, bool joined, const wxColour& body) {
  // Half the units are offset by .5 so the joined pair is symmetric about x = 8: the plug covers
  // 1.5 to 6.5, the socket 9.5 to 14.5, and the pins bridge the 3 units between.
  const double gap = joined ? 0 : 2.5;
  // The outline is derived from the body colour (below 100 means darker), so a caller chooses just
  // one colour.
  gc.SetPen(wxPen(body.ChangeLightness(60), 1));
  gc.SetBrush(wxBrush(body));
  gc.DrawRoundedRectangle(1.5 - gap, 5, 5, 6, 1);     // the plug's body
  gc.DrawRoundedRectangle(9.5 + gap, 4, 5, 8, 1);     // the socket
  gc.SetPen(wxPen(body.ChangeLightness(60), 1.4));
  gc.StrokeLine(6.5 - gap, 6.5, 9.5 + gap, 6.5);     // the pins
  gc.StrokeLine(6.5 - gap, 9.5, 9.5 + gap, 9.5);
  gc.StrokeLine(0, 8, 1.5 - gap, 8);                 // the cables
  gc.StrokeLine(14.5 + gap, 8, 16, 8);
}

// A command's own picture, drawn on a 16-unit grid scaled to the toolbar.
void DrawCommand(wxGraphicsContext& gc, UINT id) {
  const wxColour ink(50, 60, 75), green(40, 150, 60), red(200, 50, 40), blue(45, 105, 190);
  switch (id) {
    case ID_CONNECT:  // plug into socket
      DrawPlug(gc, true, green);
      break;
    case ID_CONNECT_LAST: {  // plug into socket, with the "again" arrow over it
      // The shift applies to the plug alone: moved down 3 units, the socket's 4 to 12 becomes 7 to
      // 15 and leaves room above for the arrow. Without the matching PopState the arc and its head
      // would move down too.
      gc.PushState();
      gc.Translate(0, 3);
      DrawPlug(gc, true, green);
      gc.PopState();
      gc.SetPen(wxPen(blue, 1.5));
      gc.SetBrush(*wxTRANSPARENT_BRUSH);
      wxGraphicsPath arc = gc.CreatePath();
      // With y growing downwards, clockwise from 1.05 pi to 1.95 pi passes over the top of the
      // circle, through (8, 1.5), and ends near (11.95, 4.9), where the arrow head is laid over
      // it.
      arc.AddArc(8, 5.5, 4, M_PI * 1.05, M_PI * 1.95, true);
      gc.StrokePath(arc);
      gc.SetBrush(wxBrush(blue));
      gc.SetPen(*wxTRANSPARENT_PEN);
      wxGraphicsPath head = gc.CreatePath();
      head.MoveToPoint(13.5, 2.5);
      head.AddLineToPoint(13.5, 7.5);
      head.AddLineToPoint(9.5, 5.5);
      head.CloseSubpath();
      gc.FillPath(head);
      break;
    }
    case ID_DISCONNECT:  // plug pulled out, a red stroke between
      DrawPlug(gc, false, wxColour(120, 125, 135));
      gc.SetPen(wxPen(red, 2));
      gc.StrokeLine(6.5, 2.5, 9.5, 13.5);
      break;
    case ID_CONFIG_LIST:  // a list of configurations
      for (int row = 0; row < 3; ++row) {
        // The rows start at 3, 7.5 and 12; the last box ends at 15, inside the grid, and each line
        // runs through the middle of its box, 1.5 below the row's start.
        const double y = 3 + row * 4.5;
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(blue));
        gc.DrawRectangle(1.5, y, 3, 3);
        gc.SetPen(wxPen(ink, 1.5));
        gc.StrokeLine(6.5, y + 1.5, 14.5, y + 1.5);
      }
      break;
    case ID_POWER:  // the power sign
      wexaDrawPowerSign(gc, 8, 9, 5.5, wxColour(210, 110, 20));
      break;
    case ID_SELECT_ALL:  // every cell of the wall, framed by a dashed line
      gc.SetPen(*wxTRANSPARENT_PEN);
      gc.SetBrush(wxBrush(blue.ChangeLightness(150)));
      // k % 2 is the column and k / 2 the row. A step of 4.75 for cells of 4 leaves a gap of 0.75;
      // the last cell, k = 3, covers 8.25 to 12.25 both ways, inside the frame.
      for (int k = 0; k < 4; ++k) gc.DrawRectangle(3.5 + (k % 2) * 4.75, 3.5 + (k / 2) * 4.75, 4, 4);
      gc.SetPen(wxPen(ink, 1, wxPENSTYLE_SHORT_DASH));
      // DrawRectangle fills as well as outlines, so the brush must be transparent here or the
      // frame would paint over the cells.
      gc.SetBrush(*wxTRANSPARENT_BRUSH);
      gc.DrawRectangle(1.5, 1.5, 13, 13);
      break;
    case ID_PANEL_PROPERTIES:  // a panel on its foot, with lines of values
      gc.SetPen(wxPen(ink, 1));
      gc.SetBrush(wxBrush(wxColour(235, 240, 250)));
      gc.DrawRectangle(1.5, 2.5, 13, 9);
      gc.SetPen(wxPen(blue, 1.2));
      gc.StrokeLine(3.5, 5, 12.5, 5);
      gc.StrokeLine(3.5, 7.5, 10, 7.5);
      gc.SetPen(wxPen(ink, 1.5));
      gc.StrokeLine(8, 11.5, 8, 14);
      gc.StrokeLine(5, 14.5, 11, 14.5);
      break;
    case ID_SERVICE_SETTINGS: {  // a gear
      gc.SetPen(*wxTRANSPARENT_PEN);
      gc.SetBrush(wxBrush(wxColour(95, 105, 120)));
      wxGraphicsPath gear = gc.CreatePath();
      // Sixteen points, 22.5 degrees apart, alternate between the outer and the inner radius,
      // which gives eight pointed teeth. The first, k = 0, is at (15.2, 8).
      for (int k = 0; k < 16; ++k) {
        const double a = k * M_PI / 8;
        const double r = (k % 2 == 0) ? 7.2 : 5.2;
        const double x = 8 + r * std::cos(a), y = 8 + r * std::sin(a);
        if (k == 0) gear.MoveToPoint(x, y);
        else gear.AddLineToPoint(x, y);
      }
      gear.CloseSubpath();
      gear.AddCircle(8, 8, 2.3);
      // The odd-even rule makes the hub a hole: a point in the small circle lies inside both the
      // outline and the circle, an even count, and is left unfilled.
      gc.FillPath(gear, wxODDEVEN_RULE);
      break;
    }
    default: {  // any other command: a plain button face
      gc.SetPen(wxPen(ink, 1));
      gc.SetBrush(wxBrush(wxColour(220, 225, 235)));
      gc.DrawRoundedRectangle(2.5, 2.5, 11, 11, 2);
      break;
    }
  }
}

// One picture per button, side by side: `tone` 0 normal, 1 hot (lighter),
// 2 disabled (grey and faded).  Transparent around the pictures.
wxBitmap ButtonStrip(const std::vector<UINT>& buttons, int tone) {
  const int side = ToolSide();
  std::vector<wxImage> pictures;
  for (UINT id : buttons) {
    // A 0 is a gap between buttons and gets no picture, so a button's place in the strip is the
    // number of non-zero ids before it. In the standard bar ID_EDIT_CUT is entry 4 of the list but
    // picture 3 of the strip.
    if (!id) continue;
    wxImage picture;
    const wxArtID art = StandardArt(id);
    if (!art.empty()) picture = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(side, side)).ConvertToImage();
    // Reached both by commands without theme art and by those whose art did not give a usable
    // image. The latter may have no case in DrawCommand, as with ID_FILE_NEW, and then show the
    // plain button face.
    if (!picture.IsOk()) picture = wexaDrawnPicture(side, [id](wxGraphicsContext& gc) { DrawCommand(gc, id); });
    // InitAlpha may only be called on an image that has no alpha yet, hence the test.
    if (!picture.HasAlpha()) picture.InitAlpha();
    if (tone == 1) picture = picture.ChangeLightness(118);
    if (tone == 2) picture = picture.ConvertToGreyscale().ConvertToDisabled();
    pictures.push_back(picture);
  }
  return wexaPictureStrip(pictures, side, kMask);
}

// A power button picture (on: 124..127, off: 128..131): the power sign,
// green for on and red for off, and the word beside it; pressed is darker
// and shifted, focused carries a dotted frame, disabled is grey.
wxBitmap PowerPicture(bool on, int role) {
  wxImage image(44, 24);
  image.InitAlpha();
  // InitAlpha leaves the image opaque; zeroing its one byte per pixel, 44 * 24 = 1056 in all,
  // makes the ground transparent so that only what is drawn shows.
  std::memset(image.GetAlpha(), 0, size_t(44 * 24));
  {
    // The context draws into the image but may hand the pixels back only when it is destroyed. The
    // inner block ends its life before the image is turned into a bitmap below.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    // Has to come before any drawing, since it moves only what is drawn after it.
    if (role == 1) gc->Translate(1, 1);
    wxColour sign = on ? wxColour(40, 160, 60) : wxColour(200, 55, 45);
    if (role == 1) sign = sign.ChangeLightness(75);
    // Overrides the on and off colours alike, so on a disabled button only the word tells the two
    // states apart.
    if (role == 3) sign = wxColour(170, 170, 170);
    wexaDrawPowerSign(*gc, 11, 13, 6.5, sign);
    gc->SetFont(wxFont(wxFontInfo(8).Bold().Family(wxFONTFAMILY_SWISS)),
                role == 3 ? wxColour(150, 150, 150) : wxColour(30, 30, 30));
    double tw = 0, th = 0;
    // Measured after SetFont because the extent depends on the font. The height centres the word:
    // a text 12 high starts at y = 6.
    gc->GetTextExtent(on ? "On" : "Off", &tw, &th);
    gc->DrawText(on ? "On" : "Off", 21, (24 - th) / 2);
    if (role == 2) {
      // Drawn last, over the sign and word. The half-unit offsets put the one-unit pen on pixel
      // centres.
      gc->SetPen(wxPen(wxColour(30, 30, 30), 1, wxPENSTYLE_DOT));
      gc->DrawRectangle(0.5, 0.5, 42, 22);
    }
  }
  return wxBitmap(image, 32);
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
    // The cast cuts towards zero on both sides, so the ring stays symmetric: 16 * cos(45 degrees)
    // = 11.3 gives 11 and its opposite -11. Dot 0 is at the right, (40, 24), and since y grows
    // downwards dot 2 is at the bottom, so rising numbers turn clockwise. The dots reach 24 + 16 +
    // 4 = 44, within the 48 pixels.
    dc.DrawCircle(24 + int(16 * std::cos(a)), 24 + int(16 * std::sin(a)), 4);
  }
  // A bitmap has to be released from its memory DC before it is used elsewhere; the other pictures
  // made with a DC do the same.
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
  // Each half gives up half the gap on its inner side, so the outer edges stay put. Attached, the
  // halves cover columns 1 to 6 and 9 to 14 and the pins fill 7 and 8; offline they shrink to 1 to
  // 4 and 11 to 14.
  dc.DrawRectangle(1, 5, 6 - gap / 2, 6);                // left half
  dc.DrawRectangle(9 + gap / 2, 5, 6 - gap / 2, 6);      // right half
  // DrawLine leaves out its end point, so each cable is a single pixel, in columns 0 and 15.
  dc.DrawLine(0, 8, 1, 8);
  dc.DrawLine(15, 8, 16, 8);
  if (attached) {
    dc.DrawRectangle(7, 6, 2, 4);  // the pins inside
  } else {
    dc.SetPen(wxPen(wxColour(200, 40, 40), 2));
    dc.DrawLine(6, 3, 10, 13);
  }
  dc.SelectObject(wxNullBitmap);
  // Comes after the DC has let go of the bitmap, because the mask is built by reading its pixels.
  // The bitmap takes ownership of the mask, so nothing deletes it here.
  bmp.SetMask(new wxMask(bmp, kMask));
  return bmp;
}

}  // namespace

// The order here is also the order of the pictures, because all three strips of this bar are built
// from this list. The list is static, so the returned reference stays valid.
const std::vector<UINT>& StandardBarButtons() {
  static const std::vector<UINT> ids = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY,
                                        ID_EDIT_PASTE, 0, ID_CONNECT, ID_CONNECT_LAST, 0, ID_POWER, 0, ID_APP_ABOUT};
  return ids;
}

// Works as StandardBarButtons does: 11 entries, three of them gaps, make strips of eight pictures.
const std::vector<UINT>& SecondBarButtons() {
  static const std::vector<UINT> ids = {ID_DISCONNECT, ID_CONFIG_LIST, 0, ID_EDIT_COPY, ID_SELECT_ALL, 0,
                                        ID_POWER, ID_PANEL_PROPERTIES, ID_SERVICE_SETTINGS, 0, ID_APP_ABOUT};
  return ids;
}

// Later calls return at once, so nothing is registered twice. Pictures are handed over as
// functions rather than bitmaps: the drawing, and the theme's size asked for in ToolSide, happen
// only when such a function is run.
void RegisterConsoleResources() {
  static bool done = false;
  if (done) return;
  done = true;
  CWEXAResourceModule& m = CWEXAResourceModule::App();
  // The length is passed along with the pointer, so a text with a null character inside is copied
  // whole.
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
    // `role` is captured by value, so each function keeps its own number after the loop has moved
    // on. The four ids of each state must be consecutive.
    m.AddBitmap(IDB_POWER_ON_UP + UINT(role), [role] { return PowerPicture(true, role); });
    m.AddBitmap(IDB_POWER_OFF_UP + UINT(role), [role] { return PowerPicture(false, role); });
  }
  // A plain ground of the same 48 by 48 pixels as the frames of WaitFrame.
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
  // The ids are not consecutive, hence the table, and the bound 10 must match its length. The
  // first eight light dots 0 to 7 in turn; k % 8 brings 150 and 151 back to dots 0 and 1.
  for (int k = 0; k < 10; ++k) m.AddBitmap(frames[k], [k] { return WaitFrame(k % 8); });
  m.AddBitmap(kIconConnected, [] { return ConnectionIcon(true); });
  m.AddBitmap(kIconOffline, [] { return ConnectionIcon(false); });
  m.AddBitmap(IDI_MAINFRAME, [] {
    wxBitmap bmp(32, 32, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(40, 60, 90)));
    dc.Clear();
    const wxColour cells[] = {{255, 255, 192}, {192, 255, 192}, {240, 200, 250}, {200, 200, 255}};
    // A two by two wall: squares of 12 start at 3 and 17, which leaves a gap of 2 between them and
    // a margin of 3 on every side of the 32 pixels.
    for (int k = 0; k < 4; ++k) {
      dc.SetBrush(wxBrush(cells[k]));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(3 + (k % 2) * 14, 3 + (k / 2) * 14, 12, 12);
    }
    dc.SelectObject(wxNullBitmap);
    return bmp;
  });
}
