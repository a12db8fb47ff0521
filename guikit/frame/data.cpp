// wexaData: the shared cache of system colours, metrics, cursors and fonts.
#include "wexa/data.h"

#include <algorithm>
#include <cstdlib>

#include <wx/gdicmn.h>
#include <wx/settings.h>

#include "wexa/profile.h"
#include "wexa/resources.h"

// Keeps one shared copy of the desktop's colours, metrics, cursors and fonts, with the brushes and
// pens made from them. Colours, metrics and the menu font come from a replaceable source, and an
// answer it lacks is filled with a built-in default. UpdateAll sets the order: brushes are made
// from the colours, and the custom UI values are copied from colours and metrics, so those must be
// read first. Code that reads the cache sees the values of the last update until the next one.
CWEXA_DATA_VALUES wexaData;


COLORREF wexaClassicColor(WexaColor index) {
  // The position in the table is the WexaColor value, so a change to that enumeration must be
  // matched here and in DesktopSource::Color. An index out of range gives 0, which is black.
  static const COLORREF classic[WEXA_CLR_COUNT] = {
      RGB(128, 128, 128), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(255, 255, 255), RGB(212, 208, 200),
      RGB(10, 36, 106),   RGB(212, 208, 200), RGB(128, 128, 128), RGB(58, 110, 165),  RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(128, 128, 128), RGB(255, 255, 255),
      RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(212, 208, 200), RGB(49, 106, 197),  RGB(212, 208, 200),
      RGB(128, 128, 128), RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200), RGB(10, 36, 106)};
  return index >= 0 && index < WEXA_CLR_COUNT ? classic[index] : 0;
}

int wexaClassicMetric(WexaMetric index) {
  // Indexed by WexaMetric in the same way. These values also serve for the metrics that
  // DesktopSource does not ask the desktop for.
  static const int classic[WEXA_SM_COUNT] = {32, 32, 16, 16, 1,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  3, 4,
                                             4,  4,  4,  18, 18, 12, 15, 16, 16, 19, 13, 13, 18, 18, 16, 16, 18, 15};
  return index >= 0 && index < WEXA_SM_COUNT ? classic[index] : 0;
}

namespace {

// The desktop's answers through wxSystemSettings; GTK leaves some unanswered
// (a metric of -1), and the cache then keeps the classic default.
class DesktopSource : public IWEXASystemSource {
 public:
  std::optional<COLORREF> Color(WexaColor index) const override {
    static const wxSystemColour map[WEXA_CLR_COUNT] = {
        wxSYS_COLOUR_BTNSHADOW,       wxSYS_COLOUR_3DDKSHADOW,     wxSYS_COLOUR_BTNFACE,
        wxSYS_COLOUR_BTNHIGHLIGHT,    wxSYS_COLOUR_ACTIVEBORDER,   wxSYS_COLOUR_ACTIVECAPTION,
        wxSYS_COLOUR_INACTIVEBORDER,  wxSYS_COLOUR_INACTIVECAPTION, wxSYS_COLOUR_BACKGROUND,
        wxSYS_COLOUR_CAPTIONTEXT,     wxSYS_COLOUR_WINDOW,         wxSYS_COLOUR_WINDOWFRAME,
        wxSYS_COLOUR_WINDOWTEXT,      wxSYS_COLOUR_GRAYTEXT,       wxSYS_COLOUR_HIGHLIGHTTEXT,
        wxSYS_COLOUR_BTNTEXT,         wxSYS_COLOUR_MENUTEXT,       wxSYS_COLOUR_MENU,
        wxSYS_COLOUR_MENUHILIGHT,     wxSYS_COLOUR_MENUBAR,        wxSYS_COLOUR_3DSHADOW,
        wxSYS_COLOUR_3DHIGHLIGHT,     wxSYS_COLOUR_3DLIGHT,        wxSYS_COLOUR_3DFACE,
        wxSYS_COLOUR_HIGHLIGHT};
    // The index is not checked here; UpdateColors passes only values below WEXA_CLR_COUNT.
    const wxColour c = wxSystemSettings::GetColour(map[index]);
    if (!c.IsOk()) return std::nullopt;
    return wexaColorRef(c);
  }

  std::optional<int> Metric(WexaMetric index) const override {
    wxSystemMetric m;
    switch (index) {
      case WEXA_SM_CXICON: m = wxSYS_ICON_X; break;
      case WEXA_SM_CYICON: m = wxSYS_ICON_Y; break;
      case WEXA_SM_CXSMICON: m = wxSYS_SMALLICON_X; break;
      case WEXA_SM_CYSMICON: m = wxSYS_SMALLICON_Y; break;
      case WEXA_SM_CXBORDER: case WEXA_SM_CXBORDER2: case WEXA_SM_CXBORDER3: m = wxSYS_BORDER_X; break;
      case WEXA_SM_CYBORDER: case WEXA_SM_CYBORDER2: case WEXA_SM_CYBORDER3: m = wxSYS_BORDER_Y; break;
      case WEXA_SM_CXEDGE: m = wxSYS_EDGE_X; break;
      case WEXA_SM_CYEDGE: m = wxSYS_EDGE_Y; break;
      case WEXA_SM_CXSIZEFRAME: case WEXA_SM_CXFRAME: m = wxSYS_FRAMESIZE_X; break;
      case WEXA_SM_CYSIZEFRAME: case WEXA_SM_CYFRAME: m = wxSYS_FRAMESIZE_Y; break;
      case WEXA_SM_CXVSCROLL: m = wxSYS_VSCROLL_X; break;
      case WEXA_SM_CYHSCROLL: m = wxSYS_HSCROLL_Y; break;
      case WEXA_SM_CYMENU: m = wxSYS_MENU_Y; break;
      case WEXA_SM_CXHTHUMB: m = wxSYS_HTHUMB_X; break;
      case WEXA_SM_CYVTHUMB: m = wxSYS_VTHUMB_Y; break;
      case WEXA_SM_CYCAPTION: m = wxSYS_CAPTION_Y; break;
      // Metrics without a case, such as WEXA_SM_CYSMCAPTION, which sets the height of a bar's
      // caption strip, take their classic value.
      default: return std::nullopt;
    }
    const int v = wxSystemSettings::GetMetric(m);
    // Zero counts as unanswered too, so a border or caption never gets a size of nothing from the
    // desktop.
    if (v <= 0) return std::nullopt;
    return v;
  }

  std::optional<WexaFontDesc> MenuFont() const override {
    const wxFont f = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!f.IsOk()) return std::nullopt;
    WexaFontDesc desc;
    desc.face = wexaFromWx(f.GetFaceName()).str();
    desc.pixelHeight = f.GetPixelSize().GetHeight();
    // Without a pixel height, points are converted at 96 dots per inch, and the 36 rounds to the
    // nearest pixel: 11 points give 1092 / 72 = 15.
    if (desc.pixelHeight <= 0) desc.pixelHeight = (f.GetPointSize() * 96 + 36) / 72;
    return desc;
  }
};

wxFont MakeFont(const std::u16string& face, int pixelHeight, wxFontWeight weight) {
  const wxString name = wexaToWx(CString(face));
  // The width of 0 leaves the character width to the font, and the height is held at 1 or more.
  return wxFont(wxFontInfo(wxSize(0, std::max(pixelHeight, 1))).FaceName(name).Weight(weight));
}

}  // namespace

CWEXA_DATA_VALUES::CWEXA_DATA_VALUES() = default;
CWEXA_DATA_VALUES::~CWEXA_DATA_VALUES() = default;

// Null goes back to the desktop's own source. Cached values stay as they are until the next
// update.
void CWEXA_DATA_VALUES::SetSystemSource(std::unique_ptr<IWEXASystemSource> source) { source_ = std::move(source); }

const IWEXASystemSource& CWEXA_DATA_VALUES::Source() const {
  if (source_) return *source_;
  // Created on first need, so a program that sets its own source beforehand never builds it.
  if (!desktop_) desktop_ = std::make_unique<DesktopSource>();
  return *desktop_;
}

void CWEXA_DATA_VALUES::UpdateColors() {
  for (int i = 0; i < WEXA_CLR_COUNT; ++i)
    clr[i] = Source().Color(WexaColor(i)).value_or(wexaClassicColor(WexaColor(i)));
}

void CWEXA_DATA_VALUES::UpdateBrushes() {
  // Reads clr, so it has to follow UpdateColors whenever the colours change.
  for (int i = 0; i < WEXA_CLR_COUNT; ++i) brush[i] = wxBrush(wexaColour(clr[i]));
}

void CWEXA_DATA_VALUES::UpdateMetrics() {
  for (int i = 0; i < WEXA_SM_COUNT; ++i)
    metric[i] = Source().Metric(WexaMetric(i)).value_or(wexaClassicMetric(WexaMetric(i)));
}

void CWEXA_DATA_VALUES::CreateCursors() {
  static const wxStockCursor stock[WEXA_CUR_SYSTEM_COUNT] = {
      wxCURSOR_WAIT,        wxCURSOR_ARROW,  wxCURSOR_IBEAM,       wxCURSOR_SIZING, wxCURSOR_SIZING,
      wxCURSOR_SIZENESW,    wxCURSOR_SIZENS, wxCURSOR_SIZENWSE,    wxCURSOR_SIZEWE};
  for (int i = 0; i < WEXA_CUR_SYSTEM_COUNT; ++i) cursor[i] = wxCursor(stock[i]);
  // The order follows the cursor indexes after the system ones, not the resource numbers: the
  // first library cursor is 3003.
  static const UINT libraryIds[WEXA_CUR_COUNT - WEXA_CUR_SYSTEM_COUNT] = {3003, 3000, 3001, 3002, 3004};
  // This object lives until the end of the function and so covers the loads below.
  CWEXAManageState state(CWEXAResourceModule::Library());
  for (int i = WEXA_CUR_SYSTEM_COUNT; i < WEXA_CUR_COUNT; ++i)
    cursor[i] = wexaLoadCursor(libraryIds[i - WEXA_CUR_SYSTEM_COUNT]);
}

void CWEXA_DATA_VALUES::DeleteCursors() {
  for (wxCursor& c : cursor) c = wxCursor();
}

void CWEXA_DATA_VALUES::UpdateCursors() {
  DeleteCursors();
  CreateCursors();
}

void CWEXA_DATA_VALUES::CreateFonts() {
  fontAnsiFixed = wxSystemSettings::GetFont(wxSYS_ANSI_FIXED_FONT);
  fontAnsiVar = wxSystemSettings::GetFont(wxSYS_ANSI_VAR_FONT);
  fontDefaultGui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  const WexaFontDesc menu = Source().MenuFont().value_or(WexaFontDesc{u"Sans", 13});
  // A source may report the height as a negative number; without abs, MakeFont would clamp it to 1
  // pixel.
  menuFontHeight = std::abs(menu.pixelHeight);
  fontMenu = MakeFont(menu.face, menuFontHeight, wxFONTWEIGHT_NORMAL);
  fontMenuBold = MakeFont(menu.face, menuFontHeight, wxFONTWEIGHT_BOLD);
  fontVerdana = MakeFont(u"Verdana", menuFontHeight, wxFONTWEIGHT_NORMAL);
}

void CWEXA_DATA_VALUES::DeleteFonts() {
  // wx fonts are reference counted, so copies held elsewhere stay valid after this.
  fontAnsiFixed = fontAnsiVar = fontDefaultGui = wxFont();
  fontMenu = fontMenuBold = fontVerdana = wxFont();
}

void CWEXA_DATA_VALUES::UpdateFonts() {
  DeleteFonts();
  CreateFonts();
}

// Uses the separate clr members rather than the clr array, so UpdateCustomUI must have copied them
// first.
void CWEXA_DATA_VALUES::CreateCustomUI() {
  brMenuBar = wxBrush(wexaColour(clrMenuBar));
  brMenu = wxBrush(wexaColour(clrMenu));
  pen3DShadow = wxPen(wexaColour(clr3DShadowPen), 1);
  brMenuHilight = wxBrush(wexaColour(clrMenuHilight));
  penMenuHilight = wxPen(wexaColour(clrMenuHilight), 1);
  brInfoBk = wxBrush(wexaColour(clrInfoBk));
}

void CWEXA_DATA_VALUES::DeleteCustomUI() {
  brMenuBar = brMenu = brMenuHilight = brInfoBk = wxBrush();
  pen3DShadow = penMenuHilight = wxPen();
}

void CWEXA_DATA_VALUES::UpdateCustomUI() {
  DeleteCustomUI();
  splitterWidth = 5;
  marginLeft = marginTop = marginRight = marginBottom = 11;
  // Menu images are at least 16 pixels on a side: a check mark metric of 13 gives 16, and one of
  // 20 gives 20.
  menuImageCx = std::max(16, metric[WEXA_SM_CXMENUCHECK]);
  menuImageCy = std::max(16, metric[WEXA_SM_CYMENUCHECK]);
  clrMenuBar = clr[WEXA_CLR_MENUBAR];
  clrMenu = clr[WEXA_CLR_MENU];
  clr3DShadowPen = clr[WEXA_CLR_3DSHADOW];
  clrMenuHilight = clr[WEXA_CLR_MENUHILIGHT];
  // This colour is a constant and does not follow the source.
  clrInfoBk = WEXA_CLR_INFOBK;
  CreateCustomUI();
}

void CWEXA_DATA_VALUES::UpdateAll() {
  UpdateColors();
  UpdateBrushes();
  UpdateMetrics();
  UpdateFonts();
  UpdateCursors();
  UpdateCustomUI();
}

// Colour values, metrics and the brush array keep their last contents.
void CWEXA_DATA_VALUES::DeleteAll() {
  DeleteFonts();
  DeleteCursors();
  DeleteCustomUI();
}

// Gives 6 after CreateCustomUI has made valid objects and 0 after DeleteCustomUI, since each IsOk
// adds 0 or 1.
int CWEXA_DATA_VALUES::CustomObjectCount() const {
  int n = 0;
  for (const wxBrush* b : {&brMenuBar, &brMenu, &brMenuHilight, &brInfoBk}) n += b->IsOk();
  for (const wxPen* p : {&pen3DShadow, &penMenuHilight}) n += p->IsOk();
  return n;
}
